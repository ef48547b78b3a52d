/*
 * Renders small THTMLDetail trees in the viewer layout, the flat layout and the text form, and
 * compares the results with golden files, hand-written markup or expected fragments. ViewerHTML
 * wraps the viewer overload of GetAsHTML, whose section counter is passed by reference and counts
 * on through a tree; the flat overload takes a background colour instead. Output also depends on
 * process-wide state: the marked-token format set by EnglishForms and the skin that a RootSkin
 * object puts in force. Both are tied to the lifetime of local objects, so the order of
 * declarations in a test decides what a rendering sees.
 */
#include <QFile>

#include <gtest/gtest.h>

#include "controls/tests/PrintQString.h"
#include "controls/tests/SkinFixture.h"
#include "controls/untHTMLDetail.h"
#include "foundation/untXMLCommon.h"

namespace {

constexpr TColor clCaptionText = TColor(0xFF000009u);

QString S(const char *AText) { return QString::fromUtf8(AText); }

// System colours follow the platform; the golden files name them.
const std::pair<const char *, TColor> kSystemColours[] = {{"{clBtnFace}", clBtnFace}, {"{clGrayText}", clGrayText}};

// The golden file of a rendering; ZEL_WRITE_GOLDEN=1 writes it anew from the rendering (to be
// read through by hand before it is committed).
QString Golden(const char *AName, const QString &ARendered)
{
    // ZEL_SOURCE_DIR has to be a string literal, as it is joined to the path at compile time.
    const QString path = QStringLiteral(ZEL_SOURCE_DIR "/controls/tests/data/") + QString::fromLatin1(AName);
    QFile file(path);
    // In this mode the function returns its argument, so the caller's comparison holds as long as
    // two renderings of the same tree give the same text.
    if (qEnvironmentVariableIsSet("ZEL_WRITE_GOLDEN")) {
        // Platform colours are replaced by their names before writing, the reverse of the step
        // after reading, so one file serves machines with different system colours.
        QString named = ARendered;
        for (const auto &[name, colour] : kSystemColours)
            named.replace(ColorToHtml(colour), QString::fromLatin1(name));
        file.open(QIODevice::WriteOnly);
        file.write(named.toUtf8());
        return ARendered;
    }
    // The message becomes the expected text, so the caller's comparison fails and prints the path.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing golden file ") + path;
    QString golden = QString::fromUtf8(file.readAll());
    for (const auto &[name, colour] : kSystemColours)
        golden.replace(QString::fromLatin1(name), ColorToHtml(colour));
    return golden;
}

// A small tree with a top, a second-level and a deep section, a separator, an extra HTML
// fragment, a link, a marked token, a line below and a two-line value.
std::unique_ptr<THTMLDetail> FixtureTree()
{
    // Sections are the items with children: Summary, Components, Tools and the caption-less value
    // that holds Centre. The returned pointer owns the whole tree; the plain pointers point into
    // it.
    auto root = std::make_unique<THTMLDetail>(S("Summary"), QString(), 0);
    root->SetStyle({fsBold});
    root->Add(S("Host"), S("as400 <main>"), 3, clDefault, {}, QString());
    THTMLDetail *components = root->Add(S("Components"), S("2 items"), -1, clDefault, {}, QString());
    THTMLDetail *base = components->Add(S("Base"), S("Library ZELBASE"), 1, TColor(0x008000), {fsBold}, QString());
    base->SetHTMLLink(S("BASE"));
    base->SetBoldValue(false);
    THTMLDetail *tools = components->Add(S("Tools"), QString(), -1, clDefault, {}, QString());
    THTMLDetail *editor = tools->Add(S("Editor"), S("line1\r\nline2"), -1, clDefault, {}, QString());
    editor->SetTextBelow(S("below&uscoreline"));
    THTMLDetail *deep = tools->Add(QString(), S("deep value"), -1, clDefault, {}, QString());
    deep->SetAlignment(taRightJustify);
    // The child turns this value into a section, so the right alignment is exercised in a section
    // row.
    deep->Add(QString(), S("Centre"), -1, clDefault, {}, QString());
    root->Add(S("-"), S("-"), -1, clDefault, {}, QString());
    THTMLDetail *note = root->Add(S("Note"), S("#!%red%|1234.5!#"), -1, 0, {}, QString());
    // The HTML fragment is put out as markup, so its tags and ampersand are not escaped, unlike
    // captions and values.
    note->SetHTML(S("<i>a & b</i>"));
    return root;
}

// Sets the marked-token forms to en-US for one test.
struct EnglishForms {
    // The format is shared by the whole process, so a test has to keep a named object alive while
    // it renders; a temporary would reset the format at once. With it 1234.5 comes out as 1,234.5
    // wherever the test runs.
    EnglishForms()
    {
        SetMarkedTokenFormat(TMarkedTokenFormat{QLocale(QLocale::English, QLocale::UnitedStates), S("M/d/yyyy"),
                                                S("h:mm:ss AP"), u'.', u','});
    }
    // Passing nullopt drops the format instead of bringing back one set earlier, so these objects
    // must not be nested.
    ~EnglishForms() { SetMarkedTokenFormat(std::nullopt); }
};

// Fixes the toggle images at 10 for a collapsed section and 11 for an expanded one; the expected
// markup below relies on both. ATableID goes in as the last number used and comes back as the last
// number given out. With ABlank at -1 no blank image is drawn.
QString ViewerHTML(const THTMLDetail &AItem, int &ATableID, bool ADisabled = false, bool AHTMLOnly = false, int ABlank = -1)
{
    return AItem.GetAsHTML(ATableID, 10, 11, ABlank, ADisabled, true, AHTMLOnly);
}

// Starts from 0 with a counter of its own, so repeated calls give the same section numbers and
// leave a caller's counter alone.
QString ViewerHTML(const THTMLDetail &AItem)
{
    int tableID = 0;
    return ViewerHTML(AItem, tableID);
}

} // namespace

