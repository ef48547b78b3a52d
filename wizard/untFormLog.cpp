#include "wizard/untFormLog.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include "controls/ReportLink.h"
#include "controls/untMessageTypeImages.h"
#include "controls/untResourceImages.h"
#include "wizard/ActionLink.h"

TfrmLog *frmLog = nullptr;

namespace {

constexpr int TimeWidth = 23;
constexpr int KindWidth = 16;
constexpr int ListItemHeight = 16;

// Blanks and control characters at both ends go, as the worker's padding put them there.
QString TrimBlanks(const QString &AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size();
    while (first < last && AText[first].unicode() <= ' ')
        ++first;
    while (last > first && AText[last - 1].unicode() <= ' ')
        --last;
    return AText.mid(first, last - first);
}

// Where a row of the list shows its text: right of the kind's picture. The box reaches below
// the row; top-aligned single-line text never gets there.
QRect LogTextRect(const QRect &ARow)
{
    return QRect(QPoint(ARow.left() + 22, ARow.top()), QPoint(ARow.right(), ARow.bottom() + 15)).adjusted(2, 2, -2, -2);
}

// What a row shows of a log line: the time, two blanks and the text.
QString ShownText(const TLogLineFields &AFields) { return AFields.Time + QStringLiteral("  ") + AFields.Text; }

// Hands the list's painting and measuring to the form's handlers, with the canvas set up for
// the item's state as an owner-drawn list box would.
class LogItemDelegate : public QStyledItemDelegate {
public:
    LogItemDelegate(TfrmLog *AForm, QListWidget *AList) : QStyledItemDelegate(AList), FForm(AForm), FList(AList) {}

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const QPalette &palette = AOption.palette;
        const bool selected = AOption.state.testFlag(QStyle::State_Selected);
        APainter->save();
        APainter->setBrush(palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        APainter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        APainter->setFont(FList->font());
        FForm->lstLogDrawItem(FList, *APainter, AIndex.row(), AOption.rect, AOption.state);
        APainter->restore();
    }

    // No width of its own: the list gives every row the width of its viewport, so a horizontal
    // scroll bar never comes just because the vertical one takes room, and a long line ends in
    // an ellipsis where the row ends.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &AIndex) const override
    {
        int height = ListItemHeight;
        FForm->lstLogMeasureItem(FList, AIndex.row(), height);
        return QSize(0, height);
    }

    // A line that its row cannot hold shows whole in a tooltip.
    bool helpEvent(QHelpEvent *AEvent, QAbstractItemView *AView, const QStyleOptionViewItem &AOption,
                   const QModelIndex &AIndex) override
    {
        if (AEvent->type() != QEvent::ToolTip || !AIndex.isValid())
            return QStyledItemDelegate::helpEvent(AEvent, AView, AOption, AIndex);
        const QListWidgetItem *item = FList->item(AIndex.row());
        const QString line = ShownText(SplitLogLine(item ? item->text() : QString()));
        if (QFontMetrics(FList->font()).horizontalAdvance(line) > LogTextRect(AOption.rect).width())
            QToolTip::showText(AEvent->globalPos(), line, AView->viewport(), AOption.rect);
        else
            QToolTip::hideText();
        return true;
    }

private:
    TfrmLog *FForm;
    QListWidget *FList;
};

// Form heights in pixels at 96 dots per inch, as points.
QFont FontOfHeight(const QString &AFamily, int AHeight, bool ABold = false)
{
    QFont font(AFamily);
    font.setPointSizeF(AHeight * 72.0 / 96.0);
    font.setBold(ABold);
    return font;
}

void SetUpReportLink(plat::ListBoxReportLink &ALink)
{
    const QString title = QStringLiteral("Zelcora IBM i Setup Log");
    const QString maker = QStringLiteral("Tamvik");
    plat::ReportSettings &settings = ALink.Settings();
    settings.PageLayout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12.7, 12.7, 12.7, 12.7),
                                      QPageLayout::Millimeter);
    settings.HeaderHeightMM = 6.35;
    settings.FooterHeightMM = 6.35;
    settings.HeaderRight = title;
    settings.FooterLeft = QStringLiteral("Copyright \u00A9 %1").arg(maker);
    settings.FooterCentre = QStringLiteral("Page [Page # of Pages #]");
    settings.FooterRight = QStringLiteral("Date Printed: [Date & Time Printed]");
    settings.BandFont = FontOfHeight(QStringLiteral("Tahoma"), 11);
    settings.Title = title;
    settings.TitleFont = FontOfHeight(QStringLiteral("Tahoma"), 19, true);
    settings.TitleColor = Qt::black;
    // Printed in a fixed pitch so the three fields of every line stand in columns; black on
    // white, the system's window colours, whatever the screen's colour scheme.
    settings.RowFont = FontOfHeight(QStringLiteral("Courier New"), 11);
    settings.RowFont.setStyleHint(QFont::TypeWriter);
    settings.RowTextColor = Qt::black;
    settings.RowColor = Qt::white;
    ALink.ReportDocumentCaption = title;
    ALink.ReportDocumentCreator = maker;
    ALink.PdfAuthor = maker;
    ALink.PdfCreator = maker;
    ALink.PdfDefaultFileName = title;
    ALink.PdfOpenAfterExport = true;
}

} // namespace

