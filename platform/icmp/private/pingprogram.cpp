#include "platform/icmp/private/pingprogram.h"

#include <QRegularExpression>

namespace plat::icmp {

namespace {

constexpr int UnreachableType = 3;
constexpr int TimeExceededType = 11;
constexpr int ParameterProblemType = 12;

// iputils' words for the ICMP errors, each with the type and code it prints them for. A text
// that ends in a number ("Frag needed and DF set (mtu = 1400)") is matched by its start.
struct KnownError {
    const char *Text;
    int Type;
    int Code;
};

constexpr KnownError KnownErrors[] = {
    {"Destination Net Unreachable", UnreachableType, 0},
    {"Destination Host Unreachable", UnreachableType, 1},
    {"Destination Protocol Unreachable", UnreachableType, 2},
    {"Destination Port Unreachable", UnreachableType, 3},
    {"Frag needed and DF set", UnreachableType, 4},
    {"Source Route Failed", UnreachableType, 5},
    {"Destination Net Unknown", UnreachableType, 6},
    {"Destination Host Unknown", UnreachableType, 7},
    {"Source Host Isolated", UnreachableType, 8},
    {"Destination Net Prohibited", UnreachableType, 9},
    {"Destination Host Prohibited", UnreachableType, 10},
    {"Destination Net Unreachable for Type of Service", UnreachableType, 11},
    {"Destination Host Unreachable for Type of Service", UnreachableType, 12},
    {"Packet filtered", UnreachableType, 13},
    {"Precedence Violation", UnreachableType, 14},
    {"Precedence Cutoff", UnreachableType, 15},
    {"Time to live exceeded", TimeExceededType, 0},
    {"Frag reassembly time exceeded", TimeExceededType, 1},
    {"Parameter problem", ParameterProblemType, 0},
};

// The codes that iputils has no words for: "Dest Unreachable, Bad Code: 16".
struct BadCode {
    const char *Prefix;
    int Type;
};

constexpr BadCode BadCodes[] = {
    {"Dest Unreachable, Bad Code: ", UnreachableType},
    {"Time exceeded, Bad Code: ", TimeExceededType},
};

bool IsTextFollowedByEnd(const QString &AText, const QString &AKnown)
{
    if (!AText.startsWith(AKnown))
        return false;
    // The whole text, or the known words and then their number ("(mtu = 1400)", ": pointer = 20").
    return AText.size() == AKnown.size() || AText.at(AKnown.size()) == QLatin1Char(' ')
           || AText.at(AKnown.size()) == QLatin1Char(':');
}

// The ICMP error that a text of iputils names; Unrelated when it names none.
PacketVerdict ErrorVerdict(const QString &AText)
{
    // The longest known text that fits: "Destination Net Unreachable for Type of Service" before
    // "Destination Net Unreachable".
    const KnownError *best = nullptr;
    for (const KnownError &known : KnownErrors)
        if (IsTextFollowedByEnd(AText, QLatin1String(known.Text))
            && (!best || qstrlen(known.Text) > qstrlen(best->Text)))
            best = &known;
    if (best)
        return {PacketMeaning::IcmpError, best->Type, best->Code};
    for (const BadCode &bad : BadCodes) {
        bool number = false;
        const int code = AText.startsWith(QLatin1String(bad.Prefix))
                             ? AText.mid(int(qstrlen(bad.Prefix))).toInt(&number)
                             : 0;
        if (number)
            return {PacketMeaning::IcmpError, bad.Type, code};
    }
    return {};
}

} // namespace

QStringList SystemPingPrograms()
{
    return {QStringLiteral("/usr/bin/ping"), QStringLiteral("/bin/ping"), QStringLiteral("/usr/sbin/ping"),
            QStringLiteral("/sbin/ping")};
}

PingLine ReadPingLine(const QByteArray &ALine)
{
    static const QRegularExpression reply(QStringLiteral(R"(^\d+ bytes from ([0-9.]+): )"));
    // "From 198.18.0.1 icmp_seq=1 Destination Host Unreachable"; some errors put a colon after
    // the address, and leave out the sequence number.
    static const QRegularExpression error(QStringLiteral(R"(^From ([0-9.]+):? (?:icmp_seq=\d+ )?(.+)$)"));
    const QString line = QString::fromLatin1(ALine).trimmed();
    PingLine result;
    if (const QRegularExpressionMatch m = reply.match(line); m.hasMatch()) {
        result.Verdict = {PacketMeaning::EchoReply, 0, 0};
        result.From = m.captured(1);
    } else if (const QRegularExpressionMatch e = error.match(line); e.hasMatch()) {
        result.Verdict = ErrorVerdict(e.captured(2).trimmed());
        if (result.Verdict.Meaning != PacketMeaning::Unrelated)
            result.From = e.captured(1);
    }
    return result;
}

bool SaysSocketRefused(const QByteArray &AErrors)
{
    // The program runs in the C locale: the system's texts for EPERM and EACCES in English.
    return AErrors.contains("socket: Operation not permitted") || AErrors.contains("socket: Permission denied")
           || AErrors.contains("cap_net_raw");
}

QString ErrorText(const QByteArray &AErrors)
{
    QStringList lines;
    for (const QByteArray &line : AErrors.split('\n')) {
        QString text = QString::fromLatin1(line).trimmed();
        if (text.startsWith(QLatin1String("ping: ")))
            text.remove(0, 6);
        if (!text.isEmpty())
            lines << text;
    }
    return lines.join(QLatin1String("; "));
}

} // namespace plat::icmp
