#pragma once

// Everything modal or external about printing goes through here: the preview window with its
// print, page set-up and export, the save-file question and the opening of an exported
// document. Tests install their own service and never meet a dialog or a printer.

namespace plat {

class ListBoxReportLink;

class PrintService {
public:
    virtual ~PrintService() = default;
    // Shows the link's report in a modal preview. A page turned in the preview stays turned in
    // the link's settings.
    virtual void Preview(ListBoxReportLink &ALink) = 0;
};

// The service in use: the one installed, else the preview window of Qt's print support.
PrintService &ThePrintService();
// Installs a service (not owned); none returns to the preview window.
void SetPrintService(PrintService *AService);

} // namespace plat
