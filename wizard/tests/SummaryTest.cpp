// The summary of page 8 on the real form: its rows for a few selections and kinds of
// distribution, and the summary helper with the detail loader.

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/ImageList.h"
#include "controls/VerticalGrid.h"
#include "controls/untDetailLoader.h"
#include "controls/untHTMLDetail.h"
#include "wizard/tests/SetupFormFixture.h"
#include "wizard/untSummaryHelper.h"

namespace {

using Summary = SetupFormFixture;

// The grid's rows in display order: "[caption]" for a category row at the top level, and
// "  caption = value (image)" for an editor row below it.
QStringList GridRows(const plat::VerticalGrid *AGrid)
{
    // An empty value leaves two blanks after the equals sign: caption "Guide", no value and image
    // 2 give "  Guide =  (2)".
    QStringList rows;
    for (int i = 0; i < AGrid->RowCount(); ++i) {
        const plat::VerticalGridRow *row = AGrid->Rows(i);
        if (row->Class() == plat::RowClass::Category) {
            // Categories are expected at the top level. One below another row gets the word
            // "nested" in front and so fails the comparison.
            rows << (row->Parent() ? QStringLiteral("nested ") : QString()) + QLatin1Char('[') + row->Caption() + QLatin1Char(']');
        } else {
            // The cast is unchecked: a row that is not a category must be an EditorRow, so a
            // further kind of row needs a branch of its own here.
            const auto *editor = static_cast<const plat::EditorRow *>(row);
            rows << QStringLiteral("  %1 = %2 (%3)").arg(row->Caption(), editor->Value().toString()).arg(row->ImageIndex());
        }
    }
    return rows;
}

} // namespace

