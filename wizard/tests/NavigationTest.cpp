// Moving through the wizard's pages on the real form: which pages Next and Back show or skip for
// each kind of distribution and selection, the checks that refuse to leave a component page, the
// PC folder, the keys, the Next glyph and the page list.

#include <vector>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "engine/untCompThread.h"
#include "wizard/WizardRules.h"
#include "wizard/tests/SetupFormFixture.h"

namespace {

using Navigation = SetupFormFixture;

const QString kAtLeastOne = QStringLiteral("At Least One Component Must Be Selected");
const QString kPathBlank = QStringLiteral("The Download Path Cannot Be Blank");

// One item of every kind.
const std::initializer_list<TestItem> kAllKinds = {
    {"Suite", "sysSuite", "PROD1", "SUITE"},
    {"Product 1", "sysiSeries", "PROD1", "PROD1"},
    {"Product 2", "sysiSeries", "PROD2", "PROD2"},
    {"Viewer", "sysPC", "viewer-setup.sh", "FLEETVIEW"},
    {"Guide", "sysManual", "Guide.pdf", ""},
    {"Notes", "sysReadme", "Notes.txt", ""},
};

// The rows of the page list that draw bold.
std::vector<int> BoldRows()
{
    // The list's custom draw handler is called directly for each row and its choice is read back
    // from the font in the info record. Nothing is really painted: the one-pixel image is there
    // only because the handler takes a painter.
    std::vector<int> bold;
    QImage canvas(1, 1, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    TZelVTL *list = frmSetup->vtlBookmark;
    for (int row = 0; row < list->Count(); ++row) {
        plat::TreeListCellViewInfo info;
        info.Node = list->Root()->Items(row);
        info.Column = frmSetup->vtlBookmarkColumn1;
        // Even rows go in bold and odd rows plain, so the handler has to set the style both ways.
        // If it only added bold for the current page, rows 0, 2, 4 and so on would be returned as
        // well.
        info.Font.setBold(row % 2 == 0);
        bool done = false;
        list->OnCustomDrawDataCell(list, painter, info, done);
        if (info.Font.bold())
            bold.push_back(row);
    }
    return bold;
}

// What each page shown must look like: its panel, the bold row, the arrow on Next up to page 7.
void ExpectPageShown(const char *ARow)
{
    // Pages count from 1, panels and list rows from 0: page 4 is panel 3 and row 3. The row number
    // follows the page number even when earlier pages were skipped, so hiding a page's row must
    // not renumber the others.
    const int page = frmSetup->Page();
    EXPECT_EQ(frmSetup->pnlPages->currentIndex(), page - 1) << ARow;
    EXPECT_EQ(BoldRows(), std::vector<int>{page - 1}) << ARow << " page " << page;
    EXPECT_EQ(frmSetup->btnNext->icon().isNull(), page >= 8) << ARow << " page " << page;
}

// Presses Next until the page stays or the walk reaches the connection, summary or end page.
std::vector<int> WalkForward(const char *ARow)
{
    // The result holds the pages arrived at, without the one the walk started from. The walk ends
    // at 7 or later because Next does something else there: page 7 waits for input, page 8
    // installs and page 10 closes the form.
    std::vector<int> pages;
    while (frmSetup->Page() < 7) {
        const int before = frmSetup->Page();
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        // A page that refuses to be left keeps its number. Without this break the loop would press
        // Next for ever; the refusal itself is left for the caller to find in Services.Messages.
        if (frmSetup->Page() == before)
            break;
        pages.push_back(frmSetup->Page());
        ExpectPageShown(ARow);
    }
    return pages;
}

// Presses Back while it is enabled.
std::vector<int> WalkBack(const char *ARow)
{
    std::vector<int> pages;
    // The walk has no page limit of its own and relies on Back being disabled on page 1, so an
    // expected list that ends in 1 also checks that.
    while (frmSetup->btnBack->isEnabled()) {
        QTest::mouseClick(frmSetup->btnBack, Qt::LeftButton);
        pages.push_back(frmSetup->Page());
        ExpectPageShown(ARow);
    }
    return pages;
}

void TickAll(std::initializer_list<const char *> ANames)
{
    for (const char *name : ANames)
        Tick(QString::fromUtf8(name));
}

} // namespace

// Each row goes through a whole life of the form: write the catalogue, start, tick, walk forward,
// check the last page, then walk back or finish, and destroy the form. Take "local, documents
// only": with no IBM i or PC items pages 3 and 4 are skipped, the Guide gives page 5 and the Notes
// page 6, and as no IBM i product is chosen page 7 is skipped too, which leaves 2, 5, 6, 8.
TEST_F(Navigation, NextAndBackSkipWhatTheCatalogueAndTheSelectionLeaveEmpty)
{
    // Forward leaves out page 1, and Back leaves out the page it starts from. Rows that end on
    // page 10 have an empty Back that is not compared, since Back is disabled there. On a disc a
    // chosen manual alone still leads to page 10, while a PC item leads to the install summary on
    // page 8.
    const struct {
        const char *Name;
        const char *Setup;
        std::initializer_list<TestItem> Items;
        std::initializer_list<const char *> Ticks;
        std::vector<int> Forward;
        std::vector<int> Back;
    } rows[] = {
        {"download, an IBM i product", "DownloadFiles=1\r\n", kAllKinds, {"Product 1"}, {2, 3, 4, 5, 6, 7}, {6, 5, 4, 3, 2, 1}},
        {"download, a PC item only", "DownloadFiles=1\r\n", kAllKinds, {"Viewer"}, {2, 3, 4, 5, 6, 8}, {6, 5, 4, 3, 2, 1}},
        {"download, a suite only", "DownloadFiles=1\r\n", kAllKinds, {"Suite"}, {2, 3, 4, 5, 6, 7}, {6, 5, 4, 3, 2, 1}},
        {"local, PC items only", "", {{"Viewer", "sysPC", "v.sh", "V"}, {"Tool", "sysPC", "t.sh", "T"}}, {"Viewer"}, {2, 4, 8},
         {4, 2, 1}},
        {"local, documents only", "", {{"Guide", "sysManual", "g.pdf", ""}, {"Notes", "sysReadme", "n.txt", ""}}, {"Guide"},
         {2, 5, 6, 8}, {6, 5, 2, 1}},
        {"local, IBM i and readme files", "", {{"Product 1", "sysiSeries", "P1", "P1"}, {"Notes", "sysReadme", "n.txt", ""}},
         {"Product 1"}, {2, 3, 6, 7}, {6, 3, 2, 1}},
        {"disc, nothing chosen", "CDBrowser=1\r\n", kAllKinds, {}, {2, 3, 4, 5, 6, 10}, {}},
        {"disc, IBM i products only, nothing chosen", "CDBrowser=1\r\n", {{"Product 1", "sysiSeries", "P1", "P1"}}, {},
         {2, 3, 10}, {}},
        {"disc, only a manual chosen", "CDBrowser=1\r\n", kAllKinds, {"Guide"}, {2, 3, 4, 5, 6, 10}, {}},
        {"disc, a PC item chosen", "CDBrowser=1\r\n", kAllKinds, {"Viewer"}, {2, 3, 4, 5, 6, 8}, {6, 5, 4, 3, 2, 1}},
    };
    for (const auto &row : rows) {
        // The catalogue has to be on disk before Start(), so that the form comes up with this
        // row's items and TickAll finds them.
        Dist.WriteSetupIni(QString::fromLatin1(row.Setup), row.Items);
        Start();
        TickAll(row.Ticks);
        EXPECT_EQ(WalkForward(row.Name), row.Forward) << row.Name;
        // A refused page would also cut the walk short, so this tells a page skipped by rule from
        // one that stopped the walk with a warning.
        EXPECT_TRUE(Services.Messages.empty()) << row.Name;
        const int last = frmSetup->Page();
        // The connection page's row follows the IBM i choice as it stood when the PC page was passed.
        EXPECT_EQ(ShownBookmarks().contains(QStringLiteral("IBM® i Partition Details")), last == 7) << row.Name;
        if (last == 7) {
            EXPECT_EQ(frmSetup->focusWidget(), frmSetup->edtHost) << row.Name;
        }
        if (last == 10) {
            // Nothing to install from the disc: the end page, which only closes.
            EXPECT_TRUE(frmSetup->Complete()) << row.Name;
            // With Back and Cancel both disabled, Next is the only one of the three buttons left
            // to press, and it now carries the closing caption.
            EXPECT_EQ(frmSetup->btnNext->text(), QStringLiteral("Finish")) << row.Name;
            EXPECT_FALSE(frmSetup->btnBack->isEnabled()) << row.Name;
            EXPECT_FALSE(frmSetup->btnCancel->isEnabled()) << row.Name;
            EXPECT_FALSE(frmSetup->IsCancelButton()) << row.Name;
            // The spy shows that Escape did not reach Cancel, and the visibility check that it did
            // not close the form by another route. Only the click on Finish below may hide it.
            QSignalSpy cancel(frmSetup->btnCancel, &QPushButton::clicked);
            QTest::keyClick(frmSetup->btnNext, Qt::Key_Escape);
            EXPECT_EQ(cancel.count(), 0) << row.Name;
            EXPECT_TRUE(frmSetup->isVisible()) << row.Name;
            QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
            EXPECT_FALSE(frmSetup->isVisible()) << row.Name;
        } else {
            EXPECT_FALSE(frmSetup->Complete()) << row.Name;
            // This has to be read before WalkBack, which leaves page 8 and so changes the caption;
            // the check after the walk proves that "Install" goes back to "Next".
            EXPECT_EQ(frmSetup->btnNext->text(), last == 8 ? QStringLiteral("Install") : QStringLiteral("Next")) << row.Name;
            EXPECT_EQ(WalkBack(row.Name), row.Back) << row.Name;
            EXPECT_EQ(frmSetup->btnNext->text(), QStringLiteral("Next")) << row.Name;
        }
        // Each row needs a fresh form. Widget pointers taken from this one must not be used past
        // this call.
        plat::TheApplication().DestroyForms();
    }
}

TEST_F(Navigation, APageThatIsNotCompleteIsNotLeft)
{
    using Edit = QLineEdit *TfrmSetup::*;
    // Cleared is a pointer to member because the table is built before any form exists, and each
    // row gets its own frmSetup. In the "none chosen" rows the catalogue holds a single kind. With
    // several kinds an empty page can be passed, as the first test does on page 3 with only the
    // Viewer ticked. The PC folder row needs no clearing: with no IBM i products in the catalogue
    // the field is blank already, whereas in the first test the same kind of item passes page 4.
    const struct {
        const char *Name;
        const char *Setup;
        std::initializer_list<TestItem> Items;
        std::initializer_list<const char *> Ticks;
        Edit Cleared; // set to blanks before leaving
        int Page;
        QString Message;
        const char *Focus;
    } rows[] = {
        {"IBM i products only, none chosen", "", {{"Product 1", "sysiSeries", "P1", "P1"}}, {}, nullptr, 3, kAtLeastOne,
         "vtlSystemi"},
        {"an IBM i product with a download folder of blanks", "DownloadFiles=1\r\n", kAllKinds, {"Product 1"},
         &TfrmSetup::edtDownloadPath, 3, kPathBlank, "edtDownloadPath"},
        {"PC items only, none chosen", "", {{"Viewer", "sysPC", "v.sh", "V"}}, {}, nullptr, 4, kAtLeastOne, "vtlPC"},
        {"a PC item to download and no folder for it", "DownloadFiles=1\r\n", {{"Viewer", "sysPC", "v.sh", "V"}}, {"Viewer"},
         nullptr, 4, kPathBlank, "edtPCDownloadPath"},
        {"manuals only, none chosen", "", {{"Guide", "sysManual", "g.pdf", ""}}, {}, nullptr, 5, kAtLeastOne, "vtlManual"},
        {"a manual without a destination", "", {{"Guide", "sysManual", "g.pdf", ""}}, {"Guide"}, &TfrmSetup::edtManualPath, 5,
         kPathBlank, "edtManualPath"},
        {"readme files only, none chosen", "", {{"Notes", "sysReadme", "n.txt", ""}}, {}, nullptr, 6, kAtLeastOne, "vtlReadme"},
        {"a readme file without a destination", "", {{"Notes", "sysReadme", "n.txt", ""}}, {"Notes"},
         &TfrmSetup::edtReadMePath, 6, kPathBlank, "edtReadMePath"},
    };
    for (const auto &row : rows) {
        Dist.WriteSetupIni(QString::fromLatin1(row.Setup), row.Items);
        // Each row expects exactly one message, so those of the row before must go first;
        // otherwise the second row would already count two.
        Services.Messages.clear();
        Start();
        TickAll(row.Ticks);
        // Spaces and a tab rather than an empty string, so a check that only asks whether the text
        // is empty would fail here.
        if (row.Cleared)
            (frmSetup->*row.Cleared)->setText(QStringLiteral("  \t"));
        // The list of pages is not needed, as the walk ends where Next is refused. With manuals
        // only it goes from 1 to 2 and 5 and stays there.
        WalkForward(row.Name);
        EXPECT_EQ(frmSetup->Page(), row.Page) << row.Name;
        // This and the later ASSERT on the focus widget end the test before an empty list is
        // indexed or a null pointer is followed.
        ASSERT_EQ(Services.Messages.size(), 1u) << row.Name;
        EXPECT_EQ(Services.Messages[0].Text, row.Message) << row.Name;
        EXPECT_EQ(Services.Messages[0].Caption, QStringLiteral("Zelcora Setup")) << row.Name;
        EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Warning) << row.Name;
        EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << row.Name;
        ASSERT_NE(frmSetup->focusWidget(), nullptr) << row.Name;
        // The focus goes to what the user has to correct: the component list when nothing is
        // chosen, the path field when the folder is blank.
        EXPECT_EQ(frmSetup->focusWidget()->objectName(), QString::fromLatin1(row.Focus)) << row.Name;
        plat::TheApplication().DestroyForms();
    }
}

