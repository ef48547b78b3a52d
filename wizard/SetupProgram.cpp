#include "wizard/SetupProgram.h"

#include <iterator>

#include <QCoreApplication>

#include "controls/Forms.h"
#include "controls/LookAndFeel.h"
#include "controls/TamvikSkin.h"
#include "controls/ZelTheme.h"
#include "controls/untMessageTypeImages.h"
#include "engine/untWorkerServices.h"
#include "foundation/ZelUtils.h"
#include "foundation/untCustomConnection.h"
#include "platform/thread/thread.h"
#include "wizard/untFormBaseThemed.h"
#include "wizard/untFormLog.h"
#include "wizard/untFormSetup.h"
#include "wizard/untSummaryHelper.h"
#include "wizard/untWizardServices.h"

namespace {

struct UnitEntry {
    void (*Initialize)();
    void (*Finalize)();
};

// BrowseForFolder shows the wizard's folder dialog, which tests replace with the other services.
void InstallFolderDialog()
{
    SetBrowseForFolderHook([](TWindowHandle AOwner, const QString &ATitle, const QString &AStartFolder) {
        return WizardServices().BrowseForFolder(static_cast<QWidget *>(AOwner), ATitle, AStartFolder);
    });
}

void RemoveFolderDialog() { SetBrowseForFolderHook(nullptr); }

// The worker's questions (downloading again) are the wizard's message boxes: asked on the main
// thread while the worker waits, with the application title, the question icon, Yes and No.
void InstallWorkerQuestion()
{
    TQuestion::SetHook([](const QString &AText) {
        return ShowMessageBox(frmSetup, AText, plat::TheApplication().Title(), QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });
}

void RemoveWorkerQuestion() { TQuestion::SetHook(nullptr); }

// The worker's reports wait in the main thread's queue until Qt's event loop serves them.
void InstallReportWakeUp()
{
    plat::MainThreadQueue::SetWakeUp([] {
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [] { plat::MainThreadQueue::ProcessPending(); }, Qt::QueuedConnection);
    });
}

void RemoveReportWakeUp() { plat::MainThreadQueue::SetWakeUp({}); }

// The units with a start or an end, in link order.
const UnitEntry kUnits[] = {
    {InstallReportWakeUp, RemoveReportWakeUp},
    {untCustomConnectionInitialization, untCustomConnectionFinalization},
    {plat::InstallSystemColors, plat::RemoveSystemColors},
    {InstallFolderDialog, RemoveFolderDialog},
    {InstallWorkerQuestion, RemoveWorkerQuestion},
    {MapMissingFonts, nullptr},
    {TamvikSkinInitialization, TamvikSkinFinalization},
    {MessageTypeImagesInitialization, nullptr},
    {ZelThemeInitialization, ZelThemeFinalization},
    {SummaryHelperInitialization, SummaryHelperFinalization},
    {InitializeLookAndFeel, nullptr},
};

} // namespace

void InitializeUnits()
{
    for (const UnitEntry &unit : kUnits)
        if (unit.Initialize)
            unit.Initialize();
}

void FinalizeUnits()
{
    for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it)
        if (it->Finalize)
            it->Finalize();
    plat::SkinUnitsLoader().Finalize();
}

void CreateForms()
{
    plat::Application &application = plat::TheApplication();
    application.SetMainFormOnTaskBar(true);
    application.Initialize();
    application.CreateForm(frmSetup);
    application.CreateForm(frmLog);
}

int RunSetup()
{
    InitializeUnits();
    CreateForms();
    const int result = plat::TheApplication().Run();
    plat::TheApplication().DestroyForms();
    FinalizeUnits();
    plat::ReleasePaintersManager();
    return result;
}
