// The component pages on the real form: ticking selects the catalogue's items, the suites lock
// their products, Select All and Unselect All, the folder buttons, the View buttons of a disc, the
// reader link and the FTP Secure choice.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/ZelLabel.h"
#include "controls/ZelTheme.h"
#include "engine/untCompThread.h"
#include "wizard/WizardRules.h"
#include "wizard/tests/SetupFormFixture.h"

namespace {

using ComponentPages = SetupFormFixture;

// Captions by which Tick and NodeNamed find the two group rows of the IBM i page.
const QString kSuitesGroup = QStringLiteral("IBM® i Software Suites");
const QString kProductsGroup = QStringLiteral("Individual Products");

// Two suites that share a product; a product named by a suite's reference only, one without a
// reference and one in no suite.
const std::initializer_list<TestItem> kSuites = {
    {"Suite A", "sysSuite", "PROD1 PROD2", "SUITEA"},
    {"Suite B", "sysSuite", "PROD2", "SUITEB"},
    {"Product 1", "sysiSeries", "PROD1", "PROD1"},
    {"Product 2", "sysiSeries", "PROD2", "PROD2"},
    {"Product 3", "sysiSeries", "P3", "SUITEA"},
    {"Product 4", "sysiSeries", "P4", ""},
    {"Product 5", "sysiSeries", "P5", "PROD5"},
    {"Viewer", "sysPC", "viewer-setup.sh", "FLEETVIEW"},
    {"Tool", "sysPC", "tool-setup.sh", "TOOL"},
    {"Guide", "sysManual", "Guide.pdf", ""},
    {"Notes", "sysReadme", "Notes.txt", ""},
};

// The products' states in catalogue order: "-" unticked, "x" ticked, "L" ticked and locked.
QString ProductStates()
{
    // Needs a started form with the catalogue of kSuites, as it looks up "Product 1" to "Product
    // 5" by name. A product that is unticked shows as "-" whether or not it is enabled.
    QString states;
    for (int i = 1; i <= 5; ++i) {
        plat::TreeListNode *node = NodeNamed(QStringLiteral("Product %1").arg(i));
        states += !node->Checked() ? QLatin1Char('-') : node->Enabled() ? QLatin1Char('x') : QLatin1Char('L');
    }
    return states;
}

// Every item's choice is what its check box shows.
void ExpectSelectedAsTicked(const char *ARow)
{
    // Walks the four trees row by row. Rows at level 0 are the group headings and are skipped;
    // every row below one must carry a TComp, whose Selected is what the installation goes by, so
    // a check box that disagrees with it would mislead the user.
    for (TZelVTL *tree : {frmSetup->vtlSystemi, frmSetup->vtlPC, frmSetup->vtlManual, frmSetup->vtlReadme})
        for (plat::TreeListNode *node = tree->TopNode(); node; node = node->GetNext()) {
            if (node->Level() > 0) {
                EXPECT_EQ(dynamic_cast<TComp *>(node->Data())->Selected, node->Checked())
                    << ARow << " " << qPrintable(tree->Columns(0)->DisplayText(node));
            }
        }
}

void ShowPageOf(QWidget *AControl)
{
    // The stacked widget counts pages from 0 and ShowPage from 1, hence the + 1. A control that is
    // on none of the pages leaves the current page as it is.
    for (int i = 0; i < frmSetup->pnlPages->count(); ++i)
        if (frmSetup->pnlPages->widget(i)->isAncestorOf(AControl))
            frmSetup->ShowPage(i + 1);
    // Lets the new page be laid out, so that mouse clicks and row positions are right afterwards.
    QApplication::processEvents();
}

} // namespace