TEST(DetailHTML, GoldenLayoutsWithAndWithoutAPainter)
{
    const EnglishForms english;
    const std::unique_ptr<THTMLDetail> tree = FixtureTree();
    int tableID = 0;
    // The tree is rendered twice, once for the comparison and once as the text to write in golden
    // mode. The second call has its own counter, so tableID counts a single pass.
    EXPECT_EQ(ViewerHTML(*tree, tableID), Golden("detail-viewer-plain.html", ViewerHTML(*tree)));
    // One number for each item with children: Summary, Components, Tools and the caption-less deep
    // item.
    EXPECT_EQ(tableID, 4);
    // The low byte of a TColor is red, so 0xE1FFFF stands in the markup as #FFFFE1.
    EXPECT_EQ(tree->GetAsHTML(TColor(0xE1FFFF), 0, 0, tmTheme), Golden("detail-flat-plain.html", tree->GetAsHTML(TColor(0xE1FFFF), 0, 0, tmTheme)));

    // From here a skin is in force until the test ends, so the renderings without a painter have
    // to come first. The registration is declared before the skin and therefore outlives it.
    SkinsRegistered skins;
    RootSkin light(QStringLiteral("Light"));
    EXPECT_EQ(ViewerHTML(*tree), Golden("detail-viewer-light.html", ViewerHTML(*tree)));
    EXPECT_EQ(tree->GetAsHTML(TColor(0xE1FFFF), 0, 0, tmTheme), Golden("detail-flat-light.html", tree->GetAsHTML(TColor(0xE1FFFF), 0, 0, tmTheme)));
    tableID = 0;
    const QString disabled = ViewerHTML(*tree, tableID, true);
    EXPECT_EQ(disabled, Golden("detail-viewer-light-disabled.html", disabled));
}

