#pragma once

// The small runtime layer that the system's units take for granted: the root class of objects
// handed around by their class, the root exception class, Format with Delphi placeholders, and
// TDateTime as days since 1899-12-30.

#include <cstdint>
#include <initializer_list>
#include <variant>

#include <QByteArray>
#include <QString>

#include "platform/error/error.h"

// Root of the classes whose objects are handed around as plain objects and told apart by their
// exact class (typeid), such as the items that the detail loader finds a helper for.
class TObject {
public:
    virtual ~TObject() = default;
};

// Root of the exceptions of the system's own units; carries the message the user sees.
class Exception : public plat::Error {
public:
    using plat::Error::Error;
};

// Raised by conversions and by Format on a placeholder that does not fit its argument.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Raised by a list for an index outside its items.
class EArgumentOutOfRangeException : public Exception {
public:
    using Exception::Exception;
};

// Raised by an operation that a class declares and its descendant does not provide.
class EAbstractError : public Exception {
public:
    using Exception::Exception;
};

// An operating-system error; its Code is the system's error code.
class EOSError : public Exception {
public:
    using Exception::Exception;
};

// One argument of Format: an integer, a text or a floating-point number.
class FormatArg {
public:
    FormatArg(int AValue) : FValue(std::int64_t(AValue)) {}
    FormatArg(unsigned AValue) : FValue(std::int64_t(AValue)) {}
    FormatArg(long AValue) : FValue(std::int64_t(AValue)) {}
    FormatArg(unsigned long AValue) : FValue(std::int64_t(AValue)) {}
    FormatArg(long long AValue) : FValue(std::int64_t(AValue)) {}
    FormatArg(unsigned long long AValue) : FValue(std::int64_t(AValue)) {}
    FormatArg(double AValue) : FValue(AValue) {}
    FormatArg(const QString &AValue) : FValue(AValue) {}
    FormatArg(const char *AValue) : FValue(QString::fromUtf8(AValue)) {}
    FormatArg(QChar AValue) : FValue(QString(AValue)) {}

    const std::variant<std::int64_t, double, QString> &Value() const { return FValue; }

private:
    std::variant<std::int64_t, double, QString> FValue;
};

// Delphi's Format: "%" ["index:"] ["-"] [width] ["." precision] type, with the types
// d (decimal), u (unsigned), x (upper-case hexadecimal), s (text), f (fixed), and "%%".
// A placeholder that does not match its argument raises EConvertError.
QString Format(const QString &AFormat, std::initializer_list<FormatArg> AArgs);

// The text without the characters of code 32 and below (blanks and control characters) at
// either end.
QString Trim(const QString &AText);

// Delphi's integer text: leading blanks, an optional sign, then decimal digits or hexadecimal
// digits after "$" or "0x"; nothing may follow. Decimal must fit 32 bits; hexadecimal up to
// 8 digits, wrapping into the negative range as a 32-bit pattern.
bool TryStrToInt(const QString &AText, int &AValue);
int StrToIntDef(const QString &AText, int ADefault);

// Whole days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;

bool IsLeapYear(int AYear);
int DaysInMonth(int AYear, int AMonth);
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &ADate);
bool TryEncodeTime(int AHour, int AMin, int ASec, int AMSec, TDateTime &ATime);
TDateTime EncodeDate(int AYear, int AMonth, int ADay);            // raises EConvertError
TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec);    // raises EConvertError
void DecodeDate(TDateTime ADate, int &AYear, int &AMonth, int &ADay);
void DecodeTime(TDateTime ATime, int &AHour, int &AMin, int &ASec, int &AMSec);
TDateTime Now();
