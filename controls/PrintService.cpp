/*
 * Shows a report link in Qt's modal print preview, or hands it to whichever service was installed
 * instead. The printer object carries the page layout: it is filled from the link before the
 * dialog opens and copied back before each PDF export and again after the dialog closes. Painting
 * itself stays with the link, called each time the preview asks for pages.
 */
#include "controls/PrintService.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <QUrl>

#include "controls/ReportLink.h"
#include "foundation/ZelUtils.h"

namespace plat {

namespace {

// Qt's preview window, with one more tool: saving the report as a PDF file.
class PreviewWindowService : public PrintService {
public:
    void Preview(ListBoxReportLink &ALink) override
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(ALink.Settings().PageLayout);
        printer.setDocName(ALink.ReportDocumentCaption);
        printer.setCreator(ALink.ReportDocumentCreator);
        QPrintPreviewDialog dialog(&printer, QApplication::activeWindow());
        dialog.setObjectName(QStringLiteral("dlgPrintPreview"));
        dialog.setWindowTitle(ALink.ReportDocumentCaption);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&ALink](QPrinter *APrinter) { ALink.Print(*APrinter); });
        // If the dialog had no tool bar, the preview would still work, only without the PDF
        // action.
        if (auto *toolBar = dialog.findChild<QToolBar *>()) {
            toolBar->addSeparator();
            QAction *save = toolBar->addAction(QStringLiteral("Save as PDF"));
            save->setObjectName(QStringLiteral("actSaveAsPdf"));
            QObject::connect(save, &QAction::triggered, &dialog, [&] {
                // ExportToPdf reads the link's settings, not the printer, so a page turned in the
                // preview must reach them first.
                ALink.Settings().PageLayout = printer.pageLayout();
                SaveAsPdf(dialog, ALink);
            });
        }
        dialog.exec();
        ALink.Settings().PageLayout = printer.pageLayout();
    }

private:
    static void SaveAsPdf(QWidget &AParent, const ListBoxReportLink &ALink)
    {
        const QString offered = QDir(GetMyDocumentsPath()).filePath(ALink.PdfDefaultFileName + QStringLiteral(".pdf"));
        const QString file = QFileDialog::getSaveFileName(&AParent, QStringLiteral("Save as PDF"), offered,
                                                          QStringLiteral("PDF documents (*.pdf)"));
        // An empty name means the user cancelled, which is no failure.
        if (file.isEmpty())
            return;
        if (!ALink.ExportToPdf(file)) {
            QMessageBox::warning(&AParent, QStringLiteral("Save as PDF"),
                                 QStringLiteral("The report could not be written to %1.").arg(QDir::toNativeSeparators(file)));
            return;
        }
        if (ALink.PdfOpenAfterExport)
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    }
};

PrintService *gInstalled = nullptr;

} // namespace

PrintService &ThePrintService()
{
    static PreviewWindowService preview;
    return gInstalled ? *gInstalled : preview;
}

// The pointer is only kept, so the caller must install null before its service is destroyed.
void SetPrintService(PrintService *AService) { gInstalled = AService; }

} // namespace plat