// Numbers go to the items with children, parent before child: the root gets 1 and the two Child
// items 2 and 3, while the leaves get none.
TEST(DetailHTML, SectionsAreNumberedInPreOrder)
{
    THTMLDetail root(S("Root"), QString(), -1);
    for (int i = 0; i < 2; ++i)
        root.Add(S("Child"), QString(), -1, clDefault, {}, QString())->Add(S("Leaf"), S("v"), -1, clDefault, {}, QString());
    int tableID = 0;
    QString html = ViewerHTML(root, tableID);
    EXPECT_EQ(tableID, 3);
    for (const char *id : {"T01Hide", "T01Show", "T02Hide", "T02Show", "T03Hide", "T03Show", "LINK_T01", "LINK_T03"})
        EXPECT_TRUE(html.contains(QString::fromLatin1(id))) << id;
    // Both identifiers were found above, so neither index is -1 and the comparison is about order
    // alone.
    EXPECT_LT(html.indexOf(S("T02Hide")), html.indexOf(S("T03Hide")));

    // Counting goes on from the number the caller passes, with all its digits past 99.
    THTMLDetail many(S("Many"), QString(), -1);
    // The root and its 99 sections make 100. Numbers are padded to two digits, giving T09, and
    // grow to three with T100.
    for (int i = 0; i < 99; ++i)
        many.Add(S("Section"), QString(), -1, clDefault, {}, QString())->Add(S("Leaf"), QString(), -1, clDefault, {}, QString());
    tableID = 0;
    html = ViewerHTML(many, tableID);
    EXPECT_EQ(tableID, 100);
    EXPECT_TRUE(html.contains(S("id=\"T100Hide\"")));
    EXPECT_TRUE(html.contains(S("id=\"T09Show\"")));
    EXPECT_FALSE(html.contains(S("T101")));
    // 41 counts as the last number used, so the three sections take 42 to 44.
    tableID = 41;
    ViewerHTML(root, tableID);
    EXPECT_EQ(tableID, 44);
}

TEST(DetailHTML, EveryTextIsEscaped)
{
    // The text already holds an escaped ampersand, which has to be escaped once more; otherwise a
    // reader would see a bare ampersand instead of the text that was stored.
    const QString hostile = S("<b onclick=\"x\">'&amp;'</b>");
    const QString escaped = S("&lt;b onclick=&quot;x&quot;&gt;&apos;&amp;amp;&apos;&lt;/b&gt;");
    // Each row puts the text into one field of the leaf or its parent, and htmlOnly selects the
    // mode to render in. The parent's caption needs that mode, because a leaf without a caption
    // then borrows it.
    struct Row {
        const char *field;
        std::function<void(THTMLDetail &)> set;
        bool htmlOnly;
    } rows[] = {
        {"Text", [&](THTMLDetail &A) { A.SetText(hostile); }, false},
        {"Value", [&](THTMLDetail &A) { A.SetValue(hostile); }, false},
        {"TextBelow", [&](THTMLDetail &A) { A.SetText(S("c")); A.SetTextBelow(hostile); }, false},
        {"HTMLLink", [&](THTMLDetail &A) { A.SetText(S("c")); A.SetHTMLLink(hostile); }, false},
        {"ImageID", [&](THTMLDetail &A) { A.SetImageID(hostile); }, false},
        {"parent caption", [&](THTMLDetail &A) { A.Parent()->SetText(hostile); A.SetHTML(S("x")); }, true},
    };
    for (const Row &row : rows) {
        THTMLDetail root(S("Root"), QString(), -1);
        THTMLDetail *leaf = root.Add(QString(), S("v"), -1, clDefault, {}, QString());
        row.set(*leaf);
        int tableID = 0;
        const QString viewer = ViewerHTML(*leaf, tableID, false, row.htmlOnly);
        EXPECT_TRUE(viewer.contains(escaped)) << row.field << ": " << viewer.toStdString();
        EXPECT_FALSE(viewer.contains(S("<b onclick"))) << row.field;
        // The flat check covers the caption, the value and the text below. In the flat markup
        // written out further down, an item's image does not appear.
        if (!row.htmlOnly && QLatin1String(row.field) != QLatin1String("HTMLLink") && QLatin1String(row.field) != QLatin1String("ImageID")) {
            const QString flat = leaf->GetAsHTML(clDefault, 0, 0, tmTheme);
            EXPECT_TRUE(flat.contains(escaped)) << row.field << ": " << flat.toStdString();
            EXPECT_FALSE(flat.contains(S("<b onclick"))) << row.field;
        }
    }
    // A percent sign or a placeholder in a text is copied as it stands.
    THTMLDetail percent(S("100% %s %0:d"), S("%%"), -1);
    // Texts must not pass through a format step, which would take %s for a placeholder and shorten
    // %% to one sign.
    EXPECT_TRUE(ViewerHTML(percent).contains(S("100% %s %0:d")));
    EXPECT_TRUE(ViewerHTML(percent).contains(S(">%%<")));
}

