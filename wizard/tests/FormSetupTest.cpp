/*
 * Drives the setup wizard's form as a user would and compares its pages, trees, labels and
 * messages with what the distribution on disk calls for. A test first writes Setup.ini, the
 * licence, stored folders or the colour scheme, then calls Start(), after which frmSetup is the
 * opened form and Services.Messages holds the message boxes it raised. The order matters because
 * the form reads its surroundings while it is created, so later changes need a new form. Tests
 * that loop over rows therefore call DestroyForms() before the next Start(), and clear the
 * recorded messages where an earlier row has left some.
 */
#include <numeric>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyleOption>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "controls/LookAndFeel.h"
#include "controls/ZelLabel.h"
#include "controls/ZelTheme.h"
#include "controls/ZelVTL.h"
#include "engine/untCompThread.h"
#include "foundation/untRegistryUtils.h"
#include "testing/registry/TemporaryRegistry.h"
#include "wizard/HtmlPanel.h"
#include "wizard/RtfReader.h"
#include "wizard/SetupProgram.h"
#include "wizard/WizardRules.h"
#include "wizard/tests/SetupFormFixture.h"
#include "wizard/untFormSetup.h"

namespace {

// A catalogue with every kind, a common item and an item whose reference differs in case only.
const std::initializer_list<TestItem> kFullCatalogue = {
    {"Suite B", "sysSuite", "PROD1 PROD2", "SUITEB"},
    {"Common Objects", "sysiSeries", "INSTALL", "COMMON"},
    {"Product 2", "sysiSeries", "PROD2", "PROD2"},
    {"Product 1", "sysiSeries", "PROD1", "PROD1"},
    {"Viewer", "sysPC", "viewer-setup.sh", "FLEETVIEW"},
    {"Lower Common", "sysPC", "lower.sh", "common"},
    {"Guide", "sysManual", "Guide.pdf", ""},
    {"Notes", "sysReadme", "Notes.txt", ""},
};

using FormSetupTest = SetupFormFixture;

// Asks whether the control would show if its page did. isVisible() would not do here, since a
// control on a stacked page that is not the current one is invisible whatever its own setting. The
// control must have a parent.
bool ShownOnPage(QWidget *AControl) { return AControl->isVisibleTo(AControl->parentWidget()); }

} // namespace