// One form is kept throughout, and the steps build on each other: the walk moves between pages 3
// and 4 while the selection and the two folder fields change, so their order matters.
TEST_F(Navigation, ThePCPageShowsTheFolderTheWorkerWillUse)
{
    Dist.WriteSetupIni(QStringLiteral("DownloadFiles=1\r\n"), kAllKinds);
    Start();
    Tick(QStringLiteral("Product 1"));
    WalkForward("to the connection page");
    ASSERT_EQ(frmSetup->Page(), 7);
    // It presses Back until the page number is no higher than the one asked for. With all kinds in
    // the catalogue pages 3 and 4 are both shown, so it stops exactly there and a single next()
    // leads from 3 to 4.
    const auto back = [](int APage) {
        while (frmSetup->Page() > APage)
            QTest::mouseClick(frmSetup->btnBack, Qt::LeftButton);
    };
    const auto next = [] { QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton); };
    // The field, its browse button and its label have to be switched together, so all three are
    // compared with the same flag.
    const auto pcFolder = [](bool AEnabled, const QString &AText, const char *AStep) {
        EXPECT_EQ(frmSetup->edtPCDownloadPath->text(), AText) << AStep;
        for (QWidget *control : std::initializer_list<QWidget *>{frmSetup->edtPCDownloadPath, frmSetup->btnPCDownloadPath,
                                                                 frmSetup->lblPCDownloadPath})
            EXPECT_EQ(control->isEnabled(), AEnabled) << AStep << " " << qPrintable(control->objectName());
    };
    const QString pcOnly = QStringLiteral("Select the Windows applications you wish to install on your PC.");
    const QString pcWithFolder = QStringLiteral("Select the Windows applications you wish to install on your PC and set "
                                                "the destination path for file downloads.");

    back(4);
    pcFolder(false, FolderUnder(QDir::homePath(), "Zelcora"), "IBM i folder taken over");
    EXPECT_EQ(frmSetup->memDescriptionPC->toPlainText(), pcOnly);

    back(3);
    // The PC page must take over the new text when it is entered again, not keep the folder it
    // copied on the first visit.
    frmSetup->edtDownloadPath->setText(QStringLiteral("/elsewhere"));
    next();
    pcFolder(false, QStringLiteral("/elsewhere"), "the changed IBM i folder");

    back(3);
    Tick(QStringLiteral("Product 1"), false);
    next();
    // Unticking the product frees the field but does not empty it: the last folder taken over
    // stays as the starting value.
    pcFolder(true, QStringLiteral("/elsewhere"), "no IBM i product: the folder is the PC page's own");
    EXPECT_EQ(frmSetup->memDescriptionPC->toPlainText(), pcWithFolder);
    // While no IBM i product is chosen a typed folder must outlast a trip to page 3, although the
    // IBM i field still reads /elsewhere. Ticking the product again, further down, replaces /pc
    // with that folder.
    frmSetup->edtPCDownloadPath->setText(QStringLiteral("/pc"));
    back(3);
    next();
    pcFolder(true, QStringLiteral("/pc"), "a typed PC folder is kept");

    back(3);
    Tick(QStringLiteral("Product 1"));
    next();
    pcFolder(false, QStringLiteral("/elsewhere"), "an IBM i product again");
    EXPECT_TRUE(Services.Messages.empty());
}

