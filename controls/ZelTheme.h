#pragma once

// The suite's colour scheme: read and saved under the common registry key of the suite, and
// the skin palette the suite uses.

#include <cstdint>

#include <QString>

#include "foundation/ZelUtils.h"

namespace plat {
class Skin;
}

enum TdxRibbonColorSchemeAccent : std::uint8_t { rcsaYellow, rcsaBlue, rcsaGreen, rcsaOrange, rcsaPurple };

struct TZelColorScheme {
    TdxRibbonColorSchemeAccent FAccent = rcsaGreen;
    QString FName = QStringLiteral("Light");
};

class TZelTheme {
public:
    TZelTheme() = delete;

    // "Light" or "Dark" as stored (any case); "Light" for anything else.
    static QString GetColorSchemeName();
    static TZelColorScheme GetColorScheme();
    static QString GetSkinPalette();
    // The skin's "FormColor"; clBtnFace without a skin.
    static TColor GetFormColor(const plat::Skin *ASkin);
    // The same for the skin of the root look-and-feel's painter.
    static TColor GetFormColor();
    static void SaveColorScheme(const QString &AColorScheme);
    static void SaveColorScheme(const TZelColorScheme &AColorScheme);
};

// The display names of the accents, by ordinal (filled at the unit's start).
QString AccentDisplayName(TdxRibbonColorSchemeAccent AAccent);

void ZelThemeInitialization();
void ZelThemeFinalization();
