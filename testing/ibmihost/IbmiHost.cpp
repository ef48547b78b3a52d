#include "testing/ibmihost/IbmiHost.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/net/Loopback.h"
#include "testing/tls/TestCertificates.h"

namespace ztest {

namespace {

using Clock = std::chrono::steady_clock;

// The longest single poll or sleep in the waiting loops, so that a thread looks at FStop about
// twenty times a second.
constexpr int kSliceMs = 50;
// How long an upload waits, after its 150 reply, for the client to open the data connection.
constexpr int kDataWaitMs = 10000;
// The receive buffer of a data connection that the host reads slowly: small, so that the
// window stays small and the sender holds what the host has not read.
constexpr int kSlowReceiveBuffer = 64 * 1024;

// A server context with the tests' self-signed certificate for 127.0.0.1; null when it fails.
SSL_CTX *MakeServerContext()
{
    // Has to outlive both BIOs below: BIO_new_mem_buf reads from the given memory and makes no
    // copy.
    const ztest::SelfSignedPem pem = ztest::MakeSelfSigned();
    const std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new_mem_buf(pem.Certificate.constData(),
                                                                            int(pem.Certificate.size())), BIO_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(pem.Key.constData(), int(pem.Key.size())),
                                                           BIO_free);
    const std::unique_ptr<X509, decltype(&X509_free)> cert(
        certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to certificate and key, so the smart pointers may drop
    // theirs on return. SSL_CTX_free accepts the null of a failed SSL_CTX_new.
    if (!ctx || !cert || !key || SSL_CTX_use_certificate(ctx, cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Control and data connections both come from this context, so a client can resume the control
    // connection's TLS session on a data connection; Store records whether it did. The length
    // passed below leaves out the string's closing zero: 8 bytes.
    static const unsigned char sid[] = "ibmihost";
    SSL_CTX_set_session_id_context(ctx, sid, sizeof sid - 1);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    return ctx;
}

// Tests a prefix in any case and looks for no word end: "rcmd crt" matches "RCMD CRTLIB LIB(A)".
// An empty prefix matches nothing, which is how a scenario leaves a knob unused.
bool StartsWithWord(const QString &ALine, const QString &APrefix)
{
    return !APrefix.isEmpty() && ALine.startsWith(APrefix, Qt::CaseInsensitive);
}

// A CL command: its name and its parameters KEYWORD(value), values with quotes removed.
struct ClCommand {
    QString Name;
    std::map<QString, QString> Params;
};

// Splits at white space outside parentheses and puts the command name and keywords in upper case.
// "crtsavf file(ZEL/PKG) TEXT('a (1)')" gives the name CRTSAVF with FILE as "ZEL/PKG" and TEXT as
// "a (1)". A word without parentheses becomes a keyword with an empty value, and a repeated
// keyword keeps its last value.
ClCommand ParseCl(const QString &AText)
{
    ClCommand cl;
    QString text = AText.trimmed();
    int i = 0;
    while (i < text.size() && !text[i].isSpace())
        ++i;
    cl.Name = text.left(i).toUpper();
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        int start = i;
        while (i < text.size() && text[i] != QLatin1Char('(') && !text[i].isSpace())
            ++i;
        QString key = text.mid(start, i - start).toUpper();
        QString value;
        if (i < text.size() && text[i] == QLatin1Char('(')) {
            ++i;
            bool quoted = false;
            int depth = 0;
            while (i < text.size()) {
                QChar c = text[i++];
                // Quotes are dropped from the value; between them parentheses are plain text and
                // do not count towards the depth.
                if (c == QLatin1Char('\'')) {
                    quoted = !quoted;
                    continue;
                }
                if (!quoted && c == QLatin1Char('('))
                    ++depth;
                // The depth is compared before it goes down, so the parenthesis that closes the
                // parameter finds 0 and ends the value, while an inner one finds 1 or more and is
                // kept: "(A (B) C)" gives "A (B) C". Without a closing parenthesis the value runs
                // to the end of the text.
                if (!quoted && c == QLatin1Char(')') && depth-- == 0)
                    break;
                value += c;
            }
        }
        if (!key.isEmpty())
            cl.Params[key] = value;
    }
    return cl;
}

// "LIB/FILE" into its two upper-case parts; false when it is not of that form.
bool SplitObject(const QString &AText, QString &ALibrary, QString &AFile)
{
    // Exactly two non-empty parts are accepted: "zel/pkg" gives ZEL and PKG, while "PKG", "/PKG"
    // and "A/B/C" are refused and leave the outputs untouched.
    QStringList parts = AText.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return false;
    ALibrary = parts[0].toUpper();
    AFile = parts[1].toUpper();
    return true;
}

} // namespace

// One control connection from greeting to end, run on a thread of its own. It holds a reference to
// the host, which joins that thread in Shutdown and so outlives it. Methods that return bool
// mostly answer whether the session goes on; a false travels up through Answer to Run, which then
// returns.
class IbmiHost::Session {
public:
    Session(IbmiHost &AHost, int AFd, std::shared_ptr<ConnectionRecord> ARecord)
        : H(AHost), FFd(AFd), FRecord(std::move(ARecord))
    {
    }
    ~Session()
    {
        // Set before the joins, so that a thread still in Pause stops within a slice and the
        // session's end does not wait out the whole delay.
        FEnded = true;
        for (std::thread &t : FLingering)
            t.join();
        // Frees the TLS state but leaves the socket open, since SSL_set_fd does not hand over
        // ownership. The control socket itself is closed by the host.
        if (FSsl)
            SSL_free(FSsl);
        // Still open when the client sent PASV and no STOR took the listener up.
        if (FPasv >= 0)
            ::close(FPasv);
    }

