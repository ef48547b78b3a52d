// The wizard's road from the choices to the installation: the summary of page 8, the host check
// and the hand-over on leaving the connection page, the start of the worker on leaving the
// summary, and the worker's reports while it runs.

#include "wizard/untFormSetup.h"

#include <algorithm>
#include <stop_token>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "controls/VerticalGrid.h"
#include "controls/ZelLabel.h"
#include "controls/untHTMLDetail.h"
#include "engine/untCompThread.h"
#include "foundation/SysUtils.h"
#include "foundation/ZelUtils.h"
#include "foundation/untRegistryUtils.h"
#include "wizard/HtmlPanel.h"
#include "wizard/untFormLog.h"
#include "wizard/untSummaryHelper.h"
#include "wizard/untUtils.h"
#include "wizard/untWizardServices.h"

namespace {

const QString kConnectionSettings = QStringLiteral("IBM® i Connection Settings");
const QString kDownloadPathRow = QStringLiteral("Download Path");
const QString kPCDownloadPathRow = QStringLiteral("Download Path:");
const QString kHostRow = QStringLiteral("Host Name/Address");
const QString kUserRow = QStringLiteral("User Profile");
const QString kPortRow = QStringLiteral("FTP Port");
const QString kTimeoutRow = QStringLiteral("Timeout (Seconds)");
const QString kSuites = QStringLiteral("IBM® i Software Suites");
const QString kProducts = QStringLiteral("Individual Products");
const QString kPCComponents = QStringLiteral("PC Components");
const QString kManuals = QStringLiteral("Manuals");
const QString kReadmeFiles = QStringLiteral("Readme Files");
const QString kDestinationPathRow = QStringLiteral("Destination Path");

const QString kHostError = QStringLiteral("Error Contacting Host %s [%s]");
const QString kInstallConclusion = QStringLiteral(
    "<B>To complete the installation:</B><BR><BR>Sign on to &HN with a user that has *ALLOBJ and *SECADM special "
    "authorities and type<BR><BR><B><FONT size=\"10\">%s</FONT></B><BR><BR>and press Enter, then follow the "
    "instructions on the screen.");
const QString kComplete = QStringLiteral("Complete");
const QString kViewLog = QStringLiteral("View Log");
const QString kInstallFailed = QStringLiteral("An Error Occurred During The Install. View Setup Log?");

// The echo's time to live.
constexpr int kTimeToLive = 128;

// The summary's pictures in the form's image list.
enum : int {
    imgNone = -1,
    imgStackOfFolders = 0,
    imgQuestion = 2,
    imgMonitor = 3,
    imgPage = 4,
    imgCheckedPage = 5,
    imgFolder = 6,
    imgServer = 9,
    imgOldServer = 11,
};

// Appends a child as the summary does: default colour, no style, at the end.
THTMLDetail *AddItem(THTMLDetail *AParent, const QString &AText, const QString &AValue, int AImageIndex)
{
    return AParent->Add(AText, AValue, AImageIndex, clDefault, TFontStyles(), QString());
}

QString Counted(const QString &ATitle, int ACount) { return Format(QStringLiteral("%s (%d)"), {ATitle, ACount}); }

// A group of the summary with one item per selected catalogue item of one kind, in catalogue order.
void AddGroup(THTMLDetail *ASection, const QString &ATitle, int ASelected, int AGroupImage, int AItemImage,
              int ACount, TComp *(TCompThread::*AItem)(int) const, const TCompThread &AWorker)
{
    THTMLDetail *group = AddItem(ASection, Counted(ATitle, ASelected), QString(), AGroupImage);
    for (int i = 0; i < ACount; ++i)
        if (const TComp *comp = (AWorker.*AItem)(i); comp && comp->Selected)
            AddItem(group, comp->Name, QString(), AItemImage);
}

} // namespace

