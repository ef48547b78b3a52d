/*
 * Checks how TZelLabel shortens, measures, colours and wraps its caption, and how the accelerator
 * in the caption moves the focus. The cutting loop runs without a window: Lines10 answers for the
 * font, so the expected texts and call counts are the same on every machine. Drawing is judged
 * from grabbed images, in which PixelsNear counts the pixels close to a colour. The tests that
 * paint with a skin register the skins before they create a widget and then choose one by name
 * through RootSkin.
 */
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "controls/ZelLabel.h"
#include "controls/tests/SkinFixture.h"

using namespace plat;

namespace {

// Ten characters to a line of height 10.
int Lines10(const QString &AText) { return int((AText.size() + 9) / 10) * 10; }

// Each channel is compared on its own, both limits count as near, and alpha is ignored. With blue
// (0, 0, 255) and the default tolerance, (30, 30, 225) is counted and (31, 0, 255) is not. The
// tolerance takes in glyph edges that are slightly blended with the background.
int PixelsNear(const QImage &AImage, const QColor &AColor, int ATolerance = 30)
{
    int count = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x) {
            const QColor c = AImage.pixelColor(x, y);
            if (std::abs(c.red() - AColor.red()) <= ATolerance && std::abs(c.green() - AColor.green()) <= ATolerance
                && std::abs(c.blue() - AColor.blue()) <= ATolerance)
                ++count;
        }
    return count;
}

} // namespace

TEST(ZelLabel, TheCutLoopDropsWordsThenCharactersUntilTheRestFits)
{
    // One character made of two UTF-16 units. Cutting between them would leave 7 units plus the
    // three dots, which is 10 and fits one line, so a loop that went unit by unit would stop there
    // with half a character.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const struct {
        const char *Name;
        QString Text;
        int ClientHeight;
        int FontHeight;
        QString Expected;
        // Calls of the measurer: one for the whole text and one for each shortened try. The 49
        // characters of the second row measure 50; dropping words gives 47, 42, 37, 32, 27, 22 and
        // at last 17 characters with the dots, which measure 20 and fit. That makes 1 + 7 = 8.
        int Measures;
    } rows[] = {
        {"fits as it is", QStringLiteral("short text"), 20, 10, QStringLiteral("short text"), 1},
        {"five lines into two, word by word", QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj"), 20, 10,
         QStringLiteral("aaaa bbbb cccc..."), 8},
        {"no blank: one character per try", QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 20, 10,
         QStringLiteral("abcdefghijklmnopq..."), 10},
        {"a tab counts as a blank", QStringLiteral("aaaa\tbbbb cccc\tdddd eeee"), 10, 10, QStringLiteral("aaaa..."), 5},
        {"a surrogate pair goes whole", QStringLiteral("abcdef") + smile + QStringLiteral("xyzw"), 10, 10,
         QStringLiteral("abcdef..."), 6},
        {"lower than one line: the line stays", QStringLiteral("one line"), 4, 10, QStringLiteral("one line"), 1},
    };
    for (const auto &row : rows) {
        int measures = 0;
        auto measure = [&](const QString &AText) {
            ++measures;
            // Looks at every text the loop tries, not just at the one it returns, so a split pair
            // is caught even when a later cut would have removed it.
            for (qsizetype i = 0; i < AText.size(); ++i) {
                if (AText[i].isHighSurrogate()) {
                    EXPECT_TRUE(i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) << row.Name << ": half a pair";
                }
            }
            return Lines10(AText);
        };
        EXPECT_EQ(CutWordWrappedText(row.Text, measure, row.ClientHeight, row.FontHeight), row.Expected) << row.Name;
        EXPECT_EQ(measures, row.Measures) << row.Name;
    }
    // When no length fits, the loop must still end, and its result is an empty text, not three
    // lone dots.
    EXPECT_EQ(CutWordWrappedText(QStringLiteral("never fits"), [](const QString &) { return 100; }, 10, 10), QString());
}

