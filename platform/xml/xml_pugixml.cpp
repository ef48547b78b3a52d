#include "platform/xml/xml.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace plat {

struct XmlDocument::Impl {
    pugi::xml_document Document;
    // XmlLength of each element whose length was asked for, or that lies below one.
    mutable std::unordered_map<const void *, std::int64_t> Lengths;
};

namespace {

pugi::xml_node ToPugi(void *ANode) { return pugi::xml_node(static_cast<pugi::xml_node_struct *>(ANode)); }

QString FromUtf8(const char *AText) { return QString::fromUtf8(AText); }

// Entities for the five markup characters; in attributes also the white-space characters, which
// a parser would otherwise read back as blanks.
QString Escaped(const char *AText, bool AAttribute)
{
    const QString text = FromUtf8(AText);
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': result += QLatin1String("&amp;"); break;
        case '<': result += QLatin1String("&lt;"); break;
        case '>': result += QLatin1String("&gt;"); break;
        case '"': result += AAttribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case '\'': result += AAttribute ? QLatin1String("&apos;") : QLatin1String("'"); break;
        case '\t': result += AAttribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
        case '\n': result += AAttribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
        case '\r': result += QLatin1String("&#13;"); break;
        default: result += c;
        }
    }
    return result;
}

// The text of an element up to its content: "<name attributes>", or "<name attributes/>" when
// it has no children.
QString OpeningTag(const pugi::xml_node &ANode)
{
    QString result = QLatin1Char('<') + FromUtf8(ANode.name());
    for (const pugi::xml_attribute &attribute : ANode.attributes())
        result += QLatin1Char(' ') + FromUtf8(attribute.name()) + QLatin1String("=\"") + Escaped(attribute.value(), true)
                  + QLatin1Char('"');
    result += ANode.first_child() ? QLatin1String(">") : QLatin1String("/>");
    return result;
}

QString ClosingTag(const pugi::xml_node &ANode) { return QLatin1String("</") + FromUtf8(ANode.name()) + QLatin1Char('>'); }

// A node that has no children: the whole of its text. The parser keeps elements, text and
// CDATA only.
QString LeafText(const pugi::xml_node &ANode)
{
    switch (ANode.type()) {
    case pugi::node_element: return OpeningTag(ANode);
    case pugi::node_pcdata: return Escaped(ANode.value(), false);
    case pugi::node_cdata: return QLatin1String("<![CDATA[") + FromUtf8(ANode.value()) + QLatin1String("]]>");
    default: return QString();
    }
}

// Walks the subtree of ARoot in document order without recursion, so that any depth is safe.
// AOpen is called for a node with children before them and AClose after them; ALeaf for a
// node without children. AOpen returns false to skip the node's children (AClose is then not
// called for it).
template <typename Open, typename Leaf, typename Close>
void Walk(const pugi::xml_node &ARoot, Open AOpen, Leaf ALeaf, Close AClose)
{
    pugi::xml_node node = ARoot;
    while (true) {
        bool descend = false;
        if (node.first_child())
            descend = AOpen(node);
        else
            ALeaf(node);
        if (descend) {
            node = node.first_child();
            continue;
        }
        if (node == ARoot)
            return;
        while (!node.next_sibling()) {
            node = node.parent();
            AClose(node);
            if (node == ARoot)
                return;
        }
        node = node.next_sibling();
    }
}

// The parser keeps an attribute given twice; a document must not hold one.
QString DuplicateAttribute(const pugi::xml_node &ARoot)
{
    QString problem;
    const auto check = [&](const pugi::xml_node &ANode) {
        for (pugi::xml_attribute a = ANode.first_attribute(); a && problem.isEmpty(); a = a.next_attribute())
            for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
                if (std::strcmp(a.name(), b.name()) == 0) {
                    problem = QStringLiteral("Attribute %1 given twice in element %2")
                                  .arg(FromUtf8(a.name()), FromUtf8(ANode.name()));
                    break;
                }
        return true;
    };
    Walk(ARoot, check, check, [](const pugi::xml_node &) {});
    return problem;
}

} // namespace

bool XmlNode::IsElement() const { return FNode && ToPugi(FNode).type() == pugi::node_element; }

QString XmlNode::NodeName() const { return IsElement() ? FromUtf8(ToPugi(FNode).name()) : QString(); }

