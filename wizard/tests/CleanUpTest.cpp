/*
 * Checks how the wizard tidies its distribution folder away. Table tests fill a TCleanUpInput,
 * pass it to CleanUpPlan and compare the returned paths, while the script tests compare the shell
 * text and then run it with /bin/sh in temporary folders. The fixture tests go the whole way on a
 * real folder: CleanUpInputOf reads the worker, CleanUpPlan decides, PerformCleanUp deletes files,
 * writes the script and starts it. Starts are recorded by WizardTestServices unless a test puts
 * the default StartProgram back. The last two tests cover ExecuteOnDesktop, which turns Windows
 * show and priority values into such a start request.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "engine/untCompThread.h"
#include "platform/process/process.h"
#include "wizard/CleanUp.h"
#include "wizard/tests/WizardTestServices.h"
#include "wizard/untUtils.h"

namespace {

// One catalogue row as plain literals, so that the table stays readable; MakeCatalogue turns it
// into a TComp.
struct Item {
    const char *Name;
    TSystemType Type;
    const char *File;
    const char *Reference;
    bool Selected;
};

// A catalogue with every kind, and names that must never lead out of their folder.
const Item kCatalogue[] = {
    {"Common", sysiSeries, "INSTALL", "COMMON", true},
    {"Fleet Server", sysiSeries, "ZFLEET", "ZFLEET", true},
    {"Local Product", sysiSeries, "ZLOCAL", "", true},
    {"Fleet Suite", sysSuite, "ZFLEET ZFLEETSRC", "SUITE", true},
    {"Fleet View", sysPC, "fleetview-setup.sh", "FLEETVIEW", true},
    {"Other PC", sysPC, "other-setup.sh", "", false},
    {"Guide", sysManual, "Guide.txt", "", true},
    {"Reference Guide", sysManual, "RefGuide.pdf", "M2", false},
    {"Notes", sysReadMe, "Notes.txt", "", true},
    {"Unknown", sysUnknown, "extra.dat", "", false},
    {"Up", sysiSeries, "../x", "UP", true},
    {"Absolute", sysPC, "/etc/passwd", "", true},
    {"Backslash", sysManual, "a\\b", "", true},
    {"Dot Dot", sysReadMe, "..", "", true},
    {"Dot", sysReadMe, ".", "", true},
    {"Drive", sysiSeries, "C:evil", "", true},
    {"Empty", sysPC, "", "", true},
};

// Keeps the order of kCatalogue. The expected lists in WhatIsDeleted are compared in order, so
// moving a row there means moving its file in those lists too.
TCompList MakeCatalogue()
{
    TCompList list;
    for (const Item &item : kCatalogue) {
        auto comp = std::make_unique<TComp>();
        comp->Name = item.Name;
        comp->SystemType = item.Type;
        comp->FileName = item.File;
        comp->Reference = item.Reference;
        comp->Selected = item.Selected;
        // The list owns the components, so it has to outlive every input that points at it.
        list.push_back(std::move(comp));
    }
    return list;
}

// Appended to the expected files of every plan that runs. The program itself is missing here
// because the plan carries it in ProgramFile for the script to remove; the licence is in both
// places, as a file of the plan and as LicenceFile.
const QStringList kCompanions = {"/dist/Setup.dll", "/dist/Setup.ini", "/dist/LicensUS.rtf"};

TEST(CleanUp, WantedUnlessDiscOrNoDeleteFirst)
{
    // Only the first argument counts, compared as a whole word and without regard to case:
    // "/NODELETEX" or a "/NODELETE" in second place leaves the clean-up on. For the disc browser
    // it is off even without arguments.
    struct Row { const char *name; bool disc; QStringList arguments; bool wanted; } rows[] = {
        {"no arguments", false, {}, true},
        {"upper case", false, {"/NODELETE"}, false},
        {"lower case", false, {"/nodelete"}, false},
        {"mixed case", false, {"/NoDeLeTe", "x"}, false},
        {"second argument has no effect", false, {"/x", "/NODELETE"}, true},
        {"longer word", false, {"/NODELETEX"}, true},
        {"disc browser", true, {}, false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(CleanUpWanted(r.disc, r.arguments), r.wanted) << r.name;
}

TEST(CleanUp, WhatIsDeleted)
{
    // One catalogue serves all rows; it is const, so no row can change what the next one sees.
    const TCompList catalogue = MakeCatalogue();
    // Example of the third row: "/dist/" and "/dist/." both mean the program folder "/dist", so
    // the selected documents Guide.txt and Notes.txt are the user's copies and stay. RefGuide.pdf
    // is not selected and is deleted. The suite's "ZFLEET ZFLEETSRC" is a list of references
    // rather than a file and appears in no row.
    struct Row {
        const char *name;
        bool disc, download;
        QString downloadPath, manualPath, readmePath;
        QStringList arguments;
        bool run;
        QStringList files; // before the companion files
        // Defaults to empty, so rows without an extraction can leave it out.
        QStringList extracted{}; // what the run's extraction put in the download folder
    } rows[] = {
        {"local folder, closed before the installation", false, false, "", "", "", {}, true,
         {"/dist/INSTALL", "/dist/ZFLEET", "/dist/ZLOCAL", "/dist/fleetview-setup.sh", "/dist/other-setup.sh",
          "/dist/Guide.txt", "/dist/RefGuide.pdf", "/dist/Notes.txt", "/dist/extra.dat"}},
        {"local folder after the run, documents elsewhere", false, false, "/dist", "/home/u/Docs", "/home/u/Docs",
         {}, true,
         {"/dist/INSTALL", "/dist/ZFLEET", "/dist/ZLOCAL", "/dist/fleetview-setup.sh", "/dist/other-setup.sh",
          "/dist/Guide.txt", "/dist/RefGuide.pdf", "/dist/Notes.txt", "/dist/extra.dat"}},
        {"local folder, chosen documents folder is the program folder", false, false, "/dist", "/dist/", "/dist/.",
         {}, true,
         {"/dist/INSTALL", "/dist/ZFLEET", "/dist/ZLOCAL", "/dist/fleetview-setup.sh", "/dist/other-setup.sh",
          "/dist/RefGuide.pdf", "/dist/extra.dat"}},
        // Of a download only what the run extracted goes, and the documents without a reference,
        // which are copied from beside the program: every other file of an item's name is the
        // user's (the run's downloads went to their own folders and stay there).
        {"download, closed before the installation", false, true, "", "", "", {}, true,
         {"/dist/Guide.txt", "/dist/Notes.txt", "/dist/extra.dat"}},
        {"download after the run", false, true, "/dl", "/home/u/Docs", "/home/u/Docs", {}, true,
         {"/dl/INSTALL", "/dl/ZFLEET", "/dist/Guide.txt", "/dist/Notes.txt", "/dist/extra.dat"},
         {"/dl/INSTALL", "/dl/ZFLEET"}},
        {"download after a run that extracted one of the files", false, true, "/dl", "", "", {}, true,
         {"/dl/ZFLEET", "/dist/Guide.txt", "/dist/Notes.txt", "/dist/extra.dat"},
         {"/dl/ZFLEET"}},
        {"download after a run that extracted nothing", false, true, "/dl", "", "", {}, true,
         {"/dist/Guide.txt", "/dist/Notes.txt", "/dist/extra.dat"}},
        {"download into the program folder keeps the user's copies", false, true, "/dist", "/dist", "/dist", {}, true,
         {"/dist/INSTALL", "/dist/ZFLEET", "/dist/extra.dat"},
         {"/dist/INSTALL", "/dist/ZFLEET"}},
        {"download into the program folder, a product without a reference extracted there", false, true, "/dist",
         "/home/u/Docs", "/home/u/Docs", {}, true,
         {"/dist/ZLOCAL", "/dist/Guide.txt", "/dist/Notes.txt", "/dist/extra.dat"},
         {"/dist/ZLOCAL"}},
        {"relative download folder", false, true, "dl", "", "", {}, true,
         {"/dist/Guide.txt", "/dist/Notes.txt", "/dist/extra.dat"}},
        {"disc browser", true, false, "/dist", "", "", {}, false, {}},
        {"no delete", false, true, "/dl", "", "", {"/nodelete"}, false, {}},
        {"no delete as second argument", false, false, "", "", "", {"/x", "/NODELETE"}, true,
         {"/dist/INSTALL", "/dist/ZFLEET", "/dist/ZLOCAL", "/dist/fleetview-setup.sh", "/dist/other-setup.sh",
          "/dist/Guide.txt", "/dist/RefGuide.pdf", "/dist/Notes.txt", "/dist/extra.dat"}},
    };
    for (const auto &r : rows) {
        // A fresh input for each row, so that no setting carries over from the row before.
        TCleanUpInput input;
        input.Comps = &catalogue;
        input.CDBrowser = r.disc;
        input.DownloadFiles = r.download;
        input.DownloadPath = r.downloadPath;
        input.ExtractedFiles = r.extracted;
        input.ManualPath = r.manualPath;
        input.ReadMePath = r.readmePath;
        // Fixes the program folder as "/dist" for all rows; the companion, licence and script
        // paths below follow from it.
        input.ProgramPath = "/dist/Setup";
        input.Arguments = r.arguments;
        const TCleanUpPlan plan = CleanUpPlan(input);
        EXPECT_EQ(plan.Run, r.run) << r.name;
        // A plan that does not run must list no files either, so that nothing could be deleted by
        // looking at Files alone.
        if (!r.run) {
            EXPECT_TRUE(plan.Files.isEmpty()) << r.name;
            continue;
        }
        // The exact comparison also proves that the catalogue's names with a path, a drive, dots
        // or no text at all add nothing, since none of them is in an expected list.
        EXPECT_EQ(plan.Files, r.files + kCompanions) << r.name;
        EXPECT_EQ(plan.ProgramFile, "/dist/Setup") << r.name;
        EXPECT_EQ(plan.LicenceFile, "/dist/LicensUS.rtf") << r.name;
        EXPECT_EQ(plan.ScriptFile, "/dist/Setup.bat") << r.name;
    }
}

TEST(CleanUp, ProgramPathAndScriptName)
{
    // The script sits beside the program with the last extension replaced by ".bat", after the
    // path has been cleaned: "/a/./b/../dist/Setup" gives "/a/dist/Setup.bat". Without an absolute
    // path that ends in a name there is no folder to clean up, so the plan does not run and has no
    // script name.
    struct Row { const char *name; QString program; bool run; QString script; } rows[] = {
        {"extension replaced", "/dist/Setup.x86_64", true, "/dist/Setup.bat"},
        {"program in the root folder", "/Setup", true, "/Setup.bat"},
        {"folder parts cleaned", "/a/./b/../dist/Setup", true, "/a/dist/Setup.bat"},
        {"relative program", "dist/Setup", false, ""},
        {"no program name", "/dist/", false, ""},
        {"no program", "", false, ""},
    };
    for (const auto &r : rows) {
        // Only the program path is set; the other fields keep their defaults, with no catalogue
        // given.
        TCleanUpInput input;
        input.ProgramPath = r.program;
        const TCleanUpPlan plan = CleanUpPlan(input);
        EXPECT_EQ(plan.Run, r.run) << r.name;
        EXPECT_EQ(plan.ScriptFile, r.script) << r.name;
    }
}

TEST(CleanUp, ScriptText)
{
    // Inside single quotes the shell expands nothing, and a quote in the path is written by
    // closing the string, adding an escaped quote and opening it again: it's becomes 'it'\''s'.
    // The first rm counts as try 1, so a limit of 300 means at most 299 pauses of one second. The
    // script's own file comes last, after everything it still has to do.
    EXPECT_EQ(CleanUpScriptText("/my dist/it's/Setup", "/my dist/it's/LicensUS.rtf", "/my dist/it's/Setup.bat"),
              QByteArray("#!/bin/sh\n"
                         "tries=1\n"
                         "rm -f -- '/my dist/it'\\''s/Setup'\n"
                         "while [ -e '/my dist/it'\\''s/Setup' ] && [ \"$tries\" -lt 300 ]; do\n"
                         "\tsleep 1\n"
                         "\trm -f -- '/my dist/it'\\''s/Setup'\n"
                         "\ttries=$((tries + 1))\n"
                         "done\n"
                         "rm -f -- '/my dist/it'\\''s/LicensUS.rtf'\n"
                         "rm -f -- '/my dist/it'\\''s/Setup.bat'\n"));

    // Names in the file system's bytes (UTF-8), shell words left as they are inside the quotes.
    EXPECT_EQ(CleanUpScriptText("/Café/$(x) `y`\n", "", "/Café/S.bat", 2),
              QByteArray("#!/bin/sh\n"
                         "tries=1\n"
                         "rm -f -- '/Caf\xC3\xA9/$(x) `y`\n'\n"
                         "while [ -e '/Caf\xC3\xA9/$(x) `y`\n' ] && [ \"$tries\" -lt 2 ]; do\n"
                         "\tsleep 1\n"
                         "\trm -f -- '/Caf\xC3\xA9/$(x) `y`\n'\n"
                         "\ttries=$((tries + 1))\n"
                         "done\n"
                         "rm -f -- '/Caf\xC3\xA9/S.bat'\n"));

    // A path that cannot be written without loss is not deleted.
    const QString lossy = QString("/dist/") + QChar(0xD800) + "Setup";
    // A lone surrogate such as U+D800 has no UTF-8 form, so the bytes written could name a
    // different file. The program's loop is left out, while the licence and the script are still
    // removed.
    EXPECT_EQ(CleanUpScriptText(lossy, "/dist/LicensUS.rtf", "/dist/Setup.bat"),
              QByteArray("#!/bin/sh\nrm -f -- '/dist/LicensUS.rtf'\nrm -f -- '/dist/Setup.bat'\n"));
    // A relative program path is dropped in the same way, as it would depend on the folder the
    // script is started in.
    EXPECT_EQ(CleanUpScriptText("dist/Setup", "/dist/LicensUS.rtf", "/dist/Setup.bat"),
              QByteArray("#!/bin/sh\nrm -f -- '/dist/LicensUS.rtf'\nrm -f -- '/dist/Setup.bat'\n"));
    // When the script's own path is the one that cannot be written, the whole text is empty: such
    // a script could not remove itself.
    EXPECT_EQ(CleanUpScriptText("/dist/Setup", "/dist/LicensUS.rtf", QString("/d") + QChar(0xDC00) + "/Setup.bat"),
              QByteArray());
}

TEST(CleanUp, ScriptCommandLineSplitsBackToShAndScript)
{
    // Holds blanks, a double quote, a backslash right before a quote and one before a slash, the
    // places where quoting and splitting rules most easily disagree. The round trip has to give
    // back exactly two arguments.
    const QString script = "/my \"dist\\\" folder\\/Setup.bat";
    EXPECT_EQ(plat::SplitCommandLine(CleanUpScriptCommandLine(script)), QStringList({"/bin/sh", script}));
}

// Returns an empty array for a file that cannot be opened, so a missing file looks like an empty
// one; the callers compare with text that is not empty.
QByteArray ReadAll(const QString &AFile)
{
    QFile file(AFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier content. The file is closed on return, so a script written here is complete
// before it is run. A failed open ends this helper alone and marks the test as failed; the calling
// test goes on.
void WriteFile(const QString &AFile, const QByteArray &AData = "x")
{
    QFile file(AFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(AFile);
    file.write(AData);
}

// Every file and folder below ARoot, relative to it, sorted.
QStringList Contents(const QString &ARoot)
{
    QStringList result;
    // Links to folders are listed but not entered, as FollowSymlinks is not given. The fixture
    // relies on this: its "docs" link appears as one entry and the distribution is not listed
    // twice.
    QDirIterator it(ARoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        result << QDir(ARoot).relativeFilePath(it.next());
    // A folder is read in no fixed order. The sort is by character code, so "Setup.ini" comes
    // before "keep.txt" in the expected lists.
    result.sort();
    return result;
}

// Runs the script with /bin/sh in AFolder and waits for it.
void RunScript(const QString &AScript, const QString &AFolder)
{
    // The folder and the script are passed as $1 and $2 (the word "sh" before them fills $0), so
    // their odd characters never become part of the command text. With exec the script takes over
    // the shell's process, and waiting for that process means waiting for the script.
    int error = 0;
    const plat::ProcessHandle h =
        plat::StartProcess({"/bin/sh", "-c", "cd \"$1\" && exec /bin/sh \"$2\"", "sh", AFolder, AScript},
                           plat::StartOptions{true, 0}, error);
    ASSERT_NE(h, 0) << error;
    ASSERT_EQ(plat::WaitProcess(h), plat::WaitResult::Ended);
    plat::CloseProcess(h);
}

TEST(CleanUp, ScriptRunsForReal)
{
    QTemporaryDir tmp;
    // Blanks, quotes, shell words and a line break in the folder's name.
    const QString folder = tmp.filePath("dist 'q' \"d\" $(touch pwned) `touch pwned`\n;x");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"Setup", "LicensUS.rtf", "Setup.ini", "keep.txt"})
        WriteFile(folder + "/" + name);
    // The script lies in the folder it cleans, as in real use, and names itself as the last file
    // to delete.
    const QString script = folder + "/Setup.bat";
    WriteFile(script, CleanUpScriptText(folder + "/Setup", folder + "/LicensUS.rtf", script));

    // Runs in the temporary root, so if any part of the folder's name were executed, "touch pwned"
    // would leave a file there and the listing below would show it.
    RunScript(script, tmp.path());
    const QString name = QDir(tmp.path()).relativeFilePath(folder);
    // The script's share is the program, the licence and itself. Setup.ini stays because
    // PerformCleanUp deletes such files, not the script.
    EXPECT_EQ(Contents(tmp.path()), QStringList({name, name + "/Setup.ini", name + "/keep.txt"}));
}

TEST(CleanUp, ScriptGivesUpOnAProgramItCannotDeleteAndGoesOn)
{
    QTemporaryDir tmp;
    // rm without -r never removes a folder, not even for root.
    const QString program = tmp.filePath("Setup");
    // A folder takes the program's place, so each rm fails and the loop has to run to its limit.
    ASSERT_TRUE(QDir().mkpath(program));
    WriteFile(tmp.filePath("LicensUS.rtf"));
    const QString script = tmp.filePath("Setup.bat");
    // With a limit of 3 the script tries, sleeps, tries, sleeps, tries and gives up: two pauses of
    // about a second.
    WriteFile(script, CleanUpScriptText(program, tmp.filePath("LicensUS.rtf"), script, 3));

    QElapsedTimer timer;
    timer.start();
    RunScript(script, tmp.path());
    // Two pauses take about 2000 ms; 1500 leaves some slack and still fails if one of them were
    // missing.
    EXPECT_GE(timer.elapsed(), 1500) << "a pause between the tries";
    // The licence and the script are gone although the program could not be removed.
    EXPECT_EQ(Contents(tmp.path()), QStringList({"Setup"}));
}

// A distribution folder with a worker read from its "Setup.ini".
class CleanUpDistribution : public ::testing::Test {
protected:
    // The order matters: Setup.ini must be on disk before the worker is made, because the worker
    // reads the catalogue from it. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        Dist = FTmp.filePath("dist");
        ASSERT_TRUE(QDir().mkpath(Dist));
        // The names in Fil1 to Fil5 match files created below. Cmp6 points one level up, at a file
        // that exists, so a clean-up that followed the name would visibly delete it.
        WriteFile(Dist + "/Setup.ini", "[Setup]\r\nComponents=6\r\n[Components]\r\n"
                                       "Cmp1=Fleet\r\nTpe1=sysiSeries\r\nFil1=ZFLEET\r\nRef1=ZFLEET\r\n"
                                       "Cmp2=Suite\r\nTpe2=sysSuite\r\nFil2=ZFLEET ZFLEETSRC\r\nRef2=SUITE\r\n"
                                       "Cmp3=Fleet View\r\nTpe3=sysPC\r\nFil3=fleetview-setup.sh\r\nRef3=FLEETVIEW\r\n"
                                       "Cmp4=Guide\r\nTpe4=sysManual\r\nFil4=Guide.txt\r\nRef4=\r\n"
                                       "Cmp5=Notes\r\nTpe5=sysReadme\r\nFil5=Notes.txt\r\nRef5=\r\n"
                                       "Cmp6=Outside\r\nTpe6=sysManual\r\nFil6=../outside.txt\r\nRef6=\r\n");
        for (const char *name : {"Setup", "Setup.dll", "LicensUS.rtf", "ZFLEET", "ZFLEET ZFLEETSRC",
                                 "fleetview-setup.sh", "Guide.txt", "Notes.txt", "keep.txt"})
            WriteFile(Dist + "/" + name);
        WriteFile(FTmp.filePath("outside.txt"));
        // The user's documents folder is the program folder, reached through a link.
        ASSERT_TRUE(QFile::link(Dist, FTmp.filePath("docs")));
        // Reads the six components from the distribution folder; the one with the outside name is
        // counted too, so it is the clean-up that has to leave it out.
        Worker = std::make_unique<TCompThread>(Dist + "/");
        ASSERT_EQ(Worker->CompCount(), 6);
        // Selected, and with its documents folder set to the link: the plan has to see that "docs"
        // and the program folder are the same place, or it would delete the user's copy of
        // Guide.txt.
        Worker->Comps(Worker->IndexOfName("Guide"))->Selected = true;
        Worker->SetManualPath(FTmp.filePath("docs"));
        Services.ProgramPath = Dist + "/Setup";
    }

    // The level above the distribution, so that a listing also shows the link and the outside
    // file.
    QString Root() const { return FTmp.path(); }

    // Declared first and therefore destroyed last, after the worker that was reading from it.
    QTemporaryDir FTmp;
    QString Dist;
    std::unique_ptr<TCompThread> Worker;
    WizardTestServices Services;
};

TEST_F(CleanUpDistribution, PerformDeletesAndTheScriptRemovesTheProgram)
{
    // The real start: detached, hidden, at the lowest priority.
    WizardServices().StartProgram = DefaultWizardServices().StartProgram;
    // Returns while the detached script may still be running, hence the polling below.
    PerformCleanUp(CleanUpPlan(CleanUpInputOf(*Worker, Services.ProgramPath, {})));

    QElapsedTimer timer;
    timer.start();
    // Waits for both files, as the script deletes the program before itself. After 60 seconds the
    // loop gives up and the comparison below reports what is left.
    while ((QFile::exists(Dist + "/Setup.bat") || QFile::exists(Dist + "/Setup")) && timer.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // What stays: the user's copy of the guide, a file no item names, the "file" of the suite's
    // list of references, and the file that a hostile name points at.
    EXPECT_EQ(Contents(Root()), QStringList({"dist", "dist/Guide.txt", "dist/ZFLEET ZFLEETSRC", "dist/keep.txt",
                                             "docs", "outside.txt"}));
}

TEST_F(CleanUpDistribution, NothingWithNoDelete)
{
    const QStringList before = Contents(Root());
    // PerformCleanUp is called even though the plan does not run, to show that it then neither
    // deletes nor starts anything.
    PerformCleanUp(CleanUpPlan(CleanUpInputOf(*Worker, Services.ProgramPath, {"/NoDelete"})));
    EXPECT_EQ(Contents(Root()), before);
    EXPECT_TRUE(Services.StartedPrograms.empty());
}

TEST_F(CleanUpDistribution, TheScriptStartsHiddenDetachedAtLowestPriority)
{
    // The start is recorded here and not carried out, so the script is still on disk to be read
    // below.
    PerformCleanUp(CleanUpPlan(CleanUpInputOf(*Worker, Services.ProgramPath, {})));
    ASSERT_EQ(Services.StartedPrograms.size(), 1u);
    const TStartProgramRequest &request = Services.StartedPrograms.front();
    EXPECT_EQ(request.Arguments, QStringList({"/bin/sh", Dist + "/Setup.bat"}));
    EXPECT_FALSE(request.Wait);
    EXPECT_TRUE(request.Hidden);
    // 19 is the lowest scheduling priority a Unix process can have.
    EXPECT_EQ(request.Niceness, 19);
    EXPECT_EQ(ReadAll(Dist + "/Setup.bat"), CleanUpScriptText(Dist + "/Setup", Dist + "/LicensUS.rtf", Dist + "/Setup.bat"));
}

TEST_F(CleanUpDistribution, AScriptThatCannotBeWrittenIsReportedAndNotStarted)
{
    TCleanUpPlan plan = CleanUpPlan(CleanUpInputOf(*Worker, Services.ProgramPath, {}));
    // Points the finished plan at a folder that does not exist, so that writing the script fails
    // while the list of files remains good.
    plan.ScriptFile = Root() + "/no such folder/Setup.bat";
    EXPECT_THROW(PerformCleanUp(plan), Exception);
    EXPECT_TRUE(Services.StartedPrograms.empty());
    EXPECT_FALSE(QFile::exists(Dist + "/Setup.ini")) << "the files went before the script failed";
    // Only the script removes the program, and it was never started, so the program is still
    // there.
    EXPECT_TRUE(QFile::exists(Dist + "/Setup"));
}

TEST(ExecuteOnDesktop, RequestFromTheWindowsValues)
{
    // The first word of the line becomes the program, with quotes removed and "$(y)" passed on
    // unexpanded. Idle priority maps to niceness 19, below normal to 10 and no flag to 0; the
    // extra bit 0x10 changes nothing.
    struct Row {
        const char *name;
        QString line;
        int show;
        bool wait;
        unsigned flags;
        QStringList arguments;
        bool hidden;
        int niceness;
    } rows[] = {
        {"quoted path, hidden, idle", "\"/my dist/Setup.bat\"", SW_HIDE, false, IDLE_PRIORITY_CLASS,
         {"/my dist/Setup.bat"}, true, 19},
        {"shown, normal priority, waited for", "/bin/sh \"/a b/x.bat\" $(y)", 1, true, 0,
         {"/bin/sh", "/a b/x.bat", "$(y)"}, false, 0},
        {"below normal", "prog", 5, false, BELOW_NORMAL_PRIORITY_CLASS | 0x10, {"prog"}, false, 10},
    };
    for (const auto &r : rows) {
        // A new recorder for each row, so exactly one start is expected every time.
        WizardTestServices services;
        EXPECT_TRUE(ExecuteOnDesktop(r.line, r.show, r.wait, r.flags)) << r.name;
        ASSERT_EQ(services.StartedPrograms.size(), 1u) << r.name;
        const TStartProgramRequest &request = services.StartedPrograms.front();
        EXPECT_EQ(request.Arguments, r.arguments) << r.name;
        EXPECT_EQ(request.Wait, r.wait) << r.name;
        EXPECT_EQ(request.Hidden, r.hidden) << r.name;
        EXPECT_EQ(request.Niceness, r.niceness) << r.name;
    }
    WizardTestServices services;
    // Neither line names a program: the first is empty, the second begins with an empty quoted
    // word. Both must be refused before anything is started.
    EXPECT_FALSE(ExecuteOnDesktop("", SW_HIDE, false, 0));
    EXPECT_FALSE(ExecuteOnDesktop("\"\" x", SW_HIDE, false, 0));
    EXPECT_TRUE(services.StartedPrograms.empty());
}

TEST(ExecuteOnDesktop, StartsForReal)
{
    WizardTestServices services;
    // Replaces the recorder's start by the real one after the test services are in place.
    WizardServices().StartProgram = DefaultWizardServices().StartProgram;
    QTemporaryDir tmp;
    const QString out = tmp.filePath("out $(x).txt");
    // The word after the sh -c command becomes $0, so the output path reaches the shell as data.
    // Its blank and "$(x)" must survive the quoting, or the file would get another name.
    const QString line = "sh -c " + plat::QuoteArgument("echo started > \"$0\"") + " " + plat::QuoteArgument(out);
    // Waits for the program; otherwise the file might not be written yet when it is read below.
    EXPECT_TRUE(ExecuteOnDesktop(line, SW_HIDE, true, IDLE_PRIORITY_CLASS));
    EXPECT_EQ(ReadAll(out), "started\n") << "waited for";
    // A program that cannot be started gives false, both for a full path and for a name searched
    // on PATH, and in the second case even though nothing is waited for.
    EXPECT_FALSE(ExecuteOnDesktop("\"" + tmp.filePath("no such program") + "\"", SW_HIDE, true, 0));
    EXPECT_FALSE(ExecuteOnDesktop("zel-no-such-program-on-path", SW_HIDE, false, 0));
}

} // namespace
