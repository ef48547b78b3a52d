/*
 * Builds the ICMP echo request and decides whether received bytes answer it, without touching a
 * socket. A packet with its IP header enters at ClassifyIpPacket, which cuts the header off and
 * passes the rest to ClassifyIcmpMessage; a bare ICMP message enters there directly. Both compare
 * against the EchoIdentity of the request, so its Id must already be the one that really went out.
 * Whatever fails a check gets an empty verdict, and StatusText puts the others into words.
 */
#include "platform/icmp/private/icmppacket.h"

namespace plat::icmp {

namespace {

constexpr int EchoReplyType = 0;
constexpr int UnreachableType = 3;
constexpr int EchoRequestType = 8;
constexpr int TimeExceededType = 11;
constexpr int ParameterProblemType = 12;
constexpr int IcmpHeaderSize = 8;
constexpr int IpProtocolIcmp = 1;

// The cast keeps bytes from 0x80 up positive where char is signed. The index is not checked, so
// callers test the size first.
std::uint8_t Byte(const QByteArray &ABytes, int AIndex) { return std::uint8_t(ABytes[AIndex]); }

std::uint16_t Word(const QByteArray &ABytes, int AIndex)
{
    // Network order, high byte first: 0x12 0x34 gives 0x1234.
    return std::uint16_t(Byte(ABytes, AIndex) << 8 | Byte(ABytes, AIndex + 1));
}

std::uint32_t Long(const QByteArray &ABytes, int AIndex)
{
    // Widened before the shift, since a 16-bit value promotes to int and 0xC0A8 << 16 would not
    // fit there.
    return std::uint32_t(Word(ABytes, AIndex)) << 16 | Word(ABytes, AIndex + 2);
}

void PutWord(QByteArray &ABytes, int AIndex, std::uint16_t AValue)
{
    ABytes[AIndex] = char(AValue >> 8);
    ABytes[AIndex + 1] = char(AValue & 0xFF);
}

// The IP header's length when APacket starts with a plausible IPv4 header, else 0.
int IpHeaderLength(const QByteArray &APacket)
{
    if (APacket.size() < 20 || Byte(APacket, 0) >> 4 != 4)
        return 0;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x4F the largest, 60.
    const int length = (Byte(APacket, 0) & 0x0F) * 4;
    return length >= 20 && length <= APacket.size() ? length : 0;
}

bool HeaderIsOurs(const QByteArray &AHeader, int AOffset, const EchoIdentity &AEcho)
{
    // The size test stands first because the reads reach AOffset + 7. The data is not compared, as
    // an ICMP error may quote no more than this header.
    return AHeader.size() >= AOffset + IcmpHeaderSize && Byte(AHeader, AOffset) == EchoRequestType
           && Word(AHeader, AOffset + 4) == AEcho.Id && Word(AHeader, AOffset + 6) == AEcho.Sequence;
}

bool IsErrorType(int AType)
{
    return AType == UnreachableType || AType == TimeExceededType || AType == ParameterProblemType;
}

} // namespace

// The complement of the ones' complement sum. Over a message whose checksum field is zero it gives
// the value to store; over an intact message with its checksum in place it gives 0.
std::uint16_t InternetChecksum(const QByteArray &ABytes)
{
    std::uint32_t sum = 0;
    const int n = int(ABytes.size());
    for (int i = 0; i + 1 < n; i += 2)
        sum += Word(ABytes, i);
    // An odd last byte counts as the high half of a word padded with zero: 0xAB adds 0xAB00.
    if (n % 2)
        sum += std::uint32_t(Byte(ABytes, n - 1)) << 8;
    // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

QByteArray BuildEchoRequest(const EchoIdentity &AEcho)
{
    QByteArray message(IcmpHeaderSize, '\0');
    message[0] = char(EchoRequestType);
    PutWord(message, 4, AEcho.Id);
    PutWord(message, 6, AEcho.Sequence);
    message += AEcho.Data;
    // Must come last: the sum covers the identifier, sequence and data, with its own field still
    // zero.
    PutWord(message, 2, InternetChecksum(message));
    return message;
}

PacketVerdict ClassifyIcmpMessage(const QByteArray &AMessage, std::uint32_t ASource, const EchoIdentity &AEcho)
{
    if (AMessage.size() < IcmpHeaderSize || InternetChecksum(AMessage) != 0)
        return {};
    const int type = Byte(AMessage, 0);
    const int code = Byte(AMessage, 1);
    if (type == EchoReplyType) {
        // A reply must come from the target and carry our data back: anything else is a stale
        // or forged packet that happens to share the identifier.
        if (ASource == AEcho.Target && Word(AMessage, 4) == AEcho.Id && Word(AMessage, 6) == AEcho.Sequence
            && AMessage.mid(IcmpHeaderSize) == AEcho.Data)
            return {PacketMeaning::EchoReply, type, code};
        return {};
    }
    if (!IsErrorType(type))
        return {};
    // An error quotes the IP header and at least the first 8 bytes of the packet it was about.
    const QByteArray quoted = AMessage.mid(IcmpHeaderSize);
    // A nonzero length guarantees 20 bytes, so the protocol at 9 and the destination at 16 can be
    // read. ASource is not compared, since a router on the way may report the error.
    const int ipLength = IpHeaderLength(quoted);
    if (ipLength == 0 || Byte(quoted, 9) != IpProtocolIcmp || Long(quoted, 16) != AEcho.Target
        || !HeaderIsOurs(quoted, ipLength, AEcho))
        return {};
    return {PacketMeaning::IcmpError, type, code};
}

PacketVerdict ClassifyIpPacket(const QByteArray &APacket, const EchoIdentity &AEcho)
{
    const int ipLength = IpHeaderLength(APacket);
    if (ipLength == 0 || Byte(APacket, 9) != IpProtocolIcmp)
        return {};
    // Cutting at the IP total length keeps trailing bytes out of the checksum and the data
    // comparison; a truncated packet is dropped.
    const int total = Word(APacket, 2);
    if (total < ipLength || total > APacket.size())
        return {};
    return ClassifyIcmpMessage(APacket.mid(ipLength, total - ipLength), Long(APacket, 12), AEcho);
}

bool IsOurRequest(const QByteArray &AOriginal, const EchoIdentity &AEcho) { return HeaderIsOurs(AOriginal, 0, AEcho); }

QString StatusText(const PacketVerdict &AVerdict)
{
    // Meaning is not looked at, so callers rule out unrelated verdicts first: type 0 reads "OK"
    // regardless.
    switch (AVerdict.Type) {
    case EchoReplyType: return QStringLiteral("OK");
    case UnreachableType:
        switch (AVerdict.Code) {
        case 0: return QStringLiteral("Destination network unreachable");
        case 1: return QStringLiteral("Destination host unreachable");
        case 2: return QStringLiteral("Destination protocol unreachable");
        case 3: return QStringLiteral("Destination port unreachable");
        case 4: return QStringLiteral("Fragmentation needed");
        case 5: return QStringLiteral("Source route failed");
        case 6: return QStringLiteral("Destination network unknown");
        case 7: return QStringLiteral("Destination host unknown");
        case 8: return QStringLiteral("Source host isolated");
        case 9: return QStringLiteral("Destination network prohibited");
        case 10: return QStringLiteral("Destination host prohibited");
        case 11: return QStringLiteral("Destination network unreachable for service");
        case 12: return QStringLiteral("Destination host unreachable for service");
        case 13: return QStringLiteral("Communication prohibited by filter");
        case 14: return QStringLiteral("Host precedence violation");
        case 15: return QStringLiteral("Precedence cutoff in effect");
        default: return QStringLiteral("Destination unreachable (code %1)").arg(AVerdict.Code);
        }
    case TimeExceededType:
        return AVerdict.Code == 1 ? QStringLiteral("Fragment reassembly time exceeded")
                                  : QStringLiteral("Time to live exceeded in transit");
    case ParameterProblemType: return QStringLiteral("Parameter problem");
    default: return QStringLiteral("ICMP type %1 code %2").arg(AVerdict.Type).arg(AVerdict.Code);
    }
}

} // namespace plat::icmp
