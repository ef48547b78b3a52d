// The echo over the sockets of Linux: an unprivileged ICMP datagram socket, whose ICMP errors
// arrive through the socket's error queue, or else a raw ICMP socket, which sees every ICMP
// packet of the host and so must pick ours out. An account that may open neither (on Debian
// every user but root, as it comes) sends it through the system's ping program, which carries
// the privilege for it.

#include "platform/icmp/icmp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include <QFile>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/icmp/private/icmppacket.h"
#include "platform/icmp/private/pingprogram.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of data after the echo header: the classic 56, beginning with a random token that the
// reply must carry back.
constexpr int EchoDataSize = 56;
constexpr int TokenSize = 16;

class Fd {
public:
    explicit Fd(int AFd = -1) : FFd(AFd) {}
    ~Fd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

QString SecondsText(int ASeconds)
{
    return ASeconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(ASeconds);
}

IcmpError StoppedError() { return IcmpError(IcmpFailure::Stopped, QStringLiteral("The echo was stopped.")); }

QString AddressText(std::uint32_t AAddress)
{
    in_addr address{};
    address.s_addr = htonl(AAddress);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

std::uint32_t RandomWord()
{
    static std::mutex lock;
    static std::random_device device;
    std::lock_guard<std::mutex> guard(lock);
    return device();
}

std::uint16_t NextSequence()
{
    static std::atomic<std::uint16_t> sequence{std::uint16_t(RandomWord())};
    return ++sequence;
}

// The outcome of one getaddrinfo call, shared with the thread that runs it: a lookup that
// outlives the time-out finishes on its own and frees this with the last reference.
struct Lookup {
    std::mutex Lock;
    std::condition_variable_any Done;
    bool Finished = false;
    int Result = 0;
    int Errno = 0;
    std::uint32_t Address = 0;
};

void RunLookup(const QByteArray &AName, int AFlags, Lookup &ALookup)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AFlags;
    addrinfo *found = nullptr;
    const int result = ::getaddrinfo(AName.constData(), nullptr, &hints, &found);
    const int error = errno;
    std::uint32_t address = 0;
    if (result == 0) {
        address = ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
        ::freeaddrinfo(found);
    }
    std::lock_guard<std::mutex> guard(ALookup.Lock);
    ALookup.Result = result;
    ALookup.Errno = error;
    ALookup.Address = address;
    ALookup.Finished = true;
    ALookup.Done.notify_all();
}

[[noreturn]] void ThrowLookupFailure(const Lookup &ALookup)
{
    const QString reason = ALookup.Result == EAI_SYSTEM ? ErrnoText(ALookup.Errno)
                                                        : QString::fromLocal8Bit(::gai_strerror(ALookup.Result));
    throw IcmpError(IcmpFailure::Lookup, QStringLiteral("Host name lookup failed: %1").arg(reason), ALookup.Result);
}

// The host's first IPv4 address. An address given as digits needs no thread; a name is looked
// up on a thread of its own, since the resolver has no time-out that we could set.
std::uint32_t Resolve(const QString &AHost, int ATimeoutSeconds, Clock::time_point ADeadline, std::stop_token AStop)
{
    QByteArray name = AHost.toUtf8();
    if (name.contains('\0'))
        throw IcmpError(IcmpFailure::Lookup, QStringLiteral("Host name lookup failed: the name holds a NUL character"));
    {
        Lookup numeric;
        RunLookup(name, AI_NUMERICHOST, numeric);
        if (numeric.Result == 0)
            return numeric.Address;
    }
    bool ascii = true;
    for (const QChar c : AHost)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii) {
        name = QUrl::toAce(AHost);
        if (name.isEmpty())
            throw IcmpError(
                IcmpFailure::Lookup,
                QStringLiteral("Host name lookup failed: the name is not a valid international domain name"));
    }

    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, name] { RunLookup(name, 0, *lookup); }).detach();
    } catch (const std::system_error &e) {
        throw IcmpError(IcmpFailure::Lookup,
                        QStringLiteral("Host name lookup failed: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    std::unique_lock<std::mutex> guard(lookup->Lock);
    if (!lookup->Done.wait_until(guard, AStop, ADeadline, [&] { return lookup->Finished; })) {
        if (AStop.stop_requested())
            throw StoppedError();
        throw IcmpError(IcmpFailure::TimedOut,
                        QStringLiteral("Host name lookup did not finish within %1").arg(SecondsText(ATimeoutSeconds)));
    }
    if (lookup->Result != 0)
        ThrowLookupFailure(*lookup);
    return lookup->Address;
}

struct OpenedSocket {
    std::unique_ptr<Fd> Socket;
    IcmpSocketKind Kind = IcmpSocketKind::Datagram;
};

// The errno values with which both kinds of socket were refused.
struct SocketsRefused {
    int Datagram = 0;
    int Raw = 0;
};

// Either kind of ICMP socket; no socket, with ARefused set, when the system refuses both.
OpenedSocket OpenSocket(SocketsRefused &ARefused)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd >= 0)
        return {std::make_unique<Fd>(fd), IcmpSocketKind::Datagram};
    ARefused.Datagram = errno;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd >= 0)
        return {std::make_unique<Fd>(fd), IcmpSocketKind::Raw};
    ARefused.Raw = errno;
    return {};
}

