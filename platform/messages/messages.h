#pragma once

// Messages registered by name: every caller that registers the same name (letters compared
// without case) gets the same number. The numbers are Qt's own custom event types, so a
// registered message can be posted as an event of that type.

#include <QString>

namespace plat {

// The number of the named message; 0 when no number is left or the name is empty.
unsigned RegisterWindowMessage(const QString &AName);

} // namespace plat