TEST_F(ComponentPages, SuitesLockTheirProductsWhileTicked)
{
    // Step names in angle brackets stand for actions; any other step is the name of a row to tick
    // or untick.
    const QString selectAll = QStringLiteral("<Select All>");
    const QString unselectAll = QStringLiteral("<Unselect All>");
    const QString hideAndScroll = QStringLiteral("<collapse the products, scroll to the end>");
    // Suite A lists PROD1 and PROD2 and shares the reference SUITEA with Product 3, so ticking it
    // gives "LLL--". With Suite B ticked as well and Suite A unticked again, Products 1 and 3 are
    // released but stay ticked, while Suite B still holds Product 2: "xLx--". The number counts
    // ticked products without the suites, so Suite A alone gives 3 and not 4.
    const struct {
        const char *Name;
        std::vector<std::pair<QString, bool>> Steps;
        const char *Products;
        int ISeriesSelected;
    } rows[] = {
        {"a suite locks its products by file name and by reference", {{"Suite A", true}}, "LLL--", 3},
        {"unticking the suite releases them ticked", {{"Suite A", true}, {"Suite A", false}}, "xxx--", 3},
        {"ticking a second suite keeps the first one's products locked", {{"Suite A", true}, {"Suite B", true}}, "LLL--", 3},
        {"a product that another ticked suite holds stays locked",
         {{"Suite A", true}, {"Suite B", true}, {"Suite A", false}},
         "xLx--",
         3},
        {"a product that another ticked suite holds by reference stays locked",
         {{"Suite B", true}, {"Suite A", true}, {"Suite B", false}},
         "LLL--",
         3},
        {"a product ticked before its suite stays ticked", {{"Product 2", true}, {"Suite B", true}, {"Suite B", false}}, "-x---", 1},
        {"the suites' group ticks the suites but is no suite itself", {{kSuitesGroup, true}}, "LLL--", 3},
        {"unticking the suites' group releases the products", {{kSuitesGroup, true}, {kSuitesGroup, false}}, "xxx--", 3},
        {"Select All locks every product of any suite", {{selectAll, true}}, "LLLxx", 5},
        {"Select All reaches collapsed groups and rows above the view", {{hideAndScroll, true}, {selectAll, true}}, "LLLxx", 5},
        {"Unselect All releases and unticks everything", {{selectAll, true}, {unselectAll, true}}, "-----", 0},
    };
    // Written once, since no row changes the file; each row starts a new form from it.
    Dist.WriteSetupIni(QString(), kSuites);
    for (const auto &row : rows) {
        Start();
        ShowPageOf(frmSetup->vtlSystemi);
        for (const auto &[step, checked] : row.Steps) {
            if (step == selectAll) {
                frmSetup->actSelectAllSystemi->trigger();
            } else if (step == unselectAll) {
                frmSetup->actUnselectAllSystemi->trigger();
            } else if (step == hideAndScroll) {
                // Hides the product rows and leaves room for about two rows, so that the tree has
                // something to scroll. Select All must then still reach rows that are not on the
                // screen.
                NodeNamed(kProductsGroup)->Collapse(false);
                frmSetup->vtlSystemi->setFixedHeight(frmSetup->vtlSystemi->NodeRect(NodeNamed(kSuitesGroup)).height() * 2 + 4);
                // The scroll bar takes its new range only when the resize has been handled; before
                // that its maximum could be out of date.
                QApplication::processEvents();
                QScrollBar *bar = frmSetup->vtlSystemi->verticalScrollBar();
                bar->setValue(bar->maximum());
                // Proves that the setup worked: were the suites' heading still at the top, the row
                // would test nothing beyond the plain Select All.
                ASSERT_NE(frmSetup->vtlSystemi->TopVisibleNode(), NodeNamed(kSuitesGroup));
            } else {
                Tick(step, checked);
            }
        }
        EXPECT_EQ(ProductStates(), QString::fromLatin1(row.Products)) << row.Name;
        EXPECT_EQ(frmSetup->CompThread()->iSeriesSelected(), row.ISeriesSelected) << row.Name;
        // Locking and releasing change check boxes in code and not by a click, so the components
        // have to be compared as well.
        ExpectSelectedAsTicked(row.Name);
        EXPECT_TRUE(Services.Messages.empty()) << row.Name;
        // The next row needs a form with nothing ticked, and Start creates it anew.
        plat::TheApplication().DestroyForms();
    }
}

