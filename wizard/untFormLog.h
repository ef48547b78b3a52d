#pragma once

// The log form: the worker's log lines, each with the picture of its message kind, its time and
// its text, above a button band; and the printed report of the log with its preview.

#include <memory>

#include <QStringList>
#include <QStyle>

#include "controls/ImageList.h"
#include "wizard/untFormBaseThemed.h"

class QAction;
class QFrame;
class QListWidget;
class QPainter;
class QPushButton;

namespace plat {
class ComponentPrinter;
class ListBoxReportLink;
} // namespace plat

// The three columns of a log line as the worker writes them: characters 1 to 23 the date and
// time, 24 to 39 the kind's English name, 40 onward the text. Time and kind are trimmed; a short
// line gives empty or shorter fields.
struct TLogLineFields {
    QString Time;
    QString Kind;
    QString Text;
};
TLogLineFields SplitLogLine(const QString &ALine);

class TfrmLog : public TfrmBaseThemed {
public:
    explicit TfrmLog(QWidget *AOwner = nullptr);
    ~TfrmLog() override;

    // The worker's log lines replace what the list held (the wizard calls this when a run ends).
    void AssignLog(const QStringList &ALog);

    void FormCreate(QObject *Sender) override;
    // Draws item AIndex of the list in ARect; the canvas's brush is already the colour for the
    // item's state and its pen the text colour.
    void lstLogDrawItem(QListWidget *AControl, QPainter &ACanvas, int AIndex, const QRect &ARect, QStyle::State AState);
    void lstLogMeasureItem(QListWidget *AControl, int AIndex, int &AHeight);
    void actPrintExecute(QObject *Sender);

    QListWidget *lstLog = nullptr;
    QFrame *pnlBottom = nullptr;
    QFrame *pnlButtons = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnClose = nullptr;
    std::unique_ptr<plat::ImageList> imlType;
    plat::ComponentPrinter *dxComponentPrinter = nullptr;
    plat::ListBoxReportLink *ListViewPrinterLink = nullptr;
    QObject *ActionList1 = nullptr;
    QAction *actPrint = nullptr;
};

extern TfrmLog *frmLog;
