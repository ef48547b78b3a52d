// zel_licence_bench FOLDER
// Times the wizard with the licence "LicensUS.rtf" of the distribution in FOLDER: from the
// creation of the program's forms (the licence is read into the licence box) until the wizard's
// window is shown and its pending events are done; then the licence page shown; then the licence
// box scrolled to its end, the way a reader gets there. FOLDER holds "Setup.ini", "LicensUS.rtf"
// and the program "Setup" (for its version information). Prints "window=<s> page=<s> end=<s>
// peak_mib=<peak resident memory of the process> accepted=<1 when the licence can be accepted>".
// Used by bench/licence_size.py.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include <sys/resource.h>

#include "controls/Forms.h"
#include "wizard/SetupProgram.h"
#include "wizard/untFormSetup.h"
#include "wizard/untWizardServices.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point AStart) { return std::chrono::duration<double>(Clock::now() - AStart).count(); }

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel_licence_bench FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    TWizardServices &services = WizardServices();
    services.ProgramPath = [folder] { return folder + QStringLiteral("/Setup"); };
    services.Arguments = [] { return QStringList{QStringLiteral("/NODELETE")}; };
    // A refused licence is told in a message box; the measurement goes on without it.
    services.MessageBox = [](QWidget *, const TMessageBoxRequest &) { return QMessageBox::Ok; };

    InitializeUnits();
    const auto start = Clock::now();
    CreateForms();
    frmSetup->show();
    QApplication::processEvents();
    const double window = SecondsSince(start);

    const auto pageStart = Clock::now();
    frmSetup->actNext->trigger();
    QApplication::processEvents();
    const double page = SecondsSince(pageStart);

    const auto endStart = Clock::now();
    // The whole text laid out, as the scroll bar needs it to reach the end.
    frmSetup->edtLicense->document()->size();
    QScrollBar *bar = frmSetup->edtLicense->verticalScrollBar();
    int maximum = -1;
    while (bar->maximum() != maximum) {
        maximum = bar->maximum();
        bar->setValue(maximum);
        QApplication::processEvents();
    }
    const double end = SecondsSince(endStart);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("window=%.4f page=%.4f end=%.4f peak_mib=%.1f accepted=%d\n", window, page, end,
                usage.ru_maxrss / 1024.0, frmSetup->actNext->isEnabled() ? 1 : 0);
    std::fflush(stdout);
    // The measurement is done; the forms' teardown is not part of it.
    std::_Exit(0);
}
