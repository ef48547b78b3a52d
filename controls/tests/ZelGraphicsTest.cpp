#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "controls/ZelGraphics.h"
#include "controls/tests/SkinFixture.h"

namespace {

TColor Rgb(int ARed, int AGreen, int ABlue) { return TColor(ARed | AGreen << 8 | ABlue << 16); }

} // namespace

TEST(Graphics, BlendChannelRoundsAndStaysInRange)
{
    struct Row { int a, b, percent, expected; } rows[] = {
        {255, 0, 50, 128}, {0, 255, 50, 128}, {255, 0, 100, 255}, {255, 0, 0, 0}, {200, 100, 25, 125},
        {1, 0, 50, 1}, {3, 0, 50, 2}, {255, 255, 150, 255}, {255, 0, 150, 255}, {0, 255, 150, 0},
        {255, 0, -50, 0}, {0, 255, -50, 255}, {100, 200, 1000, 0}, {200, 100, 1000, 255},
    };
    for (const Row &row : rows)
        EXPECT_EQ(BlendChannel(std::uint8_t(row.a), std::uint8_t(row.b), row.percent), row.expected)
            << row.a << " " << row.b << " " << row.percent;
}

TEST(Graphics, BlendColors)
{
    const TColor white = Rgb(255, 255, 255);
    const TColor black = Rgb(0, 0, 0);
    EXPECT_EQ(BlendColors(white, black, 50), Rgb(128, 128, 128));
    EXPECT_EQ(BlendColors(white, black, 100), white);
    EXPECT_EQ(BlendColors(white, black, 0), black);
    EXPECT_EQ(BlendColors(Rgb(255, 0, 0), Rgb(0, 0, 255), 25), Rgb(64, 0, 191));
    EXPECT_EQ(BlendColors(white, black, 200), white);
    EXPECT_EQ(BlendColors(white, black, -100), black);
    // A system colour blends with its current RGB value.
    EXPECT_EQ(BlendColors(clWindow, clWindow, 30), ColorToRGB(clWindow));
}

// The nearest colour the screen shows: any colour on a true-colour screen; on a screen of 16
// bits the nearest of its levels (5 bits of red, 6 of green, 5 of blue, spread evenly from 0 to
// 255), also for a blend. System and special colours pass unchanged. The tests run offscreen
// (true colour) and, once more, on a virtual X display of 16 bits (ZEL_SCREEN_DEPTH, see
// CMakeLists.txt).
TEST(Graphics, NearestDisplayColorSnapsToTheLevelsOfTheScreen)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const int depth = screen->depth();
    if (const QByteArray wanted = qgetenv("ZEL_SCREEN_DEPTH"); !wanted.isEmpty()) {
        ASSERT_EQ(depth, wanted.toInt());
    }
    ASSERT_TRUE(depth >= 24 || depth == 16) << depth;
    const struct {
        const char *Name;
        TColor Color;
        TColor On16Bits;
    } rows[] = {
        {"next to black", Rgb(3, 1, 3), Rgb(0, 0, 0)},
        {"next to white", Rgb(250, 254, 252), Rgb(247, 255, 255)},
        {"mid grey", Rgb(128, 128, 128), Rgb(132, 130, 132)},
        {"pure colours", Rgb(255, 0, 255), Rgb(255, 0, 255)},
        {"the default colour", clDefault, clDefault},
        {"a system colour", clBtnFace, clBtnFace},
    };
    for (const auto &row : rows)
        EXPECT_EQ(NearestDisplayColor(row.Color), depth >= 24 ? row.Color : row.On16Bits) << row.Name;
    EXPECT_EQ(BlendColors(Rgb(255, 255, 255), Rgb(0, 0, 0), 50), depth >= 24 ? Rgb(128, 128, 128) : Rgb(132, 130, 132));
}

TEST(Graphics, WrapInTable)
{
    const QString open = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" style=\"border:0px;\" width=\"100%\">");
    EXPECT_EQ(WrapInTable(QString(), false), open + QStringLiteral("</table>"));
    EXPECT_EQ(WrapInTable(QStringLiteral("x%sy"), true), open + QStringLiteral("<tr><td>x%sy</td></tr></table>"));
}

TEST(Graphics, SkinElementBitmaps)
{
    SkinsRegistered skins;
    QPixmap untouched(3, 3);
    untouched.fill(Qt::red);
    QPixmap bitmap = untouched;
    // No skin yet: the root has no painter.
    EXPECT_FALSE(GetSkinElementBitmap(QStringLiteral("Grid"), QStringLiteral("PlusMinus"), bitmap, 0));

    RootSkin root(QStringLiteral("Light"));
    struct Row { const char *group, *element; int index; } failing[] = {
        {"", "PlusMinus", 0}, {"Grid", "", 0}, {"Ribbon", "PlusMinus", 0}, {"Grid", "Indicator", 0},
        {"Grid", "PlusMinus", 2}, {"Grid", "PlusMinus", -1},
    };
    for (const Row &row : failing) {
        EXPECT_FALSE(GetSkinElementBitmap(QString::fromLatin1(row.group), QString::fromLatin1(row.element), bitmap, row.index))
            << row.group << "/" << row.element << "/" << row.index;
        EXPECT_EQ(bitmap.toImage(), untouched.toImage());
    }

    QPixmap expand, collapse, hot;
    ASSERT_TRUE(GetSkinElementBitmap(QStringLiteral("grid"), QStringLiteral("plusminus"), expand, 0));
    ASSERT_TRUE(GetSkinElementBitmap(QStringLiteral("Grid"), QStringLiteral("PlusMinus"), collapse, 1));
    ASSERT_TRUE(GetSkinElementBitmap(QStringLiteral("Grid"), QStringLiteral("PlusMinus"), hot, 0, plat::esHot));
    EXPECT_EQ(expand.size(), QSize(11, 11));
    EXPECT_NE(expand.toImage(), collapse.toImage());
    EXPECT_NE(expand.toImage(), hot.toImage());
    // A state the skin has no row for is drawn as the normal one.
    QPixmap pressed;
    ASSERT_TRUE(GetSkinElementBitmap(QStringLiteral("Grid"), QStringLiteral("PlusMinus"), pressed, 0, plat::esPressed));
    EXPECT_EQ(pressed.toImage(), expand.toImage());

    // Skins switched off: the root has no painter again.
    plat::RootLookAndFeel().SetUseSkins(false);
    EXPECT_FALSE(GetSkinElementBitmap(QStringLiteral("Grid"), QStringLiteral("PlusMinus"), bitmap, 0));
}