    // Whether the session reset its connection, which is then closed already.
    bool ConnectionReset() const { return FReset; }

    void Run()
    {
        // With implicit TLS the handshake comes before the greeting; with explicit TLS the
        // greeting goes out in plain text and AUTH starts the handshake later.
        if (H.FScenario.Tls == HostTls::Implicit && !SecureControl())
            return;
        if (!Reply("220-QTCP at ZELHOST.EXAMPLE.\n220 Connection will close if idle more than 5 minutes."))
            return;
        QByteArray raw;
        while (ReadLine(raw)) {
            QString line = QString::fromUtf8(raw);
            {
                // Recorded before the command is answered, so that a test that has seen the reply
                // also finds the command.
                std::lock_guard<std::mutex> lock(H.FLock);
                FRecord->Commands << line;
            }
            if (!Answer(line))
                return;
        }
    }

private:
    // True as soon as poll reports anything, which includes a hang-up or an error, so the caller's
    // next read finds out which it was. False on timeout, on a poll failure other than an
    // interrupting signal, or when the host stops. Polling in slices is what lets it notice FStop.
    bool Wait(int AFd, short AEvents, int ATimeoutMs)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ATimeoutMs);
        while (!H.FStop) {
            pollfd p{AFd, AEvents, 0};
            int rc = ::poll(&p, 1, kSliceMs);
            if (rc > 0)
                return true;
            if (rc < 0 && errno != EINTR)
                return false;
            if (Clock::now() > deadline)
                return false;
        }
        return false;
    }

    // Bytes from a connection (plain or TLS); 0 at its end or on stop.
    long Read(int AFd, SSL *ASsl, char *ABuf, int ASize)
    {
        for (;;) {
            // Bytes that OpenSSL has already decrypted no longer make the socket readable, so
            // waiting in poll while some are pending could stall although there is data to return.
            if (!ASsl || SSL_pending(ASsl) == 0) {
                if (!Wait(AFd, POLLIN, 3600 * 1000))
                    return 0;
            }
            if (!ASsl) {
                ssize_t n = ::recv(AFd, ABuf, size_t(ASize), 0);
                if (n < 0 && errno == EINTR)
                    continue;
                // An error counts as the end of the connection, so callers need to test for no
                // more than a positive count.
                return n < 0 ? 0 : long(n);
            }
            int n = SSL_read(ASsl, ABuf, ASize);
            if (n > 0)
                return n;
            int err = SSL_get_error(ASsl, n);
            // TLS records without application data can leave SSL_read with nothing to give; the
            // loop then waits for more instead of taking this for the end.
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
                continue;
            // OpenSSL keeps errors in a queue per thread, and one left there could make
            // SSL_get_error misjudge a later call on this thread.
            ERR_clear_error();
            return 0;
        }
    }

