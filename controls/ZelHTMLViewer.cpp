#include "controls/ZelHTMLViewer.h"

#include <QPalette>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>

#include "controls/ImageList.h"
#include "controls/LookAndFeel.h"
#include "controls/ZelGraphics.h"
#include "controls/untResourceImages.h"

namespace {

// The glyph that stands for no image: a resource that a program using the viewer supplies. A
// program without it gets no image; the lookup's error ends only this image's load, since it
// must not cross Qt's document loading.
QPixmap BlankImage()
{
    QPixmap bitmap;
    try {
        AssignBitmapFromResource(&bitmap, QStringLiteral("BLANK16"));
    } catch (const std::exception &) {
        return QPixmap();
    }
    return bitmap;
}

// A source made of decimal digits only, as an image index; -1 otherwise.
int ImageIndex(const QString &ASRC)
{
    if (ASRC.isEmpty() || ASRC.size() > 9)
        return -1;
    for (const QChar c : ASRC)
        if (c < u'0' || c > u'9')
            return -1;
    return ASRC.toInt();
}

// Past the "<" at AFrom and the element's name, which runs to a blank, "/" or ">".
qsizetype AfterTagName(QStringView AHtml, qsizetype AFrom)
{
    qsizetype i = AFrom + 1;
    while (i < AHtml.size() && !AHtml[i].isSpace() && AHtml[i] != u'/' && AHtml[i] != u'>')
        ++i;
    return i;
}

// Reads the tag's next attribute from AAt on, blanks and "/" before it passed: its name and its
// value, quoted with ' or " or unquoted. As in HTML, a quote opens a quoted value only where a
// value starts, after "=" and blanks; in a name or inside an unquoted value ("title=it's") it is
// an ordinary character, so that a ">" after it still ends the tag. False, with AAt at the tag's
// ">" or the end of the text, when no attribute is left.
bool NextAttribute(QStringView AHtml, qsizetype &AAt, QStringView &AName, QStringView &AValue)
{
    const qsizetype size = AHtml.size();
    const auto skipSpaces = [&] {
        while (AAt < size && AHtml[AAt].isSpace())
            ++AAt;
    };
    while (AAt < size && (AHtml[AAt].isSpace() || AHtml[AAt] == u'/'))
        ++AAt;
    if (AAt >= size || AHtml[AAt] == u'>')
        return false;
    // A name runs to a blank, "/", ">" or "="; a "=" that comes first is part of it.
    const qsizetype nameStart = AAt++;
    while (AAt < size && !AHtml[AAt].isSpace() && AHtml[AAt] != u'/' && AHtml[AAt] != u'>' && AHtml[AAt] != u'=')
        ++AAt;
    AName = AHtml.mid(nameStart, AAt - nameStart);
    AValue = QStringView();
    skipSpaces();
    if (AAt < size && AHtml[AAt] == u'=') {
        ++AAt;
        skipSpaces();
        if (AAt < size && (AHtml[AAt] == u'"' || AHtml[AAt] == u'\'')) {
            const qsizetype close = AHtml.indexOf(AHtml[AAt], AAt + 1);
            const qsizetype end = close < 0 ? size : close;
            AValue = AHtml.mid(AAt + 1, end - AAt - 1);
            AAt = close < 0 ? size : close + 1;
        } else {
            const qsizetype valueStart = AAt;
            while (AAt < size && !AHtml[AAt].isSpace() && AHtml[AAt] != u'>')
                ++AAt;
            AValue = AHtml.mid(valueStart, AAt - valueStart);
        }
    }
    return true;
}

// The end of the comment or tag that starts at AFrom ("<"): the index after it, its attributes
// read as NextAttribute reads them; the end of the text when it is not closed.
qsizetype MarkupEnd(const QString &AHtml, qsizetype AFrom)
{
    if (QStringView(AHtml).mid(AFrom).startsWith(u"<!--")) {
        const qsizetype close = AHtml.indexOf(QStringLiteral("-->"), AFrom + 4);
        return close < 0 ? AHtml.size() : close + 3;
    }
    qsizetype i = AfterTagName(AHtml, AFrom);
    QStringView name;
    QStringView value;
    while (NextAttribute(AHtml, i, name, value)) {
    }
    return i < AHtml.size() ? i + 1 : AHtml.size();
}

// The lower-case element name of a tag ("<table ...>", "</td>"), without the slash; empty for
// a comment or a declaration.
QString TagName(QStringView ATag)
{
    qsizetype i = ATag.startsWith(u"</") ? 2 : 1;
    const qsizetype start = i;
    while (i < ATag.size() && (ATag[i].isLetterOrNumber() || ATag[i] == u'-' || ATag[i] == u':'))
        ++i;
    return ATag.mid(start, i - start).toString().toLower();
}

// Whether a start tag's style attribute says "display: none". The attributes are read one by
// one, so that "style=" inside another attribute's value does not count.
bool HiddenByStyle(QStringView ATag)
{
    static const QRegularExpression none(QStringLiteral(R"((^|;)\s*display\s*:\s*none\s*(!\s*important\s*)?(;|$))"),
                                         QRegularExpression::CaseInsensitiveOption);
    qsizetype i = AfterTagName(ATag, 0);
    QStringView name;
    QStringView value;
    while (NextAttribute(ATag, i, name, value))
        if (name.compare(u"style", Qt::CaseInsensitive) == 0)
            return none.match(value.toString()).hasMatch();
    return false;
}

bool IsVoidElement(const QString &AName)
{
    static const QStringList names = {QStringLiteral("area"),  QStringLiteral("base"),  QStringLiteral("br"),
                                      QStringLiteral("col"),   QStringLiteral("embed"), QStringLiteral("hr"),
                                      QStringLiteral("img"),   QStringLiteral("input"), QStringLiteral("link"),
                                      QStringLiteral("meta"),  QStringLiteral("param"), QStringLiteral("source"),
                                      QStringLiteral("track"), QStringLiteral("wbr")};
    return names.contains(AName);
}

// The HTML without the elements that "display: none" hides, their content included: Qt's rich
// text does not know that style. An element ends at its own end tag, elements of the same name
// nested inside it counted; one without an end tag hides the rest of the text.
QString WithoutHiddenElements(const QString &AHtml)
{
    QString out;
    out.reserve(AHtml.size());
    qsizetype i = 0;
    while (i < AHtml.size()) {
        const qsizetype open = AHtml.indexOf(u'<', i);
        if (open < 0) {
            out += QStringView(AHtml).mid(i);
            break;
        }
        out += QStringView(AHtml).mid(i, open - i);
        i = MarkupEnd(AHtml, open);
        const QString tag = AHtml.mid(open, i - open);
        const QString name = TagName(tag);
        if (name.isEmpty() || tag.startsWith(u"</") || !HiddenByStyle(tag)) {
            out += tag;
            continue;
        }
        if (IsVoidElement(name) || tag.endsWith(QStringLiteral("/>")))
            continue;
        // Past the element's content to its own end tag.
        for (int depth = 1; depth > 0 && i < AHtml.size();) {
            const qsizetype next = AHtml.indexOf(u'<', i);
            if (next < 0) {
                i = AHtml.size();
                break;
            }
            i = MarkupEnd(AHtml, next);
            const QStringView inner = QStringView(AHtml).mid(next, i - next);
            if (TagName(inner) == name && !inner.endsWith(u"/>"))
                depth += inner.startsWith(u"</") ? -1 : 1;
        }
    }
    return out;
}

} // namespace

