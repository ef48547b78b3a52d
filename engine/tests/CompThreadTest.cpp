/*
 * Checks the worker thread at two levels. The first tests use TCompThread as a plain catalogue,
 * never started: they add items and check counts, lookups, removal and the progress total. The
 * CompThreadRun tests start it through a WorkerHarness, which records statuses, progress, end
 * reports and launches, and whose handlers can throw or cancel in the middle of a run. A run goes
 * from downloads to document copies, extraction, the IBM i step and the PC setups, and the last
 * two tests pin that order by stopping or failing it part-way.
 */
#include <stdexcept>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "engine/tests/WorkerHarness.h"
#include "testing/ibmihost/IbmiHost.h"
#include "testing/zip/zipfixture.h"

using namespace ztest;

// The expected totals fit a base of 1, plus 8 for a binary IBM i item or 7 for an ASCII one, plus
// 2 for a PC item. Binary IBM i and PC together give 1 + 8 + 2 = 11. Items that are not selected
// add nothing.
TEST(CompThread, ProgressMaxCountsTheOverallSteps)
{
    struct Item {
        TSystemType Type;
        TipwTFTPTransferModes Mode;
        bool Selected;
    };
    struct Row {
        const char *Name;
        std::vector<Item> Items;
        int Expected;
    };
    const Row rows[] = {
        {"nothing selected", {{sysiSeries, tmBinary, false}, {sysPC, tmBinary, false}}, 1},
        {"one binary IBM i item", {{sysiSeries, tmBinary, true}}, 9},
        {"one ASCII IBM i item", {{sysiSeries, tmASCII, true}}, 8},
        {"one PC item", {{sysPC, tmBinary, true}}, 3},
        {"binary IBM i and PC", {{sysiSeries, tmBinary, true}, {sysPC, tmBinary, true}}, 11},
        {"default-mode IBM i item counts as binary", {{sysiSeries, tmDefault, true}}, 9},
        {"manuals, readme files and suites add nothing",
         {{sysManual, tmBinary, true}, {sysReadMe, tmBinary, true}, {sysSuite, tmBinary, true}},
         1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TestDistribution dist;
        TCompThread worker(dist.Path());
        int n = 0;
        // The counter gives the items distinct names, C1, C2 and so on.
        for (const Item &item : row.Items)
            AddItem(worker, QStringLiteral("C%1").arg(++n), item.Type, item.Selected, item.Mode);
        EXPECT_EQ(worker.ProgressMax(), row.Expected);
    }
}

// The accessors for one kind count within that kind, in catalogue order: ProdB is the fourth item
// of the catalogue but IBM i item 1.
TEST(CompThread, PerKindAccessOnAMixedCatalogue)
{
    TestDistribution dist;
    TCompThread w(dist.Path());
    AddItem(w, QStringLiteral("Suite"), sysSuite, true);
    AddItem(w, QStringLiteral("ProdA"), sysiSeries, true);
    AddItem(w, QStringLiteral("Viewer"), sysPC);
    AddItem(w, QStringLiteral("ProdB"), sysiSeries);
    AddItem(w, QStringLiteral("Guide"), sysManual, true);
    AddItem(w, QStringLiteral("Notes"), sysReadMe);

    EXPECT_EQ(w.CompCount(), 6);
    EXPECT_EQ(w.iSeriesComp(0)->Name, QStringLiteral("ProdA"));
    EXPECT_EQ(w.iSeriesComp(1)->Name, QStringLiteral("ProdB"));
    // An index outside its kind gives a null pointer, above the range as well as below it, so
    // callers can loop until null. Comps() further down throws instead.
    EXPECT_EQ(w.iSeriesComp(2), nullptr);
    EXPECT_EQ(w.iSeriesComp(-1), nullptr);
    EXPECT_EQ(w.PCComps(0)->Name, QStringLiteral("Viewer"));
    EXPECT_EQ(w.PCComps(1), nullptr);
    EXPECT_EQ(w.ManualComp(0)->Name, QStringLiteral("Guide"));
    EXPECT_EQ(w.ReadmeComp(0)->Name, QStringLiteral("Notes"));
    EXPECT_EQ(w.SuiteComp(0)->Name, QStringLiteral("Suite"));
    EXPECT_EQ(w.SuiteComp(1), nullptr);

    EXPECT_EQ(w.iSeriesCount(), 2); // suites are not IBM i items
    EXPECT_EQ(w.iSeriesSelected(), 1);
    EXPECT_EQ(w.PCCount(), 1);
    EXPECT_EQ(w.PCSelected(), 0);
    EXPECT_EQ(w.ManualSelected(), 1);
    EXPECT_EQ(w.ReadMeCount(), 1);
    EXPECT_EQ(w.ReadmeSelected(), 0);
    EXPECT_EQ(w.SuiteCount(), 1);
    EXPECT_EQ(w.SuiteSelected(), 1);

    // Comps() indexes the whole catalogue. With six items, 5 is the last valid index, and 6 and -1
    // both raise.
    EXPECT_EQ(w.Comps(5)->Name, QStringLiteral("Notes"));
    EXPECT_THROW(w.Comps(6), EArgumentOutOfRangeException);
    EXPECT_THROW(w.Comps(-1), EArgumentOutOfRangeException);

    TCompThread empty(dist.Path());
    EXPECT_EQ(empty.GetPCComp(0), nullptr);
}

// Two lookups with different rules: IndexOfName compares case exactly, while IndexOfComp and
// DeleteComp match the name of the given item without regard to case.
TEST(CompThread, NameLookupDeleteAndClear)
{
    TestDistribution dist;
    TCompThread w(dist.Path());
    AddItem(w, QStringLiteral("Alpha"), sysiSeries);
    TComp *beta = AddItem(w, QStringLiteral("Beta"), sysPC);

    // A separate object that is never added to the catalogue. That it finds Beta shows that items
    // are matched by name and not by address.
    TComp probe;
    probe.Name = QStringLiteral("BETA");
    EXPECT_EQ(w.IndexOfName(QStringLiteral("BETA")), -1);
    EXPECT_EQ(w.IndexOfName(QStringLiteral("Beta")), 1);
    EXPECT_EQ(w.IndexOfComp(&probe), 1);

    int index = 0;
    // Removal hands ownership to the caller and sets the index the item had. When there is no
    // match, the result is null and the index is -1, as the second call shows.
    std::unique_ptr<TComp> removed = w.DeleteComp(&probe, &index);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(removed.get(), beta); // handed back alive, not freed
    EXPECT_EQ(removed->Name, QStringLiteral("Beta"));
    EXPECT_EQ(w.CompCount(), 1);
    EXPECT_EQ(w.DeleteComp(&probe, &index), nullptr);
    EXPECT_EQ(index, -1);
    // Without asking for the index the item still comes back alive.
    TComp *alpha = w.GetComp(0);
    probe.Name = QStringLiteral("alpha");
    // The assignment frees the Beta item held until now, so the pointer beta must not be used
    // after this line.
    removed = w.DeleteComp(&probe);
    EXPECT_EQ(removed.get(), alpha);
    EXPECT_EQ(removed->Name, QStringLiteral("Alpha"));
    EXPECT_EQ(w.CompCount(), 0);

    AddItem(w, QStringLiteral("Gamma"), sysPC);
    w.Clear();
    EXPECT_EQ(w.CompCount(), 0);
}

// An item has to meet both conditions: it is an IBM i item, and its reference is exactly COMMON in
// upper case. The lower-case reference and the PC item each fail one of them.
TEST(CompThread, SelectCommoniSeriesSelectsOnlyIBMiItemsMarkedCommon)
{
    TestDistribution dist;
    TCompThread w(dist.Path());
    TComp *common = AddItem(w, QStringLiteral("Base"), sysiSeries, false, tmBinary, QStringLiteral("COMMON"));
    TComp *lower = AddItem(w, QStringLiteral("Low"), sysiSeries, false, tmBinary, QStringLiteral("common"));
    TComp *pc = AddItem(w, QStringLiteral("Tool"), sysPC, false, tmBinary, QStringLiteral("COMMON"));
    w.SelectCommoniSeries();
    EXPECT_TRUE(common->Selected);
    EXPECT_FALSE(lower->Selected);
    EXPECT_FALSE(pc->Selected);
}

// The shortest complete run. It still announces the copy step and ends with the step "Setup
// Complete", but only the latter is logged.
TEST(CompThreadRun, NothingSelectedEndsWithSetupComplete)
{
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    h.Worker().SetManualPath(QStringLiteral("/somewhere/manuals"));
    h.Worker().SetReadMePath(QStringLiteral("/somewhere/readme"));
    ASSERT_TRUE(h.Run());

    // Comparing the whole vector checks two things at once: exactly one end report came, and it
    // reported success.
    ASSERT_EQ(h.Finished, std::vector<bool>{true});
    EXPECT_EQ(h.StatusTexts(), QStringList({"Copying Manuals And Readme Files", "Setup Complete"}));
    ASSERT_EQ(h.Statuses.size(), 2u);
    EXPECT_TRUE(h.Statuses[1].Step);
    const auto log = h.LogEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Kind, QStringLiteral("Complete"));
    EXPECT_EQ(log[0].Text, QStringLiteral("Setup Complete"));
    // The log as it stood at the end report equals the final log, so nothing is written after a
    // normal end report.
    EXPECT_EQ(h.LogAtFinish, h.Worker().Log());
    // The pause is taken on the harness's clock, which adds up the requested time.
    EXPECT_EQ(h.Clock->Slept, 1000);
    EXPECT_FALSE(h.ReportOffMainThread);

    // A local distribution installs from the program folder; unused document folders are emptied.
    EXPECT_EQ(h.Worker().DownloadPath() + QLatin1Char('/'), dist.Path());
    EXPECT_TRUE(h.Worker().ManualPath().isEmpty());
    EXPECT_TRUE(h.Worker().ReadMePath().isEmpty());
    EXPECT_FALSE(h.Worker().Active());
    EXPECT_TRUE(h.Worker().Stopped());
}