void SetOption(int AFd, int ALevel, int AName, const void *AValue, socklen_t ASize, const char *AWhat)
{
    if (::setsockopt(AFd, ALevel, AName, AValue, ASize) != 0) {
        const int error = errno;
        throw IcmpError(
            IcmpFailure::Send,
            QStringLiteral("Cannot set the %1 of the ICMP socket: %2").arg(QLatin1String(AWhat), ErrnoText(error)),
            error);
    }
}

void ConfigureSocket(const OpenedSocket &ASocket, int ATimeToLive)
{
    const int fd = ASocket.Socket->Get();
    SetOption(fd, IPPROTO_IP, IP_TTL, &ATimeToLive, sizeof ATimeToLive, "time to live");
    if (ASocket.Kind == IcmpSocketKind::Datagram) {
        // Without this the kernel drops the ICMP errors about an unconnected datagram socket.
        const int on = 1;
        SetOption(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on, "error reporting");
    } else {
        // A raw socket gets a copy of every ICMP packet of the host: let only the kinds that can
        // answer an echo through.
        icmp_filter filter{};
        filter.data = ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED)
                        | (1U << ICMP_PARAMETERPROB));
        SetOption(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter, "message filter");
    }
}

// Wakes the wait for the answer when the stop token fires.
class StopPipe {
public:
    StopPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            const int error = errno;
            throw IcmpError(IcmpFailure::Send, QStringLiteral("Cannot create a pipe: %1").arg(ErrnoText(error)), error);
        }
        FRead = std::make_unique<Fd>(fds[0]);
        FWrite = std::make_unique<Fd>(fds[1]);
    }
    int ReadEnd() const { return FRead->Get(); }
    void Wake() const
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWrite->Get(), &byte, 1);
    }

private:
    std::unique_ptr<Fd> FRead;
    std::unique_ptr<Fd> FWrite;
};

struct Answer {
    icmp::PacketVerdict Verdict;
    std::uint32_t From = 0;
};

// Reads everything waiting in a datagram socket's error queue; true with AAnswer set when one of
// the errors is about our request.
bool ReadErrorQueue(int AFd, const icmp::EchoIdentity &AEcho, Answer &AAnswer)
{
    for (;;) {
        char data[576];
        char control[512];
        sockaddr_in peer{};
        iovec io{data, sizeof data};
        msghdr message{};
        message.msg_name = &peer;
        message.msg_namelen = sizeof peer;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(AFd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // A pending socket error is cleared too, so that it cannot keep the wait busy.
            int pending = 0;
            socklen_t size = sizeof pending;
            ::getsockopt(AFd, SOL_SOCKET, SO_ERROR, &pending, &size);
            return false;
        }
        if (!icmp::IsOurRequest(QByteArray(data, int(got)), AEcho))
            continue;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                continue;
            const auto *error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
            if (error->ee_origin == SO_EE_ORIGIN_ICMP) {
                const auto *offender = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(error));
                AAnswer.Verdict = {icmp::PacketMeaning::IcmpError, error->ee_type, error->ee_code};
                AAnswer.From = offender->sin_family == AF_INET ? ntohl(offender->sin_addr.s_addr) : 0;
                return true;
            }
            if (error->ee_origin == SO_EE_ORIGIN_LOCAL)
                throw IcmpError(IcmpFailure::Send,
                                QStringLiteral("Cannot send the echo request: %1").arg(ErrnoText(int(error->ee_errno))),
                                int(error->ee_errno));
        }
    }
}