void TfrmSetup::BuildSummary()
{
    gridSummary->ClearRows();
    FSummary->Clear();
    if (!FCompThread)
        return;
    const TCompThread &worker = *FCompThread;
    const bool downloadFolders = !worker.CDBrowser() && worker.DownloadFiles();
    // The password never enters the summary.
    if (worker.iSeriesSelected() > 0) {
        THTMLDetail *section = AddItem(FSummary.get(), kConnectionSettings, QString(), imgNone);
        if (downloadFolders)
            AddItem(section, kDownloadPathRow, edtDownloadPath->text().trimmed(), imgNone);
        AddItem(section, kHostRow, edtHost->text().trimmed(), imgNone);
        AddItem(section, kUserRow, edtUserName->text().trimmed(), imgNone);
        AddItem(section, kPortRow, edtFTPPort->text().trimmed(), imgNone);
        AddItem(section, kTimeoutRow, edtTimeout->text().trimmed(), imgNone);
        if (worker.SuiteSelected() > 0)
            AddGroup(section, kSuites, worker.SuiteSelected(), imgCheckedPage, imgServer, worker.GetSuiteCount(),
                     &TCompThread::GetSuiteComp, worker);
        AddGroup(section, kProducts, worker.iSeriesSelected(), imgCheckedPage, imgOldServer, FISeriesCount,
                 &TCompThread::GetiSeriesComp, worker);
    }
    if (worker.PCSelected() > 0) {
        THTMLDetail *section = AddItem(FSummary.get(), kPCComponents, QString(), imgNone);
        if (downloadFolders)
            AddItem(section, kPCDownloadPathRow, edtPCDownloadPath->text().trimmed(), imgMonitor);
        AddGroup(section, kProducts, worker.PCSelected(), imgNone, imgOldServer, FPCCount, &TCompThread::GetPCComp,
                 worker);
    }
    if (worker.ManualSelected() > 0) {
        THTMLDetail *section = AddItem(FSummary.get(), kManuals, QString(), imgNone);
        if (!worker.CDBrowser())
            AddItem(section, kDestinationPathRow, edtManualPath->text().trimmed(), imgFolder);
        AddGroup(section, kManuals, worker.ManualSelected(), imgQuestion, imgQuestion, FManualCount,
                 &TCompThread::GetManualComp, worker);
    }
    if (worker.ReadmeSelected() > 0) {
        THTMLDetail *section = AddItem(FSummary.get(), kReadmeFiles, QString(), imgNone);
        if (!worker.CDBrowser())
            AddItem(section, kDestinationPathRow, edtReadMePath->text().trimmed(), imgMonitor);
        AddGroup(section, kReadmeFiles, worker.ReadmeSelected(), imgStackOfFolders, imgPage, FReadmeCount,
                 &TCompThread::GetReadmeComp, worker);
    }
    // The helper lives for this one load, and goes also when the load fails.
    TSummaryHelper helper;
    helper.LoadDetail(FSummary.get(), gridSummary, -1, plat::GridStyles());
}

// ---- Leaving the connection page

void TfrmSetup::NextFromConnectionPage()
{
    if (!FCompThread)
        return;
    QString error;
    if (chkVerify->isChecked()) {
        error = CheckHost();
        // The window was closed while the check ran.
        if (!isVisible())
            return;
    }
    if (!error.isEmpty()) {
        ShowError(Format(kHostError, {edtHost->text(), error}));
        if (edtHost->isEnabled())
            edtHost->setFocus();
        return;
    }
    pnlConclusion->SetText(ConclusionText());
    // Host and user profile go to the worker as the tokens show them; the password as typed.
    FCompThread->SetHost(edtHost->text().trimmed());
    FCompThread->SetUserName(edtUserName->text().trimmed());
    FCompThread->SetPassword(edtPassword->text());
    FCompThread->SetPort(edtFTPPort->value());
    FCompThread->SetTimeout(edtTimeout->value());
    SetNextGlyph(false);
    BuildSummary();
    intPage = 8;
    ShowPage(intPage);
}

