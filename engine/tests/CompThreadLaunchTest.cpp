/*
 * Runs the worker's setup launching against real child processes and checks what ran, in which
 * order and with what outcome. A test lays out a temporary distribution, fills it with small shell
 * scripts, selects items on the worker and calls Run through the harness. The scripts append to a
 * shared journal file, so the evidence comes from the processes themselves, while the harness
 * collects log entries, progress reports and the finish result. Scripts and any setup ini are
 * written before Run, and the real launcher is put in place before it too.
 */
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "engine/tests/WorkerHarness.h"

using namespace ztest;

namespace {

// Items carrying this reference compete for the first start. The comparison is case-sensitive, as
// the row with "fleetview" in small letters shows.
const QString kFleetView = QStringLiteral("FLEETVIEW");

// Setup "programs" are shell scripts that note their start and end in one journal, so the
// journal shows the order and that each setup ended before the next one began.
class SetupJournal {
public:
    // Only the path is fixed here. The file itself appears when the first script appends to it, so
    // a run that starts nothing leaves no journal.
    explicit SetupJournal(const TestDistribution &ADist) : FFile(ADist.FilePath(QStringLiteral("journal.txt"))) {}

    // AName and the journal path go between single quotes in the script, so neither may contain a
    // single quote; APath may, since it is never written into the script. A failed ASSERT leaves
    // only this function, and the calling test carries on.
    void WriteSetup(const QString &APath, const QString &AName, int AExitCode = 0) const
    {
        // Callers may name a sub-folder that does not exist yet, and opening the file would fail
        // without it.
        QDir().mkpath(QFileInfo(APath).absolutePath());
        QFile file(APath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The sleep between the two echoes makes an overlap visible: if B started while A was
        // still running, "start B" would land before "end A" and the order comparison would fail.
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "echo 'start %1' >> '%2'\n"
                                  "sleep 0.2\n"
                                  "echo 'end %1' >> '%2'\n"
                                  "exit %3\n")
                       .arg(AName, FFile)
                       .arg(AExitCode)
                       .toUtf8());
        // Closing flushes the script and releases the write handle; Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }

