/*
 * Turns values into text and back, and dates into day numbers and back, keeping nothing between
 * calls. Format walks its pattern once with one cursor over the characters and another over the
 * arguments, and throws at the first mismatch. The Try functions answer bad input with false and
 * leave their output untouched; EncodeDate and EncodeTime wrap them and throw instead, and
 * StrToIntDef substitutes a default. A date and a time share one double, which the Decode
 * functions split into whole part and fraction.
 */
#include "foundation/SysUtils.h"

#include <cmath>

#include <QDateTime>

namespace {

[[noreturn]] void FormatError(const QString &AFormat)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(AFormat));
}

QString Pad(const QString &AText, int AWidth, bool ALeftJustify)
{
    if (AText.size() >= AWidth)
        return AText;
    const QString fill(AWidth - AText.size(), QLatin1Char(' '));
    return ALeftJustify ? AText + fill : fill + AText;
}

// APrecision is a minimum digit count, filled with zeros: 7 with 3 gives "007". A negative value,
// which Format uses for "no precision", adds nothing.
QString Digits(std::uint64_t AValue, int ABase, int APrecision)
{
    QString digits = QString::number(AValue, ABase).toUpper();
    if (APrecision > digits.size())
        digits.prepend(QString(APrecision - digits.size(), QLatin1Char('0')));
    return digits;
}

} // namespace

QString Format(const QString &AFormat, std::initializer_list<FormatArg> AArgs)
{
    const FormatArg *args = AArgs.begin();
    const int count = int(AArgs.size());
    QString result;
    result.reserve(AFormat.size() + 16 * count);
    int next = 0;
    int i = 0;
    const int n = AFormat.size();
    while (i < n) {
        const QChar c = AFormat[i];
        if (c != QLatin1Char('%')) {
            result += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= n)
            FormatError(AFormat);
        if (AFormat[i] == QLatin1Char('%')) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        // optional index, "-", width, precision
        auto readNumber = [&](int &AValue) {
            bool any = false;
            AValue = 0;
            while (i < n && AFormat[i].isDigit() && AFormat[i].unicode() < 128) {
                AValue = AValue * 10 + (AFormat[i].unicode() - '0');
                // Tested after each digit, so AValue cannot overflow: it is at most 10000009 when
                // it gets here.
                if (AValue > 1000000)
                    FormatError(AFormat);
                ++i;
                any = true;
            }
            return any;
        };
        int number = 0;
        bool haveNumber = readNumber(number);
        // The colon alone tells an index from a width. "%1:5d" moves the argument cursor to 1 and
        // then reads 5 as the width; "%5d" already has its width and skips the search for "-".
        if (haveNumber && i < n && AFormat[i] == QLatin1Char(':')) {
            next = number;
            ++i;
            haveNumber = false;
        }
        bool left = false;
        if (!haveNumber && i < n && AFormat[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = -1;
        if (haveNumber)
            width = number;
        else if (readNumber(number))
            width = number;
        int precision = -1;
        if (i < n && AFormat[i] == QLatin1Char('.')) {
            ++i;
            if (!readNumber(precision))
                precision = 0;
        }
        if (i >= n)
            FormatError(AFormat);
        const QChar type = AFormat[i].toLower();
        ++i;
        // An index also redirects the placeholders after it: "%1:s %s" uses arguments 1 and 2. A
        // bad index and a run past the last argument are both caught here.
        if (next < 0 || next >= count)
            FormatError(AFormat);
        const auto &value = args[next++].Value();
        QString piece;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            if (!std::holds_alternative<std::int64_t>(value))
                FormatError(AFormat);
            std::int64_t v = std::get<std::int64_t>(value);
            if (type == QLatin1Char('u'))
                v = std::int64_t(std::uint32_t(v));
            const bool negative = v < 0;
            // Unsigned subtraction gives the magnitude even of the lowest 64-bit value, whose
            // negation no signed one can hold. The sign is added after the zeros, so "%.3d" shows
            // -5 as "-005".
            const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
            piece = Digits(magnitude, 10, precision);
            if (negative)
                piece.prepend(QLatin1Char('-'));
            break;
        }
        case 'x': {
            if (!std::holds_alternative<std::int64_t>(value))
                FormatError(AFormat);
            std::int64_t v = std::get<std::int64_t>(value);
            // Delphi shows a negative 32-bit integer as its two's complement.
            const std::uint64_t bits = (v < 0 && v >= INT32_MIN) ? std::uint64_t(std::uint32_t(v)) : std::uint64_t(v);
            // So -1 prints as "FFFFFFFF", while a value below the 32-bit range keeps all 16
            // digits.
            piece = Digits(bits, 16, precision);
            break;
        }
        case 's': {
            if (!std::holds_alternative<QString>(value))
                FormatError(AFormat);
            piece = std::get<QString>(value);
            // For text the precision is a maximum length: "%.3s" cuts "abcdef" to "abc".
            if (precision >= 0 && piece.size() > precision)
                piece.truncate(precision);
            break;
        }
        case 'f': {
            double v;
            if (std::holds_alternative<double>(value))
                v = std::get<double>(value);
            else
                FormatError(AFormat);
            piece = QString::number(v, 'f', precision < 0 ? 2 : precision);
            break;
        }
        default:
            FormatError(AFormat);
        }
        // Padding comes last, so the width counts the sign and the filled zeros too.
        result += width > 0 ? Pad(piece, width, left) : piece;
    }
    return result;
}

bool IsLeapYear(int AYear)
{
    return (AYear % 4 == 0) && ((AYear % 100 != 0) || (AYear % 400 == 0));
}

