// How the wizard ends: the Cancel button, the question before the window closes, stopping a
// running worker, what the form's destruction releases, and the clean-up of the distribution.

#include "wizard/untFormSetup.h"

#include <chrono>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include "controls/Forms.h"
#include "controls/ZelLabel.h"
#include "controls/ZelVTL.h"
#include "controls/untHTMLDetail.h"
#include "engine/untCompThread.h"
#include "foundation/SysUtils.h"
#include "platform/thread/thread.h"
#include "wizard/CleanUp.h"
#include "wizard/untFormLog.h"
#include "wizard/untWizardServices.h"

namespace {

const QString kNotComplete = QStringLiteral("Setup Is Not Complete. Are You Sure You Want To Quit The Setup?");
const QString kWaitingForSetup = QStringLiteral("Waiting For The Setup Program To Close");
const QString kCancelling = QStringLiteral("Cancelling The Installation, Please Wait");

// How long one wait for the worker serves its reports before the window's own events get a turn.
constexpr std::chrono::milliseconds kWaitSlice(50);

// The run has done its last step and its end report is still to come.
bool EndReportComing(const TCompThread *AThread)
{
    return AThread && AThread->Completed() && !AThread->Stopped();
}

// Empties a tree without running any of its handlers: its nodes may point at items that are
// about to go.
void ClearQuietly(plat::TreeList *ATree)
{
    const QSignalBlocker blocker(ATree);
    ATree->OnNodeCheckChanged = nullptr;
    ATree->OnSelectionChanged = nullptr;
    ATree->OnFocusedNodeChanged = nullptr;
    ATree->OnCanSelectNode = nullptr;
    ATree->OnDeletion = nullptr;
    ATree->OnGetNodeImageIndex = nullptr;
    ATree->Clear();
}

} // namespace

void TfrmSetup::btnCancelClick()
{
    if (!blnComplete)
        close();
    else if (frmLog)
        frmLog->exec();
}

void TfrmSetup::closeEvent(QCloseEvent *AEvent)
{
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (!canClose) {
        AEvent->ignore();
        return;
    }
    TfrmBaseThemed::closeEvent(AEvent);
}

void TfrmSetup::FormCloseQuery(QObject *, bool &ACanClose)
{
    if (blnComplete)
        return;
    // A run that has done its last step is not asked about: its end report follows by itself.
    if (FStopping || EndReportComing(FCompThread.get())) {
        ACanClose = false;
        return;
    }
    // The run goes on while the question is up. When it ends meanwhile, its end takes the question
    // away and answers it: a success stays on the Complete page, a failure closes the wizard.
    FQuitQuestion = std::stop_source();
    const bool quit = ShowMessageBox(this, kNotComplete, plat::TheApplication().Title(), QMessageBox::Warning,
                                     QMessageBox::Yes | QMessageBox::No, FQuitQuestion.get_token())
                      == QMessageBox::Yes;
    FQuitQuestion = std::stop_source(std::nostopstate);
    if (blnComplete) {
        ACanClose = intPage != 10;
        return;
    }
    // An answer is weighed against where the run is now: one that has done its last step is
    // about to end by itself.
    if (!quit || EndReportComing(FCompThread.get())) {
        ACanClose = false;
        return;
    }
    StopCompThread();
    // The run may still end as it is stopped: its end report is then served during the wait, or,
    // when the stop came after its last step, held back by the stop and handled here.
    if (!blnComplete && FCompThread && FCompThread->Completed())
        CompThreadFinished(true);
    // A run that ended well stays on the Complete page; the user closes it with Finish.
    ACanClose = !(blnComplete && intPage == 10);
}

void TfrmSetup::StopCompThread()
{
    if (!FCompThread || !FCompThread->Active())
        return;
    FCompThread->StopDownload();
    FCompThread->Terminate();
    // Inside one of the worker's own reports (a question it asked) there is nothing to wait for
    // here: the worker is held until that report returns and then ends its run by itself.
    if (plat::MainThreadQueue::IsServing(FCompThread->ThreadID()))
        return;

    // A running FTP transfer or extraction ends soon (an extraction first puts back the files
    // that it replaced); a PC setup program only when the user closes it. Meanwhile the worker's
    // reports are served and the window is painted, but takes no input. The page says at once
    // that the cancel is under way, and the reports that the worker still sends do not take its
    // place (see CompThreadStatus and CompThreadProgress).
    FStopping = true;
    pnlButtons->setEnabled(false);
    lblStatus->SetCaption(kCancelling);
    lblProgress->setVisible(false);
    prgProgress->setVisible(false);
    bool waitingShown = false;
    do {
        if (!waitingShown && FCompThread->SetupRunning()) {
            waitingShown = true;
            lblStatus->SetCaption(kWaitingForSetup);
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } while (!FCompThread->WaitFor(kWaitSlice));
    pnlButtons->setEnabled(true);
    FStopping = false;
}

void TfrmSetup::FormDestroy(QObject *)
{
    if (FCompThread && !FCompThread->Stopped()) {
        // The worker has no message queue of its own: terminating it is what ends its run, and
        // a running download with it. Its pending reports are served, then the wait serves the
        // rest.
        FCompThread->Terminate();
        plat::MainThreadQueue::ProcessPending();
        FCompThread->TerminateAndWait();
    }
    // A distribution whose licence could not be read is kept as it is.
    if (FCompThread && FLicenseLoaded && CleanUpWanted(FCompThread->CDBrowser(), WizardServices().Arguments())) {
        try {
            CleanUpFiles();
        } catch (const Exception &e) {
            ShowError(e.Message());
        }
    }
    // The nodes point at the worker's catalogue and at the group records: they go first.
    for (plat::TreeList *tree : {vtlSystemi, vtlPC, vtlReadme, vtlManual})
        ClearQuietly(tree);
    FCompThread.reset();
    FSystemiComp.reset();
    FSystemiCompSuite.reset();
    FManualComp.reset();
    FPCComp.reset();
    FReadmeComp.reset();
    FSummary.reset();
}

void TfrmSetup::CleanUpFiles()
{
    PerformCleanUp(CleanUpPlan(CleanUpInputOf(*FCompThread, WizardServices().ProgramPath(), WizardServices().Arguments())));
}
