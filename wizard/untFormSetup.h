#pragma once

// The wizard form: its ten pages in one frame (title band, page list, page panels, button
// band), its actions, its skin, and what its creation and first showing set up: the application
// information, the last used folders, the installation worker with its catalogue, the welcome
// text, the licence, the component trees and the page list, and the labels, folders and enabling
// for the kind of distribution. Also the start-up set-up of the global look-and-feel.
//
// Every control and action carries its name as its Qt object name. Everything modal or external
// goes through WizardServices() (wizard/untWizardServices.h).

#include <memory>
#include <stop_token>

#include <QString>

#include "controls/TreeList.h"

#include "controls/LookAndFeel.h"
#include "engine/untComp.h"
#include "wizard/untFormBaseThemed.h"

class HtmlPanel;
class QAction;
class QCloseEvent;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTextEdit;
class TCompThread;
class THTMLDetail;
class TZelLabel;
class TZelVTL;

namespace plat {
class ImageList;
class VerticalGrid;
class TreeList;
class TreeListColumn;
class TreeListNode;
struct TreeListCellViewInfo;
} // namespace plat

class TfrmSetup : public TfrmBaseThemed {
public:
    explicit TfrmSetup(QWidget *AOwner = nullptr);
    ~TfrmSetup() override;

    void FormCreate(QObject *Sender) override;
    void FormShow(QObject *Sender) override;

    // Shows page APage (1 to 10): the other pages parked out of sight, the title band's texts,
    // the page list's bold row.
    void ShowPage(int APage);
    // Which rows of the page list are shown.
    void UpdateBookmarks();
    // Runs the update handlers of the actions; called after every change of the form's state.
    void UpdateActions();
    // The form's key preview: with Ctrl held, Left runs Back and Right runs Next when enabled
    // (AKey becomes 0 when handled).
    void FormKeyDown(QObject *Sender, int &AKey, Qt::KeyboardModifiers AShift);

    // Escape presses btnCancel while it is the cancel button (until there is nothing left to
    // cancel).
    bool IsCancelButton() const { return FCancelButton; }
    void SetCancelButton(bool AValue) { FCancelButton = AValue; }

    // Read access for the wizard's other parts and tests.
    int Page() const { return intPage; }
    bool Complete() const { return blnComplete; }
    TCompThread *CompThread() const { return FCompThread.get(); }
    const QString &Company() const { return FCompany; }
    const QString &RegKey() const { return FRegKey; }
    // The licence was read; "Accept" stays off and the distribution is kept at exit otherwise.
    bool LicenseLoaded() const { return FLicenseLoaded; }

    std::unique_ptr<plat::SkinController> skinController;

    // Frame.
    QFrame *pnlTitles = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblSubtitle = nullptr;
    QLabel *imgLogo = nullptr;
    QFrame *pnlLine = nullptr;
    QFrame *pnlBookmark = nullptr;
    TZelVTL *vtlBookmark = nullptr;
    plat::TreeListColumn *vtlBookmarkColumn1 = nullptr;
    QFrame *pnlBottom = nullptr;
    QLabel *lblVersion = nullptr;
    QFrame *pnlButtons = nullptr;
    QPushButton *btnBack = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *imgRight = nullptr;
    QStackedWidget *pnlPages = nullptr;
    QFrame *pnlPage01 = nullptr;
    QFrame *pnlPage02 = nullptr;
    QFrame *pnlPage03 = nullptr;
    QFrame *pnlPage04 = nullptr;
    QFrame *pnlPage05 = nullptr;
    QFrame *pnlPage06 = nullptr;
    QFrame *pnlPage07 = nullptr;
    QFrame *pnlPage08 = nullptr;
    QFrame *pnlPage09 = nullptr;
    QFrame *pnlPage10 = nullptr;

