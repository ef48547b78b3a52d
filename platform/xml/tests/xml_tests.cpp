/*
 * Checks XmlDocument and XmlNode from outside, through text going in and text, lengths or errors
 * coming out. Each test loads its own document and reads it through node handles, which stay valid
 * only while that document lives. The cases cover refusal, decoding, writing back with cached
 * lengths, and very deep nesting.
 */
#include <chrono>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/xml/xml.h"

using plat::XmlDocument;
using plat::XmlError;
using plat::XmlNode;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace
// beside QString.
void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

TEST(XmlDocument, RefusesWhatIsNotOneWellFormedElement)
{
    // The last three get past the parser and are refused by the checks after it; the final one
    // repeats y in a child, with z between.
    const char *texts[] = {
        "",
        "   ",
        "<a>",
        "<a></b>",
        "<a x=\"1\" x=\"2\"/>",
        "<a/><b/>",
        "<a><b y='1' z='2' y='3'/></a>",
    };
    for (const char *text : texts) {
        XmlDocument document;
        EXPECT_THROW(document.LoadFromText(QString::fromUtf8(text)), XmlError) << text;
        // For "<a/><b/>" the parser has already built a tree, so this holds only because the load
        // resets it before throwing.
        EXPECT_TRUE(document.DocumentElement().IsNull()) << text;
    }
}

TEST(XmlDocument, DecodesEntitiesOnceAndExpandsNoOthers)
{
    XmlDocument document;
    // Decoding "&amp;lt;" once gives "&lt;"; a second pass would give "<".
    document.LoadFromText(QStringLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<a v=\"&amp;lt;&#9;&#10;&#13;&quot;\" w=\"x\ty\"><b>&amp;lt; &#x416;</b><b>second</b>&e;</a>"));
    const XmlNode root = document.DocumentElement();
    EXPECT_EQ(root.NodeName(), QStringLiteral("a"));
    EXPECT_EQ(root.Attribute(QStringLiteral("v")), QStringLiteral("&lt;\t\n\r\""));
    // A literal TAB in an attribute is white space and reads as a blank, as XML says.
    EXPECT_EQ(root.Attribute(QStringLiteral("w")), QStringLiteral("x y"));
    EXPECT_FALSE(root.HasAttribute(QStringLiteral("V")));
    EXPECT_EQ(root.FindNode(QStringLiteral("b")).Text(), QStringLiteral("&lt; \u0416"));
    // Only direct text children count, so neither b adds anything here.
    EXPECT_EQ(root.Text(), QStringLiteral("&e;"));
    EXPECT_TRUE(root.FindNode(QStringLiteral("c")).IsNull());
    EXPECT_EQ(root.FindNode(QStringLiteral("b")).NextSibling().Text(), QStringLiteral("second"));
}

TEST(XmlDocument, WritesNodesBackAndMeasuresThem)
{
    XmlDocument document;
    document.LoadFromText(QStringLiteral(
        "<r a=\"1 &lt; 2&#10;\"><e/><t>x &amp; y</t><!--c--><?p q?><![CDATA[<raw>]]><n k='\u00e9'><m/></n></r>"));
    const XmlNode root = document.DocumentElement();
    // Comments and processing instructions are not kept.
    EXPECT_EQ(root.Xml(), QStringLiteral("<r a=\"1 &lt; 2&#10;\"><e/><t>x &amp; y</t><![CDATA[<raw>]]>"
                                         "<n k=\"\u00e9\"><m/></n></r>"));
    // Measured once from the root, then from the cache, and from a descendant first.
    EXPECT_EQ(root.XmlLength(), root.Xml().size());
    XmlDocument again;
    again.LoadFromText(root.Xml());
    const XmlNode n = again.DocumentElement().FindNode(QStringLiteral("n"));
    // By hand: 9 for the opening tag, 4 for "<m/>", 4 for the closing tag, so 17; é counts as one
    // UTF-16 unit.
    EXPECT_EQ(n.XmlLength(), n.Xml().size());
    EXPECT_EQ(again.DocumentElement().XmlLength(), root.Xml().size());
    for (XmlNode child = again.DocumentElement().FirstChild(); child; child = child.NextSibling())
        EXPECT_EQ(child.XmlLength(), child.Xml().size()) << child.Xml().toStdString();
}

TEST(XmlDocument, DeepDocumentIsParsedWalkedAndFreedWithoutRecursion)
{
    // Each outer level adds 3 + 4 = 7 characters, giving 7 * 99,999 + 4 = 699,997.
    constexpr int depth = 100000;
    const QString text = QStringLiteral("<d>").repeated(depth) + QStringLiteral("</d>").repeated(depth);
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block ends the document's life before the clock is read, so freeing is timed
        // too.
        XmlDocument document;
        document.LoadFromText(text);
        const XmlNode root = document.DocumentElement();
        // The innermost element has no children and is written as "<d/>".
        EXPECT_EQ(root.XmlLength(), 7 * (depth - 1) + 4);
        EXPECT_EQ(root.Xml().size(), root.XmlLength());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}
