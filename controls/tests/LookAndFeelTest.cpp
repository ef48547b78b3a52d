/*
 * Checks skins from registration to the pixels that forms show. The skin tests declare
 * SkinsRegistered first, so it is destroyed last, after the forms and the root skin that depend on
 * it; RootSkin names the root skin for its scope, and a SkinController is alive wherever forms are
 * shown. Colours are judged by contrast ratio rather than by exact value, so a skin can be retuned
 * as long as it stays readable. Graphics library state and system colours are global, so the tests
 * that change them put them back.
 */
#include <cmath>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "controls/LookAndFeel.h"
#include "controls/TamvikSkin.h"
#include "controls/ZelVTL.h"
#include "controls/tests/SkinFixture.h"

namespace {

// Relative luminance from 0 for black to 1 for white. Each channel is first made linear, because
// sRGB values are not proportional to light, and then weighted by how bright the eye sees it.
double Luminance(const QColor &AColor)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(AColor.redF()) + 0.7152 * channel(AColor.greenF()) + 0.0722 * channel(AColor.blueF());
}

// The ratio runs from 1 for equal colours to 1.05 / 0.05 = 21 for black on white. The order of the
// arguments does not matter.
double Contrast(const QColor &A, const QColor &B)
{
    const double a = Luminance(A), b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

TEST(Skins, RegisteredOnceEachAndRemovedAtTheEnd)
{
    {
        // The inner scope ends the registration, so that the checks after it see what the
        // destructor leaves behind.
        SkinsRegistered skins;
        plat::LookAndFeelPaintersManager *manager = plat::PaintersManager();
        EXPECT_EQ(manager->Names(), (QStringList{"Light", "Dark"}));
        EXPECT_EQ(plat::SkinUnitsLoader().Units(), QStringList{QStringLiteral("TamvikSkin")});
        plat::LookAndFeelPainter *light = manager->GetPainter(QStringLiteral("light"));
        // A second registration must neither add names nor replace the painter: the pointer
        // fetched before it is compared afterwards. The two lookups also differ in case, so names
        // are found regardless of it.
        RegisterPainters();
        EXPECT_EQ(manager->Names(), (QStringList{"Light", "Dark"}));
        EXPECT_EQ(manager->GetPainter(QStringLiteral("Light")), light);
        const plat::Skin *skin = nullptr;
        // An assertion, because the pointer is dereferenced next and would still be null on
        // failure.
        ASSERT_TRUE(light->GetPainterData(skin));
        EXPECT_TRUE(skin->PaletteNames().contains(QStringLiteral("Forest")));
    }
    EXPECT_TRUE(plat::PaintersManager()->Names().isEmpty());
    EXPECT_TRUE(plat::SkinUnitsLoader().Units().isEmpty());
}

TEST(Skins, WithoutTheGraphicsLibraryNothingIsRegisteredAndFormsStillShow)
{
    // Must come before SkinsRegistered, which registers according to this flag. The block below
    // uses EXPECT only: a failing ASSERT would return early and leave the flag off for the tests
    // that follow.
    plat::SetGraphicsLibraryLoaded(false);
    {
        SkinsRegistered skins;
        EXPECT_TRUE(plat::PaintersManager()->Names().isEmpty());
        RootSkin root(QStringLiteral("Light"));
        EXPECT_EQ(plat::RootLookAndFeel().Painter(), nullptr);
        plat::SkinController controller;
        QDialog form;
        form.resize(100, 50);
        form.show();
        // With no painter the form must still be drawn, in whatever look the platform gives it.
        EXPECT_FALSE(form.grab().isNull());
    }
    plat::SetGraphicsLibraryLoaded(true);
}

TEST(Skins, AControlWithAnotherSkinOrAStyleColourGetsItsOwnPalette)
{
    SkinsRegistered skins;
    RootSkin root(QStringLiteral("Light"));
    plat::SkinController controller;
    QDialog form;
    auto *edit = new QTextEdit(&form);
    auto *panel = new QWidget(&form);
    // Taken before the style colour is set, to prove further down that the colour under test is
    // not simply the skin's own.
    const QColor lightBase = QApplication::palette().color(QPalette::Base);

    plat::LookAndFeelOf(panel).SetSkinName(QStringLiteral("Dark"));
    EXPECT_LT(panel->palette().color(QPalette::Window).lightnessF(), 0.2);
    // Going back to the root's skin must give the application's palette again, with nothing left
    // of the dark one.
    plat::LookAndFeelOf(panel).SetSkinName(QStringLiteral("Light"));
    EXPECT_EQ(panel->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));

    // A style colour replaces the background of the edit field, which is the Base role and not
    // Window.
    plat::StyleOf(edit).SetColor(plat::QColorToColor(QColor(0xF5, 0xF5, 0xF5)));
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0xF5, 0xF5, 0xF5));
    EXPECT_NE(lightBase, QColor(0xF5, 0xF5, 0xF5));
    // The light skin's own text colour is readable there and stays.
    EXPECT_EQ(edit->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
    // In the dark skin the light style colour keeps dark text.
    plat::RootLookAndFeel().SetSkinName(QStringLiteral("Dark"));
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0xF5, 0xF5, 0xF5));
    // The dark skin's own light text would vanish on this light background, so the text colour has
    // to follow the style colour and not the skin.
    EXPECT_GT(Contrast(edit->palette().color(QPalette::Text), QColor(0xF5, 0xF5, 0xF5)), 7.0);
    plat::RootLookAndFeel().SetSkinName(QStringLiteral("Light"));
    // Returning to the light skin must also undo the text colour chosen for the dark one.
    EXPECT_EQ(edit->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
}