    // Page 1: welcome.
    QLabel *lblWelcome = nullptr;
    QLabel *lblComments = nullptr;
    QLabel *lblCopyright = nullptr;
    // Page 2: licence.
    QTextEdit *edtLicense = nullptr;
    // Page 3: IBM i components.
    TZelVTL *vtlSystemi = nullptr;
    plat::TreeListColumn *vtlSystemiColumn1 = nullptr;
    QPlainTextEdit *memDescriptionSystemi = nullptr;
    QPushButton *btnSelectAllSystemi = nullptr;
    QPushButton *btnUnselectAllSystemi = nullptr;
    QLabel *lblDownloadPath = nullptr;
    QLineEdit *edtDownloadPath = nullptr;
    QPushButton *btnDownLoadPath = nullptr;
    // Page 4: PC components.
    TZelVTL *vtlPC = nullptr;
    plat::TreeListColumn *cxTreeListColumn1 = nullptr;
    QFrame *ZelPanel2 = nullptr;
    QPlainTextEdit *memDescriptionPC = nullptr;
    QPushButton *btnSelectAllPC = nullptr;
    QPushButton *btnUnselectAllPC = nullptr;
    QLabel *lblPCDownloadPath = nullptr;
    QLineEdit *edtPCDownloadPath = nullptr;
    QPushButton *btnPCDownloadPath = nullptr;
    // Page 5: manuals.
    TZelVTL *vtlManual = nullptr;
    plat::TreeListColumn *cxTreeListColumn3 = nullptr;
    QFrame *ZelPanel3 = nullptr;
    QPlainTextEdit *memDescriptionManual = nullptr;
    QPushButton *btnSelectAllManuals = nullptr;
    QPushButton *btnUnselectManuals = nullptr;
    QPushButton *btnManualView = nullptr;
    TZelLabel *lblInstallAdobe = nullptr;
    QLabel *lblManualPath = nullptr;
    QLineEdit *edtManualPath = nullptr;
    QPushButton *btnManualPath = nullptr;
    // Page 6: readme files.
    TZelVTL *vtlReadme = nullptr;
    plat::TreeListColumn *colReadme = nullptr;
    QFrame *pnlReadmeDesc = nullptr;
    QPlainTextEdit *memDescriptionReadme = nullptr;
    QPushButton *btnSelectAllReadme = nullptr;
    QPushButton *btnUnselectAllReadme = nullptr;
    QPushButton *btnReadmeView = nullptr;
    QLabel *lblReadMePath = nullptr;
    QLineEdit *edtReadMePath = nullptr;
    QPushButton *btnReadMePath = nullptr;
    // Page 7: the IBM i partition.
    QGroupBox *grpConnection = nullptr;
    QLineEdit *edtHost = nullptr;
    QLineEdit *edtUserName = nullptr;
    QLineEdit *edtPassword = nullptr;
    QSpinBox *edtFTPPort = nullptr;
    QSpinBox *edtTimeout = nullptr;
    QCheckBox *chkVerify = nullptr;
    QLabel *lblAuthority = nullptr;
    QGroupBox *grpFTPS = nullptr;
    QCheckBox *chkSSL = nullptr;
    QCheckBox *chkIgnoreCertErrors = nullptr;
    // Page 8: ready to install.
    QPlainTextEdit *memReady = nullptr;
    plat::VerticalGrid *gridSummary = nullptr;
    // Page 9: progress.
    QLabel *lblInstall = nullptr;
    TZelLabel *lblStatus = nullptr;
    QProgressBar *prgSetup = nullptr;
    TZelLabel *lblProgress = nullptr;
    QProgressBar *prgProgress = nullptr;
    // Page 10: complete.
    HtmlPanel *pnlConclusion = nullptr;
    QLabel *lblFinish = nullptr;

    // The form's small pictures; the summary's rows show them.
    std::unique_ptr<plat::ImageList> imgList;

