/*
 * Builds a network of three namespaces by running the ip command, and runs work inside it. Create
 * clears leftovers, then makes namespaces, links, addresses, routes and settings in that order,
 * since later steps name what earlier ones made. Whatever must happen inside a namespace goes
 * through OnThreadIn to a short-lived thread, so the calling thread stays in its own. FMade lists
 * the namespaces for the destructor, which also cleans up when a step of Create throws.
 */
#include "platform/icmp/tests/TestNetwork.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/privileges/Privileges.h"

namespace ztest {

namespace {

// Runs ip with the arguments; the error text, empty on success.
QString Ip(const QStringList &AArguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), AArguments);
    // This fails when ip is not installed, for instance; through Create the text becomes the
    // reason for skipping the tests.
    if (!ip.waitForStarted(10000))
        return QStringLiteral("cannot start iproute2's ip: %1").arg(ip.errorString());
    ip.waitForFinished(30000);
    if (ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
        return {};
    const QString said = QString::fromLocal8Bit(ip.readAllStandardError()).trimmed();
    return QStringLiteral("ip %1: %2")
        .arg(AArguments.join(QLatin1Char(' ')), said.isEmpty() ? QStringLiteral("failed") : said);
}

// For the steps after the first namespace has been made: from there on a failing command is an
// error of the test run and no longer a reason to skip.
void Must(const QStringList &AArguments)
{
    const QString error = Ip(AArguments);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

// setns moves only the calling thread, so call this on a thread made for the purpose; nothing here
// leads back to the former namespace.
void EnterNamespace(const QString &AName)
{
    const QByteArray path = QStringLiteral("/run/netns/%1").arg(AName).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot enter " + path.toStdString() + ": " + std::strerror(error));
    }
    ::close(fd);
}

// Gives the calling thread a mount namespace of its own in which /etc/resolv.conf names only
// AServer, with one long try; the resolver reads the file again when it changes.
void UseNameServer(const char *AServer, const QTemporaryDir &AFolder)
{
    const QString conf = AFolder.filePath(QStringLiteral("resolv.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QByteArray("nameserver ") + AServer + "\noptions timeout:30 attempts:1\n") < 0)
        throw std::runtime_error("cannot write " + conf.toStdString());
    // Closing writes out what QFile still buffers, so the text is complete before the file is laid
    // over /etc/resolv.conf.
    file.close();
    BindOver(conf, QStringLiteral("/etc/resolv.conf"));
}

// Runs AWork on a thread that has entered the namespace; exceptions become test failures.
void OnThreadIn(const QString &ANamespace, const std::function<void()> &AWork)
{
    // An exception that left the thread's function would end the whole process, so it is caught
    // here and recorded as a failure. The caller sees no exception and carries on after the join.
    // The join also keeps the references captured by the lambda valid.
    std::thread worker([&] {
        try {
            EnterNamespace(ANamespace);
            AWork();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "in namespace " << ANamespace.toStdString() << ": " << e.what();
        }
    });
    worker.join();
}

// Namespaces left by test runs that died before cleaning up.
void RemoveStaleNamespaces()
{
    const QStringList names = QDir(QStringLiteral("/run/netns")).entryList({QStringLiteral("zel-icmp-*")}, QDir::Files);
    for (const QString &name : names) {
        // "zel-icmp-4711-a" splits at the hyphens into zel, icmp, 4711 and a, and part 2 is the
        // process ID. Text that is no number gives 0, which the next test passes over.
        const qint64 pid = name.section(QLatin1Char('-'), 2, 2).toLongLong();
        // Signal 0 is not delivered; it only asks whether the process exists. Just ESRCH says that
        // it is gone. With EPERM it lives under another user, and its namespaces must stay.
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            Ip({QStringLiteral("netns"), QStringLiteral("delete"), name});
    }
}

} // namespace

std::unique_ptr<TestNetwork> TestNetwork::Create(QString &AWhyNot)
{
    RemoveStaleNamespaces();
    // The process ID keeps simultaneous runs apart and lets a later run see whether the owner of a
    // namespace still lives.
    std::unique_ptr<TestNetwork> network(new TestNetwork(QStringLiteral("zel-icmp-%1").arg(::getpid())));
    const QString a = network->Name('a');
    const QString b = network->Name('b');
    const QString c = network->Name('c');
    // The only command whose failure is reported through AWhyNot. FMade is still empty then, so
    // the destructor has nothing to delete.
    AWhyNot = Ip({QStringLiteral("netns"), QStringLiteral("add"), a});
    if (!AWhyNot.isEmpty())
        return nullptr;
    network->FMade << a;
    // Each name is noted as soon as its namespace exists, so a throw further down removes just
    // what was made.
    for (const QString &name : {b, c}) {
        Must({"netns", "add", name});
        network->FMade << name;
    }
    // Both ends of a pair are created directly in their namespaces, so no link appears in the
    // machine's own.
    Must({"-n", a, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", b});
    Must({"-n", b, "link", "add", "veth2", "type", "veth", "peer", "name", "veth3", "netns", c});
    const struct {
        QString ns;
        const char *link;
        QString address;
    } links[] = {
        {a, "veth0", QStringLiteral("%1/24").arg(QLatin1String(Us))},
        {b, "veth1", QStringLiteral("%1/24").arg(QLatin1String(SilentPeer))},
        {b, "veth2", QStringLiteral("198.18.1.1/24")},
        {c, "veth3", QStringLiteral("%1/24").arg(QLatin1String(BehindPeer))},
    };
    // Must come before the routes: the kernel accepts a gateway only when an interface that is up
    // already reaches its address.
    for (const auto &l : links) {
        Must({"-n", l.ns, "addr", "add", l.address, "dev", l.link});
        Must({"-n", l.ns, "link", "set", l.link, "up"});
    }
    for (const QString &name : {a, b, c})
        Must({"-n", name, "link", "set", "lo", "up"});
    Must({"-n", a, "route", "add", "198.18.1.0/24", "via", SilentPeer});
    Must({"-n", c, "route", "add", "default", "via", "198.18.1.1"});
    network->WriteSetting('b', QStringLiteral("net/ipv4/ip_forward"), QStringLiteral("1"));
    network->WriteSetting('b', QStringLiteral("net/ipv4/icmp_echo_ignore_all"), QStringLiteral("1"));
    // One address resolution probe, so that the unreachable answer about Nobody comes soon.
    network->WriteSetting('a', QStringLiteral("net/ipv4/neigh/veth0/mcast_solicit"), QStringLiteral("1"));
    // A socket belongs to the network namespace of the thread that creates it, hence the thread in
    // b. The descriptor belongs to the process, so it outlives that thread. Were the port not
    // bound, b would answer queries with an ICMP error and the resolver would not have to wait.
    OnThreadIn(b, [&] {
        // Bound and never read: queries to it wait for ever.
        network->FNameServer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        ::inet_pton(AF_INET, SilentPeer, &address.sin_addr);
        if (network->FNameServer < 0
            || ::bind(network->FNameServer, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("cannot bind the silent name server: ") + std::strerror(errno));
    });
    return network;
}

// The socket is closed first because an open socket keeps its namespace alive even after the name
// is deleted. Errors from ip are ignored here; what remains can be removed by a later run's
// RemoveStaleNamespaces.
TestNetwork::~TestNetwork()
{
    if (FNameServer >= 0)
        ::close(FNameServer);
    for (const QString &name : FMade)
        Ip({QStringLiteral("netns"), QStringLiteral("delete"), name});
}

QString TestNetwork::Name(char AWhich) const { return FPrefix + QLatin1Char('-') + QLatin1Char(AWhich); }

// A thread's /proc/sys/net shows the network namespace that the thread is in.
void TestNetwork::WriteSetting(char AWhich, const QString &AKey, const QString &AValue)
{
    OnThreadIn(Name(AWhich), [&] {
        QFile file(QStringLiteral("/proc/sys/") + AKey);
        if (!file.open(QIODevice::WriteOnly) || file.write(AValue.toLatin1()) != AValue.size())
            throw std::runtime_error("cannot write " + AKey.toStdString());
        file.close();
        // Reading back shows what the kernel really holds, as a buffered write can be refused as
        // late as the close. simplified() evens out tabs and the final newline: "0\t2147483647"
        // and the same text with a newline both become "0 2147483647".
        if (!file.open(QIODevice::ReadOnly) || QString::fromLatin1(file.readAll()).simplified() != AValue.simplified())
            throw std::runtime_error(AKey.toStdString() + " did not take the value");
    });
}

void TestNetwork::RunInA(Sockets ASockets, const std::function<void()> &AWork, Resolver AResolver)
{
    // The first range takes in every group from 0 to 2147483647; the second starts above its end
    // and so holds none. It is written on every call because the setting stays in the namespace
    // from one run to the next.
    WriteSetting('a', QStringLiteral("net/ipv4/ping_group_range"),
                 ASockets == Sockets::Datagram ? QStringLiteral("0\t2147483647") : QStringLiteral("1\t0"));
    OnThreadIn(Name('a'), [&] {
        // Declared outside the condition so that the folder, which holds the file laid over
        // /etc/resolv.conf, lasts until AWork has returned.
        QTemporaryDir folder;
        if (AResolver == Resolver::Silent)
            UseNameServer(SilentPeer, folder);
        if (ASockets != Sockets::RawOnly)
            DropRawSocketsOfThisThread();
        AWork();
    });
}

} // namespace ztest
