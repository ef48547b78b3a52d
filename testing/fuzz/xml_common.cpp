// The XML readers of the shared library over the parsed document: any text as a document, every
// element read by the typed readers; and the writers' text read back. Properties: the document's
// text length is what the length routine says; escaping and unescaping give the text back; a
// value written as an attribute or as element content reads back unchanged.

#include <cstdint>

#include <fuzzer/FuzzedDataProvider.h>

#include "foundation/SysUtils.h"
#include "foundation/untXMLCommon.h"
#include "platform/xml/xml.h"
#include "testing/fuzz/FuzzSupport.h"

namespace {

// Characters an XML document may hold.
QString XmlCharacters(const QString &AText)
{
    QString result;
    const QList<uint> codes = AText.toUcs4();
    for (const uint code : codes) {
        if (code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD)
            || (code >= 0x10000 && code <= 0x10FFFF)) {
            const char32_t c = char32_t(code);
            result += QString::fromUcs4(&c, 1);
        }
    }
    return result;
}

void ReadElements(const plat::XmlNode &ARoot)
{
    // Breadth first, so that a deep document costs no stack.
    QList<plat::XmlNode> queue{ARoot};
    for (int n = 0; n < queue.size() && n < 2000; ++n) {
        const plat::XmlNode node = queue[n];
        if (node.IsElement()) {
            ReadXMLAttribute(node, QStringLiteral("a"), QString());
            ReadXMLAttributeBool(node, QStringLiteral("b"), false);
            ReadXMLAttributeInt(node, QStringLiteral("i"), -1);
            XMLTextToColor(node.Text());
            TextToFloatSep(node.Text(), QLatin1Char('.'), QLatin1Char(','), 0);
            ReadXMLChildText(node, QStringLiteral("Text"), true, QString());
            try {
                ReadXMLChildInt64(node, QStringLiteral("Int"), false, 0);
            } catch (const Exception &) {
            }
            if (n < 50)
                fuzz::Check(node.Xml().size() == node.XmlLength(), "length of the XML text", node.Xml());
        }
        for (plat::XmlNode child = node.FirstChild(); child && queue.size() < 2000; child = child.NextSibling())
            queue << child;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    FuzzedDataProvider input(AData, ASize);
    const QString value = QString::fromUtf8(input.ConsumeRandomLengthString(512));
    const QString document = QString::fromUtf8(input.ConsumeRemainingBytesAsString());

    fuzz::Check(XMLEscape(XMLEscape(value, false), true) == value, "escape round trip", value);
    ExpandMarkedTokens(value);

    const QString clean = XmlCharacters(value);
    {
        plat::XmlDocument written;
        written.LoadFromText(XMLElementText(QStringLiteral("e"), XMLEscape(clean, false),
                                            XMLAttributeText(QStringLiteral("a"), clean)));
        const plat::XmlNode root = written.DocumentElement();
        fuzz::Check(ReadXMLAttribute(root, QStringLiteral("a"), QString()) == clean, "attribute round trip", clean);
        QString text = clean;
        // The parser reads a line end in content as a line feed.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        fuzz::Check(root.Text() == text || (clean.isEmpty() && root.Text().isEmpty()), "content round trip", clean);
    }

    plat::XmlDocument parsed;
    try {
        parsed.LoadFromText(document);
    } catch (const plat::XmlError &) {
        fuzz::Check(parsed.DocumentElement().IsNull(), "a failed parse leaves no document");
        return 0;
    }
    ReadElements(parsed.DocumentElement());
    return 0;
}
