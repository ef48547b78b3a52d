#pragma once

// The conclusion panel: a panel in the skin's text-box colours (white in a light skin) that
// shows a small HTML text, as the installer's closing instructions are written: bold, italic,
// underline, line breaks and font sizes in points (<B>, <I>, <U>, <BR>, <FONT size="10">).
// Other tags are left out; links are not followed and nothing is loaded from files.

#include <QFrame>
#include <QString>

class QLabel;

// The text turned into Qt rich text with only the tags above; text and entities stay text.
QString SimpleHtmlToRichText(const QString &AHtml);

class HtmlPanel : public QFrame {
public:
    explicit HtmlPanel(QWidget *AParent = nullptr);

    // The text as it was given.
    const QString &Text() const { return FText; }
    void SetText(const QString &AText);

    // The label that shows the text.
    QLabel *Label() const { return FLabel; }

private:
    QString FText;
    QLabel *FLabel = nullptr;
};