// Checks the state of a freshly opened form, before any click: the texts of the pages, the
// defaults of the entries, the bookmarks and the actions. The catalogue has items of each kind, so
// no kind's page drops out of the bookmarks.
TEST_F(FormSetupTest, OpensOnTheWelcomePageWithTheProgramsTexts)
{
    // The character \xA6 in the comment text is a line separator: the label is expected to show CR
    // LF in its place. The hex escape ends where it should because the following S is no hex
    // digit; a text going on with a letter from A to F would be swallowed into the escape.
    Dist.WriteSetupIni(QStringLiteral("Comments=First line.\xA6Second line.\r\n"), kFullCatalogue);
    Start();
    EXPECT_TRUE(Services.Messages.empty());
    EXPECT_EQ(frmSetup->Page(), 1);
    EXPECT_EQ(frmSetup->pnlPages->currentWidget(), frmSetup->pnlPage01);
    EXPECT_EQ(frmSetup->windowTitle(), QStringLiteral("Zelcora Setup"));
    EXPECT_EQ(frmSetup->lblTitle->text(), QStringLiteral("Welcome"));
    EXPECT_EQ(frmSetup->lblSubtitle->text(), QStringLiteral("Welcome to the installation setup for your selected Zelcora solution."));
    // QRect::right() is left + width - 1, so the added 1 gives the first column after the label. A
    // label at x 10 and 100 wide has right() 109, hence an edge of 110, and the logo must then
    // begin at 112, leaving two free pixels.
    EXPECT_EQ(frmSetup->lblSubtitle->geometry().right() + 1, frmSetup->imgLogo->x() - 2);
    // Samples the painted result rather than a property: one pixel in the top row, halfway along,
    // so that the ends of the line play no part.
    EXPECT_EQ(frmSetup->pnlLine->grab().toImage().pixelColor(frmSetup->pnlLine->width() / 2, 0), QColor(0xD9, 0xD8, 0xDA));
    EXPECT_EQ(frmSetup->lblVersion->text(), QStringLiteral("Version " ZEL_PROJECT_VERSION));
    EXPECT_TRUE(frmSetup->lblCopyright->text().startsWith(QStringLiteral("Copyright")));
    EXPECT_EQ(frmSetup->lblComments->text(), QStringLiteral("First line.\r\nSecond line."));
    EXPECT_EQ(frmSetup->memReady->toPlainText(),
              QStringLiteral("The installation setup is now ready to install your selected components.\n\nPlease review "
                             "the setup options below. Click the Back button to make corrections otherwise click Install."));
    EXPECT_EQ(frmSetup->edtTimeout->value(), 60);
    EXPECT_EQ(frmSetup->edtFTPPort->value(), 21);
    EXPECT_EQ(frmSetup->lblAuthority->text(),
              QStringLiteral("The User Profile specified must have *SECOFR class authority or greater."));
    EXPECT_TRUE(frmSetup->chkVerify->isChecked());
    EXPECT_FALSE(frmSetup->actUseFTPS->isChecked());
    EXPECT_FALSE(frmSetup->chkSSL->isChecked());
    EXPECT_FALSE(frmSetup->actIgnoreCertErrors->isChecked());
    // Page 9 is not the current page, so plain visibility would be false in any case and prove
    // nothing. Asking relative to the page shows that the label and the bar are themselves hidden.
    EXPECT_FALSE(frmSetup->lblProgress->isVisibleTo(frmSetup->pnlPage09));
    EXPECT_FALSE(frmSetup->prgProgress->isVisibleTo(frmSetup->pnlPage09));
    EXPECT_EQ(frmSetup->btnNext->text(), QStringLiteral("Next"));
    EXPECT_FALSE(frmSetup->btnBack->isEnabled());
    // Nine bookmarks are shown, although the list itself holds ten with this catalogue, as the
    // licence test counts. Hence the comparison uses the shown ones and not Count().
    EXPECT_EQ(ShownBookmarks(), (QStringList{"Welcome", "License Agreement", "IBM® i Components", "PC Components", "Manuals",
                                             "Readme Files", "Ready To Install", "Installation Progress", "Complete"}));

    // Every named control and action is found under its name.
    for (const char *name : {"vtlSystemi", "vtlPC", "vtlManual", "vtlReadme", "memDescriptionPC", "ZelPanel2", "ZelPanel3",
                             "pnlReadmeDesc", "btnUnselectManuals", "lblInstallAdobe", "edtHost", "chkIgnoreCertErrors",
                             "pnlConclusion", "lblFinish", "prgSetup", "imgRight", "gridSummary"})
        EXPECT_NE(frmSetup->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    // Captions are decoded as UTF-8 and shortcuts as Latin-1 in the loop below. An empty Shortcut
    // means that the action must have none, since an empty key sequence turns into an empty
    // string.
    const struct {
        const char *Name;
        const char *Caption;
        const char *Shortcut;
    } actions[] = {
        {"actNext", "Next", "Ctrl+Right"},
        {"actBack", "Back", "Ctrl+Left"},
        {"actSelectAllReadme", "Select All", ""},
        {"actUnselectAllManuals", "Unselect All", ""},
        {"actViewReadme", "View", ""},
        {"actUseFTPS", "Use FTP Secure (FTPS)", ""},
        {"actIgnoreCertErrors", "Ignore Certificate Errors", ""},
    };
    for (const auto &a : actions) {
        const auto *action = frmSetup->findChild<QAction *>(QString::fromLatin1(a.Name));
        // Has to stop the test: the lines below dereference the pointer, and findChild() returns
        // null when no action has that object name.
        ASSERT_NE(action, nullptr) << a.Name;
        EXPECT_EQ(action->text(), QString::fromUtf8(a.Caption)) << a.Name;
        // toString() gives the portable form by default, so "Ctrl+Right" matches whatever language
        // the desktop uses.
        EXPECT_EQ(action->shortcut().toString(), QString::fromLatin1(a.Shortcut)) << a.Name;
    }
}

// The welcome text depends on which kinds of item the catalogue holds: IBM i and PC, one of them,
// or neither. A suite beside a PC item still gives the text for the computer alone, and a manual
// beside an IBM i product changes nothing.
TEST_F(FormSetupTest, TheWelcomeTextFollowsTheCatalogue)
{
    // Items is a std::initializer_list and does not own its elements; they live as long as this
    // local table does. A row can therefore not be built in a helper and returned with its items
    // intact.
    const struct {
        const char *Name;
        std::initializer_list<TestItem> Items;
        const char *Text;
    } rows[] = {
        {"IBM i and PC", {{"P", "sysiSeries", "P", "P"}, {"V", "sysPC", "v.sh", "V"}},
         "The installation setup will guide you through the process of installing your selected Zelcora solution on your "
         "IBM® i partition and computer. To continue, click Next."},
        {"IBM i only", {{"P", "sysiSeries", "P", "P"}, {"G", "sysManual", "g.pdf", ""}},
         "The installation setup will guide you through the process of installing your selected Zelcora solution on your "
         "IBM® i partition. To continue, click Next."},
        {"PC only, suites do not count", {{"S", "sysSuite", "P", "S"}, {"V", "sysPC", "v.sh", "V"}},
         "The installation setup will guide you through installing your Zelcora solution on your computer. To continue, "
         "click Next."},
        {"documents only", {{"G", "sysManual", "g.pdf", ""}},
         "The installation setup will guide you through installing your Zelcora solution. To continue, click Next."},
    };
    for (const auto &row : rows) {
        Dist.WriteSetupIni(QString(), row.Items);
        Start();
        // The expected texts are narrow literals with a two-byte ® in them, so they need
        // fromUtf8(). Read as Latin-1 the sign would become "Â®" and the comparison would fail.
        EXPECT_EQ(frmSetup->lblWelcome->text(), QString::fromUtf8(row.Text)) << row.Name;
        // Ends this row's form, so that the next Start() builds a new one from the next row's
        // Setup.ini.
        plat::TheApplication().DestroyForms();
    }
}

// Checks what the trees show and whose objects stand behind the nodes, since groups and items look
// alike in a tree but have different owners.
TEST_F(FormSetupTest, TreesHoldTheCatalogueUnderTheirGroupsWithoutTheCommonItems)
{
    Dist.WriteSetupIni(QString(), kFullCatalogue);
    Start();
    // The catalogue lists Product 2 before Product 1 and Viewer before Lower Common, so the
    // expected order is that of the names and not of the file. Common Objects, with the reference
    // COMMON, is left out, while Lower Common with "common" stays: the reference is compared with
    // regard to case. Two spaces in front mark an item below its group.
    EXPECT_EQ(TreeTexts(frmSetup->vtlSystemi), (QStringList{"IBM® i Software Suites", "  Suite B", "Individual Products", "  Product 1",
                                                            "  Product 2"}));
    EXPECT_EQ(TreeTexts(frmSetup->vtlPC), (QStringList{"PC Components", "  Lower Common", "  Viewer"}));
    EXPECT_EQ(TreeTexts(frmSetup->vtlManual), (QStringList{"Manuals", "  Guide"}));
    EXPECT_EQ(TreeTexts(frmSetup->vtlReadme), (QStringList{"Readme Files", "  Notes"}));

    const TCompThread *worker = frmSetup->CompThread();
    for (TZelVTL *tree : {frmSetup->vtlSystemi, frmSetup->vtlPC, frmSetup->vtlManual, frmSetup->vtlReadme}) {
        // Visits groups and items alike, as the level test below relies on. With an empty tree
        // TopNode() is null and the loop would check nothing, so the text comparisons above are
        // what proves that the trees are filled.
        for (plat::TreeListNode *node = tree->TopNode(); node; node = node->GetNext()) {
            // The cast gives null both for a node without data and for data of another type. The
            // assertion after it covers the two cases before comp is used.
            const auto *comp = dynamic_cast<TComp *>(node->Data());
            ASSERT_NE(comp, nullptr);
            EXPECT_EQ(node->CheckGroupType(), plat::ncgCheckGroup) << qPrintable(comp->Name);
            EXPECT_FALSE(node->Checked()) << qPrintable(comp->Name);
            EXPECT_FALSE(node->Selected()) << qPrintable(comp->Name);
            EXPECT_TRUE(node->IsVisible()) << qPrintable(comp->Name);
            // Items are the worker's own; groups are the form's.
            const bool item = node->Level() > 0;
            // Compares addresses, not names: a node that carried a copy of a catalogue entry would
            // fail. That matters because the tree and the worker must speak of the same object.
            const bool inCatalogue = std::any_of(worker->CompList().begin(), worker->CompList().end(),
                                                 [&](const auto &AItem) { return AItem.get() == comp; });
            // Both directions are tested at once. An item at level 1 must be found in the worker's
            // list, and a group at level 0 must not be, so a group added to that list would fail
            // here too.
            EXPECT_EQ(inCatalogue, item) << qPrintable(comp->Name);
        }
    }
    // The two groups of the IBM i tree can be told apart by their SystemType, suites first and
    // products second. The PC group carries sysUnknown, so code that looks for PC items by type
    // does not take the group for one.
    EXPECT_EQ(dynamic_cast<TComp *>(frmSetup->vtlSystemi->TopNode()->Data())->SystemType, sysSuite);
    EXPECT_EQ(dynamic_cast<TComp *>(frmSetup->vtlSystemi->Root()->Items(1)->Data())->SystemType, sysiSeries);
    EXPECT_EQ(dynamic_cast<TComp *>(frmSetup->vtlPC->TopNode()->Data())->SystemType, sysUnknown);
}

// A suite alone is not enough to fill the IBM i tree: neither the suites group nor an empty
// products group appears, and the bookmark of that page goes as well. The tree of manuals has no
// group either when the catalogue has no manual.
TEST_F(FormSetupTest, ASuitesOnlyCatalogueHasNoIBMiTree)
{
    Dist.WriteSetupIni(QString(), {{"Suite", "sysSuite", "P1", "S"}, {"Viewer", "sysPC", "v.sh", "V"}});
    Start();
    EXPECT_EQ(frmSetup->vtlSystemi->Count(), 0);
    EXPECT_EQ(TreeTexts(frmSetup->vtlPC), (QStringList{"PC Components", "  Viewer"}));
    EXPECT_EQ(frmSetup->vtlManual->Count(), 0);
    EXPECT_EQ(ShownBookmarks(), (QStringList{"Welcome", "License Agreement", "PC Components", "Ready To Install",
                                             "Installation Progress", "Complete"}));
}

// Setup.ini can describe a disc, a download or a plain local folder, and each kind has its own
// labels, default folders and enabled controls. The rows also show which setting wins: the first
// one asks for both a disc and a download and has stored folders, yet behaves as a disc and
// ignores them.
TEST_F(FormSetupTest, TheKindOfDistributionSetsLabelsFoldersAndEnabling)
{
    // The folders of a disc hang from the mount root of the program's path, not from the program's
    // own folder. The local row, in contrast, expects Dist.Folder() itself.
    const QString root = MountRootOf(Dist.ProgramPath());
    const QString home = QDir::homePath();
    const QLocale locale = QLocale::system();
    // The expected text puts the day before the month and takes both separators from the system
    // locale, so the test holds on machines with different regional settings. The digits are
    // padded to two places.
    const QString created = QStringLiteral("CD Created On 01") + DateSeparatorOf(locale) + QStringLiteral("12")
                            + DateSeparatorOf(locale) + QStringLiteral("2026 At 09") + TimeSeparatorOf(locale)
                            + QStringLiteral("05");
    // Stored says whether folders from an earlier run exist in the registry. A null Description
    // leaves that text unchecked for the row, while an empty QString is a real expectation, namely
    // an empty entry or label.
    const struct {
        const char *Name;
        const char *Setup;
        bool Stored;
        const char *SystemiLabel;
        const char *DocumentLabel;
        QString Download;
        QString PCDownload;
        QString Manual;
        bool DownloadEnabled;
        bool DocumentsEnabled;
        QString Comments;
        const char *Description;
    } rows[] = {
        {"disc browser", "CDBrowser=1\r\nDownloadFiles=1\r\nCDCreated=2026-12-01T09:05:00\r\n", true, "Source Path:",
         "Source Path:", FolderUnder(root, "ISERIES"), FolderUnder(root, "PC"), FolderUnder(root, "MANUALS"), false, false,
         created,
         "Select the components to install on your IBM® i partition. Once files have been transferred onto your system, sign "
         "on and enter 'CALL ZELINST/INSTALL' to complete the install.\n\nYou can also put this CD into the drive of your "
         "system. Then from a command line, type 'LODRUN DEV(OPT01)' where OPT01 is the device name of your cd drive. "},
        {"disc browser without a date", "CDBrowser=1\r\n", false, "Source Path:", "Source Path:",
         FolderUnder(root, "ISERIES"), FolderUnder(root, "PC"), FolderUnder(root, "MANUALS"), false, false, QString(),
         nullptr},
        {"download", "DownloadFiles=1\r\nComments=Fetched.\r\n", false, "Download Path:", "Destination Path:",
         FolderUnder(home, "Zelcora"), QString(), Documents(), true, true, QStringLiteral("Fetched."),
         "Select the components you wish to install on your IBM® i partition and set the path for file downloads.\n\nOnce "
         "files have been transferred onto your system, sign on and enter 'CALL ZELINST/INSTALL' to complete the install."},
        {"download with stored folders", "DownloadFiles=1\r\n", true, "Download Path:", "Destination Path:",
         QStringLiteral("/stored/download"), QString(), QStringLiteral("/stored/manuals"), true, true, QString(), nullptr},
        {"local folder", "Comments=Local.\r\n", true, "Source Path:", "Destination Path:", Dist.Folder(), QString(),
         QStringLiteral("/stored/manuals"), false, true, QStringLiteral("Local."), nullptr},
    };
    for (const auto &row : rows) {
        // A registry for this row alone, so that folders stored for one row cannot turn up in the
        // next. It is declared before Start() and goes at the end of the loop body, after
        // DestroyForms(), so it outlives the form.
        ztest::TemporaryRegistry hives;
        if (row.Stored)
            StoreFolders({{"DownloadPath", QStringLiteral("/stored/download")},
                          {"ManualPath", QStringLiteral("/stored/manuals")},
                          {"ReadmePath", QStringLiteral("/stored/readme")}});
        // The install command is written in front of the row's own lines, and the same command is
        // quoted in the expected descriptions. The helper puts these lines into the file, so each
        // has to bring its own CR LF.
        Dist.WriteSetupIni(QStringLiteral("Install=CALL ZELINST/INSTALL\r\n") + QString::fromLatin1(row.Setup), kFullCatalogue);
        Start();
        // Taken from the start of the row's name, so the name is more than a label: a new disc row
        // must begin with "disc", or the checks of its buttons are turned round.
        const bool disc = QByteArray(row.Name).startsWith("disc");
        EXPECT_EQ(frmSetup->lblDownloadPath->text(), QString::fromLatin1(row.SystemiLabel)) << row.Name;
        EXPECT_EQ(frmSetup->lblPCDownloadPath->text(), QString::fromLatin1(row.SystemiLabel)) << row.Name;
        EXPECT_EQ(frmSetup->lblManualPath->text(), QString::fromLatin1(row.DocumentLabel)) << row.Name;
        EXPECT_EQ(frmSetup->lblReadMePath->text(), QString::fromLatin1(row.DocumentLabel)) << row.Name;
        // A stored download folder counts for a download alone. With "/stored/download" in the
        // registry, the download row shows it, but the local row shows the distribution's own
        // folder and still takes its manuals folder from the registry.
        EXPECT_EQ(frmSetup->edtDownloadPath->text(), row.Download) << row.Name;
        EXPECT_EQ(frmSetup->edtPCDownloadPath->text(), row.PCDownload) << row.Name;
        EXPECT_EQ(frmSetup->edtManualPath->text(), row.Manual) << row.Name;
        if (disc) {
            EXPECT_EQ(frmSetup->edtReadMePath->text(), FolderUnder(root, "README")) << row.Name;
        }
        // The element type is spelled out because the list mixes labels, edits and buttons. From
        // different pointer types the compiler could not deduce one.
        for (QWidget *control : std::initializer_list<QWidget *>{frmSetup->lblDownloadPath, frmSetup->edtDownloadPath,
                                                                 frmSetup->btnDownLoadPath, frmSetup->lblPCDownloadPath,
                                                                 frmSetup->edtPCDownloadPath, frmSetup->btnPCDownloadPath})
            EXPECT_EQ(control->isEnabled(), row.DownloadEnabled) << row.Name << " " << qPrintable(control->objectName());
        for (QWidget *control : std::initializer_list<QWidget *>{frmSetup->lblManualPath, frmSetup->edtManualPath,
                                                                 frmSetup->btnManualPath, frmSetup->lblReadMePath,
                                                                 frmSetup->edtReadMePath, frmSetup->btnReadMePath})
            EXPECT_EQ(control->isEnabled(), row.DocumentsEnabled) << row.Name << " " << qPrintable(control->objectName());
        // On a disc the documents can be viewed in place, so View is shown and the selection
        // buttons are hidden; otherwise it is the reverse. The pages are not current at this
        // point, hence ShownOnPage().
        for (QWidget *view : {frmSetup->btnManualView, frmSetup->btnReadmeView})
            EXPECT_EQ(ShownOnPage(view), disc) << row.Name;
        for (QWidget *select : {frmSetup->btnSelectAllManuals, frmSetup->btnUnselectManuals, frmSetup->btnSelectAllReadme,
                                frmSetup->btnUnselectAllReadme})
            EXPECT_EQ(ShownOnPage(select), !disc) << row.Name;
        if (disc) {
            // The View button stands where "Select All" stands otherwise.
            frmSetup->pnlPages->setCurrentWidget(frmSetup->pnlPage05);
            // The layout is applied through events once the page is current. Reading x() before
            // they have run could give a stale position.
            QApplication::processEvents();
            // Standing at the layout's left margin means being first in the row, with no gap left
            // by the hidden buttons.
            EXPECT_EQ(frmSetup->btnManualView->x(), frmSetup->edtManualPath->parentWidget()->layout()->contentsMargins().left())
                << row.Name;
        }
        EXPECT_EQ(frmSetup->lblComments->text(), row.Comments) << row.Name;
        if (row.Description) {
            EXPECT_EQ(frmSetup->memDescriptionSystemi->toPlainText(), QString::fromUtf8(row.Description)) << row.Name;
        }
        EXPECT_TRUE(Services.Messages.empty()) << row.Name;
        plat::TheApplication().DestroyForms();
    }
}

// The defaults must hold with no key, with a key that has no values, and for single values that
// are missing or empty. In the last row the empty download folder falls back to the one under the
// home folder, the absent manuals folder to Documents(), and the stored readme folder is still
// used: each value is decided for itself.
TEST_F(FormSetupTest, StoredFoldersAreReadOnlyWhereTheKeyExists)
{
    Dist.WriteSetupIni(QStringLiteral("DownloadFiles=1\r\n"), kFullCatalogue);
    const struct {
        const char *Name;
        bool Key;
        std::initializer_list<std::pair<const char *, QString>> Values;
        QString Download;
        QString Manual;
        QString Readme;
    } rows[] = {
        {"no key", false, {}, FolderUnder(QDir::homePath(), "Zelcora"), Documents(), Documents()},
        {"a key without values", true, {}, FolderUnder(QDir::homePath(), "Zelcora"), Documents(), Documents()},
        {"stored values", true, {{"DownloadPath", "/d"}, {"ManualPath", "/m"}, {"ReadmePath", "/r"}}, "/d", "/m", "/r"},
        {"an empty stored download folder", true, {{"DownloadPath", ""}, {"ReadmePath", "/r"}},
         FolderUnder(QDir::homePath(), "Zelcora"), Documents(), "/r"},
    };
    // Setup.ini is written once before the loop, because the rows differ in the registry alone.
    for (const auto &row : rows) {
        ztest::TemporaryRegistry hives;
        if (row.Key)
            StoreFolders(row.Values);
        Start();
        EXPECT_EQ(frmSetup->edtDownloadPath->text(), row.Download) << row.Name;
        EXPECT_EQ(frmSetup->edtManualPath->text(), row.Manual) << row.Name;
        EXPECT_EQ(frmSetup->edtReadMePath->text(), row.Readme) << row.Name;
        EXPECT_EQ(frmSetup->RegKey(), kWizardKey);
        EXPECT_TRUE(Services.Messages.empty()) << row.Name;
        plat::TheApplication().DestroyForms();
    }
}

// A registry that is there but cannot be read differs from one without the key: the user gets one
// warning, the entries get their defaults, and the creation goes on to fill the trees.
TEST_F(FormSetupTest, AnUnreadableRegistryLeavesTheDefaultsAndSaysSo)
{
    Dist.WriteSetupIni(QStringLiteral("DownloadFiles=1\r\n"), kFullCatalogue);
    // Overwrites the user's hive in the temporary registry. A run of 4096 equal letters is not
    // what the store expects to find, so opening it fails instead of finding no key.
    QFile hive(Hives.FilePath(QStringLiteral("user.db")));
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    hive.write(QByteArray(4096, 'x'));
    // QFile buffers what is written, so the file is closed before Start() reads it.
    hive.close();
    Start();
    ASSERT_EQ(Services.Messages.size(), 1u);
    EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Warning);
    // The comparison stops after the first sentence, so the detail that may follow it is left
    // free.
    EXPECT_TRUE(Services.Messages[0].Text.startsWith(QStringLiteral("The folders used last cannot be read."))) << qPrintable(Services.Messages[0].Text);
    EXPECT_EQ(frmSetup->edtDownloadPath->text(), FolderUnder(QDir::homePath(), "Zelcora"));
    EXPECT_EQ(frmSetup->edtManualPath->text(), Documents());
    EXPECT_EQ(TreeTexts(frmSetup->vtlManual), (QStringList{"Manuals", "  Guide"}));
}

// Covers the way from the RTF file to the formatted document, then one step onto the licence page
// and back. The button has to change its caption in both directions.
TEST_F(FormSetupTest, TheLicencePageShowsTheRichText)
{
    Dist.WriteSetupIni(QString(), kFullCatalogue);
    Start();
    EXPECT_TRUE(frmSetup->LicenseLoaded());
    QTextDocument *document = frmSetup->edtLicense->document();
    EXPECT_EQ(document->toPlainText(), QString::fromUtf8("Licence Agreement\nCafé costs € 5, in blue.\n"));
    QTextCursor title(document);
    // charFormat() describes the character before the cursor, so position 1 stands for the first
    // letter of the title.
    title.setPosition(1);
    EXPECT_EQ(title.charFormat().fontWeight(), QFont::Bold);
    // find() returns a cursor that selects the match and stands at its end, so the format read
    // next is that of the last letter of "blue".
    QTextCursor blue = document->find(QStringLiteral("blue"));
    EXPECT_EQ(blue.charFormat().foreground().color(), QColor(0, 0, 255));

    QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
    EXPECT_EQ(frmSetup->Page(), 2);
    EXPECT_EQ(frmSetup->pnlPages->currentWidget(), frmSetup->pnlPage02);
    EXPECT_EQ(frmSetup->lblTitle->text(), QStringLiteral("License Agreement"));
    // Accept is the Next button under another caption, so it stays enabled only if the licence was
    // read, as the test of unreadable licences shows.
    EXPECT_EQ(frmSetup->btnNext->text(), QStringLiteral("Accept"));
    EXPECT_TRUE(frmSetup->btnNext->isEnabled());
    EXPECT_TRUE(frmSetup->btnBack->isEnabled());
    QTest::mouseClick(frmSetup->btnBack, Qt::LeftButton);
    EXPECT_EQ(frmSetup->Page(), 1);
    EXPECT_EQ(frmSetup->btnNext->text(), QStringLiteral("Next"));
}

