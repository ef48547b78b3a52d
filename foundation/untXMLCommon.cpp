#include "foundation/untXMLCommon.h"

namespace {

// The character at a position counted from 1; none beyond the end.
bool CharAt(const QString &AText, int APosition, QChar AChar)
{
    return APosition <= AText.size() && AText[APosition - 1] == AChar;
}

// The whole number at a position counted from 1, read as far as the text goes.
int Field(const QString &AText, int APosition, int ALength)
{
    return StrToIntDef(AText.mid(APosition - 1, ALength), 0);
}

} // namespace

bool IsXMLDateTime(const QString &AText)
{
    if (CharAt(AText, 5, u'-') && CharAt(AText, 8, u'-') && CharAt(AText, 11, u'T'))
        return CharAt(AText, 14, u':') && CharAt(AText, 17, u':');
    return CharAt(AText, 3, u':') && CharAt(AText, 6, u':');
}

TDateTime XMLToDateTime(const QString &AText, bool ARaise)
{
    if (AText.isEmpty())
        return 0;
    try {
        if (AText.contains(QLatin1Char('-'))) {
            TDateTime result = EncodeDate(Field(AText, 1, 4), Field(AText, 6, 2), Field(AText, 9, 2));
            if (AText.contains(QLatin1Char('T')))
                result += EncodeTime(Field(AText, 12, 2), Field(AText, 15, 2), Field(AText, 18, 2), Field(AText, 21, 3));
            return result;
        }
        if (AText.contains(QLatin1Char(':')))
            return EncodeTime(Field(AText, 1, 2), Field(AText, 4, 2), Field(AText, 7, 2), Field(AText, 10, 3));
        return 0;
    } catch (const EConvertError &) {
        if (ARaise)
            throw;
        return 0;
    }
}
