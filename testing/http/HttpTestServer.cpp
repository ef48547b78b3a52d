/*
 * Serves canned HTTP answers on the loopback address to code under test and records what it was
 * asked. One thread accepts connections and gives each its own worker, which makes the TLS
 * handshake if there is a context, reads one request head, looks up the route for its path and
 * plays that route's behaviour. Routes, recorded requests, open sockets and worker threads are
 * shared under FLock, while sending and sleeping happen outside it. Loops that may wait look at
 * FStopping between short steps, so that the destructor can end them.
 */
#include "testing/http/HttpTestServer.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <QFile>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/net/Loopback.h"

namespace ztest {

namespace {

// The longest single wait of a poll or a sleep slice, and so roughly how long a waiting loop takes
// to notice FStopping.
constexpr int kPollMs = 50;
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// Counts for the whole request head, not for each read, so a client that sends a byte now and then
// cannot extend it.
constexpr auto kReadTimeout = std::chrono::seconds(10);

// Codes outside the list get a neutral phrase, so a test may register any status and still get a
// complete status line.
QByteArray ReasonPhrase(int AStatus)
{
    switch (AStatus) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal HttpServer Error";
    default: return "Status";
    }
}

// The status line and headers, with one Content-Length header per value.
QByteArray StatusHead(int AStatus, const QList<QByteArray> &ALengths, const QByteArray &AExtra = {})
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(AStatus) + ' ' + ReasonPhrase(AStatus) +
                      "\r\nContent-Type: application/octet-stream\r\n";
    // Several values give several headers, and an empty list gives none. The values go out as they
    // are, so they may disagree with the body or not be numbers.
    for (const QByteArray &length : ALengths)
        head += "Content-Length: " + length + "\r\n";
    // AExtra must be empty or end with its own CRLF, because the CRLF after it has to form the
    // empty line that ends the head. Each connection carries one answer, hence "Connection:
    // close".
    return head + "Connection: close\r\n" + AExtra + "\r\n";
}

QByteArray StatusHead(int AStatus, qsizetype ALength, const QByteArray &AExtra = {})
{
    return StatusHead(AStatus, QList<QByteArray>{QByteArray::number(ALength)}, AExtra);
}

} // namespace

