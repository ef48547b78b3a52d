/*
 * Installs a copy of the demo folder into a temporary directory, through the harness and against a
 * simulated host that listens on this machine. The test checks the catalogue first, then selects
 * items and sets the connection, runs the worker to its end, and finally looks at the copied
 * documents, the host's objects and the programs the fake launcher recorded.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "testing/ibmihost/IbmiHost.h"
#include "engine/tests/WorkerHarness.h"

using namespace ztest;

namespace {

// The demo distribution that the run script starts the program from must install for real:
// its catalogue reads, its files are where the catalogue says, and a run against the simulated
// host restores the objects.
TEST(DemoDistribution, InstallsEverythingAgainstTheSimulatedHost)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dist = tmp.filePath("dist") + "/";
    QDir().mkpath(dist);
    const QDir demo(QStringLiteral(ZEL_SOURCE_DIR "/demo"));
    for (const QString &name : demo.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(demo.filePath(name), dist + name)) << name.toStdString();

    // Declared before the harness, so it is destroyed after it: the worker is gone before its
    // server goes away.
    ztest::IbmiHost host;
    ASSERT_NE(host.Port(), 0);

    WorkerHarness h(dist);
    TCompThread &w = h.Worker();
    ASSERT_EQ(w.CompCount(), 6);
    EXPECT_FALSE(w.DownloadFiles());
    EXPECT_FALSE(w.CDBrowser());
    for (int i = 0; i < w.CompCount(); ++i) {
        TComp *c = w.Comps(i);
        EXPECT_TRUE(QFile::exists(dist + c->FileName)) << c->FileName.toStdString();
        // Items that refer to COMMON stay unselected here, and the run must succeed without the
        // test choosing them.
        if (c->Reference != QLatin1String("COMMON"))
            c->Selected = true;
    }
    w.SetHost(QStringLiteral("127.0.0.1"));
    w.SetPort(host.Port());
    w.SetUserName(QStringLiteral("ZELUSER"));
    w.SetPassword(QStringLiteral("zelpass"));
    w.SetTimeout(10);
    w.SetManualPath(tmp.filePath("manuals"));
    w.SetReadMePath(tmp.filePath("readme"));
    w.SetCopyReadmeFile(true);

    ASSERT_TRUE(h.Run());
    // Comparing the whole vector demands exactly one end report, and that one successful.
    ASSERT_EQ(h.Finished, std::vector<bool>{true});
    EXPECT_TRUE(QFile::exists(tmp.filePath("manuals/FleetViewGuide.txt")));
    EXPECT_TRUE(QFile::exists(tmp.filePath("readme/ReleaseNotes.txt")));
    for (const char *file : {"INSTALL", "ZFLEET", "ZFLEETSRC"})
        EXPECT_TRUE(host.Object("ZELINST", file).has_value()) << file;
    EXPECT_EQ(h.Launcher->Started, QStringList{dist + "fleetview-setup.sh"});
}

} // namespace
