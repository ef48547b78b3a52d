// The XML form of a detail tree: written as version 2, read as version 1 or 2.

#include <memory>

#include "controls/untHTMLDetail.h"
#include "foundation/untXMLCommon.h"
#include "platform/xml/xml.h"

namespace {

// Used for writing only. The loader does not compare element names and takes each child element it
// meets as an item.
const QString kElement = QStringLiteral("HTMLDetail");
const QString kLineBreak = QStringLiteral("\r\n");
// The value's stored form of a line break.
const QString kStoredLineBreak = QStringLiteral("\u00ac\u00ac");
// Leaf elements are taken while the XML text of an item's children stays below this length.
constexpr std::int64_t kLeafBudget = 8192;

// How many items deep the loading is; an element beyond MaxXMLDepth fails.
thread_local int gLoadDepth = 0;

// Counts in the constructor and destructor so that every way out of LoadObjectFromXML, its return
// after a caught exception included, puts the depth back. The counter is per thread, so loads
// running side by side do not add up.
struct DepthGuard {
    DepthGuard() { ++gLoadDepth; }
    ~DepthGuard() { --gLoadDepth; }
};

// The defaults given here must equal those in AsXML, which leaves out an attribute that has its
// default value. Change one side alone and an omitted attribute comes back as something else.
void LoadVersion2(THTMLDetail &ATarget, const plat::XmlNode &ANode)
{
    ATarget.SetAlignment(TextToAlignment(ReadXMLAttribute(ANode, QStringLiteral("alignment"), QStringLiteral("taCenter"))));
    ATarget.SetColor(ReadXMLAttributeInt(ANode, QStringLiteral("color"), clDefault));
    ATarget.SetDetailType(StrToDetailType(ReadXMLAttribute(ANode, QStringLiteral("detailType"), QStringLiteral("String"))));
    ATarget.SetImageID(ReadXMLAttribute(ANode, QStringLiteral("imageID"), QString()));
    ATarget.SetImageIndex(ReadXMLAttributeInt(ANode, QStringLiteral("imageIndex"), -1));
    ATarget.SetHTML(ReadXMLAttribute(ANode, QStringLiteral("html"), QString()));
    ATarget.SetHTMLLink(ReadXMLAttribute(ANode, QStringLiteral("htmlLink"), QString()));
    ATarget.SetStyle(TextToFontStyle(ReadXMLAttribute(ANode, QStringLiteral("style"), QString())));
    ATarget.SetText(ReadXMLAttribute(ANode, QStringLiteral("text"), QString()));
    ATarget.SetTruncated(ReadXMLAttributeBool(ANode, QStringLiteral("truncated"), false));
    ATarget.SetValue(ReadXMLAttribute(ANode, QStringLiteral("value"), QString()).replace(kStoredLineBreak, kLineBreak));
    ATarget.SetValueRaw(ReadXMLAttribute(ANode, QStringLiteral("valueraw"), QString()));
}

// Each field is set as soon as it is read, so a failure keeps what came before it.
void LoadVersion1(THTMLDetail &ATarget, const plat::XmlNode &ANode)
{
    // Alignment is an attribute in version 1 too; the other fields are child elements. HTML, the
    // truncated mark and the raw value are not read, so the target keeps what it had for them.
    ATarget.SetAlignment(TextToAlignment(ReadXMLAttribute(ANode, QStringLiteral("alignment"), QStringLiteral("taCenter"))));
    ATarget.SetColor(XMLTextToColor(ReadXMLChildText(ANode, QStringLiteral("Color"), true, ColorToXMLText(clDefault))));
    ATarget.SetDetailType(StrToDetailType(ReadXMLChildText(ANode, QStringLiteral("DetailType"), false, QString())));
    ATarget.SetImageID(ReadXMLChildText(ANode, QStringLiteral("ImageID"), false, QString()));
    // The fallback is 0 here, not the -1 of version 2, so a version 1 item without this element
    // does not count as having no image index.
    ATarget.SetImageIndex(int(ReadXMLChildInt64(ANode, QStringLiteral("ImageIndex"), false, 0)));
    ATarget.SetHTMLLink(ReadXMLChildText(ANode, QStringLiteral("HTMLLink"), false, QString()));
    ATarget.SetStyle(TextToFontStyle(ReadXMLChildText(ANode, QStringLiteral("Style"), false, QString())));
    ATarget.SetText(ReadXMLChildText(ANode, QStringLiteral("Text"), false, QString()));
    ATarget.SetValue(ReadXMLChildText(ANode, QStringLiteral("Value"), false, QString()).replace(kStoredLineBreak, kLineBreak));
}

} // namespace