    // Actions.
    QObject *actionList = nullptr;
    QAction *actNext = nullptr;
    QAction *actBack = nullptr;
    QAction *actSelectAllSystemi = nullptr;
    QAction *actSelectAllPC = nullptr;
    QAction *actSelectAllManuals = nullptr;
    QAction *actSelectAllReadme = nullptr;
    QAction *actUnselectAllSystemi = nullptr;
    QAction *actUnselectAllPC = nullptr;
    QAction *actUnselectAllManuals = nullptr;
    QAction *actUnselectAllReadme = nullptr;
    QAction *actViewManual = nullptr;
    QAction *actViewReadme = nullptr;
    QAction *actUseFTPS = nullptr;
    QAction *actIgnoreCertErrors = nullptr;

protected:
    void ApplyColorScheme(const QString &AColorScheme) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    // Every close (Cancel, Escape, the close box, Finish) asks FormCloseQuery first.
    void closeEvent(QCloseEvent *AEvent) override;

private:
    // Building the form.
    void CreateImages();
    void CreateFrame();
    void CreateActions();
    void CreateWelcomePage();
    void CreateLicensePage();
    void CreateComponentPages();
    void CreateConnectionPage();
    void CreateReadyPage();
    void CreateProgressPage();
    void CreateCompletePage();

    // Creation and showing, step by step.
    void CreateSteps();
    void SetPasswordEcho();
    void ReadAppInfo();
    void ReadLastFolders();
    bool LoadLicense();
    void FillTrees();
    void FillTree(TZelVTL *ATree, const QString &AGroup, TSystemType AKind, std::unique_ptr<TComp> &AGroupComp);
    void AdjustToDistribution();
    void PlaceSubtitle();

    // Navigation.
    void actNextExecute();
    void actNextUpdate();
    void actBackExecute();
    void actBackUpdate();
    // The Next button's arrow glyph (imgRight) shown or taken away.
    void SetNextGlyph(bool AShown);
    // The checks on leaving a component page (3 to 6): a refusal shows its message, focuses the
    // page's control and answers false.
    bool ComponentRulePasses(int APage);
    bool PathRulePasses(int APage);
    void RefusePage(const QString &AMessage, QWidget *AFocus);
    // Skip routines: each sets intPage and leaves the showing to its caller.
    void GotoSystemiPage();
    void GotoPCPage();
    void GotoManualPage();
    void GotoReadmePage();
    void GotoConnectionPage();
    void BackToSystemiPage();
    void BackToPCPage();
    void BackToManualPage();
    void BackToReadmePage();
    void BackToConnectionPage();
    // Next on the connection page: the host check when asked for, then the conclusion text, the
    // connection settings for the worker and the summary. Next on the summary page: the folders
    // and FTPS choices for the worker, the overall bar, the folders stored, the worker started.
    void NextFromConnectionPage();
    void NextFromSummaryPage();
    // One echo of the trimmed host through the host-check service, on a thread of its own while
    // the window stays live with Next, Back and Cancel disabled. The reason the host did not
    // answer, or empty text when it did.
    QString CheckHost();
    // The text of the end page, tokens expanded.
    QString ConclusionText();
    // The ampersand tokens of the end page: "HN" the host, "UN" the user profile, both trimmed and
    // HTML-escaped; any other code stays empty.
    void GetTokenValue(const QString &ACode, QString &AValue);
    // The value of a token as typed (trimmed), not escaped; empty for any other code.
    QString TokenText(const QString &ACode) const;
    // The folders handed to the worker, as the ones to offer next time; a failure is logged.
    void StoreFolders();
    // Fills FSummary and the summary grid from the choices.
    void BuildSummary();
    // The Cancel button; confirmation and the log view belong to the closing of the wizard.
    void btnCancelClick();