TEST(Skins, SampleFormLooksLightAndDark)
{
    SkinsRegistered skins;
    plat::SkinController controller;
    const struct {
        const char *Skin;
        bool Dark;
    } rows[] = {{"Light", false}, {"Dark", true}};
    for (const auto &row : rows) {
        RootSkin root(QString::fromLatin1(row.Skin));
        // The form is built anew for each skin, after the root skin is set, so this covers forms
        // created under a skin and not ones switched later.
        QDialog form;
        form.setWindowTitle(QStringLiteral("Sample"));
        auto *layout = new QVBoxLayout(&form);
        auto *label = new QLabel(QStringLiteral("Welcome to the Zelcora Setup wizard. Click Next to continue."));
        label->setWordWrap(true);
        layout->addWidget(label);
        layout->addWidget(new QLineEdit(QStringLiteral("/home/user/Zelcora")));
        auto *memo = new QTextEdit;
        memo->setPlainText(QStringLiteral("Select the components you wish to install."));
        layout->addWidget(memo);
        auto *check = new QCheckBox(QStringLiteral("Verify Connection To Host"));
        check->setChecked(true);
        layout->addWidget(check);
        auto *disabled = new QLabel(QStringLiteral("Disabled text"));
        disabled->setEnabled(false);
        layout->addWidget(disabled);
        layout->addWidget(new QPushButton(QStringLiteral("Next")));
        form.resize(420, 300);
        form.show();
        // Layout, palette and paint events must be handled before the grab, or the picture could
        // show an unfinished form.
        QApplication::processEvents();
        const QImage shot = form.grab().toImage();
        // The pictures are saved for viewing only when the variable names a directory; the checks
        // do not depend on them.
        if (const QString dir = qEnvironmentVariable("ZEL_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(dir).filePath(QStringLiteral("sample-%1.png").arg(QString::fromLatin1(row.Skin))));

        const QPalette p = form.palette();
        // Three pixels in from the left lies within the layout's margin, so the pixel shows the
        // form's background and not a control. The two limits leave a wide gap, so a middling grey
        // fails for both skins.
        const double background = shot.pixelColor(3, shot.height() / 2).lightnessF();
        if (row.Dark)
            EXPECT_LT(background, 0.2) << row.Skin;
        else
            EXPECT_GT(background, 0.85) << row.Skin;
        EXPECT_GT(Contrast(p.color(QPalette::WindowText), p.color(QPalette::Window)), 7.0) << row.Skin;
        EXPECT_GT(Contrast(p.color(QPalette::Text), p.color(QPalette::Base)), 7.0) << row.Skin;
        EXPECT_GT(Contrast(p.color(QPalette::ButtonText), p.color(QPalette::Button)), 7.0) << row.Skin;
        // Selected text is held to a lower ratio than ordinary text, and disabled text to a lower
        // one still, since it is meant to look faded.
        EXPECT_GT(Contrast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)), 4.5) << row.Skin;
        EXPECT_GT(Contrast(p.color(QPalette::Disabled, QPalette::WindowText), p.color(QPalette::Window)), 2.5) << row.Skin;

        // The label's text is drawn: its area holds pixels close to the text colour.
        const QRect area = label->geometry();
        // The label is a direct child of the form, so its geometry can be used in the grab as it
        // stands, provided one widget unit is one pixel. QRect's bottom and right are inclusive,
        // hence the <= in the loops. Smoothed glyph edges miss the 4.5 limit, so only solid
        // strokes count; an empty label would give 0.
        int inked = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (Contrast(shot.pixelColor(x, y), p.color(QPalette::Window)) > 4.5)
                    ++inked;
        EXPECT_GT(inked, 50) << row.Skin;
    }
}