TEST_F(ComponentPages, SelectAllAndUnselectAllActOnTheirOwnPage)
{
    Dist.WriteSetupIni(QString(), kSuites);
    // Must come before the table below, which copies pointers out of the form.
    Start();
    const struct {
        QAction *SelectAll;
        QAction *UnselectAll;
        TZelVTL *Tree;
    } rows[] = {
        {frmSetup->actSelectAllSystemi, frmSetup->actUnselectAllSystemi, frmSetup->vtlSystemi},
        {frmSetup->actSelectAllPC, frmSetup->actUnselectAllPC, frmSetup->vtlPC},
        {frmSetup->actSelectAllManuals, frmSetup->actUnselectAllManuals, frmSetup->vtlManual},
        {frmSetup->actSelectAllReadme, frmSetup->actUnselectAllReadme, frmSetup->vtlReadme},
    };
    // Counts ticked items and leaves out the group headings, which have check boxes of their own.
    const auto ticked = [](TZelVTL *ATree) {
        int count = 0;
        for (plat::TreeListNode *node = ATree->TopNode(); node; node = node->GetNext())
            count += node->Level() > 0 && node->Checked();
        return count;
    };
    for (const auto &row : rows) {
        const QString name = row.SelectAll->objectName();
        int items = 0;
        for (plat::TreeListNode *node = row.Tree->TopNode(); node; node = node->GetNext())
            items += node->Level() > 0;
        row.SelectAll->trigger();
        // The other three trees must have no ticks at all. This holds for every row because each
        // one ends with its own Unselect All.
        for (const auto &other : rows)
            EXPECT_EQ(ticked(other.Tree), other.Tree == row.Tree ? items : 0) << qPrintable(name);
        // The first row is a group heading; it has to show a tick once all its items have one.
        EXPECT_TRUE(row.Tree->TopNode()->Checked()) << qPrintable(name);
        ExpectSelectedAsTicked(qPrintable(name));
        row.UnselectAll->trigger();
        EXPECT_EQ(ticked(row.Tree), 0) << qPrintable(name);
        ExpectSelectedAsTicked(qPrintable(name));
    }
}

TEST_F(ComponentPages, FolderButtonsStartAtAnExistingFolderAndKeepTheTextWhenCancelled)
{
    Dist.WriteSetupIni(QStringLiteral("DownloadFiles=1\r\n"), kSuites);
    QTemporaryDir folders;
    const QString existing = folders.filePath(QStringLiteral("existing"));
    // One folder that exists and a link to it. The dialog has to open at the link's own path and
    // not at the folder behind it.
    ASSERT_TRUE(QDir().mkpath(existing));
    const QString link = folders.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(existing, link));
    Start();
    // Four buttons, each with its own edit field; every case below is run on all of them, so a
    // button wired to the wrong field shows up.
    const struct {
        QPushButton *Button;
        QLineEdit *Edit;
        const char *Title;
    } buttons[] = {
        {frmSetup->btnDownLoadPath, frmSetup->edtDownloadPath, "Select the Download Path:"},
        {frmSetup->btnPCDownloadPath, frmSetup->edtPCDownloadPath, "Select the Download Path:"},
        {frmSetup->btnManualPath, frmSetup->edtManualPath, "Select the Destination Path:"},
        {frmSetup->btnReadMePath, frmSetup->edtReadMePath, "Select the Destination Path:"},
    };
    // The field's text is the start folder only if it names an existing folder exactly as typed.
    // With a leading blank it does not, so the dialog gets no start folder, and cancelling leaves
    // the blank in the field. The chosen "/chosen" is taken over as it is.
    const struct {
        const char *Name;
        QString Text;
        QString StartFolder;
        QString Answer; // empty: cancelled
        QString Result;
    } cases[] = {
        {"an existing folder", existing, existing, QStringLiteral("/chosen"), QStringLiteral("/chosen")},
        {"a link to a folder", link, link, QStringLiteral("/chosen"), QStringLiteral("/chosen")},
        {"a folder that does not exist, cancelled", QStringLiteral("/no/such/folder"), QString(), QString(),
         QStringLiteral("/no/such/folder")},
        {"a typed text with blanks, cancelled", QStringLiteral(" ") + existing, QString(), QString(),
         QStringLiteral(" ") + existing},
    };
    for (const auto &button : buttons) {
        for (const auto &c : cases) {
            Services.FolderRequests.clear();
            button.Edit->setText(c.Text);
            // A cancelled dialog is played by queueing no answer at all.
            if (!c.Answer.isEmpty())
                Services.FolderAnswers.push_back(c.Answer);
            button.Button->click();
            // Checked fatally, because the next lines read the first request.
            ASSERT_EQ(Services.FolderRequests.size(), 1u) << c.Name;
            EXPECT_EQ(Services.FolderRequests[0].Title, QString::fromLatin1(button.Title)) << c.Name;
            EXPECT_EQ(Services.FolderRequests[0].StartFolder, c.StartFolder) << c.Name;
            EXPECT_EQ(button.Edit->text(), c.Result) << qPrintable(button.Button->objectName()) << " " << c.Name;
        }
    }
}

