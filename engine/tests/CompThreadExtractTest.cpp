/*
 * Runs the worker's extraction of zip archives and its copying of manuals and readme files on real
 * folders, and checks what is left on disk and what was reported. A test lays out a
 * TestDistribution, puts a WorkerHarness on it, adds items, sets the paths on the worker and then
 * mostly calls the step directly, without a whole run. The results come back as the harness's log,
 * status and progress records, which are compared together with the folder's contents. Files and
 * settings must be in place before the step is called. The table tests build a new distribution
 * and harness for each row, so nothing carries over between rows.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/tests/WorkerHarness.h"
#include "platform/recentdocs/recentdocs.h"
#include "testing/zip/zipfixture.h"

using namespace ztest;
using ztest::ZipEntry;

namespace {

using Lines = std::vector<std::string>;

// The log as "Kind: text" lines.
Lines LogLines(const WorkerHarness &AHarness)
{
    // Kind and text become one string, so a single EXPECT_EQ on the vectors checks the number,
    // order, kind and wording of the lines at once.
    Lines result;
    for (const LogEntry &entry : AHarness.LogEntries())
        result.push_back((entry.Kind + QStringLiteral(": ") + entry.Text).toStdString());
    return result;
}

// Turns a QString into UTF-8 in a std::string, which gtest prints as readable text when a
// comparison fails.
std::string Text(const QString &AText)
{
    return AText.toStdString();
}

// Every file and folder below AFolder, relative and sorted.
Lines Tree(const QString &AFolder)
{
    Lines result;
    // Hidden entries are asked for because the extraction's own working files begin with a dot,
    // such as ".zel-extraction"; without that flag a leftover of this kind would go unnoticed.
    QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        result.push_back(Text(QDir(AFolder).relativeFilePath(it.next())));
    // QDirIterator promises no order, so the list is sorted before anyone compares it.
    std::sort(result.begin(), result.end());
    return result;
}

// A file that cannot be opened yields a marker rather than an empty array, so that a lost file is
// told apart from one that is there but empty.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Collects the documents added to the recent-documents list while it lives.
class RecentDocuments {
public:
    // The observer keeps the address of this object, so an instance has to stay where it was built
    // and must exist before the copying starts.
    RecentDocuments()
    {
        plat::SetRecentDocumentsObserver([this](const QString &APath) { Added.push_back(Text(APath)); });
    }
    // Puts an empty observer in place, since the old one would go on writing to Added after the
    // object is gone.
    ~RecentDocuments() { plat::SetRecentDocumentsObserver({}); }

    Lines Added;
};

// ---------------------------------------------------------------------------------------------
// Extraction of the downloaded IBM i archives into the download folder.

struct Archive {
    QString Item;                  // the IBM i item; its archive is "<Item>.zip"
    std::vector<ZipEntry> Entries;
    bool Missing = false;          // no archive at all
};

// One case of the extraction table: the archives to lay out, and the return value, log and folder
// contents expected from one call of ExtractFiles. Extracted has a default so that the rows that
// expect none can leave it out.
struct ExtractRow {
    const char *Fault;
    std::vector<Archive> Archives;
    bool Result;
    Lines Log;                     // "%d" stands for the download folder
    Lines DownloadFolder;          // what the download folder holds afterwards
    Lines Extracted{};             // the files that the run counts as its extraction's
};

TEST(CompThreadExtract, ExtractsEachSelectedArchiveIntoTheDownloadFolder)
{
    const QByteArray big(300 * 1024, 'S');
    // Two rules run through the rows. An archive is all or nothing: where '../evil' is refused,
    // the good entry PROD of the same archive must not be left behind either. Archives are
    // independent of each other: LOST fails and makes the result false, yet PROD is still
    // unpacked. Extracted names just the file that bears the item's own name directly in the
    // download folder, so neither PROD.TXT nor SUB/PROD counts.
    const ExtractRow rows[] = {
        {"stored and deflated entries",
         {{"PROD", {{"PROD", big, ZipEntry::File, false}, {"PROD.TXT", "notes", ZipEntry::File, true}}}},
         true,
         {"Information: File \"%d/PROD.zip\" Extracted OK"},
         {"PROD", "PROD.TXT", "PROD.zip"},
         {"PROD"}},
        {"the archive does not hold the item's file",
         {{"PROD", {{"OTHER", "other"}}}},
         true,
         {"Information: File \"%d/PROD.zip\" Extracted OK"},
         {"OTHER", "PROD.zip"}},
        {"the item's file only in a sub-folder",
         {{"PROD", {{"SUB/PROD", "below"}}}},
         true,
         {"Information: File \"%d/PROD.zip\" Extracted OK"},
         {"PROD.zip", "SUB", "SUB/PROD"}},
        {"entry in a sub-folder",
         {{"PROD", {{"QSYS/LIB/PROD.FILE", "in a folder"}}}},
         true,
         {"Information: File \"%d/PROD.zip\" Extracted OK"},
         {"PROD.zip", "QSYS", "QSYS/LIB", "QSYS/LIB/PROD.FILE"}},
        {"parent with slash",
         {{"PROD", {{"PROD", "ok"}, {"../evil", "x"}}}},
         false,
         {"Error: Error Extracting Zip File \"%d/PROD.zip\" [Entry '../evil' Lies Outside The Destination Folder]"},
         {"PROD.zip"}},
        {"parent with backslash",
         {{"PROD", {{"PROD", "ok"}, {"..\\evil", "x"}}}},
         false,
         {"Error: Error Extracting Zip File \"%d/PROD.zip\" [Entry '..\\evil' Lies Outside The Destination Folder]"},
         {"PROD.zip"}},
        {"absolute name",
         {{"PROD", {{"/abs/evil", "x"}}}},
         false,
         {"Error: Error Extracting Zip File \"%d/PROD.zip\" [Entry '/abs/evil' Lies Outside The Destination Folder]"},
         {"PROD.zip"}},
        {"link entry",
         {{"PROD", {{"PROD", "/etc/passwd", ZipEntry::Link}}}},
         false,
         {"Error: Error Extracting Zip File \"%d/PROD.zip\" [Entry 'PROD' Is A Link]"},
         {"PROD.zip"}},
        {"corrupt CRC",
         {{"PROD", {{"PROD", big, ZipEntry::File, true, true}}}},
         false,
         {"Error: Error Extracting Zip File \"%d/PROD.zip\" [Entry 'PROD': CRC error]"},
         {"PROD.zip"}},
        {"first archive missing, second good",
         {{"LOST", {}, true}, {"PROD", {{"PROD", "ok"}}}},
         false,
         {"Error: Error Extracting Zip File \"%d/LOST.zip\" [No such file]",
          "Information: File \"%d/PROD.zip\" Extracted OK"},
         {"PROD", "PROD.zip"},
         {"PROD"}},
        {"item file name leaves the folder",
         {{"../PROD", {}, true}},
         false,
         {"Error: Error Extracting Zip File \"%d/../PROD.zip\" [File Name '../PROD' For ../PROD Is Not Valid]"},
         {}},
    };
    for (const ExtractRow &row : rows) {
        SCOPED_TRACE(row.Fault);
        TestDistribution dist;
        const QString download = dist.FilePath("download");
        QDir().mkpath(download);
        // A file of the same name outside, where "../PROD.zip" would point.
        ztest::WriteZip(dist.FilePath("PROD.zip"), {{"evil", "x"}});
        WorkerHarness h(dist.Path());
        for (const Archive &archive : row.Archives) {
            // The item is added even if its archive is missing, so that ExtractFiles itself has to
            // discover the gap. For '../PROD' the path would lead to the PROD.zip written beside
            // the download folder, which does exist; the row therefore expects a complaint about
            // the name and not about a missing file.
            AddItem(h.Worker(), archive.Item, sysiSeries, true);
            if (!archive.Missing)
                ztest::WriteZip(download + "/" + archive.Item + ".zip", archive.Entries);
        }
        // This item has a good archive, so only its cleared selection keeps it from being
        // unpacked. If it were unpacked, both the log and the folder would differ from the
        // expected ones.
        AddItem(h.Worker(), "UNSELECTED", sysiSeries, false);
        ztest::WriteZip(download + "/UNSELECTED.zip", {{"UNSELECTED", "no"}});
        h.Worker().SetDownloadPath(download);

        EXPECT_EQ(h.Worker().ExtractFiles(), row.Result);

        Lines expected;
        // Only the placeholder is replaced; the path is not normalized. "%d/../PROD.zip" keeps its
        // "..", because the worker logs the path as it was put together.
        for (const std::string &line : row.Log)
            expected.push_back(Text(QString::fromStdString(line).replace("%d", download)));
        EXPECT_EQ(LogLines(h), expected);
        // The rows leave out UNSELECTED.zip, which the test adds itself, so it joins the expected
        // list here. The list is sorted again to match the order that Tree gives.
        Lines folder = row.DownloadFolder;
        folder.push_back("UNSELECTED.zip");
        std::sort(folder.begin(), folder.end());
        EXPECT_EQ(Tree(download), folder);
        // Counts the whole distribution to catch a file that escaped the download folder. For
        // "parent with slash" the folder holds PROD.zip and UNSELECTED.zip, so 2 + 2 = 4 entries
        // are right; an "evil" written one level up would make it 5.
        EXPECT_EQ(Tree(dist.Path()).size(), folder.size() + 2);  // "download" and "PROD.zip" beside it
        // An absolute name would land outside the distribution, where the count above cannot see
        // it.
        EXPECT_FALSE(QFileInfo::exists("/abs/evil"));
        QStringList extracted;
        for (const std::string &name : row.Extracted)
            extracted << download + "/" + QString::fromStdString(name);
        // The worker gives full paths, so the expected names are prefixed with the download folder
        // before the lists are compared, order included.
        EXPECT_EQ(h.Worker().ExtractedFiles(), extracted);
    }
}

// A failed archive still counts as a step: LOST is "File 1 of 2" although it has no archive, and
// the loop goes on to PROD. The last report clears the text and hides the display but leaves the
// position at 2.
TEST(CompThreadExtract, ReportsItsProgressPerArchive)
{
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    AddItem(h.Worker(), "LOST", sysiSeries, true);
    AddItem(h.Worker(), "PROD", sysiSeries, true);
    ztest::WriteZip(dist.FilePath("PROD.zip"), {{"PROD", "ok"}});
    h.Worker().SetDownloadPath(dist.FilePath("").chopped(1));

    EXPECT_FALSE(h.Worker().ExtractFiles());
    EXPECT_EQ(h.StatusTexts(), QStringList{QStringLiteral(u"Extracting IBM® i Files")});
    EXPECT_FALSE(h.Statuses.at(0).Step);
    const struct {
        const char *Text;
        int Position;
        bool Visible;
    } expected[] = {{"Extracting File 1 of 2", 1, true}, {"Extracting File 2 of 2", 2, true}, {"", 2, false}};
    // Must stop the test on a mismatch, since the loop below indexes Progresses by the length of
    // the expected array.
    ASSERT_EQ(h.Progresses.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(Text(h.Progresses[i].Text), expected[i].Text);
        EXPECT_EQ(h.Progresses[i].Position, expected[i].Position);
        EXPECT_EQ(h.Progresses[i].Max, 2);
        EXPECT_EQ(h.Progresses[i].Visible, expected[i].Visible);
    }
}

// An extraction that first undoes an earlier one, whose process died, says so in its progress
// while it lasts, and logs the undo as a line of its own.
TEST(CompThreadExtract, TellsOfTheUndoOfAnInterruptedExtraction)
{
    // Builds by hand the state that an interrupted run leaves: an old file, an empty new file and
    // a record that ties them together. ExtractFiles must first undo that state and then unpack
    // PROD as usual, all in one call.
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    AddItem(h.Worker(), "PROD", sysiSeries, true);
    ztest::WriteZip(dist.FilePath("PROD.zip"), {{"PROD", "ok"}});
    const QString folder = dist.FilePath("").chopped(1);
    h.Worker().SetDownloadPath(folder);
    // What a run that died as it wrote its first file, over an old one, leaves.
    dist.WriteFile("LEFT", "orig");
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement. The name carries the 1f and the 0 that the record below gives in its T and E
    // lines, so the two have to be changed together.
    ASSERT_TRUE(QFile(dist.FilePath(".zel-1f-0.new")).open(QIODevice::WriteOnly));
    struct stat folderInfo {};
    struct stat oldInfo {};
    // The record identifies the folder by device and inode and the old file by inode. These
    // numbers differ from run to run, so they are read from the files just made and cannot be
    // fixed text.
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &folderInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(dist.FilePath("LEFT")).constData(), &oldInfo), 0);
    QFile record(dist.FilePath(".zel-extraction"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    // With a folder on device 2049 with inode 77 and LEFT at inode 91, the lines after the heading
    // read "F 2049 77", "T 1f" and "E 0 91 LEFT".
    record.write("zel-extraction 3\nF " + QByteArray::number(quint64(folderInfo.st_dev)) + ' '
                 + QByteArray::number(quint64(folderInfo.st_ino)) + "\nT 1f\nE 0 "
                 + QByteArray::number(quint64(oldInfo.st_ino)) + " LEFT\n");
    // Closing writes out what QFile still buffers; the worker would otherwise find an incomplete
    // record.
    record.close();

    EXPECT_TRUE(h.Worker().ExtractFiles());
    const QString undoing = QStringLiteral("Undoing An Interrupted Extraction Into '%1'").arg(folder);
    const QStringList progress = [&] {
        QStringList texts;
        for (const ProgressReport &report : h.Progresses)
            texts << report.Text;
        return texts;
    }();
    // The text about the undo takes the place of the archive's text while the undo lasts, and the
    // archive's text is then reported a second time. That is why "Extracting File 1 of 1" stands
    // on both sides of it.
    EXPECT_EQ(progress, QStringList({"Extracting File 1 of 1", undoing, "Extracting File 1 of 1", ""}));
    const Lines log = LogLines(h);
    // Searches for the one line instead of comparing the whole log, as the extraction that follows
    // logs a line too.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        Text(QStringLiteral("Information: Undid An Interrupted Extraction Into '%1'").arg(folder))),
              log.end());
    // The undo removes the half-written new file and leaves the old one with its contents; PROD
    // shows that the real extraction still took place afterwards.
    EXPECT_FALSE(QFileInfo::exists(dist.FilePath(".zel-1f-0.new")));
    EXPECT_EQ(ReadAll(dist.FilePath("LEFT")), "orig");
    EXPECT_EQ(ReadAll(dist.FilePath("PROD")), "ok");
}

// Neither item qualifies: PROD is an IBM i item that is not selected, and Guide.pdf is selected
// but is a manual. Neither has an archive, so an attempt on either would fail and leave a log
// line.
TEST(CompThreadExtract, NothingSelectedSucceedsWithoutOutput)
{
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    AddItem(h.Worker(), "PROD", sysiSeries, false);
    AddItem(h.Worker(), "Guide.pdf", sysManual, true);
    h.Worker().SetDownloadPath(dist.FilePath("").chopped(1));
    EXPECT_TRUE(h.Worker().ExtractFiles());
    EXPECT_TRUE(h.Statuses.empty());
    EXPECT_TRUE(h.Progresses.empty());
    EXPECT_TRUE(h.Worker().Log().isEmpty());
}

// A cancel while a failed archive waits for its large entries before it undoes them ends the
// step at once; the failure is not logged after the cancel, and the archive leaves nothing.
TEST(CompThreadExtract, ACancelWhileAFailedArchiveIsUndoneEndsTheStepAtOnce)
{
    TestDistribution dist;
    const QString download = dist.FilePath("download");
    QDir().mkpath(download);
    // This is 2147483648, which fits an unsigned 32-bit number but not a signed one. The entries
    // are zeros, so they pack small in the archive yet take long to write out, which gives the
    // cancel something to interrupt.
    const quint32 size = 2u << 30;
    // The ull makes the product 64 bits wide: 6442450944. In 32 bits it would wrap to 2147483648
    // and ask for the space of a single entry.
    if (!ztest::FitsFreeSpace(download, 3ull * size))
        GTEST_SKIP() << "the two entries of 2 GiB must seem to fit the free space";
    ztest::WriteRawZip(download + "/PROD.zip", {ztest::DeflatedZeros("PROD.A", size), ztest::DeflatedZeros("PROD.B", size),
                                                ztest::StoredEntry("PROD", "bad", true)});
    WorkerHarness h(dist.Path());
    AddItem(h.Worker(), "PROD", sysiSeries, true);
    h.Worker().SetDownloadPath(download);

    using Clock = std::chrono::steady_clock;
    // The moment of the cancel is fixed before the thread starts, so the time measured below does
    // not depend on how soon the thread gets to run.
    const Clock::time_point cancel = Clock::now() + std::chrono::milliseconds(300);
    std::thread wizard([&] {
        std::this_thread::sleep_until(cancel);
        h.Worker().Terminate();
    });
    // The checks up to the join are EXPECTs on purpose: an ASSERT would return with the thread
    // still joinable, and destroying such a std::thread ends the program.
    EXPECT_FALSE(h.Worker().ExtractFiles());
    // An extraction that ended even before the cancel would pass this check with a negative
    // duration; the empty log expected below rules that case out, because the failure would then
    // have been logged.
    EXPECT_LT(Clock::now() - cancel, std::chrono::seconds(1));
    wizard.join();
    EXPECT_EQ(LogLines(h), Lines());
    EXPECT_EQ(Tree(download), Lines({"PROD.zip"}));
}

// A cancel that comes as an archive is begun: the archive's failure, which comes after it, is not
// told.
TEST(CompThreadExtract, AFailureThatFollowsTheCancelIsNotLogged)
{
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    AddItem(h.Worker(), "LOST", sysiSeries, true); // it has no archive
    h.Worker().SetDownloadPath(dist.FilePath("").chopped(1));
    h.OnProgress = [&](const ProgressReport &AReport) {
        // Only a visible report marks the start of an archive; the closing report, which hides the
        // progress, must not set off the cancel.
        if (AReport.Visible)
            h.Worker().Terminate();
    };
    EXPECT_FALSE(h.Worker().ExtractFiles());
    EXPECT_EQ(LogLines(h), Lines());
}

// A cancel that comes as a large archive begins to open ends the step within a second: the
// worker's stop reaches the opening too, which alone takes longer.
TEST(CompThreadExtract, ACancelIsHeardWhileAnArchiveOpens)
{
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    AddItem(h.Worker(), "MANY", sysiSeries, true);
    std::vector<ztest::RawEntry> many;
    // The entries hold no data, so the time goes into reading the archive's long list of 300000
    // names and not into unpacking.
    for (int i = 0; i < 300000; ++i)
        many.push_back(ztest::StoredEntry(QStringLiteral("e%1").arg(i), QByteArray()));
    ztest::WriteRawZip(dist.FilePath("MANY.zip"), many);
    h.Worker().SetDownloadPath(dist.FilePath("").chopped(1));
    std::chrono::steady_clock::time_point cancelled;
    h.OnProgress = [&](const ProgressReport &AReport) {
        // A default time point means that no cancel has been sent yet. Only the first visible
        // report sets it, so later ones cannot move the start of the measurement and make the wait
        // look shorter.
        if (AReport.Visible && cancelled == std::chrono::steady_clock::time_point()) {
            cancelled = std::chrono::steady_clock::now();
            h.Worker().Terminate();
        }
    };
    EXPECT_FALSE(h.Worker().ExtractFiles());
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    EXPECT_EQ(LogLines(h), Lines());
}

// ---------------------------------------------------------------------------------------------
// Destination folders and the copies of manuals and readme files.

struct Document {
    // The defaults describe the usual case, so {"B.pdf"} is a selected manual without a reference
    // whose source exists. Rows name further arguments only where they depart from that.
    Document(const char *AFile, TSystemType AType = sysManual, bool ASelected = true, const char *AReference = "",
             bool ASource = true, bool AFifo = false)
        : File(QString::fromUtf8(AFile)), Type(AType), Selected(ASelected), Reference(QString::fromUtf8(AReference)),
          Source(ASource), Fifo(AFifo)
    {
    }

    QString File;
    TSystemType Type;
    bool Selected;
    // Matters only in a distribution that downloads its files: there a document with a reference
    // is not copied, while a local distribution copies it all the same.
    QString Reference;
    bool Source;                   // the file lies in the program's folder
    bool Fifo;                     // in its place lies a FIFO that nobody writes
};

// "%p" stands for the program's folder, "%m" and "%r" for the tidied manual and readme folders.
struct CopyRow {
    const char *Fault;
    bool Download;                 // the distribution downloads its files
    QString ManualPath;            // as the user typed it
    QString Manuals;               // as the worker tidies it
    bool OldCopies;                // the manual folder already holds "old" copies of the manuals
    std::vector<Document> Documents;
    Lines Log;
    Lines Folder;                  // the manuals in the manual folder afterwards, "name=contents"
    Lines Recent;                  // documents added to the recent-documents list
};

// Each document in the program's folder has its own name as contents.
TEST(CompThreadExtract, CopiesTheSelectedDocuments)
{
    const CopyRow rows[] = {
        {.Fault = "local distribution copies every selected manual",
         .Download = false, .ManualPath = "%p/manuals", .Manuals = "%p/manuals", .OldCopies = true,
         .Documents = {{"A.pdf", sysManual, true, "WEB"}, {"B.pdf"}, {"C.pdf", sysManual, false},
                       {"R.txt", sysReadMe}},
         .Log = {"Complete: Manual \"A.pdf\" Copied To '%m' OK", "Complete: Manual \"B.pdf\" Copied To '%m' OK",
                 "Complete: Readme File \"R.txt\" Copied To '%r' OK"},
         .Folder = {"A.pdf=A.pdf", "B.pdf=B.pdf", "C.pdf=old"},
         .Recent = {"%m/A.pdf", "%m/B.pdf", "%r/R.txt"}},
        {.Fault = "download distribution copies only documents without a reference",
         .Download = true, .ManualPath = "%p/manuals", .Manuals = "%p/manuals", .OldCopies = true,
         .Documents = {{"A.pdf", sysManual, true, "WEB"}, {"B.pdf"}, {"R.txt", sysReadMe, true, "WEB"},
                       {"S.txt", sysReadMe}},
         .Log = {"Complete: Manual \"B.pdf\" Copied To '%m' OK", "Complete: Readme File \"S.txt\" Copied To '%r' OK"},
         .Folder = {"A.pdf=old", "B.pdf=B.pdf"},
         .Recent = {"%m/B.pdf", "%r/S.txt"}},
        {.Fault = "missing source keeps the old copy",
         .Download = false, .ManualPath = "%p/manuals", .Manuals = "%p/manuals", .OldCopies = true,
         .Documents = {{"A.pdf", sysManual, true, "", false}, {"B.pdf"}},
         .Log = {"Error: Cannot Copy '%p/A.pdf' [No such file or directory]",
                 "Error: Error Copying Manual 'A.pdf' To '%m'", "Complete: Manual \"B.pdf\" Copied To '%m' OK"},
         .Folder = {"A.pdf=old", "B.pdf=B.pdf"},
         .Recent = {"%m/B.pdf"}},
        {.Fault = "a FIFO in place of the source is refused at once",
         .Download = false, .ManualPath = "%p/manuals", .Manuals = "%p/manuals", .OldCopies = true,
         .Documents = {{"A.pdf", sysManual, true, "", false, true}, {"B.pdf"}},
         .Log = {"Error: Cannot Copy '%p/A.pdf' [Not a regular file]",
                 "Error: Error Copying Manual 'A.pdf' To '%m'", "Complete: Manual \"B.pdf\" Copied To '%m' OK"},
         .Folder = {"A.pdf=old", "B.pdf=B.pdf"},
         .Recent = {"%m/B.pdf"}},
        {.Fault = "source equal to destination",
         .Download = false, .ManualPath = "%p/", .Manuals = "%p", .OldCopies = false,
         .Documents = {{"A.pdf"}},
         .Log = {"Complete: Manual \"A.pdf\" Copied To '%m' OK"},
         .Folder = {"A.pdf=A.pdf"},
         .Recent = {"%m/A.pdf"}},
        {.Fault = "blanks, a trailing separator and missing parents",
         .Download = false, .ManualPath = "  %p/new/sub/  ", .Manuals = "%p/new/sub", .OldCopies = false,
         .Documents = {{"A.pdf"}},
         .Log = {"Complete: Manual \"A.pdf\" Copied To '%m' OK"},
         .Folder = {"A.pdf=A.pdf"},
         .Recent = {"%m/A.pdf"}},
        {.Fault = "file name leaves the folder",
         .Download = false, .ManualPath = "%p/manuals", .Manuals = "%p/manuals", .OldCopies = false,
         .Documents = {{"../X.pdf"}, {"B.pdf"}},
         .Log = {"Error: File Name '../X.pdf' For ../X.pdf Is Not Valid",
                 "Error: Error Copying Manual '../X.pdf' To '%m'", "Complete: Manual \"B.pdf\" Copied To '%m' OK"},
         .Folder = {"B.pdf=B.pdf"},
         .Recent = {"%m/B.pdf"}},
    };
    for (const CopyRow &row : rows) {
        SCOPED_TRACE(row.Fault);
        TestDistribution dist;
        const QString program = dist.FilePath("program");
        // Expanded before the lambda below uses it, so that "%m/A.pdf" turns directly into a full
        // path without a "%p" left in it.
        const QString manuals = QString(row.Manuals).replace("%p", program);
        const QString readmes = program + "/readme";
        auto expand = [&](const std::string &ALine) {
            return Text(QString::fromStdString(ALine).replace("%m", manuals).replace("%r", readmes).replace("%p", program));
        };
        QDir().mkpath(program);
        // WriteSetupIni writes into the distribution's top folder, but the worker here is given
        // the program folder, so the file is moved there. This has to happen before the harness is
        // built, as DownloadFiles is checked right after.
        if (row.Download) {
            dist.WriteSetupIni({{"DownloadFiles", "1"}}, {});
            QFile::rename(dist.FilePath("Setup.ini"), program + "/Setup.ini");
        }
        for (const Document &doc : row.Documents) {
            // For '../X.pdf' the source lands beside the program folder and really exists, so the
            // row's error can come only from the check of the name.
            if (doc.Source)
                dist.WriteFile("program/" + doc.File, doc.File.toUtf8());
            if (doc.Fifo) {
                // Opening a FIFO for reading waits until someone opens it for writing. A worker
                // that opened the source without looking at its kind would hang here instead of
                // logging an error.
                ASSERT_EQ(::mkfifo(QFile::encodeName(program + "/" + doc.File).constData(), 0600), 0);
            }
            // WriteFile takes names relative to the distribution, while manuals is a full path,
            // hence the conversion. The "old" contents show afterwards whether a copy was replaced
            // or left alone.
            if (row.OldCopies && doc.Type == sysManual)
                dist.WriteFile(QDir(dist.Path()).relativeFilePath(manuals) + "/" + doc.File, "old");
        }
        WorkerHarness h(program + "/");
        ASSERT_EQ(h.Worker().DownloadFiles(), row.Download);
        for (const Document &doc : row.Documents)
            AddItem(h.Worker(), doc.File, doc.Type, doc.Selected, tmBinary, doc.Reference);
        h.Worker().SetManualPath(QString(row.ManualPath).replace("%p", program));
        h.Worker().SetReadMePath(readmes);
        RecentDocuments recent;

        // Has to run before the copying: it strips blanks and the trailing separator and creates
        // missing parents. "  %p/new/sub/  " becomes "%p/new/sub", and the copies go to that
        // tidied path.
        h.Worker().PrepareDestinationPaths();
        EXPECT_EQ(Text(h.Worker().ManualPath()), Text(manuals));
        h.Worker().CopyManualsAndReadmes();

        Lines log;
        for (const std::string &line : row.Log)
            log.push_back(expand(line));
        EXPECT_EQ(LogLines(h), log);
        EXPECT_EQ(h.StatusTexts(), QStringList{"Copying Manuals And Readme Files"});
        // Goes through the row's documents in order and leaves out those that are absent, so the
        // expected list names only files that exist, unselected ones such as "C.pdf=old" included.
        Lines folder;
        for (const Document &doc : row.Documents)
            if (doc.Type == sysManual && QFileInfo::exists(manuals + "/" + doc.File))
                folder.push_back(Text(doc.File + "=" + QString::fromUtf8(ReadAll(manuals + "/" + doc.File))));
        EXPECT_EQ(folder, row.Folder);
        Lines added;
        for (const std::string &line : row.Recent)
            added.push_back(expand(line));
        EXPECT_EQ(recent.Added, added);
        // This is where '../X.pdf' would end up if it were simply appended to the manual folder
        // "%p/manuals".
        EXPECT_FALSE(QFileInfo::exists(program + "/X.pdf"));
    }
}

// A path of blanks is tidied to an empty one, which cannot be created, and that ends the whole run
// as failed. Both paths are blank in each row, yet only one error is expected: the one for the
// kind of document that is selected.
TEST(CompThreadExtract, AFolderOfBlanksOnlyEndsTheRun)
{
    const struct {
        TSystemType Type;
        const char *Error;
    } rows[] = {
        {sysManual, "Error: Unable To Create Manual Destination Path \"\" [Unable to create directory]"},
        {sysReadMe, "Error: Unable To Create Readme Destination Path \"\" [Unable to create directory]"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Error);
        TestDistribution dist;
        dist.WriteFile("Doc.pdf");
        WorkerHarness h(dist.Path());
        AddItem(h.Worker(), "Doc.pdf", row.Type, true);
        h.Worker().SetManualPath(" \t  ");
        h.Worker().SetReadMePath("   ");
        // Run tells whether the worker came to an end at all; whether it succeeded stands in
        // Finished.
        ASSERT_TRUE(h.Run());
        EXPECT_EQ(h.Finished, std::vector<bool>{false});
        EXPECT_EQ(LogLines(h), Lines{row.Error});
    }
}

} // namespace
