#pragma once

// Printing a list box: the report link that knows what and how to print (its page, bands,
// title, fonts and PDF settings), and the component printer that shows a link's preview through
// the print service. The program's component printers register themselves as they are created.

#include <QObject>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include "controls/ReportPaginator.h"

class QListWidget;
class QPagedPaintDevice;

namespace plat {

class ListBoxReportLink : public QObject {
public:
    explicit ListBoxReportLink(QObject *AOwner = nullptr);

    // The list box whose items are the rows; none prints no rows.
    QListWidget *Component() const { return FComponent; }
    void SetComponent(QListWidget *AComponent) { FComponent = AComponent; }

    // Page, bands, title and fonts. The page layout changes when a preview's user turns the page.
    ReportSettings &Settings() { return FSettings; }
    const ReportSettings &Settings() const { return FSettings; }
    QPageLayout::Orientation Orientation() const { return FSettings.PageLayout.orientation(); }
    void SetOrientation(QPageLayout::Orientation AOrientation) { FSettings.PageLayout.setOrientation(AOrientation); }

    // The document's name (a print job's name, a PDF's title) and its creator.
    QString ReportDocumentCaption;
    QString ReportDocumentCreator;
    // Export to PDF: the document's author and creator, the file name offered, and whether the
    // document is opened once written.
    QString PdfAuthor;
    QString PdfCreator;
    QString PdfDefaultFileName;
    bool PdfOpenAfterExport = false;

    QStringList Rows() const;
    // Paints the report on the device, in the device's own page layout; returns the page count.
    int Print(QPagedPaintDevice &ADevice, const QDateTime &APrinted = QDateTime::currentDateTime()) const;
    // Writes the report as a PDF file in the link's page layout; false when the file could not
    // be written.
    bool ExportToPdf(const QString &AFileName, const QDateTime &APrinted = QDateTime::currentDateTime()) const;

private:
    QListWidget *FComponent = nullptr;
    ReportSettings FSettings;
};

class ComponentPrinter : public QObject {
public:
    explicit ComponentPrinter(QObject *AOwner = nullptr);
    ~ComponentPrinter() override;

    ListBoxReportLink *CurrentLink() const { return FCurrentLink; }
    void SetCurrentLink(ListBoxReportLink *ALink) { FCurrentLink = ALink; }

    // Shows the link's preview (modal) through the print service; from there the user prints,
    // sets up the page or exports.
    void Preview(ListBoxReportLink *ALink = nullptr);

    // The first component printer created that still exists, or none.
    static ComponentPrinter *First();

private:
    ListBoxReportLink *FCurrentLink = nullptr;
};

} // namespace plat
