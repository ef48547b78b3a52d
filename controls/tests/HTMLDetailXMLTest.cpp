/*
 * Checks how a THTMLDetail tree is written by AsXML and read back by SetAsXML. Some expected
 * strings are compared whole, so attribute names, their order and the escaping are fixed here.
 * Besides the written layout, whose root carries version 2, the tests read an older layout built
 * from Item elements. Loading adds to the children an item already has, so in the test that loads
 * repeatedly into one item each step depends on the ones before it.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "controls/tests/PrintQString.h"
#include "controls/untHTMLDetail.h"

namespace {

QString S(const char *AText) { return QString::fromUtf8(AText); }

// How many items deep the tree below AItem goes, AItem counting as 1.
int Depth(const THTMLDetail &AItem)
{
    int depth = 1;
    // Only the first child is followed at each level, so this measures the leftmost chain and not
    // the greatest depth: a root whose first child is a leaf counts 2, however deep its second
    // child goes.
    for (const THTMLDetail *item = &AItem; item->Count() > 0; item = item->Items(0))
        ++depth;
    return depth;
}

// The markup around the text takes 21 characters, so ATextLength is the length of the whole
// element: Leaf(3000) holds 2979 x's. It must be at least 21.
QString Leaf(int ATextLength) { return S("<HTMLDetail text=\"%1\"/>").arg(QString(ATextLength - 21, u'x')); }

} // namespace

TEST(DetailXML, WritesOnlyWhatDiffersFromTheDefaults)
{
    THTMLDetail empty;
    EXPECT_EQ(empty.AsXML(), QString());

    // The child holds nothing but defaults and is not written, yet its presence is enough to make
    // the root element appear. A reload therefore loses it.
    empty.Add(QString(), QString(), -1, clDefault, {}, QString());
    EXPECT_EQ(empty.AsXML(), S("<HTMLDetail version=\"2\"/>"));
    THTMLDetail reloaded;
    reloaded.SetAsXML(empty.AsXML());
    EXPECT_EQ(reloaded.Count(), 0);

    THTMLDetail summary(S("Summary"), QString(), -1);
    // The carriage return and line feed come out as two U+00AC characters, and the version stands
    // on the root element alone.
    summary.Add(S("Path"), S("C:\\Data\r\nD:\\More"), -1, clDefault, {}, QString());
    EXPECT_EQ(summary.AsXML(), S("<HTMLDetail text=\"Summary\" version=\"2\"><HTMLDetail text=\"Path\" "
                                 "value=\"C:\\Data\u00ac\u00acD:\\More\"/></HTMLDetail>"));

    THTMLDetail coloured(S("c"), QString(), -1);
    // A system colour is stored unresolved, as a signed 32-bit number: 0xFF000008 is -16777216 + 8
    // = -16777208.
    coloured.SetColor(clWindowText);
    coloured.SetTruncated(true);
    EXPECT_EQ(coloured.AsXML(), S("<HTMLDetail color=\"-16777208\" text=\"c\" truncated=\"True\" version=\"2\"/>"));
}

TEST(DetailXML, EveryFieldRoundTrips)
{
    // The texts are picked to break careless escaping: markup characters, both kinds of quote, and
    // a literal "&lt;" that must not be decoded into "<". Tabs and line breaks matter because an
    // XML parser turns them into spaces when they stand unescaped in an attribute.
    THTMLDetail root(S("Root <&> \"quoted\" 'single'"), S("&lt; is text\r\nsecond line"), 4);
    root.SetAlignment(taRightJustify);
    root.SetColor(clWindowText);
    root.SetDetailType(tpeDateTime);
    root.SetImageID(S("logo&amp;.png"));
    root.SetHTML(S("<b>bold & \"x\"</b>"));
    root.SetHTMLLink(S("LINK\tWITH TAB"));
    root.SetStyle({fsBold, fsItalic, fsUnderline, fsStrikeOut});
    root.SetTruncated(true);
    root.SetValueRaw(S("raw\nLF\rCR \u0416\u20ac"));
    THTMLDetail *child = root.Add(taLeftJustify, S("Child"), S("1"), 2, TColor(0x123456), {fsItalic}, QString());
    child->SetDetailType(tpeInteger);
    child->Add(S("Grandchild"), QString(), -1, clDefault, {}, QString());

    THTMLDetail copy;
    copy.SetAsXML(root.AsXML());
    // Equal XML alone would not reveal a field that the writer leaves out, since it would be
    // missing on both sides. That is why the fields are also compared one by one.
    EXPECT_EQ(copy.AsXML(), root.AsXML());
    EXPECT_EQ(copy.Text(), root.Text());
    EXPECT_EQ(copy.Value(), root.Value());
    EXPECT_EQ(copy.ValueRaw(), root.ValueRaw());
    EXPECT_EQ(copy.ImageID(), root.ImageID());
    EXPECT_EQ(copy.HTML(), root.HTML());
    EXPECT_EQ(copy.HTMLLink(), root.HTMLLink());
    EXPECT_EQ(copy.ImageIndex(), 4);
    EXPECT_EQ(copy.Alignment(), taRightJustify);
    EXPECT_EQ(copy.Color(), clWindowText);
    EXPECT_EQ(copy.DetailType(), tpeDateTime);
    EXPECT_EQ(copy.Style(), root.Style());
    EXPECT_TRUE(copy.Truncated());
    ASSERT_EQ(copy.Count(), 1);
    // The loaded child must point at the item that was loaded into, not at some temporary used
    // while reading.
    EXPECT_EQ(copy.Items(0)->Parent(), &copy);
    EXPECT_EQ(copy.Items(0)->Color(), TColor(0x123456));
    EXPECT_EQ(copy.Items(0)->Alignment(), taLeftJustify);
    EXPECT_EQ(copy.Items(0)->DetailType(), tpeInteger);
    ASSERT_EQ(copy.Items(0)->Count(), 1);
    EXPECT_EQ(copy.Items(0)->Items(0)->Text(), S("Grandchild"));

    // Not stored: they come back as their defaults.
    THTMLDetail lost(S("Lost"), QString(), -1);
    lost.SetBoldValue(false);
    lost.SetTextBelow(S("below"));
    THTMLDetail back;
    back.SetAsXML(lost.AsXML());
    EXPECT_TRUE(back.BoldValue());
    EXPECT_TRUE(back.TextBelow().isEmpty());
}

TEST(DetailXML, EmptyBadAndFailingInput)
{
    THTMLDetail item(S("Kept"), QString(), -1);
    item.Add(S("Existing"), QString(), -1, clDefault, {}, QString());
    item.SetAsXML(QString());
    EXPECT_EQ(item.Text(), S("Kept"));
    // The text "x" is complete before the missing end tag is noticed, so the check on "Kept" below
    // shows that nothing is assigned from a document that turns out to be malformed.
    EXPECT_THROW(item.SetAsXML(S("<HTMLDetail text=\"x\">")), Exception);
    EXPECT_THROW(item.SetAsXML(S("not xml")), Exception);
    EXPECT_EQ(item.Text(), S("Kept"));
    EXPECT_EQ(item.Count(), 1);

    // A version that is no number loads nothing and reports nothing.
    item.SetAsXML(S("<HTMLDetail version=\"two\" text=\"New\"><HTMLDetail text=\"c\"/></HTMLDetail>"));
    EXPECT_EQ(item.Text(), S("Kept"));
    EXPECT_EQ(item.Count(), 1);

    // Loading appends after the children there are; only elements become items.
    item.SetAsXML(S("<HTMLDetail version=\"2\" text=\"New\">text<![CDATA[cdata]]><!--c--><HTMLDetail text=\"a\"/>"
                    "more<HTMLDetail text=\"b\"/></HTMLDetail>"));
    // The fields are replaced while the children accumulate: "Existing" from the start of the test
    // plus "a" and "b" make three.
    EXPECT_EQ(item.Text(), S("New"));
    ASSERT_EQ(item.Count(), 3);
    EXPECT_EQ(item.Items(0)->Text(), S("Existing"));
    EXPECT_EQ(item.Items(1)->Text(), S("a"));
    EXPECT_EQ(item.Items(2)->Text(), S("b"));
}

TEST(DetailXML, LeafBudget)
{
    // Three leaves of 3000 characters: the third brings the total to 9000 and is left out.
    const QString leaves = Leaf(3000) + Leaf(3000) + Leaf(3000);
    // Guards the arithmetic in Leaf, on which the totals in this test rest.
    ASSERT_EQ(leaves.size(), 9000);
    THTMLDetail item;
    item.SetAsXML(S("<HTMLDetail version=\"2\">") + leaves + S("</HTMLDetail>"));
    EXPECT_EQ(item.Count(), 2);
    // The parent is marked as truncated when a leaf is left out; no exception is raised.
    EXPECT_TRUE(item.Truncated());

    // An item with children is taken whatever the total, and its length counts.
    const QString section = S("<HTMLDetail text=\"s\">") + Leaf(7000) + S("</HTMLDetail>");
    // The section is 21 + 7000 + 13 = 7034 characters long. After the first leaf the total is
    // 10034, so the section stays but the short leaf behind it is dropped. The 7000 character leaf
    // inside survives because the 3000 outside do not count against it.
    THTMLDetail mixed;
    mixed.SetAsXML(S("<HTMLDetail version=\"2\">") + Leaf(3000) + section + Leaf(100) + S("</HTMLDetail>"));
    ASSERT_EQ(mixed.Count(), 2);
    EXPECT_EQ(mixed.Items(1)->Text(), S("s"));
    EXPECT_EQ(mixed.Items(1)->Count(), 1);
    EXPECT_TRUE(mixed.Truncated());

    THTMLDetail under;
    // 4000 + 4191 = 8191 characters still fit, so both leaves load and the mark stays off.
    under.SetAsXML(S("<HTMLDetail version=\"2\">") + Leaf(4000) + Leaf(4191) + S("</HTMLDetail>"));
    EXPECT_EQ(under.Count(), 2);
    EXPECT_FALSE(under.Truncated());
}

TEST(DetailXML, ReadsTheOlderLayout)
{
    // "&amp;lt;" must be decoded once, to "&lt;". The index 4294967298 is 2^32 + 2, which leaves 2
    // in 32 bits. The %1 at the end takes the children.
    const QString item = S("<Item alignment=\"taLeftJustify\"><Color>255,0,0</Color><DetailType>Real</DetailType>"
                           "<ImageID>img</ImageID><ImageIndex>4294967298</ImageIndex><HTMLLink>L</HTMLLink>"
                           "<Style>BI</Style><Text>First &amp;lt;</Text><Value>a\u00ac\u00acb</Value>%1</Item>");
    // Without a Text element this child is left out, while the sibling after it still loads; hence
    // the count of 1 below.
    const QString noText = S("<Item><DetailType>String</DetailType><ImageID/><ImageIndex>-1</ImageIndex><HTMLLink/>"
                             "<Style/><Value/></Item>");
    const QString sibling = S("<Item><DetailType>Date</DetailType><ImageID/><ImageIndex>7</ImageIndex><HTMLLink/>"
                              "<Style/><Text>Sibling</Text><Value/></Item>");
    THTMLDetail root;
    // The older document has no HTML element, so the value set beforehand must survive the load.
    root.SetHTML(S("kept"));
    root.SetAsXML(item.arg(S("<HTMLChildren>") + noText + sibling + S("</HTMLChildren>")));
    EXPECT_EQ(root.Text(), S("First &lt;"));
    EXPECT_EQ(root.Value(), S("a\r\nb"));
    EXPECT_EQ(root.Alignment(), taLeftJustify);
    // The file lists red, green, blue, while TColor keeps red in the lowest byte, so 255,0,0
    // becomes 0x0000FF.
    EXPECT_EQ(root.Color(), TColor(0x0000FF));
    EXPECT_EQ(root.DetailType(), tpeReal);
    EXPECT_EQ(root.ImageIndex(), 2); // 64 bits read, 32 kept
    EXPECT_EQ(root.Style(), (TFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(root.HTMLLink(), S("L"));
    EXPECT_EQ(root.HTML(), S("kept"));
    ASSERT_EQ(root.Count(), 1);
    EXPECT_EQ(root.Items(0)->Text(), S("Sibling"));
    EXPECT_EQ(root.Items(0)->DetailType(), tpeDate);
    EXPECT_EQ(root.Items(0)->Color(), 0); // no Color element

    // A failure at the top keeps the fields read before it.
    THTMLDetail partial;
    // The index "x" is not a number, so reading stops there without an exception and ImageIndex
    // keeps its default of -1.
    partial.SetAsXML(S("<Item><DetailType>Real</DetailType><ImageID>i</ImageID><ImageIndex>x</ImageIndex></Item>"));
    EXPECT_EQ(partial.DetailType(), tpeReal);
    EXPECT_EQ(partial.ImageID(), S("i"));
    EXPECT_EQ(partial.ImageIndex(), -1);
}

TEST(DetailXML, NestingIsBoundedAndADeepDocumentLoadsPromptly)
{
    // Builds a chain of ADepth elements: the root, ADepth - 2 plain ones and a leaf. For 5 that is
    // 1 + 3 + 1, closed by 4 end tags because the leaf closes itself. ADepth must be at least 2.
    const auto nested = [](int ADepth) {
        return S("<HTMLDetail version=\"2\" text=\"n\">") + S("<HTMLDetail>").repeated(ADepth - 2) + S("<HTMLDetail text=\"n\"/>")
               + S("</HTMLDetail>").repeated(ADepth - 1);
    };
    THTMLDetail limit;
    limit.SetAsXML(nested(THTMLDetail::MaxXMLDepth));
    EXPECT_EQ(Depth(limit), THTMLDetail::MaxXMLDepth);

    // The element one level deeper fails alone; its siblings stay (the nested text stays within
    // the leaf budget).
    THTMLDetail over;
    // The outer element pushes the chain one level down, so its last element lies at MaxXMLDepth +
    // 1 and is dropped. Items(1) is measured because Depth would follow the leaf "keep" from the
    // top.
    over.SetAsXML(S("<HTMLDetail version=\"2\" text=\"top\"><HTMLDetail text=\"keep\"/>") + nested(THTMLDetail::MaxXMLDepth)
                  + S("<HTMLDetail text=\"after\"/></HTMLDetail>"));
    ASSERT_EQ(over.Count(), 3);
    EXPECT_EQ(Depth(*over.Items(1)), THTMLDetail::MaxXMLDepth - 1);
    EXPECT_EQ(over.Items(2)->Text(), S("after"));

    const auto start = std::chrono::steady_clock::now();
    THTMLDetail deep;
    // About 2.5 million characters of markup. The generous time limit is meant to catch work that
    // grows with the square of the depth, not to measure speed.
    deep.SetAsXML(nested(100000));
    EXPECT_EQ(Depth(deep), THTMLDetail::MaxXMLDepth);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