// Run() still succeeds, because it tells whether the thread ended and not whether the setup did. A
// worker terminated beforehand does not even send an end report.
TEST(CompThreadRun, TerminatedBeforeItStartsSendsNothing)
{
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    h.Worker().Terminate();
    ASSERT_TRUE(h.Run());
    EXPECT_TRUE(h.Statuses.empty());
    EXPECT_TRUE(h.Finished.empty());
    EXPECT_TRUE(h.Worker().Log().isEmpty());
}

// Three kinds of throw must all end as one Error line and a failed end report: the Exception
// class, a standard exception, and a value of any other type, which has no message to show.
TEST(CompThreadRun, AnyExceptionOfAStepIsLoggedAndFailsTheRun)
{
    struct Row {
        const char *Name;
        std::function<void()> Raise;
        const char *Logged;
    };
    // Control characters in an exception message become blanks, with a run of them giving a single
    // one: the CR LF pair before "now" leaves one space. This differs from ordinary log texts,
    // where they are shown as hex codes.
    const Row rows[] = {
        {"system exception", [] { throw Exception(QStringLiteral("Disk\tfull\r\nnow")); }, "Disk full now"},
        {"standard-library error", [] { throw std::out_of_range("index 7 out of range"); }, "index 7 out of range"},
        {"anything else", [] { throw 42; }, "Unknown error"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TestDistribution dist;
        WorkerHarness h(dist.Path());
        // The status handler runs inside the last step; what it raises comes back to the worker.
        h.OnStatus = [&](const StatusReport &AStatus) {
            if (AStatus.Step)
                row.Raise();
        };
        ASSERT_TRUE(h.Run());

        ASSERT_EQ(h.Finished, std::vector<bool>{false});
        const auto log = h.LogEntries();
        // The first line was already logged when the status handler threw, so the error comes
        // second.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].Kind, QStringLiteral("Error"));
        EXPECT_EQ(log[1].Text, QString::fromUtf8(row.Logged));
        // The two are the copy announcement and the final step, whose handler threw after the
        // harness had recorded it.
        EXPECT_EQ(h.Statuses.size(), 2u); // the failure itself sends no status
    }
}

// The end report has already gone out as a success when its handler throws, so the failure can
// only be seen in the log. No second end report follows.
TEST(CompThreadRun, AnExceptionOfTheEndReportIsLoggedAndTheThreadEnds)
{
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    h.OnFinished = [](bool) { throw std::runtime_error("handler broke"); };
    ASSERT_TRUE(h.Run());
    ASSERT_EQ(h.Finished, std::vector<bool>{true});
    const auto log = h.LogEntries();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].Kind, QStringLiteral("Error"));
    EXPECT_EQ(log[1].Text, QStringLiteral("handler broke"));
    // Cancelling a worker whose thread has already ended must return true and not wait for
    // anything.
    EXPECT_TRUE(h.Cancel());
}

