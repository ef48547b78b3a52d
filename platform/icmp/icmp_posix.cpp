// The echo over the sockets of Linux: an unprivileged ICMP datagram socket, whose ICMP errors
// arrive through the socket's error queue, or else a raw ICMP socket, which sees every ICMP
// packet of the host and so must pick ours out.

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

#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/icmp/private/icmppacket.h"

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

OpenedSocket OpenSocket()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd >= 0)
        return {std::make_unique<Fd>(fd), IcmpSocketKind::Datagram};
    const int datagramError = errno;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd >= 0)
        return {std::make_unique<Fd>(fd), IcmpSocketKind::Raw};
    const int rawError = errno;
    throw IcmpError(IcmpFailure::NoSocket,
                    QStringLiteral("Cannot open an ICMP socket. An unprivileged ICMP socket was refused (%1; the "
                                   "system allows them to the groups in net.ipv4.ping_group_range), and so was a raw "
                                   "socket (%2; it needs the CAP_NET_RAW privilege).")
                        .arg(ErrnoText(datagramError), ErrnoText(rawError)),
                    rawError);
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

    icmp::EchoIdentity echo;
    echo.Target = Resolve(ARequest.Host, ARequest.TimeoutSeconds, deadline, AStop);
    const OpenedSocket socket = OpenSocket();
    const int fd = socket.Socket->Get();
    ConfigureSocket(socket, ARequest.TimeToLive);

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
    if (socket.Kind == IcmpSocketKind::Datagram) {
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
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw IcmpError(IcmpFailure::TimedOut,
                            QStringLiteral("No answer within %1").arg(SecondsText(ARequest.TimeoutSeconds)));
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake.ReadEnd(), POLLIN, 0}};
        const int ready = ::poll(waits, 2, int(left));
        if (ready < 0 && errno != EINTR) {
            const int error = errno;
            throw IcmpError(IcmpFailure::Send,
                            QStringLiteral("Waiting for the answer failed: %1").arg(ErrnoText(error)), error);
        }
        if (AStop.stop_requested())
            throw StoppedError();
        if (ready <= 0)
            continue;
        if ((waits[0].revents & POLLERR) && socket.Kind == IcmpSocketKind::Datagram && ReadErrorQueue(fd, echo, answer))
            break;
        if ((waits[0].revents & (POLLIN | POLLERR)) && ReadPackets(fd, socket.Kind, echo, answer))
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
    reply.Socket = socket.Kind;
    return reply;
}

} // namespace plat