bool XmlNode::HasAttribute(const QString &AName) const
{
    return FNode && ToPugi(FNode).attribute(AName.toUtf8().constData());
}

QString XmlNode::Attribute(const QString &AName) const
{
    return FNode ? FromUtf8(ToPugi(FNode).attribute(AName.toUtf8().constData()).value()) : QString();
}

bool XmlNode::HasChildNodes() const { return FNode && ToPugi(FNode).first_child(); }

XmlNode XmlNode::FirstChild() const
{
    return FNode ? XmlNode(FDocument, ToPugi(FNode).first_child().internal_object()) : XmlNode();
}

XmlNode XmlNode::NextSibling() const
{
    return FNode ? XmlNode(FDocument, ToPugi(FNode).next_sibling().internal_object()) : XmlNode();
}

XmlNode XmlNode::FindNode(const QString &AName) const
{
    return FNode ? XmlNode(FDocument, ToPugi(FNode).child(AName.toUtf8().constData()).internal_object()) : XmlNode();
}

QString XmlNode::Text() const
{
    if (!FNode)
        return QString();
    QByteArray text;
    for (const pugi::xml_node &child : ToPugi(FNode).children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return QString::fromUtf8(text);
}

QString XmlNode::Xml() const
{
    QString result;
    if (!FNode)
        return result;
    Walk(
        ToPugi(FNode),
        [&](const pugi::xml_node &ANode) {
            result += OpeningTag(ANode);
            return true;
        },
        [&](const pugi::xml_node &ANode) { result += LeafText(ANode); },
        [&](const pugi::xml_node &ANode) { result += ClosingTag(ANode); });
    return result;
}

std::int64_t XmlNode::XmlLength() const
{
    if (!FNode)
        return 0;
    auto &lengths = FDocument->FImpl->Lengths;
    if (const auto found = lengths.find(FNode); found != lengths.end())
        return found->second;
    // Post-order: an element's length is its tags' and its children's; every length found on
    // the way is kept, so asking for a descendant later costs nothing.
    std::vector<std::int64_t> open{0};
    Walk(
        ToPugi(FNode),
        [&](const pugi::xml_node &ANode) {
            if (const auto found = lengths.find(ANode.internal_object()); found != lengths.end()) {
                open.back() += found->second;
                return false;
            }
            open.push_back(OpeningTag(ANode).size());
            return true;
        },
        [&](const pugi::xml_node &ANode) {
            const std::int64_t length = LeafText(ANode).size();
            if (ANode.type() == pugi::node_element)
                lengths[ANode.internal_object()] = length;
            open.back() += length;
        },
        [&](const pugi::xml_node &ANode) {
            const std::int64_t length = open.back() + ClosingTag(ANode).size();
            open.pop_back();
            lengths[ANode.internal_object()] = length;
            open.back() += length;
        });
    return open.front();
}

XmlDocument::XmlDocument() : FImpl(std::make_unique<Impl>()) {}

XmlDocument::~XmlDocument() = default;

void XmlDocument::LoadFromText(const QString &AText)
{
    FImpl->Lengths.clear();
    const QByteArray utf8 = AText.toUtf8();
    const pugi::xml_parse_result parsed = FImpl->Document.load_buffer(
        utf8.constData(), size_t(utf8.size()), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    QString problem;
    if (!parsed)
        problem = QStringLiteral("%1 at character %2")
                      .arg(QString::fromUtf8(parsed.description()))
                      .arg(QString::fromUtf8(utf8.left(qsizetype(parsed.offset))).size() + 1);
    else {
        // The parser tolerates several top-level elements and stray text; a document has one
        // element and nothing else but comments and instructions around it.
        int elements = 0;
        for (const pugi::xml_node &child : FImpl->Document.children()) {
            if (child.type() == pugi::node_element)
                ++elements;
            else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
                problem = QStringLiteral("Text is not allowed outside the document element");
        }
        if (problem.isEmpty() && elements != 1)
            problem = elements ? QStringLiteral("Only one top level element is allowed")
                               : QStringLiteral("No document element found");
        if (problem.isEmpty())
            problem = DuplicateAttribute(FImpl->Document.document_element());
    }
    if (!problem.isEmpty()) {
        FImpl->Document.reset();
        throw XmlError(problem);
    }
}

XmlNode XmlDocument::DocumentElement() const
{
    return XmlNode(this, FImpl->Document.document_element().internal_object());
}

} // namespace plat