// A licence longer than its box opens at its first line, in either skin and again after Back
// and Next: the box shows its heading, its scroll bar stands at the top and its own cursor at
// the start.
TEST_F(FormSetupTest, ALongLicenceOpensAtItsFirstLine)
{
    QByteArray rtf = "{\\rtf1\\ansi{\\b FIRST LINE}\\par\r\n";
    for (int line = 2; line < 200; ++line)
        rtf += "Line " + QByteArray::number(line) + "\\par\r\n";
    rtf += "LAST LINE\\par\r\n}";
    Dist.Write(QStringLiteral("LicensUS.rtf"), rtf);
    Dist.WriteSetupIni(QString(), kFullCatalogue);
    for (const char *scheme : {"Light", "Dark"}) {
        // Saved before Start(), since the form is expected to open in the scheme that is stored by
        // then.
        TZelTheme::SaveColorScheme(QString::fromLatin1(scheme));
        Start();
        ASSERT_TRUE(frmSetup->LicenseLoaded()) << scheme;
        QTextEdit *box = frmSetup->edtLicense;
        for (const char *visit : {"first shown", "after Back and Next"}) {
            if (QByteArray(visit) == "first shown") {
                QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
            } else {
                QTest::mouseClick(frmSetup->btnBack, Qt::LeftButton);
                QApplication::processEvents();
                QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
            }
            // Lets the box be laid out and painted. Its scroll range and cursor rectangles depend
            // on its final size.
            QApplication::processEvents();
            ASSERT_EQ(frmSetup->pnlPages->currentWidget(), frmSetup->pnlPage02) << scheme << ", " << visit;
            ASSERT_TRUE(box->isVisible()) << scheme << ", " << visit;
            // Pictures are written just when the variable names a folder. The spaces are replaced
            // in the file name before the folder is joined to it, giving for instance
            // "long-licence-Light-first-shown.png", so a folder with spaces in its path still
            // works.
            if (const QString dir = qEnvironmentVariable("ZEL_SCREENSHOT_DIR"); !dir.isEmpty())
                frmSetup->grab().save(QDir(dir).filePath(QStringLiteral("long-licence-%1-%2.png")
                                                             .arg(QString::fromLatin1(scheme), QString::fromLatin1(visit))
                                                             .replace(QLatin1Char(' '), QLatin1Char('-'))));
            const QScrollBar *bar = box->verticalScrollBar();
            // Without a scroll range the bar would stand at its minimum in any case, and the
            // checks below would pass without proving anything.
            ASSERT_GT(bar->maximum(), bar->minimum()) << scheme << ", " << visit << ": the licence fits its box";
            EXPECT_EQ(bar->value(), bar->minimum()) << scheme << ", " << visit;
            EXPECT_EQ(box->textCursor().position(), 0) << scheme << ", " << visit;
            // The top of the box shows the heading; the last line lies out of sight.
            const QRect shown = box->viewport()->rect();
            // The point lies four pixels inside the corner, and the block found there tells which
            // paragraph is really drawn at the top. This catches a scrolled view even if the
            // scroll bar said otherwise.
            EXPECT_EQ(box->cursorForPosition(QPoint(shown.left() + 4, shown.top() + 4)).block().text(),
                      QStringLiteral("FIRST LINE"))
                << scheme << ", " << visit;
            // A new cursor on the document stands at position 0, and cursorRect() gives its place
            // in viewport coordinates. That is why it can be compared with the viewport's own
            // rectangle, for the first line as for the last.
            QTextCursor first(box->document());
            EXPECT_TRUE(shown.contains(box->cursorRect(first))) << scheme << ", " << visit;
            EXPECT_FALSE(shown.intersects(box->cursorRect(box->document()->find(QStringLiteral("LAST LINE")))))
                << scheme << ", " << visit;
        }
        plat::TheApplication().DestroyForms();
    }
}