TEST_F(Navigation, TheConnectionPageNeedsHostUserAndPassword)
{
    Dist.WriteSetupIni(QString(), {{"Product 1", "sysiSeries", "P1", "P1"}});
    Start();
    Tick(QStringLiteral("Product 1"));
    WalkForward("to the connection page");
    ASSERT_EQ(frmSetup->Page(), 7);
    EXPECT_EQ(frmSetup->lblTitle->text(), QStringLiteral("IBM® i Partition Details"));
    // Host and user profile count when something other than blanks is typed; a password of
    // blanks counts.
    const struct {
        // Plain widget pointers will do here, because the table is built after Start() and the
        // same form serves all the steps.
        QLineEdit *Edit;
        const char *Keys;
        bool NextEnabled;
    } steps[] = {
        {nullptr, "", false},
        {frmSetup->edtHost, "   ", false},
        {frmSetup->edtUserName, "  ", false},
        {frmSetup->edtPassword, " ", false},
        {frmSetup->edtHost, "host1", false},
        {frmSetup->edtUserName, "qsecofr", true},
    };
    // Keys add to what earlier steps typed, so the state builds up. After "host1" the host holds
    // blanks and a name and the password one blank, but the user profile is still blanks only, so
    // Next stays disabled until "qsecofr" is typed.
    for (const auto &step : steps) {
        if (step.Edit)
            QTest::keyClicks(step.Edit, QString::fromLatin1(step.Keys));
        EXPECT_EQ(frmSetup->btnNext->isEnabled(), step.NextEnabled)
            << qPrintable(step.Edit ? step.Edit->objectName() : QString()) << " '" << step.Keys << "'";
    }
    // Emptying the field from code must disable Next too, so the button has to follow the text and
    // not the key presses.
    frmSetup->edtUserName->clear();
    EXPECT_FALSE(frmSetup->btnNext->isEnabled());
    // Neither Enter nor Ctrl+Right leaves the page while the host is blanks only.
    QTest::keyClicks(frmSetup->edtUserName, QStringLiteral("qsecofr"));
    // User profile and password are valid again at this point, which leaves the host as the only
    // reason to stay. The keys are tried as well because they do not depend on a mouse click on
    // the disabled button. Unlike the component pages, this one shows no message.
    frmSetup->edtHost->setText(QStringLiteral("  "));
    QTest::keyClick(frmSetup->edtHost, Qt::Key_Return);
    QTest::keyClick(frmSetup->edtHost, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(frmSetup->Page(), 7);
    EXPECT_TRUE(Services.Messages.empty());
}

TEST_F(Navigation, CtrlArrowsRunBackAndNextOnceAndEscapePressesCancel)
{
    Dist.WriteSetupIni(QStringLiteral("DownloadFiles=1\r\n"), kAllKinds);
    Start();
    Tick(QStringLiteral("Product 1"));
    // Page is the number expected after the key, and each step starts where the one before ended.
    // A key handled by both the focused control and the form would move two pages and fail the
    // row. The first row shows that Ctrl+Left on page 1 does nothing, and the plain Right in the
    // host field that only the Ctrl combination changes pages.
    const struct {
        QWidget *Target;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Page;
    } steps[] = {
        {frmSetup, Qt::Key_Left, Qt::ControlModifier, 1},
        {frmSetup, Qt::Key_Right, Qt::ControlModifier, 2},
        {frmSetup, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, 3},
        {frmSetup->edtDownloadPath, Qt::Key_Right, Qt::ControlModifier, 4},
        {frmSetup->vtlPC, Qt::Key_Left, Qt::ControlModifier, 3},
        {frmSetup->vtlSystemi, Qt::Key_Right, Qt::ControlModifier, 4},
        {frmSetup, Qt::Key_Right, Qt::ControlModifier, 5},
        {frmSetup, Qt::Key_Right, Qt::ControlModifier, 6},
        {frmSetup, Qt::Key_Right, Qt::ControlModifier, 7},
        {frmSetup->edtHost, Qt::Key_Right, Qt::NoModifier, 7},
        {frmSetup->edtHost, Qt::Key_Left, Qt::ControlModifier, 6},
    };
    for (const auto &step : steps) {
        QTest::keyClick(step.Target, step.Key, step.Modifiers);
        EXPECT_EQ(frmSetup->Page(), step.Page) << qPrintable(step.Target->objectName()) << " to page " << step.Page;
    }
    EXPECT_TRUE(frmSetup->IsCancelButton());
    QSignalSpy cancel(frmSetup->btnCancel, &QPushButton::clicked);
    // The last step ended on page 6, so Escape is sent from an edit field on the page now shown.
    // It must press Cancel once, even though an edit field has the key first.
    QTest::keyClick(frmSetup->edtReadMePath, Qt::Key_Escape);
    EXPECT_EQ(cancel.count(), 1);
}

// The Viewer is ticked so that no page refuses to be left on either distribution: the loop has no
// way out for a page that stays.
TEST_F(Navigation, ADiscShowsViewTitlesOnItsDocumentPages)
{
    const struct {
        const char *Setup;
        const char *Manuals;
        const char *Readme;
    } rows[] = {
        {"CDBrowser=1\r\n", "View Manuals", "View Readme Files"},
        {"DownloadFiles=1\r\n", "Indicate whether you wish to download the product manuals.",
         "Indicate whether you wish to download the readme files."},
    };
    for (const auto &row : rows) {
        Dist.WriteSetupIni(QString::fromLatin1(row.Setup), kAllKinds);
        Start();
        Tick(QStringLiteral("Viewer"));
        std::vector<QString> subtitles;
        while (frmSetup->Page() < 6) {
            QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
            // The number is read after the click, so the subtitles of pages 5 and 6 are collected
            // in that order, and the loop then ends.
            if (frmSetup->Page() >= 5)
                subtitles.push_back(frmSetup->lblSubtitle->text());
        }
        EXPECT_EQ(subtitles, (std::vector<QString>{QString::fromUtf8(row.Manuals), QString::fromUtf8(row.Readme)})) << row.Setup;
        plat::TheApplication().DestroyForms();
    }
}