    // Sends everything or returns false. MSG_NOSIGNAL covers the plain path; the TLS path relies
    // on the constructor having set SIGPIPE to be ignored.
    bool Write(int AFd, SSL *ASsl, const QByteArray &AData)
    {
        if (ASsl)
            return SSL_write(ASsl, AData.constData(), int(AData.size())) == AData.size();
        qsizetype sent = 0;
        while (sent < AData.size()) {
            ssize_t n = ::send(AFd, AData.constData() + sent, size_t(AData.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // Runs the server side of a TLS handshake on a control or a data socket. Null means that it
    // failed; the socket stays open and is still the caller's to close.
    SSL *Accept(int AFd)
    {
        SSL *ssl = SSL_new(static_cast<SSL_CTX *>(H.FTlsContext));
        SSL_set_fd(ssl, AFd);
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            SSL_free(ssl);
            return nullptr;
        }
        return ssl;
    }

    bool SecureControl()
    {
        FSsl = Accept(FFd);
        // Taken after the handshake, which waits for the client and would otherwise block every
        // other session and the test's own queries.
        std::lock_guard<std::mutex> lock(H.FLock);
        FRecord->ControlTls = FSsl != nullptr;
        return FSsl != nullptr;
    }

    // Returns the next line without its line end and keeps what follows in FIn. If "USER A\r\nPASS
    // B\r\n" arrives at once, the first call gives "USER A" and the second gives "PASS B" without
    // reading the socket. An unfinished line at the connection's end is dropped.
    bool ReadLine(QByteArray &ALine)
    {
        for (;;) {
            int nl = FIn.indexOf('\n');
            if (nl >= 0) {
                ALine = FIn.left(nl);
                FIn.remove(0, nl + 1);
                if (ALine.endsWith('\r'))
                    ALine.chop(1);
                return true;
            }
            char buf[4096];
            long n = Read(FFd, FSsl, buf, sizeof buf);
            if (n <= 0)
                return false;
            FIn.append(buf, int(n));
        }
    }

    // Takes a reply with bare "\n" between its lines, records it in that form and sends it with
    // "\r\n" after every line. It locks FLock itself, so callers must not hold it. Recording comes
    // before sending, so that a client that has the reply finds it in the record.
    bool Reply(const QByteArray &AReply)
    {
        {
            std::lock_guard<std::mutex> lock(H.FLock);
            FRecord->Replies << QString::fromUtf8(AReply);
        }
        QByteArray wire = AReply;
        wire.replace("\n", "\r\n");
        return Write(FFd, FSsl, wire + "\r\n");
    }

    // Waits out the knobs that hold a reply back; false when the host stops meanwhile.
    bool BeforeReply(const QString &ALine)
    {
        // Held throughout except inside the waits on FChanged, which release it so that other
        // sessions, Release and Shutdown can go on.
        std::unique_lock<std::mutex> lock(H.FLock);
        if (!H.FDelayUsed && StartsWithWord(ALine, H.FScenario.DelayCommand)) {
            // Marked before the wait, because the lock is free meanwhile and a second session
            // could otherwise take the same delay. The mark belongs to the host: the delay happens
            // once in its life, not once per connection.
            H.FDelayUsed = true;
            // The delay ends early when the client closes the connection meanwhile.
            const auto until = Clock::now() + std::chrono::milliseconds(H.FScenario.DelayMs);
            while (!H.FStop && Clock::now() < until) {
                H.FChanged.wait_for(lock, std::chrono::milliseconds(kSliceMs));
                // Readable means closed or more bytes sent, so a further command from the client
                // ends the delay as well.
                pollfd p{FFd, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0)
                    break;
            }
        }
        if (!H.FHoldUsed && StartsWithWord(ALine, H.FScenario.HoldCommand)) {
            H.FHoldUsed = true;
            // Tells WaitHeld that the session has arrived here. It then stays until Release or a
            // stop; if Release was called earlier, it passes straight through.
            H.FHeld = true;
            H.FChanged.notify_all();
            H.FChanged.wait(lock, [&] { return H.FReleased || H.FStop; });
        }
        return !H.FStop;
    }

    // Drops the connection once the matching command has had its reply, so the client reads the
    // answer first and then finds the connection ended. Happens once per host; false ends the
    // session.
    bool AfterReply(const QString &ALine)
    {
        std::lock_guard<std::mutex> lock(H.FLock);
        if (!H.FDropUsed && StartsWithWord(ALine, H.FScenario.DropAfterCommand)) {
            H.FDropUsed = true;
            ::shutdown(FFd, SHUT_RDWR);
            return false;
        }
        return true;
    }

    // Ends the control connection in place of the reply to ALine when the scenario asks for it
    // there; true when it did.
    bool EndAt(const QString &ALine)
    {
        {
            std::lock_guard<std::mutex> lock(H.FLock);
            // The lock covers no more than the test and the mark: ResetConnection below takes
            // FLock itself, and the mutex is not recursive.
            if (H.FEndUsed || !StartsWithWord(ALine, H.FScenario.EndAtCommand))
                return false;
            H.FEndUsed = true;
        }
        if (H.FScenario.EndControl == HostScenario::ControlEnd::Reset) {
            H.ResetConnection(FFd);
            // Tells the connection's thread to leave the descriptor alone: it is closed, and its
            // number may already belong to another socket.
            FReset = true;
            return true;
        }
        // A close_notify before the shutdown makes this an orderly TLS end, in contrast to the
        // reset above.
        if (FSsl)
            SSL_shutdown(FSsl);
        ::shutdown(FFd, SHUT_RDWR);
        return true;
    }

    // Handles one command line; false ends the session.
    bool Answer(const QString &ALine)
    {
        // Comes first, so a command that ends the connection uses up neither a canned reply nor
        // the delay or hold.
        if (EndAt(ALine))
            return false;
        QString verb = ALine.section(QLatin1Char(' '), 0, 0).toUpper();
        QString arg = ALine.section(QLatin1Char(' '), 1);
        // A canned reply stands in for the command's whole effect: neither Respond nor Store runs,
        // so a canned "230" to PASS logs nobody on and a canned answer to QUIT keeps the session
        // open.
        std::optional<QByteArray> canned = H.TakeCanned(ALine);
        if (!BeforeReply(ALine))
            return false;
        QByteArray reply;
        if (canned) {
            reply = *canned;
        } else if (verb == QLatin1String("STOR") && FLoggedIn) {
            // Store sends its own replies, the 150 and then the verdict, so it goes past the
            // single Reply below. A STOR before logon falls to Respond and gets its 530.
            return Store(arg) && AfterReply(ALine);
        } else {
            reply = Respond(verb, arg);
        }
        const bool quit = verb == QLatin1String("QUIT") && !canned;
        if (quit) {
            // Recorded before the reply, so that a client that has its answer finds it set.
            std::lock_guard<std::mutex> lock(H.FLock);
            FRecord->Quit = true;
        }
        if (!Reply(reply) || quit)
            return false;
        // The 234 has to leave in plain text, because the client starts its handshake after
        // reading it. From here on FSsl is set and control traffic is encrypted.
        if (verb == QLatin1String("AUTH") && reply.startsWith("234") && !SecureControl())
            return false;
        return AfterReply(ALine);
    }

    // Gives the reply for one command and makes its changes to the session or the host; Answer
    // does the sending. The order of the tests matters: the verbs above the FLoggedIn test work
    // before logon, those below it do not.
    QByteArray Respond(const QString &AVerb, const QString &AArg)
    {
        if (AVerb == QLatin1String("AUTH")) {
            if (H.FScenario.Tls != HostTls::Explicit || FSsl || AArg.trimmed().toUpper() != QLatin1String("TLS"))
                return "504 Security mechanism not supported.";
            return "234 Security environment established - ready for negotiation.";
        }
        if (AVerb == QLatin1String("USER")) {
            FUser = AArg.trimmed().toUpper();
            // Naming a user again ends an earlier logon until a matching PASS arrives.
            FLoggedIn = false;
            return "331 Enter password.";
        }
        if (AVerb == QLatin1String("PASS")) {
            // User names match in any case, as both sides are put in upper case; the password has
            // to match exactly, its blanks included.
            if (H.FScenario.RefuseLogon || FUser != H.FScenario.User.toUpper() || AArg != H.FScenario.Password)
                return "530 Log on attempt by user " + FUser.toUtf8() + " rejected.";
            FLoggedIn = true;
            return "230 " + FUser.toUtf8() + " logged on.";
        }
        if (AVerb == QLatin1String("QUIT"))
            return "221 QUIT subcommand received.";
        if (AVerb == QLatin1String("PBSZ"))
            return FSsl ? "200 PBSZ subcommand successful." : "503 PBSZ needs a secure control connection.";
        if (AVerb == QLatin1String("PROT")) {
            if (!FSsl)
                return "503 PROT needs a secure control connection.";
            // Takes effect with the next STOR. Any argument other than "P" selects plain data
            // connections and gets the 200 as well.
            FProtected = AArg.trimmed().toUpper() == QLatin1String("P");
            return "200 PROT subcommand successful.";
        }
        if (!FLoggedIn)
            return "530 Log on with USER and PASS first.";
        if (AVerb == QLatin1String("NOOP"))
            return "250 NOOP subcommand successful.";
        if (AVerb == QLatin1String("SYST"))
            return "215  OS/400 is the remote operating system. The TCP/IP version is \"V7R5M0\".";
        // The type is kept for the upload's record; Store saves the bytes as they arrive in either
        // type.
        if (AVerb == QLatin1String("TYPE")) {
            QString t = AArg.trimmed().toUpper();
            if (t == QLatin1String("A") || t == QLatin1String("A N")) {
                FType = QStringLiteral("A");
                return "200 Representation type is ASCII nonprint.";
            }
            if (t == QLatin1String("I")) {
                FType = QStringLiteral("I");
                return "200 Representation type is binary IMAGE.";
            }
            return "504 Representation type not supported.";
        }
        if (AVerb == QLatin1String("CWD"))
            return ChangeDirectory(AArg.trimmed());
        if (AVerb == QLatin1String("SITE"))
            return Site(AArg.simplified().toUpper());
        if (AVerb == QLatin1String("PASV"))
            return Passive();
        if (AVerb == QLatin1String("RCMD"))
            return RemoteCommand(AArg);
        return "500 Subcommand " + AVerb.toUtf8() + " not valid.";
    }

    QByteArray ChangeDirectory(const QString &APath)
    {
        QString path = APath.toUpper();
        if (path.startsWith(QLatin1Char('/'))) {
            QByteArray prefix;
            // The switch stays even when the path is then refused. From there on library names get
            // a 550 here, and so does every STOR, until SITE NAMEFMT 0 goes back to the library
            // format.
            if (FNameFormat == 0) {
                // The host moves to the path format on the first path that begins with "/".
                FNameFormat = 1;
                prefix = "250-NAMEFMT set to 1.\n";
            }
            if (path == QLatin1String("/QSYS.LIB") || path == QLatin1String("/QSYS.LIB/"))
                return prefix + "250 \"/QSYS.LIB\" is current library.";
            return prefix + "550 Specified directory does not exist or cannot be accessed.";
        }
        std::lock_guard<std::mutex> lock(H.FLock);
        if (FNameFormat == 0 && H.FLibraries.count(path))
            return "250 \"" + path.toUtf8() + "\" is current library.";
        return "550 Specified directory does not exist or cannot be accessed.";
    }

    QByteArray Site(const QString &AArg)
    {
        QString word = AArg.section(QLatin1Char(' '), 0, 0);
        QString value = AArg.section(QLatin1Char(' '), 1);
        // Tested before the subcommand's name, so an unknown word with the value 5 is answered
        // with the parameter message and with the value 1 with the subcommand message.
        if (value != QLatin1String("0") && value != QLatin1String("1"))
            return "501 Parameter " + value.toUtf8() + " not valid for SITE " + word.toUtf8() + ".";
        if (word == QLatin1String("NAMEFMT")) {
            // Format 0 is the one in which CWD takes a library name and STOR takes LIB/FILE.
            FNameFormat = value.toInt();
            return "250  Now using naming format \"" + value.toUtf8() + "\".";
        }
        if (word == QLatin1String("LISTFMT"))
            return "250  Now using listing format \"" + value.toUtf8() + "\".";
        return "501 SITE subcommand " + word.toUtf8() + " not valid.";
    }

    QByteArray Passive()
    {
        // A second PASV replaces a listener that no STOR has used yet.
        if (FPasv >= 0)
            ::close(FPasv);
        int port = 0;
        FPasv = ztest::ListenOnLoopback(0, port);
        if (FPasv < 0)
            return "425 Cannot open data connection.";
        if (H.FScenario.SlowReadBytes > 0) {
            // Set before the client connects: the accepted connection takes it over, and the
            // window offered in the handshake is sized by it.
            ::setsockopt(FPasv, SOL_SOCKET, SO_RCVBUF, &kSlowReceiveBuffer, sizeof kSlowReceiveBuffer);
        }
        // The port goes out as its high and low byte: 50000 becomes "195,80", as 195 * 256 + 80 =
        // 50000.
        return "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(port / 256) + "," +
               QByteArray::number(port % 256) + ").";
    }

    // Runs a CL command against the libraries in memory, holding FLock for the whole command so
    // that each test and the change that follows it are one step for other sessions. A missing
    // keyword reads as an empty value. The libs[...] lookups of existing objects come after a
    // count() test, because operator[] would create the missing entry.
    QByteArray RemoteCommand(const QString &AText)
    {
        ClCommand cl = ParseCl(AText);
        const QByteArray ok = "250 Command " + AText.trimmed().toUtf8() + " successful.";
        std::lock_guard<std::mutex> lock(H.FLock);
        auto &libs = H.FLibraries;
        QString lib, file;
        if (cl.Name == QLatin1String("CRTLIB")) {
            QString name = cl.Params[QStringLiteral("LIB")].toUpper();
            if (name.isEmpty())
                return "550 CPD0071: Parameter LIB required.";
            if (libs.count(name))
                return "550 CPF2111: Library " + name.toUtf8() + " already exists.";
            libs[name].Owner = FUser;
            return ok;
        }
        if (cl.Name == QLatin1String("CHGOBJOWN")) {
            if (!SplitObject(cl.Params[QStringLiteral("OBJ")], lib, file))
                return "550 CPD0071: Parameter OBJ not valid.";
            const QString owner = cl.Params[QStringLiteral("NEWOWN")].toUpper();
            const QString type = cl.Params[QStringLiteral("OBJTYPE")].toUpper();
            // A library is addressed as an object in QSYS: OBJ(QSYS/ZEL) OBJTYPE(*LIB) changes the
            // owner of ZEL.
            if (type == QLatin1String("*LIB") && lib == QLatin1String("QSYS") && libs.count(file)) {
                libs[file].Owner = owner;
                return ok;
            }
            // *FILE covers save files and physical files alike; which of the two it is stands in
            // the object's Type.
            if (type == QLatin1String("*FILE") && libs.count(lib) && libs[lib].Files.count(file)) {
                libs[lib].Files[file].Owner = owner;
                return ok;
            }
            return "550 CPF2105: Object " + file.toUtf8() + " in " + lib.toUtf8() + " type " + type.toUtf8() +
                   " not found.";
        }
        if (cl.Name == QLatin1String("CRTSAVF") || cl.Name == QLatin1String("CRTPF")) {
            if (!SplitObject(cl.Params[QStringLiteral("FILE")], lib, file))
                return "550 CPD0071: Parameter FILE not valid.";
            if (!libs.count(lib))
                return "550 CPF2110: Library " + lib.toUtf8() + " not found.";
            if (libs[lib].Files.count(file))
                return "550 CPF5813: File " + file.toUtf8() + " in library " + lib.toUtf8() + " already exists.";
            // Starts empty, so RSTOBJ refuses a new save file until an upload has filled it.
            libs[lib].Files[file] = HostObject{cl.Name == QLatin1String("CRTSAVF") ? QStringLiteral("*SAVF")
                                                                                    : QStringLiteral("*PF"),
                                               FUser, QByteArray()};
            return ok;
        }
        if (cl.Name == QLatin1String("CLRSAVF") || cl.Name == QLatin1String("CLRPFM")) {
            if (!SplitObject(cl.Params[QStringLiteral("FILE")], lib, file))
                return "550 CPD0071: Parameter FILE not valid.";
            const QString want = cl.Name == QLatin1String("CLRSAVF") ? QStringLiteral("*SAVF") : QStringLiteral("*PF");
            // An object of the other type counts as not found: CLRSAVF on a *PF gets the same
            // CPF9812 as a missing file.
            if (!libs.count(lib) || !libs[lib].Files.count(file) || libs[lib].Files[file].Type != want)
                return "550 CPF9812: File " + file.toUtf8() + " in library " + lib.toUtf8() + " not found.";
            libs[lib].Files[file].Data.clear();
            return ok;
        }
        if (cl.Name == QLatin1String("RSTOBJ")) {
            if (!SplitObject(cl.Params[QStringLiteral("SAVF")], lib, file))
                return "550 CPD0071: Parameter SAVF not valid.";
            if (!libs.count(lib) || !libs[lib].Files.count(file) || libs[lib].Files[file].Type != QLatin1String("*SAVF"))
                return "550 CPF9812: File " + file.toUtf8() + " in library " + lib.toUtf8() + " not found.";
            // Restoring changes nothing here: it succeeds when the save file holds any bytes,
            // whatever they are.
            if (libs[lib].Files[file].Data.isEmpty())
                return "550 CPF3743: File " + file.toUtf8() + " in library " + lib.toUtf8() + " holds no saved objects.";
            return ok;
        }
        return "550 CPD0030: Command " + cl.Name.toUtf8() + " in library *LIBL not found.";
    }

    // Carries out one STOR: checks the target, announces the transfer, accepts the data
    // connection, reads it as the scenario's knobs say, records the upload and sends the verdict.
    // Returns false when the control session must end too.
    bool Store(const QString &ATarget)
    {
        QString lib, file;
        QByteArray refusal;
        {
            // The lock ends with this block, because Reply takes it again. The library has to
            // exist, the file does not: a successful upload creates it.
            std::lock_guard<std::mutex> lock(H.FLock);
            if (FNameFormat != 0 || !SplitObject(ATarget, lib, file))
                refusal = "550 Specified directory does not exist or cannot be accessed.";
            else if (!H.FLibraries.count(lib))
                refusal = "550 CPF2110: Library " + lib.toUtf8() + " not found.";
        }
        if (refusal.isEmpty() && FPasv < 0)
            refusal = "425 Use PASV first.";
        if (!refusal.isEmpty())
            return Reply(refusal);
        if (!Reply("150 Sending file to member " + file.toUtf8() + " in file " + file.toUtf8() + " in library " +
                   lib.toUtf8() + "."))
            return false;
        int data = -1;
        // The client may connect before or after the 150, since the listener queues an early
        // connection. The listener is closed right after, so each transfer needs a PASV of its
        // own.
        if (Wait(FPasv, POLLIN, kDataWaitMs))
            data = ::accept4(FPasv, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(FPasv);
        FPasv = -1;
        if (data < 0)
            return Reply("425 Cannot open data connection.");
        UploadRecord upload;
        upload.Target = ATarget;
        upload.Type = FType;
        const HostScenario::DataReset resetAt = H.FScenario.ResetData;
        SSL *ssl = nullptr;
        bool ok = true;
        if (resetAt == HostScenario::DataReset::InHandshake) {
            char buf[4096];
            // Waits for the client's first bytes, so that the reset arrives once the client has
            // begun to speak and not before.
            Read(data, nullptr, buf, sizeof buf);
            ok = false;
        } else if (FProtected) {
            ssl = Accept(data);
            ok = ssl != nullptr;
            upload.Tls = ok;
            // True when the client resumed an earlier TLS session instead of making a new one for
            // the data connection.
            upload.SessionReused = ok && SSL_session_reused(ssl) == 1;
        }
        if (ok && H.FScenario.StallData) {
            HoldData();
            ok = false;
        }
        if (ok && resetAt == HostScenario::DataReset::InData) {
            char buf[65536];
            // One read, so that the reset hits a transfer already under way; what had arrived is
            // kept in the record.
            const long n = Read(data, ssl, buf, sizeof buf);
            upload.Bytes.append(buf, int(std::max(0L, n)));
            ok = false;
        } else if (ok) {
            char buf[65536];
            const bool slow = H.FScenario.SlowReadBytes > 0;
            // With SlowReadBytes at 4096 and SlowReadMs at 100 the host takes at most about 40 KiB
            // a second. Values above the buffer's size are cut to it.
            const int most = slow ? std::min(int(sizeof buf), H.FScenario.SlowReadBytes) : int(sizeof buf);
            const qint64 stopAt = H.FScenario.StopReadingAfter;
            long n;
            // A negative limit means none. The limit is tested between reads, so the last one can
            // go past it: at 100000, two full reads of 65536 end with 131072 bytes. A limit of 0
            // reads nothing.
            while ((stopAt < 0 || upload.Bytes.size() < stopAt) && (n = Read(data, ssl, buf, most)) > 0) {
                upload.Bytes.append(buf, int(n));
                if (slow)
                    Pause(H.FScenario.SlowReadMs);
            }
            // Not reached when the client ends its data before the limit; such an upload gets the
            // usual verdict.
            if (stopAt >= 0 && upload.Bytes.size() >= stopAt) {
                HoldData();
                ok = false;
            }
        }
        const bool reset = resetAt != HostScenario::DataReset::None;
        const bool lingers = ok && H.FScenario.DataOpenAfterVerdictMs > 0;
        // Normally the data connection closes before the verdict goes out. When it lingers, the
        // client gets the verdict while the data connection is still open.
        if (!lingers)
            CloseData(data, ssl, reset);
        QByteArray verdict = "425 Secure data connection could not be established.";
        if (ok)
            verdict = H.FScenario.UploadVerdict.isEmpty() ? QByteArray("250 File transfer completed successfully.")
                                                          : H.FScenario.UploadVerdict;
        {
            std::lock_guard<std::mutex> lock(H.FLock);
            // Every transfer that got a data connection is recorded, failed ones too; the file
            // changes only with a verdict that begins with 2.
            FRecord->Uploads.push_back(upload);
            if (ok && verdict.startsWith('2')) {
                auto &files = H.FLibraries[lib].Files;
                if (!files.count(file))
                    files[file] = HostObject{QStringLiteral("*PF"), FUser, QByteArray()};
                // Replaces the whole content, while an existing file keeps its type and owner.
                files[file].Data = upload.Bytes;
            }
        }
        // No verdict is sent in these cases, and the control session ends with the upload. A
        // lingering connection has to be closed here, as no thread has taken it over yet.
        if (H.FStop || reset) {
            if (lingers)
                CloseData(data, ssl, false);
            return false;
        }
        const bool replied = Reply(verdict);
        if (lingers) {
            // From here the thread owns the socket and the TLS state. The session joins it in its
            // destructor, so its pointer to the session stays valid.
            FLingering.emplace_back([this, data, ssl] {
                Pause(H.FScenario.DataOpenAfterVerdictMs);
                CloseData(data, ssl, false);
            });
        }
        return replied;
    }

    // Closes an upload's data connection, in order or with a reset: with bytes unread and no
    // lingering, the kernel answers the close with a reset.
    static void CloseData(int AFd, SSL *ASsl, bool AReset)
    {
        // The first field turns lingering on and the second sets its time to 0, which makes close
        // drop the connection at once.
        if (AReset) {
            linger abort{1, 0};
            ::setsockopt(AFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        if (ASsl) {
            // Left out for a reset, since a close_notify would tell the client that the data ended
            // properly.
            if (!AReset)
                SSL_shutdown(ASsl);
            SSL_free(ASsl);
        }
        ::close(AFd);
    }

    // An upload's data connection is left unread until the host stops or the client gives up on
    // the control connection.
    void HoldData() { Wait(FFd, POLLIN, 3600 * 1000); }

    // Sleeps AMs, less when the host stops or the session ends meanwhile.
    void Pause(int AMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(AMs);
        // Sleeps a slice at a time, so 120 ms become about 50, 50 and 20 with the end conditions
        // tested before each.
        for (auto now = Clock::now(); !H.FStop && !FEnded && now < until; now = Clock::now())
            std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(kSliceMs)));
    }

    IbmiHost &H;
    // The control socket. It is listed in the host's FOpenSockets and closed by the host, not by
    // the session.
    int FFd;
    // Null while the control connection is plain; Read and Write choose their path by it.
    SSL *FSsl = nullptr;
    // Shared with the host's FRecords, so it outlasts the session. Changed under FLock.
    std::shared_ptr<ConnectionRecord> FRecord;
    // Bytes received but not yet returned by ReadLine.
    QByteArray FIn;
    QString FUser;
    bool FLoggedIn = false;
    // Whether data connections use TLS. PROT needs FSsl first, so a TLS context exists whenever
    // this is true.
    bool FProtected = false;
    int FNameFormat = 0;
    QString FType = QStringLiteral("A");
    // The listener of the last PASV, or -1 when there is none to use.
    int FPasv = -1;
    bool FReset = false;
    // Data connections held open after their verdict, each closed by a thread of its own.
    std::vector<std::thread> FLingering;
    // Atomic because the destructor sets it while the lingering threads read it in Pause.
    std::atomic<bool> FEnded{false};
};

// Libraries and TLS context are ready before the accept thread starts, because its sessions use
// both. When listening fails there is no thread, and Shutdown copes with that.
IbmiHost::IbmiHost(HostScenario AScenario) : FScenario(std::move(AScenario))
{
    // TLS writes to a client that has gone would raise SIGPIPE and end the whole test program.
    ::signal(SIGPIPE, SIG_IGN);
    FLibraries[QStringLiteral("QSYS")].Owner = QStringLiteral("QSYS");
    for (const QString &lib : FScenario.Libraries)
        FLibraries[lib.toUpper()].Owner = QStringLiteral("QSECOFR");
    if (FScenario.Tls != HostTls::None)
        FTlsContext = MakeServerContext();
    FListen = ztest::ListenOnLoopback(FScenario.Port, FPort);
    if (FListen >= 0)
        FAcceptThread = std::thread([this] { AcceptLoop(); });
}

// The context is freed after Shutdown has joined the sessions that create their TLS connections
// from it.
IbmiHost::~IbmiHost()
{
    Shutdown();
    if (FTlsContext)
        SSL_CTX_free(static_cast<SSL_CTX *>(FTlsContext));
}

// May be called before the destructor, whose second call then returns early. The order matters:
// stop flag and wake-ups, then the accept thread, then the sessions, and the sockets last.
void IbmiHost::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FStop && !FAcceptThread.joinable())
            return;
        FStop = true;
        // Wakes sessions blocked in a read or handshake on their control socket. The descriptors
        // stay open until the threads are joined, so that no number is reused under a running
        // session.
        for (int fd : FOpenSockets)
            ::shutdown(fd, SHUT_RDWR);
        FChanged.notify_all();
    }
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    // Done without FLock, because each session takes it on its way out and joining under it would
    // deadlock. With the accept thread gone, nothing adds to FThreads any more.
    for (std::thread &t : FThreads)
        t.join();
    FThreads.clear();
    for (int fd : FOpenSockets)
        ::close(fd);
    FOpenSockets.clear();
    if (FListen >= 0) {
        ::close(FListen);
        FListen = -1;
    }
}

// Polls in slices so that FStop is noticed even when no client comes.
void IbmiHost::AcceptLoop()
{
    while (!FStop) {
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0)
            continue;
        int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto record = std::make_shared<ConnectionRecord>();
        // Record, socket and thread are added under one lock, so Shutdown and the queries see a
        // connection with all its parts.
        std::lock_guard<std::mutex> lock(FLock);
        FRecords.push_back(record);
        FOpenSockets.push_back(fd);
        FThreads.emplace_back([this, fd, record] {
            bool reset;
            {
                // The inner block destroys the session, lingering data connections included,
                // before the socket is shut down and the record marked closed.
                Session session(*this, fd, record);
                session.Run();
                reset = session.ConnectionReset();
            }
            // Shut down but not closed, so that the number stays taken while it is listed in
            // FOpenSockets. After a reset the number is no longer ours.
            if (!reset)
                ::shutdown(fd, SHUT_RDWR);
            std::lock_guard<std::mutex> lock(FLock);
            record->Closed = true;
        });
    }
}

