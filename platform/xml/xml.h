#pragma once

// Parsed XML documents, in place of the platform's XML document classes. The parser decodes
// the predefined entities and character references once; it expands no other entity and
// fetches nothing, so a document cannot reach outside its own text.

#include <cstdint>
#include <memory>

#include <QString>

#include "platform/error/error.h"

namespace plat {

// A document that does not parse: the parser's description and the character offset.
class XmlError : public Error {
public:
    using Error::Error;
};

class XmlDocument;

// A light handle on one node of a document; valid while the document lives. A default-made
// handle is null: it has no name, no attributes and no children.
class XmlNode {
public:
    XmlNode() = default;

    bool IsNull() const { return FNode == nullptr; }
    explicit operator bool() const { return FNode != nullptr; }
    bool operator==(const XmlNode &AOther) const { return FNode == AOther.FNode; }

    bool IsElement() const;
    // The element's name; empty for other kinds of node.
    QString NodeName() const;
    bool HasAttribute(const QString &AName) const;
    // The attribute's value as decoded by the parser; empty when absent.
    QString Attribute(const QString &AName) const;
    // Any child node: an element, text, a comment, ...
    bool HasChildNodes() const;
    XmlNode FirstChild() const;
    XmlNode NextSibling() const;
    // The first child element of that name (case-sensitive); null when there is none.
    XmlNode FindNode(const QString &AName) const;
    // The text of the node's direct text and CDATA children, decoded once.
    QString Text() const;
    // The node written back as XML text (no declaration, no indentation).
    QString Xml() const;
    // The length of Xml() in UTF-16 units, without building the text; each node's length is
    // computed once per document.
    std::int64_t XmlLength() const;

private:
    friend class XmlDocument;
    XmlNode(const XmlDocument *ADocument, void *ANode) : FDocument(ADocument), FNode(ANode) {}

    const XmlDocument *FDocument = nullptr;
    void *FNode = nullptr;
};

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;

    // Replaces the document by the parsed text; raises XmlError when the text is not
    // well-formed or holds no element. On failure the document is empty.
    void LoadFromText(const QString &AText);
    // Null when nothing is loaded.
    XmlNode DocumentElement() const;

private:
    friend class XmlNode;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat
