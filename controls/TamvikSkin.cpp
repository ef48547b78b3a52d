/*
 * Supplies two skins as colour tables plus grid glyphs drawn from those colours at run time, and
 * offers them to the look-and-feel layer. Initialisation gives the units loader the register and
 * unregister functions; registering creates one painter per skin, and each painter's constructor
 * loads its skin through LoadSkinResource by name. The names in kSkinNames tie this together: they
 * must match the resource names apart from case and are used again to unregister.
 */
#include "controls/TamvikSkin.h"

#include <QPainter>
#include <QStringList>

namespace {

using ColorTable = std::map<QString, TColor>;

// Colours are written as 0xRRGGBB and stored the platform's way (red in the lowest byte).
constexpr TColor Rgb(std::uint32_t ARgb)
{
    // Swaps the outer bytes and keeps green: 0x2E7D46 becomes 0x467D2E.
    return TColor(((ARgb >> 16) & 0xFF) | (ARgb & 0xFF00) | ((ARgb & 0xFF) << 16));
}

// "Forest": a deep green accent on neutral greys with a green cast.
const ColorTable kLightForest = {
    {QStringLiteral("FormColor"), Rgb(0xF2F5F1)},
    {QStringLiteral("FormTextColor"), Rgb(0x1E2B20)},
    {QStringLiteral("ContentColor"), Rgb(0xFFFFFF)},
    {QStringLiteral("AlternateContentColor"), Rgb(0xF3F7F2)},
    {QStringLiteral("ContentTextColor"), Rgb(0x1E2B20)},
    {QStringLiteral("HeaderTextColor"), Rgb(0x1B4D2A)},
    {QStringLiteral("HyperlinkTextColor"), Rgb(0x1F6B35)},
    {QStringLiteral("DisabledTextColor"), Rgb(0x8A968C)},
    {QStringLiteral("GroupColor"), Rgb(0xE4ECE2)},
    {QStringLiteral("HeaderColor"), Rgb(0xDCE6DA)},
    {QStringLiteral("DisabledEditorColor"), Rgb(0xEEF1ED)},
    {QStringLiteral("EmptyAreaColor"), Rgb(0xEEF3EC)},
    {QStringLiteral("ButtonColor"), Rgb(0xE6ECE4)},
    {QStringLiteral("ButtonTextColor"), Rgb(0x1E2B20)},
    {QStringLiteral("BorderColor"), Rgb(0xA9B8AB)},
    {QStringLiteral("HighlightColor"), Rgb(0x2E7D46)},
    {QStringLiteral("HighlightTextColor"), Rgb(0xFFFFFF)},
    {QStringLiteral("ToolTipColor"), Rgb(0xFBFDF9)},
    {QStringLiteral("ToolTipTextColor"), Rgb(0x1E2B20)},
};

// Carries the same keys as kLightForest. GridGroup fetches its colours with at(), which throws for
// a missing key, so the border, highlight, content and content text entries must stay in both
// tables.
const ColorTable kDarkForest = {
    {QStringLiteral("FormColor"), Rgb(0x1F2621)},
    {QStringLiteral("FormTextColor"), Rgb(0xE3EBE4)},
    {QStringLiteral("ContentColor"), Rgb(0x272F29)},
    {QStringLiteral("AlternateContentColor"), Rgb(0x2C352E)},
    {QStringLiteral("ContentTextColor"), Rgb(0xE3EBE4)},
    {QStringLiteral("HeaderTextColor"), Rgb(0xB7DEC0)},
    {QStringLiteral("HyperlinkTextColor"), Rgb(0x86D19A)},
    {QStringLiteral("DisabledTextColor"), Rgb(0x7D8A80)},
    {QStringLiteral("GroupColor"), Rgb(0x29322B)},
    {QStringLiteral("HeaderColor"), Rgb(0x323C34)},
    {QStringLiteral("DisabledEditorColor"), Rgb(0x2A312C)},
    {QStringLiteral("EmptyAreaColor"), Rgb(0x222A24)},
    {QStringLiteral("ButtonColor"), Rgb(0x323C34)},
    {QStringLiteral("ButtonTextColor"), Rgb(0xE3EBE4)},
    {QStringLiteral("BorderColor"), Rgb(0x4A584D)},
    {QStringLiteral("HighlightColor"), Rgb(0x2F7A45)},
    {QStringLiteral("HighlightTextColor"), Rgb(0xFFFFFF)},
    {QStringLiteral("ToolTipColor"), Rgb(0x323C34)},
    {QStringLiteral("ToolTipTextColor"), Rgb(0xE3EBE4)},
};

// The expand (image 0) and collapse (image 1) glyphs of the grid: a framed plus and minus of
// 11 by 11 pixels, one row for the normal state and one for the hot state.
plat::SkinControlGroup GridGroup(const ColorTable &AColors)
{
    // Odd, so that the strokes have a true centre pixel: 11 / 2 = 5 leaves five pixels on either
    // side.
    constexpr int size = 11;
    QImage strip(2 * size, 2 * size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    for (int state = 0; state < 2; ++state)
        for (int image = 0; image < 2; ++image) {
            const int x = image * size;
            const int y = state * size;
            painter.setPen(plat::ColorToQColor(AColors.at(state ? QStringLiteral("HighlightColor") : QStringLiteral("BorderColor"))));
            painter.setBrush(plat::ColorToQColor(AColors.at(QStringLiteral("ContentColor"))));
            // A one-pixel outline covers one pixel more than the given width, hence size - 1 to
            // stay inside the cell.
            painter.drawRect(x, y, size - 1, size - 1);
            painter.setPen(plat::ColorToQColor(AColors.at(state ? QStringLiteral("HighlightColor") : QStringLiteral("ContentTextColor"))));
            // Runs from pixel 3 to pixel 7 of the cell, five pixels that leave two clear ones
            // between the stroke and the frame.
            painter.drawLine(x + 3, y + size / 2, x + size - 4, y + size / 2);
            if (image == 0)
                painter.drawLine(x + size / 2, y + 3, x + size / 2, y + size - 4);
        }
    // Ends painting before the strip is handed on, so that the image is complete and no painter
    // holds it.
    painter.end();
    return {QStringLiteral("Grid"), {{QStringLiteral("PlusMinus"), plat::SkinImage(strip, 2)}}};
}

const QString kSkinNames[2] = {QStringLiteral("Light"), QStringLiteral("Dark")};

// Index 0 gives the light painter and any other the dark one; RegisterPainters passes 0 and 1.
std::unique_ptr<plat::SkinLookAndFeelPainter> CreatePainter(int AIndex)
{
    if (AIndex == 0)
        return std::make_unique<TdxSkinLightPainter>(kSkinNames[0]);
    return std::make_unique<TdxSkinDarkPainter>(kSkinNames[1]);
}

} // namespace

// Case is ignored by upper-casing first, so "Light" from kSkinNames finds "LIGHT". Each successful
// call builds a new skin and draws its glyphs again.
std::shared_ptr<plat::Skin> LoadSkinResource(const QString &AResourceName)
{
    const QString name = AResourceName.toUpper();
    if (name == QLatin1String("LIGHT"))
        return std::make_shared<plat::Skin>(QStringLiteral("Light"), QList<plat::SkinPalette>{{QStringLiteral("Forest"), kLightForest}},
                                            QList<plat::SkinControlGroup>{GridGroup(kLightForest)});
    if (name == QLatin1String("DARK"))
        return std::make_shared<plat::Skin>(QStringLiteral("Dark"), QList<plat::SkinPalette>{{QStringLiteral("Forest"), kDarkForest}},
                                            QList<plat::SkinControlGroup>{GridGroup(kDarkForest)});
    return nullptr;
}

TdxSkinLightPainter::TdxSkinLightPainter(const QString &ASkinName)
    : SkinLookAndFeelPainter(ASkinName, LoadSkinResource(ASkinName))
{
}

QString TdxSkinLightPainter::LookAndFeelName() const { return QStringLiteral("Light"); }

TdxSkinDarkPainter::TdxSkinDarkPainter(const QString &ASkinName)
    : SkinLookAndFeelPainter(ASkinName, LoadSkinResource(ASkinName))
{
}

QString TdxSkinDarkPainter::LookAndFeelName() const { return QStringLiteral("Dark"); }

void RegisterPainters()
{
    // Without the graphics library nothing is registered and no painter is created.
    if (!plat::IsGraphicsLibraryLoaded())
        return;
    for (int i = 0; i < 2; ++i)
        if (plat::LookAndFeelPaintersManager *manager = plat::PaintersManager())
            manager->Register(CreatePainter(i));
}

void UnregisterPainters()
{
    // The manager may be absent, in which case there is nothing to unregister from.
    plat::LookAndFeelPaintersManager *manager = plat::PaintersManager();
    if (!manager)
        return;
    manager->Unregister(kSkinNames[0]);
    manager->Unregister(kSkinNames[1]);
}

void TamvikSkinInitialization()
{
    plat::SkinUnitsLoader().AddUnit(QStringLiteral("TamvikSkin"), RegisterPainters, UnregisterPainters);
}

// The name must equal the one given to AddUnit.
void TamvikSkinFinalization() { plat::SkinUnitsLoader().RemoveUnit(QStringLiteral("TamvikSkin"), UnregisterPainters); }
