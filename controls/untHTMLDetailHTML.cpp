// The HTML and text forms of a detail tree.

#include <algorithm>

#include "controls/LookAndFeel.h"
#include "controls/ZelGraphics.h"
#include "controls/untHTMLDetail.h"
#include "foundation/ResourceStrings.h"
#include "foundation/ZelStrings.h"
#include "foundation/untXMLCommon.h"

namespace {

// CaptionColor maps this value to the painter's header text colour. Without a painter it is
// written out like any other colour.
constexpr TColor clCaptionText = TColor(0xFF000009u);

// WithBreaks replaces only this exact pair, so a lone CR or LF passes through it unchanged;
// ValueLines is the one that accepts all three forms.
const QString CRLF = QStringLiteral("\r\n");

enum class Level { Top, Second, Deep };

// The level is counted from the ancestors, and the root shares Top with its direct children. For a
// chain R, A, B, C with R as root: R has no parent and A has no grandparent, so both are Top; B
// has a grandparent but no great-grandparent and is Second; C and everything below it are Deep.
Level LevelOf(const THTMLDetail &AItem)
{
    const THTMLDetail *parent = AItem.Parent();
    if (!parent || !parent->Parent())
        return Level::Top;
    return parent->Parent()->Parent() ? Level::Deep : Level::Second;
}

// Works on a copy and has to run before escaping: once the ampersand is written as an entity,
// "&uscore" no longer matches.
QString Underscored(const QString &AText) { return QString(AText).replace(QLatin1String("&uscore"), QLatin1String("_")); }

// A caption as it enters HTML: "&uscore" shown as "_", then escaped.
QString CaptionHTML(const QString &AText) { return XMLEscape(Underscored(AText), false); }

// Apply this after escaping. Done the other way round, the break tags it inserts would themselves
// be escaped and show up as text.
QString WithBreaks(const QString &AText) { return QString(AText).replace(CRLF, QLatin1String("<br>")); }

QString WithTruncation(const QString &AText)
{
    ZelStringsLinked();
    // The loaded string is the format and AText only its argument, so a percent sign inside AText
    // is not taken for a format specifier.
    return Format(ResourceStrings::Load(rsZelTruncated), {AText});
}

QString AlignmentHTML(TAlignment AAlignment) { return AlignmentToText(AAlignment, true).toLower(); }

// Gives the opening tag only. Callers pair it with the closing font tag through Tags::Add, which
// keeps the nesting right.
QString FontTag(TColor AColor) { return Format(QStringLiteral("<font style=\"color:%s;\">"), {ColorToHtml(AColor)}); }

// Opening tags nest: each new closing tag goes in front of the ones before.
struct Tags {
    QString Open;
    QString Close;
    void Add(const QString &AOpen, const QString &AClose)
    {
        Open += AOpen;
        // With a link added first and a colour second, Open reads link, font and Close reads end
        // of font, end of link. Appending here instead would close the link while the font is
        // still open inside it.
        Close = AClose + Close;
    }
};

// The below part of both layouts.
QString BelowHTML(const THTMLDetail &AItem)
{
    // The line break belongs to the text below, so an item without such text gets no empty line
    // under its caption.
    return AItem.TextBelow().isEmpty() ? QString() : QStringLiteral("<br>") + CaptionHTML(AItem.TextBelow());
}

// Bold makes the caption tags, and with BoldValue the value tags, bold.
void ApplyBold(const THTMLDetail &AItem, Tags &ACaption, Tags &AValue)
{
    if (!AItem.Style().count(fsBold))
        return;
    ACaption.Add(QStringLiteral("<b>"), QStringLiteral("</b>"));
    // Copying the whole caption set is right only because both callers pass value tags that were
    // copied from the caption tags just before. The copy then adds nothing but the bold; any tag
    // put on the value alone in between would be lost here.
    if (AItem.BoldValue())
        AValue = ACaption;
}

// The extra HTML of a leaf, its ampersands written as entities.
QString ExtraHTMLRow(const QString &AHTML, const char *ATemplate)
{
    // Only ampersands are changed, so the tags inside AHTML still act as markup. The HTML is
    // passed as an argument and not joined to the template, which keeps its percent signs away
    // from Format.
    return Format(QString::fromLatin1(ATemplate), {QString(AHTML).replace(QLatin1Char('&'), QLatin1String("&amp;"))});
}

// Colour of the caption in the viewer layout: the painter's answers stand for the default
// colours and for the caption and highlight text colours.
TColor CaptionColor(const THTMLDetail &AItem, const plat::LookAndFeelPainter *APainter)
{
    const TColor color = AItem.Color();
    if (!APainter)
        return color;
    // Both 0 and clDefault mean that the item has no colour of its own.
    const bool isDefault = color == 0 || color == clDefault;
    // This test comes before the plain default test so that a default-coloured item with children
    // gets the header colour, while a leaf with the same colour falls through to the content
    // colour. clCaptionText gives the header colour for either.
    if (color == clCaptionText || (isDefault && AItem.Count() > 0))
        return APainter->DefaultHeaderTextColor();
    if (isDefault)
        return APainter->DefaultContentTextColor();
    if (color == clHighlightText)
        return APainter->DefaultHyperlinkTextColor();
    return color;
}

// Background colours of the viewer layout as HTML text. Header is behind a Top branch's caption
// row, Band behind a Second one's and also colours the separator rule, and Content is behind Deep
// branches and the nested table that holds the children.
struct ViewerColours {
    QString Header;
    QString Band;
    QString Content;
};

ViewerColours ColoursOf(const plat::LookAndFeelPainter *APainter, bool ADisabled)
{
    // The braces fill Header, Band and Content in the order of their declaration, here and in the
    // returns below. Without a painter the disabled state changes Content alone.
    if (!APainter)
        return {ColorToHtml(TColor(0xA4A0A0)), ColorToHtml(clBtnFace),
                ADisabled ? QStringLiteral("buttonface") : QStringLiteral("#FFFFFF")};
    if (ADisabled)
        return {ColorToHtml(APainter->DefaultContentEvenColor()), ColorToHtml(APainter->DefaultContentOddColor()),
                ColorToHtml(APainter->DefaultEditorBackgroundColor(true))};
    // Band lies between the other two colours, so a Second branch stands apart from both its Top
    // header and the content around it.
    return {ColorToHtml(APainter->DefaultHeaderColor()),
            ColorToHtml(BlendColors(APainter->DefaultHeaderColor(), APainter->DefaultContentColor(), 50)),
            ColorToHtml(APainter->DefaultContentColor())};
}

// Value lines split at CR LF, a lone CR or a lone LF; a final break adds no empty line.
QStringList ValueLines(const QString &AValue)
{
    QStringList lines;
    // No value and an empty line are different results: an empty value gives an empty list, which
    // TextLines prints as a bare caption, while a value of one line break gives a list with one
    // empty line.
    if (AValue.isEmpty())
        return lines;
    QString line;
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const QChar c = AValue[i];
        if (c == u'\r' || c == u'\n') {
            lines << line;
            line.clear();
            // Steps over the LF of a CR LF pair, which would otherwise count as a second break.
            // For a, CR, LF, b, LF the list gets a at the CR and b at the last LF; nothing is left
            // over, so the result is two lines.
            if (c == u'\r' && i + 1 < AValue.size() && AValue[i + 1] == u'\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
}

// Trims blanks and control characters at both ends.
QString TrimmedCaption(const QString &AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size();
    // Compares by character code, so everything up to U+0020 goes but a no-break space (U+00A0)
    // stays. The first < last test stops the scan on a text of blanks only, which then gives an
    // empty string.
    while (first < last && AText[first] <= u' ')
        ++first;
    while (last > first && AText[last - 1] <= u' ')
        --last;
    return AText.mid(first, last - first);
}

// Writes the item's own lines, then those of its children, each two levels deeper. ANameWidth is
// the caption column of the item's siblings, worked out by the parent's call; ABranch selects the
// "+-" mark and is passed as true for a child that has children itself.
QString TextLines(const THTMLDetail &AItem, int ALevel, int ANameWidth, bool ABranch)
{
    // Level 0, the root, has no prefix. Level 2 gets no indent and the two-character mark, level 4
    // two blanks and the mark, so ALevel must be 0 or at least 2.
    const QString prefix =
        ALevel > 0 ? QString(ALevel - 2, u' ') + (ABranch ? QStringLiteral("+-") : QStringLiteral("  ")) : QString();
    int childWidth = 0;
    // Measures the raw text, which is never shorter than the caption printed from it, since
    // trimming and the "&uscore" replacement only shorten. All siblings are padded to the same
    // width, so their values still line up.
    for (const THTMLDetail *child : AItem)
        childWidth = std::max(childWidth, int(child->Text().size()));
    const QString caption = TrimmedCaption(Underscored(AItem.Text()));

    QString result;
    // A blank item and a "-" / "-" separator both become an empty line without prefix. Their
    // children, if there are any, are still written below.
    if ((caption.isEmpty() && AItem.Value().isEmpty()) || (caption == QLatin1String("-") && AItem.Value() == QLatin1String("-"))) {
        result = CRLF;
    } else {
        const QStringList lines = ValueLines(AItem.Value());
        QString continuation;
        if (lines.isEmpty()) {
            result = prefix + caption + CRLF;
        } else if (AItem.Text().isEmpty()) {
            result = prefix + lines.first() + CRLF;
            continuation = prefix;
        } else {
            // The root is called with width 0, so without the lower limit of 0 its count would be
            // negative. Among children named "Name" and "Street" the width is 6, and "Name" gets
            // two blanks before the equals sign.
            const QString filler(std::max<qsizetype>(0, ANameWidth - caption.size()), u' ');
            result = prefix + caption + filler + (caption.isEmpty() ? QStringLiteral("   ") : QStringLiteral(" = "))
                     + lines.first() + CRLF;
            // The three blanks at the end take the place of " = ", so further lines of a value
            // start in the same column as its first line.
            continuation = prefix + QString(caption.size(), u' ') + filler + QStringLiteral("   ");
        }
        for (qsizetype i = 1; i < lines.size(); ++i)
            result += continuation + lines[i] + CRLF;
    }
    for (const THTMLDetail *child : AItem)
        result += TextLines(*child, ALevel + 2, childWidth, child->Count() > 0);
    return result;
}

} // namespace

// Viewer layout. A leaf returns table rows, a branch a table of its own around the output of its
// children. ATableID is one counter shared by the whole recursion: every branch advances it, so
// the caller must hand in a variable and finds it raised by the number of branches written.
QString THTMLDetail::GetAsHTML(int &ATableID, int AImgExpand, int AImgCollapse, int AImgBlank, bool ADisabled,
                               bool AFillHeight, bool AHTMLOnly) const
{
    const auto children = [&] {
        QString result;
        // AFillHeight is passed on as false, so only the item on which the caller started can take
        // the full height.
        for (const THTMLDetail *child : *this)
            result += child->GetAsHTML(ATableID, AImgExpand, AImgCollapse, AImgBlank, ADisabled, false, AHTMLOnly);
        return result;
    };
    // In this mode an item without extra HTML writes nothing itself, and the output of its
    // children moves up into the place where its own would stand.
    if (AHTMLOnly && FHTML.isEmpty())
        return children();

    QString caption;
    if (!FText.isEmpty()) {
        caption = CaptionHTML(FText);
        if (FTruncated)
            caption = WithTruncation(caption);
    } else if (FParent && AHTMLOnly) {
        // With only the HTML items shown, the parent's own row may be absent, so an item without
        // text borrows the parent's caption.
        caption = CaptionHTML(FParent->Text());
    }
    QString value;
    if (!FValue.isEmpty()) {
        // Escaping comes first so that the break tags put in for the stored pair survive. CR LF
        // stays in the value at this point; WithBreaks turns it into breaks only in the rows that
        // may run over several lines.
        value = ExpandMarkedTokens(XMLEscape(FValue, false).replace(QStringLiteral("\u00ac\u00ac"), QStringLiteral("<br>")));
        if (FTruncated)
            value = WithTruncation(value);
    }
    const QString below = BelowHTML(*this);

    const plat::LookAndFeelPainter *painter = plat::RootLookAndFeel().Painter();
    Tags tags;
    if (!FHTMLLink.isEmpty())
        tags.Add(Format(QStringLiteral("<a href=\"LINK_%s\">"), {XMLEscape(FHTMLLink, false)}), QStringLiteral("</a>"));
    // A disabled tree greys every caption, whatever colour the item has. Otherwise clWindowText
    // writes no font tag, and the text takes the colour of its surroundings.
    if (ADisabled)
        tags.Add(FontTag(clGrayText), QStringLiteral("</font>"));
    else if (FColor != clWindowText)
        tags.Add(FontTag(CaptionColor(*this, painter)), QStringLiteral("</font>"));
    // Taken before the bold is applied: the value shares the link and the colour of the caption,
    // but is bold only when ApplyBold copies the tags over.
    Tags valueTags = tags;
    ApplyBold(*this, tags, valueTags);
    const ViewerColours colours = ColoursOf(painter, ADisabled);

    // The blank image stands in for this rendering only; the item keeps its own index.
    const int imageIndex = FImageIndex == -1 && FImageID.isEmpty() && AImgBlank != -1 ? AImgBlank : FImageIndex;
    QString image;
    // An index of 0 or more wins over FImageID. The ID is used when the index is negative, and
    // with neither the image text stays empty, which also decides the row layout of a leaf without
    // caption.
    if (imageIndex >= 0)
        image = Format(QStringLiteral("<img transp src=\"%d\" border=\"0\" align=\"absmiddle\"/>"), {imageIndex});
    else if (!FImageID.isEmpty())
        image = Format(QStringLiteral("<img transp src=\"%s\" border=\"0\" align=\"absmiddle\"/>"), {XMLEscape(FImageID, false)});

    if (Count() == 0) {
        if (caption == QLatin1String("-") && value == QLatin1String("-"))
            return Format(QStringLiteral("<tr height=\"100%%\"><td colspan=\"5\"><hr color=\"%s\" size=\"2\"/></td></tr>"),
                          {colours.Band});
        QString row;
        if (!caption.isEmpty()) {
            // Format picks arguments by the number after the percent sign, counted from 0, and %%
            // gives a single percent sign. One argument list can therefore serve both layouts: the
            // second uses only the tags, the caption and the text below. Inserting an argument in
            // the middle would shift the numbers in both.
            const QString layout = !value.isEmpty()
                ? QStringLiteral("<tr height=\"100%%\"><td align=\"left\" valign=\"top\" width=\"16\" nowrap>%0:s</td>"
                                 "<td>&nbsp;</td><td align=\"left\" valign=\"top\" width=\"35%%\">%1:s%3:s%2:s%5:s</td>"
                                 "<td>&nbsp;&nbsp;</td><td align=\"left\" valign=\"top\" width=\"65%%\">%6:s%4:s%7:s</td></tr>")
                : QStringLiteral("<tr height=\"100%%\"><td align=\"left\" valign=\"top\" colspan=\"3\">%1:s%3:s%2:s%5:s</td>"
                                 "</tr><tr><td>&nbsp;</td></tr>");
            row = Format(layout, {image, tags.Open, tags.Close, caption, WithBreaks(value), below, valueTags.Open,
                                  valueTags.Close});
        } else if (!image.isEmpty()) {
            row = Format(QStringLiteral("<tr height=\"100%%\"><td align=\"left\" valign=\"top\" width=\"16\" nowrap>%0:s</td>"
                                        "<td>&nbsp;</td><td align=\"left\" width=\"100%%\" valign=\"top\" colspan=\"4\">"
                                        "%1:s%4:s%2:s</td></tr>"),
                         {image, valueTags.Open, valueTags.Close, caption, WithBreaks(value)});
        } else {
            // Neither caption nor image: the value has the whole width, and this is the one leaf
            // row that follows the item's own alignment.
            row = Format(QStringLiteral("<tr height=\"100%%\"><td align=\"%5:s\" valign=\"top\" colspan=\"5\">%1:s%4:s%2:s</td></tr>"),
                         {image, valueTags.Open, valueTags.Close, caption, WithBreaks(value), AlignmentHTML(FAlignment)});
        }
        if (!FHTML.isEmpty())
            row += ExtraHTMLRow(FHTML, "<tr><td valign=\"top\" colspan=\"5\">%s</td></tr>");
        return row;
    }

    // Raise the counter before any text is built and call children() last. Once the children have
    // run, ATableID holds the number of the last branch among them and no longer this item's.
    ++ATableID;
    QString result;
    // A Top branch is written twice: first a closed table with only the caption row and the expand
    // image, then a hidden one with the collapse image and the children. Both carry the same link,
    // and their ids differ only in the ending.
    if (LevelOf(*this) == Level::Top) {
        // The number has at least two digits: branch 3 gives the link LINK_T03 and the ids T03Hide
        // and T03Show, branch 120 gives T120. Link and ids must keep the same format, as the
        // number is all that ties them together.
        QString row = QStringLiteral("<tr height=\"1\"><td align=\"left\" valign=\"middle\" nowrap colspan=\"4\">"
                                     "<a href=\"LINK_T%5:.2d\"><img transp src=\"%6:d\" border=\"0\" align=\"absmiddle\"/></a>"
                                     "&nbsp;&nbsp;%0:s&nbsp;&nbsp;%1:s%3:s%2:s");
        if (!value.isEmpty())
            row += QStringLiteral("&nbsp;&nbsp;[%1:s%4:s%2:s]");
        row += QStringLiteral("</td></tr>");
        // The collapsed table takes the value without WithBreaks, so its CR LF pairs are mere
        // white space in HTML and do not make the row taller.
        result += Format(QStringLiteral("<table bgcolor=\"%7:s\" id=\"T%5:.2dHide\" width=\"100%%\">") + row + QStringLiteral("</table>"),
                         {image, tags.Open, tags.Close, caption, value, ATableID, AImgExpand, colours.Header});
        const QString expanded = AFillHeight
            ? QStringLiteral("<table bgcolor=\"%7:s\" id=\"T%5:.2dShow\" width=\"100%%\" height=\"100%%\" style=\"display: none;\">")
            : QStringLiteral("<table bgcolor=\"%7:s\" id=\"T%5:.2dShow\" width=\"100%%\" style=\"display: none;\">");
        result += Format(expanded + row, {image, tags.Open, tags.Close, caption, WithBreaks(value), ATableID, AImgCollapse,
                                          colours.Header});
        result += Format(QStringLiteral("<tr bgcolor=\"%0:s\"><td colspan=\"4\"><table width=\"100%%\" bgcolor=\"%0:s\">"),
                         {colours.Content});
        result += QStringLiteral("<tr><td colspan=\"4\">");
    } else {
        QString row;
        if (!caption.isEmpty() && !value.isEmpty())
            row = QStringLiteral("<tr><td colspan=\"2\" align=\"left\" valign=\"middle\" width=\"35%%\">%0:s&nbsp;&nbsp;%1:s%3:s%2:s"
                                 "</td><td>&nbsp;&nbsp;</td><td align=\"left\" valign=\"middle\" width=\"65%%\">%1:s%4:s%2:s</td></tr>");
        else if (!caption.isEmpty())
            row = QStringLiteral("<tr><td colspan=\"4\" align=\"left\" valign=\"middle\" width=\"100%%\">%0:s&nbsp;&nbsp;"
                                 "%1:s%3:s%2:s</td></tr>");
        else
            row = QStringLiteral("<tr><td align=\"%6:s\" valign=\"middle\" width=\"100%%\">%0:s&nbsp;&nbsp;%1:s%4:s%2:s</td></tr>");
        // Argument 7 is the band colour and argument 5 the content colour, so nested branches
        // deeper than Second no longer stand out from their background.
        const QString table = LevelOf(*this) == Level::Second ? QStringLiteral("<table bgcolor=\"%7:s\" width=\"100%%\">")
                                                               : QStringLiteral("<table bgcolor=\"%5:s\" width=\"100%%\">");
        result += Format(table + row, {image, tags.Open, tags.Close, caption, WithBreaks(value), colours.Content,
                                       AlignmentHTML(FAlignment), colours.Band});
        result += Format(QStringLiteral("<tr bgcolor=\"%0:s\"><td colspan=\"4\"><table width=\"100%%\" bgcolor=\"%0:s\">"),
                         {colours.Content});
        result += QStringLiteral("<tr align=\"left\"><td colspan=\"5\">");
    }
    result += children();
    // Closes what both cases above left open, from the inside out: the cell and row of the
    // children, the nested table, the cell and row around it, and the item's table. A change to
    // the opening rows must be matched here.
    return result + QStringLiteral("</td></tr></table></td></tr></table>");
}

// Static layout: it writes no expand links, table ids, item links or images, so all levels stay
// open. ABackgroundColor has an effect only when there is no painter.
QString THTMLDetail::GetAsHTML(TColor ABackgroundColor, TColor AColorDark, TColor AColorLight, THTMLThemeMode AThemeMode) const
{
    const plat::LookAndFeelPainter *painter = plat::RootLookAndFeel().Painter();
    const QString outer = painter ? ColorToHtml(painter->LayoutControlEmptyAreaColor()) : QStringLiteral("#B7CEEC");
    const QString inner = painter ? ColorToHtml(painter->LayoutControlEmptyAreaColor()) : QStringLiteral("#C6DEFF");
    const QString group = ColorToHtml(painter ? painter->DefaultGroupColor() : ABackgroundColor);

    const QString caption = CaptionHTML(FText);
    // Both forms of line break become tags at once here, so the templates below use the value as
    // it is.
    const QString value = WithBreaks(XMLEscape(FValue, false).replace(QStringLiteral("\u00ac\u00ac"), QStringLiteral("<br>")));
    Tags tags;
    // Here only colour 0 goes without a font tag; any other colour is written as the item holds
    // it, not passed through CaptionColor.
    if (FColor != 0)
        tags.Add(FontTag(FColor), QStringLiteral("</font>"));
    Tags valueTags = tags;
    ApplyBold(*this, tags, valueTags);

    if (Count() == 0) {
        if (caption == QLatin1String("-") && value == QLatin1String("-"))
            return Format(QStringLiteral("<tr height=\"100%%\" class=\"style1\"><td colspan=\"5\">"
                                         "<hr style=\"color:%s; height:2px;\"/></td></tr>"),
                          {inner});
        if (!caption.isEmpty())
            return Format(QStringLiteral("<tr height=\"100%%\" class=\"style1\"><td>&nbsp;</td><td align=\"left\" valign=\"top\" "
                                         "width=\"35%%\" nowrap>%1:s%3:s%2:s%5:s</td><td>&nbsp;&nbsp;</td><td align=\"left\" "
                                         "valign=\"top\" width=\"65%%\">%6:s%4:s%7:s</td></tr>"),
                          {QString(), tags.Open, tags.Close, caption, value, BelowHTML(*this), valueTags.Open,
                           valueTags.Close});
        // Reached only without a caption. In this layout the extra HTML then takes the place of
        // the value row, whereas the viewer layout adds it as a row after the item's own.
        if (!FHTML.isEmpty())
            return ExtraHTMLRow(FHTML, "<tr><td class=\"style1\" valign=\"top\" colspan=\"5\">%s</td></tr>");
        return Format(QStringLiteral("<tr height=\"100%%\" class=\"style1\"><td>&nbsp;</td><td align=\"%4:s\" width=\"100%%\" "
                                     "valign=\"top\" colspan=\"%5:d\">%0:s%3:s%1:s</td></tr>"),
                      {valueTags.Open, valueTags.Close, caption, value, AlignmentHTML(FAlignment), 1});
    }

    QString result;
    if (LevelOf(*this) == Level::Top) {
        QString row = QStringLiteral("<tr height=\"1\" class=\"style1\"><td align=\"left\" valign=\"middle\" nowrap colspan=\"4\">"
                                     "&nbsp;&nbsp;%1:s%3:s%2:s");
        if (!value.isEmpty())
            row += QStringLiteral("&nbsp;&nbsp;[%1:s%4:s%2:s]");
        row += QStringLiteral("</td></tr>");
        result += Format(QStringLiteral("<table bgcolor=%0:s width=\"100%%\" class=\"style1\">") + row,
                         {outer, tags.Open, tags.Close, caption, value});
        result += Format(QStringLiteral("<tr bgcolor=\"%0:s\" class=\"style1\"><td colspan=\"4\"><table width=\"100%%\" "
                                        "bgcolor=\"%0:s\">"),
                         {group});
        result += QStringLiteral("<tr><td colspan=\"4\">");
    } else {
        const QString row = !caption.isEmpty()
            ? QStringLiteral("<tr class=\"style1\"><td colspan=\"1\" align=\"left\" valign=\"middle\" width=\"35%%\">&nbsp;&nbsp;"
                             "%1:s%3:s%2:s</td><td>&nbsp;&nbsp;</td><td align=\"left\" valign=\"middle\" width=\"65%%\">"
                             "%1:s%4:s%2:s</td></tr>")
            : QStringLiteral("<tr class=\"style1\"><td align=\"%6:s\" valign=\"middle\" width=\"100%%\">&nbsp;&nbsp;%1:s%4:s%2:s"
                             "</td></tr>");
        // Second branches take their colour from argument 0 and deeper ones from argument 5, the
        // group colour. The deeper template never refers to argument 0, so an empty string can
        // fill that place.
        const bool second = LevelOf(*this) == Level::Second;
        const QString table = second ? QStringLiteral("<table bgcolor=\"%0:s\" width=\"100%%\" class=\"style1\">")
                                     : QStringLiteral("<table bgcolor=\"%5:s\" width=\"100%%\" class=\"style1\">");
        result += Format(table + row, {second ? inner : QString(), tags.Open, tags.Close, caption, value, group,
                                       AlignmentHTML(FAlignment)});
        result += Format(QStringLiteral("<tr bgcolor=\"%0:s\" class=\"style1\"><td colspan=\"4\"><table width=\"100%%\" "
                                        "bgcolor=\"%0:s\">"),
                         {group});
        result += QStringLiteral("<tr align=\"left\"><td colspan=\"5\">");
    }
    QString content;
    for (const THTMLDetail *child : *this)
        content += child->GetAsHTML(ABackgroundColor, AColorDark, AColorLight, AThemeMode);
    // A leaf starts with a table row and a branch with a table, so the first child decides for all
    // of them: when it is a leaf, the whole content is wrapped, because rows cannot stand directly
    // in the cell opened above.
    if (!content.startsWith(QLatin1String("<table")))
        content = WrapInTable(content, false);
    return result + content + QStringLiteral("</td></tr></table></td></tr></table>");
}

QString THTMLDetail::GetAsText() const
{
    // Tokens are expanded once, over the finished text, so the column widths were measured with
    // the tokens still unexpanded.
    return ExpandMarkedTokens(TextLines(*this, 0, 0, false));
}
