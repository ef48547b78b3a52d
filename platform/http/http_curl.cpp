#include "platform/http/http.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tempfile/tempfile.h"

namespace plat {

HttpError::HttpError(HttpFailure AFailure, QString AMessage, int AStatus)
    : Error(std::move(AMessage), AStatus), FFailure(AFailure)
{
}

namespace {

constexpr long kMaxRedirects = 10;
// How long the transfer waits on its connection at most before it asks InterruptCheck again: an
// owner's own stop request has no way to wake the wait, unlike Interrupt.
constexpr int kInterruptCheckMs = 50;
// The receive buffer: libcurl reads the connection in pieces of up to this size, fewer reads on
// fast links, but hands the body to the write callback in pieces of at most 16 KiB
// (CURL_MAX_WRITE_SIZE) whatever this size is.
constexpr long kBufferSize = 512 * 1024;

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only a whole body is a download: no range was asked for, and any other success status
// (a part, no content, something created) is not the file.
bool IsComplete(long AStatus)
{
    return AStatus == 200;
}

// The trusted authorities follow the TLS library's own rules, as the FTP layer's do:
// SSL_CERT_FILE and SSL_CERT_DIR when set, else the system's store. The HTTP library would
// otherwise trust only the bundle it was built with and ignore both settings.
CURLcode UseDefaultAuthorities(CURL *, void *AContext, void *)
{
    return SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX *>(AContext)) == 1 ? CURLE_OK
                                                                                   : CURLE_SSL_CACERT_BADFILE;
}

struct UrlDeleter {
    void operator()(CURLU *AUrl) const { curl_url_cleanup(AUrl); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// True when the address begins with a scheme and ":/", by the rule with which the HTTP library
// tells a scheme from a host name followed by a port or a user name followed by a password.
bool HasScheme(const QByteArray &AAddress)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (AAddress.isEmpty() || !letter(AAddress[0]))
        return false;
    qsizetype i = 1;
    while (i < AAddress.size() && (letter(AAddress[i]) || (AAddress[i] >= '0' && AAddress[i] <= '9') ||
                                   AAddress[i] == '+' || AAddress[i] == '-' || AAddress[i] == '.'))
        ++i;
    return AAddress.mid(i, 2) == ":/";
}

// The address read by the HTTP library's own parser, which the request then uses as it stands;
// null, with ACode saying why, when it cannot be read. An address without a scheme is http: of
// the library's own choices one makes it https, the other guesses a scheme from the host's name
// ("ftp.", "ldap.", ...) that the protocols allowed for a Get then refuse.
UrlHandle ReadAddress(const QString &AAddress, CURLUcode &ACode)
{
    QByteArray text = AAddress.toUtf8();
    if (!HasScheme(text))
        text.prepend("http://");
    UrlHandle url(curl_url());
    ACode = url ? curl_url_set(url.get(), CURLUPART_URL, text.constData(), CURLU_NON_SUPPORT_SCHEME)
                : CURLUE_OUT_OF_MEMORY;
    return ACode == CURLUE_OK ? std::move(url) : UrlHandle();
}

// The address as read, with its scheme, host, port and path only: the user name and password
// never reach a log, and neither does a query, which may hold a key of its own.
QString AddressForLog(CURLU *AUrl)
{
    const UrlHandle shown(curl_url_dup(AUrl));
    if (!shown)
        return {};
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                                 CURLUPART_FRAGMENT})
        curl_url_set(shown.get(), part, nullptr, 0);
    char *text = nullptr;
    if (curl_url_get(shown.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return {};
    const QString result = QString::fromUtf8(text);
    curl_free(text);
    return result;
}

// True for a header line that gives the body's length, named as the HTTP library looks for it.
bool IsContentLength(const QByteArray &ALine)
{
    const qsizetype colon = ALine.indexOf(':');
    return colon > 0 && ALine.first(colon).compare("Content-Length", Qt::CaseInsensitive) == 0;
}

} // namespace

struct HttpClient::Impl {
    HttpClient *Owner = nullptr;
    CURL *Curl = nullptr;
    // Made with Curl and kept as long as it; Interrupt wakes its wait from another thread.
    std::atomic<CURLM *> Multi{nullptr};
    std::atomic<bool> Interrupted{false};

    QString Accept = QStringLiteral("*/*");
    QString LocalFile;
    bool Executable = false;
    QString URL;
    QString URLForLog;
    int ConnectTimeout = 30;
    int StallTimeout = 60;

