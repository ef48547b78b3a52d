/*
 * Converts text to and from single bytes by rule, with one table for the 32 bytes whose characters
 * differ from their numbers. Both directions read the same table, so they cannot drift apart.
 */
#include "foundation/AnsiCodePage.h"

namespace {

// Bytes 0x80 to 0x9F; every other byte is the character of the same number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t ByteToChar(unsigned char AByte)
{
    return (AByte >= 0x80 && AByte < 0xA0) ? kHighControls[AByte - 0x80] : char16_t(AByte);
}

int CharToByte(char16_t AChar)
{
    if (AChar < 0x80 || (AChar >= 0xA0 && AChar <= 0xFF))
        return AChar;
    // U+20AC is found at index 0 and gives 0x80. U+0080 is not in the table and gives -1, which no
    // byte can equal.
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == AChar)
            return 0x80 + i;
    return -1;
}

} // namespace

QByteArray StringToAnsi(const QString &AText)
{
    QByteArray result;
    result.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        // Skips the second half of a pair, so the pair yields one "?"; a lone half yields one as
        // well.
        if (QChar::isHighSurrogate(c) && i + 1 < AText.size() && QChar::isLowSurrogate(AText[i + 1].unicode()))
            ++i;
        const int b = CharToByte(c);
        result.append(b < 0 ? '?' : char(b));
    }
    return result;
}

QString AnsiToString(const QByteArray &ABytes)
{
    // The characters start out undefined, so the loop must write every one.
    QString result(ABytes.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (qsizetype i = 0; i < ABytes.size(); ++i)
        out[i] = QChar(ByteToChar(static_cast<unsigned char>(ABytes[i])));
    return result;
}
