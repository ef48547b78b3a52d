#include "platform/ftp/ftp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// Measured with bench/ftps_upload.py against curl: 64 KiB reads cost the least CPU per GiB
// (256 KiB and 1 MiB spend about 0.4 s more system time per GiB) at the same throughput.
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kMaxReplyLine = 64 * 1024;
// The port of implicit FTPS; the automatic start is explicit on every other port.
constexpr int kImplicitTlsPort = 990;
// How often a wait for the peer to take data looks at the send queue: a stall is told from slow
// progress to within this much.
constexpr int kProgressCheckMs = 100;

// Milliseconds left until ADeadline, never negative.
int MsLeft(Clock::time_point ADeadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// "1 second", "60 seconds": how long a time-out was.
QString SecondsText(int AMs)
{
    const int seconds = AMs / 1000;
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

QString OpenSslErrorText()
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("TLS failure");
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// Why a TLS call failed with AError (from SSL_get_error): OpenSSL's reason when it gives one,
// else what the system said of the socket (a reset, a broken pipe), else that the stream ended.
// ASystemError is errno as the call left it.
QString TlsFailureText(int AError, int ASystemError)
{
    if (AError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        return ASystemError != 0 ? ErrnoText(ASystemError) : QStringLiteral("The connection was closed");
    return OpenSslErrorText();
}

QString NameText(X509_NAME *AName)
{
    if (!AName)
        return {};
    BIO *bio = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(bio, AName, 0, XN_FLAG_RFC2253);
    char *data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    QString text = QString::fromUtf8(data, int(len));
    BIO_free(bio);
    return text;
}

// Writes to a peer that has gone raise SIGPIPE; the client turns them into errors instead,
// without touching the process's signal handling.
class SigPipeGuard {
public:
    SigPipeGuard()
    {
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        FWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet, &FOld);
    }
    ~SigPipeGuard()
    {
        if (!FWasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipeSet;
                sigemptyset(&pipeSet);
                sigaddset(&pipeSet, SIGPIPE);
                timespec zero{0, 0};
                sigtimedwait(&pipeSet, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
    }

private:
    sigset_t FOld;
    bool FWasPending = false;
};

const QString kInterrupted = QStringLiteral("Interrupted");

// What ends a wait before its time: Interrupt from another thread, which also wakes the wait
// through an event descriptor, or the owner's check, asked at least every kCheckMs.
class Interruption {
public:
    static constexpr int kCheckMs = 200;

    Interruption() : FWake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Interruption()
    {
        if (FWake >= 0)
            ::close(FWake);
    }
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    // Any thread.
    void Raise()
    {
        FRaised = true;
        const std::uint64_t one = 1;
        if (FWake >= 0)
            (void)!::write(FWake, &one, sizeof one);
    }
    // The client's thread.
    bool Raised()
    {
        if (!FRaised && Check && *Check && (*Check)())
            FRaised = true;
        return FRaised;
    }
    void Clear()
    {
        FRaised = false;
        std::uint64_t count;
        if (FWake >= 0)
            (void)!::read(FWake, &count, sizeof count);
    }
    int WakeFd() const { return FWake; }
    // How long one wait may block before the check is asked again.
    int Slice(int AMs) const { return Check && *Check ? std::min(AMs, kCheckMs) : AMs; }

    const std::function<bool()> *Check = nullptr;

private:
    std::atomic<bool> FRaised{false};
    int FWake;
};

// Waits, within ATimeoutMs and until an interrupt, for AEvents on AFd, or for input on AAlsoFd
// when one is given. False when the time ran out; raises on an interrupt.
bool WaitFor(int AFd, short AEvents, int ATimeoutMs, Interruption *AStop, int AAlsoFd = -1)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ATimeoutMs);
    for (;;) {
        if (AStop && AStop->Raised())
            throw FtpError(kInterrupted);
        // poll passes over entries whose descriptor is negative.
        pollfd p[3] = {{AFd, AEvents, 0}, {AAlsoFd, POLLIN, 0}, {AStop ? AStop->WakeFd() : -1, POLLIN, 0}};
        const int left = MsLeft(deadline);
        int rc = ::poll(p, 3, AStop ? AStop->Slice(left) : left);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            throw FtpError(QStringLiteral("Wait failed: %1").arg(ErrnoText(errno)));
        }
        if (p[0].revents != 0 || p[1].revents != 0)
            return true;
        if (rc == 0 && left == 0)
            return false;
    }
}

// A connection that took nothing, or answered nothing, for the whole time-out. It is not waited
// on again: a transfer that stalled ends the exchange at once.
class StallError : public FtpError {
public:
    using FtpError::FtpError;
};

// "127.0.0.1:21", "[::1]:21"
QString PeerText(const sockaddr *AAddr)
{
    char host[INET6_ADDRSTRLEN] = {};
    if (AAddr->sa_family == AF_INET6) {
        auto *in6 = reinterpret_cast<const sockaddr_in6 *>(AAddr);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return QStringLiteral("[%1]:%2").arg(QString::fromLatin1(host)).arg(ntohs(in6->sin6_port));
    }
    auto *in4 = reinterpret_cast<const sockaddr_in *>(AAddr);
    inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(host)).arg(ntohs(in4->sin_port));
}

