// The date-time text of "Setup.ini" (CDCreated) and of the XML forms: yyyy-mm-ddThh:nn:ss.zzz,
// or hh:nn:ss.zzz for a time of day. Properties: any text reads without failing when told not
// to raise, and raises nothing but a conversion error when told to; a well-formed text of a valid
// date and time reads back to the same fields.

#include <cmath>
#include <cstdint>

#include "foundation/SysUtils.h"
#include "foundation/untXMLCommon.h"
#include "testing/fuzz/FuzzSupport.h"

namespace {

QString Pad(int AValue, int AWidth) { return QStringLiteral("%1").arg(AValue, AWidth, 10, QLatin1Char('0')); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString text = QString::fromUtf8(fuzz::Bytes(AData, ASize));
    IsXMLDateTime(text);
    const TDateTime quiet = XMLToDateTime(text, false);
    fuzz::Check(std::isfinite(quiet), "a finite day number", text);
    try {
        fuzz::Check(XMLToDateTime(text, true) == quiet, "raising or not, the same value", text);
    } catch (const EConvertError &) {
        fuzz::Check(quiet == 0, "a text that raises reads as 0 otherwise", text);
    }

    // Digits in every field's place: when the date and time are valid they come back.
    static const QString shape = QStringLiteral("dddd-dd-ddTdd:dd:dd.ddd");
    if (text.size() != shape.size())
        return 0;
    for (int i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
        if (shape[i] == QLatin1Char('d') ? !digit : text[i] != shape[i])
            return 0;
    }
    const int year = text.mid(0, 4).toInt(), month = text.mid(5, 2).toInt(), day = text.mid(8, 2).toInt();
    const int hour = text.mid(11, 2).toInt(), minute = text.mid(14, 2).toInt(), second = text.mid(17, 2).toInt();
    const int msec = text.mid(20, 3).toInt();
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time))
        return 0;
    fuzz::Check(IsXMLDateTime(text), "a well-formed text has the shape", text);
    const TDateTime value = XMLToDateTime(text, true);
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    const QString back = Pad(y, 4) + QLatin1Char('-') + Pad(mo, 2) + QLatin1Char('-') + Pad(d, 2) + QLatin1Char('T')
                         + Pad(h, 2) + QLatin1Char(':') + Pad(mi, 2) + QLatin1Char(':') + Pad(s, 2) + QLatin1Char('.')
                         + Pad(ms, 3);
    fuzz::Check(back == text, "date-time round trip", text + QStringLiteral(" -> ") + back);
    return 0;
}