    // State of the running Get.
    int Fd = -1;
    QString TempPath;
    long Status = 0;
    QString Reason;
    // The first length that the reply gives; a different one makes its end unclear.
    std::optional<QByteArray> Length;
    bool AmbiguousLength = false;
    // The blank line that ends the latest reply's header has arrived.
    bool HeaderEnded = false;
    std::int64_t Bytes = 0;
    int LastPercent = -1;
    QString LocalError;
    QString LibraryError;
    std::exception_ptr HandlerError;

    static size_t OnHeader(char *AData, size_t ASize, size_t ACount, void *AUser);
    static size_t OnWrite(char *AData, size_t ASize, size_t ACount, void *AUser);
    static int OnProgress(void *AUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    bool StopAsked();
    CURLcode Transfer();
    void OpenTemp();
    void DropTemp();
    bool WriteAll(const char *AData, size_t ALength);
    void ReportPercent(int APercent);
    [[noreturn]] void Fail(HttpFailure AFailure, const QString &ADescription, const QString &AMessage = {},
                           int AStatus = 0);
};

void HttpClient::Impl::OpenTemp()
{
    QByteArray path;
    int error = 0;
    const QString folder = QFileInfo(LocalFile).absolutePath();
    RemoveStaleTemporaryFiles(folder);
    Fd = OpenTemporaryFile(QFile::encodeName(folder), path, error);
    if (Fd >= 0) {
        TempPath = QFile::decodeName(path);
        return;
    }
    TempPath.clear();
    Fail(HttpFailure::LocalFile, QStringLiteral("Cannot create %1: %2").arg(LocalFile, ErrnoText(error)));
}

// The file is removed while it is still held: closed first, it would be stale in between.
void HttpClient::Impl::DropTemp()
{
    if (!TempPath.isEmpty())
        ::unlink(QFile::encodeName(TempPath).constData());
    TempPath.clear();
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

bool HttpClient::Impl::WriteAll(const char *AData, size_t ALength)
{
    while (ALength > 0) {
        const ssize_t written = ::write(Fd, AData, ALength);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            LocalError = QStringLiteral("Cannot write %1: %2").arg(LocalFile, ErrnoText(errno));
            return false;
        }
        AData += written;
        ALength -= size_t(written);
    }
    return true;
}

void HttpClient::Impl::ReportPercent(int APercent)
{
    if (APercent == LastPercent)
        return;
    LastPercent = APercent;
    if (Owner->OnTransfer)
        Owner->OnTransfer(HttpDirection::Receive, Bytes, APercent);
}

size_t HttpClient::Impl::OnHeader(char *AData, size_t ASize, size_t ACount, void *AUser)
{
    auto *self = static_cast<Impl *>(AUser);
    const size_t length = ASize * ACount;
    const QByteArray line = QByteArray::fromRawData(AData, qsizetype(length)).trimmed();
    // Each reply of a redirect chain starts with its status line; only the last one's body is kept.
    if (line.startsWith("HTTP/")) {
        const qsizetype codeStart = line.indexOf(' ') + 1;
        qsizetype codeEnd = codeStart > 0 ? line.indexOf(' ', codeStart) : -1;
        if (codeEnd < 0)
            codeEnd = line.size();
        self->Status = codeStart > 0 ? line.mid(codeStart, codeEnd - codeStart).toLong() : 0;
        self->Reason = QString::fromLatin1(line.mid(codeEnd).trimmed());
        self->Bytes = 0;
        self->LastPercent = -1;
        self->Length.reset();
        self->HeaderEnded = false;
    } else if (line.isEmpty()) {
        self->HeaderEnded = true;
    } else if (IsContentLength(line)) {
        // The library takes the last of several lengths and would end the body there; a reply
        // that gives two different ones may be cut short or run into what follows.
        for (const QByteArray &value : line.mid(line.indexOf(':') + 1).split(',')) {
            const QByteArray given = value.trimmed();
            if (self->Length && given != *self->Length) {
                self->AmbiguousLength = true;
                return 0;
            }
            self->Length = given;
        }
    }
    return length;
}

size_t HttpClient::Impl::OnWrite(char *AData, size_t ASize, size_t ACount, void *AUser)
{
    auto *self = static_cast<Impl *>(AUser);
    const size_t length = ASize * ACount;
    if (self->Interrupted.load())
        return 0;
    if (!IsComplete(self->Status))
        return length;
    if (!self->WriteAll(AData, length))
        return 0;
    self->Bytes += std::int64_t(length);
    curl_off_t total = -1;
    curl_easy_getinfo(self->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    const int percent = total > 0 ? int(std::min<std::int64_t>(100, self->Bytes * 100 / total)) : 0;
    try {
        self->ReportPercent(percent);
    } catch (...) {
        self->HandlerError = std::current_exception();
        return 0;
    }
    return length;
}

int HttpClient::Impl::OnProgress(void *AUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Impl *>(AUser)->StopAsked() ? 1 : 0;
}

// True once Interrupt or InterruptCheck asked for the end; a handler that throws ends it too.
bool HttpClient::Impl::StopAsked()
{
    try {
        if (!Interrupted.load() && Owner->InterruptCheck && Owner->InterruptCheck())
            Interrupted.store(true);
    } catch (...) {
        HandlerError = std::current_exception();
        return true;
    }
    return Interrupted.load();
}

// Runs the transfer set up on Curl to its end, or until a stop is asked: the wait on the
// connection ends at once on Interrupt, and at short intervals for InterruptCheck, whatever the
// transfer's state (connecting, in the TLS handshake, waiting for the reply, or between pieces
// of a slow body). A stopped transfer has no result of its own; a failure of the HTTP library
// itself goes to LibraryError.
CURLcode HttpClient::Impl::Transfer()
{
    CURLM *multi = Multi.load();
    CURLMcode state = curl_multi_add_handle(multi, Curl);
    if (state != CURLM_OK) {
        LibraryError = QString::fromUtf8(curl_multi_strerror(state));
        return CURLE_OK;
    }
    int running = 1;
    while (state == CURLM_OK && !StopAsked()) {
        state = curl_multi_perform(multi, &running);
        if (state != CURLM_OK || running == 0)
            break;
        state = curl_multi_poll(multi, nullptr, 0, kInterruptCheckMs, nullptr);
    }
    if (state != CURLM_OK)
        LibraryError = QString::fromUtf8(curl_multi_strerror(state));
    CURLcode result = CURLE_OK;
    int left = 0;
    while (const CURLMsg *message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == Curl)
            result = message->data.result;
    curl_multi_remove_handle(multi, Curl);
    return result;
}

void HttpClient::Impl::Fail(HttpFailure AFailure, const QString &ADescription, const QString &AMessage, int AStatus)
{
    DropTemp();
    if (Owner->OnError)
        Owner->OnError(AFailure, AStatus, ADescription);
    throw HttpError(AFailure, AMessage.isEmpty() ? ADescription : AMessage, AStatus);
}

// The library and its handle are set up by the first Get, on the thread that runs it: a client
// that never fetches anything costs nothing at the program's start.
HttpClient::HttpClient() : FImpl(std::make_unique<Impl>())
{
    FImpl->Owner = this;
}

HttpClient::~HttpClient()
{
    FImpl->DropTemp();
    if (CURLM *multi = FImpl->Multi.load())
        curl_multi_cleanup(multi);
    if (FImpl->Curl)
        curl_easy_cleanup(FImpl->Curl);
}

QString HttpClient::Accept() const { return FImpl->Accept; }
void HttpClient::SetAccept(const QString &AValue) { FImpl->Accept = AValue; }
QString HttpClient::LocalFile() const { return FImpl->LocalFile; }
void HttpClient::SetLocalFile(const QString &AValue) { FImpl->LocalFile = AValue; }
bool HttpClient::LocalFileExecutable() const { return FImpl->Executable; }
void HttpClient::SetLocalFileExecutable(bool AValue) { FImpl->Executable = AValue; }
QString HttpClient::URL() const { return FImpl->URL; }
QString HttpClient::URLForLog() const { return FImpl->URLForLog; }
int HttpClient::ConnectTimeoutSeconds() const { return FImpl->ConnectTimeout; }
void HttpClient::SetConnectTimeoutSeconds(int ASeconds) { FImpl->ConnectTimeout = ASeconds; }
int HttpClient::StallTimeoutSeconds() const { return FImpl->StallTimeout; }
void HttpClient::SetStallTimeoutSeconds(int ASeconds) { FImpl->StallTimeout = ASeconds; }

void HttpClient::Interrupt()
{
    FImpl->Interrupted.store(true);
    // The wake-up may come from any thread; a Get that is not waiting yet sees the flag first.
    if (CURLM *multi = FImpl->Multi.load())
        curl_multi_wakeup(multi);
}

void HttpClient::Get(const QString &AURL)
{
    Impl &d = *FImpl;
    d.URL = AURL;
    d.Status = 0;
    d.Reason.clear();
    d.Length.reset();
    d.AmbiguousLength = false;
    d.HeaderEnded = false;
    d.Bytes = 0;
    d.LastPercent = -1;
    d.LocalError.clear();
    d.LibraryError.clear();
    d.HandlerError = nullptr;

    // The address is read first, so that every failure is logged with the address as read.
    GlobalInit();
    CURLUcode readResult = CURLUE_OK;
    const UrlHandle address = ReadAddress(AURL, readResult);
    d.URLForLog = address ? AddressForLog(address.get()) : QString();

    if (d.Interrupted.exchange(false) || (InterruptCheck && InterruptCheck()))
        d.Fail(HttpFailure::Interrupted, QStringLiteral("Interrupted"));
    if (!address)
        d.Fail(HttpFailure::Transport,
               QStringLiteral("The address cannot be read: %1").arg(QString::fromUtf8(curl_url_strerror(readResult))));
    if (!d.Curl)
        d.Curl = curl_easy_init();
    if (d.Curl && !d.Multi.load())
        d.Multi.store(curl_multi_init());
    if (!d.Curl || !d.Multi.load())
        d.Fail(HttpFailure::Transport, QStringLiteral("The HTTP library could not start"));
    if (d.LocalFile.isEmpty())
        d.Fail(HttpFailure::LocalFile, QStringLiteral("No local file"));
    d.OpenTemp();

    CURL *curl = d.Curl;
    curl_easy_reset(curl);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_CURLU, address.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A stop while a host name is being looked up must not wait for the lookup to end.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &UseDefaultAuthorities);
    // A kept store would hold the authorities of an earlier connection, whatever the settings now.
    curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(d.ConnectTimeout));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(d.StallTimeout));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &d);
    // "Accept:" with nothing after it removes the library's own header.
    const QByteArray accept = d.Accept.isEmpty() ? QByteArray("Accept:") : "Accept: " + d.Accept.toUtf8();
    curl_slist *headers = curl_slist_append(nullptr, accept.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode result = d.Transfer();
    curl_slist_free_all(headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);

    // The one place where this Get takes an interrupt for itself: one that comes after it is
    // left for the next Get.
    const bool interrupted = d.Interrupted.exchange(false);
    if (d.HandlerError) {
        d.DropTemp();
        std::rethrow_exception(d.HandlerError);
    }
    if (interrupted)
        d.Fail(HttpFailure::Interrupted, QStringLiteral("Interrupted"));
    if (!d.LocalError.isEmpty())
        d.Fail(HttpFailure::LocalFile, d.LocalError);
    if (d.AmbiguousLength)
        d.Fail(HttpFailure::Transport, QStringLiteral("The reply gives two different lengths (Content-Length)"));
    if (!d.LibraryError.isEmpty())
        d.Fail(HttpFailure::Transport, d.LibraryError);
    if (result != CURLE_OK) {
        QString detail = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        // The HTTP library keeps a header line in a buffer of bounded size, and a line that
        // outgrows it ends the transfer as "Out of memory", without a word of its own.
        if (!errorBuffer[0] && result == CURLE_OUT_OF_MEMORY && !d.HeaderEnded)
            detail = QStringLiteral("The server's response header is too long");
        d.Fail(HttpFailure::Transport, detail);
    }
    if (!IsComplete(d.Status)) {
        const QString reason = d.Reason.isEmpty() ? QStringLiteral("HTTP status %1").arg(d.Status) : d.Reason;
        d.Fail(HttpFailure::Status, reason, QStringLiteral("HTTP %1 %2").arg(d.Status).arg(reason), int(d.Status));
    }

    // The temporary file was made readable under the umask; runnable follows readable.
    struct stat made {};
    if (d.Executable &&
        (::fstat(d.Fd, &made) != 0 || ::fchmod(d.Fd, (made.st_mode & 07777) | ((made.st_mode & 0444) >> 2)) != 0))
        d.Fail(HttpFailure::LocalFile, QStringLiteral("Cannot make %1 executable: %2").arg(d.LocalFile, ErrnoText(errno)));
    // Held until it has its name: a cleaner must not take it for stale in between.
    int error = 0;
    if (!FlushTemporaryFile(d.Fd, error))
        d.Fail(HttpFailure::LocalFile, QStringLiteral("Cannot write %1: %2").arg(d.LocalFile, ErrnoText(error)));
    if (::rename(QFile::encodeName(d.TempPath).constData(), QFile::encodeName(d.LocalFile).constData()) != 0)
        d.Fail(HttpFailure::LocalFile, QStringLiteral("Cannot create %1: %2").arg(d.LocalFile, ErrnoText(errno)));
    d.TempPath.clear();
    ::close(d.Fd);
    d.Fd = -1;

    d.ReportPercent(100);
    if (OnEndTransfer)
        OnEndTransfer(HttpDirection::Receive);
}

} // namespace plat