using SslPtr = std::unique_ptr<SSL, decltype(&SSL_free)>;
using SslContextPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using SslSessionPtr = std::unique_ptr<SSL_SESSION, decltype(&SSL_SESSION_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// One TCP connection, plain or under TLS, on a non-blocking socket.
class Channel {
public:
    // ARole names the connection in errors: "control" or "data".
    Channel(Interruption *AStop, const char *ARole) : FStop(AStop), FRole(QLatin1String(ARole)) {}
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;
    ~Channel() { Close(); }

    bool Open() const { return FFd >= 0; }
    // "the control connection to 127.0.0.1:21", as errors name it.
    const QString &Name() const { return FName; }
    // Names the command that the connection serves in its errors ("STOR LIB/FILE").
    void ServeCommand(const QString &ACommand) { FName += QStringLiteral(" for ") + ACommand; }
    bool Secure() const { return FSsl != nullptr; }
    SSL *Ssl() const { return FSsl.get(); }
    int Fd() const { return FFd; }

    void Connect(const sockaddr *AAddr, socklen_t ALen, int ATimeoutMs)
    {
        Close();
        FName = QStringLiteral("the %1 connection to %2").arg(FRole, PeerText(AAddr));
        FFd = ::socket(AAddr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (FFd < 0)
            throw FtpError(QStringLiteral("Cannot create a socket: %1").arg(ErrnoText(errno)));
        int one = 1;
        ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(FFd, AAddr, ALen) < 0) {
            if (errno != EINPROGRESS) {
                int err = errno;
                Close();
                throw FtpError(QStringLiteral("Cannot connect: %1").arg(ErrnoText(err)));
            }
            if (!Wait(POLLOUT, ATimeoutMs)) {
                Close();
                throw FtpError(QStringLiteral("Timed out connecting"));
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                Close();
                throw FtpError(QStringLiteral("Cannot connect: %1").arg(ErrnoText(err)));
            }
        }
    }

    // TLS client handshake; AReuse, when given, is offered for resumption.
    void StartTls(SSL_CTX *ACtx, const QByteArray &AServerName, SSL_SESSION *AReuse, int ATimeoutMs)
    {
        FSsl.reset(SSL_new(ACtx));
        if (!FSsl)
            throw FtpError(OpenSslErrorText());
        SSL_set_fd(FSsl.get(), FFd);
        SSL_set_mode(FSsl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (!AServerName.isEmpty()) {
            in6_addr probe;
            bool isAddress = inet_pton(AF_INET, AServerName.constData(), &probe) == 1 ||
                             inet_pton(AF_INET6, AServerName.constData(), &probe) == 1;
            X509_VERIFY_PARAM *param = SSL_get0_param(FSsl.get());
            if (isAddress) {
                X509_VERIFY_PARAM_set1_ip_asc(param, AServerName.constData());
            } else {
                SSL_set_tlsext_host_name(FSsl.get(), AServerName.constData());
                X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                X509_VERIFY_PARAM_set1_host(param, AServerName.constData(), 0);
            }
        }
        if (AReuse)
            SSL_set_session(FSsl.get(), AReuse);
        auto deadline = Clock::now() + std::chrono::milliseconds(ATimeoutMs);
        for (;;) {
            ERR_clear_error();
            errno = 0;
            int rc = SSL_connect(FSsl.get());
            const int systemError = errno;
            if (rc == 1)
                return;
            int err = SSL_get_error(FSsl.get(), rc);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                if (!Wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, MsLeft(deadline)))
                    throw StallError(QStringLiteral("Timed out in the TLS handshake on %1: no answer for %2")
                                         .arg(FName, SecondsText(ATimeoutMs)));
                continue;
            }
            throw FtpError(
                QStringLiteral("TLS handshake failed on %1: %2").arg(FName, TlsFailureText(err, systemError)));
        }
    }

    // Reads what is there, waiting up to ATimeoutMs for something. Returns the byte count,
    // 0 at the end of the stream, -1 when the wait ran out. A reset is an error like any other.
    long ReadSome(char *ABuf, std::size_t ASize, int ATimeoutMs)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ATimeoutMs);
        for (;;) {
            if (FSsl) {
                ERR_clear_error();
                errno = 0;
                int n = SSL_read(FSsl.get(), ABuf, int(std::min<std::size_t>(ASize, 1 << 30)));
                const int systemError = errno;
                if (n > 0)
                    return n;
                int err = SSL_get_error(FSsl.get(), n);
                if (err == SSL_ERROR_ZERO_RETURN)
                    return 0;
                if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && n == 0)
                    return 0;
                if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
                    throw FtpError(
                        QStringLiteral("TLS read failed on %1: %2").arg(FName, TlsFailureText(err, systemError)));
                if (!Wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, MsLeft(deadline)))
                    return -1;
            } else {
                ssize_t n = ::recv(FFd, ABuf, ASize, 0);
                if (n >= 0)
                    return long(n);
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    throw FtpError(QStringLiteral("Receive failed on %1: %2").arg(FName, ErrnoText(errno)));
                if (!Wait(POLLIN, MsLeft(deadline)))
                    return -1;
            }
        }
    }

    // Sends everything; the peer may take nothing for AStallMs at most.
    void WriteAll(const char *AData, std::size_t ASize, int AStallMs)
    {
        while (ASize > 0) {
            long n;
            if (FSsl) {
                ERR_clear_error();
                errno = 0;
                int rc = SSL_write(FSsl.get(), AData, int(std::min<std::size_t>(ASize, 1 << 30)));
                const int systemError = errno;
                if (rc <= 0) {
                    int err = SSL_get_error(FSsl.get(), rc);
                    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
                        throw FtpError(
                            QStringLiteral("TLS write failed on %1: %2").arg(FName, TlsFailureText(err, systemError)));
                    if (!WaitWhilePeerTakes(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, AStallMs))
                        ThrowSendStall(AStallMs);
                    continue;
                }
                n = rc;
            } else {
                ssize_t rc = ::send(FFd, AData, ASize, MSG_NOSIGNAL);
                if (rc < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        throw FtpError(QStringLiteral("Send failed on %1: %2").arg(FName, ErrnoText(errno)));
                    if (!WaitWhilePeerTakes(POLLOUT, AStallMs))
                        ThrowSendStall(AStallMs);
                    continue;
                }
                n = long(rc);
            }
            AData += n;
            ASize -= std::size_t(n);
        }
    }

    // Ends the sending side in order (close_notify under TLS, then the end of the stream) and
    // waits until the peer has taken every byte, closed its side, or broken the connection. The
    // peer may take nothing for AStallMs at most, as in WriteAll.
    void FinishSending(int AStallMs)
    {
        if (FSsl) {
            // Behind a full buffer the alert may not go out at once; left in OpenSSL's buffer it
            // would never be sent, and the peer would see the data end without it.
            for (;;) {
                ERR_clear_error();
                const int rc = SSL_shutdown(FSsl.get());
                if (rc >= 0 || SSL_get_error(FSsl.get(), rc) != SSL_ERROR_WANT_WRITE)
                    break;
                if (!WaitWhilePeerTakes(POLLOUT, AStallMs))
                    ThrowSendStall(AStallMs);
            }
        }
        ::shutdown(FFd, SHUT_WR);
        // The end of the stream is acknowledged last: once nothing is left unacknowledged, the
        // peer has every byte, and what it still has to read fits its receive buffer.
        PeerProgress progress(*this, AStallMs);
        while (progress.Queued() > 0) {
            if (Wait(POLLIN, progress.SliceMs()) && !Discard())
                return;
            if (!progress.Look() && progress.Queued() > 0)
                ThrowSendStall(AStallMs);
        }
    }

    // True when bytes wait to be read (decrypted or not yet).
    bool HasInput()
    {
        if (FSsl && SSL_pending(FSsl.get()) > 0)
            return true;
        return Wait(POLLIN, 0);
    }

    // Reads and drops a piece of what the peer sent (its close_notify under TLS); false at the
    // end of its stream or when the connection broke.
    bool Discard()
    {
        char sink[4096];
        const ssize_t n = ::recv(FFd, sink, sizeof sink, 0);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
    }

    void Close()
    {
        FSsl.reset();
        if (FFd >= 0) {
            ::close(FFd);
            FFd = -1;
        }
    }