TZelHTMLViewer::TZelHTMLViewer(QWidget *AOwner) : QTextBrowser(AOwner)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    ApplyDefaults();
}

TZelHTMLViewer::~TZelHTMLViewer()
{
    if (FImages)
        FImages->RemoveListener(FImagesListener);
}

void TZelHTMLViewer::Clear()
{
    FLoadedText.clear();
    clear();
}

bool TZelHTMLViewer::FindText(const QString &AText)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(0);
    setTextCursor(cursor);
    FLastText = AText;
    return find(AText);
}

bool TZelHTMLViewer::FindNext()
{
    return !FLastText.isEmpty() && find(FLastText);
}

void TZelHTMLViewer::LoadText(const QString &AText)
{
    if (AText.isEmpty()) {
        Clear();
        return;
    }
    FLoadedText = WithoutHiddenElements(AText);
    setHtml(FLoadedText);
}

void TZelHTMLViewer::SetImages(plat::ImageList *AValue)
{
    if (AValue == FImages)
        return;
    if (FImages)
        FImages->RemoveListener(FImagesListener);
    FImages = AValue;
    if (FImages) {
        FImagesListener = FImages->AddListener([this](bool AGone) {
            if (AGone) {
                FImages = nullptr;
                FImagesListener = 0;
            }
            ImagesChanged();
        });
        if (height() < FImages->Height())
            resize(width(), FImages->Height());
    }
    ImagesChanged();
}