// Reads every packet waiting on the socket; true with AAnswer set when one answers our request.
bool ReadPackets(int AFd, IcmpSocketKind AKind, const icmp::EchoIdentity &AEcho, Answer &AAnswer)
{
    for (;;) {
        char buffer[2048];
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const ssize_t got =
            ::recvfrom(AFd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&peer), &peerSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: all read. Any other error is a datagram socket's pending ICMP error,
            // which its error queue reports in full.
            return false;
        }
        const QByteArray packet(buffer, int(got));
        const std::uint32_t from = ntohl(peer.sin_addr.s_addr);
        const icmp::PacketVerdict verdict = AKind == IcmpSocketKind::Raw
                                                ? icmp::ClassifyIpPacket(packet, AEcho)
                                                : icmp::ClassifyIcmpMessage(packet, from, AEcho);
        if (verdict.Meaning != icmp::PacketMeaning::Unrelated) {
            AAnswer.Verdict = verdict;
            AAnswer.From = from;
            return true;
        }
    }
}

IcmpError NoAnswerError(int ATimeoutSeconds)
{
    return IcmpError(IcmpFailure::TimedOut, QStringLiteral("No answer within %1").arg(SecondsText(ATimeoutSeconds)));
}

// Waits until one of AWaits is ready (true), for a while (false), or raises the error of the
// time-out or of a stop; AStop's callback is to wake one of AWaits.
bool WaitForAnswer(pollfd *AWaits, nfds_t ACount, Clock::time_point ADeadline, int ATimeoutSeconds,
                   const std::stop_token &AStop)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(ADeadline - Clock::now()).count();
    if (left <= 0)
        throw NoAnswerError(ATimeoutSeconds);
    const int ready = ::poll(AWaits, ACount, int(left));
    if (ready < 0 && errno != EINTR) {
        const int error = errno;
        throw IcmpError(IcmpFailure::Send, QStringLiteral("Waiting for the answer failed: %1").arg(ErrnoText(error)),
                        error);
    }
    if (AStop.stop_requested())
        throw StoppedError();
    return ready > 0;
}

// The echo over an ICMP socket of ours.
EchoReply EchoThroughSocket(const OpenedSocket &ASocket, std::uint32_t ATarget, const EchoRequest &ARequest,
                            Clock::time_point ADeadline, std::stop_token AStop)
{
    icmp::EchoIdentity echo;
    echo.Target = ATarget;
    const int fd = ASocket.Socket->Get();
    ConfigureSocket(ASocket, ARequest.TimeToLive);

    echo.Id = std::uint16_t(RandomWord());
    echo.Sequence = NextSequence();
    for (int i = 0; i < EchoDataSize; ++i)
        echo.Data += i < TokenSize ? char(RandomWord()) : char(i);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(echo.Target);
    const QByteArray request = icmp::BuildEchoRequest(echo);
    const Clock::time_point sent = Clock::now();
    while (::sendto(fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<const sockaddr *>(&target),
                    sizeof target)
           < 0) {
        const int error = errno;
        if (error != EINTR)
            throw IcmpError(IcmpFailure::Send, QStringLiteral("Cannot send the echo request: %1").arg(ErrnoText(error)),
                            error);
    }
    if (ASocket.Kind == IcmpSocketKind::Datagram) {
        // The kernel puts the socket's own identifier into the request in place of ours.
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) == 0)
            echo.Id = ntohs(local.sin_port);
    }

    const StopPipe wake;
    const std::stop_callback onStop(AStop, [&wake] { wake.Wake(); });
    Answer answer;
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake.ReadEnd(), POLLIN, 0}};
        if (!WaitForAnswer(waits, 2, ADeadline, ARequest.TimeoutSeconds, AStop))
            continue;
        if ((waits[0].revents & POLLERR) && ASocket.Kind == IcmpSocketKind::Datagram
            && ReadErrorQueue(fd, echo, answer))
            break;
        if ((waits[0].revents & (POLLIN | POLLERR)) && ReadPackets(fd, ASocket.Kind, echo, answer))
            break;
    }

    EchoReply reply;
    reply.Status = icmp::StatusText(answer.Verdict);
    reply.IcmpType = answer.Verdict.Type;
    reply.IcmpCode = answer.Verdict.Code;
    reply.Address = AddressText(echo.Target);
    reply.From = AddressText(answer.From);
    reply.RoundTripMilliseconds =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    reply.Socket = ASocket.Kind;
    return reply;
}

