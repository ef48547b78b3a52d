/*
 * Checks the HTML viewer: its text search, where its images come from, its colours and fonts under
 * a skin, link clicks and the hiding of elements by their style. Image answers are read through
 * the viewer's document, the same way the layout asks for them, and in some tests also from the
 * painted viewport. The skin and the root look-and-feel are process-wide, so the tests change them
 * through scope guards. A small table of HTML snippets at the end pins down how tags and
 * attributes are read.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

#include "controls/ImageList.h"
#include "controls/ZelHTMLViewer.h"
#include "controls/untHTMLDetail.h"
#include "controls/tests/PrintQString.h"
#include "controls/tests/SkinFixture.h"

namespace {

// Four images of 16 by 16 pixels, each of one colour.
const QColor kColours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};

// The strip is added in one call and cut into four by the list's image size, so index 0 is red, 1
// green, 2 blue and 3 yellow. Painting has to end before the pixmap is handed on.
void FillList(plat::ImageList &AList)
{
    QPixmap strip(64, 16);
    QPainter painter(&strip);
    for (int i = 0; i < 4; ++i)
        painter.fillRect(i * 16, 0, 16, 16, kColours[i]);
    painter.end();
    AList.Add(strip);
}

// The image the viewer hands its document for a source; null for the empty answer, a single
// transparent pixel.
QImage ImageFor(TZelHTMLViewer &AViewer, const QString &ASource)
{
    const QImage image = AViewer.document()->resource(QTextDocument::ImageResource, QUrl(ASource)).value<QPixmap>().toImage();
    // A real image that consisted of one transparent pixel would count as empty too, so the tests
    // use larger ones.
    return image.size() == QSize(1, 1) && image.pixelColor(0, 0).alpha() == 0 ? QImage() : image;
}

int RedPixels(const QImage &AImage)
{
    int count = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            count += AImage.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
    return count;
}

// Needs an image with pixels; the tests check for null, or expect a colour that a null image
// cannot give.
QColor CentreOf(const QImage &AImage) { return AImage.pixelColor(AImage.width() / 2, AImage.height() / 2); }

} // namespace

TEST(HTMLViewer, FindsOverMixedCaseAndGoesOn)
{
    TZelHTMLViewer viewer;
    // Before any search there is no text to look for, so going on finds nothing.
    EXPECT_FALSE(viewer.FindNext());
    viewer.LoadText(QStringLiteral("<p>abc one <b>ABC</b> two aBc</p>"));
    // The plain text is "abc one ABC two aBc", with matches at 0, 8 and 16; the bold tags do not
    // count. The failed fourth step leaves the selection at 16, and a new FindText starts again
    // from the top.
    struct Step { bool next; bool found; int start; } steps[] = {
        {false, true, 0}, {true, true, 8}, {true, true, 16}, {true, false, 16}, {false, true, 0},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(step.next ? viewer.FindNext() : viewer.FindText(QStringLiteral("AbC")), step.found);
        EXPECT_EQ(viewer.textCursor().selectionStart(), step.start);
    }
    EXPECT_EQ(viewer.LastText(), QStringLiteral("AbC"));
    EXPECT_FALSE(viewer.FindText(QStringLiteral("missing")));
    // The last text is now the missing one, so going on does not fall back to the earlier search.
    EXPECT_FALSE(viewer.FindNext());
}

TEST(HTMLViewer, ImagesByIndexByHandlerAndNeverFromAFile)
{
    plat::ImageList list;
    FillList(list);
    TZelHTMLViewer viewer;
    viewer.SetImages(&list);
    viewer.LoadText(QStringLiteral("<img src=\"3\"><img src=\"0\">"));
    EXPECT_EQ(CentreOf(ImageFor(viewer, QStringLiteral("3"))), QColor(Qt::yellow));
    // A source counts as an index only when the whole of it is a number within the list: 4 is one
    // too many, and a sign, a blank or a trailing letter spoils it.
    for (const char *source : {"4", "-1", " 1", "1x", "$1", "unknown"})
        EXPECT_TRUE(ImageFor(viewer, QString::fromLatin1(source)).isNull()) << source;

    // A local image named by its path or a file address is never read, not even when drawn.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("local.png"));
    QPixmap red(40, 40);
    red.fill(Qt::red);
    red.save(file);
    EXPECT_TRUE(ImageFor(viewer, file).isNull());
    EXPECT_TRUE(ImageFor(viewer, QUrl::fromLocalFile(file).toString()).isNull());
    // A fresh viewer without a list, so red pixels could come from nowhere but the file. If it
    // were read, its 40 by 40 pixels would show.
    TZelHTMLViewer shown;
    shown.resize(300, 200);
    shown.show();
    shown.LoadText(QStringLiteral("<img src=\"%1\"><img src=\"%2\">").arg(file, QUrl::fromLocalFile(file).toString()));
    EXPECT_EQ(RedPixels(shown.viewport()->grab().toImage()), 0);
    shown.LoadText(QStringLiteral("<img src=\"0\">"));
    // The list is set after the text was loaded, and the picture still appears, so the viewer must
    // ask for its images again when the list changes.
    shown.SetImages(&list);
    EXPECT_GT(RedPixels(shown.viewport()->grab().toImage()), 0);

    // The owner's handler comes before the list; an unhandled request still reaches the list.
    TZelHTMLViewer owned;
    owned.SetImages(&list);
    QStringList asked;
    // The handler answers "2" itself and leaves AHandled alone for other sources, which passes
    // those on to the list.
    owned.OnZelImageRequest = [&](QObject *ASender, const QString &ASRC, QPixmap &ABitmap, bool &AHandled) {
        EXPECT_EQ(ASender, &owned);
        asked << ASRC;
        if (ASRC == QLatin1String("2")) {
            ABitmap = QPixmap(5, 5);
            ABitmap.fill(Qt::magenta);
            AHandled = true;
        }
    };
    EXPECT_EQ(CentreOf(ImageFor(owned, QStringLiteral("2"))), QColor(Qt::magenta));
    EXPECT_EQ(CentreOf(ImageFor(owned, QStringLiteral("1"))), QColor(Qt::green));
    // One request for each source, including the one that the handler did not answer.
    EXPECT_EQ(asked, (QStringList{"2", "1"}));
    // A handler that fails gives no image and no error.
    owned.OnZelImageRequest = [](QObject *, const QString &, QPixmap &, bool &) { throw std::runtime_error("broken"); };
    // Index 7 is outside the list as well, so nothing can be shown in place of the failed answer,
    // and the exception must not leave the viewer.
    EXPECT_TRUE(ImageFor(owned, QStringLiteral("7")).isNull());
}

TEST(HTMLViewer, BuiltInGlyphsComeFromTheSkin)
{
    // Declared before the RootSkin, so it is destroyed after it: the root look-and-feel lets go of
    // the skin before the skins are unregistered.
    SkinsRegistered skins;
    TZelHTMLViewer viewer;
    // With no skin set there is no painter to supply the glyph, and the answer is the empty image.
    EXPECT_TRUE(ImageFor(viewer, QStringLiteral("img_exp")).isNull());
    RootSkin root(QStringLiteral("Light"));
    TZelHTMLViewer skinned;
    const QImage expand = ImageFor(skinned, QStringLiteral("img_exp"));
    // The built-in names are matched without regard to case, as the two spellings here show.
    const QImage collapse = ImageFor(skinned, QStringLiteral("IMG_COL"));
    ASSERT_FALSE(expand.isNull());
    ASSERT_FALSE(collapse.isNull());
    EXPECT_NE(expand, collapse);
    // This program carries no blank glyph: the source shows nothing and raises nothing.
    EXPECT_TRUE(ImageFor(skinned, QStringLiteral("IMG_BLA")).isNull());
}

TEST(HTMLViewer, ImageListHeightChangesAndDestruction)
{
    plat::ImageList tall(32, 32);
    TZelHTMLViewer low;
    low.resize(200, 20);
    low.SetImages(&tall);
    // A viewer lower than the list's images grows to their height, here from 20 to 32, while one
    // that is high enough keeps its 100.
    EXPECT_EQ(low.height(), 32);
    TZelHTMLViewer high;
    high.resize(200, 100);
    high.SetImages(&tall);
    EXPECT_EQ(high.height(), 100);

    // A change of the list is shown: the document asks for its images again.
    auto list = std::make_unique<plat::ImageList>();
    TZelHTMLViewer viewer;
    viewer.SetImages(list.get());
    viewer.LoadText(QStringLiteral("<img src=\"1\">"));
    // The list is still empty at this point. The same request gives green after FillList, so the
    // earlier empty answer must not be kept.
    EXPECT_TRUE(ImageFor(viewer, QStringLiteral("1")).isNull());
    FillList(*list);
    EXPECT_EQ(CentreOf(ImageFor(viewer, QStringLiteral("1"))), QColor(Qt::green));
    list.reset();
    // The viewer does not own the list: it forgets the pointer when the list is destroyed and from
    // then on answers with the empty image.
    EXPECT_EQ(viewer.Images(), nullptr);
    EXPECT_TRUE(ImageFor(viewer, QStringLiteral("1")).isNull());
}

TEST(HTMLViewer, ColoursFromTheSkinAndTheHintFont)
{
    SkinsRegistered skins;
    {
        // This viewer lives and dies without a skin, so it shows the system colours and the hint
        // font that apply when nothing else is set.
        TZelHTMLViewer plain;
        plain.show();
        EXPECT_EQ(plain.DefBackground(), clBtnFace);
        EXPECT_EQ(plain.DefFontColor(), clWindowText);
        EXPECT_EQ(plain.DefFontName(), QToolTip::font().family());
    }
    RootSkin root(QStringLiteral("Dark"));
    TZelHTMLViewer viewer;
    // The font name and size are set while the custom font is switched on; otherwise the hint font
    // checked above would apply.
    viewer.SetCustomDefFont(true);
    viewer.SetDefFontName(QStringLiteral("DejaVu Serif"));
    viewer.SetDefFontSize(17);
    viewer.show();
    const plat::LookAndFeelPainter *painter = plat::RootLookAndFeel().Painter();
    // An ASSERT, because the painter is dereferenced in the lines that follow.
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(viewer.DefBackground(), painter->DefaultContentColor());
    EXPECT_EQ(viewer.DefFontColor(), painter->DefaultContentTextColor());
    EXPECT_EQ(viewer.palette().color(QPalette::Base), plat::ColorToQColor(painter->DefaultContentColor()));
    EXPECT_EQ(viewer.DefFontName(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(viewer.document()->defaultFont().pointSize(), 17);
}

TEST(HTMLViewer, KeepsUnicodeTextAndAnEmptyTextClears)
{
    TZelHTMLViewer viewer;
    // Letters with umlauts, a Cyrillic letter, the euro sign, two Chinese characters and an emoji
    // that takes two UTF-16 units; a detour through an 8-bit code page would lose some of them.
    const QString text = QStringLiteral("Gr\u00fc\u00dfe \u0416\u20ac \u65e5\u672c \U0001F600");
    viewer.LoadText(QStringLiteral("<p>") + text + QStringLiteral("</p>"));
    EXPECT_EQ(viewer.toPlainText(), text);
    viewer.LoadText(QString());
    EXPECT_TRUE(viewer.toPlainText().isEmpty());
}

TEST(HTMLViewer, ALinkClickGoesToTheHostAndDoesNotNavigate)
{
    TZelHTMLViewer viewer;
    viewer.resize(300, 100);
    viewer.show();
    const QString html = QStringLiteral("<p><a href=\"LINK_T01\">switch</a> and text</p>");
    viewer.LoadText(html);
    QStringList clicked;
    QObject::connect(&viewer, &QTextBrowser::anchorClicked, [&](const QUrl &AUrl) { clicked << AUrl.toString(); });

    QTextCursor cursor(viewer.document());
    // Position 2 lies inside the word "switch", and with it inside the link, so the centre of the
    // cursor's rectangle there is a point to click.
    cursor.setPosition(2);
    const QPoint at = viewer.cursorRect(cursor).center();
    // QTextBrowser reports a link when the button is released over the one that was pressed, so
    // both events are needed. At the release no button is held any more, hence NoButton.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, viewer.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.viewport(), &event);
    }
    EXPECT_EQ(clicked, QStringList{QStringLiteral("LINK_T01")});
    // An empty source and the unchanged text show that the viewer did not try to open the link as
    // a document.
    EXPECT_TRUE(viewer.source().isEmpty());
    EXPECT_EQ(viewer.toPlainText(), QStringLiteral("switch and text"));
}

namespace {

// The viewer's visible text, its paragraphs joined by "|", empty ones left out.
QString VisibleText(const TZelHTMLViewer &AViewer)
{
    return AViewer.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char('|'));
}

} // namespace

// The detail tree's viewer layout shows each section collapsed and hides its expanded twin.
TEST(HTMLViewer, TheDetailLayoutShowsEachSectionOnce)
{
    THTMLDetail root(QStringLiteral("Root"), QString(), -1);
    root.Add(QStringLiteral("Leaf"), QStringLiteral("Value"), -1, clDefault, TFontStyles(), QString());
    int table = 0;
    const QString html = root.GetAsHTML(table, 0, 1, -1, false, false, false);
    // Makes sure that the layout really contains a hidden part; without one the checks below would
    // pass without testing anything.
    ASSERT_TRUE(html.contains(QStringLiteral("display: none;")));
    TZelHTMLViewer viewer;
    viewer.LoadText(html);
    const QString shown = viewer.toPlainText();
    // The leaf belongs to the expanded twin. If that were shown, Root would appear twice and Leaf
    // with it.
    EXPECT_EQ(shown.count(QStringLiteral("Root")), 1) << qPrintable(shown);
    EXPECT_FALSE(shown.contains(QStringLiteral("Leaf"))) << qPrintable(shown);
}

TEST(HTMLViewer, ElementsHiddenByTheirStyleAreNotShown)
{
    // Hiding lasts until the matching end tag: in the nested tables the first end tag closes the
    // inner one, so Y stays hidden and only Z shows. An image has no end tag and hides nothing but
    // itself, which gives "AB". The value must be the whole word none, so "nonesuch" hides
    // nothing. A quote opens a quoted value only right after the equals sign and blanks; in
    // title=it's it is an ordinary character, and taking it as an opening quote would swallow the
    // tags after it.
    const struct {
        const char *Case;
        const char *Html;
        const char *Shown;
    } rows[] = {
        {"a hidden block and its content", "<div>A</div><div style=\"display: none;\">B<div>C</div></div><div>D</div>", "A|D"},
        {"nested elements of the same name",
         "<table style=\"display:none\"><tr><td><table><tr><td>X</td></tr></table>Y</td></tr></table><p>Z</p>", "Z"},
        {"upper case, single quotes, among other declarations", "<P STYLE='COLOR: red; DISPLAY : NONE'>B</P><p>A</p>", "A"},
        {"with importance", "<span style=\"display:none !important\">B</span>A", "A"},
        {"a \">\" in a quoted attribute", "<span title=\"a>b\" style=\"display:none\">B</span>A", "A"},
        {"a hidden image", "A<img src=\"x\" style=\"display:none\">B", "AB"},
        {"a hidden element that is never closed", "<p>A</p><div style=\"display:none\">B<p>C</p>", "A"},
        {"other display values", "<span style=\"display: inline\">A</span><span style=\"display: nonesuch\">B</span>", "AB"},
        {"another attribute's value", "<span data-style=\"display:none\" title=\"display:none\">B</span>", "B"},
        {"\"style=\" in another attribute's single-quoted value",
         "<span title='a style=\"display:none\"'>B</span>A", "BA"},
        {"\"style=\" in a data-style attribute's double-quoted value",
         "<span data-style=\"a style='display:none'\">B</span>A", "BA"},
        {"unquoted values", "<span title=a STYLE = display:none>B</span>A", "A"},
        {"a style attribute right after a quoted value", "<span title=\"a\"style=\"display:none\">B</span>A", "A"},
        {"a comment", "<!-- <div style=\"display:none\"> -->A", "A"},
        {"an apostrophe in an unquoted value", "<p title=it's>A</p><span style=\"display:none\">B</span>", "A"},
        {"an apostrophe in an unquoted value, a hidden block after",
         "<font face=O'Neil>A</font><div style=\"display:none\">B</div>D", "AD"},
        {"a quote in an unquoted value, then a \">\" in a quoted value",
         "<span title=it's data-x='a>b' style=\"display:none\">B</span>A", "A"},
        {"a quote after \"=\" and blanks starts a quoted value",
         "<span title= 'a>b' style=\"display:none\">B</span>A", "A"},
        {"a stray quote where a name starts", "<span \"a style=\"display:none\">B</span>A", "A"},
        {"a quote inside a name", "<span x\"y=1>B</span><span style=\"display:none\">C</span>A", "BA"},
        {"a quote in an unquoted value inside a hidden element",
         "<div style=\"display:none\"><p title=it's>B</p></div>C", "C"},
    };
    // One viewer serves all the rows, so each text must fully replace the one before; an element
    // left open in one row must not hide anything in the next.
    TZelHTMLViewer viewer;
    for (const auto &row : rows) {
        viewer.LoadText(QString::fromUtf8(row.Html));
        EXPECT_EQ(VisibleText(viewer), QString::fromUtf8(row.Shown)) << row.Case;
    }
}