// Unlisting and closing happen under one lock, so Shutdown cannot touch the number after the
// system has given it to another socket.
void IbmiHost::ResetConnection(int AFd)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOpenSockets.erase(std::remove(FOpenSockets.begin(), FOpenSockets.end(), AFd), FOpenSockets.end());
    // Closed with no lingering: the kernel answers with a reset.
    linger abort{1, 0};
    ::setsockopt(AFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(AFd);
}

// The first matching entry wins, and its Times tells how often it serves: 0 is used up and a
// negative value never runs out. Two entries for one command with Times 1 and -1 give the first
// reply once and the second from then on.
std::optional<QByteArray> IbmiHost::TakeCanned(const QString &ACommand)
{
    std::lock_guard<std::mutex> lock(FLock);
    for (CannedReply &c : FScenario.Canned) {
        if (c.Times != 0 && StartsWithWord(ACommand, c.Command)) {
            if (c.Times > 0)
                --c.Times;
            return c.Reply;
        }
    }
    return std::nullopt;
}

int IbmiHost::ConnectionCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return int(FRecords.size());
}

// Copies made under the lock, because running sessions go on changing the records. Each call shows
// the state at that moment, in the order the connections were accepted.
std::vector<ConnectionRecord> IbmiHost::Connections() const
{
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<ConnectionRecord> copies;
    for (const auto &r : FRecords)
        copies.push_back(*r);
    return copies;
}

