/*
 * Drawing helpers: a skin element's picture as a pixmap, colour mixing, and a table wrapper for
 * HTML. BlendColors mixes channel by channel through BlendChannel, then passes the result to
 * NearestDisplayColor, which coarsens it on screens of low depth. All the rounding goes through
 * MulDiv. Colours hold red in the lowest byte, then green, then blue.
 */
#include "controls/ZelGraphics.h"

#include <algorithm>
#include <cstdlib>

#include <QGuiApplication>
#include <QScreen>

namespace {

// a * b / c rounded half away from zero; -1 when c is 0.
int MulDiv(int A, int B, int C)
{
    if (C == 0)
        return -1;
    // Widened so the product cannot overflow an int. Adding half the divisor rounds: 5 * 1 / 2
    // gives (10 + 2) / 4 = 3, and -5 gives -3.
    const long long product = (long long)A * B;
    const long long quotient = (std::llabs(product) * 2 + std::llabs(C)) / (2 * std::llabs(C));
    return int((product < 0) != (C < 0) ? -quotient : quotient);
}

// A channel of 8 bits reduced to ABits and widened again, as a display of that depth shows it.
int Reduced(int AChannel, int ABits)
{
    // With 5 bits there are steps 0 to 31: 200 becomes step 24, which widens to 197.
    const int levels = (1 << ABits) - 1;
    return MulDiv(MulDiv(AChannel, levels, 255), 255, levels);
}

} // namespace

// Returns false at the first missing link from painter to image, leaving ABitmap unchanged.
bool GetSkinElementBitmap(const QString &AGroupName, const QString &AElementName, QPixmap &ABitmap, int AImageIndex,
                          plat::SkinElementState AState)
{
    if (AGroupName.isEmpty() || AElementName.isEmpty())
        return false;
    const plat::LookAndFeelPainter *painter = plat::RootLookAndFeel().Painter();
    const plat::Skin *skin = nullptr;
    if (!painter || !painter->GetPainterData(skin) || !skin)
        return false;
    const plat::SkinControlGroup *group = skin->GetGroupByName(AGroupName);
    const plat::SkinElement *element = group ? group->GetElementByName(AElementName) : nullptr;
    if (!element)
        return false;
    QImage image;
    if (!element->Image.GetBitmap(AImageIndex, AState, image, clDefault) || image.isNull())
        return false;
    ABitmap = QPixmap::fromImage(image);
    return true;
}

TColor NearestDisplayColor(TColor AColor)
{
    // Without a GUI application or a screen, 24 bits are assumed and the colour passes unchanged.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    const int depth = screen ? screen->depth() : 24;
    // A value with anything in its top byte is not plain RGB and is returned as is.
    if (depth >= 24 || (std::uint32_t(AColor) & 0xFF000000u))
        return AColor;
    // Fewer bits per pixel: 5-6-5 at 16, 5-5-5 at 15, 3-3-2 below.
    const int redBits = depth >= 15 ? 5 : 3;
    const int greenBits = depth >= 16 ? 6 : (depth >= 15 ? 5 : 3);
    const int blueBits = depth >= 15 ? 5 : 2;
    const auto rgb = std::uint32_t(AColor);
    return TColor(Reduced(int(rgb & 0xFF), redBits) | Reduced(int((rgb >> 8) & 0xFF), greenBits) << 8
                  | Reduced(int((rgb >> 16) & 0xFF), blueBits) << 16);
}

int BlendChannel(std::uint8_t A, std::uint8_t B, int APercent)
{
    // APercent is the share of A: 200 over 100 at 25 gives 75 + 50 = 125. Each part is rounded
    // alone, so 255 with 255 at 50 sums to 128 + 128 = 256, hence the clamp.
    return std::clamp(MulDiv(B, 100 - APercent, 100) + MulDiv(A, APercent, 100), 0, 255);
}

TColor BlendColors(TColor AColor1, TColor AColor2, int APercent)
{
    const auto first = std::uint32_t(ColorToRGB(AColor1));
    const auto second = std::uint32_t(ColorToRGB(AColor2));
    std::uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        result |= std::uint32_t(BlendChannel(std::uint8_t(first >> shift), std::uint8_t(second >> shift), APercent)) << shift;
    return NearestDisplayColor(TColor(result));
}

// With ARow false the content must bring its own rows and cells.
QString WrapInTable(const QString &AContent, bool ARow)
{
    QString result = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" style=\"border:0px;\" width=\"100%\">");
    if (ARow)
        result += QStringLiteral("<tr><td>");
    result += AContent;
    if (ARow)
        result += QStringLiteral("</td></tr>");
    return result + QStringLiteral("</table>");
}