QString TfrmSetup::CheckHost()
{
    const QString host = edtHost->text().trimmed();
    const int timeout = edtTimeout->value();
    // The service as it stands now, so that the thread never reads the shared one.
    const auto check = WizardServices().CheckHost;
    QString status;
    QString error;
    QEventLoop loop;
    std::stop_source stop;
    // A window closed meanwhile ends the wait, and the echo with it.
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &loop, [this, &loop] {
        if (!isVisible())
            loop.quit();
    });

    FCheckingHost = true;
    const bool cancelEnabled = btnCancel->isEnabled();
    btnCancel->setEnabled(false);
    // The page's entries stay as they were checked.
    pnlPage07->setEnabled(false);
    UpdateActions();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    std::thread echo([&, token = stop.get_token()] {
        try {
            status = check(host, timeout, kTimeToLive, token);
        } catch (const std::exception &e) {
            const auto *failure = dynamic_cast<const Exception *>(&e);
            error = RemoveControlChars(failure ? failure->Message() : QString::fromLocal8Bit(e.what())).trimmed();
        } catch (...) {
            error = QStringLiteral("Unknown error");
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The echo ends by its time-out at the latest; the loop also ends when the program does.
    watch.start();
    loop.exec();
    watch.stop();
    stop.request_stop();
    echo.join();
    QApplication::restoreOverrideCursor();
    pnlPage07->setEnabled(true);
    btnCancel->setEnabled(cancelEnabled);
    FCheckingHost = false;
    UpdateActions();

    if (error.isEmpty() && status != QLatin1String("OK"))
        error = CapitaliseWords(status, true);
    return error;
}

QString TfrmSetup::ConclusionText()
{
    const auto markup = [this](const QString &ACode, QString &AValue) { GetTokenValue(ACode, AValue); };
    // "Conclusion" of "Setup.ini" is the distribution's own markup.
    if (!FCompThread->Conclusion().isEmpty())
        return ExpandAmpersandTokens(FCompThread->Conclusion(), markup);
    // "Install" and "Comments" are plain text: their tokens are expanded with the plain values,
    // and then the whole is escaped once.
    const auto plain = [this](const QString &ACode, QString &AValue) { AValue = TokenText(ACode); };
    if (FCompThread->Install().isEmpty())
        return ExpandAmpersandTokens(FCompThread->Comments(), plain).toHtmlEscaped().replace(QStringLiteral("\r\n"),
                                                                                               QStringLiteral("<BR>"));
    // The escaped command holds no token any more, so the second expansion only fills in the
    // template's own.
    return ExpandAmpersandTokens(
        Format(kInstallConclusion, {ExpandAmpersandTokens(FCompThread->Install(), plain).toHtmlEscaped()}), markup);
}

QString TfrmSetup::TokenText(const QString &ACode) const
{
    if (ACode == QLatin1String("HN"))
        return edtHost->text().trimmed();
    if (ACode == QLatin1String("UN"))
        return edtUserName->text().trimmed();
    return QString();
}

void TfrmSetup::GetTokenValue(const QString &ACode, QString &AValue)
{
    const QString value = TokenText(ACode);
    if (!value.isEmpty())
        AValue = value.toHtmlEscaped();
}

// ---- Leaving the summary

void TfrmSetup::NextFromSummaryPage()
{
    if (!FCompThread)
        return;
    TCompThread &worker = *FCompThread;
    const bool systemi = worker.iSeriesSelected() > 0;
    pnlConclusion->setVisible(systemi);
    intPage = 9;
    ShowPage(intPage);
    worker.SetDownloadPath((systemi ? edtDownloadPath : edtPCDownloadPath)->text().trimmed());
    worker.SetManualPath(edtManualPath->text().trimmed());
    worker.SetReadMePath(edtReadMePath->text().trimmed());
    worker.SetCopyReadmeFile(worker.ReadmeSelected() > 0);
    worker.SetUseSSL(actUseFTPS->isChecked());
    worker.SetIgnoreCertErrors(actIgnoreCertErrors->isChecked());
    prgSetup->setRange(0, worker.ProgressMax());
    prgSetup->setValue(0);
    if (!worker.CDBrowser())
        StoreFolders();
    worker.Start();
}

void TfrmSetup::StoreFolders()
{
    TCompThread &worker = *FCompThread;
    // Storing the folders is a convenience for the next run; the installation goes on without.
    try {
        TRegistryEx registry;
        registry.SetRootKey(WizardServices().RegistryRoot());
        if (!registry.OpenKey(FRegKey, true)) {
            worker.LogMessage(QString(), false, mtWarning,
                              QStringLiteral("The folders could not be stored for the next run: the key %1 cannot be "
                                             "opened")
                                  .arg(FRegKey));
            return;
        }
        registry.WriteString(QStringLiteral("DownloadPath"), worker.DownloadPath());
        registry.WriteString(QStringLiteral("ManualPath"), worker.ManualPath());
        registry.WriteString(QStringLiteral("ReadmePath"), worker.ReadMePath());
    } catch (const std::exception &e) {
        const auto *failure = dynamic_cast<const Exception *>(&e);
        worker.LogMessage(QString(), false, mtWarning,
                          QStringLiteral("The folders could not be stored for the next run: ")
                              + RemoveControlChars(failure ? failure->Message() : QString::fromLocal8Bit(e.what())));
    }
}

// ---- The worker's reports

void TfrmSetup::CompThreadProgress(const QString &AText, int APosition, int APositionMax, bool AVisible)
{
    // While a confirmed cancel waits for the worker, the detail of the step that is being ended
    // stays hidden.
    if (FStopping)
        return;
    if (!AText.isEmpty())
        lblProgress->SetCaption(AText);
    // The maximum first, so that a position above the old one shows.
    prgProgress->setMaximum(APositionMax);
    prgProgress->setValue(std::clamp(APosition, prgProgress->minimum(), prgProgress->maximum()));
    lblProgress->setVisible(AVisible);
    prgProgress->setVisible(AVisible);
}

void TfrmSetup::CompThreadStatus(const QString &AText, bool AProgress)
{
    // While a confirmed cancel waits for the worker, the label keeps saying so.
    if (!AText.isEmpty() && !FStopping)
        lblStatus->SetCaption(AText);
    if (AText.contains(kComplete, Qt::CaseSensitive))
        prgSetup->setValue(prgSetup->maximum());
    else if (AProgress)
        prgSetup->setValue(std::min(std::max(prgSetup->value(), prgSetup->minimum()) + 1, prgSetup->maximum()));
}

void TfrmSetup::CompThreadFinished(bool AOK)
{
    // The end answers the question before closing, when it is up.
    FQuitQuestion.request_stop();
    if (frmLog)
        frmLog->AssignLog(FCompThread->Log());
    if (AOK) {
        blnComplete = true;
        intPage = 10;
        ShowPage(intPage);
        SetCancelButton(false);
        btnCancel->setText(kViewLog);
        SetNextGlyph(false);
        return;
    }
    if (ShowMessageBox(this, kInstallFailed, plat::TheApplication().Title(), QMessageBox::Warning,
                       QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes
        && frmLog) {
        btnCancel->setEnabled(false);
        frmLog->exec();
    }
    blnComplete = true;
    // The worker waits in this report until it returns; the close follows once it has.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}