TEST_F(ComponentPages, ViewOpensTheDiscsFileOfTheSelectedItem)
{
    // The fifth value is the item's folder on the disc. "root" and a missing folder both mean the
    // top of the disc, the backslash in "README\EN" becomes a slash, and "../etc" would leave the
    // disc and must be refused.
    Dist.WriteSetupIni(QStringLiteral("CDBrowser=1\r\n"),
                       {
                           {"Guide", "sysManual", "Guide.pdf", "", "root"},
                           {"Handbook", "sysManual", "Handbook.pdf", "", "MANUALS"},
                           {"Plain", "sysManual", "Plain.pdf", ""},
                           {"Outside", "sysManual", "Outside.pdf", "", "../etc"},
                           {"Notes", "sysReadme", "Notes.txt", "", "README\\EN"},
                       });
    Start();
    // The expected paths start at the mount point that holds the program, not at the program's own
    // folder.
    const QString root = WithTrailingSeparator(MountRootOf(Dist.ProgramPath()));
    // Nothing is focused yet, so there is nothing to view.
    EXPECT_FALSE(frmSetup->btnManualView->isEnabled());
    EXPECT_FALSE(frmSetup->btnReadmeView->isEnabled());
    // The "Manuals" row is a group heading: its View button is enabled, but a click opens nothing
    // and says nothing. "Outside" opens nothing either, but tells the user why.
    const struct {
        const char *Node;
        QAction *View;
        QString Opened; // empty: nothing opened
        QString Message;
    } rows[] = {
        {"Guide", frmSetup->actViewManual, root + QStringLiteral("Guide.pdf"), QString()},
        {"Handbook", frmSetup->actViewManual, root + QStringLiteral("MANUALS/Handbook.pdf"), QString()},
        {"Plain", frmSetup->actViewManual, root + QStringLiteral("Plain.pdf"), QString()},
        {"Notes", frmSetup->actViewReadme, root + QStringLiteral("README/EN/Notes.txt"), QString()},
        {"Manuals", frmSetup->actViewManual, QString(), QString()},
        {"Outside", frmSetup->actViewManual, QString(),
         TCompThread::InvalidNameText(QStringLiteral("Folder"), QStringLiteral("../etc"), QStringLiteral("Outside"))},
    };
    for (const auto &row : rows) {
        Services.OpenedDocuments.clear();
        Services.Messages.clear();
        // View acts on the focused row, not on ticked ones; the focus also enables the action
        // checked next.
        NodeNamed(QString::fromLatin1(row.Node))->SetFocused(true);
        EXPECT_TRUE(row.View->isEnabled()) << row.Node;
        QPushButton *button = row.View == frmSetup->actViewManual ? frmSetup->btnManualView : frmSetup->btnReadmeView;
        // The click is a real mouse click, so the button's page has to be the visible one.
        ShowPageOf(button);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(Services.OpenedDocuments, row.Opened.isEmpty() ? std::vector<QString>{} : std::vector<QString>{row.Opened})
            << row.Node;
        if (row.Message.isEmpty()) {
            EXPECT_TRUE(Services.Messages.empty()) << row.Node;
        } else {
            // Fatal, as the message's text and icon are read from the first entry.
            ASSERT_EQ(Services.Messages.size(), 1u) << row.Node;
            EXPECT_EQ(Services.Messages[0].Text, row.Message) << row.Node;
            EXPECT_EQ(Services.Messages[0].Icon, QMessageBox::Warning) << row.Node;
        }
    }
}

