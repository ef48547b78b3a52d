/*
 * Sends echoes through EchoHost and checks the reply or the IcmpError that comes of them, often
 * also the time taken. Echo turns both ends into one Outcome, so a test can assert on either
 * without a try block of its own. The first tests run in the process's own network and use
 * loopback, or requests expected to fail early. The later ones run their body through
 * FNetwork->RunInA, which gets the kind of sockets to allow and, for the lookup test, a silent
 * resolver. The parameterised suite repeats its tests for the datagram and the raw socket.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <netdb.h>

#include "platform/icmp/icmp.h"
#include "platform/icmp/tests/TestNetwork.h"
#include "testing/privileges/Privileges.h"

using plat::EchoHost;
using plat::EchoReply;
using plat::IcmpError;
using plat::IcmpFailure;
using plat::IcmpSocketKind;
using ztest::InTestNetwork;
using ztest::TestNetwork;

void PrintTo(TestNetwork::Sockets ASockets, std::ostream *AOut)
{
    *AOut << (ASockets == TestNetwork::Sockets::Datagram ? "datagram socket" : "raw socket");
}

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point AStart)
{
    // The steady clock does not jump when the system time is set, so the time limits in the tests
    // hold.
    return std::chrono::duration<double>(Clock::now() - AStart).count();
}

// The echo's answer, or the failure it raised.
struct Outcome {
    // After Echo returns, exactly one of Reply and Error is set; Describe relies on that.
    std::optional<EchoReply> Reply;
    std::optional<IcmpError> Error;
    // Taken for answers and failures alike, and includes the name lookup.
    double Seconds = 0;
};

// Runs one echo and records how it ended. Only IcmpError is caught: another exception passes
// through to the test. The default stop token belongs to no stop source, so such an echo cannot be
// stopped.
Outcome Echo(const QString &AHost, int ATimeoutSeconds, std::stop_token AStop = {}, int ATimeToLive = 128)
{
    Outcome outcome;
    const Clock::time_point start = Clock::now();
    try {
        outcome.Reply = EchoHost({AHost, ATimeoutSeconds, ATimeToLive}, AStop);
    } catch (const IcmpError &e) {
        // A copy, since the caught exception is gone once the handler ends.
        outcome.Error = e;
    }
    outcome.Seconds = SecondsSince(start);
    return outcome;
}

// An echo with a long time-out that another thread stops after a moment.
Outcome EchoStoppedSoon(const QString &AHost)
{
    // Declared before the thread that refers to it, and the thread is joined before the function
    // returns, so the source outlives its use.
    std::stop_source stop;
    std::thread stopper([&] {
        // The pause lets the echo get into its wait; a stop that is there from the beginning is
        // what StoppedBeforeTheStart covers.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    // With 60 seconds allowed, an end within the 10 seconds that the callers accept cannot be the
    // time-out.
    Outcome outcome = Echo(AHost, 60, stop.get_token());
    // Destroying a thread that was not joined would terminate the test program. Waiting here does
    // not lengthen outcome.Seconds, which Echo has already fixed.
    stopper.join();
    return outcome;
}

// For failure messages. It needs an Outcome that Echo has filled: without an Error, Reply is
// dereferenced unchecked.
std::string Describe(const Outcome &AOutcome)
{
    if (AOutcome.Error)
        return "error: " + AOutcome.Error->Message().toStdString();
    return "status: " + AOutcome.Reply->Status.toStdString();
}

// Echoes on the machine's own network: only to its loopback address.
TEST(IcmpEcho, LoopbackAnswers)
{
    // The second host needs a name lookup first, and Address must then hold the numeric address,
    // not the name.
    for (const char *host : {"127.0.0.1", "localhost"}) {
        const Outcome outcome = Echo(QString::fromLatin1(host), 5);
        // Only the lack of a socket skips the test, and it ends the whole test, not just this
        // host. Other failures reach the assertion below.
        if (outcome.Error && outcome.Error->Failure() == IcmpFailure::NoSocket)
            GTEST_SKIP() << "this user may open no ICMP socket here: " << outcome.Error->Message().toStdString();
        ASSERT_TRUE(outcome.Reply) << host << ": " << Describe(outcome);
        EXPECT_EQ(outcome.Reply->Status, QStringLiteral("OK")) << host;
        EXPECT_EQ(outcome.Reply->Address, QStringLiteral("127.0.0.1")) << host;
        EXPECT_EQ(outcome.Reply->From, QStringLiteral("127.0.0.1")) << host;
    }
}

TEST(IcmpEcho, RequestsRefusedBeforeAnythingIsSent)
{
    // Each row breaks one rule and keeps the other values valid. The times to live 0 and 256 lie
    // just outside the range 1 to 255.
    struct Row {
        const char *name;
        plat::EchoRequest request;
    } rows[] = {
        {"no host", {QString(), 5, 128}},
        {"no time-out", {QStringLiteral("127.0.0.1"), 0, 128}},
        {"time to live 0", {QStringLiteral("127.0.0.1"), 5, 0}},
        {"time to live above 255", {QStringLiteral("127.0.0.1"), 5, 256}},
    };
    for (const Row &r : rows) {
        try {
            EchoHost(r.request);
            // Does not leave the test, so the remaining rows are still tried.
            ADD_FAILURE() << r.name << ": no error";
        } catch (const IcmpError &e) {
            EXPECT_EQ(e.Failure(), IcmpFailure::BadRequest) << r.name;
        }
    }
}

// Names that the resolver refuses by itself, so no query leaves the machine: the user sees the
// resolver's own words.
TEST(IcmpEcho, UnresolvableNameGivesTheResolversMessage)
{
    // A DNS label may have at most 63 characters, so 64 is one too many; the other name has an
    // empty label between its two dots.
    const QString labelTooLong = QString(64, QLatin1Char('a')) + QStringLiteral(".invalid");
    for (const QString &name : {labelTooLong, QStringLiteral("zelcora..invalid")}) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *found = nullptr;
        // The resolver is asked directly first, and its result is the expected code. No particular
        // error number is written into the test, as it may differ between C libraries.
        const int result = ::getaddrinfo(name.toLatin1().constData(), nullptr, &hints, &found);
        // A failed lookup hands out no address list, so nothing has to be freed.
        ASSERT_NE(result, 0) << name.toStdString();

        const Outcome outcome = Echo(name, 5);
        ASSERT_TRUE(outcome.Error) << Describe(outcome);
        EXPECT_EQ(outcome.Error->Failure(), IcmpFailure::Lookup);
        EXPECT_EQ(outcome.Error->Code(), result);
        EXPECT_EQ(outcome.Error->Message(),
                  QStringLiteral("Host name lookup failed: %1").arg(QString::fromLocal8Bit(::gai_strerror(result))));
    }
}

TEST(IcmpEcho, StoppedBeforeTheStart)
{
    std::stop_source stop;
    // Loopback would answer almost at once, yet the echo must end as Stopped because the token is
    // already set when EchoHost gets it.
    stop.request_stop();
    const Outcome outcome = Echo(QStringLiteral("127.0.0.1"), 5, stop.get_token());
    ASSERT_TRUE(outcome.Error) << Describe(outcome);
    EXPECT_EQ(outcome.Error->Failure(), IcmpFailure::Stopped);
}

class IcmpEchoInNamespace : public InTestNetwork, public ::testing::WithParamInterface<TestNetwork::Sockets> {
protected:
    // Compared with the reply's Socket, this shows that the echo really took the kind of socket
    // the parameter stands for.
    IcmpSocketKind ExpectedKind() const
    {
        return GetParam() == TestNetwork::Sockets::Datagram ? IcmpSocketKind::Datagram : IcmpSocketKind::Raw;
    }
};

TEST_P(IcmpEchoInNamespace, AnswersAndTheirAbsence)
{
    // Where an error answers, From differs from the host asked: the router when the time to live
    // of 1 runs out there, and our own address for the host nobody holds, since the sending
    // machine itself reports that it found no neighbour.
    struct Row {
        const char *name;
        const char *host;
        int timeToLive;
        int timeout;
        const char *status;  // null: times out
        const char *from;
    } rows[] = {
        {"loopback", "127.0.0.1", 128, 5, "OK", "127.0.0.1"},
        {"own address", TestNetwork::Us, 128, 5, "OK", TestNetwork::Us},
        {"host behind a router", TestNetwork::BehindPeer, 128, 5, "OK", TestNetwork::BehindPeer},
        {"time to live ends at the router", TestNetwork::BehindPeer, 1, 5, "Time to live exceeded in transit",
         TestNetwork::SilentPeer},
        {"peer that ignores echoes", TestNetwork::SilentPeer, 128, 2, nullptr, nullptr},
        {"address that nobody holds", TestNetwork::Nobody, 128, 10, "Destination host unreachable", TestNetwork::Us},
    };
    // A failed ASSERT inside the lambda returns from the lambda only, which skips the remaining
    // rows.
    FNetwork->RunInA(GetParam(), [&] {
        for (const Row &r : rows) {
            const Outcome outcome = Echo(QString::fromLatin1(r.host), r.timeout, {}, r.timeToLive);
            if (!r.status) {
                ASSERT_TRUE(outcome.Error) << r.name << ": " << Describe(outcome);
                EXPECT_EQ(outcome.Error->Failure(), IcmpFailure::TimedOut) << r.name;
                // The text is fixed, so a row without a status must have a time-out of 2; the two
                // limits below are also made for that value.
                EXPECT_EQ(outcome.Error->Message(), QStringLiteral("No answer within 2 seconds")) << r.name;
                // The lower limit shows that the echo waited instead of giving up early.
                EXPECT_GE(outcome.Seconds, 1.9) << r.name;
                EXPECT_LT(outcome.Seconds, 6.0) << r.name;
                // Reply is empty here, and the checks below would dereference it.
                continue;
            }
            ASSERT_TRUE(outcome.Reply) << r.name << ": " << Describe(outcome);
            EXPECT_EQ(outcome.Reply->Status, QString::fromLatin1(r.status)) << r.name;
            EXPECT_EQ(outcome.Reply->Address, QString::fromLatin1(r.host)) << r.name;
            EXPECT_EQ(outcome.Reply->From, QString::fromLatin1(r.from)) << r.name;
            EXPECT_EQ(outcome.Reply->Socket, ExpectedKind()) << r.name;
        }
    });
}

// Several echoes at once: each socket sees the others' replies and errors (a raw socket sees
// every ICMP packet of the namespace) and must keep to its own.
TEST_P(IcmpEchoInNamespace, EachEchoKeepsToItsOwnAnswer)
{
    // Targets occur twice, so the address alone cannot tell two such echoes apart. The silent
    // peers must time out although answers for others arrive meanwhile.
    const std::pair<const char *, const char *> echoes[] = {
        {TestNetwork::SilentPeer, nullptr},
        {"127.0.0.1", "OK"},
        {TestNetwork::Nobody, "Destination host unreachable"},
        {TestNetwork::SilentPeer, nullptr},
        {TestNetwork::Us, "OK"},
        {TestNetwork::Nobody, "Destination host unreachable"},
    };
    FNetwork->RunInA(GetParam(), [&] {
        // Sized before the threads start: each writes its own element, so no lock is needed and
        // nothing is reallocated under them.
        std::vector<Outcome> outcomes(std::size(echoes));
        std::vector<std::thread> threads;
        // The index is captured by value because the loop goes on changing it. On Linux a new
        // thread starts in its creator's network namespace, so the threads are created inside the
        // lambda.
        for (size_t i = 0; i < std::size(echoes); ++i)
            threads.emplace_back([&, i] { outcomes[i] = Echo(QString::fromLatin1(echoes[i].first), 3); });
        // All are joined before the first ASSERT, which could otherwise return while threads still
        // run and write to outcomes.
        for (std::thread &t : threads)
            t.join();
        for (size_t i = 0; i < std::size(echoes); ++i) {
            const char *status = echoes[i].second;
            if (status) {
                ASSERT_TRUE(outcomes[i].Reply) << echoes[i].first << ": " << Describe(outcomes[i]);
                EXPECT_EQ(outcomes[i].Reply->Status, QString::fromLatin1(status)) << echoes[i].first;
            } else {
                ASSERT_TRUE(outcomes[i].Error) << echoes[i].first << ": " << Describe(outcomes[i]);
                EXPECT_EQ(outcomes[i].Error->Failure(), IcmpFailure::TimedOut) << echoes[i].first;
            }
        }
    });
}

TEST_P(IcmpEchoInNamespace, StopEndsTheWait)
{
    FNetwork->RunInA(GetParam(), [&] {
        const Outcome outcome = EchoStoppedSoon(QString::fromLatin1(TestNetwork::SilentPeer));
        ASSERT_TRUE(outcome.Error) << Describe(outcome);
        EXPECT_EQ(outcome.Error->Failure(), IcmpFailure::Stopped);
        EXPECT_LT(outcome.Seconds, 10.0);
    });
}

INSTANTIATE_TEST_SUITE_P(Sockets, IcmpEchoInNamespace,
                         ::testing::Values(TestNetwork::Sockets::Datagram, TestNetwork::Sockets::RawOnly),
                         [](const auto &AInfo) {
                             // GoogleTest appends this to the test's name, so it must be unique
                             // and made of letters, digits or underscores.
                             return std::string(AInfo.param == TestNetwork::Sockets::Datagram ? "Datagram" : "Raw");
                         });

using IcmpEchoWithoutSockets = InTestNetwork;
using IcmpEchoLookup = InTestNetwork;

// The resolver has no time-out of ours: a name server that never answers must not hold the echo
// beyond its time-out, nor past a stop.
TEST_F(IcmpEchoLookup, SilentNameServerEndsWithTheTimeoutOrAStop)
{
    // Datagram sockets are allowed here, so a failure comes from the lookup and not from a missing
    // socket.
    FNetwork->RunInA(
        TestNetwork::Sockets::Datagram,
        [&] {
            const Outcome timedOut = Echo(QStringLiteral("zelcora-check.invalid"), 2);
            ASSERT_TRUE(timedOut.Error) << Describe(timedOut);
            EXPECT_EQ(timedOut.Error->Failure(), IcmpFailure::TimedOut);
            // The failure is TimedOut as for a silent host; only the text tells that the lookup
            // was what took too long.
            EXPECT_EQ(timedOut.Error->Message(), QStringLiteral("Host name lookup did not finish within 2 seconds"));
            EXPECT_GE(timedOut.Seconds, 1.9);
            EXPECT_LT(timedOut.Seconds, 6.0);

            const Outcome stopped = EchoStoppedSoon(QStringLiteral("zelcora-check.invalid"));
            ASSERT_TRUE(stopped.Error) << Describe(stopped);
            EXPECT_EQ(stopped.Error->Failure(), IcmpFailure::Stopped);
            EXPECT_LT(stopped.Seconds, 10.0);
        },
        TestNetwork::Resolver::Silent);
}

// Without the sockets and without the system's ping program (which root would run with every
// privilege).
TEST_F(IcmpEchoWithoutSockets, SaysWhatIsMissing)
{
    FNetwork->RunInA(TestNetwork::Sockets::None, [&] {
        // Must come before the echo, or the system's ping could still answer in place of the
        // refused sockets.
        ztest::ReplaceSystemPing({});
        const Outcome outcome = Echo(QStringLiteral("127.0.0.1"), 5);
        ASSERT_TRUE(outcome.Error) << Describe(outcome);
        EXPECT_EQ(outcome.Error->Failure(), IcmpFailure::NoSocket);
        // The message has to name all three ways that failed: the datagram socket, the raw socket
        // and the ping program.
        EXPECT_TRUE(outcome.Error->Message().contains(QStringLiteral("net.ipv4.ping_group_range")))
            << outcome.Error->Message().toStdString();
        EXPECT_TRUE(outcome.Error->Message().contains(QStringLiteral("CAP_NET_RAW")));
        EXPECT_TRUE(outcome.Error->Message().contains(QStringLiteral("no ping program was found")));
    });
}

} // namespace
