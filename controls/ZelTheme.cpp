/*
 * Keeps the suite's colour scheme, an accent and a name, in the registry under HKEY_CURRENT_USER
 * and answers questions about skin colours. Reads fall back to green and "Light" when the key or a
 * value is absent. The accents' display names live in a table that ZelThemeInitialization fills
 * and ZelThemeFinalization empties, so AccentDisplayName gives empty texts before the one and
 * after the other.
 */
#include "controls/ZelTheme.h"

#include "controls/LookAndFeel.h"
#include "foundation/ResourceStrings.h"
#include "foundation/ZelStrings.h"
#include "foundation/untRegistryUtils.h"

namespace {

const QString kCommonKey = QStringLiteral("\\Software\\Zelcora\\Common");
const QString kLight = QStringLiteral("Light");

// Indexed by the accent's ordinal, rcsaYellow at 0 to rcsaPurple at 4.
QString gAccentNames[5];

} // namespace

QString TZelTheme::GetColorSchemeName()
{
    TRegistryEx registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly(kCommonKey))
        return kLight;
    const QString name = registry.ReadStringDef(QStringLiteral("Name"), kLight);
    if (name.compare(kLight, Qt::CaseInsensitive) != 0 && name.compare(QLatin1String("Dark"), Qt::CaseInsensitive) != 0)
        return kLight;
    return name;
}

TZelColorScheme TZelTheme::GetColorScheme()
{
    TZelColorScheme scheme;
    TRegistryEx registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    // Without the key the scheme keeps the defaults of its own fields.
    if (registry.OpenKeyReadOnly(kCommonKey)) {
        const int accent = registry.ReadIntegerDef(QStringLiteral("Accent"), rcsaGreen);
        // An accent outside the five known ones is taken as green.
        scheme.FAccent = accent >= rcsaYellow && accent <= rcsaPurple ? TdxRibbonColorSchemeAccent(accent) : rcsaGreen;
        scheme.FName = registry.ReadStringDef(QStringLiteral("Name"), kLight);
    }
    return scheme;
}

QString TZelTheme::GetSkinPalette() { return QStringLiteral("Forest"); }

TColor TZelTheme::GetFormColor(const plat::Skin *ASkin)
{
    if (!ASkin)
        return clBtnFace;
    return ASkin->Color(QStringLiteral("FormColor"), clBtnFace);
}

TColor TZelTheme::GetFormColor()
{
    const plat::LookAndFeelPainter *painter = plat::RootLookAndFeel().Painter();
    const plat::Skin *skin = nullptr;
    // GetPainterData hands the skin back through its argument; a false result means there is none
    // to ask for a colour.
    if (!painter || !painter->GetPainterData(skin))
        return clBtnFace;
    return GetFormColor(skin);
}

void TZelTheme::SaveColorScheme(const QString &AColorScheme)
{
    TRegistryEx registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    // If the key cannot be opened, nothing is written and the stored scheme stays as it was.
    if (registry.OpenKey(kCommonKey, true))
        registry.WriteString(QStringLiteral("Name"), AColorScheme);
}

void TZelTheme::SaveColorScheme(const TZelColorScheme &AColorScheme)
{
    TRegistryEx registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (registry.OpenKey(kCommonKey, true)) {
        registry.WriteInteger(QStringLiteral("Accent"), AColorScheme.FAccent);
        registry.WriteString(QStringLiteral("Name"), AColorScheme.FName);
    }
}

QString AccentDisplayName(TdxRibbonColorSchemeAccent AAccent)
{
    // The enum's type is unsigned, so the upper bound is the only one to check; a cast value of 5
    // gives an empty text instead of reading past the table.
    return AAccent <= rcsaPurple ? gAccentNames[AAccent] : QString();
}

void ZelThemeInitialization()
{
    ZelStringsLinked();
    // The order must match the enum, because the accent's ordinal picks the name.
    const int ids[5] = {rsZelYellow, rsZelBlue, rsZelGreen, rsZelOrange, rsZelPurple};
    for (int i = 0; i < 5; ++i)
        gAccentNames[i] = ResourceStrings::Load(ids[i]);
}

void ZelThemeFinalization()
{
    for (QString &name : gAccentNames)
        name.clear();
}
