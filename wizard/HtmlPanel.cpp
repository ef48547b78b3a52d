/*
 * Turns the small HTML of the closing text into Qt rich text and shows it in a label. The
 * conversion is one pass from left to right: a tag is rewritten or dropped, an entity is copied,
 * and a lone "<", ">" or "&" is escaped. A stack of open tag names keeps the output balanced even
 * when the input is not. The panel stores the text as given and hands the label only the converted
 * form.
 */
#include "wizard/HtmlPanel.h"

#include <algorithm>
#include <vector>

#include <QLabel>
#include <QVBoxLayout>

namespace {

// "&name;" or "&#N;" / "&#xN;" at APos: its length, else 0.
int EntityLength(const QString &AText, int APos)
{
    // Only the form is checked, not whether the name exists: one to ten ASCII letters or digits
    // and then ";". For "&amp;" the scan stops at index 4 and the result is 5. The "x" of "&#x41;"
    // passes as a letter.
    int i = APos + 1;
    const bool numeric = i < AText.size() && AText[i] == QLatin1Char('#');
    if (numeric)
        ++i;
    const int start = i;
    while (i < AText.size() && i - start < 10 && AText[i].isLetterOrNumber() && AText[i].unicode() < 128)
        ++i;
    if (i == start || i >= AText.size() || AText[i] != QLatin1Char(';'))
        return 0;
    return i - APos + 1;
}

// The value of the attribute AName in a tag's text, or empty text.
QString AttributeValue(const QString &ATag, const QString &AName)
{
    // The search runs on the lower-case copy, so AName must be given in lower case. The value is
    // cut from ATag and keeps its case.
    const QString lower = ATag.toLower();
    int at = 0;
    while ((at = lower.indexOf(AName, at)) >= 0) {
        const bool wordStart = at > 0 && lower[at - 1].isSpace();
        int i = at + AName.size();
        // Moves the search past this hit before it is judged, so each "continue" makes progress.
        // In "fontsize=3 size=10" the first "size" has no space before it and is passed over.
        at = i;
        if (!wordStart)
            continue;
        while (i < lower.size() && lower[i].isSpace())
            ++i;
        if (i >= lower.size() || lower[i] != QLatin1Char('='))
            continue;
        ++i;
        while (i < lower.size() && lower[i].isSpace())
            ++i;
        QChar quote;
        if (i < lower.size() && (lower[i] == QLatin1Char('"') || lower[i] == QLatin1Char('\''))) {
            quote = lower[i];
            ++i;
        }
        // A quoted value runs to the same quote, an unquoted one to the next space. Without
        // either, the rest of the tag is the value.
        int end = i;
        while (end < ATag.size() && (quote.isNull() ? !ATag[end].isSpace() : ATag[end] != quote))
            ++end;
        return ATag.mid(i, end - i);
    }
    return QString();
}

} // namespace

QString SimpleHtmlToRichText(const QString &AHtml)
{
    QString out;
    // The tags open now, so that every one is closed in order and a stray closing tag is dropped.
    std::vector<QString> open;
    int i = 0;
    while (i < AHtml.size()) {
        const QChar c = AHtml[i];
        if (c == QLatin1Char('<')) {
            // A tag's name follows "<" or "</" at once; anything else is a plain "<".
            const int nameAt = i + 1 < AHtml.size() && AHtml[i + 1] == QLatin1Char('/') ? i + 2 : i + 1;
            const int end = nameAt < AHtml.size() && AHtml[nameAt].isLetter() ? AHtml.indexOf(QLatin1Char('>'), nameAt) : -1;
            // No letter after the "<", or no ">" later on: "a < b" gives "a &lt; b", and reading
            // goes on with the next character.
            if (end < 0) {
                out += QStringLiteral("&lt;");
                ++i;
                continue;
            }
            const QString tag = AHtml.mid(i + 1, end - i - 1);
            i = end + 1;
            const bool closing = tag.startsWith(QLatin1Char('/'));
            QString name = closing ? tag.mid(1) : tag;
            int nameEnd = 0;
            while (nameEnd < name.size() && name[nameEnd].isLetter())
                ++nameEnd;
            // Only the leading letters count, so "br/" and "BR" both become "br".
            name = name.left(nameEnd).toLower();
            if (name == QLatin1String("br")) {
                out += QStringLiteral("<br/>");
                continue;
            }
            // Only the tag itself is dropped; the text between it and its closing tag is still
            // shown.
            if (name != QLatin1String("b") && name != QLatin1String("i") && name != QLatin1String("u")
                && name != QLatin1String("font"))
                continue;
            if (closing) {
                const auto found = std::find(open.rbegin(), open.rend(), name);
                if (found == open.rend())
                    continue;
                // The index of the innermost open tag of this name; it and all tags opened after
                // it are closed. With "b" and "i" open, "</b>" gives 2 - 1 - 1 = 0 and writes
                // "</i></b>"; a later "</i>" finds nothing and is dropped.
                const auto keep = open.size() - 1 - (found - open.rbegin());
                while (open.size() > keep) {
                    out += open.back() == QLatin1String("font") ? QStringLiteral("</span>")
                                                                 : QStringLiteral("</%1>").arg(open.back());
                    open.pop_back();
                }
                continue;
            }
            open.push_back(name);
            if (name == QLatin1String("font")) {
                bool ok = false;
                // The number is taken as points. A missing, non-numeric or out-of-range size still
                // opens a plain span, because the name is already on the stack and its closing
                // writes "</span>".
                const int size = AttributeValue(tag, QStringLiteral("size")).toInt(&ok);
                out += ok && size > 0 && size <= 200 ? QStringLiteral("<span style=\"font-size:%1pt\">").arg(size)
                                                      : QStringLiteral("<span>");
            } else {
                out += QStringLiteral("<%1>").arg(name);
            }
            continue;
        }
        if (c == QLatin1Char('&')) {
            const int length = EntityLength(AHtml, i);
            if (length > 0) {
                out += AHtml.mid(i, length);
                i += length;
                continue;
            }
            out += QStringLiteral("&amp;");
        } else if (c == QLatin1Char('>')) {
            out += QStringLiteral("&gt;");
        } else {
            out += c;
        }
        ++i;
    }
    // Tags left open by the text are closed here, innermost first.
    while (!open.empty()) {
        out += open.back() == QLatin1String("font") ? QStringLiteral("</span>") : QStringLiteral("</%1>").arg(open.back());
        open.pop_back();
    }
    return out;
}

HtmlPanel::HtmlPanel(QWidget *AParent) : QFrame(AParent)
{
    // The colours of a text box of the skin: white with dark text in a light one.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    FLabel = new QLabel(this);
    FLabel->setForegroundRole(QPalette::Text);
    // Set explicitly because the converted text always has its special characters escaped; shown
    // as plain text, "&amp;" would appear literally.
    FLabel->setTextFormat(Qt::RichText);
    FLabel->setWordWrap(true);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLabel->setOpenExternalLinks(false);
    FLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(FLabel);
}

void HtmlPanel::SetText(const QString &AText)
{
    FText = AText;
    FLabel->setText(SimpleHtmlToRichText(AText));
}