    // A journal that cannot be opened reads as an empty list, which is how the rows expecting no
    // start at all compare equal to {}.
    QStringList Lines() const
    {
        QFile file(FFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString FFile;
};

// Builds the journal of setups that ran strictly in sequence: Ran({"F", "A"}) gives "start F",
// "end F", "start A", "end A".
QStringList Ran(std::initializer_list<const char *> ANames)
{
    QStringList result;
    for (const char *name : ANames)
        result << QStringLiteral("start %1").arg(QLatin1String(name)) << QStringLiteral("end %1").arg(QLatin1String(name));
    return result;
}

// Kind and text must both match in full. Position and repeats are not looked at, so this shows
// that a line was logged, not when or how often.
bool HasLine(const WorkerHarness &AHarness, const QString &AKind, const QString &AText)
{
    const std::vector<LogEntry> log = AHarness.LogEntries();
    return std::any_of(log.begin(), log.end(), [&](const LogEntry &e) { return e.Kind == AKind && e.Text == AText; });
}

IniItem PCItem(const QString &AName, const QString &AFile, const QString &AFolder = QString())
{
    IniItem item;
    item.Name = AName;
    item.Type = QStringLiteral("sysPC");
    item.File = AFile;
    item.Folder = AFolder;
    return item;
}

// Runs the worker with the real launcher, so the scripts actually run.
void UseRealLauncher(WorkerHarness &AHarness)
{
    AHarness.Worker().SetLauncher(std::make_unique<TProcessLauncher>());
    // The launcher this pointer referred to has just been replaced in the worker, so it is cleared
    // and must not be used after this call.
    AHarness.Launcher = nullptr;
}

} // namespace

TEST(CompThreadLaunch, SetupsRunOneAfterAnotherFleetViewFirst)
{
    // Missing writes no file at all, while NotExecutable writes one without adding the execute
    // permission. The first is reported as not found, the second as a launch error.
    enum class File { Present, Missing, NotExecutable };
    struct Item {
        const char *Name;
        QString Reference;
        bool Selected = true;
        File State = File::Present;
    };
    struct Row {
        const char *Name;
        std::vector<Item> Items;
        QStringList Journal;
        bool Result;
        // %1 stands for the distribution path, known only once the row's own distribution exists.
        // The item name follows it directly, with no separator added.
        QString ErrorLine; // the Error line that ends a failed run
    };
    // In the first row the list order is A, Unchosen, B, F. F is taken first for its reference,
    // then A and B follow in list order and Unchosen is skipped, giving F, A, B. A surplus
    // FLEETVIEW item is passed over silently: the run still counts as a success.
    const Row rows[] = {
        {"FLEETVIEW last of three starts first, the others in list order",
         {{"A", {}}, {"Unchosen", {}, false}, {"B", {}}, {"F", kFleetView}},
         Ran({"F", "A", "B"}),
         true,
         {}},
        {"a second FLEETVIEW item never starts",
         {{"F1", kFleetView}, {"A", {}}, {"F2", kFleetView}},
         Ran({"F1", "A"}),
         true,
         {}},
        {"fleetview in small letters starts in the second pass",
         {{"A", {}}, {"f", QStringLiteral("fleetview")}, {"F", kFleetView}},
         Ran({"F", "A", "f"}),
         true,
         {}},
        {"the second of three missing: the first ran to its end, the third never starts",
         {{"A", {}}, {"M", {}, true, File::Missing}, {"C", {}}},
         Ran({"A"}),
         false,
         QStringLiteral("Setup File For M Not Found [%1M]")},
        {"a missing FLEETVIEW setup stops before any other",
         {{"A", {}}, {"F", kFleetView, true, File::Missing}},
         {},
         false,
         QStringLiteral("Setup File For F Not Found [%1F]")},
        {"a setup that cannot be started stops the rest",
         {{"A", {}}, {"N", {}, true, File::NotExecutable}, {"C", {}}},
         Ran({"A"}),
         false,
         QStringLiteral("Error Launching Setup For N")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        // Each row gets its own folder and journal, so no lines carry over. The harness is
        // declared last and therefore destroyed first, while the distribution still exists.
        TestDistribution dist;
        SetupJournal journal(dist);
        WorkerHarness h(dist.Path());
        UseRealLauncher(h);
        for (const Item &item : row.Items) {
            const QString name = QLatin1String(item.Name);
            AddItem(h.Worker(), name, sysPC, item.Selected, tmBinary, item.Reference);
            if (item.State == File::Present)
                journal.WriteSetup(dist.FilePath(name), name);
            else if (item.State == File::NotExecutable)
                dist.WriteFile(name, "#!/bin/sh\n");
        }

        // Run returns true even in rows that expect a failure; the outcome is the value in
        // Finished. Comparing with a one-element vector also proves that it was reported exactly
        // once.
        ASSERT_TRUE(h.Run());
        EXPECT_EQ(journal.Lines(), row.Journal);
        EXPECT_EQ(h.Finished, std::vector<bool>{row.Result});
        if (!row.ErrorLine.isEmpty()) {
            const QString line = QString(row.ErrorLine).replace(QStringLiteral("%1"), dist.Path());
            EXPECT_TRUE(HasLine(h, QStringLiteral("Error"), line));
        }
        // A local distribution starts its setups without a signature check.
        EXPECT_TRUE(h.Signature->Checked.isEmpty());
        EXPECT_FALSE(h.ReportOffMainThread);
    }
}

TEST(CompThreadLaunch, OneSetupReportsItsProgressAndItsExitCode)
{
    TestDistribution dist;
    SetupJournal journal(dist);
    WorkerHarness h(dist.Path());
    UseRealLauncher(h);
    AddItem(h.Worker(), QStringLiteral("Viewer"), sysPC, true);
    journal.WriteSetup(dist.FilePath(QStringLiteral("Viewer")), QStringLiteral("Viewer"), 3);
    QStringList journalAtProgress;
    // Snapshots the journal at each report, joined into one string so that the list holds one
    // entry per report: empty for the first, "start Viewer|end Viewer" for the second.
    h.OnProgress = [&](const ProgressReport &) { journalAtProgress << journal.Lines().join(QLatin1Char('|')); };

    ASSERT_TRUE(h.Run());

    // Has to be an ASSERT, because the checks below index both entries.
    ASSERT_EQ(h.Progresses.size(), 2u);
    EXPECT_EQ(h.Progresses[0].Text, QStringLiteral("Installing PC Component 1 of 1"));
    EXPECT_EQ(h.Progresses[0].Position, 1);
    EXPECT_EQ(h.Progresses[0].Max, 1);
    EXPECT_TRUE(h.Progresses[0].Visible);
    EXPECT_EQ(h.Progresses[1].Text, QString());
    EXPECT_EQ(h.Progresses[1].Position, 1);
    EXPECT_EQ(h.Progresses[1].Max, 1);
    EXPECT_FALSE(h.Progresses[1].Visible);
    // Shown before the setup starts, hidden only once it has ended.
    EXPECT_EQ(journalAtProgress, (QStringList{QString(), Ran({"Viewer"}).join(QLatin1Char('|'))}));

    EXPECT_TRUE(h.StatusTexts().contains(QStringLiteral("Launching Setup For Viewer")));
    EXPECT_TRUE(HasLine(h, QStringLiteral("Information"), QStringLiteral("Launching Setup For Viewer")));
    EXPECT_TRUE(HasLine(h, QStringLiteral("Complete"), QStringLiteral("Setup For Viewer Launched OK")));
    // The exit code is only logged: the run still succeeds.
    EXPECT_TRUE(HasLine(h, QStringLiteral("Information"), QStringLiteral("Setup For Viewer Ended With Exit Code 3")));
    EXPECT_EQ(h.Finished, std::vector<bool>{true});
}

TEST(CompThreadLaunch, ACancelLetsTheRunningSetupEndAndStartsNoMore)
{
    TestDistribution dist;
    SetupJournal journal(dist);
    WorkerHarness h(dist.Path());
    UseRealLauncher(h);
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B")}) {
        AddItem(h.Worker(), name, sysPC, true);
        journal.WriteSetup(dist.FilePath(name), name);
    }
    // The report that shows progress comes before the script starts, so the cancel is already
    // requested when A is launched. A still runs to its end and B is never started. The Visible
    // test leaves out the hiding report, which can carry the same position.
    h.OnProgress = [&](const ProgressReport &AReport) {
        if (AReport.Position == 1 && AReport.Visible)
            h.Worker().Terminate();
    };

    ASSERT_TRUE(h.Run());
    EXPECT_EQ(journal.Lines(), Ran({"A"}));
    // A cancelled run reports no result at all, unlike a failed one, which reports false.
    EXPECT_TRUE(h.Finished.empty());
}

TEST(CompThreadLaunch, APathWithBlanksAndQuotesStartsAsOneProgram)
{
    TestDistribution dist;
    SetupJournal journal(dist);
    // The trailing slash matters, because the setup's file name is appended to this string
    // directly below.
    const QString programFolder = dist.FilePath(QStringLiteral("Zelcora \"PC\" Setup/"));
    QDir().mkpath(programFolder);
    // Blanks, double quotes and an apostrophe would each split or alter the path if it went
    // through a command line unquoted. The journal lies outside this folder, so the script's own
    // quoting is unaffected.
    const QString setup = QStringLiteral("It's \"the\" setup.sh");
    WorkerHarness h(programFolder);
    UseRealLauncher(h);
    // The file name is set apart from the item name here; the other directly added items use their
    // name as the file name.
    AddItem(h.Worker(), QStringLiteral("Viewer"), sysPC, true)->FileName = setup;
    journal.WriteSetup(programFolder + setup, QStringLiteral("Viewer"));

    ASSERT_TRUE(h.Run());
    EXPECT_EQ(journal.Lines(), Ran({"Viewer"}));
    EXPECT_EQ(h.Finished, std::vector<bool>{true});
}

TEST(CompThreadLaunch, ADiscBrowserStartsEachSetupFromItsSubFolder)
{
    struct Row {
        const char *Name;
        QString Folder;
        QStringList Journal;
        bool Result;
        QString ErrorLine = {};
    };
    // For a distribution folder named d this becomes "..\d\sub", which leads out and straight back
    // to the existing sub/setup.sh. The refusal therefore comes from the form of the path and not
    // from a missing file.
    const QString escape = QStringLiteral("..\\%1\\sub");
    const Row rows[] = {
        {"sub-folder of the program's folder", QStringLiteral("PC Tools"), Ran({"PC Tools"}), true},
        {"no sub-folder", QString(), Ran({"top"}), true},
        {"sub-folders written with backslashes", QStringLiteral("Disc\\PC"), Ran({"Disc/PC"}), true},
        {"a folder that leads out of the distribution is refused by name", escape, {}, false,
         QStringLiteral("Folder '%2' For Viewer Is Not Valid")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TestDistribution dist;
        SetupJournal journal(dist);
        const QString folder = QString(row.Folder).replace(QStringLiteral("%1"), QDir(dist.Path()).dirName());
        dist.WriteSetupIni({{QStringLiteral("CDBrowser"), QStringLiteral("1")}},
                           {PCItem(QStringLiteral("Viewer"), QStringLiteral("setup.sh"), folder)});
        // The same setup.sh is placed in several folders, each copy noting its own folder, so the
        // journal tells which copy was started.
        for (const char *place : {"PC Tools", "Disc/PC", "sub"})
            journal.WriteSetup(dist.FilePath(QStringLiteral("%1/setup.sh").arg(QLatin1String(place))), QLatin1String(place));
        journal.WriteSetup(dist.FilePath(QStringLiteral("setup.sh")), QStringLiteral("top"));
        WorkerHarness h(dist.Path());
        UseRealLauncher(h);
        // Confirms that the ini yielded its single item before PCComps(0) is used.
        ASSERT_EQ(h.Worker().PCCount(), 1);
        h.Worker().PCComps(0)->Selected = true;

        ASSERT_TRUE(h.Run());
        EXPECT_EQ(journal.Lines(), row.Journal);
        EXPECT_EQ(h.Finished, std::vector<bool>{row.Result});
        EXPECT_TRUE(h.Signature->Checked.isEmpty());
        if (!row.ErrorLine.isEmpty()) {
            EXPECT_TRUE(HasLine(h, QStringLiteral("Error"), QString(row.ErrorLine).replace(QStringLiteral("%2"), folder)));
        }
    }
}

TEST(CompThreadLaunch, ADownloadedSetupStartsOnlyWithATrustedSignature)
{
    enum class Check { Real, Trusts, Refuses };
    struct Row {
        const char *Name;
        Check Signature;
        QStringList Journal;
        bool Result;
    };
    const Row rows[] = {
        {"an unsigned script fails the real check", Check::Real, {}, false},
        {"a program whose signature is trusted starts", Check::Trusts, Ran({"Viewer"}), true},
        {"a program whose signature is refused does not start", Check::Refuses, {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TestDistribution dist;
        SetupJournal journal(dist);
        dist.WriteSetupIni({{QStringLiteral("DownloadFiles"), QStringLiteral("1")}},
                           {PCItem(QStringLiteral("Viewer"), QStringLiteral("setup.sh"))});
        // Already downloaded; the worker is told not to fetch it again.
        const QString downloads = dist.FilePath(QStringLiteral("downloads"));
        // The signature check must receive exactly this string, once, so the path is built a
        // single time and used for both writing and comparing.
        const QString setup = downloads + QStringLiteral("/setup.sh");
        journal.WriteSetup(setup, QStringLiteral("Viewer"));
        WorkerHarness h(dist.Path());
        UseRealLauncher(h);
        if (row.Signature == Check::Real) {
            h.Worker().SetSignatureCheck(std::make_unique<TSignatureCheck>());
            h.Signature = nullptr;
        } else {
            h.Signature->Trusted = row.Signature == Check::Trusts;
        }
        h.Question->Answer = false;
        h.Worker().SetDownloadPath(downloads);
        ASSERT_EQ(h.Worker().PCCount(), 1);
        h.Worker().PCComps(0)->Selected = true;

        ASSERT_TRUE(h.Run());
        EXPECT_EQ(journal.Lines(), row.Journal);
        EXPECT_EQ(h.Finished, std::vector<bool>{row.Result});
        if (h.Signature) {
            EXPECT_EQ(h.Signature->Checked, QStringList{setup});
        }
        // A rejected signature is logged with the same text as a program that cannot be started,
        // so the log line alone does not tell the two apart.
        if (!row.Result) {
            EXPECT_TRUE(HasLine(h, QStringLiteral("Error"), QStringLiteral("Error Launching Setup For Viewer")));
        }
    }
}