TEST(DetailHTML, CaptionColoursWithAndWithoutAPainter)
{
    SkinsRegistered skins;
    // A null expectation skips the row. In the viewer layout a colour of 0 gives the same result
    // as clDefault, and with the skin an item with children gets another default than a leaf,
    // #1B4D2A against #1E2B20. The fixed colour 0x0000FF has red in its low byte and is #FF0000
    // with and without the skin.
    struct Row {
        TColor color;
        bool children;
        const char *plain;       // no painter
        const char *painted;     // Light skin; "" for no font tag
    } rows[] = {
        {clDefault, false, "#000000", "#1E2B20"},
        {0, false, "#000000", "#1E2B20"},
        {clDefault, true, "#000000", "#1B4D2A"},
        {0, true, "#000000", "#1B4D2A"},
        {clCaptionText, false, nullptr, "#1B4D2A"},
        {clHighlightText, false, nullptr, "#1F6B35"},
        {TColor(0x0000FF), false, "#FF0000", "#FF0000"},
        {clWindowText, false, "", ""},
    };
    for (const bool painted : {false, true}) {
        // The skin ends with its loop pass. The first pass has the skins registered but none in
        // force, which is the case without a painter.
        std::optional<RootSkin> light;
        if (painted)
            light.emplace(QStringLiteral("Light"));
        for (const Row &row : rows) {
            THTMLDetail item(S("Caption"), S("v"), -1);
            item.SetColor(row.color);
            // One child is enough to have the item drawn as a section.
            if (row.children)
                item.Add(S("Leaf"), QString(), -1, clDefault, {}, QString());
            const char *expected = painted ? row.painted : row.plain;
            const QString html = ViewerHTML(item);
            // This also leaves out the disabled check below for the row.
            if (!expected)
                continue;
            if (*expected)
                EXPECT_TRUE(html.contains(S("<font style=\"color:%1;\">Caption").arg(S(expected)))) << html.toStdString();
            else
                EXPECT_FALSE(html.contains(S("<font"))) << html.toStdString();
            // Disabled: always grey, whatever the item's colour.
            int tableID = 0;
            const QString disabled = ViewerHTML(item, tableID, true);
            EXPECT_TRUE(disabled.contains(S("<font style=\"color:%1;\">Caption").arg(ColorToHtml(clGrayText))));
        }
    }
    // The flat layout: the item's colour as it is, clDefault black, 0 none.
    THTMLDetail plain(S("Caption"), S("v"), -1);
    EXPECT_TRUE(plain.GetAsHTML(clDefault, 0, 0, tmTheme).contains(S("<font style=\"color:#000000;\">Caption")));
    plain.SetColor(0);
    EXPECT_FALSE(plain.GetAsHTML(clDefault, 0, 0, tmTheme).contains(S("<font")));
}

TEST(DetailHTML, BlankImageAndHTMLOnly)
{
    THTMLDetail root(S("Paths"), QString(), -1);
    THTMLDetail *plain = root.Add(S("Plain"), S("v"), -1, clDefault, {}, QString());
    THTMLDetail *named = root.Add(S("Named"), S("v"), -1, clDefault, {}, QString());
    named->SetImageID(S("logo"));
    THTMLDetail *extra = root.Add(QString(), S("v"), -1, clDefault, {}, QString());
    extra->SetHTML(S("<p>frag</p>"));

    int tableID = 0;
    // An item without an image number or identifier takes the blank image 7; Named has the
    // identifier logo and keeps it.
    QString html = ViewerHTML(root, tableID, false, false, 7);
    // The root's collapsed and expanded rows, Plain and the caption-less leaf.
    EXPECT_EQ(html.count(S("src=\"7\"")), 4);
    EXPECT_TRUE(html.contains(S("src=\"logo\"")));
    // The blank image is used for drawing and is not stored in the item.
    EXPECT_EQ(plain->ImageIndex(), -1);
    EXPECT_FALSE(ViewerHTML(root).contains(S("src=\"7\"")));

    // Only items with HTML: no section tables of their own, the parent's caption for a caption-less leaf.
    tableID = 0;
    // Plain and Named have no HTML and drop out. The counter stays at 0 because no section table
    // is written.
    html = ViewerHTML(root, tableID, false, true);
    EXPECT_EQ(tableID, 0);
    EXPECT_FALSE(html.contains(S("<table")));
    EXPECT_FALSE(html.contains(S("Plain")));
    EXPECT_TRUE(html.contains(S(">Paths</font></td>")));
    EXPECT_TRUE(html.contains(S("<p>frag</p>")));
}

