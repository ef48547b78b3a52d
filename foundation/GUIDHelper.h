#pragma once

// GUIDs and their braced text form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.

#include <cstdint>

#include <QString>

struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::uint8_t D4[8] = {};

    bool operator==(const TGUID &) const = default;
};

// An empty text gives the empty GUID; otherwise the text, trimmed, with or without braces.
// Raises EConvertError for anything else.
TGUID TextToGUID(const QString &AText);
// The 38-character braced text with upper-case digits; ANoBraces gives the 36 inside.
QString GUIDToText(const TGUID &AGUID);
QString GUIDToText(const TGUID &AGUID, bool ANoBraces);