private:
    bool Wait(short AEvents, int ATimeoutMs) { return WaitFor(FFd, AEvents, ATimeoutMs, FStop); }

    // Bytes sent and not yet acknowledged by the peer; -1 when the system does not say.
    int Unacknowledged() const
    {
        int queued = 0;
        return ::ioctl(FFd, SIOCOUTQ, &queued) == 0 ? queued : -1;
    }

    // How the peer takes what was sent: the stall time begins again each time the send queue
    // shrank, looked at every kProgressCheckMs.
    class PeerProgress {
    public:
        PeerProgress(const Channel &AChannel, int AStallMs)
            : FChannel(AChannel), FStallMs(AStallMs), FQueued(AChannel.Unacknowledged())
        {
            Restart();
        }
        // How long the next wait may last before the queue is looked at again.
        int SliceMs() const { return std::min(MsLeft(FDeadline), kProgressCheckMs); }
        // Looks at the queue; false once the peer took nothing for the stall time.
        bool Look()
        {
            const int now = FChannel.Unacknowledged();
            if (now >= 0 && now < FQueued)
                Restart();
            FQueued = now;
            return MsLeft(FDeadline) > 0;
        }
        // Bytes not yet acknowledged; -1 when the system does not say.
        int Queued() const { return FQueued; }

    private:
        void Restart() { FDeadline = Clock::now() + std::chrono::milliseconds(FStallMs); }

        const Channel &FChannel;
        const int FStallMs;
        int FQueued;
        Clock::time_point FDeadline;
    };

    // Waits for AEvents while the peer takes what was sent. A full socket turns writable only
    // once a third of its buffer is free, which a slow reader behind megabytes of buffer takes
    // longer than the time-out to make, although it takes bytes all the time: so progress is
    // looked for meanwhile. False once the peer took nothing for AStallMs.
    bool WaitWhilePeerTakes(short AEvents, int AStallMs)
    {
        PeerProgress progress(*this, AStallMs);
        for (;;) {
            if (Wait(AEvents, progress.SliceMs()))
                return true;
            if (!progress.Look())
                return false;
        }
    }

    [[noreturn]] void ThrowSendStall(int AStallMs)
    {
        throw StallError(
            QStringLiteral("Timed out sending on %1: nothing was taken for %2").arg(FName, SecondsText(AStallMs)));
    }

    Interruption *FStop;
    QString FRole;
    QString FName;
    int FFd = -1;
    SslPtr FSsl{nullptr, SSL_free};
};

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// The system's look-up has no time-out of its own and cannot be stopped: it runs on a thread of
// its own, which the caller leaves behind when the time runs out or an interrupt comes; the
// thread then frees what it finds.
AddressList Resolve(const QByteArray &AHost, const QByteArray &APort, int ATimeoutMs, Interruption &AStop,
                    const QString &AShownHost)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *list = nullptr;
    if (getaddrinfo(AHost.constData(), APort.constData(), &hints, &list) == 0)
        return AddressList(list, freeaddrinfo);

    struct LookUp {
        ~LookUp()
        {
            if (List)
                freeaddrinfo(List);
            if (Done >= 0)
                ::close(Done);
        }
        int Done = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        int Result = EAI_SYSTEM;
        int Errno = 0;
        addrinfo *List = nullptr;
    };
    auto lookUp = std::make_shared<LookUp>();
    if (lookUp->Done < 0)
        throw FtpError(QStringLiteral("Cannot resolve %1: %2").arg(AShownHost, ErrnoText(errno)));
    hints.ai_flags = 0;
    // Taken before the thread starts: after a time-out the thread alone owns the look-up.
    const int done = lookUp->Done;
    std::thread([lookUp, AHost, APort, hints] {
        lookUp->Result = getaddrinfo(AHost.constData(), APort.constData(), &hints, &lookUp->List);
        lookUp->Errno = errno;
        const std::uint64_t one = 1;
        (void)!::write(lookUp->Done, &one, sizeof one);
    }).detach();
    if (!WaitFor(done, POLLIN, ATimeoutMs, &AStop))
        throw FtpError(QStringLiteral("Timed out resolving %1 after %2").arg(AShownHost, SecondsText(ATimeoutMs)));
    // The thread wrote its results before the event; reading the event takes them over.
    std::uint64_t events = 0;
    (void)!::read(done, &events, sizeof events);
    if (lookUp->Result != 0)
        throw FtpError(QStringLiteral("Cannot resolve %1: %2")
                           .arg(AShownHost, lookUp->Result == EAI_SYSTEM ? ErrnoText(lookUp->Errno)
                                                                         : QString::fromLocal8Bit(gai_strerror(lookUp->Result))));
    AddressList result(lookUp->List, freeaddrinfo);
    lookUp->List = nullptr;
    return result;
}

