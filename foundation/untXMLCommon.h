#pragma once

// Text helpers for the XML forms of the shared library: the date-time text form
// (yyyy-mm-ddThh:nn:ss.zzz, or hh:nn:ss.zzz for a time of day).

#include <QString>

#include "foundation/SysUtils.h"

// True when the text has the shape of a date with a time, or of a time of day.
bool IsXMLDateTime(const QString &AText);

// The fields are taken by position; a field that is not a whole number, or lies beyond the end,
// counts as 0. An invalid date or time gives 0, or raises EConvertError when ARaise is set.
TDateTime XMLToDateTime(const QString &AText, bool ARaise);
