// Sends one echo as an ordinary user would: started as root, it becomes a user without
// privileges, then echoes the host and prints what came of it, one "key=value" a line:
//
//   echo_as_user [--no-ping | --ping-without-privilege] [--hosts FILE] [--stop-after MS]
//                HOST TIMEOUT TIME_TO_LIVE
//
// --no-ping: the system's ping program is missing; --ping-without-privilege: it is there but
// carries no privilege; --hosts: FILE serves as /etc/hosts; --stop-after: the echo is stopped
// after that many milliseconds. Keys: way (ping-program, datagram, raw), status, address, from
// for an answer; failure and message for an error; seconds taken; children (none or left: a
// program that the echo started and left behind). Exit code 2 when the process could not
// stand where an ordinary user stands.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/wait.h>

#include "platform/icmp/icmp.h"
#include "platform/icmp/private/pingprogram.h"
#include "testing/privileges/Privileges.h"

namespace {

// nobody and nogroup on Debian.
constexpr unsigned OrdinaryUser = 65534;
constexpr unsigned OrdinaryGroup = 65534;

void Say(const char *AKey, const QString &AValue)
{
    std::printf("%s=%s\n", AKey, AValue.toUtf8().constData());
}

const char *FailureName(plat::IcmpFailure AFailure)
{
    switch (AFailure) {
    case plat::IcmpFailure::BadRequest: return "BadRequest";
    case plat::IcmpFailure::Lookup: return "Lookup";
    case plat::IcmpFailure::NoSocket: return "NoSocket";
    case plat::IcmpFailure::Send: return "Send";
    case plat::IcmpFailure::TimedOut: return "TimedOut";
    case plat::IcmpFailure::Stopped: return "Stopped";
    case plat::IcmpFailure::NotSupported: return "NotSupported";
    }
    return "?";
}

const char *WayName(plat::IcmpSocketKind AWay)
{
    switch (AWay) {
    case plat::IcmpSocketKind::Datagram: return "datagram";
    case plat::IcmpSocketKind::Raw: return "raw";
    case plat::IcmpSocketKind::PingProgram: return "ping-program";
    }
    return "?";
}

// The first of the system's ping programs that exists.
QString SystemPing()
{
    for (const QString &path : plat::icmp::SystemPingPrograms())
        if (QFile::exists(path))
            return path;
    throw std::runtime_error("the system has no ping program");
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int stopAfter = -1;
    try {
        while (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"))) {
            const QString option = arguments.takeFirst();
            if (option == QLatin1String("--no-ping"))
                ztest::ReplaceSystemPing({});
            else if (option == QLatin1String("--ping-without-privilege"))
                ztest::ReplaceSystemPing(SystemPing());
            else if (option == QLatin1String("--hosts") && !arguments.isEmpty())
                ztest::BindOver(arguments.takeFirst(), QStringLiteral("/etc/hosts"));
            else if (option == QLatin1String("--stop-after") && !arguments.isEmpty())
                stopAfter = arguments.takeFirst().toInt();
            else
                throw std::runtime_error("unknown option " + option.toStdString());
        }
        if (arguments.size() != 3)
            throw std::runtime_error("usage: echo_as_user [options] HOST TIMEOUT TIME_TO_LIVE");
        ztest::BecomeUser(OrdinaryUser, OrdinaryGroup);
        if (ztest::MayOpenIcmpSockets(OrdinaryGroup))
            throw std::runtime_error("net.ipv4.ping_group_range lets the ordinary user's group open ICMP sockets");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "echo_as_user: %s\n", e.what());
        return 2;
    }

    std::stop_source stop;
    std::thread stopper;
    if (stopAfter >= 0)
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(stopAfter));
            stop.request_stop();
        });
    const auto start = std::chrono::steady_clock::now();
    try {
        const plat::EchoReply reply =
            plat::EchoHost({arguments[0], arguments[1].toInt(), arguments[2].toInt()}, stop.get_token());
        Say("way", QString::fromLatin1(WayName(reply.Socket)));
        Say("status", reply.Status);
        Say("address", reply.Address);
        Say("from", reply.From);
    } catch (const plat::IcmpError &e) {
        Say("failure", QString::fromLatin1(FailureName(e.Failure())));
        Say("message", e.Message());
    }
    Say("seconds", QString::number(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
    if (stopper.joinable())
        stopper.join();
    // A child that still runs, or one that ended and was never reaped.
    int status = 0;
    Say("children", ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD ? QStringLiteral("none")
                                                                            : QStringLiteral("left"));
    return 0;
}
