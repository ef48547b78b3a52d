#pragma once

// The fourteen kinds of log and status lines and their names.

#include <cstdint>

#include <QString>

using TMessageType = std::uint8_t;

enum : TMessageType {
    mtComplete,
    mtError,
    mtAlert,
    mtIdea,
    mtInformation,
    mtDisallowed,
    mtQuestion,
    mtWarning,
    mtKey,
    mtPadlock,
    mtSend,
    mtReceive,
    mtHeartbeat,
    mtDebug,
};

// The kind's name: from the string table when AResourceString is set (translatable), else the
// fixed English name. Codes above 13 give an empty text.
QString MessageTypeName(TMessageType AType, bool AResourceString);