QString THTMLDetail::AsXML() const
{
    QString attributes;
    attributes = AppendXMLAttribute(attributes, QStringLiteral("alignment"), AlignmentToText(FAlignment, false),
                                    QStringLiteral("taCenter"));
    attributes = AppendXMLAttribute(attributes, QStringLiteral("color"), std::int64_t(FColor), std::int64_t(clDefault));
    attributes = AppendXMLAttribute(attributes, QStringLiteral("detailType"), DetailTypeToStr(FDetailType),
                                    QStringLiteral("String"));
    attributes = AppendXMLAttribute(attributes, QStringLiteral("imageID"), FImageID, QString());
    attributes = AppendXMLAttribute(attributes, QStringLiteral("imageIndex"), std::int64_t(FImageIndex), std::int64_t(-1));
    attributes = AppendXMLAttribute(attributes, QStringLiteral("html"), FHTML, QString());
    attributes = AppendXMLAttribute(attributes, QStringLiteral("htmlLink"), FHTMLLink, QString());
    attributes = AppendXMLAttribute(attributes, QStringLiteral("style"), FontStyleToText(FStyle), QString());
    attributes = AppendXMLAttribute(attributes, QStringLiteral("text"), FText, QString());
    attributes = AppendXMLAttribute(attributes, QStringLiteral("truncated"), FTruncated, false);
    attributes = AppendXMLAttribute(attributes, QStringLiteral("value"), QString(FValue).replace(kLineBreak, kStoredLineBreak),
                                    QString());
    attributes = AppendXMLAttribute(attributes, QStringLiteral("valueraw"), FValueRaw, QString());
    // The version goes on the root alone, since the loader hands it down to the children. It is
    // added only when there is something to write: put on every root, it would keep the attributes
    // from ever being empty, and the test for an empty result below would not work.
    if ((!attributes.isEmpty() || Count() > 0) && !FParent)
        attributes = AppendXMLAttribute(attributes, QStringLiteral("version"), QStringLiteral("2"), QString());
    QString content;
    for (const THTMLDetail *child : *this)
        content += child->AsXML();
    // An item with nothing but default values and no child output leaves no element at all, so
    // such a child is not there after loading the text again.
    if (attributes.isEmpty() && content.isEmpty())
        return QString();
    return XMLElementText(kElement, content, attributes);
}

void THTMLDetail::SetAsXML(const QString &AValue)
{
    // The counterpart of AsXML returning an empty string: the item stays as it is.
    if (AValue.isEmpty())
        return;
    plat::XmlDocument document;
    try {
        document.LoadFromText(AValue);
    } catch (const plat::XmlError &error) {
        // Text that is not well-formed XML reaches the caller as an Exception. Errors inside
        // single elements do not, because LoadObjectFromXML catches them itself.
        throw Exception(error.Message());
    }
    // Version 1 stands for "not known yet" and makes the loader look at the root's version
    // attribute.
    LoadObjectFromXML(document.DocumentElement(), true, 1);
}

// The top-level call fills this item. Every other call builds a new item, loads its whole subtree
// and only then attaches it to this one, so a half-loaded child never enters the tree.
void THTMLDetail::LoadObjectFromXML(const plat::XmlNode &ANode, bool ATopLevel, int AVersion)
{
    const DepthGuard depth;
    std::unique_ptr<THTMLDetail> created;
    THTMLDetail *target = this;
    if (!ATopLevel) {
        created = std::make_unique<THTMLDetail>();
        target = created.get();
    }
    try {
        // The root runs at depth 1. The check sits inside the try, so an element that is too deep
        // is dropped quietly while its siblings go on loading.
        if (gLoadDepth > MaxXMLDepth)
            throw Exception(QStringLiteral("Detail nested too deeply"));
        int version = AVersion;
        // A version of 2 from the parent is final and the attribute is not read again. Without the
        // attribute the version is 1, and any number other than 2 is loaded as version 1.
        if (version <= 1 && !TryStrToInt(ReadXMLAttribute(ANode, QStringLiteral("version"), QStringLiteral("1")), version))
            throw Exception(QStringLiteral("Detail version is not a number"));
        plat::XmlNode holder = ANode;
        if (version == 2) {
            LoadVersion2(*target, ANode);
        } else {
            LoadVersion1(*target, ANode);
            holder = ANode.FindNode(QStringLiteral("HTMLChildren"));
        }
        std::int64_t total = 0;
        for (plat::XmlNode child = holder.FirstChild(); child; child = child.NextSibling()) {
            if (!child.IsElement())
                continue;
            total += child.XmlLength();
            // All children count towards the total, but only one without child nodes can end the
            // loop. With a leaf of 5000, a branch of 4000 and a leaf of 100, the first two load
            // (the branch although the total is 9000), and the third marks the parent truncated;
            // whatever follows is skipped, branches too. A version 1 item with its fields in child
            // elements has child nodes and so never ends the loop.
            if (!child.HasChildNodes() && total >= kLeafBudget) {
                target->SetTruncated(true);
                break;
            }
            target->LoadObjectFromXML(child, false, version);
        }
    } catch (const std::exception &) {
        // The element fails alone: a new item goes with what it had loaded.
        return;
    }
    if (created)
        AddDetails(std::move(created));
}