struct Reply {
    int Code = 0; // 0 when the first line does not begin with three digits
    QString Text;
};

bool HasLineBreakOrNul(const QString &AText)
{
    return AText.contains(QLatin1Char('\r')) || AText.contains(QLatin1Char('\n')) ||
           AText.contains(QChar(u'\0'));
}

int LeadingCode(const QByteArray &ALine)
{
    if (ALine.size() < 3)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (ALine[i] < '0' || ALine[i] > '9')
            return 0;
    if (ALine.size() > 3 && ALine[3] != ' ' && ALine[3] != '-')
        return 0;
    return (ALine[0] - '0') * 100 + (ALine[1] - '0') * 10 + (ALine[2] - '0');
}

} // namespace

class FtpClient::Impl {
public:
    explicit Impl(FtpClient &AOwner) : FOwner(AOwner), FControl(&FStop, "control")
    {
        FStop.Check = &AOwner.InterruptCheck;
    }
    ~Impl()
    {
        FControl.Close();
        FreeTls();
    }

    FtpClient &FOwner;
    Interruption FStop;
    Channel FControl;
    QByteArray FIn; // control bytes received and not yet taken as reply lines
    QString FLastReply;
    bool FRelaxedCheck = false;
    QString FSecurityFlags = QStringLiteral("*");
    bool FProtected = false; // data connections under TLS
    SslContextPtr FCtx{nullptr, SSL_CTX_free};
    SslSessionPtr FSession{nullptr, SSL_SESSION_free};
    X509Ptr FServerCert{nullptr, X509_free};
    QByteArray FServerName;
    sockaddr_storage FPeer{};
    socklen_t FPeerLen = 0;

    int TimeoutMs() const { return std::max(1, FOwner.Timeout) * 1000; }

    void FreeTls()
    {
        FSession.reset();
        FServerCert.reset();
        FCtx.reset();
    }

    void Drop()
    {
        FControl.Close();
        FIn.clear();
        FProtected = false;
        FreeTls();
    }

    [[noreturn]] void Fail(const QString &AMessage, int ACode = 0)
    {
        throw FtpError(AMessage, ACode);
    }

    // The connection cannot be trusted after this failure: close it, then raise.
    [[noreturn]] void FailAndDrop(const QString &AMessage, int ACode = 0)
    {
        Drop();
        throw FtpError(AMessage, ACode);
    }

