/*
 * Feeds fixed lines of ping's output to ReadPingLine, and whole error outputs to SaysSocketRefused
 * and ErrorText, and compares the results with tables. No process is started and no network is
 * needed, so a new wording needs just one more row. Every check also prints its input, which tells
 * the rows of a table apart when one fails.
 */
#include <gtest/gtest.h>

#include "platform/icmp/private/pingprogram.h"

using plat::icmp::PacketMeaning;

namespace {

// Lines of iputils' ping, among them errors that the test network cannot provoke.
TEST(PingProgram, ReadsWhatALineSaysOfTheEcho)
{
    // Type and code are the ICMP numbers behind the wording: "Time to live exceeded" is type 11,
    // code 0, while "Bad Code: 16" carries its code in the text and gives 3 and 16. Unrelated
    // lines must give zeros and an empty sender, even the Redirect, which does name one.
    const struct {
        const char *line;
        PacketMeaning meaning;
        int type;
        int code;
        const char *from;
    } rows[] = {
        {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.074 ms", PacketMeaning::EchoReply, 0, 0, "127.0.0.1"},
        {"From 198.18.0.1 icmp_seq=1 Destination Host Unreachable", PacketMeaning::IcmpError, 3, 1, "198.18.0.1"},
        {"From 198.18.0.2 icmp_seq=1 Time to live exceeded", PacketMeaning::IcmpError, 11, 0, "198.18.0.2"},
        {"From 198.18.0.2 icmp_seq=1 Frag needed and DF set (mtu = 1400)", PacketMeaning::IcmpError, 3, 4,
         "198.18.0.2"},
        {"From 198.18.0.2 icmp_seq=1 Destination Net Unreachable for Type of Service", PacketMeaning::IcmpError, 3,
         11, "198.18.0.2"},
        {"From 198.18.0.2 icmp_seq=1 Parameter problem: pointer = 20", PacketMeaning::IcmpError, 12, 0,
         "198.18.0.2"},
        {"From 198.18.0.2 icmp_seq=1 Dest Unreachable, Bad Code: 16", PacketMeaning::IcmpError, 3, 16, "198.18.0.2"},
        {"From 198.18.0.254: icmp_seq=1 Redirect Host(New nexthop: 198.18.0.9)", PacketMeaning::Unrelated, 0, 0, ""},
        {"PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.", PacketMeaning::Unrelated, 0, 0, ""},
        {"1 packets transmitted, 0 received, +1 errors, 100% packet loss, time 0ms", PacketMeaning::Unrelated, 0, 0,
         ""},
    };
    for (const auto &r : rows) {
        const plat::icmp::PingLine said = plat::icmp::ReadPingLine(r.line);
        EXPECT_EQ(said.Verdict.Meaning, r.meaning) << r.line;
        EXPECT_EQ(said.Verdict.Type, r.type) << r.line;
        EXPECT_EQ(said.Verdict.Code, r.code) << r.line;
        EXPECT_EQ(said.From, QString::fromLatin1(r.from)) << r.line;
    }
}

TEST(PingProgram, ReadsItsErrorOutput)
{
    // The expected text drops the "ping: " at the head of each line and joins the lines with "; ",
    // with nothing after the last one. Both "Operation not permitted" and "Permission denied"
    // count as a refused socket; an unreachable network does not.
    const struct {
        const char *errors;
        bool socketRefused;
        const char *text;
    } rows[] = {
        {"ping: socktype: SOCK_RAW\nping: socket: Operation not permitted\n"
         "ping: => missing cap_net_raw+p capability or setuid?\n",
         true, "socktype: SOCK_RAW; socket: Operation not permitted; => missing cap_net_raw+p capability or setuid?"},
        {"ping: socket: Permission denied\n", true, "socket: Permission denied"},
        {"ping: connect: Network is unreachable\n", false, "connect: Network is unreachable"},
        {"", false, ""},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(plat::icmp::SaysSocketRefused(r.errors), r.socketRefused) << r.errors;
        EXPECT_EQ(plat::icmp::ErrorText(r.errors), QString::fromLatin1(r.text)) << r.errors;
    }
}

} // namespace