// A bad licence must not break off the creation of the form: one error message appears, the trees
// and bookmarks are filled, and the user can reach page 2 but not get past it.
TEST_F(FormSetupTest, ALicenceThatCannotBeReadLeavesAWholeWizardThatCannotAccept)
{
    // In two of the rows with null Content the file is built in the loop, chosen by Name, because
    // its text is too long to write out. Renaming such a row would turn it into a missing file.
    const struct {
        const char *Name;
        const char *Content; // null: no file
        const char *Message;
    } rows[] = {
        {"missing", nullptr, "Cannot open file \"%1LicensUS.rtf\". "},
        {"not rich text", "Plain licence text.", "Cannot read file \"%1LicensUS.rtf\". The file is not in rich text format."},
        {"truncated", "{\\rtf1 Licence {\\b text",
         "Cannot read file \"%1LicensUS.rtf\". The file ends before its last group is closed."},
        {"nested too deep", nullptr, "Cannot read file \"%1LicensUS.rtf\". The file nests its groups more than 100 levels deep."},
        {"too large to show", nullptr, "Cannot read file \"%1LicensUS.rtf\". The file is larger than 2 MB, too large to show."},
    };
    for (const auto &row : rows) {
        Dist.WriteSetupIni(QString(), kFullCatalogue);
        // Takes away the licence that is there already, from the set-up or from the row before.
        // Otherwise the missing row would find a readable file.
        QFile::remove(Dist.Folder() + QStringLiteral("LicensUS.rtf"));
        // The nested text opens 500 groups and closes none, yet the depth is the error expected,
        // so it must be noticed before the end of the file. The large one has seven bytes before
        // and one after RtfMaxSize letters, which puts it eight bytes above that limit.
        if (row.Content)
            Dist.Write(QStringLiteral("LicensUS.rtf"), row.Content);
        else if (QByteArray(row.Name) == "nested too deep")
            Dist.Write(QStringLiteral("LicensUS.rtf"), "{\\rtf1" + QByteArray(500, '{'));
        else if (QByteArray(row.Name) == "too large to show")
            Dist.Write(QStringLiteral("LicensUS.rtf"), "{\\rtf1 " + QByteArray(RtfMaxSize, 'a') + "}");
        Services.Messages.clear();
        Start();
        // Fills in the folder, which ends with its separator, so "%1LicensUS.rtf" becomes a full
        // path. The comparison below uses startsWith() because the message for a missing file goes
        // on with a reason.
        const QString message = QString::fromUtf8(row.Message).arg(Dist.Folder());
        ASSERT_EQ(Services.Messages.size(), 1u) << row.Name;
        EXPECT_TRUE(Services.Messages[0].Text.startsWith(message)) << row.Name << ": " << qPrintable(Services.Messages[0].Text);
        EXPECT_EQ(Services.Messages[0].Caption, QStringLiteral("Zelcora Setup"));
        EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The licence box repeats the message, so page 2 explains why it cannot be accepted even
        // after the message box is closed.
        EXPECT_EQ(frmSetup->edtLicense->toPlainText(), Services.Messages[0].Text) << row.Name;
        EXPECT_FALSE(frmSetup->LicenseLoaded());
        // The rest of the creation has run.
        EXPECT_EQ(frmSetup->vtlSystemi->Count(), 2) << row.Name;
        EXPECT_EQ(frmSetup->vtlBookmark->Count(), 10) << row.Name;
        EXPECT_TRUE(frmSetup->chkVerify->isChecked()) << row.Name;
        EXPECT_EQ(frmSetup->Page(), 1) << row.Name;
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        EXPECT_EQ(frmSetup->Page(), 2) << row.Name;
        EXPECT_EQ(frmSetup->btnNext->text(), QStringLiteral("Accept"));
        // The action and the button are both checked, because the action has a shortcut as well:
        // disabling the button alone would leave Ctrl+Right open.
        EXPECT_FALSE(frmSetup->actNext->isEnabled()) << row.Name;
        EXPECT_FALSE(frmSetup->btnNext->isEnabled()) << row.Name;
        plat::TheApplication().DestroyForms();
    }
}