TEST(Skins, SystemColoursAreTheCurrentPaletteOfTheSkin)
{
    SkinsRegistered skins;
    plat::SkinController controller;
    plat::InstallSystemColors();
    // Pairs each system colour with the palette entry it must follow. clWindow belongs to Base,
    // the background of edit fields, and not to the role called Window; grey text comes from the
    // disabled group.
    const struct {
        const char *Name;
        TColor Color;
        QPalette::ColorGroup Group;
        QPalette::ColorRole Role;
    } rows[] = {
        {"window", clWindow, QPalette::Active, QPalette::Base},
        {"window text", clWindowText, QPalette::Active, QPalette::Text},
        {"button face", clBtnFace, QPalette::Active, QPalette::Button},
        {"highlight", clHighlight, QPalette::Active, QPalette::Highlight},
        {"highlight text", clHighlightText, QPalette::Active, QPalette::HighlightedText},
        {"grey text", clGrayText, QPalette::Disabled, QPalette::Text},
        {"info background", clInfoBk, QPalette::Active, QPalette::ToolTipBase},
    };
    QStringList windowColours;
    for (const char *skin : {"Light", "Dark"}) {
        RootSkin root(QString::fromLatin1(skin));
        for (const auto &row : rows)
            EXPECT_EQ(ColorToRGB(row.Color), plat::QColorToColor(QApplication::palette().color(row.Group, row.Role)))
                << skin << " " << row.Name;
        // Kept for the comparison after the loop: matching the palette in each skin would also
        // hold if both skins had the same colours.
        windowColours << ColorToHtml(clWindow);
        // The title bar is the window manager's: no role, the platform's default.
        EXPECT_EQ(GetSysColor(2), 0xD1B499u) << skin;
    }
    EXPECT_NE(windowColours[0], windowColours[1]);

    // Away from the GUI thread, and once removed, the defaults answer.
    RootSkin dark(QStringLiteral("Dark"));
    // The checks below expect white as the default, so they prove something only if the dark
    // skin's own window colour is not white.
    ASSERT_NE(ColorToRGB(clWindow), TColor(0xFFFFFF));
    std::uint32_t elsewhere = 0;
    // Index 5 is the window colour behind clWindow. Joining at once makes the write to the
    // captured variable visible here without a lock.
    std::thread([&] { elsewhere = GetSysColor(5); }).join();
    EXPECT_EQ(elsewhere, 0xFFFFFFu);
    plat::RemoveSystemColors();
    EXPECT_EQ(ColorToRGB(clWindow), TColor(0xFFFFFF));
}