int DaysInMonth(int AYear, int AMonth)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (AMonth < 1 || AMonth > 12)
        return 0;
    return days[AMonth - 1] + ((AMonth == 2 && IsLeapYear(AYear)) ? 1 : 0);
}

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &ADate)
{
    if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1 || ADay > DaysInMonth(AYear, AMonth))
        return false;
    int days = ADay;
    for (int m = 1; m < AMonth; ++m)
        days += DaysInMonth(AYear, m);
    // Counts the full years before the date. For 1900-01-01, y is 1899: 693135 + 474 - 18 + 4 + 1
    // = 693596, and less 693594 that is day 2.
    const int y = AYear - 1;
    // days from 0001-01-01 to the date, minus the days up to 1899-12-30
    const long long total = (long long)y * 365 + y / 4 - y / 100 + y / 400 + days;
    ADate = double(total - 693594);
    return true;
}

bool TryEncodeTime(int AHour, int AMin, int ASec, int AMSec, TDateTime &ATime)
{
    if (AHour < 0 || AHour > 23 || AMin < 0 || AMin > 59 || ASec < 0 || ASec > 59 || AMSec < 0 || AMSec > 999)
        return false;
    ATime = (AHour * 3600000.0 + AMin * 60000.0 + ASec * 1000.0 + AMSec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay)
{
    TDateTime d;
    if (!TryEncodeDate(AYear, AMonth, ADay, d))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return d;
}

TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec)
{
    TDateTime t;
    if (!TryEncodeTime(AHour, AMin, ASec, AMSec, t))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return t;
}

void DecodeDate(TDateTime ADate, int &AYear, int &AMonth, int &ADay)
{
    // The day is the whole part: before day 0 the fraction is a time of day counted away from it.
    long long days = (long long)std::trunc(ADate) + 693594; // days since 0001-01-01 as day 1
    if (days <= 0) {
        AYear = AMonth = ADay = 0;
        return;
    }
    --days; // zero-based
    // Peels off cycles of 400, 100, 4 and 1 years, which have 146097, 36524, 1461 and 365 days.
    // The zero-based day makes each quotient the number of full cycles passed.
    long long y400 = days / 146097;
    days %= 146097;
    long long y100 = days / 36524;
    // The last day of a 400-year cycle would open a fifth century: for 2000-12-31, days is 146096
    // and the quotient 4. Holding it at 3 keeps the day in the century it ends; the test on y1
    // does the same for 31 December of a leap year.
    if (y100 == 4)
        y100 = 3;
    days -= y100 * 36524;
    long long y4 = days / 1461;
    days %= 1461;
    long long y1 = days / 365;
    if (y1 == 4)
        y1 = 3;
    days -= y1 * 365;
    AYear = int(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    AMonth = 1;
    while (days >= DaysInMonth(AYear, AMonth)) {
        days -= DaysInMonth(AYear, AMonth);
        ++AMonth;
    }
    ADay = int(days) + 1;
}

void DecodeTime(TDateTime ATime, int &AHour, int &AMin, int &ASec, int &AMSec)
{
    // The sign belongs to the day alone: -1.25 is day -1 at 06:00, which matches the trunc in
    // DecodeDate.
    const double fraction = std::fabs(ATime - std::trunc(ATime));
    // Rounding removes the binary error of the fraction. A time within half a millisecond of
    // midnight would become 24:00, so it is held at 23:59:59.999; DecodeDate would not have
    // counted the extra day.
    long long ms = (long long)std::llround(fraction * MSecsPerDay);
    if (ms >= (long long)MSecsPerDay)
        ms = (long long)MSecsPerDay - 1;
    AHour = int(ms / 3600000);
    AMin = int(ms / 60000 % 60);
    ASec = int(ms / 1000 % 60);
    AMSec = int(ms % 1000);
}

TDateTime Now()
{
    // The clock is read once, so that date and time belong to the same instant even around
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

QString Trim(const QString &AText)
{
    qsizetype first = 0, last = AText.size();
    while (first < last && AText[first] <= u' ')
        ++first;
    // The bound is first, so a text of blanks alone ends as empty text.
    while (last > first && AText[last - 1] <= u' ')
        --last;
    return AText.mid(first, last - first);
}

bool TryStrToInt(const QString &AText, int &AValue)
{
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n && AText[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (AText[i] == QLatin1Char('-') || AText[i] == QLatin1Char('+')))
        negative = AText[i++] == QLatin1Char('-');
    int base = 10;
    if (i < n && AText[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && AText[i] == QLatin1Char('0') && (AText[i + 1] == QLatin1Char('x') || AText[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Refuses text that ends before its first digit, such as "", "-", "$" or "0x".
    if (i >= n)
        return false;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = AText[i].unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        if (d < 0)
            return false;
        value = value * std::uint64_t(base) + std::uint64_t(d);
        // Tested for each digit, so the 64-bit sum cannot overflow however long the text is.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    // Hexadecimal is a bit pattern: "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1. Unsigned
    // negation also covers "-$80000000".
    if (base == 16) {
        const auto bits = std::int32_t(std::uint32_t(value));
        AValue = negative ? int(std::uint32_t(0) - std::uint32_t(bits)) : bits;
        return true;
    }
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    // Negating in 64 bits keeps that lowest value from overflowing.
    if (value > (negative ? 2147483648ull : 2147483647ull))
        return false;
    AValue = negative ? int(-std::int64_t(value)) : int(value);
    return true;
}

int StrToIntDef(const QString &AText, int ADefault)
{
    int value = 0;
    return TryStrToInt(AText, value) ? value : ADefault;
}