TEST(ZelLabel, TextIsDrawnInTheSkinColourNotTheFontColour)
{
    SkinsRegistered skins;
    QWidget form;
    form.resize(300, 80);
    form.setPalette(QPalette(Qt::white));
    // The label is a local with a parent, so it has to be declared after the form: it is then
    // destroyed first and leaves the form, which would otherwise delete it as a child.
    TZelLabel label(&form);
    QFont font = label.font();
    font.setPixelSize(28);
    font.setBold(true);
    label.setFont(font);
    label.SetCaption(QStringLiteral("Install Reader"));
    label.SetFontColor(QColor(0, 0, 255));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Blue was set as the font colour above. Finding none of it while the skin paints shows that
    // the skin's colour replaces the font colour and is not mixed with it.
    const QColor blue(0, 0, 255);
    {
        RootSkin skin(QStringLiteral("Dark"));
        const QColor skinText = ColorToQColor(RootLookAndFeel().Painter()->DefaultLayoutViewContentTextColor(cxbsNormal));
        const QImage image = label.grab().toImage();
        EXPECT_GT(PixelsNear(image, skinText), 20);
        EXPECT_EQ(PixelsNear(image, blue), 0);
        label.setEnabled(false);
        EXPECT_GT(PixelsNear(label.grab().toImage(), skinText), 20) << "not greyed while a skin paints";
        label.setEnabled(true);
    }
    // Without a skin the label's own font colour shows.
    EXPECT_GT(PixelsNear(label.grab().toImage(), blue), 20);
}

TEST(ZelLabel, MeasuringFollowsAccelCharsEllipsesAndAutoSize)
{
    QFont font;
    font.setPixelSize(14);
    QRect withPrefix(0, 0, 0, 0), noPrefix(0, 0, 0, 0);
    // With DT_CALCRECT the text is measured into the rectangle and not painted, which is why no
    // painter is needed. The "&" marks the next letter and takes no width unless DT_NOPREFIX makes
    // it an ordinary character.
    DrawText(nullptr, font, QStringLiteral("&File"), withPrefix, DT_CALCRECT);
    DrawText(nullptr, font, QStringLiteral("&File"), noPrefix, DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(withPrefix.width(), QFontMetrics(font).horizontalAdvance(QStringLiteral("File")));
    EXPECT_EQ(noPrefix.width(), QFontMetrics(font).horizontalAdvance(QStringLiteral("&File")));

    QRect ellipsis(0, 0, 60, 20);
    DrawText(nullptr, font, QStringLiteral("A caption far too long for the label"), ellipsis, DT_CALCRECT | DT_END_ELLIPSIS);
    EXPECT_LE(ellipsis.width(), 60);

    QRect path(0, 0, 150, 20);
    QImage canvas(200, 40, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    DrawText(nullptr, font, QStringLiteral("/home/user/a/very/long/folder/name/readme.txt"), path,
             DT_CALCRECT | DT_PATH_ELLIPSIS);
    EXPECT_LE(path.width(), 150);

    TZelLabel label;
    label.setFont(font);
    label.SetCaption(QString());
    // The height follows the caption without a call to resize, because a new label sizes itself
    // until SetAutoSize(false).
    EXPECT_EQ(label.height(), QFontMetrics(font).height()) << "an empty caption measures one line";
    label.SetCaption(QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(label.height(), 2 * QFontMetrics(font).height());
}

TEST(ZelLabel, TheAcceleratorFocusesTheFocusControl)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *label = new TZelLabel(&form);
    auto *other = new QLineEdit(&form);
    auto *edit = new QLineEdit(&form);
    layout->addWidget(label);
    layout->addWidget(other);
    layout->addWidget(edit);
    label->SetCaption(QStringLiteral("&Host"));
    label->SetFocusControl(edit);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The focus is put elsewhere first, so that edit can have got it from Alt+H alone. The same is
    // done again before the second key press.
    other->setFocus();
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    EXPECT_TRUE(edit->hasFocus());

    label->SetShowAccelChar(false);
    other->setFocus();
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    EXPECT_FALSE(edit->hasFocus()) << "without the accelerator char the caption shows its \"&\"";
}

TEST(ZelLabel, AWordWrappedLabelWithAnEllipsisFitsItsHeight)
{
    SkinsRegistered skins;
    RootSkin skin(QStringLiteral("Light"));
    QWidget form;
    form.resize(200, 100);
    TZelLabel label(&form);
    QFont font;
    font.setPixelSize(14);
    label.setFont(font);
    label.SetAutoSize(false);
    label.SetWordWrap(true);
    label.SetEllipsisPosition(epEndEllipsis);
    // Room for exactly two lines, far less than the caption needs at this width. Automatic sizing
    // is switched off above, as the label would otherwise grow with its text.
    label.setGeometry(0, 0, 120, 2 * QFontMetrics(font).height());
    label.SetCaption(QStringLiteral("The user profile specified must have security officer class authority or greater"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Text reaches into the label's last line and nothing is cut off in the middle of a line.
    const QImage image = label.grab().toImage();
    const QColor text = ColorToQColor(RootLookAndFeel().Painter()->DefaultLayoutViewContentTextColor(cxbsNormal));
    // The lower half is the second line. A cut that dropped too many words would leave it empty.
    EXPECT_GT(PixelsNear(image.copy(0, image.height() / 2, image.width(), image.height() / 2), text), 5);
}
