/*
 * Converts GUIDs to and from their hexadecimal text. Parsing first brings the text to the
 * 38-character braced form, so that ParseBraced can work with fixed positions; formatting builds
 * that same form and cuts the braces off on request.
 */
#include "foundation/GUIDHelper.h"

#include "foundation/SysUtils.h"

namespace {

// Trims blanks and control characters from both ends.
QString TrimText(const QString &AText)
{
    // For a text of blanks only, first ends one past last, so the length below is 0.
    int first = 0, last = int(AText.size()) - 1;
    while (first <= last && AText[first].unicode() <= ' ')
        ++first;
    while (last >= first && AText[last].unicode() <= ' ')
        --last;
    return AText.mid(first, last - first + 1);
}

// AValue holds 16 digits at most, and the longest group asked for has 12. The caller checks the
// text length beforehand.
bool HexDigits(const QString &AText, int AFrom, int ACount, std::uint64_t &AValue)
{
    AValue = 0;
    for (int i = AFrom; i < AFrom + ACount; ++i) {
        const char16_t c = AText[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            return false;
        AValue = AValue << 4 | std::uint64_t(digit);
    }
    return true;
}

bool ParseBraced(const QString &AText, TGUID &AGUID)
{
    if (AText.size() != 38 || AText[0] != QLatin1Char('{') || AText[37] != QLatin1Char('}'))
        return false;
    for (int dash : {9, 14, 19, 24})
        if (AText[dash] != QLatin1Char('-'))
            return false;
    // All groups are parsed before AGUID is touched, so a failed parse leaves it unchanged.
    std::uint64_t d1, d2, d3, d4a, d4b;
    if (!HexDigits(AText, 1, 8, d1) || !HexDigits(AText, 10, 4, d2) || !HexDigits(AText, 15, 4, d3)
        || !HexDigits(AText, 20, 4, d4a) || !HexDigits(AText, 25, 12, d4b))
        return false;
    AGUID.D1 = std::uint32_t(d1);
    AGUID.D2 = std::uint16_t(d2);
    AGUID.D3 = std::uint16_t(d3);
    AGUID.D4[0] = std::uint8_t(d4a >> 8);
    AGUID.D4[1] = std::uint8_t(d4a);
    // The 12 digits fill the last six bytes from left to right: i = 0 shifts by 40 bits, i = 5 by
    // none.
    for (int i = 0; i < 6; ++i)
        AGUID.D4[2 + i] = std::uint8_t(d4b >> (8 * (5 - i)));
    return true;
}

QString Hex(std::uint64_t AValue, int ADigits)
{
    // Pads but does not cut: 0x1A with 4 digits gives "001A".
    return QString::number(AValue, 16).toUpper().rightJustified(ADigits, QLatin1Char('0'));
}

} // namespace

TGUID TextToGUID(const QString &AText)
{
    // Only a truly empty text gives the empty GUID; one of blanks passes this test, becomes "{}"
    // and raises the error.
    if (AText.isEmpty())
        return TGUID{};
    QString text = TrimText(AText);
    // A bare GUID has 36 characters and reaches 38 with the braces. Any other length still fails
    // in ParseBraced.
    if (text.size() != 38)
        text = QLatin1Char('{') + text + QLatin1Char('}');
    TGUID guid;
    if (!ParseBraced(text, guid))
        throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
    return guid;
}

QString GUIDToText(const TGUID &AGUID)
{
    QString text = QLatin1Char('{') + Hex(AGUID.D1, 8) + QLatin1Char('-') + Hex(AGUID.D2, 4) + QLatin1Char('-')
                   + Hex(AGUID.D3, 4) + QLatin1Char('-');
    for (int i = 0; i < 8; ++i) {
        // The fourth group is the first two bytes of D4, so its dash comes before byte 2.
        if (i == 2)
            text += QLatin1Char('-');
        text += Hex(AGUID.D4[i], 2);
    }
    return text + QLatin1Char('}');
}

QString GUIDToText(const TGUID &AGUID, bool ANoBraces)
{
    const QString text = GUIDToText(AGUID);
    return ANoBraces ? text.mid(1, 36) : text;
}