TEST(DetailHTML, SeparatorDeepAlignmentAndUnderscore)
{
    THTMLDetail root(S("Root"), QString(), -1);
    // Add returns the new item, so the chain ends with Third and the variable points to that one.
    // The items added to it below lie three levels under the root.
    THTMLDetail *second = root.Add(S("Second"), QString(), -1, clDefault, {}, QString())
                              ->Add(S("Third"), QString(), -1, clDefault, {}, QString());
    for (const TAlignment alignment : {taLeftJustify, taRightJustify, taCenter}) {
        THTMLDetail *deep = second->Add(QString(), S("v"), -1, clDefault, {}, QString());
        deep->SetAlignment(alignment);
        // The child makes this a section, whose alignment goes into the align attribute of its
        // cell.
        deep->Add(S("Leaf"), QString(), -1, clDefault, {}, QString());
    }
    const QString html = ViewerHTML(root);
    for (const char *align : {"left", "right", "center"})
        EXPECT_TRUE(html.contains(S("<td align=\"%1\" valign=\"middle\" width=\"100%\">").arg(S(align)))) << align;

    // A dash as both caption and value makes a separator: a single rule in the markup, an empty
    // line in the text. Comparing the whole output shows that the HTML set on it is left out.
    THTMLDetail separator(S("-"), S("-"), -1);
    separator.SetHTML(S("hidden"));
    EXPECT_EQ(ViewerHTML(separator), S("<tr height=\"100%\"><td colspan=\"5\"><hr color=\"#f0f0f0\" size=\"2\"/></td></tr>")
                                         .replace(S("#f0f0f0"), ColorToHtml(clBtnFace)));
    EXPECT_EQ(separator.GetAsText(), S("\r\n"));

    // The marker &uscore becomes an underscore even when a letter follows directly, in both
    // layouts and in the text form.
    THTMLDetail underscore(S("a&uscoreb"), S("v"), -1);
    EXPECT_TRUE(ViewerHTML(underscore).contains(S(">a_b<")));
    EXPECT_TRUE(underscore.GetAsHTML(clDefault, 0, 0, tmTheme).contains(S(">a_b<")));
    EXPECT_EQ(underscore.GetAsText(), S("a_b = v\r\n"));
}

