/*
 * Runs the worker on a distribution marked as a disc browser and checks that it reports success
 * without making a folder, taking the program folder as its download path.
 */
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "engine/tests/WorkerHarness.h"

using namespace ztest;

TEST(CompThreadRun, ADiscBrowserInstallsFromTheProgramFolderWithoutFoldersOrCopies)
{
    TestDistribution dist;
    dist.WriteFile(QStringLiteral("docs/Guide.pdf"));
    dist.WriteSetupIni({{QStringLiteral("CDBrowser"), QStringLiteral("1")}},
                       {{QStringLiteral("Guide"), QStringLiteral("sysManual"), QStringLiteral("Guide.pdf"),
                         QString(), QStringLiteral("docs")}});
    TestDistribution target;
    const QString manuals = target.FilePath(QStringLiteral("manuals"));

    WorkerHarness h(dist.Path());
    ASSERT_TRUE(h.Worker().CDBrowser());
    ASSERT_EQ(h.Worker().CompCount(), 1);
    // Selected, so that the missing manuals folder below cannot come from an empty choice.
    h.Worker().Comps(0)->Selected = true;
    h.Worker().SetManualPath(manuals + QLatin1Char('/'));
    h.Worker().SetDownloadPath(target.FilePath(QStringLiteral("downloads")));
    ASSERT_TRUE(h.Run());

    EXPECT_EQ(h.Finished, std::vector<bool>{true});
    EXPECT_EQ(h.StatusTexts(), QStringList{QStringLiteral("Setup Complete")});
    // The path set above has been replaced by the program folder, held without the trailing slash
    // that dist.Path() has.
    EXPECT_EQ(h.Worker().DownloadPath() + QLatin1Char('/'), dist.Path());
    EXPECT_EQ(h.Worker().ManualPath(), manuals + QLatin1Char('/')); // not tidied: no folder step ran
    EXPECT_FALSE(QFileInfo::exists(manuals));
}