// Names are kept in upper case, so this and the lookups below take them in any case.
bool IbmiHost::HasLibrary(const QString &ALibrary) const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLibraries.count(ALibrary.toUpper()) > 0;
}

QStringList IbmiHost::Libraries() const
{
    std::lock_guard<std::mutex> lock(FLock);
    QStringList names;
    for (const auto &library : FLibraries)
        names << library.first;
    return names;
}

// Empty when the library does not exist.
QString IbmiHost::LibraryOwner(const QString &ALibrary) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FLibraries.find(ALibrary.toUpper());
    return it == FLibraries.end() ? QString() : it->second.Owner;
}

// A copy, so later uploads and commands do not change what the caller holds; nullopt when library
// or file is missing.
std::optional<HostObject> IbmiHost::Object(const QString &ALibrary, const QString &AFile) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto lib = FLibraries.find(ALibrary.toUpper());
    if (lib == FLibraries.end())
        return std::nullopt;
    auto file = lib->second.Files.find(AFile.toUpper());
    if (file == lib->second.Files.end())
        return std::nullopt;
    return file->second;
}

std::map<QString, HostObject> IbmiHost::Objects(const QString &ALibrary) const
{
    std::lock_guard<std::mutex> lock(FLock);
    auto lib = FLibraries.find(ALibrary.toUpper());
    return lib == FLibraries.end() ? std::map<QString, HostObject>() : lib->second.Files;
}