TLogLineFields SplitLogLine(const QString &ALine)
{
    return TLogLineFields{
        TrimBlanks(ALine.mid(0, TimeWidth)),
        TrimBlanks(ALine.mid(TimeWidth, KindWidth)),
        ALine.mid(TimeWidth + KindWidth),
    };
}

TfrmLog::TfrmLog(QWidget *AOwner) : TfrmBaseThemed(AOwner), imlType(std::make_unique<plat::ImageList>(16, 16))
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Setup Log"));
    resize(638, 514);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    lstLog = new QListWidget(this);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setFrameShape(QFrame::NoFrame);
    // Not reached by Tab; a click still gives it the keys for scrolling.
    lstLog->setFocusPolicy(Qt::ClickFocus);
    lstLog->setUniformItemSizes(true);
    lstLog->setItemDelegate(new LogItemDelegate(this, lstLog));
    root->addWidget(lstLog, 1);

    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    actPrint = new QAction(QStringLiteral("Print"), ActionList1);
    actPrint->setObjectName(QStringLiteral("actPrint"));
    QObject::connect(actPrint, &QAction::triggered, this, [this] { actPrintExecute(actPrint); });

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(40);
    pnlButtons = new QFrame(pnlBottom);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    btnPrint = new QPushButton(pnlButtons);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    LinkButtonToAction(btnPrint, actPrint);
    btnClose = new QPushButton(QStringLiteral("Close"), pnlButtons);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    QObject::connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnClose);
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 0, 8, 0);
    bottom->addStretch();
    bottom->addWidget(pnlButtons);
    root->addWidget(pnlBottom);

    dxComponentPrinter = new plat::ComponentPrinter(this);
    dxComponentPrinter->setObjectName(QStringLiteral("dxComponentPrinter"));
    ListViewPrinterLink = new plat::ListBoxReportLink(dxComponentPrinter);
    ListViewPrinterLink->setObjectName(QStringLiteral("ListViewPrinterLink"));
    ListViewPrinterLink->SetComponent(lstLog);
    SetUpReportLink(*ListViewPrinterLink);
    dxComponentPrinter->SetCurrentLink(ListViewPrinterLink);
}

TfrmLog::~TfrmLog()
{
    if (frmLog == this)
        frmLog = nullptr;
}

void TfrmLog::AssignLog(const QStringList &ALog)
{
    lstLog->clear();
    lstLog->addItems(ALog);
}

void TfrmLog::FormCreate(QObject *Sender)
{
    TfrmBaseThemed::FormCreate(Sender);
    LoadImageListFromResource(imlType.get(), MessageTypeResName());
}

void TfrmLog::lstLogDrawItem(QListWidget *AControl, QPainter &ACanvas, int AIndex, const QRect &ARect, QStyle::State AState)
{
    const QListWidgetItem *item = AControl->item(AIndex);
    const TLogLineFields fields = SplitLogLine(item ? item->text() : QString());
    const int image = MessageTypeToImageIndex(fields.Kind);

    QBrush brush = ACanvas.brush();
    brush.setStyle(Qt::SolidPattern);
    ACanvas.fillRect(ARect, brush);
    imlType->Draw(ACanvas, ARect.left() + 2, ARect.top() + 2, image, true);

    const QRect text = LogTextRect(ARect);
    const QString line = ShownText(fields);
    ACanvas.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     ACanvas.fontMetrics().elidedText(line, Qt::ElideRight, text.width()));
}

void TfrmLog::lstLogMeasureItem(QListWidget *AControl, int AIndex, int &AHeight) { AHeight += 4; }

void TfrmLog::actPrintExecute(QObject *Sender)
{
    plat::ComponentPrinter *printer = plat::ComponentPrinter::First();
    if (!printer)
        return;
    ListViewPrinterLink->SetOrientation(QPageLayout::Landscape);
    printer->Preview(ListViewPrinterLink);
}