TEST(CompThreadRun, ACancelDuringTheRunSendsNoEndReport)
{
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    // The wizard cancels while the worker waits on its last status report.
    h.OnStatus = [&](const StatusReport &) { h.Worker().Terminate(); };
    ASSERT_TRUE(h.Run());
    // The handler terminates on the first report, so "Setup Complete", which a full run would send
    // second, never comes.
    EXPECT_EQ(h.Statuses.size(), 1u);
    EXPECT_TRUE(h.Finished.empty());
    EXPECT_TRUE(h.Cancel());
}

// The run itself selects the common items, and only if another IBM i item is chosen. Base starts
// out unselected in both rows.
TEST(CompThreadRun, CommonIBMiItemsJoinWhenAnIBMiProductIsChosen)
{
    struct Row {
        const char *Name;
        TSystemType Chosen;
        bool CommonSelected;
    };
    const Row rows[] = {
        {"IBM i product chosen", sysiSeries, true},
        {"only a PC item chosen", sysPC, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TestDistribution dist;
        WorkerHarness h(dist.Path());
        TComp *common = AddItem(h.Worker(), QStringLiteral("Base"), sysiSeries, false, tmBinary, QStringLiteral("COMMON"));
        AddItem(h.Worker(), QStringLiteral("Chosen"), row.Chosen, true);
        ASSERT_TRUE(h.Run());
        EXPECT_EQ(common->Selected, row.CommonSelected);
        // No host is set here, so the outcome is left open. What counts is that exactly one end
        // report arrives.
        EXPECT_EQ(h.Finished.size(), 1u);
    }
}

// The wizard cancels while the worker waits on one report of a step: that step ends at its next
// check, no later step begins, nothing goes to the host afterwards, and no end report follows.
TEST(CompThreadRun, ACancelInAnyStepEndsTheRunThereAndSendsNothingMoreToTheHost)
{
    struct Row {
        const char *Step;
        const char *Report;     // the status or progress text whose report the cancel comes in
        bool Extracted;         // the IBM i files are in the download folder afterwards
        bool HostUsed;          // the IBM i step ran (before the cancel)
        bool Copied;            // the manual was copied over its old copy
        QStringList Launched;
    };
    // The rows follow the order of the run, so each later row shows more work done. A cancel in
    // the copy report leaves the old manual, while from the extraction on the new one is in place.
    // In the last row the cancel comes in the report for Setup A, which is still launched, but
    // Setup B is not.
    const Row rows[] = {
        {"copies", "Copying Manuals And Readme Files", false, false, false, {}},
        {"extraction", "Extracting File 1 of 2", false, false, true, {}},
        {"IBM i step, before the log-on", "Connecting To 127.0.0.1", true, false, true, {}},
        {"PC setups", "Launching Setup For Setup A", true, true, true, {"%d/A.sh"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Step);
        // A new host for each row, so its connections and commands start from none. It is declared
        // before the harness and therefore outlives the worker that talks to it.
        ztest::IbmiHost host;
        TestDistribution dist;
        dist.WriteSetupIni({{QStringLiteral("DownloadFiles"), QStringLiteral("1")}},
                           {{QStringLiteral("Common Objects"), QStringLiteral("sysiSeries"), QStringLiteral("INSTALL"),
                             QStringLiteral("COMMON")},
                            {QStringLiteral("Product B"), QStringLiteral("sysiSeries"), QStringLiteral("PRODB"), {}},
                            {QStringLiteral("Setup A"), QStringLiteral("sysPC"), QStringLiteral("A.sh"), {}},
                            {QStringLiteral("Setup B"), QStringLiteral("sysPC"), QStringLiteral("B.sh"), {}},
                            {QStringLiteral("Guide"), QStringLiteral("sysManual"), QStringLiteral("Guide.pdf"), {}}});
        // Every file is already downloaded, and the user declines to fetch them again.
        const QString downloads = dist.FilePath(QStringLiteral("downloads"));
        QDir().mkpath(downloads);
        ztest::WriteZip(downloads + QStringLiteral("/INSTALL.zip"), {{QStringLiteral("INSTALL"), QByteArray("saved")}});
        ztest::WriteZip(downloads + QStringLiteral("/PRODB.zip"), {{QStringLiteral("PRODB"), QByteArray(2 << 20, 'p')}});
        dist.WriteFile(QStringLiteral("downloads/A.sh"));
        dist.WriteFile(QStringLiteral("downloads/B.sh"));
        dist.WriteFile(QStringLiteral("Guide.pdf"), "new");
        dist.WriteFile(QStringLiteral("manuals/Guide.pdf"), "old");

        WorkerHarness h(dist.Path());
        // Answers no when asked whether to fetch the existing files again, so the run goes on with
        // the archives written above.
        h.Question->Answer = false;
        TCompThread &w = h.Worker();
        // The common item is left out on purpose: the run adds it because Product B is chosen.
        // That makes two archives, hence "Extracting File 1 of 2".
        for (int i = 0; i < w.CompCount(); ++i)
            w.Comps(i)->Selected = w.Comps(i)->Reference != QLatin1String("COMMON");
        w.SetDownloadPath(downloads);
        w.SetManualPath(dist.FilePath(QStringLiteral("manuals")));
        w.SetHost(QStringLiteral("127.0.0.1"));
        w.SetPort(host.Port());
        w.SetUserName(QStringLiteral("ZELUSER"));
        w.SetPassword(QStringLiteral("zelpass"));
        w.SetTimeout(10);
        const QString trigger = QString::fromUtf8(row.Report);
        QStringList commandsAtCancel;
        // Runs on the main thread while the worker waits for its report to be served, so the
        // worker sends nothing while the commands are being collected. The check for Terminated
        // keeps the snapshot from being taken twice if the same text comes again.
        auto cancel = [&](const QString &AText) {
            if (AText == trigger && !w.Terminated()) {
                for (const ztest::ConnectionRecord &c : host.Connections())
                    commandsAtCancel += c.Commands;
                w.Terminate();
            }
        };
        // The trigger text may arrive as a status or as a progress report, so both handlers look
        // for it.
        h.OnStatus = [&](const StatusReport &AStatus) { cancel(AStatus.Text); };
        h.OnProgress = [&](const ProgressReport &AProgress) { cancel(AProgress.Text); };

        ASSERT_TRUE(h.Run(std::chrono::seconds(30)));
        // Without this check a changed report text would let the run finish uncancelled, and the
        // failures below would point to the wrong cause.
        ASSERT_TRUE(w.Terminated()) << "the report never came";
        EXPECT_TRUE(h.Finished.empty());
        // In the extraction row neither file may exist, including the one whose extraction had
        // been announced when the cancel came.
        EXPECT_EQ(QFileInfo::exists(downloads + QStringLiteral("/INSTALL")), row.Extracted);
        EXPECT_EQ(QFileInfo::exists(downloads + QStringLiteral("/PRODB")), row.Extracted);
        QFile manual(dist.FilePath(QStringLiteral("manuals/Guide.pdf")));
        ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
        EXPECT_EQ(manual.readAll(), row.Copied ? QByteArray("new") : QByteArray("old"));
        QStringList commands;
        for (const ztest::ConnectionRecord &c : host.Connections())
            commands += c.Commands;
        // Equal lists mean that the host received no further command after the cancel, not even to
        // tidy up.
        EXPECT_EQ(commands, commandsAtCancel);
        // When the IBM i step runs to its end, it does so over a single connection. A cancel at
        // "Connecting To" comes before any connection is made.
        EXPECT_EQ(host.ConnectionCount(), row.HostUsed ? 1 : 0);
        // replaceInStrings changes the list in place, and the row is const, so it works on a copy.
        // %d stands for the download folder, which differs from row to row.
        EXPECT_EQ(h.Launcher->Started, QStringList(row.Launched).replaceInStrings(QStringLiteral("%d"), downloads));
    }
}

// An error that ends the download step (here: no download folder to create) fails the run, but
// the documents that come from the distribution are copied all the same; the host and the PC
// setups are not reached.
TEST(CompThreadRun, AFailedDownloadStillCopiesTheDocuments)
{
    // The host is running and reachable, so the zero connections checked at the end come from the
    // run's decision and not from a failed attempt.
    ztest::IbmiHost host;
    TestDistribution dist;
    dist.WriteSetupIni({{QStringLiteral("DownloadFiles"), QStringLiteral("1")}},
                       {{QStringLiteral("Product"), QStringLiteral("sysiSeries"), QStringLiteral("PROD"), QStringLiteral("PROD")},
                        {QStringLiteral("Viewer"), QStringLiteral("sysPC"), QStringLiteral("Viewer.sh"), QStringLiteral("VIEWER")},
                        {QStringLiteral("Guide"), QStringLiteral("sysManual"), QStringLiteral("Guide.pdf"), {}},
                        {QStringLiteral("Notes"), QStringLiteral("sysReadme"), QStringLiteral("Notes.txt"), {}}});
    dist.WriteFile(QStringLiteral("Guide.pdf"), "guide");
    dist.WriteFile(QStringLiteral("Notes.txt"), "notes");
    const QString manuals = dist.FilePath(QStringLiteral("manuals"));
    const QString readmes = dist.FilePath(QStringLiteral("readme"));

    WorkerHarness h(dist.Path());
    TCompThread &w = h.Worker();
    for (int i = 0; i < w.CompCount(); ++i)
        w.Comps(i)->Selected = true;
    // An empty path is what makes the download step fail, with "Unable to create directory".
    w.SetDownloadPath(QString());
    w.SetManualPath(manuals);
    w.SetReadMePath(readmes);
    w.SetHost(QStringLiteral("127.0.0.1"));
    w.SetPort(host.Port());
    w.SetUserName(QStringLiteral("ZELUSER"));
    w.SetPassword(QStringLiteral("zelpass"));
    w.SetTimeout(10);
    ASSERT_TRUE(h.Run());

    // The copies succeed afterwards, but the run stays failed and there is still just one end
    // report.
    EXPECT_EQ(h.Finished, std::vector<bool>{false});
    QStringList log;
    for (const LogEntry &entry : h.LogEntries())
        log << entry.Kind + QStringLiteral(": ") + entry.Text;
    // The whole log is compared, order included: the error comes first, then the two copies, and
    // no "Setup Complete" line. Passing both folders in one arg() call replaces the two markers in
    // a single pass, so a percent sign in a path cannot be taken for a marker.
    EXPECT_EQ(log.join(QLatin1Char('\n')).toStdString(),
              QStringLiteral("Error: Unable to create directory\n"
                             "Complete: Manual \"Guide.pdf\" Copied To '%1' OK\n"
                             "Complete: Readme File \"Notes.txt\" Copied To '%2' OK")
                  .arg(manuals, readmes)
                  .toStdString());
    const std::pair<QString, QByteArray> copies[] = {{manuals + QStringLiteral("/Guide.pdf"), "guide"},
                                                     {readmes + QStringLiteral("/Notes.txt"), "notes"}};
    // The log lines alone would not prove the copies, so the contents are read back from the
    // target folders.
    for (const auto &[path, content] : copies) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        EXPECT_EQ(file.readAll(), content);
    }
    // With the download failed, neither the IBM i step nor the PC setup begins, although both
    // items are selected.
    EXPECT_EQ(host.ConnectionCount(), 0);
    EXPECT_TRUE(h.Launcher->Started.isEmpty());
}
