#include <gtest/gtest.h>

#include "testing/qtmain/QtTestMain.h"
#include "wizard/untWizardServices.h"

int main(int argc, char *argv[])
{
    // A test that forgot to replace a service fails instead of waiting on a dialog or starting
    // something on the machine.
    TWizardServices &services = WizardServices();
    services.MessageBox = [](QWidget *, const TMessageBoxRequest &ARequest) {
        ADD_FAILURE() << "unexpected message box: " << qPrintable(ARequest.Text);
        return QMessageBox::NoButton;
    };
    services.BrowseForFolder = [](QWidget *, const QString &ATitle, const QString &) {
        ADD_FAILURE() << "unexpected folder dialog: " << qPrintable(ATitle);
        return QString();
    };
    services.OpenDocument = [](QWidget *, const QString &ADocument) {
        ADD_FAILURE() << "unexpected opening of " << qPrintable(ADocument);
        return false;
    };
    services.StartProgram = [](const TStartProgramRequest &ARequest) {
        ADD_FAILURE() << "unexpected start of " << qPrintable(ARequest.Arguments.join(QLatin1Char(' ')));
        return false;
    };
    // A wizard destroyed by a test that did not name its own distribution keeps what lies
    // beside the test program.
    services.Arguments = [] { return QStringList{QStringLiteral("/NODELETE")}; };
    return ztest::RunWidgetTests(argc, argv);
}