// Whatever Setup.ini holds, the form must open on page 1 with a welcome text, its ten bookmarks
// and labels that show foreign text as it is.
TEST_F(FormSetupTest, HostileOrMissingSetupValuesGiveAUsableWizard)
{
    // The second row passes its length because the content starts with a zero byte. Without it
    // QByteArray would stop there and be empty, which in this table means no file. The 21 bytes
    // are the twenty written ones and the literal's closing null.
    const struct {
        const char *Name;
        QByteArray Ini; // empty: no file
        size_t Messages = 0;
    } rows[] = {
        {"no Setup.ini", QByteArray()},
        {"not an ini file", QByteArray("\x00\x01\xff\xfe garbage [[[ ===", 21)},
        // The user is told how many of the announced items are read.
        {"a huge count", "[Setup]\r\nComponents=2147483647\r\nCDBrowser=1\r\nCDCreated=not a date\r\n", 1},
        {"hostile names", "[Setup]\r\nComponents=2\r\nAuthority=<b>%s%d</b>\r\nComments=%s %n\r\n[Components]\r\n"
                          "Cmp1=<img src=x>../../etc\r\nTpe1=sysiSeries\r\nFil1=../../../etc/passwd\r\nRef1=\r\n"
                          "Cmp2=\r\nTpe2=sysWhatever\r\n"},
    };
    for (const auto &row : rows) {
        // The file of the row before must go, or a row without one would read that instead.
        QFile::remove(Dist.Folder() + QStringLiteral("Setup.ini"));
        if (!row.Ini.isEmpty())
            Dist.Write(QStringLiteral("Setup.ini"), row.Ini);
        Services.Messages.clear();
        Start();
        EXPECT_EQ(Services.Messages.size(), row.Messages) << row.Name;
        EXPECT_EQ(frmSetup->Page(), 1) << row.Name;
        EXPECT_FALSE(frmSetup->lblWelcome->text().isEmpty()) << row.Name;
        // One row has a creation date that cannot be parsed. The label must then not show the
        // words for the date at all.
        EXPECT_FALSE(frmSetup->lblComments->text().startsWith(QStringLiteral("CD Created"))) << row.Name;
        EXPECT_EQ(frmSetup->vtlBookmark->Count(), 10) << row.Name;
        // With plain text a value such as "<b>%s%d</b>" appears letter by letter. A label left on
        // automatic detection could take it for markup.
        for (QLabel *label : {frmSetup->lblAuthority, frmSetup->lblComments, frmSetup->lblWelcome})
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << row.Name;
        plat::TheApplication().DestroyForms();
    }
}

TEST_F(FormSetupTest, EveryAnnouncedItemIsShownOrTheStartSaysHowManyAreRead)
{
    // Section Setup announcing ACount items, and IBM i products of the given numbers.
    const auto items = [](int ACount, const std::vector<int> &ADescribed) {
        // Announcing and describing are separate here: the count goes into section Setup, while
        // just the numbers passed get a name, a type and a reference in section Components.
        QByteArray ini = "[Setup]\r\nComponents=" + QByteArray::number(ACount) + "\r\n[Components]\r\n";
        for (const int n : ADescribed) {
            const QByteArray number = QByteArray::number(n);
            ini += "Cmp" + number + "=Product " + number + "\r\nTpe" + number + "=sysiSeries\r\nRef" + number + "=P\r\n";
        }
        return ini;
    };
    // Holds the numbers 1 to 10500, so the first row describes each item that it announces.
    std::vector<int> every(10500);
    std::iota(every.begin(), every.end(), 1);
    // The rows separate a plain limit from a limit on gaps. In the first, 10500 described items
    // are all read, so 10000 is no cap. In the second, item 1 is described and items 2 to 10000
    // are not; these are 9999 in a row, and reading stops there with 10000 items, so the described
    // item 20000 is not reached and one product remains.
    const struct {
        const char *Name;
        QByteArray Ini;
        int Items;
        int Products;
        QString Message; // none when empty
    } rows[] = {
        {"10,500 items announced and described", items(10500, every), 10500, 10500, QString()},
        {"20,000 announced, the first and the last described", items(20000, {1, 20000}), 10000, 1,
         QStringLiteral("\"Setup.ini\" announces 20000 items, of which the setup reads the first 10000: it stops after "
                        "9999 items that the file does not describe.")},
    };
    for (const auto &row : rows) {
        Dist.Write(QStringLiteral("Setup.ini"), row.Ini);
        Services.Messages.clear();
        Start();
        EXPECT_EQ(frmSetup->CompThread()->CompCount(), row.Items) << row.Name;
        // The first group is that of the suites, which exists here without items, and its sibling
        // holds the products. Undescribed items count in CompCount() but do not appear in the
        // tree, hence 10000 against 1 in the second row.
        EXPECT_EQ(frmSetup->vtlSystemi->TopNode()->getNextSibling()->Count(), row.Products) << row.Name;
        if (row.Message.isEmpty()) {
            EXPECT_TRUE(Services.Messages.empty()) << row.Name;
        } else {
            ASSERT_EQ(Services.Messages.size(), 1u) << row.Name;
            EXPECT_EQ(Services.Messages[0].Text, row.Message) << row.Name;
            EXPECT_EQ(Services.Messages[0].Caption, QStringLiteral("Zelcora Setup")) << row.Name;
            EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Warning) << row.Name;
            EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << row.Name;
        }
        EXPECT_EQ(frmSetup->Page(), 1) << row.Name;
        plat::TheApplication().DestroyForms();
    }
}

