#pragma once

// Text helpers for the XML forms of the shared library: attribute and element builders that
// leave out default values, escaping, typed readers over parsed documents, the colour and
// date-time text forms, a float reader with chosen separators, and the expansion of tokens
// marked with "#!" and "!#" into HTML. The date-time form is yyyy-mm-ddThh:nn:ss.zzz, or
// hh:nn:ss.zzz for a time of day.

#include <concepts>
#include <cstdint>
#include <optional>

#include <QLocale>
#include <QString>

#include "foundation/SysUtils.h"
#include "foundation/ZelUtils.h"
#include "platform/xml/xml.h"

// True when the text has the shape of a date with a time, or of a time of day.
bool IsXMLDateTime(const QString &AText);

// The fields are taken by position; a field that is not a whole number, or lies beyond the end,
// counts as 0. An invalid date or time gives 0, or raises EConvertError when ARaise is set.
TDateTime XMLToDateTime(const QString &AText, bool ARaise);

// --- Attribute and element text -------------------------------------------------------------

// name="value" with the value escaped; TAB, LF and CR in the value are written as character
// references, so that a parser reads them back rather than blanks.
QString XMLAttributeText(const QString &AName, const QString &AValue);
// "<name attributes>content</name>", "<name>content</name>", "<name attributes/>" or "<name/>".
QString XMLElementText(const QString &AElementName, const QString &AContent, const QString &AAttributeText);

// The attribute text extended by name="value" (after a blank when it is not empty), unless the
// value equals the default.
QString AppendXMLAttribute(const QString &AText, const QString &AName, const QString &AValue, const QString &ADefault);
QString AppendXMLAttribute(const QString &AText, const QString &AName, std::int64_t AValue, std::int64_t ADefault);
// Only a real bool takes this form: a character pointer would otherwise turn into one.
template <typename T>
    requires std::same_as<T, bool>
QString AppendXMLAttribute(const QString &AText, const QString &AName, T AValue, T ADefault)
{
    return AValue == ADefault ? AText
                              : AppendXMLAttribute(AText, AName, AValue ? QStringLiteral("True") : QStringLiteral("False"), QString());
}

// Escapes (or unescapes) the five predefined entities; with AKeepAmpersands the ampersand is
// left alone both ways. Numeric character references are not touched.
QString XMLEscape(const QString &AText, bool AUnescape, bool AKeepAmpersands = false);

// --- Readers ----------------------------------------------------------------------------------
// The document decodes entities once; the readers return the decoded text as it is, so that
// whatever the writers above stored reads back unchanged.

QString ReadXMLAttribute(const plat::XmlNode &ANode, const QString &AName, const QString &ADefault);
// "True"/"False" in any case, or a number (0 is false); anything else gives the default.
bool ReadXMLAttributeBool(const plat::XmlNode &ANode, const QString &AName, bool ADefault);
// A whole number; a text holding "T" is read as a date-time and gives its day number; any other
// text that is no whole number gives 0. Absent or empty gives the default.
int ReadXMLAttributeInt(const plat::XmlNode &ANode, const QString &AName, int ADefault);
// The text of the node itself when it has that name, else of its first child element of that
// name. Not found: the default with AAllowDefault, else Exception "%s String Node Not Found In %s".
QString ReadXMLChildText(const plat::XmlNode &ANode, const QString &AName, bool AAllowDefault, const QString &ADefault);
// The decimal number of the first child element of that name. Not found, or not a number: the
// default with AAllowDefault, else Exception "%s Integer Node Not Found In %s" or
// "Error Retrieving %s Integer Value From %s".
std::int64_t ReadXMLChildInt64(const plat::XmlNode &ANode, const QString &AName, bool AAllowDefault,
                               std::int64_t ADefault);

// --- Colours and numbers ----------------------------------------------------------------------

// "r,g,b" of the three low bytes; the top byte is dropped.
QString ColorToXMLText(TColor AColor);
// Three comma-separated numbers, each cut to its low byte; missing or bad parts count as 0.
TColor XMLTextToColor(const QString &AText);

using Extended = long double;

// Blanks, a sign, digits with an optional decimal separator and digits, an optional exponent,
// blanks. A zero character selects "." (decimal) or "," (thousands). Thousand separators are
// never accepted; neither are "inf", "nan" or hexadecimal. A text that does not convert gives
// the default.
Extended TextToFloatSep(const QString &AText, QChar ADecimalSeparator, QChar AThousandSeparator, Extended ADefault);
Extended TextToFloatSep(const QString &AText, QChar ADecimalSeparator, QChar AThousandSeparator);

// --- Marked tokens ----------------------------------------------------------------------------

// The forms in which marked tokens show dates, times and numbers; dates and times in Qt's
// format syntax.
struct TMarkedTokenFormat {
    QLocale Locale = QLocale::c();
    QString ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');

    // The system locale's short date and long time (without a time zone) and its separators.
    static TMarkedTokenFormat System();
};
// Fixes the forms (tests); no value returns to the system's.
void SetMarkedTokenFormat(std::optional<TMarkedTokenFormat> AFormat);

// Every "#!token!#" replaced by FormatMarkedToken of the token.
QString ExpandMarkedTokens(const QString &AText);
// Parts separated by "|": %colour%, *image*, a date-time, a number (holds "."), or literal text.
void FormatMarkedToken(QString &AToken, std::intptr_t AData);
// AValue as "#,##0.###############" after rounding it to 15 significant digits.
QString FormatMarkedNumber(Extended AValue, QChar ADecimalSeparator, QChar AThousandSeparator);
