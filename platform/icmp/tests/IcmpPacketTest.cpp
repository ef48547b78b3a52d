/*
 * Builds ICMP messages and IPv4 packets byte by byte and checks what the packet code makes of
 * them, without a socket. The builders nest: Request puts an echo into an IP packet, ErrorAbout
 * quotes the start of such a packet in an ICMP error, and Ip can wrap the result again as a raw
 * socket would deliver it. Ours is the echo being waited for, and the rows are mostly variations
 * of its answer with one thing changed.
 */
#include <gtest/gtest.h>

#include "platform/icmp/private/icmppacket.h"

using plat::icmp::EchoIdentity;
using plat::icmp::PacketMeaning;

namespace {

// These are in host byte order, as EchoIdentity::Target is; PutLong writes them in network order.
constexpr std::uint32_t Target = 0xC6120002;  // 198.18.0.2
constexpr std::uint32_t Us = 0xC6120001;      // 198.18.0.1
constexpr std::uint32_t Router = 0xC61200FE;  // 198.18.0.254

// The identifier's two bytes differ, so a swapped byte order would show. The data has 22 bytes, as
// many as the "stale-" text in a row below, so that row differs in content and not in length.
EchoIdentity Ours()
{
    EchoIdentity echo;
    echo.Target = Target;
    echo.Id = 0x1234;
    echo.Sequence = 7;
    echo.Data = QByteArray("token-0123456789abcdef");
    return echo;
}

// Writes the high byte first, which is network order: 0x1234 at index 4 puts 0x12 at 4 and 0x34 at
// 5.
void PutWord(QByteArray &ABytes, int AIndex, std::uint16_t AValue)
{
    ABytes[AIndex] = char(AValue >> 8);
    ABytes[AIndex + 1] = char(AValue & 0xFF);
}

// The high half goes first: 0xC6120002 at index 12 gives C6 12 00 02 in bytes 12 to 15.
void PutLong(QByteArray &ABytes, int AIndex, std::uint32_t AValue)
{
    PutWord(ABytes, AIndex, std::uint16_t(AValue >> 16));
    PutWord(ABytes, AIndex + 2, std::uint16_t(AValue));
}

QByteArray Icmp(int AType, int ACode, std::uint16_t AId, std::uint16_t ASequence, const QByteArray &ABody)
{
    QByteArray message(8, '\0');
    message[0] = char(AType);
    message[1] = char(ACode);
    PutWord(message, 4, AId);
    PutWord(message, 6, ASequence);
    message += ABody;
    // Comes last, because the checksum covers the whole message with its own field still zero. A
    // byte changed afterwards makes the message invalid, which the bad checksum row uses.
    PutWord(message, 2, plat::icmp::InternetChecksum(message));
    return message;
}

QByteArray Ip(int AProtocol, std::uint32_t ASource, std::uint32_t ADestination, const QByteArray &APayload)
{
    QByteArray header(20, '\0');
    // Version 4 in the high half, and in the low half a header length of 5 words of 4 bytes, the
    // 20 bytes reserved above.
    header[0] = char(0x45);
    // The total length counts the header too: a reply with our data has 8 + 22 bytes, so its
    // packet says 50. The header's own checksum, bytes 10 and 11, stays zero.
    PutWord(header, 2, std::uint16_t(20 + APayload.size()));
    header[8] = char(64);
    header[9] = char(AProtocol);
    PutLong(header, 12, ASource);
    PutLong(header, 16, ADestination);
    return header + APayload;
}

// An ICMP error quoting a packet's IP header and first 8 bytes, as routers do.
QByteArray ErrorAbout(int AType, int ACode, const QByteArray &AQuotedPacket)
{
    // 28 bytes are the 20 of the IP header and the 8 of the ICMP header. The quote therefore has
    // the destination, identifier and sequence number, but none of the data, and the error must be
    // matched without it.
    return Icmp(AType, ACode, 0, 0, AQuotedPacket.left(28));
}

// An echo on its way out, from Us; with another ATo it is the same echo sent to a different host.
QByteArray Request(std::uint16_t AId, std::uint16_t ASequence, std::uint32_t ATo = Target)
{
    return Ip(1, Us, ATo, Icmp(8, 0, AId, ASequence, Ours().Data));
}

TEST(IcmpPacket, RequestCarriesIdentityAndValidChecksum)
{
    const QByteArray request = plat::icmp::BuildEchoRequest(Ours());
    EXPECT_EQ(request, Icmp(8, 0, 0x1234, 7, Ours().Data));
    // Summed together with its own checksum, a valid message gives 0.
    EXPECT_EQ(plat::icmp::InternetChecksum(request), 0);
    // The request starts at its ICMP header here, with no IP header before it.
    EXPECT_TRUE(plat::icmp::IsOurRequest(request, Ours()));
}

TEST(IcmpPacket, MessagesFromTheWire)
{
    QByteArray badChecksum = Icmp(0, 0, 0x1234, 7, Ours().Data);
    // One flipped bit in the checksum field; everything else still matches our echo.
    badChecksum[2] = char(badChecksum[2] ^ 0x01);
    QByteArray udpPacket = Ip(17, Us, Target, QByteArray(16, '\x01'));

    // A reply must come from the target, while errors count from the router too, as the quoted
    // packet identifies them. The quote of 24 bytes ends 4 bytes into the ICMP header, before the
    // identifier. A redirect is no answer, even when it quotes our request.
    struct Row {
        const char *name;
        QByteArray message;
        std::uint32_t from;
        PacketMeaning meaning;
        int type;
        int code;
    } rows[] = {
        {"our reply", Icmp(0, 0, 0x1234, 7, Ours().Data), Target, PacketMeaning::EchoReply, 0, 0},
        {"reply to another identifier", Icmp(0, 0, 0x1235, 7, Ours().Data), Target, PacketMeaning::Unrelated, 0, 0},
        {"reply to another sequence", Icmp(0, 0, 0x1234, 8, Ours().Data), Target, PacketMeaning::Unrelated, 0, 0},
        {"reply from another host", Icmp(0, 0, 0x1234, 7, Ours().Data), Router, PacketMeaning::Unrelated, 0, 0},
        {"reply with other data", Icmp(0, 0, 0x1234, 7, "stale-0123456789abcdef"), Target, PacketMeaning::Unrelated, 0, 0},
        {"reply with bad checksum", badChecksum, Target, PacketMeaning::Unrelated, 0, 0},
        {"our own request looped back", Icmp(8, 0, 0x1234, 7, Ours().Data), Target, PacketMeaning::Unrelated, 0, 0},
        {"cut-off header", Icmp(0, 0, 0x1234, 7, {}).left(6), Target, PacketMeaning::Unrelated, 0, 0},
        {"host unreachable about our request", ErrorAbout(3, 1, Request(0x1234, 7)), Router, PacketMeaning::IcmpError, 3, 1},
        {"time exceeded about our request", ErrorAbout(11, 0, Request(0x1234, 7)), Router, PacketMeaning::IcmpError, 11, 0},
        {"parameter problem about our request", ErrorAbout(12, 0, Request(0x1234, 7)), Router, PacketMeaning::IcmpError, 12, 0},
        {"unreachable about another echo", ErrorAbout(3, 1, Request(0x4321, 7)), Router, PacketMeaning::Unrelated, 0, 0},
        {"unreachable about an earlier sequence", ErrorAbout(3, 1, Request(0x1234, 6)), Router, PacketMeaning::Unrelated, 0, 0},
        {"unreachable about an echo to another host", ErrorAbout(3, 1, Request(0x1234, 7, Router)), Router, PacketMeaning::Unrelated, 0, 0},
        {"unreachable about a UDP packet", ErrorAbout(3, 3, udpPacket), Router, PacketMeaning::Unrelated, 0, 0},
        {"error quoting too little", Icmp(3, 1, 0, 0, Request(0x1234, 7).left(24)), Router, PacketMeaning::Unrelated, 0, 0},
        {"redirect about our request", ErrorAbout(5, 1, Request(0x1234, 7)), Router, PacketMeaning::Unrelated, 0, 0},
    };
    for (const Row &r : rows) {
        const auto verdict = plat::icmp::ClassifyIcmpMessage(r.message, r.from, Ours());
        EXPECT_EQ(verdict.Meaning, r.meaning) << r.name;
        // For unrelated packets the zeros in the table are only fillers and are not compared.
        if (r.meaning != PacketMeaning::Unrelated) {
            EXPECT_EQ(verdict.Type, r.type) << r.name;
            EXPECT_EQ(verdict.Code, r.code) << r.name;
        }
    }
}

TEST(IcmpPacket, WholeIpPacketsOfARawSocket)
{
    const QByteArray reply = Icmp(0, 0, 0x1234, 7, Ours().Data);
    QByteArray longerThanReceived = Ip(1, Target, Us, reply);
    // The header now claims 60 bytes where 50 arrived, as with a packet that was cut off.
    PutWord(longerThanReceived, 2, std::uint16_t(longerThanReceived.size() + 10));
    QByteArray version6 = Ip(1, Target, Us, reply);
    // Only the version changes, to 6; the header length remains 5 words.
    version6[0] = char(0x65);

    // In the router's row the outer header runs from Router to Us and the quoted one from Us to
    // Target. The packet cut to 12 bytes ends just before the source address.
    struct Row {
        const char *name;
        QByteArray packet;
        PacketMeaning meaning;
    } rows[] = {
        {"reply from the target", Ip(1, Target, Us, reply), PacketMeaning::EchoReply},
        {"reply from another host", Ip(1, Router, Us, reply), PacketMeaning::Unrelated},
        {"error from a router", Ip(1, Router, Us, ErrorAbout(3, 1, Request(0x1234, 7))), PacketMeaning::IcmpError},
        {"another protocol", Ip(17, Target, Us, reply), PacketMeaning::Unrelated},
        {"length beyond what arrived", longerThanReceived, PacketMeaning::Unrelated},
        {"not IPv4", version6, PacketMeaning::Unrelated},
        {"shorter than an IP header", Ip(1, Target, Us, reply).left(12), PacketMeaning::Unrelated},
    };
    for (const Row &r : rows)
        EXPECT_EQ(plat::icmp::ClassifyIpPacket(r.packet, Ours()).Meaning, r.meaning) << r.name;
}

TEST(IcmpPacket, StatusTexts)
{
    using plat::icmp::PacketVerdict;
    // Code 42 has no words of its own, so the text falls back to the general one and gives the
    // number.
    struct Row {
        PacketVerdict verdict;
        const char *status;
    } rows[] = {
        {{PacketMeaning::EchoReply, 0, 0}, "OK"},
        {{PacketMeaning::IcmpError, 3, 1}, "Destination host unreachable"},
        {{PacketMeaning::IcmpError, 3, 13}, "Communication prohibited by filter"},
        {{PacketMeaning::IcmpError, 3, 42}, "Destination unreachable (code 42)"},
        {{PacketMeaning::IcmpError, 11, 0}, "Time to live exceeded in transit"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(plat::icmp::StatusText(r.verdict), QString::fromLatin1(r.status));
}

} // namespace
