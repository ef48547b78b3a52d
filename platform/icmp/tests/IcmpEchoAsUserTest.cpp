// The echo of an ordinary user on Debian as it comes: no group may open an unprivileged ICMP
// socket (net.ipv4.ping_group_range "1 0"), the user has no CAP_NET_RAW, and the system's ping
// program (iputils-ping) carries the privilege as a file capability. The tests run as root, so
// each echo is sent by a helper program that becomes such a user first, in namespace "a" of the
// test network.

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/icmp/private/pingprogram.h"
#include "platform/icmp/tests/TestNetwork.h"
#include "testing/privileges/Privileges.h"

using ztest::InTestNetwork;
using ztest::TestNetwork;

namespace {

// What the helper printed, by key; "exit" holds its exit code and "errors" its error output.
using Said = QMap<QString, QString>;

Said EchoAsUser(const QStringList &AArguments)
{
    QProcess helper;
    helper.start(QStringLiteral(ZEL_ECHO_AS_USER), AArguments);
    Said said;
    if (!helper.waitForFinished(120000)) {
        helper.kill();
        helper.waitForFinished();
        said[QStringLiteral("exit")] = QStringLiteral("did not end");
        return said;
    }
    for (const QByteArray &line : helper.readAllStandardOutput().split('\n'))
        if (const qsizetype equals = line.indexOf('='); equals > 0)
            said[QString::fromUtf8(line.left(equals))] = QString::fromUtf8(line.mid(equals + 1));
    said[QStringLiteral("exit")] =
        helper.exitStatus() == QProcess::NormalExit ? QString::number(helper.exitCode()) : QStringLiteral("crashed");
    said[QStringLiteral("errors")] = QString::fromLocal8Bit(helper.readAllStandardError());
    return said;
}

std::string Describe(const Said &ASaid)
{
    QStringList pairs;
    for (auto it = ASaid.begin(); it != ASaid.end(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    return pairs.join(QLatin1String("; ")).toStdString();
}

class IcmpEchoAsUser : public InTestNetwork {
protected:
    void SetUp() override
    {
        InTestNetwork::SetUp();
        if (IsSkipped())
            return;
        for (const QString &path : plat::icmp::SystemPingPrograms())
            if (QFile::exists(path)) {
                FPing = path;
                break;
            }
        if (FPing.isEmpty())
            GTEST_SKIP() << "the system's ping program is not installed (scripts/install-deps.sh installs "
                            "iputils-ping)";
    }

    QString FPing;
};

TEST_F(IcmpEchoAsUser, GoesThroughTheSystemsPing)
{
    if (!ztest::CarriesPrivilege(FPing))
        GTEST_SKIP() << FPing.toStdString()
                     << " carries neither a file capability nor setuid root here, so no ordinary user may ping";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A name that a program would read as its option for the version.
    const QString hosts = folder.filePath(QStringLiteral("hosts"));
    QFile file(hosts);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("127.0.0.1 localhost\n") + TestNetwork::BehindPeer + " -V\n");
    file.close();

    struct Row {
        const char *name;
        const char *host;
        int timeToLive;
        int timeout;
        int stopAfter;      // milliseconds; -1: not stopped
        const char *status; // null: the failure below
        const char *from;
        const char *failure;
        const char *message;
    } rows[] = {
        {"loopback", "127.0.0.1", 128, 5, -1, "OK", "127.0.0.1", nullptr, nullptr},
        {"host behind a router", TestNetwork::BehindPeer, 128, 5, -1, "OK", TestNetwork::BehindPeer, nullptr, nullptr},
        {"name that reads as an option", "-V", 128, 5, -1, "OK", TestNetwork::BehindPeer, nullptr, nullptr},
        {"time to live ends at the router", TestNetwork::BehindPeer, 1, 5, -1, "Time to live exceeded in transit",
         TestNetwork::SilentPeer, nullptr, nullptr},
        {"address that nobody holds", TestNetwork::Nobody, 128, 10, -1, "Destination host unreachable",
         TestNetwork::Us, nullptr, nullptr},
        {"peer that ignores echoes", TestNetwork::SilentPeer, 128, 2, -1, nullptr, nullptr, "TimedOut",
         "No answer within 2 seconds"},
        {"stopped", TestNetwork::SilentPeer, 128, 60, 300, nullptr, nullptr, "Stopped", "The echo was stopped."},
    };
    FNetwork->RunInA(TestNetwork::Sockets::None, [&] {
        for (const Row &r : rows) {
            QStringList arguments = {QStringLiteral("--hosts"), hosts};
            if (r.stopAfter >= 0)
                arguments << QStringLiteral("--stop-after") << QString::number(r.stopAfter);
            arguments << QString::fromLatin1(r.host) << QString::number(r.timeout) << QString::number(r.timeToLive);
            const Said said = EchoAsUser(arguments);
            ASSERT_EQ(said.value(QStringLiteral("exit")), QStringLiteral("0")) << r.name << ": " << Describe(said);
            // The ping program was killed or had ended: nothing of it is left.
            EXPECT_EQ(said.value(QStringLiteral("children")), QStringLiteral("none")) << r.name;
            const double seconds = said.value(QStringLiteral("seconds")).toDouble();
            if (r.status) {
                EXPECT_EQ(said.value(QStringLiteral("way")), QStringLiteral("ping-program")) << r.name;
                EXPECT_EQ(said.value(QStringLiteral("status")), QString::fromLatin1(r.status))
                    << r.name << ": " << Describe(said);
                EXPECT_EQ(said.value(QStringLiteral("from")), QString::fromLatin1(r.from)) << r.name;
                EXPECT_LT(seconds, double(r.timeout)) << r.name;
                continue;
            }
            EXPECT_EQ(said.value(QStringLiteral("failure")), QString::fromLatin1(r.failure))
                << r.name << ": " << Describe(said);
            EXPECT_EQ(said.value(QStringLiteral("message")), QString::fromLatin1(r.message)) << r.name;
            if (r.stopAfter >= 0) {
                EXPECT_LT(seconds, 5.0) << r.name;
            } else {
                EXPECT_GE(seconds, r.timeout - 0.1) << r.name;
                EXPECT_LT(seconds, r.timeout + 4.0) << r.name;
            }
        }
    });
}

// Where the system's ping is missing, or cannot send either, the user learns that this account
// may send no echo, and why.
TEST_F(IcmpEchoAsUser, SaysWhenNoWayIsLeft)
{
    const struct {
        const char *name;
        const char *option;
        const char *ping; // what the message says of the ping program
    } rows[] = {
        {"no ping program", "--no-ping",
         "no ping program was found at /usr/bin/ping, /bin/ping, /usr/sbin/ping, /sbin/ping"},
        {"a ping program without its privilege", "--ping-without-privilege",
         "the system's ping program /usr/bin/ping may not open its socket either ("},
    };
    FNetwork->RunInA(TestNetwork::Sockets::None, [&] {
        for (const auto &r : rows) {
            const Said said = EchoAsUser({QString::fromLatin1(r.option), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("5"), QStringLiteral("128")});
            ASSERT_EQ(said.value(QStringLiteral("exit")), QStringLiteral("0")) << r.name << ": " << Describe(said);
            EXPECT_EQ(said.value(QStringLiteral("failure")), QStringLiteral("NoSocket")) << r.name << ": "
                                                                                         << Describe(said);
            const QString message = said.value(QStringLiteral("message"));
            EXPECT_TRUE(message.startsWith(QStringLiteral(
                "Cannot send an ICMP echo from this account. An unprivileged ICMP socket was refused (Permission "
                "denied; the system allows them to the groups in net.ipv4.ping_group_range), so was a raw socket "
                "(Operation not permitted; it needs the CAP_NET_RAW privilege), and ")))
                << r.name << ": " << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromLatin1(r.ping))) << r.name << ": " << message.toStdString();
            EXPECT_EQ(said.value(QStringLiteral("children")), QStringLiteral("none")) << r.name;
        }
    });
}

} // namespace
