/*
 * Judges the text alone: no path is resolved and the name is never altered, so a caller must use
 * exactly the string it had checked. The two path checks share the helpers below, while the object
 * name rests on one pattern.
 */
#include "foundation/SafeNames.h"

#include <QRegularExpression>

namespace {

bool HasControlChars(const QString &AText)
{
    for (QChar c : AText)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            return true;
    return false;
}

// Looks at the first two characters only, so "C:" and "C:x" both match; the bound of 0x80 keeps
// isLetter to ASCII letters.
bool HasDrivePrefix(const QString &AText)
{
    return AText.size() >= 2 && AText[1] == QLatin1Char(':') && AText[0].unicode() < 0x80 && AText[0].isLetter();
}

bool IsSeparator(QChar AChar) { return AChar == QLatin1Char('/') || AChar == QLatin1Char('\\'); }

} // namespace

bool IsSafeFileName(const QString &AName)
{
    if (AName.isEmpty() || AName == QLatin1String(".") || AName == QLatin1String(".."))
        return false;
    if (AName.contains(QLatin1Char('/')) || AName.contains(QLatin1Char('\\')))
        return false;
    return !HasDrivePrefix(AName) && !HasControlChars(AName);
}

bool IsSafeFolder(const QString &AFolder)
{
    if (AFolder.isEmpty())
        return true;
    if (IsSeparator(AFolder[0]) || HasDrivePrefix(AFolder) || HasControlChars(AFolder))
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // split keeps empty parts, so "a//b" passes. Comparing whole parts lets "a..b" through and
    // refuses "a/../b".
    for (const QString &part : AFolder.split(separators))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

bool IsIBMiObjectName(const QString &AName)
{
    // Anchored at the very end: "$" alone would also accept a name followed by a line feed,
    // which would end a host command early.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z$#@][A-Za-z0-9$#@_.]{0,9}")));
    return pattern.match(AName).hasMatch();
}