TEST_F(Summary, RowsForTheChoices)
{
    const struct {
        const char *Name;
        // Further lines for section Setup, each ending in its own line break because the item
        // count is appended directly after them.
        const char *Setup;
        std::initializer_list<TestItem> Items;
        // Ticked in this order, which the summary does not follow: the first case ticks Agent
        // before Viewer, yet Viewer, first in the catalogue, is listed first.
        std::initializer_list<const char *> Ticks;
        // The number in a category is the count of its items. Ticking Suite A, whose file entry
        // names PROD1 and PROD2, brings in both products, so with Product 3 the case shows three
        // individual products. The folder rows appear only in the download cases.
        QStringList Rows;
    } rows[] = {
        {"local, PC items only",
         "",
         {{"Viewer", "sysPC", "v.sh", "V"}, {"Tool", "sysPC", "t.sh", "T"}, {"Agent", "sysPC", "a.sh", "A"}},
         {"Agent", "Viewer"},
         {"[PC Components]", "[Individual Products (2)]", "  Viewer =  (11)", "  Agent =  (11)"}},
        {"download, PC items and documents",
         "DownloadFiles=1\r\n",
         {{"Viewer", "sysPC", "v.sh", "V"}, {"Guide", "sysManual", "g.pdf", ""}, {"Notes", "sysReadme", "n.txt", ""}},
         {"Viewer", "Guide", "Notes"},
         {"[PC Components]", "  Download Path: = /downloads (3)", "[Individual Products (1)]", "  Viewer =  (11)",
          "[Manuals]", "  Destination Path = /docs/manuals (6)", "[Manuals (1)]", "  Guide =  (2)", "[Readme Files]",
          "  Destination Path = /docs/readme (3)", "[Readme Files (1)]", "  Notes =  (4)"}},
        {"download, a suite, IBM i products and a PC item",
         "DownloadFiles=1\r\n",
         {{"Suite A", "sysSuite", "PROD1 PROD2", "SUITEA"},
          {"Suite B", "sysSuite", "PROD3", "SUITEB"},
          {"Product 1", "sysiSeries", "PROD1", "PROD1"},
          {"Product 2", "sysiSeries", "PROD2", "PROD2"},
          {"Product 3", "sysiSeries", "PROD3", "PROD3"},
          {"Viewer", "sysPC", "v.sh", "V"}},
         {"Suite A", "Product 3", "Viewer"},
         {"[IBM® i Connection Settings]", "  Download Path = /downloads (-1)", "  Host Name/Address = HOST1 (-1)",
          "  User Profile = QSECOFR (-1)", "  FTP Port = 990 (-1)", "  Timeout (Seconds) = 45 (-1)",
          "[IBM® i Software Suites (1)]", "  Suite A =  (9)", "[Individual Products (3)]", "  Product 1 =  (11)",
          "  Product 2 =  (11)", "  Product 3 =  (11)", "[PC Components]", "  Download Path: = /downloads (3)",
          "[Individual Products (1)]", "  Viewer =  (11)"}},
        {"local, an IBM i product and no suite",
         "",
         {{"Suite A", "sysSuite", "PROD1", "SUITEA"}, {"Product 1", "sysiSeries", "PROD1", "PROD1"},
          {"Product 2", "sysiSeries", "PROD2", "PROD2"}},
         {"Product 2"},
         {"[IBM® i Connection Settings]", "  Host Name/Address = HOST1 (-1)", "  User Profile = QSECOFR (-1)",
          "  FTP Port = 990 (-1)", "  Timeout (Seconds) = 45 (-1)", "[Individual Products (1)]", "  Product 2 =  (11)"}},
        {"disc, a PC item and a manual",
         "CDBrowser=1\r\n",
         {{"Viewer", "sysPC", "v.sh", "V"}, {"Guide", "sysManual", "g.pdf", ""}, {"Notes", "sysReadme", "n.txt", ""}},
         {"Viewer", "Guide"},
         {"[PC Components]", "[Individual Products (1)]", "  Viewer =  (11)", "[Manuals]", "[Manuals (1)]",
          "  Guide =  (2)"}},
    };
    for (const auto &row : rows) {
        // Written before Start, so that the forms created there find this case's distribution.
        Dist.WriteSetupIni(QString::fromLatin1(row.Setup), row.Items);
        // The stray blanks are deliberate: the summary must show "  /downloads " as "/downloads".
        StoreFolders({{"DownloadPath", QStringLiteral("  /downloads ")},
                      {"ManualPath", QStringLiteral("/docs/manuals  ")},
                      {"ReadmePath", QStringLiteral("/docs/readme")}});
        Start();
        // Without IBM i products nothing fills in the PC folder of a download.
        if (frmSetup->edtPCDownloadPath->text().isEmpty())
            frmSetup->edtPCDownloadPath->setText(QStringLiteral(" /downloads"));
        for (const char *name : row.Ticks)
            Tick(QString::fromUtf8(name));
        // Cases with IBM i products halt on page 7, where the connection fields have to be filled
        // in first; the others go straight to page 8.
        NextUntilPage(8);
        if (frmSetup->Page() == 7) {
            // Blanks and lower case are deliberate here as well: " host1 " must appear as HOST1,
            // and the user name as QSECOFR.
            frmSetup->edtHost->setText(QStringLiteral(" host1 "));
            frmSetup->edtUserName->setText(QStringLiteral(" qsecofr "));
            frmSetup->edtPassword->setText(QStringLiteral("secret"));
            frmSetup->edtFTPPort->setValue(990);
            frmSetup->edtTimeout->setValue(45);
            frmSetup->chkVerify->setChecked(false);
            NextUntilPage(8);
        }
        ASSERT_EQ(frmSetup->Page(), 8) << row.Name;
        const QStringList shown = GridRows(frmSetup->gridSummary);
        EXPECT_EQ(shown, row.Rows) << row.Name;
        // The password typed on page 7 must not turn up in any row, neither as a caption nor as a
        // value.
        EXPECT_FALSE(shown.join(QLatin1Char(' ')).contains(QStringLiteral("secret"))) << row.Name;
        // The next case needs forms built from its own distribution. After the last case TearDown
        // destroys the forms again, so DestroyForms must cope with there being none.
        plat::TheApplication().DestroyForms();
    }
}