// True at once if a session has already reached the hold, as FHeld stays set; false when none has
// by the timeout.
bool IbmiHost::WaitHeld(int ATimeoutMs)
{
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [&] { return FHeld; });
}

// Stays in force: called before any session reaches the hold, it lets that session pass without
// waiting.
void IbmiHost::Release()
{
    std::lock_guard<std::mutex> lock(FLock);
    FReleased = true;
    FChanged.notify_all();
}

// Starts a host on a fixed port, in a network namespace of its own where the system permits that.
// The change applies to the calling thread and the threads it starts later, so clients have to run
// in those to reach the host.
std::unique_ptr<IbmiHost> HostOnPort(int APort, HostScenario AScenario)
{
    // Needs a privilege the test may lack; when refused, the host listens in the current namespace
    // and may have to wait for the port.
    if (::unshare(CLONE_NEWNET) == 0) {
        // Serves as a handle for the two ioctl calls and carries no traffic.
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        if (::ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
            ifr.ifr_flags |= IFF_UP;
            ::ioctl(s, SIOCSIFFLAGS, &ifr);
        }
        ::close(s);
    }
    AScenario.Port = APort;
    const auto until = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        // The constructor does the listening, so each try needs a new host. It gets a copy of the
        // scenario, which stays whole for the next try.
        auto host = std::make_unique<IbmiHost>(AScenario);
        // After about 20 seconds the last host is returned even if it has no port, so callers must
        // test Port() for 0.
        if (host->Port() != 0 || Clock::now() > until)
            return host;
        host.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace ztest