// ---- The echo through the system's ping program

// The first of the system's ping programs that exists; empty when there is none.
QString FindPingProgram()
{
    for (const QString &path : icmp::SystemPingPrograms()) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
    return {};
}

// The echo that no way could send: both sockets refused and, in AProgram's words, the ping program.
[[noreturn]] void ThrowNoWay(const SocketsRefused &ASockets, const QString &AProgram)
{
    throw IcmpError(IcmpFailure::NoSocket,
                    QStringLiteral("Cannot send an ICMP echo from this account. An unprivileged ICMP socket was "
                                   "refused (%1; the system allows them to the groups in net.ipv4.ping_group_range), "
                                   "so was a raw socket (%2; it needs the CAP_NET_RAW privilege), and %3.")
                        .arg(ErrnoText(ASockets.Datagram), ErrnoText(ASockets.Raw), AProgram),
                    ASockets.Raw);
}

// A ping program started with its output and error output on pipes of ours. It is killed, unless
// it has ended, and reaped on every way out.
class PingRun {
public:
    // Starts the program; AError is the errno when it cannot start, and then nothing runs.
    PingRun(const QByteArray &AFile, const std::vector<QByteArray> &AArguments, int &AError)
    {
        int output[2];
        int errors[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            AError = errno;
            return;
        }
        FOutput = std::make_unique<Fd>(output[0]);
        const Fd outputEnd(output[1]);
        if (::pipe2(errors, O_CLOEXEC) != 0) {
            AError = errno;
            return;
        }
        FErrors = std::make_unique<Fd>(errors[0]);
        const Fd errorsEnd(errors[1]);

        std::vector<char *> argv;
        for (const QByteArray &a : AArguments)
            argv.push_back(const_cast<char *>(a.constData()));
        argv.push_back(nullptr);
        // The C locale keeps the program's texts in the words that ReadPingLine knows; nothing else
        // of our environment goes to it.
        char locale[] = "LC_ALL=C";
        char *environment[] = {locale, nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Signals that we may ignore, and that the program relies on, act as they should there.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        AError = ::posix_spawn(&FPid, AFile.constData(), &actions, &attributes, argv.data(), environment);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (AError != 0)
            FPid = -1;
    }
    ~PingRun() { End(); }
    PingRun(const PingRun &) = delete;
    PingRun &operator=(const PingRun &) = delete;

    int Output() const { return FOutput->Get(); }
    int Errors() const { return FErrors->Get(); }

    // Kills the program unless it has ended, and reaps it.
    void End()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGKILL);
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
    }

private:
    pid_t FPid = -1;
    std::unique_ptr<Fd> FOutput;
    std::unique_ptr<Fd> FErrors;
};