    // Under TLS 1.2 the session comes during the control connection's handshake, under 1.3 after
    // it; the client is found through the context, which is its own, so both are kept. Only the
    // control connection's session is kept: the data connections resume that one.
    static int NewSession(SSL *ASsl, SSL_SESSION *ASession)
    {
        auto *self = static_cast<Impl *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ASsl)));
        if (!self || ASsl != self->FControl.Ssl())
            return 0;
        self->FSession.reset(ASession);
        return 1; // we keep the reference
    }

    void CreateTlsContext()
    {
        FreeTls();
        FCtx.reset(SSL_CTX_new(TLS_client_method()));
        if (!FCtx)
            Fail(OpenSslErrorText());
        SSL_CTX_set_min_proto_version(FCtx.get(), TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(FCtx.get());
        // The certificate is judged after the handshake, so that a relaxed check can still
        // report what failed; nothing is sent before the verdict.
        SSL_CTX_set_verify(FCtx.get(), SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(FCtx.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_set_app_data(FCtx.get(), this);
        SSL_CTX_sess_set_new_cb(FCtx.get(), &Impl::NewSession);
    }

    void SecureControl()
    {
        try {
            FControl.StartTls(FCtx.get(), FServerName, nullptr, TimeoutMs());
        } catch (const FtpError &e) {
            FailAndDrop(e.Message());
        }
        X509Ptr cert(SSL_get1_peer_certificate(FControl.Ssl()), X509_free);
        QString status;
        bool valid = false;
        QByteArray encoded;
        QString subject, issuer;
        if (!cert) {
            status = QStringLiteral("no certificate presented");
        } else {
            long verify = SSL_get_verify_result(FControl.Ssl());
            valid = verify == X509_V_OK;
            status = QString::fromLatin1(X509_verify_cert_error_string(verify));
            unsigned char *der = nullptr;
            int len = i2d_X509(cert.get(), &der);
            if (len > 0) {
                encoded = QByteArray(reinterpret_cast<const char *>(der), len).toBase64();
                OPENSSL_free(der);
            }
            subject = NameText(X509_get_subject_name(cert.get()));
            issuer = NameText(X509_get_issuer_name(cert.get()));
        }
        bool accept = cert && (valid || FRelaxedCheck);
        if (FOwner.OnSSLServerAuthentication)
            FOwner.OnSSLServerAuthentication(encoded, subject, issuer, status, accept);
        if (!accept)
            FailAndDrop(QStringLiteral("The server certificate was not accepted: %1").arg(status));
        FServerCert = std::move(cert);
    }

    // The end of the control connection's stream, without an error.
    QString ClosedText() const { return QStringLiteral("The server closed %1").arg(FControl.Name()); }

    // Reads one line of the control connection, without its line end, within ADeadline.
    QByteArray ReadLine(Clock::time_point ADeadline)
    {
        for (;;) {
            int nl = FIn.indexOf('\n');
            if (nl >= 0) {
                QByteArray line = FIn.left(nl);
                FIn.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                return line;
            }
            if (FIn.size() > kMaxReplyLine)
                FailAndDrop(QStringLiteral("The server sent an over-long reply line"));
            char buf[4096];
            long n;
            try {
                n = FControl.ReadSome(buf, sizeof buf, MsLeft(ADeadline));
            } catch (const FtpError &e) {
                FailAndDrop(e.Message());
            }
            if (n < 0)
                FailAndDrop(QStringLiteral("Timed out waiting for the server's reply on %1").arg(FControl.Name()));
            if (n == 0)
                FailAndDrop(ClosedText());
            FIn.append(buf, int(n));
        }
    }

    // One complete reply: a multi-line reply runs to the line that repeats the code and a blank.
    Reply ReadReply() { return ReadReply(Clock::now() + std::chrono::milliseconds(TimeoutMs())); }

    Reply ReadReply(Clock::time_point ADeadline)
    {
        auto deadline = ADeadline;
        QByteArray first = ReadLine(deadline);
        Reply reply;
        reply.Code = LeadingCode(first);
        QStringList lines{QString::fromUtf8(first)};
        if (reply.Code != 0 && first.size() > 3 && first[3] == '-') {
            QByteArray end = first.left(3) + ' ';
            for (;;) {
                QByteArray line = ReadLine(deadline);
                lines << QString::fromUtf8(line);
                if (line.startsWith(end) || line == first.left(3))
                    break;
            }
        }
        reply.Text = lines.join(QLatin1Char(' '));
        FLastReply = reply.Text;
        return reply;
    }

    // Replies that nobody asked for (a late reply, or the server's farewell before it closed)
    // must not be taken as the answer to the next command.
    void DiscardUnsolicited()
    {
        // A farewell that came in one piece with the last reply is in FIn already.
        if (LeadingCode(FIn) == 421 && FIn.contains('\n'))
            FailAndDrop(QString::fromUtf8(FIn.left(FIn.indexOf('\n')).trimmed()), 421);
        bool input;
        try {
            input = FControl.HasInput();
        } catch (const FtpError &e) {
            FailAndDrop(e.Message());
        }
        while (input) {
            char buf[4096];
            long n;
            try {
                n = FControl.ReadSome(buf, sizeof buf, 0);
            } catch (const FtpError &e) {
                FailAndDrop(e.Message());
            }
            if (n == 0) {
                QByteArray last = FIn.trimmed();
                if (LeadingCode(last) == 421)
                    FailAndDrop(QString::fromUtf8(last), 421);
                FailAndDrop(ClosedText());
            }
            if (n < 0)
                break;
            FIn.append(buf, int(n));
            if (LeadingCode(FIn) == 421 && FIn.contains('\n'))
                FailAndDrop(QString::fromUtf8(FIn.left(FIn.indexOf('\n')).trimmed()), 421);
        }
        FIn.clear();
    }

    void SendLine(const QString &ALine)
    {
        if (!FControl.Open())
            Fail(QStringLiteral("Not connected"));
        if (HasLineBreakOrNul(ALine))
            Fail(QStringLiteral("A command may not hold a line break or a NUL character"));
        DiscardUnsolicited();
        FLastReply.clear();
        QByteArray bytes = ALine.toUtf8() + "\r\n";
        try {
            FControl.WriteAll(bytes.constData(), std::size_t(bytes.size()), TimeoutMs());
        } catch (const FtpError &e) {
            FailAndDrop(e.Message());
        }
    }

    Reply Command(const QString &ALine)
    {
        SendLine(ALine);
        return ReadReply();
    }

    // Raises the reply as the error unless its code is in the range [ALow, AHigh].
    void Expect(const Reply &AReply, int ALow, int AHigh)
    {
        if (AReply.Code < ALow || AReply.Code > AHigh)
            FailAndDrop(AReply.Text, AReply.Code);
    }

    void Connect()
    {
        FServerName = FOwner.RemoteHost.trimmed().toUtf8();
        if (FServerName.startsWith('[') && FServerName.endsWith(']'))
            FServerName = FServerName.mid(1, FServerName.size() - 2);
        AddressList list = Resolve(FServerName, QByteArray::number(FOwner.RemotePort), TimeoutMs(), FStop,
                                   FOwner.RemoteHost);
        QString lastError;
        for (addrinfo *ai = list.get(); ai; ai = ai->ai_next) {
            try {
                FControl.Connect(ai->ai_addr, ai->ai_addrlen, TimeoutMs());
                std::memcpy(&FPeer, ai->ai_addr, ai->ai_addrlen);
                FPeerLen = ai->ai_addrlen;
                break;
            } catch (const FtpError &e) {
                if (FStop.Raised())
                    throw;
                lastError = e.Message();
            }
        }
        if (!FControl.Open())
            Fail(lastError.isEmpty() ? QStringLiteral("Cannot connect") : lastError);
    }

    void Logon()
    {
        if (FControl.Open())
            Fail(QStringLiteral("Already connected"));
        if (FOwner.RemotePort <= 0 || FOwner.RemotePort > 65535)
            Fail(QStringLiteral("Invalid port %1").arg(FOwner.RemotePort));
        if (HasLineBreakOrNul(FOwner.User) || HasLineBreakOrNul(FOwner.Password))
            Fail(QStringLiteral("A user name or password may not hold a line break or a NUL character"));
        SslStartMode mode = FOwner.SSLEnabled ? FOwner.SSLStartMode : SslStartMode::None;
        if (mode == SslStartMode::Automatic)
            mode = FOwner.RemotePort == kImplicitTlsPort ? SslStartMode::Implicit : SslStartMode::Explicit;
        FLastReply.clear();
        FIn.clear();
        if (mode != SslStartMode::None)
            CreateTlsContext();
        Connect();
        if (mode == SslStartMode::Implicit)
            SecureControl();
        Expect(ReadReply(), 200, 299);
        if (mode == SslStartMode::Explicit) {
            Expect(Command(QStringLiteral("AUTH TLS")), 234, 234);
            SecureControl();
        }
        Reply reply = Command(QStringLiteral("USER ") + FOwner.User);
        if (reply.Code == 331) {
            SendLine(QStringLiteral("PASS ") + FOwner.Password);
            reply = ReadReply();
            // The password must not come back through the reply text.
            if (!FOwner.Password.isEmpty() && FLastReply.contains(FOwner.Password)) {
                FLastReply.replace(FOwner.Password, QStringLiteral("********"));
                reply.Text = FLastReply;
            }
        }
        Expect(reply, 230, 230);
        if (mode != SslStartMode::None) {
            Expect(Command(QStringLiteral("PBSZ 0")), 200, 299);
            Expect(Command(QStringLiteral("PROT P")), 200, 299);
            FProtected = true;
        }
    }

    // The data connection goes to the control connection's peer; the address in the reply
    // to PASV is not trusted (it may be private, or point at another host).
    void OpenDataConnection(Channel &AData)
    {
        sockaddr_storage addr = FPeer;
        int port = -1;
        if (FPeer.ss_family == AF_INET6) {
            Reply reply = Command(QStringLiteral("EPSV"));
            if (reply.Code != 229)
                Fail(reply.Text, reply.Code);
            int open = reply.Text.indexOf(QLatin1String("|||"));
            if (open >= 0)
                port = reply.Text.mid(open + 3).section(QLatin1Char('|'), 0, 0).toInt();
            reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port = htons(std::uint16_t(port));
        } else {
            Reply reply = Command(QStringLiteral("PASV"));
            if (reply.Code != 227)
                Fail(reply.Text, reply.Code);
            QByteArray text = reply.Text.toLatin1().mid(4);
            int from = 0;
            while (from < text.size() && (text[from] < '0' || text[from] > '9'))
                ++from;
            int h1, h2, h3, h4, p1, p2;
            if (sscanf(text.constData() + from, "%d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2) == 6 &&
                p1 >= 0 && p1 < 256 && p2 >= 0 && p2 < 256)
                port = p1 * 256 + p2;
            reinterpret_cast<sockaddr_in *>(&addr)->sin_port = htons(std::uint16_t(port));
        }
        if (port <= 0 || port > 65535)
            Fail(QStringLiteral("Unusable passive reply: %1").arg(FLastReply));
        AData.Connect(reinterpret_cast<const sockaddr *>(&addr), FPeerLen, TimeoutMs());
    }

    void SecureData(Channel &AData)
    {
        // A TLS 1.3 ticket is marked spent once used; each data connection gets its own copy
        // of the control connection's session, so that every one of them resumes it.
        const SslSessionPtr copy(FSession ? SSL_SESSION_dup(FSession.get()) : nullptr, SSL_SESSION_free);
        AData.StartTls(FCtx.get(), FServerName, copy.get(), TimeoutMs());
        const X509Ptr cert(SSL_get1_peer_certificate(AData.Ssl()), X509_free);
        const bool same = cert && FServerCert && X509_cmp(cert.get(), FServerCert.get()) == 0;
        if (!same)
            Fail(QStringLiteral("The data connection presented another certificate"));
    }

    void Upload()
    {
        if (!FControl.Open())
            Fail(QStringLiteral("Not connected"));
        if (!FOwner.Passive)
            Fail(QStringLiteral("Only passive data connections are supported"));
        if (HasLineBreakOrNul(FOwner.RemoteFile))
            Fail(QStringLiteral("A command may not hold a line break or a NUL character"));
        if (FOwner.RemoteFile.isEmpty())
            Fail(QStringLiteral("No remote file given"));
        QFile file(FOwner.LocalFile);
        if (!file.open(QIODevice::ReadOnly))
            Fail(QStringLiteral("Cannot open %1: %2").arg(FOwner.LocalFile, file.errorString()));
        const qint64 size = file.size();

        Channel data(&FStop, "data");
        OpenDataConnection(data);
        const QString store = QStringLiteral("STOR ") + FOwner.RemoteFile;
        data.ServeCommand(store);
        Reply start = Command(store);
        if (start.Code < 100 || start.Code > 199)
            Fail(start.Text, start.Code);

        QString transferError;
        // The time-out bounds each stall of the transfer. The server's verdict, and the close of
        // the data connection before it, share one time-out, which starts once the server has
        // taken the last byte: a slow server may still be reading megabytes that were in our
        // buffers when the last byte entered them.
        Clock::time_point verdictDeadline;
        try {
            if (FProtected)
                SecureData(data);
            Send(file, size, data);
            data.FinishSending(TimeoutMs());
            verdictDeadline = Clock::now() + std::chrono::milliseconds(TimeoutMs());
            AwaitDataEnd(data, verdictDeadline);
        } catch (const StallError &e) {
            // The whole time-out is spent: no second wait for a verdict.
            data.Close();
            FailAndDrop(e.Message());
        } catch (const FtpError &e) {
            transferError = e.Message();
            verdictDeadline = Clock::now() + std::chrono::milliseconds(TimeoutMs());
        }
        data.Close();
        // The server's verdict comes on the control connection in either case; its refusal
        // explains a broken transfer better than the broken connection does.
        Reply done;
        try {
            done = ReadReply(verdictDeadline);
        } catch (const FtpError &) {
            if (!transferError.isEmpty())
                Fail(transferError);
            throw;
        }
        if (done.Code >= 400 || (transferError.isEmpty() && (done.Code < 200 || done.Code > 299)))
            Fail(done.Text, done.Code);
        if (!transferError.isEmpty())
            Fail(transferError);
    }

    // Waits, until ADeadline, for the server to close the data connection after FinishSending:
    // a socket closed before would answer the server's close_notify with a reset, which may
    // cost the server bytes it has not read yet. The first line of the server's verdict ends the
    // wait as well: the server has every byte then, and some send the verdict first and hold
    // the data connection open for a while. What came of the verdict stays in FIn for ReadReply,
    // and an end of the control connection is left for ReadReply to meet.
    void AwaitDataEnd(Channel &AData, Clock::time_point ADeadline)
    {
        while (!FIn.contains('\n')) {
            if (!FControl.HasInput() && !WaitFor(AData.Fd(), POLLIN, MsLeft(ADeadline), &FStop, FControl.Fd()))
                return;
            if (FControl.HasInput()) {
                char buf[4096];
                const long n = FControl.ReadSome(buf, sizeof buf, 0);
                if (n == 0)
                    return;
                if (n > 0)
                    FIn.append(buf, int(n));
            }
            if ((AData.HasInput() && !AData.Discard()) || MsLeft(ADeadline) == 0)
                return;
        }
    }

    void Send(QFile &AFile, qint64 ASize, Channel &AData)
    {
        std::vector<char> in(kChunk);
        std::vector<char> out;
        const bool ascii = FMode == FtpTransferMode::Ascii;
        bool lastWasCr = false;
        qint64 done = 0;
        int lastPercent = -1;
        for (;;) {
            qint64 n = AFile.read(in.data(), qint64(in.size()));
            if (n < 0)
                Fail(QStringLiteral("Cannot read %1: %2").arg(FOwner.LocalFile, AFile.errorString()));
            if (n == 0)
                break;
            if (ascii) {
                out.clear();
                out.reserve(std::size_t(n) * 2);
                for (qint64 i = 0; i < n; ++i) {
                    char c = in[std::size_t(i)];
                    if (c == '\n' && !lastWasCr)
                        out.push_back('\r');
                    out.push_back(c);
                    lastWasCr = c == '\r';
                }
                AData.WriteAll(out.data(), out.size(), TimeoutMs());
            } else {
                AData.WriteAll(in.data(), std::size_t(n), TimeoutMs());
            }
            done += n;
            Notify(done, ASize, lastPercent);
        }
        if (lastPercent < 100)
            Notify(done, done, lastPercent);
    }

    void Notify(qint64 ADone, qint64 ASize, int &ALastPercent)
    {
        int percent = ASize > 0 ? int(std::min<qint64>(100, ADone * 100 / ASize)) : 100;
        if (percent == ALastPercent)
            return;
        ALastPercent = percent;
        if (FOwner.OnTransfer)
            FOwner.OnTransfer(FtpDirection::ClientToServer, ADone, percent, QByteArray());
    }

    void Logoff()
    {
        if (!FControl.Open())
            Fail(QStringLiteral("Not connected"));
        try {
            Reply reply = Command(QStringLiteral("QUIT"));
            if (FControl.Secure()) {
                ERR_clear_error();
                SSL_shutdown(FControl.Ssl());
            }
            Drop();
            if (reply.Code < 200 || reply.Code > 299)
                Fail(reply.Text, reply.Code);
        } catch (...) {
            Drop();
            throw;
        }
    }

    // One call of the client: SIGPIPE held back, and an interrupt that came before the call ends
    // it at once. An interrupt that ended a call closes the connection (an exchange broken off
    // cannot go on) and is then spent.
    template <typename TCall> void Run(TCall ACall)
    {
        SigPipeGuard guard;
        try {
            if (FStop.Raised())
                throw FtpError(kInterrupted);
            ACall();
        } catch (...) {
            if (FStop.Raised()) {
                Drop();
                FStop.Clear();
            }
            throw;
        }
    }

    FtpTransferMode FMode = FtpTransferMode::Default;
};

FtpClient::FtpClient() : FImpl(std::make_unique<Impl>(*this)) {}

FtpClient::~FtpClient() = default;

QString FtpClient::Config(const QString &ASetting)
{
    int eq = ASetting.indexOf(QLatin1Char('='));
    QString name = (eq < 0 ? ASetting : ASetting.left(eq)).trimmed();
    if (name.compare(QLatin1String("SSLSecurityFlags"), Qt::CaseInsensitive) != 0)
        throw FtpError(QStringLiteral("Unknown setting: %1").arg(name));
    if (eq < 0)
        return FImpl->FSecurityFlags;
    QString value = ASetting.mid(eq + 1).trimmed();
    bool relaxed = false;
    if (value != QLatin1String("*")) {
        bool ok = false;
        qulonglong flags = value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                               ? value.mid(2).toULongLong(&ok, 16)
                               : value.toULongLong(&ok, 10);
        if (!ok)
            throw FtpError(QStringLiteral("Invalid value for SSLSecurityFlags: %1").arg(value));
        relaxed = flags != 0;
    }
    FImpl->FRelaxedCheck = relaxed;
    FImpl->FSecurityFlags = value;
    return value;
}

void FtpClient::Logon()
{
    FImpl->Run([&] { FImpl->Logon(); });
}

void FtpClient::SendCommand(const QString &ACommand)
{
    FImpl->Run([&] { FImpl->Command(ACommand); });
}

QString FtpClient::LastReply() const
{
    return FImpl->FLastReply;
}

int FtpClient::LastReplyCode() const
{
    return LeadingCode(FImpl->FLastReply.toUtf8());
}

bool FtpClient::Connected() const
{
    return FImpl->FControl.Open();
}

void FtpClient::Disconnect()
{
    FImpl->Drop();
}

void FtpClient::ChangeTransferMode(FtpTransferMode AMode)
{
    FImpl->Run([&] {
        if (AMode == FtpTransferMode::Ascii || AMode == FtpTransferMode::Binary) {
            auto reply =
                FImpl->Command(AMode == FtpTransferMode::Ascii ? QStringLiteral("TYPE A") : QStringLiteral("TYPE I"));
            if (reply.Code < 200 || reply.Code > 299)
                throw FtpError(reply.Text, reply.Code);
        }
        FImpl->FMode = AMode;
    });
}

void FtpClient::Upload()
{
    FImpl->Run([&] { FImpl->Upload(); });
}

void FtpClient::Logoff()
{
    FImpl->Run([&] { FImpl->Logoff(); });
}

void FtpClient::Interrupt()
{
    FImpl->FStop.Raise();
}

} // namespace plat