namespace {

// How far the outline of the check box indicator at ABox stands out from what lies around it:
// the lower contrast of the left and the top edge's middle pixel against the pixel two beyond.
double OutlineContrast(const QImage &AShot, const QRect &ABox)
{
    // The middle of an edge avoids rounded corners. The comparison pixel lies two outside the box,
    // past any smoothing of the line, so the box must be at least two pixels away from the
    // picture's left and top.
    const QPoint left(ABox.left(), ABox.center().y());
    const QPoint top(ABox.center().x(), ABox.top());
    // Taking the lower value means that both edges must stand out; one strong edge cannot hide a
    // faint one.
    return std::min(Contrast(AShot.pixelColor(left), AShot.pixelColor(left - QPoint(2, 0))),
                    Contrast(AShot.pixelColor(top), AShot.pixelColor(top - QPoint(0, 2))));
}

} // namespace

// An unticked check box must be seen: its outline stands out from its background by 3:1 at
// least (the accessibility guidelines' rule for the parts of a control), on a form, on a tree's
// row and on a selected row, in both skins.
TEST(Skins, CheckBoxOutlinesStandOutFromTheirBackground)
{
    SkinsRegistered skins;
    plat::SkinController controller;
    for (const char *skin : {"Light", "Dark"}) {
        RootSkin root(QString::fromLatin1(skin));
        QDialog form;
        auto *layout = new QVBoxLayout(&form);
        auto *check = new QCheckBox(QStringLiteral("Use FTP Secure (FTPS)"));
        layout->addWidget(check);
        auto *tree = new TZelVTL;
        tree->CreateColumn();
        tree->SetShowHeaders(false);
        tree->SetCheckGroups(true);
        tree->SetMultiSelect(true);
        // The nodes added next sit directly below the root, whose group type is set here. Neither
        // gets ticked, so only the outline of its box can make it visible.
        tree->Root()->SetCheckGroupType(plat::ncgCheckGroup);
        plat::TreeListNode *plain = tree->AddChild(nullptr, nullptr, false);
        plain->SetTexts(0, QStringLiteral("Zelcora Fleet Server"));
        plat::TreeListNode *selected = tree->AddChild(nullptr, nullptr, false);
        selected->SetTexts(0, QStringLiteral("Zelcora Fleet Source"));
        layout->addWidget(tree);
        form.resize(320, 200);
        form.show();
        // One row is selected so that the outline is also measured against the highlight colour.
        selected->SetSelected(true);
        QApplication::processEvents();
        const QImage shot = form.grab().toImage();
        if (const QString dir = qEnvironmentVariable("ZEL_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(dir).filePath(QStringLiteral("check-boxes-%1.png").arg(QString::fromLatin1(skin))));

        // The style needs the check box's real size and state to say where the indicator goes.
        QStyleOptionButton option;
        option.initFrom(check);
        const QRect box = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
        // The rectangle is relative to the check box, so it is moved by the widget's position to
        // match the grab of the form.
        EXPECT_GE(OutlineContrast(shot, box.translated(check->pos())), 3.0) << skin << " form";
        const QSize indicator(tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree),
                              tree->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, tree));
        for (plat::TreeListNode *node : {plain, selected}) {
            const QRect row = tree->visualRect(tree->model()->index(node->Index(), 0));
            // The place where the tree paints its box is computed here: two pixels in from the
            // left of the row and centred vertically, so a 14 pixel indicator in a 20 pixel row
            // starts 3 below its top. If the tree's painting changes, this must change with it.
            const QRect rowBox(QPoint(row.left() + 2, row.top() + (row.height() - indicator.height()) / 2), indicator);
            // visualRect answers in viewport coordinates, so the viewport's offset within the form
            // is added.
            EXPECT_GE(OutlineContrast(shot, rowBox.translated(tree->viewport()->mapTo(&form, QPoint()))), 3.0)
                << skin << " " << qPrintable(node->Texts(0));
        }
    }
}