// Reads what a pipe holds now into ABuffer (at most ALimit bytes kept); false at its end.
bool ReadPipe(int AFd, QByteArray &ABuffer, qsizetype ALimit)
{
    char chunk[1024];
    ssize_t got;
    do {
        got = ::read(AFd, chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    ABuffer.append(chunk, qsizetype(std::min<qsizetype>(got, std::max<qsizetype>(0, ALimit - ABuffer.size()))));
    return true;
}

// One echo through the system's ping program, for an account that may open no ICMP socket: the
// resolved address goes to the program (a name could be read as an option), with the time to
// live and what is left of the time-out; its first line that answers the echo gives the reply.
EchoReply EchoThroughPingProgram(std::uint32_t ATarget, const EchoRequest &ARequest, Clock::time_point ADeadline,
                                 std::stop_token AStop, const SocketsRefused &ASockets)
{
    const QString program = FindPingProgram();
    if (program.isEmpty())
        ThrowNoWay(ASockets, QStringLiteral("no ping program was found at %1")
                                 .arg(icmp::SystemPingPrograms().join(QLatin1String(", "))));
    const QString address = AddressText(ATarget);
    const std::int64_t wait =
        std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(ADeadline - Clock::now()).count());
    const std::vector<QByteArray> arguments = {"ping", "-n", "-c", "1", "-t", QByteArray::number(ARequest.TimeToLive),
                                               "-W", QByteArray::number(wait), "--", address.toLatin1()};
    int error = 0;
    const Clock::time_point sent = Clock::now();
    PingRun ping(QFile::encodeName(program), arguments, error);
    if (error != 0)
        ThrowNoWay(ASockets, QStringLiteral("the system's ping program %1 could not be started (%2)")
                                 .arg(program, ErrnoText(error)));

    const StopPipe wake;
    const std::stop_callback onStop(AStop, [&wake] { wake.Wake(); });
    // The output is read line by line; the error output is kept for when no answer comes.
    constexpr qsizetype Limit = 4096;
    QByteArray line;
    QByteArray errors;
    pollfd waits[3] = {{ping.Output(), POLLIN, 0}, {ping.Errors(), POLLIN, 0}, {wake.ReadEnd(), POLLIN, 0}};
    while (waits[0].fd >= 0 || waits[1].fd >= 0) {
        if (!WaitForAnswer(waits, 3, ADeadline, ARequest.TimeoutSeconds, AStop))
            continue;
        if (waits[1].revents != 0 && !ReadPipe(waits[1].fd, errors, Limit))
            waits[1].fd = -1;
        if (waits[0].revents == 0)
            continue;
        QByteArray output;
        if (!ReadPipe(waits[0].fd, output, Limit)) {
            waits[0].fd = -1;
            output = "\n";  // the last line, should it have no end
        }
        for (const char c : output) {
            if (c != '\n') {
                if (line.size() < Limit)
                    line += c;
                continue;
            }
            const icmp::PingLine said = icmp::ReadPingLine(line);
            line.clear();
            if (said.Verdict.Meaning == icmp::PacketMeaning::Unrelated)
                continue;
            EchoReply reply;
            reply.Status = icmp::StatusText(said.Verdict);
            reply.IcmpType = said.Verdict.Type;
            reply.IcmpCode = said.Verdict.Code;
            reply.Address = address;
            reply.From = said.From;
            reply.RoundTripMilliseconds =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
            reply.Socket = IcmpSocketKind::PingProgram;
            return reply;
        }
    }
    // The program has ended without an answer.
    ping.End();
    if (icmp::SaysSocketRefused(errors))
        ThrowNoWay(ASockets, QStringLiteral("the system's ping program %1 may not open its socket either (%2)")
                                 .arg(program, icmp::ErrorText(errors)));
    if (!icmp::ErrorText(errors).isEmpty())
        throw IcmpError(IcmpFailure::Send,
                        QStringLiteral("Cannot send the echo request: %1").arg(icmp::ErrorText(errors)));
    // It waited for the answer as long as it was told.
    throw NoAnswerError(ARequest.TimeoutSeconds);
}

} // namespace

EchoReply EchoHost(const EchoRequest &ARequest, std::stop_token AStop)
{
    const Clock::time_point start = Clock::now();
    if (ARequest.Host.isEmpty())
        throw IcmpError(IcmpFailure::BadRequest, QStringLiteral("No host was given."));
    if (ARequest.TimeoutSeconds < 1)
        throw IcmpError(IcmpFailure::BadRequest, QStringLiteral("The time-out must be at least 1 second."));
    if (ARequest.TimeToLive < 1 || ARequest.TimeToLive > 255)
        throw IcmpError(IcmpFailure::BadRequest, QStringLiteral("The time to live must be 1 to 255."));
    if (AStop.stop_requested())
        throw StoppedError();
    const Clock::time_point deadline = start + std::chrono::seconds(ARequest.TimeoutSeconds);

    const std::uint32_t target = Resolve(ARequest.Host, ARequest.TimeoutSeconds, deadline, AStop);
    SocketsRefused refused;
    const OpenedSocket socket = OpenSocket(refused);
    if (!socket.Socket)
        return EchoThroughPingProgram(target, ARequest, deadline, AStop, refused);
    return EchoThroughSocket(socket, target, ARequest, deadline, AStop);
}

} // namespace plat
