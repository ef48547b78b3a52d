#pragma once

// A small network of its own for echo tests: three network namespaces in a row joined by veth
// pairs, made with iproute2 and removed again. Work runs on a thread that has entered namespace
// "a"; nothing it sends can leave the namespaces.
//
//   a: 198.18.0.1 <--> b: 198.18.0.2, 198.18.1.1 <--> c: 198.18.1.2
//
// b routes between a and c, ignores echo requests to itself and holds a name server on
// 198.18.0.2 that reads no query. 198.18.0.3 belongs to nobody.

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Texts in the tests' failure messages.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }

namespace ztest {

class TestNetwork {
public:
    static constexpr const char *Us = "198.18.0.1";
    static constexpr const char *SilentPeer = "198.18.0.2";
    static constexpr const char *Nobody = "198.18.0.3";
    static constexpr const char *BehindPeer = "198.18.1.2";

    // The network, or null with AWhyNot set when this machine cannot make namespaces.
    static std::unique_ptr<TestNetwork> Create(QString &AWhyNot);
    ~TestNetwork();
    TestNetwork(const TestNetwork &) = delete;
    TestNetwork &operator=(const TestNetwork &) = delete;

    // How namespace "a" lets a thread open ICMP sockets.
    enum class Sockets { Datagram, RawOnly, None };

    // Which name server the thread's resolver asks.
    enum class Resolver { System, Silent };

    // Runs AWork on a new thread inside namespace "a" and waits for it. Datagram lets the
    // thread's group use unprivileged ICMP sockets and takes CAP_NET_RAW from the thread;
    // RawOnly refuses the unprivileged ones; None does both. Silent gives the thread a mount
    // namespace of its own whose resolv.conf names b's silent name server.
    void RunInA(Sockets ASockets, const std::function<void()> &AWork, Resolver AResolver = Resolver::System);

private:
    explicit TestNetwork(QString APrefix) : FPrefix(std::move(APrefix)) {}
    QString Name(char AWhich) const;
    void WriteSetting(char AWhich, const QString &AKey, const QString &AValue);

    QString FPrefix;
    QStringList FMade;
    int FNameServer = -1;
};

// Tests that run in the network above; skipped where it cannot be made.
class InTestNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString whyNot;
        FNetwork = TestNetwork::Create(whyNot);
        if (!FNetwork)
            GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2): "
                         << whyNot.toStdString();
    }

    std::unique_ptr<TestNetwork> FNetwork;
};

} // namespace ztest