// Names compare without regard to case and the first match wins. A missing header and one with an
// empty value both give an empty result; HasHeader tells them apart.
QByteArray HttpRequest::Header(const QByteArray &AName) const
{
    for (const auto &header : Headers)
        if (header.first.compare(AName, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}

bool HttpRequest::HasHeader(const QByteArray &AName) const
{
    return std::any_of(Headers.begin(), Headers.end(),
                       [&](const auto &AHeader) { return AHeader.first.compare(AName, Qt::CaseInsensitive) == 0; });
}

// One accepted connection, plain or under TLS.
class HttpServer::Link {
public:
    // Owns neither the socket nor the TLS object; Serve frees both after the last use of the link.
    Link(int AFd, SSL *ATls) : FFd(AFd), FTls(ATls) {}

    int Fd() const { return FFd; }
    // True when decrypted bytes wait that a poll of the socket would not show.
    bool Pending() const { return FTls && SSL_pending(FTls) > 0; }
    // Zero or less means that nothing more can be read, whether the peer closed or an error
    // occurred; the callers treat both alike.
    qsizetype Receive(char *ABuffer, qsizetype ASize)
    {
        return FTls ? SSL_read(FTls, ABuffer, int(ASize)) : ::recv(FFd, ABuffer, size_t(ASize), 0);
    }
    qsizetype Send(const char *AData, qsizetype ALength)
    {
        return FTls ? SSL_write(FTls, AData, int(ALength)) : ::send(FFd, AData, size_t(ALength), MSG_NOSIGNAL);
    }

private:
    int FFd;
    SSL *FTls;
};

HttpServer::HttpServer()
{
    Start();
}

// A constructor that throws gets no destructor call, so the context is freed here before the
// exception. It moves to FTlsContext only when complete, and before Start, because workers choose
// between TLS and plain by that field.
HttpServer::HttpServer(const QString &ACertificateFile, const QString &AKeyFile)
{
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, QFile::encodeName(ACertificateFile).constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, QFile::encodeName(AKeyFile).constData(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("TLS context failed");
    }
    FTlsContext = context;
    Start();
}

void HttpServer::Start()
{
    int port = 0;
    // The port comes back through the second argument. Socket and port are stored before the
    // thread starts, since AcceptLoop polls FListenFd at once.
    FListenFd = ztest::ListenOnLoopback(0, port);
    if (FListenFd < 0)
        throw std::runtime_error("listen failed");
    FPort = std::uint16_t(port);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer()
{
    FStopping = true;
    // Once the accept thread has ended, no further socket or worker can be added, so the lists
    // handled below are final apart from workers removing their own sockets.
    FAcceptThread.join();
    ::close(FListenFd);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(FLock);
        // Wakes workers blocked in a read, a write or a TLS handshake, which do not look at
        // FStopping while they block.
        for (int fd : FOpenFds)
            ::shutdown(fd, SHUT_RDWR);
        // The threads are taken out so that they can be joined without the lock: each worker needs
        // FLock at its end, and joining while holding it would deadlock.
        workers.swap(FWorkers);
    }
    for (auto &worker : workers)
        worker.join();
    // Only after the joins, as workers create their TLS objects from this context. For a plain
    // server it is null, which OpenSSL accepts.
    SSL_CTX_free(static_cast<SSL_CTX *>(FTlsContext));
}

HttpServer::Route HttpServer::MakeRoute(Kind AWhat, int AStatus, const QByteArray &ABody)
{
    Route route;
    route.What = AWhat;
    route.Status = AStatus;
    route.Body = ABody;
    return route;
}

QString HttpServer::BaseUrl() const
{
    // No slash at the end, so a registered path such as "/a" can be appended directly.
    return QStringLiteral("%1://127.0.0.1:%2").arg(FTlsContext ? QStringLiteral("https") : QStringLiteral("http")).arg(FPort);
}

void HttpServer::AddFile(const QByteArray &APath, const QByteArray &ABody)
{
    std::lock_guard lock(FLock);
    FRoutes[APath] = MakeRoute(Kind::File, 200, ABody);
}

void HttpServer::AddRedirect(const QByteArray &APath, const QByteArray &ALocation, int AStatus)
{
    Route route = MakeRoute(Kind::Redirect, AStatus, {});
    route.Location = ALocation;
    std::lock_guard lock(FLock);
    FRoutes[APath] = route;
}

void HttpServer::AddTrickle(const QByteArray &APath, const QByteArray &ABody, int AChunk,
                        std::chrono::milliseconds AInterval)
{
    Route route = MakeRoute(Kind::Trickle, 200, ABody);
    // At least 1, because Respond advances by this amount and would never finish with 0.
    route.Chunk = std::max(1, AChunk);
    route.Interval = AInterval;
    std::lock_guard lock(FLock);
    FRoutes[APath] = route;
}

void HttpServer::AddDroppedBody(const QByteArray &APath, const QByteArray &ABody, qsizetype ASentBeforeDrop)
{
    Route route = MakeRoute(Kind::DroppedBody, 200, ABody);
    // Capped at the body's size so that sending cannot run past its end.
    route.SentBeforeDrop = std::min(ASentBeforeDrop, ABody.size());
    std::lock_guard lock(FLock);
    FRoutes[APath] = route;
}

void HttpServer::AddSilence(const QByteArray &APath)
{
    std::lock_guard lock(FLock);
    // The status 0 is never sent; this kind of route answers with no bytes at all.
    FRoutes[APath] = MakeRoute(Kind::Silence, 0, {});
}

void HttpServer::AddStatus(const QByteArray &APath, int AStatus, const QByteArray &ABody)
{
    std::lock_guard lock(FLock);
    FRoutes[APath] = MakeRoute(Kind::Status, AStatus, ABody);
}

void HttpServer::AddLengths(const QByteArray &APath, const QByteArray &ABody, const QList<QByteArray> &ALengths)
{
    Route route = MakeRoute(Kind::File, 200, ABody);
    // These replace the true length in the answer. With an empty list Respond falls back to the
    // body's real size.
    route.Lengths = ALengths;
    std::lock_guard lock(FLock);
    FRoutes[APath] = route;
}

void HttpServer::AddHeaderLine(const QByteArray &APath, const QByteArray &ABody, const QByteArray &AHeaderLine)
{
    Route route = MakeRoute(Kind::File, 200, ABody);
    route.HeaderLine = AHeaderLine + "\r\n";
    std::lock_guard lock(FLock);
    FRoutes[APath] = route;
}

// Answers already under way go on unchanged, since each worker holds its own copy of its route.
void HttpServer::Reset()
{
    std::lock_guard lock(FLock);
    FRoutes.clear();
    FRequests.clear();
}

std::vector<HttpRequest> HttpServer::Requests() const
{
    std::lock_guard lock(FLock);
    return FRequests;
}

QList<QByteArray> HttpServer::RequestPaths() const
{
    QList<QByteArray> paths;
    for (const auto &request : Requests())
        paths.append(request.Path);
    return paths;
}

void HttpServer::AcceptLoop()
{
    while (!FStopping) {
        pollfd waiting{FListenFd, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Socket and worker are registered under one lock. The new worker may start at once, but
        // it cannot remove its socket from the list before this block ends.
        std::lock_guard lock(FLock);
        FOpenFds.push_back(fd);
        FWorkers.emplace_back([this, fd] { Serve(fd); });
    }
}

void HttpServer::Serve(int AFd)
{
    // A client that goes away must end the write with an error, not the test with SIGPIPE
    // (the TLS library writes without MSG_NOSIGNAL).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask belongs to the calling thread, so each worker sets it for itself and the test's
    // other threads keep theirs.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    SSL *tls = nullptr;
    bool ready = true;
    if (FTlsContext) {
        tls = SSL_new(static_cast<SSL_CTX *>(FTlsContext));
        SSL_set_fd(tls, AFd);
        ready = SSL_accept(tls) == 1;
    }
    Link link(AFd, tls);
    HttpRequest request;
    if (ready && ReadRequest(link, request)) {
        Route route = MakeRoute(Kind::Status, 404, "Not Found");
        {
            std::lock_guard lock(FLock);
            // Recorded before the answer goes out, so a client that has its answer can rely on
            // finding the request in Requests(). Paths match byte for byte, query included:
            // "/a?x=1" does not find a route for "/a".
            FRequests.push_back(request);
            const auto found = FRoutes.find(request.Path);
            if (found != FRoutes.end())
                route = found->second;
        }
        Respond(link, route);
        // A dropped or silent answer ends without the TLS closing message, so the client sees a
        // broken connection and not an orderly end.
        if (tls && route.What != Kind::DroppedBody && route.What != Kind::Silence)
            SSL_shutdown(tls);
    }
    SSL_free(tls);
    // Removing and closing happen under the same lock as the destructor's shutdown, which
    // therefore cannot hit a descriptor number that has been closed and reused. SSL_free leaves
    // the socket open, as SSL_set_fd does not hand over ownership.
    std::lock_guard lock(FLock);
    FOpenFds.erase(std::remove(FOpenFds.begin(), FOpenFds.end(), AFd), FOpenFds.end());
    ::close(AFd);
}

bool HttpServer::ReadRequest(Link &ALink, HttpRequest &ARequest)
{
    QByteArray received;
    const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
    while (!received.contains("\r\n\r\n")) {
        // The size is checked before each read of up to 4096 bytes, so at most 65536 + 4096 =
        // 69632 bytes gather.
        if (FStopping || received.size() > kMaxHeaderBytes || std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd waiting{ALink.Fd(), POLLIN, 0};
        if (!ALink.Pending() && ::poll(&waiting, 1, kPollMs) <= 0)
            continue;
        char buffer[4096];
        const qsizetype count = ALink.Receive(buffer, sizeof buffer);
        if (count <= 0)
            return false;
        received.append(buffer, count);
    }
    // Only the head is used; body bytes that arrived with it are ignored. Splitting at the line
    // feed leaves a carriage return on the lines, which trimmed() removes.
    const QList<QByteArray> lines = received.left(received.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 3)
        return false;
    ARequest.Method = first[0];
    ARequest.Path = first[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            ARequest.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

// Repeats until everything is out, as one send may take only part of the data. A length of 0
// succeeds without a write.
bool HttpServer::SendAll(Link &ALink, const char *AData, qsizetype ALength)
{
    while (ALength > 0) {
        if (FStopping)
            return false;
        const qsizetype sent = ALink.Send(AData, ALength);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        AData += sent;
        ALength -= sent;
    }
    return true;
}

// Sleeps in slices of at most kPollMs, and returns false if the server is stopping, which tells
// the caller to give up.
bool HttpServer::SleepUnlessStopping(std::chrono::milliseconds ADuration)
{
    const auto until = std::chrono::steady_clock::now() + ADuration;
    while (std::chrono::steady_clock::now() < until) {
        if (FStopping)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(ADuration, std::chrono::milliseconds(kPollMs)));
    }
    return !FStopping;
}

// Whatever the client still sends is read and thrown away; only a closed or failed connection, or
// the server's stop, ends the wait.
void HttpServer::WaitForClientToLeave(Link &ALink)
{
    char buffer[4096];
    while (!FStopping) {
        pollfd waiting{ALink.Fd(), POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) > 0 && ALink.Receive(buffer, sizeof buffer) <= 0)
            return;
    }
}

void HttpServer::Respond(Link &ALink, const Route &ARoute)
{
    QByteArray head;
    switch (ARoute.What) {
    case Kind::Redirect:
        head = StatusHead(ARoute.Status, 0, "Location: " + ARoute.Location + "\r\n");
        SendAll(ALink, head.constData(), head.size());
        return;
    case Kind::File:
    case Kind::Status:
        head = ARoute.Lengths.isEmpty() ? StatusHead(ARoute.Status, ARoute.Body.size(), ARoute.HeaderLine)
                                        : StatusHead(ARoute.Status, ARoute.Lengths, ARoute.HeaderLine);
        if (SendAll(ALink, head.constData(), head.size()))
            SendAll(ALink, ARoute.Body.constData(), ARoute.Body.size());
        return;
    case Kind::DroppedBody:
        // Announces the full body but sends only its first part; Serve then closes the connection,
        // so the client comes up short.
        head = StatusHead(200, ARoute.Body.size());
        if (SendAll(ALink, head.constData(), head.size()))
            SendAll(ALink, ARoute.Body.constData(), ARoute.SentBeforeDrop);
        return;
    case Kind::Silence:
        WaitForClientToLeave(ALink);
        return;
    case Kind::Trickle:
        head = StatusHead(200, ARoute.Body.size());
        if (!SendAll(ALink, head.constData(), head.size()))
            return;
        // A body of 10 bytes with a chunk of 4 goes out as 4, 4 and 2 bytes, with the interval
        // after each piece, the last included.
        for (qsizetype offset = 0; offset < ARoute.Body.size(); offset += ARoute.Chunk) {
            const qsizetype length = std::min<qsizetype>(ARoute.Chunk, ARoute.Body.size() - offset);
            if (!SendAll(ALink, ARoute.Body.constData() + offset, length) || !SleepUnlessStopping(ARoute.Interval))
                return;
        }
        return;
    }
}

} // namespace ztest