// When the worker cannot be created, the remaining steps of the creation are skipped, but the form
// still opens and must bear clicks and keys without a worker behind it.
TEST_F(FormSetupTest, ASetupIniThatIsNoRegularFileIsShownAsTheCreationsErrorAndTheWizardStaysUsable)
{
    const struct {
        const char *Name;
        bool Fifo; // else a folder
    } rows[] = {{"a folder", false}, {"a FIFO", true}};
    for (const auto &row : rows) {
        const QString ini = Dist.Folder() + QStringLiteral("Setup.ini");
        // The path may hold a file or a folder. Each of the two calls removes one kind and fails
        // without harm on the other, so that the path is free afterwards.
        QFile::remove(ini);
        QDir().rmdir(ini);
        // Opening a FIFO for reading waits until some process opens it for writing. As nobody does
        // so here, the kind of the file has to be tested before it is opened, or Start() would not
        // return.
        if (row.Fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0) << row.Name;
        else
            ASSERT_TRUE(QDir().mkdir(ini)) << row.Name;
        Services.Messages.clear();
        Start();
        ASSERT_EQ(Services.Messages.size(), 1u) << row.Name;
        EXPECT_EQ(Services.Messages[0].Text, QStringLiteral("\"%1\" Is Not A Regular File").arg(ini)) << row.Name;
        EXPECT_EQ(Services.Messages[0].Caption, QStringLiteral("Zelcora Setup")) << row.Name;
        EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Critical) << row.Name;
        EXPECT_EQ(Services.Messages[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << row.Name;
        // The steps after the worker's creation have not run, and the form is shown all the same.
        EXPECT_TRUE(frmSetup->isVisible()) << row.Name;
        // This null pointer is the state that the steps below work against: no worker, no page
        // number, empty trees. The version label is already set, so it belongs to the steps that
        // come before the worker.
        EXPECT_EQ(frmSetup->CompThread(), nullptr) << row.Name;
        EXPECT_EQ(frmSetup->Page(), 0) << row.Name;
        EXPECT_EQ(frmSetup->vtlSystemi->Count(), 0) << row.Name;
        EXPECT_EQ(frmSetup->vtlBookmark->Count(), 0) << row.Name;
        EXPECT_EQ(frmSetup->lblVersion->text(), QStringLiteral("Version " ZEL_PROJECT_VERSION)) << row.Name;
        // Nothing the user can reach needs the worker.
        for (QAction *action : frmSetup->findChildren<QAction *>())
            if (action->isEnabled())
                action->trigger();
        // The shortcuts of Next and Back are sent as keys too, since they reach the form by
        // another way than trigger(). Page 0 and the single message afterwards show that neither
        // had an effect.
        QTest::keyClick(frmSetup, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(frmSetup, Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(frmSetup->Page(), 0) << row.Name;
        EXPECT_EQ(Services.Messages.size(), 1u) << row.Name;
        plat::TheApplication().DestroyForms();
        QFile::remove(ini);
        QDir().rmdir(ini);
    }
}

// Covers the entries of the connection page: the character that hides the password, the authority
// text from Setup.ini, and the host and user names, which turn to capitals while typing.
TEST_F(FormSetupTest, ConnectionEntries)
{
    Dist.WriteSetupIni(QStringLiteral("Authority=The profile needs *ALLOBJ.\r\n"), kFullCatalogue);
    // In Wingdings the letter l is drawn as a filled circle, so it can serve as the password
    // character. Without that font it would be a plain letter, hence the asterisk.
    const struct {
        const char *Name;
        QStringList Fonts;
        QChar Echo;
    } rows[] = {
        {"without the symbol font", {QStringLiteral("DejaVu Sans")}, QLatin1Char('*')},
        {"with the symbol font", {QStringLiteral("DejaVu Sans"), QStringLiteral("Wingdings")}, QLatin1Char('l')},
    };
    for (const auto &row : rows) {
        // The list of installed families is replaced before Start(), so both cases can be tested
        // whatever fonts the machine has.
        Services.FontFamilies = row.Fonts;
        Start();
        QStyleOptionFrame option;
        option.initFrom(frmSetup->edtPassword);
        // Asks the style with the same hint that QLineEdit uses for its password character, so
        // this is the character the user would see. The option must first be filled from the
        // widget.
        const int echo =
            frmSetup->edtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, frmSetup->edtPassword);
        EXPECT_EQ(QChar(echo), row.Echo) << row.Name;
        // Font and character must change together: an l in an ordinary font, or an asterisk in the
        // symbol font, would fail. family() returns the name asked for, so the font itself need
        // not be installed.
        EXPECT_EQ(frmSetup->edtPassword->font().family() == QStringLiteral("Wingdings"), row.Echo == QLatin1Char('l'))
            << row.Name;
        EXPECT_EQ(frmSetup->lblAuthority->text(), QStringLiteral("The profile needs *ALLOBJ."));
        plat::TheApplication().DestroyForms();
    }

    Start();
    // The page is made current directly, without the steps before it, so that its entries are
    // visible and can take the focus.
    frmSetup->pnlPages->setCurrentWidget(frmSetup->pnlPage07);
    for (QLineEdit *edit : {frmSetup->edtHost, frmSetup->edtUserName}) {
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("host1"));
        // Typing in the middle shows whether the change to capitals keeps the cursor. "HOST1" with
        // the cursor at 2 becomes "HOXST1" with the cursor at 3; setting the whole text anew would
        // otherwise move it to the end, at 6.
        edit->setCursorPosition(2);
        QTest::keyClicks(edit, QStringLiteral("x"));
        EXPECT_EQ(edit->text(), QStringLiteral("HOXST1")) << qPrintable(edit->objectName());
        EXPECT_EQ(edit->cursorPosition(), 3) << qPrintable(edit->objectName());
    }
    // The password must keep its case, unlike the two entries above.
    frmSetup->edtPassword->setFocus();
    QTest::keyClicks(frmSetup->edtPassword, QStringLiteral("secret"));
    EXPECT_EQ(frmSetup->edtPassword->text(), QStringLiteral("secret"));
}

// Uses the demo distribution's own files in place of a written catalogue, so a change to its
// Setup.ini or licence has to be matched here.
TEST_F(FormSetupTest, TheDemoDistributionOpensWithItsTexts)
{
    Dist.CopyDemo();
    Start();
    EXPECT_TRUE(Services.Messages.empty());
    EXPECT_EQ(frmSetup->lblWelcome->text(),
              QStringLiteral("The installation setup will guide you through the process of installing your selected Zelcora "
                             "solution on your IBM® i partition and computer. To continue, click Next."));
    EXPECT_EQ(frmSetup->lblComments->text(),
              QStringLiteral("Demo distribution of the Zelcora setup wizard.\r\nIts files are small stand-ins."));
    // The demo has IBM i products but no suites, and the suites group is shown all the same. This
    // differs from a catalogue with suites and no products, where the whole tree stays empty.
    EXPECT_EQ(TreeTexts(frmSetup->vtlSystemi), (QStringList{"IBM® i Software Suites", "Individual Products",
                                                            "  Zelcora Fleet Server", "  Zelcora Fleet Source"}));
    EXPECT_EQ(frmSetup->edtDownloadPath->text(), Dist.Folder());
    QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
    EXPECT_TRUE(frmSetup->edtLicense->toPlainText().startsWith(QStringLiteral("Zelcora Software Licence Agreement (demo)\n")));
    EXPECT_TRUE(frmSetup->btnNext->isEnabled());
}

TEST_F(FormSetupTest, TheReaderLinkAnswersTheMouse)
{
    Dist.WriteSetupIni(QString(), kFullCatalogue);
    Start();
    TZelLabel *link = frmSetup->lblInstallAdobe;
    EXPECT_EQ(link->Caption(), QStringLiteral("Install Adobe® Acrobat Reader®"));
    EXPECT_TRUE(link->font().underline());
    // The enter and leave events are sent to the label directly, so the test does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->FontColor(), QColor(Qt::red));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    // Leaving must undo both changes, colour and cursor. The blue is checked just here, after the
    // hover.
    EXPECT_EQ(link->FontColor(), QColor(Qt::blue));
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FormSetupTest, ScreenshotsOfTheWelcomeAndLicencePages)
{
    Dist.WriteSetupIni(QStringLiteral("Comments=Demo distribution of the Zelcora setup wizard.\r\n"), kFullCatalogue);
    for (const char *scheme : {"Light", "Dark"}) {
        TZelTheme::SaveColorScheme(QString::fromLatin1(scheme));
        Start();
        // Page 1 is the page the form opens on. Page 2 is reached from it by a click, so the order
        // of the two numbers matters.
        for (int page : {1, 2}) {
            if (page == 2)
                QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
            QApplication::processEvents();
            const QImage shot = frmSetup->grab().toImage();
            if (const QString dir = qEnvironmentVariable("ZEL_SCREENSHOT_DIR"); !dir.isEmpty())
                shot.save(QDir(dir).filePath(QStringLiteral("wizard-page%1-%2.png").arg(page).arg(QString::fromLatin1(scheme))));
            // One pixel near the lower left corner stands for the form's background. Its lightness
            // runs from 0 for black to 1 for white, and the wide limits leave the skins free to
            // change their exact shade.
            const double background = shot.pixelColor(2, shot.height() - 2).lightnessF();
            if (QByteArray(scheme) == "Dark")
                EXPECT_LT(background, 0.2);
            else
                EXPECT_GT(background, 0.85);
            if (page == 2) {
                // The licence box is light grey in the light skin and takes the skin's own box
                // colour in the dark one.
                const QPoint license = frmSetup->edtLicense->mapTo(
                    frmSetup, QPoint(frmSetup->edtLicense->width() / 2, frmSetup->edtLicense->height() - 8));
                const QColor box = QByteArray(scheme) == "Dark"
                                       ? plat::ColorToQColor(plat::RootLookAndFeel().Painter()->DefaultContentColor())
                                       : QColor(0xF5F5F5);
                EXPECT_EQ(shot.pixelColor(license), box) << scheme;
                // The licence's plain text and its blue word stand out from the box in either skin.
                QTextDocument *document = frmSetup->edtLicense->document();
                for (const char *word : {"Licence", "blue"}) {
                    const QTextCursor found = document->find(QString::fromLatin1(word));
                    // A second cursor is set to the start of the match, because the one from
                    // find() stands at its end. The rectangles of the two, united, enclose the
                    // word as long as it lies on one line.
                    QTextCursor start(document);
                    start.setPosition(found.selectionStart());
                    const QRect area =
                        frmSetup->edtLicense->cursorRect(start).united(frmSetup->edtLicense->cursorRect(found));
                    // The rectangle is in viewport coordinates, so the viewport is grabbed and not
                    // the box, whose frame would shift the picture.
                    const QImage text = frmSetup->edtLicense->viewport()->grab(area).toImage();
                    // The ratio of a colour to itself is 1, the lowest there is. An area in which
                    // no text can be told from the box therefore stays at 1 and fails.
                    double highest = 1.0;
                    // Takes the best pixel of the area, not an average: most of it is background,
                    // and the smoothed edges of the letters are blends of the two colours.
                    for (int y = 0; y < text.height(); ++y)
                        for (int x = 0; x < text.width(); ++x)
                            highest = std::max(highest, plat::ContrastRatio(text.pixelColor(x, y), box));
                    EXPECT_GE(highest, 4.5) << scheme << " " << word;
                }
            }
        }
        plat::TheApplication().DestroyForms();
    }
}

// In either skin every page shows the skin's colours: no box or panel keeps a colour of the
// other skin (in the dark skin, light text is all that is light).
TEST_F(FormSetupTest, EveryPageFollowsTheSkin)
{
    // The catalogue has an item of each kind, so that one can be ticked in each of the four trees
    // and the pages are compared with real content in them.
    Dist.WriteSetupIni(QString(), kFullCatalogue);
    for (const char *scheme : {"Light", "Dark"}) {
        const bool dark = QByteArray(scheme) == "Dark";
        TZelTheme::SaveColorScheme(QString::fromLatin1(scheme));
        Start();
        // Through the connection page, so that the summary and the conclusion are filled.
        for (const char *item : {"Product 1", "Viewer", "Guide", "Notes"})
            Tick(QString::fromLatin1(item));
        NextUntilPage(7);
        frmSetup->edtHost->setText(QStringLiteral("HOST1"));
        frmSetup->edtUserName->setText(QStringLiteral("QSECOFR"));
        frmSetup->edtPassword->setText(QStringLiteral("secret"));
        frmSetup->chkVerify->setChecked(false);
        NextUntilPage(8);
        // The summary and the conclusion are needed for the comparison, so the test stops if the
        // walk has not arrived at page 8 or the conclusion is empty.
        ASSERT_EQ(frmSetup->Page(), 8) << scheme;
        ASSERT_FALSE(frmSetup->pnlConclusion->Text().isEmpty()) << scheme;
        // Turns the pages of the stack directly. This reaches pages that the buttons would not
        // open at this point, and leaves the wizard's own steps aside.
        for (int i = 0; i < frmSetup->pnlPages->count(); ++i) {
            QWidget *page = frmSetup->pnlPages->widget(i);
            frmSetup->pnlPages->setCurrentWidget(page);
            QApplication::processEvents();
            // Grabs the stack and not the whole form, so the header and the buttons do not count
            // in the share worked out below.
            const QImage shot = frmSetup->pnlPages->grab().toImage();
            if (const QString dir = qEnvironmentVariable("ZEL_SCREENSHOT_DIR"); !dir.isEmpty())
                shot.save(QDir(dir).filePath(QStringLiteral("page-%1-%2.png").arg(i + 1).arg(QString::fromLatin1(scheme))));
            // Counts the pixels that belong to the other skin. In the dark skin these are the ones
            // lighter than 0.5, in the light skin those at 0.5 or darker; the comparison with dark
            // turns the test round.
            int other = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    other += (shot.pixelColor(x, y).lightnessF() > 0.5) == dark ? 1 : 0;
            // Text and icons are allowed for by a tenth of the area: on a page of 100 by 50
            // pixels, 499 may be off and 500 may not. Without the conversion to double the integer
            // division would give 0 and hide a wrong panel.
            EXPECT_LT(double(other) / (shot.width() * shot.height()), 0.1)
                << scheme << " " << qPrintable(page->objectName());
        }
        plat::TheApplication().DestroyForms();
    }
}