TEST_F(ComponentPages, TheReaderLinkOpensTheVendorsPage)
{
    Dist.WriteSetupIni(QString(), kSuites);
    Start();
    TZelLabel *link = frmSetup->lblInstallAdobe;
    ShowPageOf(link);
    // The label keeps its address in the tooltip, so the test compares what was opened with that
    // and needs no copy of the address.
    EXPECT_TRUE(link->toolTip().startsWith(QStringLiteral("https://")));
    // The pointer does not really move in the test; sending the enter event gives the label the
    // chance to switch to the hand cursor.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(Services.OpenedDocuments, std::vector<QString>{link->toolTip()});
    // After the click the label is back to its resting look, although no leave event was sent.
    EXPECT_EQ(link->FontColor(), QColor(Qt::blue));
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ComponentPages, FTPSecureMovesOnlyTheUsualPorts)
{
    Dist.WriteSetupIni(QString(), kSuites);
    // Ticking FTPS turns 21 into 990 and unticking turns 990 into 21; any other port is left
    // alone. A typed 990 therefore stays on the first click and becomes 21 on the second, just as
    // if the wizard had set it.
    const struct {
        const char *Name;
        int Typed; // 0: the default port
        std::vector<int> Ports; // after each click on "Use FTP Secure (FTPS)"
    } rows[] = {
        {"the default port", 0, {990, 21, 990}},
        {"a port of the user's", 2121, {2121, 2121}},
        {"the FTPS port typed without FTPS", 990, {990, 21}},
    };
    for (const auto &row : rows) {
        // Every row begins with a new form, with FTPS off and the default port in the field.
        Start();
        ShowPageOf(frmSetup->chkSSL);
        EXPECT_FALSE(frmSetup->chkIgnoreCertErrors->isEnabled()) << row.Name;
        if (row.Typed)
            frmSetup->edtFTPPort->setValue(row.Typed);
        bool checked = false;
        for (int port : row.Ports) {
            // Aims at the box near the left edge, halfway down. The widget can be wider than its
            // caption, and a click on the empty part would not toggle it.
            QTest::mouseClick(frmSetup->chkSSL, Qt::LeftButton, Qt::NoModifier, QPoint(8, frmSetup->chkSSL->height() / 2));
            checked = !checked;
            // The action and the check box must change together, and ignoring certificate errors
            // can be chosen only while FTPS is on.
            EXPECT_EQ(frmSetup->actUseFTPS->isChecked(), checked) << row.Name;
            EXPECT_EQ(frmSetup->chkSSL->isChecked(), checked) << row.Name;
            EXPECT_EQ(frmSetup->edtFTPPort->value(), port) << row.Name;
            EXPECT_EQ(frmSetup->actIgnoreCertErrors->isEnabled(), checked) << row.Name;
            EXPECT_EQ(frmSetup->chkIgnoreCertErrors->isEnabled(), checked) << row.Name;
        }
        plat::TheApplication().DestroyForms();
    }
}

TEST_F(ComponentPages, TheDemoDistributionFromWelcomeToTheConnectionPageByClicks)
{
    Dist.CopyDemo();
    Start();
    // Ticks an item as a user would, with a mouse click on its check box, instead of setting the
    // node's state.
    const auto clickBox = [](const QString &AName) {
        plat::TreeListNode *node = NodeNamed(AName);
        // Ends only this lambda; the test itself goes on, already marked as failed.
        ASSERT_NE(node, nullptr);
        plat::TreeList *tree = node->Owner();
        // The item is looked up directly below its group's heading, so this works for trees with
        // exactly two levels.
        const QModelIndex group = tree->model()->index(node->Parent()->Index(), 0);
        const QRect row = tree->visualRect(tree->model()->index(node->Index(), 0, group));
        const int indicator = tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree);
        // The row's rectangle begins at its check box: 2 pixels of margin plus half the
        // indicator's width hit the middle of the box. The style supplies the width, so the click
        // does not depend on one look.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.left() + 2 + indicator / 2, row.center().y()));
        EXPECT_TRUE(node->Checked()) << qPrintable(AName);
    };
    // The page number is checked after each click, so a page that refuses to be left is reported
    // where it happens.
    const auto next = [](int APage) {
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        EXPECT_EQ(frmSetup->Page(), APage);
    };
    next(2);
    next(3);
    clickBox(QStringLiteral("Zelcora Fleet Server"));
    next(4);
    // The PC download folder is already filled in with the distribution's own folder.
    EXPECT_EQ(frmSetup->edtPCDownloadPath->text(), Dist.Folder());
    clickBox(QStringLiteral("Fleet View"));
    next(5);
    clickBox(QStringLiteral("Fleet View User Guide"));
    next(6);
    next(7);
    // The connection page holds the user back until host, user name and password have been typed;
    // the same button is checked again after that.
    EXPECT_FALSE(frmSetup->btnNext->isEnabled());
    QTest::keyClicks(frmSetup->edtHost, QStringLiteral("127.0.0.1"));
    QTest::keyClicks(frmSetup->edtUserName, QStringLiteral("zeluser"));
    QTest::keyClicks(frmSetup->edtPassword, QStringLiteral("zelpass"));
    EXPECT_TRUE(frmSetup->btnNext->isEnabled());
    EXPECT_TRUE(Services.Messages.empty());
    const TCompThread *worker = frmSetup->CompThread();
    // One item was ticked on each of the first three component pages and none on the readme page,
    // which can be left without a choice.
    EXPECT_EQ(worker->iSeriesSelected(), 1);
    EXPECT_EQ(worker->PCSelected(), 1);
    EXPECT_EQ(worker->ManualSelected(), 1);
    EXPECT_EQ(worker->ReadmeSelected(), 0);
}