int TZelHTMLViewer::PaintPanelHeight() const { return viewport()->height(); }

void TZelHTMLViewer::SetDefBackground(TColor AValue)
{
    FDefBackground = AValue;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, plat::ColorToQColor(AValue));
    setPalette(colours);
}

void TZelHTMLViewer::SetDefFontColor(TColor AValue)
{
    FDefFontColor = AValue;
    QPalette colours = palette();
    colours.setColor(QPalette::Text, plat::ColorToQColor(AValue));
    setPalette(colours);
}

void TZelHTMLViewer::SetDefFontName(const QString &AValue)
{
    FDefFontName = AValue;
    ApplyFont();
}

void TZelHTMLViewer::SetDefFontSize(int AValue)
{
    FDefFontSize = AValue;
    ApplyFont();
}

QVariant TZelHTMLViewer::loadResource(int AType, const QUrl &AName)
{
    // Every request gets an answer, an empty one when there is nothing to show: without one the
    // document would read a file of that name itself.
    if (AType != QTextDocument::ImageResource)
        return QVariant(QByteArray());
    // The document lays itself out inside Qt's own code, which no error may cross: an image that
    // fails to load is shown as none.
    QPixmap image;
    try {
        image = RequestImage(AName.toString());
    } catch (...) {
        image = QPixmap();
    }
    if (image.isNull()) {
        image = QPixmap(1, 1);
        image.fill(Qt::transparent);
    }
    return QVariant(image);
}

void TZelHTMLViewer::showEvent(QShowEvent *AEvent)
{
    ApplyDefaults();
    QTextBrowser::showEvent(AEvent);
}

void TZelHTMLViewer::ApplyDefaults()
{
    if (const plat::LookAndFeelPainter *painter = plat::RootLookAndFeel().Painter()) {
        SetDefBackground(painter->DefaultContentColor());
        SetDefFontColor(painter->DefaultContentTextColor());
    } else {
        SetDefBackground(clBtnFace);
        SetDefFontColor(clWindowText);
    }
    if (!FCustomDefFont) {
        const QFont hint = QToolTip::font();
        FDefFontName = hint.family();
        FDefFontSize = hint.pointSize() > 0 ? hint.pointSize() : FDefFontSize;
        ApplyFont();
    }
}

void TZelHTMLViewer::ApplyFont()
{
    QFont font = document()->defaultFont();
    if (!FDefFontName.isEmpty())
        font.setFamily(FDefFontName);
    if (FDefFontSize > 0)
        font.setPointSize(FDefFontSize);
    document()->setDefaultFont(font);
}

void TZelHTMLViewer::ImagesChanged()
{
    if (FLoadedText.isEmpty()) {
        viewport()->update();
        return;
    }
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    setHtml(FLoadedText);
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
}

QPixmap TZelHTMLViewer::RequestImage(const QString &ASRC)
{
    QPixmap bitmap;
    if (ASRC.compare(QLatin1String("IMG_BLA"), Qt::CaseInsensitive) == 0) {
        bitmap = BlankImage();
    } else if (ASRC.compare(QLatin1String("IMG_COL"), Qt::CaseInsensitive) == 0) {
        GetSkinElementBitmap(QStringLiteral("Grid"), QStringLiteral("PlusMinus"), bitmap, 1);
    } else if (ASRC.compare(QLatin1String("IMG_EXP"), Qt::CaseInsensitive) == 0) {
        GetSkinElementBitmap(QStringLiteral("Grid"), QStringLiteral("PlusMinus"), bitmap, 0);
    } else {
        bool handled = false;
        if (OnZelImageRequest)
            OnZelImageRequest(this, ASRC, bitmap, handled);
        if (!handled && FImages) {
            const int index = ImageIndex(ASRC);
            if (index >= 0)
                bitmap = FImages->Image(index);
        }
    }
    return bitmap;
}