    // Component pages.
    void vtlSystemiNodeCheckChanged(plat::TreeList *ASender, plat::TreeListNode *ANode, plat::CheckBoxState AState);
    void actSelectAllSystemiExecute(QAction *ASender);
    void actUnselectAllSystemiExecute(QAction *ASender);
    void btnDownLoadPathClick();
    void btnPCDownloadPathClick();
    void btnManualPathClick();
    void btnReadMePathClick();
    void ChooseFolder(QLineEdit *AEdit, const QString &ATitle);
    void actViewManualExecute(QAction *ASender);
    void actViewManualUpdate();
    void lblInstallAdobeClick();
    void actUseFTPSExecute();
    void actUseFTPSUpdate();
    void vtlSystemiGetNodeImageIndex(plat::TreeList *ASender, plat::TreeListNode *ANode, int &AImageIndex);
    void vtlPCGetNodeImageIndex(plat::TreeList *ASender, plat::TreeListNode *ANode, int &AImageIndex);
    void vtlManualGetNodeImageIndex(plat::TreeList *ASender, plat::TreeListNode *ANode, int &AImageIndex);
    void vtlReadmeGetNodeImageIndex(plat::TreeList *ASender, plat::TreeListNode *ANode, int &AImageIndex);
    void vtlSummaryGetNodeImageIndex(plat::TreeList *ASender, plat::TreeListNode *ANode, int &AImageIndex);
    // Suite membership: the product's reference equals the suite's, or (by name) stands in the
    // suite's file name; an empty reference stands nowhere.
    static bool MemberByName(const TComp &AProduct, const TComp &ASuite);
    static bool MemberByReferenceOrName(const TComp &AProduct, const TComp &ASuite);
    void ConnectComponentPages();

    // Closing (untFormSetupClose.cpp). Before the end, closing asks for confirmation; a confirmed
    // close stops a running worker first.
    void FormCloseQuery(QObject *Sender, bool &ACanClose);
    // Interrupts a download, terminates the worker and waits for it while serving its reports;
    // the window stays painted meanwhile, its buttons disabled.
    void StopCompThread();
    // Stops a worker that still runs, cleans up the distribution unless it is kept, and releases
    // the trees' nodes before the worker and the group records they point at.
    void FormDestroy(QObject *Sender);
    // Deletes the distribution's files and starts the script that deletes the program.
    void CleanUpFiles();

    // Handlers of the worker's reports.
    void CompThreadProgress(const QString &AText, int APosition, int APositionMax, bool AVisible);
    void CompThreadStatus(const QString &AText, bool AProgress);
    void CompThreadFinished(bool AOK);
    void lblInstallAdobeMouseEnter();
    void lblInstallAdobeMouseLeave();
    void vtlBookmarkColumn1GetDisplayText(plat::TreeListColumn *ASender, plat::TreeListNode *ANode, QString &AValue);
    void vtlBookmarkCustomDrawDataCell(plat::TreeList *ASender, plat::TreeListCellViewInfo &AViewInfo, bool &ADone);
    void cxTreeListColumn3GetDisplayText(plat::TreeListColumn *ASender, plat::TreeListNode *ANode, QString &AValue);

    // The application's standard error box.
    void ShowError(const QString &AMessage);

    int intPage = 0;
    QString FCompany;
    bool blnComplete = false;
    std::unique_ptr<TCompThread> FCompThread;
    std::unique_ptr<THTMLDetail> FSummary;
    // While a confirmed close waits for the worker to end.
    bool FStopping = false;
    // While the question before closing is up: the run's end withdraws it.
    std::stop_source FQuitQuestion{std::nostopstate};
    QString FDownloadPath;
    QString FManualPath;
    QString FReadmePath;
    QString FRegKey;
    int FISeriesCount = 0;
    int FPCCount = 0;
    std::unique_ptr<TComp> FManualComp;
    int FManualCount = 0;
    std::unique_ptr<TComp> FPCComp;
    std::unique_ptr<TComp> FReadmeComp;
    int FReadmeCount = 0;
    std::unique_ptr<TComp> FSystemiComp;
    std::unique_ptr<TComp> FSystemiCompSuite;
    bool FLicenseLoaded = false;
    bool FCancelButton = true;
    // While the host check runs.
    bool FCheckingHost = false;
    // The control that takes the focus once the page being moved to is shown.
    QWidget *FFocusOnShow = nullptr;
};

extern TfrmSetup *frmSetup;

// Sets the given look-and-feel to the program's defaults: skin "Light", palette "Forest".
void ApplyLookAndFeelDefaults(plat::LookAndFeel &ALookAndFeel);
// The unit's start: the skins' global switches, the root look-and-feel's defaults and the
// visual refinements.
void InitializeLookAndFeel();
