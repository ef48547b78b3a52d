// zel_items_bench FOLDER
// Times the wizard reading the "Setup.ini" of the distribution in FOLDER and showing its items in
// the component trees: from the creation of the program's forms (the worker reads the file, the
// wizard fills its trees) until the wizard's window is shown and its pending events are done.
// FOLDER holds "Setup.ini", "LicensUS.rtf" and the program "Setup" (for its version
// information). Prints "seconds=<s> items=<tree rows>". Used by bench/setup_ini_items.py.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "controls/Forms.h"
#include "controls/ZelVTL.h"
#include "wizard/SetupProgram.h"
#include "wizard/untFormSetup.h"
#include "wizard/untWizardServices.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel_items_bench FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    TWizardServices &services = WizardServices();
    services.ProgramPath = [folder] { return folder + QStringLiteral("/Setup"); };
    services.Arguments = [] { return QStringList{QStringLiteral("/NODELETE")}; };
    services.MessageBox = [](QWidget *, const TMessageBoxRequest &ARequest) {
        std::fprintf(stderr, "zel_items_bench: message box: %s\n", qPrintable(ARequest.Text));
        std::exit(1);
        return QMessageBox::NoButton;
    };

    InitializeUnits();
    const auto start = std::chrono::steady_clock::now();
    CreateForms();
    frmSetup->show();
    QApplication::processEvents();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    int rows = 0;
    for (TZelVTL *tree : {frmSetup->vtlSystemi, frmSetup->vtlPC, frmSetup->vtlManual, frmSetup->vtlReadme})
        for (plat::TreeListNode *node = tree->TopNode(); node; node = node->GetNext())
            ++rows;
    std::printf("seconds=%.4f items=%d\n", took.count(), rows);
    std::fflush(stdout);
    // The measurement is done; the forms' teardown is not part of it.
    std::_Exit(0);
}