// Both layouts of two small trees without a painter, written out by hand from the layouts'
// templates: a top section holding a coloured leaf with an image, and a second-level section
// (bold, coloured, with an image and a value) holding a deep section without caption that holds
// a leaf without value. {M} is the band colour, the button face.
TEST(DetailHTML, TemplatesOfSmallTrees)
{
    THTMLDetail top(S("Root"), QString(), -1);
    // Colour 0 shows a difference between the layouts: a black font tag in the viewer markup, no
    // tag in the flat one.
    top.SetColor(0);
    top.Add(S("Host"), S("as400"), 3, TColor(0x0000FF), {}, QString());

    // Root and Top are there to give Mid its depth. Rendering starts at Mid, but its template
    // follows from its place under these ancestors.
    THTMLDetail root(S("Root"), QString(), -1);
    THTMLDetail *mid = root.Add(S("Top"), QString(), -1, clDefault, {}, QString())
                           ->Add(S("Mid"), S("m"), 4, TColor(0x008000), {fsBold}, QString());
    THTMLDetail *deep = mid->Add(QString(), S("d"), -1, 0, {}, QString());
    deep->Add(S("Only"), QString(), -1, 0, {}, QString());

    // A top section is written twice. The Hide table is the collapsed caption row; the Show table
    // repeats that row with the other toggle image, adds the content and starts out hidden. Both
    // carry the number 7 and share the link LINK_T07.
    const QString viewerTop =
        S(R"(<table bgcolor="#A0A0A4" id="T07Hide" width="100%">)"
          R"(<tr height="1"><td align="left" valign="middle" nowrap colspan="4"><a href="LINK_T07"><img transp src="10" border="0" align="absmiddle"/></a>)"
          R"(&nbsp;&nbsp;&nbsp;&nbsp;<font style="color:#000000;">Root</font></td></tr></table>)"
          R"(<table bgcolor="#A0A0A4" id="T07Show" width="100%" height="100%" style="display: none;">)"
          R"(<tr height="1"><td align="left" valign="middle" nowrap colspan="4"><a href="LINK_T07"><img transp src="11" border="0" align="absmiddle"/></a>)"
          R"(&nbsp;&nbsp;&nbsp;&nbsp;<font style="color:#000000;">Root</font></td></tr>)"
          R"(<tr bgcolor="#FFFFFF"><td colspan="4"><table width="100%" bgcolor="#FFFFFF"><tr><td colspan="4">)"
          R"(<tr height="100%"><td align="left" valign="top" width="16" nowrap><img transp src="3" border="0" align="absmiddle"/></td>)"
          R"(<td>&nbsp;</td><td align="left" valign="top" width="35%"><font style="color:#FF0000;">Host</font></td>)"
          R"(<td>&nbsp;&nbsp;</td><td align="left" valign="top" width="65%"><font style="color:#FF0000;">as400</font></td></tr>)"
          R"(</td></tr></table></td></tr></table>)");
    // Below the top a section is one open table without an identifier. The deep value is centred
    // because that is the default alignment of an item. The leaf without a value spans three cells
    // and is followed by a spacer row.
    const QString viewerMid =
        S(R"(<table bgcolor="{M}" width="100%">)"
          R"(<tr><td colspan="2" align="left" valign="middle" width="35%"><img transp src="4" border="0" align="absmiddle"/>)"
          R"(&nbsp;&nbsp;<font style="color:#008000;"><b>Mid</b></font></td><td>&nbsp;&nbsp;</td>)"
          R"(<td align="left" valign="middle" width="65%"><font style="color:#008000;"><b>m</b></font></td></tr>)"
          R"(<tr bgcolor="#FFFFFF"><td colspan="4"><table width="100%" bgcolor="#FFFFFF"><tr align="left"><td colspan="5">)"
          R"(<table bgcolor="#FFFFFF" width="100%">)"
          R"(<tr><td align="center" valign="middle" width="100%">&nbsp;&nbsp;<font style="color:#000000;">d</font></td></tr>)"
          R"(<tr bgcolor="#FFFFFF"><td colspan="4"><table width="100%" bgcolor="#FFFFFF"><tr align="left"><td colspan="5">)"
          R"(<tr height="100%"><td align="left" valign="top" colspan="3"><font style="color:#000000;">Only</font></td></tr><tr><td>&nbsp;</td></tr>)"
          R"(</td></tr></table></td></tr></table>)"
          R"(</td></tr></table></td></tr></table>)")
            .replace(S("{M}"), ColorToHtml(clBtnFace));
    // The flat layout writes the section once and open, without toggle or item images, and wraps
    // the leaf in a table of its own. Its band colours are fixed, so no system colour is filled
    // in.
    const QString flatTop =
        S(R"(<table bgcolor=#B7CEEC width="100%" class="style1">)"
          R"(<tr height="1" class="style1"><td align="left" valign="middle" nowrap colspan="4">&nbsp;&nbsp;Root</td></tr>)"
          R"(<tr bgcolor="#FFFFE1" class="style1"><td colspan="4"><table width="100%" bgcolor="#FFFFE1"><tr><td colspan="4">)"
          R"(<table cellspacing="0" cellpadding="0" style="border:0px;" width="100%">)"
          R"(<tr height="100%" class="style1"><td>&nbsp;</td><td align="left" valign="top" width="35%" nowrap><font style="color:#FF0000;">Host</font></td>)"
          R"(<td>&nbsp;&nbsp;</td><td align="left" valign="top" width="65%"><font style="color:#FF0000;">as400</font></td></tr>)"
          R"(</table>)"
          R"(</td></tr></table></td></tr></table>)");
    // A leaf without a value keeps an empty value cell here instead of spanning the row as in the
    // viewer layout.
    const QString flatMid =
        S(R"(<table bgcolor="#C6DEFF" width="100%" class="style1">)"
          R"(<tr class="style1"><td colspan="1" align="left" valign="middle" width="35%">&nbsp;&nbsp;<font style="color:#008000;"><b>Mid</b></font></td>)"
          R"(<td>&nbsp;&nbsp;</td><td align="left" valign="middle" width="65%"><font style="color:#008000;"><b>m</b></font></td></tr>)"
          R"(<tr bgcolor="#FFFFE1" class="style1"><td colspan="4"><table width="100%" bgcolor="#FFFFE1"><tr align="left"><td colspan="5">)"
          R"(<table bgcolor="#FFFFE1" width="100%" class="style1">)"
          R"(<tr class="style1"><td align="center" valign="middle" width="100%">&nbsp;&nbsp;d</td></tr>)"
          R"(<tr bgcolor="#FFFFE1" class="style1"><td colspan="4"><table width="100%" bgcolor="#FFFFE1"><tr align="left"><td colspan="5">)"
          R"(<table cellspacing="0" cellpadding="0" style="border:0px;" width="100%">)"
          R"(<tr height="100%" class="style1"><td>&nbsp;</td><td align="left" valign="top" width="35%" nowrap>Only</td>)"
          R"(<td>&nbsp;&nbsp;</td><td align="left" valign="top" width="65%"></td></tr>)"
          R"(</table>)"
          R"(</td></tr></table></td></tr></table>)"
          R"(</td></tr></table></td></tr></table>)");

    // The first layout counts its sections on from the number passed in.
    int tableID = 6;
    // 6 goes in, so the one section of this tree becomes T07 and the counter ends at 7; the leaf
    // takes no number.
    EXPECT_EQ(top.GetAsHTML(tableID, 10, 11, -1, false, true, false), viewerTop);
    EXPECT_EQ(tableID, 7);
    tableID = 0;
    // Mid and the deep value are both counted, although neither writes its number into the markup.
    EXPECT_EQ(mid->GetAsHTML(tableID, 10, 11, -1, false, true, false), viewerMid);
    EXPECT_EQ(tableID, 2);
    EXPECT_EQ(top.GetAsHTML(TColor(0xE1FFFF), 0, 0, tmTheme), flatTop);
    EXPECT_EQ(mid->GetAsHTML(TColor(0xE1FFFF), 0, 0, tmTheme), flatMid);
}