TEST_F(Summary, BackAndNextShowTheCurrentChoicesOnce)
{
    Dist.WriteSetupIni(QString(), {{"Viewer", "sysPC", "v.sh", "V"}, {"Tool", "sysPC", "t.sh", "T"}});
    Start();
    Tick(QStringLiteral("Viewer"));
    NextUntilPage(8);
    ASSERT_EQ(frmSetup->Page(), 8);
    // Going back, ticking a second item and returning must rebuild the rows. If they were
    // appended, the category with the count 1 would still be there in front of the one with 2.
    QTest::mouseClick(frmSetup->btnBack, Qt::LeftButton);
    Tick(QStringLiteral("Tool"));
    NextUntilPage(8);
    EXPECT_EQ(GridRows(frmSetup->gridSummary),
              QStringList({"[PC Components]", "[Individual Products (2)]", "  Viewer =  (11)", "  Tool =  (11)"}));
    // The rows' pictures come from the form's image list; the categories' index lies outside it.
    EXPECT_EQ(frmSetup->gridSummary->Images(), frmSetup->imgList.get());
    // Twelve pictures make 0 to 11 the valid indexes, so the 11 of an individual product is the
    // last one.
    EXPECT_EQ(frmSetup->imgList->Count(), 12);
    EXPECT_FALSE(frmSetup->imgList->IsValidIndex(frmSetup->gridSummary->Rows(0)->ImageIndex()));
}

TEST_F(Summary, TheHelperLoadsDetailTreesForTheLoaderWhileTheProgramRuns)
{
    // Registered for detail trees from the start (the fixture's) to the end of the program.
    TDetailLoaderItem *item = GetDetailLoader()->ItemByClass(typeid(THTMLDetail));
    // The item is dereferenced next, so a missing registration has to end the test here.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(GUIDToText(item->GUID()).toUpper(), QString::fromUtf16(kSummaryHelperGUID));

    plat::VerticalGrid grid;
    // A title and a value alone produce no rows: without children the root does not even get a
    // category. The grid therefore stays empty and can be used again for the next load.
    THTMLDetail childless(QStringLiteral("Title"), QStringLiteral("Value"));
    GetDetailLoader()->LoadDetail(&childless, &grid, -1, plat::GridStyles());
    EXPECT_EQ(grid.RowCount(), 0);

    // A titled root gets a category of its own, with its leaves; a child with children follows
    // as a top-level category, after its parent's rows.
    THTMLDetail root(QStringLiteral("Root"));
    root.Add(QStringLiteral("Leaf"), QStringLiteral("1"), 6, clDefault, TFontStyles(), QString());
    // Added between the two leaves on purpose: "Last" comes after it in the tree but must be shown
    // before it, with the rows of its parent.
    THTMLDetail *group = root.Add(QStringLiteral("Group"), QString(), 5, clDefault, TFontStyles(), QString());
    group->Add(QStringLiteral("Inner"), QStringLiteral("2"), 4, clDefault, TFontStyles(), QString());
    root.Add(QStringLiteral("Last"), QString(), -1, clDefault, TFontStyles(), QString());
    GetDetailLoader()->LoadDetail(&root, &grid, -1, plat::GridStyles());
    EXPECT_EQ(GridRows(&grid), QStringList({"[Root]", "  Leaf = 1 (6)", "  Last =  (-1)", "[Group]", "  Inner = 2 (4)"}));

    FinalizeUnits();
    // The lookup is made anew, since the item found at the start belongs to a registration that
    // has ended.
    EXPECT_EQ(GetDetailLoader()->ItemByClass(typeid(THTMLDetail)), nullptr);
    // TearDown calls FinalizeUnits once more, so the units are initialised again to keep the calls
    // in pairs.
    InitializeUnits();
}
