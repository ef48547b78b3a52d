#pragma once

// The ICMP messages of one echo, as bytes: building the request and telling what a received
// packet means for it. Only the echo implementations and their tests use this.

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace plat::icmp {

// What identifies our echo among everything else that arrives: the target, the identifier and
// sequence number of the request, and the data that the reply must carry back unchanged.
struct EchoIdentity {
    std::uint32_t Target = 0; // IPv4 address, host byte order
    std::uint16_t Id = 0;
    std::uint16_t Sequence = 0;
    QByteArray Data;
};

enum class PacketMeaning {
    Unrelated,    // someone else's traffic, a malformed or truncated packet: ignored
    EchoReply,    // the target's reply to our request
    IcmpError,    // an ICMP error about our request (unreachable, time exceeded, ...)
};

struct PacketVerdict {
    PacketMeaning Meaning = PacketMeaning::Unrelated;
    int Type = 0;
    int Code = 0;
};

std::uint16_t InternetChecksum(const QByteArray &ABytes);

// An echo request (type 8) with the checksum filled in.
QByteArray BuildEchoRequest(const EchoIdentity &AEcho);

// An ICMP message that starts at its own header, received from ASource (host byte order), as a
// datagram ICMP socket returns it.
PacketVerdict ClassifyIcmpMessage(const QByteArray &AMessage, std::uint32_t ASource, const EchoIdentity &AEcho);

// A whole IPv4 packet as a raw socket receives it, IP header first.
PacketVerdict ClassifyIpPacket(const QByteArray &APacket, const EchoIdentity &AEcho);

// The start of the request that an ICMP error was about, as a datagram socket's error queue
// returns it (our own echo header onward): true when it is this echo's request.
bool IsOurRequest(const QByteArray &AOriginal, const EchoIdentity &AEcho);

// The status text of an answer: "OK" for the echo reply, else what the ICMP error says, in words
// such as "Destination host unreachable".
QString StatusText(const PacketVerdict &AVerdict);

} // namespace plat::icmp