TEST(DetailText, LayoutOfTheTextForm)
{
    THTMLDetail root(S("Summary"), QString(), -1);
    root.Add(S("Path"), S("C:\\Data"), -1, clDefault, {}, QString());
    root.Add(S("Components"), QString(), -1, clDefault, {}, QString())->Add(S("Base"), QString(), -1, clDefault, {}, QString());
    // Path is padded with six spaces to the ten letters of its sibling Components, so that equals
    // signs line up. A level indents by two, and the marker +- takes the place of those two spaces
    // before a nested section.
    EXPECT_EQ(root.GetAsText(), S("Summary\r\n"
                                  "  Path       = C:\\Data\r\n"
                                  "+-Components\r\n"
                                  "    Base\r\n"));

    // CRLF, a lone LF and a lone CR each count as one break, and the CR at the end adds no empty
    // line. Continuation lines are indented by eight, the length of the caption and its equals
    // sign with blanks, to stand under the value.
    THTMLDetail lines(S("Notes"), S("one\r\ntwo\nthree\r"), -1);
    EXPECT_EQ(lines.GetAsText(), S("Notes = one\r\n"
                                   "        two\r\n"
                                   "        three\r\n"));
    // Without a caption there is no equals sign, and the second line starts at the margin.
    THTMLDetail valueOnly(QString(), S("alone\rsecond"), -1);
    EXPECT_EQ(valueOnly.GetAsText(), S("alone\r\nsecond\r\n"));

    const EnglishForms english;
    // Blanks and control characters around the caption are dropped. The marked token is expanded
    // with its font tag in the text form too, and the number takes its separators from the English
    // format.
    THTMLDetail token(S(" \tTotal\x01 "), S("#!%red%|1234.5!#"), -1);
    EXPECT_EQ(token.GetAsText(), S("Total = <font color=\"red\">1,234.5</font>\r\n"));
}
