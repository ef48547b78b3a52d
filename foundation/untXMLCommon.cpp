/*
 * Builds escaped XML attribute and element text, reads typed values from parsed nodes, and turns
 * marked tokens into HTML for display. The attribute builders end in XMLAttributeText, which
 * escapes through XMLEscape; the readers fetch a text first and then convert it, falling back to a
 * default, to 0 or to an exception. ExpandMarkedTokens passes FormatMarkedToken as the callback,
 * and that one sorts each part with IsXMLDateTime before it converts and formats it. The shared
 * state is the optional token format, which is read and written under a mutex, so tokens can be
 * expanded while another thread sets it.
 */
#include "foundation/untXMLCommon.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

namespace {

// The character at a position counted from 1; none beyond the end.
bool CharAt(const QString &AText, int APosition, QChar AChar)
{
    // The length test must come first, because it keeps a short text from being indexed beyond its
    // end. Positions start at 1, so 0 must not be passed.
    return APosition <= AText.size() && AText[APosition - 1] == AChar;
}

// The decimal whole number at a position counted from 1, read as far as the text goes. Only the
// digits 0-9 make a field: a sign, a blank or a hexadecimal "$" make it 0.
int Field(const QString &AText, int APosition, int ALength)
{
    // A field wholly beyond the end leaves the loop without a turn and gives 0. The callers ask
    // for four characters at most, so the value cannot overflow an int.
    int value = 0;
    for (const QChar c : AText.mid(APosition - 1, ALength)) {
        if (c < u'0' || c > u'9')
            return 0;
        // "023" runs through 0, 2 and 23.
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

bool IsXMLDateTime(const QString &AText)
{
    // Only the marks are tested, not the digits between them: "2024-03-05T10:20:30" has "-" at 5
    // and 8, "T" at 11 and ":" at 14 and 17. Once the three date marks match, the time marks alone
    // decide; the time-of-day shape is not tried any more.
    if (CharAt(AText, 5, u'-') && CharAt(AText, 8, u'-') && CharAt(AText, 11, u'T'))
        return CharAt(AText, 14, u':') && CharAt(AText, 17, u':');
    return CharAt(AText, 3, u':') && CharAt(AText, 6, u':');
}

TDateTime XMLToDateTime(const QString &AText, bool ARaise)
{
    // An empty text gives 0 even when ARaise is set.
    if (AText.isEmpty())
        return 0;
    try {
        // A "-" anywhere selects the date form, with the time added only when a "T" is present
        // too; without "-", a ":" selects the time of day.
        if (AText.contains(QLatin1Char('-'))) {
            const TDateTime date = EncodeDate(Field(AText, 1, 4), Field(AText, 6, 2), Field(AText, 9, 2));
            if (!AText.contains(QLatin1Char('T')))
                return date;
            // Before day 0 (1899-12-30) the time of day counts away from it, as DecodeTime reads it.
            const TDateTime time = EncodeTime(Field(AText, 12, 2), Field(AText, 15, 2), Field(AText, 18, 2), Field(AText, 21, 3));
            // Day -1 at 06:00 is -1.25. Adding the time would give -0.75, whose whole part is day
            // 0.
            return date < 0 ? date - time : date + time;
        }
        if (AText.contains(QLatin1Char(':')))
            return EncodeTime(Field(AText, 1, 2), Field(AText, 4, 2), Field(AText, 7, 2), Field(AText, 10, 3));
        // A text with neither mark is not an error: it gives 0 whatever ARaise says.
        return 0;
    } catch (const EConvertError &) {
        // Only conversion errors are turned into 0; other exceptions pass through.
        if (ARaise)
            throw;
        return 0;
    }
}

namespace {

// Guards gMarkedTokenFormat; hold it for each read or write of the optional.
std::mutex gMarkedTokenLock;
std::optional<TMarkedTokenFormat> gMarkedTokenFormat;

// Returns a copy, so the caller formats without holding the lock. The inner block releases the
// lock before the system locale is queried, which happens anew on each call while no format is
// set.
TMarkedTokenFormat CurrentMarkedTokenFormat()
{
    {
        std::lock_guard lock(gMarkedTokenLock);
        if (gMarkedTokenFormat)
            return *gMarkedTokenFormat;
    }
    return TMarkedTokenFormat::System();
}

// Limited to ASCII, unlike QChar::isDigit, which accepts digits of other scripts; takeDigits
// narrows each accepted character to a char and relies on this.
bool IsDigit(QChar AChar) { return AChar >= u'0' && AChar <= u'9'; }

// Blanks, a sign, digits with an optional separator and digits (one digit at least), an
// optional exponent, blanks; the grammar is checked before anything converts, so that nothing
// else ("inf", "nan", hexadecimal, grouping) can slip through the conversion.
std::optional<Extended> TryTextToFloat(const QString &AText, QChar ADecimalSeparator)
{
    // The text is rewritten into the form std::from_chars expects while it is checked: with "," as
    // separator, " -1,5e+3 " becomes "-1.5e+3" and gives -1500.
    qsizetype i = 0;
    const qsizetype n = AText.size();
    const auto skipBlanks = [&] {
        while (i < n && AText[i] == u' ')
            ++i;
    };
    // Copies a run of digits and tells whether there was at least one.
    const auto takeDigits = [&](std::string &ATo) {
        const qsizetype start = i;
        while (i < n && IsDigit(AText[i]))
            ATo += char(AText[i++].unicode());
        return i > start;
    };
    std::string number;
    skipBlanks();
    // A leading plus is consumed but not copied, since std::from_chars accepts only a minus there.
    if (i < n && (AText[i] == u'+' || AText[i] == u'-'))
        if (AText[i++] == u'-')
            number += '-';
    bool digits = takeDigits(number);
    if (i < n && AText[i] == ADecimalSeparator) {
        ++i;
        number += '.';
        // takeDigits must stand on the left of the "or": the other way round, digits before the
        // separator would short-circuit it and the fraction would stay unread. Thus "5." and ".5"
        // both pass, while "." alone fails below.
        digits = takeDigits(number) || digits;
    }
    if (!digits)
        return std::nullopt;
    if (i < n && (AText[i] == u'e' || AText[i] == u'E')) {
        ++i;
        number += 'e';
        if (i < n && (AText[i] == u'+' || AText[i] == u'-'))
            number += char(AText[i++].unicode());
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (!takeDigits(number))
            return std::nullopt;
    }
    skipBlanks();
    // Anything left over, such as a thousand separator or a unit, refuses the whole text rather
    // than giving the number in front of it.
    if (i != n)
        return std::nullopt;
    Extended value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number outside the range of the type is reported as an error here and so gives no value.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

// A sign and decimal digits that fit 64 bits, with white space around them.
std::optional<std::int64_t> TryDecimalInt64(const QString &AText)
{
    const QString text = AText.trimmed();
    // Index of the first digit: 1 after a sign, else 0. A text with nothing from there on, empty
    // or a lone sign, is refused.
    const qsizetype first = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (text.size() == first)
        return std::nullopt;
    for (qsizetype i = first; i < text.size(); ++i)
        if (!IsDigit(text[i]))
            return std::nullopt;
    bool ok = false;
    // The characters are known to be digits by now, so what can still fail is the range:
    // 9223372036854775808 is one too many and leaves ok false.
    const qlonglong value = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

} // namespace

QString XMLEscape(const QString &AText, bool AUnescape, bool AKeepAmpersands)
{
    QString result = AText;
    if (AUnescape) {
        result.replace(QLatin1String("&lt;"), QLatin1String("<"));
        result.replace(QLatin1String("&gt;"), QLatin1String(">"));
        result.replace(QLatin1String("&quot;"), QLatin1String("\""));
        result.replace(QLatin1String("&apos;"), QLatin1String("'"));
        // The ampersand comes last: "&amp;lt;" must become "&lt;", and doing it first would go on
        // to turn that into "<".
        if (!AKeepAmpersands)
            result.replace(QLatin1String("&amp;"), QLatin1String("&"));
        return result;
    }
    // The ampersand comes first, or the ones brought in by the entities below would be escaped
    // again, "<" ending as "&amp;lt;".
    if (!AKeepAmpersands)
        result.replace(QLatin1String("&"), QLatin1String("&amp;"));
    result.replace(QLatin1String("<"), QLatin1String("&lt;"));
    result.replace(QLatin1String(">"), QLatin1String("&gt;"));
    result.replace(QLatin1String("\""), QLatin1String("&quot;"));
    result.replace(QLatin1String("'"), QLatin1String("&apos;"));
    return result;
}

QString XMLAttributeText(const QString &AName, const QString &AValue)
{
    // Escaping has to precede the character references, whose own ampersands would otherwise be
    // escaped too.
    QString value = XMLEscape(AValue, false);
    value.replace(QLatin1Char('\t'), QLatin1String("&#9;"));
    value.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    value.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return AName + QLatin1String("=\"") + value + QLatin1Char('"');
}

QString XMLElementText(const QString &AElementName, const QString &AContent, const QString &AAttributeText)
{
    // Content and attribute text go in as given, because they may hold markup already built; plain
    // text must be escaped by the caller. In the patterns, "%0:s" takes the first argument again
    // for the closing tag.
    if (!AContent.isEmpty() && !AAttributeText.isEmpty())
        return Format(QStringLiteral("<%s %s>%s</%0:s>"), {AElementName, AAttributeText, AContent});
    if (!AContent.isEmpty())
        return Format(QStringLiteral("<%s>%s</%0:s>"), {AElementName, AContent});
    if (!AAttributeText.isEmpty())
        return Format(QStringLiteral("<%s %s/>"), {AElementName, AAttributeText});
    return Format(QStringLiteral("<%s/>"), {AElementName});
}

QString AppendXMLAttribute(const QString &AText, const QString &AName, const QString &AValue, const QString &ADefault)
{
    if (AValue == ADefault)
        return AText;
    return AText + (AText.isEmpty() ? QString() : QStringLiteral(" ")) + XMLAttributeText(AName, AValue);
}

QString AppendXMLAttribute(const QString &AText, const QString &AName, std::int64_t AValue, std::int64_t ADefault)
{
    // The default has been dealt with here, so an empty one is passed on; the digits never equal
    // it and the attribute is written.
    return AValue == ADefault ? AText : AppendXMLAttribute(AText, AName, QString::number(AValue), QString());
}

QString ReadXMLAttribute(const plat::XmlNode &ANode, const QString &AName, const QString &ADefault)
{
    // An attribute that is present but empty gives the empty text, not the default.
    return ANode.HasAttribute(AName) ? ANode.Attribute(AName) : ADefault;
}

bool ReadXMLAttributeBool(const plat::XmlNode &ANode, const QString &AName, bool ADefault)
{
    const QString text = ReadXMLAttribute(ANode, AName, QString());
    if (text.isEmpty())
        return ADefault;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    int whole = 0;
    // Whole numbers are tried first, then decimals with "." as separator, so "0.0" is false and
    // "0.5" is true.
    if (TryStrToInt(text, whole))
        return whole != 0;
    if (const std::optional<Extended> number = TryTextToFloat(text, QLatin1Char('.')))
        return *number != 0;
    return ADefault;
}

int ReadXMLAttributeInt(const plat::XmlNode &ANode, const QString &AName, int ADefault)
{
    const QString text = ReadXMLAttribute(ANode, AName, QString());
    if (text.isEmpty())
        return ADefault;
    // The time of day is cut off: "1899-12-31T12:00:00" is 1.5 and gives 1. An invalid date gives
    // 0 rather than ADefault.
    if (text.contains(QLatin1Char('T')))
        return int(std::trunc(XMLToDateTime(text, false)));
    return StrToIntDef(text, 0);
}

QString ReadXMLChildText(const plat::XmlNode &ANode, const QString &AName, bool AAllowDefault, const QString &ADefault)
{
    plat::XmlNode found;
    // The node's own name is tested before its children, so a caller may pass either the element
    // itself or its parent.
    if (ANode.NodeName() == AName)
        found = ANode;
    else if (ANode.HasChildNodes())
        found = ANode.FindNode(AName);
    // An element that exists but is empty counts as found and gives its empty text.
    if (found)
        return found.Text();
    if (AAllowDefault)
        return ADefault;
    throw Exception(Format(QStringLiteral("%s String Node Not Found In %s"), {AName, ANode.NodeName()}));
}

std::int64_t ReadXMLChildInt64(const plat::XmlNode &ANode, const QString &AName, bool AAllowDefault,
                               std::int64_t ADefault)
{
    // Unlike ReadXMLChildText, this looks at the children only, never at the node's own name.
    const plat::XmlNode found = ANode.HasChildNodes() ? ANode.FindNode(AName) : plat::XmlNode();
    if (!found) {
        if (AAllowDefault)
            return ADefault;
        throw Exception(Format(QStringLiteral("%s Integer Node Not Found In %s"), {AName, ANode.NodeName()}));
    }
    if (const std::optional<std::int64_t> value = TryDecimalInt64(found.Text()))
        return *value;
    // The element exists but holds no 64-bit decimal number; the default covers this case as well
    // as the absent one, and the exceptions tell the two apart.
    if (AAllowDefault)
        return ADefault;
    throw Exception(Format(QStringLiteral("Error Retrieving %s Integer Value From %s"), {AName, ANode.NodeName()}));
}

QString ColorToXMLText(TColor AColor)
{
    // Red is the lowest byte: 0xFF8040 gives "64,128,255". The unsigned copy keeps the shifts free
    // of a sign.
    const std::uint32_t rgb = std::uint32_t(AColor);
    return Format(QStringLiteral("%d,%d,%d"), {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)});
}

TColor XMLTextToColor(const QString &AText)
{
    const QStringList parts = AText.split(QLatin1Char(','));
    std::uint32_t result = 0;
    // Part i lands in byte i, so "64,128,255" gives 0xFF8040. The mask keeps a large part out of
    // its neighbours: 300 counts as 44. Parts after the third are ignored.
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        result |= (std::uint32_t(StrToIntDef(parts[i], 0)) & 0xFF) << (8 * i);
    return TColor(result);
}

Extended TextToFloatSep(const QString &AText, QChar ADecimalSeparator, QChar AThousandSeparator, Extended ADefault)
{
    return TryTextToFloat(AText, ADecimalSeparator.isNull() ? QChar(u'.') : ADecimalSeparator).value_or(ADefault);
}

Extended TextToFloatSep(const QString &AText, QChar ADecimalSeparator, QChar AThousandSeparator)
{
    return TextToFloatSep(AText, ADecimalSeparator, AThousandSeparator, 0);
}

TMarkedTokenFormat TMarkedTokenFormat::System()
{
    const QLocale locale = QLocale::system();
    TMarkedTokenFormat result;
    result.Locale = locale;
    result.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    // Qt's long time form may end in a time-zone name ("t"); the tokens show the clock time only.
    result.LongTimeFormat = locale.timeFormat(QLocale::LongFormat).remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b"))).trimmed();
    // A locale without a decimal point keeps the "." of the member's default.
    if (!locale.decimalPoint().isEmpty())
        result.DecimalSeparator = locale.decimalPoint().front();
    // A null character stands for "no grouping", and FormatMarkedNumber then leaves the digits
    // unseparated.
    result.ThousandSeparator = locale.groupSeparator().isEmpty() ? QChar() : locale.groupSeparator().front();
    return result;
}

void SetMarkedTokenFormat(std::optional<TMarkedTokenFormat> AFormat)
{
    // A token already being formatted keeps the copy it took; the change shows from the next one
    // on.
    std::lock_guard lock(gMarkedTokenLock);
    gMarkedTokenFormat = std::move(AFormat);
}

QString FormatMarkedNumber(Extended AValue, QChar ADecimalSeparator, QChar AThousandSeparator)
{
    // Infinity and NaN have no digits to take apart below.
    if (!std::isfinite(AValue))
        return QString::number(double(AValue));
    // Fifteen significant digits, then at most fifteen decimals, as the pattern shows them.
    char buffer[64];
    // Precision 14 means one digit before the point and 14 after it: 1234.5 becomes
    // "1.23450000000000e+03". The text is at most some two dozen characters, so the buffer cannot
    // run out.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, AValue, std::chars_format::scientific, 14);
    const std::string text(buffer, written.ptr);
    const std::size_t e = text.find('e');
    std::string digits;
    // Drops the sign and the point; the sign is put back at the end.
    for (std::size_t i = 0; i < e; ++i)
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            digits += text[i];
    const int exponent = std::stoi(text.substr(e + 1));
    const int point = exponent + 1; // digits before the decimal point
    std::string whole;
    std::string fraction;
    // For 1234.5 the exponent 3 makes point 4, which splits the digits into "1234" and "5" with
    // zeros. For 0.05 the point is -1, so one zero goes before the digits; for 1e15 it is 16, so
    // one zero goes after the fifteen.
    if (point <= 0) {
        whole = "0";
        fraction = std::string(std::size_t(-point), '0') + digits;
    } else if (point >= int(digits.size())) {
        whole = digits + std::string(std::size_t(point) - digits.size(), '0');
    } else {
        whole = digits.substr(0, std::size_t(point));
        fraction = digits.substr(std::size_t(point));
    }
    // Only values below 0.1 in size get here, as their leading zeros push the fraction past 15
    // places.
    if (fraction.size() > 15) {
        const bool roundUp = fraction[15] >= '5';
        fraction.resize(15);
        if (roundUp) {
            // Whole part and fraction are joined so that a carry can run through both: 0.0
            // followed by fourteen nines and a 5 rounds up to 0.1.
            std::string all = whole + fraction;
            int i = int(all.size()) - 1;
            while (i >= 0 && all[std::size_t(i)] == '9')
                all[std::size_t(i--)] = '0';
            if (i >= 0)
                ++all[std::size_t(i)];
            else
                all.insert(all.begin(), '1');
            whole = all.substr(0, all.size() - 15);
            fraction = all.substr(all.size() - 15);
        }
    }
    // Must follow the rounding, which can leave new zeros at the end.
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    const std::size_t firstDigit = whole.find_first_not_of('0');
    whole = firstDigit == std::string::npos ? "0" : whole.substr(firstDigit);

    QString result;
    // Tested on the digits left after rounding, so a tiny negative value shows as "0" and not
    // "-0".
    if (AValue < 0 && (whole != "0" || !fraction.empty()))
        result += QLatin1Char('-');
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A separator goes where the digits still to come are a multiple of three: in "1234567"
        // before the 2 and the 5.
        if (i > 0 && (whole.size() - i) % 3 == 0 && !AThousandSeparator.isNull())
            result += AThousandSeparator;
        result += QLatin1Char(whole[i]);
    }
    if (!fraction.empty())
        result += ADecimalSeparator + QString::fromLatin1(fraction.c_str());
    return result;
}

void FormatMarkedToken(QString &AToken, std::intptr_t AData)
{
    // Taken once, so that all parts of a token use the same format even if it is changed
    // meanwhile.
    const TMarkedTokenFormat format = CurrentMarkedTokenFormat();
    QString color;
    QString output;
    const auto surrounded = [](const QString &APart, QChar AMark) {
        // A part that is just the mark both starts and ends with it; the first test leaves it as
        // literal text.
        return APart != QString(AMark) && APart.startsWith(AMark) && APart.endsWith(AMark);
    };
    for (const QString &part : AToken.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (surrounded(part, u'%')) {
            // A colour adds no output itself: it wraps the whole token at the end, wherever it
            // stands, and the last one given wins.
            color = QString(part).remove(QLatin1Char('%'));
        } else if (surrounded(part, u'*')) {
            output += Format(QStringLiteral("<img transp src=\"%s\" border=\"0\" align=\"top\"/>"),
                             {QString(part).remove(QLatin1Char('*')).trimmed()});
        } else if (IsXMLDateTime(part)) {
            // Date-times are sorted out before the test for ".", since their milliseconds follow a
            // point and would make them look like numbers.
            const TDateTime value = XMLToDateTime(part, false);
            int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
            DecodeTime(value, hour, minute, second, msec);
            QString date;
            // Day 0 means a time of day alone, so no date and no blank are shown.
            if (std::trunc(value) != 0) {
                DecodeDate(value, year, month, day);
                date = format.Locale.toString(QDate(year, month, day), format.ShortDateFormat);
            }
            output += date + (date.isEmpty() ? QString() : QStringLiteral(" "))
                      + format.Locale.toString(QTime(hour, minute, second, msec), format.LongTimeFormat);
        } else if (part.contains(QLatin1Char('.'))) {
            // The token is written with "." whatever the locale; only the output uses the format's
            // separators. With the default ones, "1234.5" shows as "1,234.5".
            output += FormatMarkedNumber(TextToFloatSep(part, u'.', u',', 0), format.DecimalSeparator,
                                         format.ThousandSeparator);
        } else {
            output += part;
        }
    }
    AToken = color.isEmpty() ? output : Format(QStringLiteral("<font color=\"%s\">%s</font>"), {color, output});
}

QString ExpandMarkedTokens(const QString &AText)
{
    return ReplaceMarkedTokens(AText, QStringLiteral("#!"), QStringLiteral("!#"), FormatMarkedToken, 0);
}