TEST_F(ComponentPages, ScreenshotOfTheIBMiPageWithASuiteTicked)
{
    Dist.WriteSetupIni(QStringLiteral("DownloadFiles=1\r\nInstall=CALL ZELINST/INSTALL\r\n"), kSuites);
    for (const char *scheme : {"Light", "Dark"}) {
        // Saved before Start, so that the new form is built with this scheme.
        TZelTheme::SaveColorScheme(QString::fromLatin1(scheme));
        Start();
        // Two clicks lead from the welcome page to page 3, the IBM i page.
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        ASSERT_EQ(frmSetup->Page(), 3);
        // Locks Product 2 and leaves Product 1 free, which gives the two rows compared below.
        Tick(QStringLiteral("Suite B"));
        // Puts the focus on the suite, so that neither of the two compared rows is drawn as the
        // focused one.
        frmSetup->vtlSystemi->SetFocusedNode(NodeNamed(QStringLiteral("Suite B")));
        QApplication::processEvents();
        const QImage shot = frmSetup->grab().toImage();
        // The picture is written to disk only if the variable names a folder; the checks below run
        // either way.
        if (const QString dir = qEnvironmentVariable("ZEL_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(dir).filePath(QStringLiteral("wizard-page3-suite-%1.png").arg(QString::fromLatin1(scheme))));
        // The locked product's row is drawn greyed: its text is paler (Light) or darker (Dark)
        // than that of a product the user may still tick.
        TZelVTL *tree = frmSetup->vtlSystemi;
        // Finds how strong a row's text is by its most extreme pixel: the lightest in the dark
        // scheme, the darkest in the light one. The left quarter of the row is skipped, so that
        // the check box does not count as text.
        const auto ink = [&](const char *AName) {
            const QRect row = tree->NodeRect(NodeNamed(QString::fromLatin1(AName)));
            const QImage cells = tree->viewport()->grab(row).toImage();
            // Starts at the far end of the scale, so that the first pixel already replaces it.
            double extreme = QByteArray(scheme) == "Dark" ? 0.0 : 1.0;
            for (int y = 0; y < cells.height(); ++y)
                for (int x = cells.width() / 4; x < cells.width(); ++x) {
                    const double l = cells.pixelColor(x, y).lightnessF();
                    extreme = QByteArray(scheme) == "Dark" ? std::max(extreme, l) : std::min(extreme, l);
                }
            return extreme;
        };
        // Greyed text lies nearer to the background. In the dark scheme its lightest pixel is thus
        // darker than that of the free product, and in the light scheme its darkest pixel is
        // lighter.
        if (QByteArray(scheme) == "Dark")
            EXPECT_LT(ink("Product 2"), ink("Product 1")) << scheme;
        else
            EXPECT_GT(ink("Product 2"), ink("Product 1")) << scheme;
        // The form must go before the next scheme is saved and a new form started with it.
        plat::TheApplication().DestroyForms();
    }
}
