/*
 * Checks what the worker's LogMessage writes to its log and what it reports to the outside. Most
 * tests set up a TestDistribution, hand its path to a WorkerHarness and then compare the worker's
 * Log() with the reports the harness has recorded. The clock belongs to the harness, so expected
 * lines can contain a literal time. The last test sends from a second thread while the test thread
 * serves the main-thread queue, because a sender is held until its report has been served.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/tests/WorkerHarness.h"
#include "platform/thread/thread.h"

using namespace ztest;

namespace {

// A TDateTime counts days, with the time of day as the fraction, so date and time can simply be
// added. At midnight the fraction is zero, which is how the date-only row gets its value.
TDateTime At(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec)
{
    return EncodeDate(AYear, AMonth, ADay) + EncodeTime(AHour, AMin, ASec, 0);
}

} // namespace

// Covers two independent decisions of LogMessage: a non-empty text gives a log line, and a
// non-empty status or a set step gives a status report. A line is 23 characters of time, 16 of
// kind, then the text.
TEST(LogMessage, LineColumnsReportsAndForms)
{
    const TLogFormatSettings dayMonthYear;
    TLogFormatSettings longDate;
    longDate.ShortDateFormat = QStringLiteral("dddd, d MMMM yyyy");
    TLogFormatSettings trailingBlanks;
    // The single quotes make the tab and blanks literal text of the time format, so they are part
    // of the formatted time until the log trims them.
    trailingBlanks.LongTimeFormat = QStringLiteral("HH:mm:ss'\t  '");

    struct Row {
        const char *Name;
        TLogFormatSettings Forms;
        TDateTime When;
        QString Status;
        bool Step;
        int Kind;
        QString Text;
        const char *Line; // nullptr: no line
        bool Report;
    };
    // The long date shows the cut: "Tuesday, 15 July 2025 14:03:07" keeps its first 23 characters
    // and ends in "2025 1", directly followed by the kind. Kind 14 has no name, so its 16 columns
    // stay blank and the text still starts at the same place.
    const Row rows[] = {
        {"usual", dayMonthYear, At(2025, 7, 15, 14, 3, 7), "", false, mtInformation, "Connected OK",
         "15/07/2025 14:03:07    Information     Connected OK", false},
        {"midnight gives the date alone", dayMonthYear, At(2025, 7, 15, 0, 0, 0), "", false, mtComplete, "x",
         "15/07/2025             Complete        x", false},
        {"long date-time text is cut", longDate, At(2025, 7, 15, 14, 3, 7), "", false, mtError, "x",
         "Tuesday, 15 July 2025 1Error           x", false},
        {"trailing blanks and control characters go", trailingBlanks, At(2025, 7, 15, 14, 3, 7), "", false,
         mtWarning, "x", "15/07/2025 14:03:07    Warning         x", false},
        {"kind outside the table", dayMonthYear, At(2025, 7, 15, 14, 3, 7), "", false, 14, "x",
         "15/07/2025 14:03:07                    x", false},
        {"status and line", dayMonthYear, At(2025, 7, 15, 14, 3, 7), "Working", true, mtInformation, "Doing",
         "15/07/2025 14:03:07    Information     Doing", true},
        {"empty log text: report, no line", dayMonthYear, At(2025, 7, 15, 14, 3, 7), "Working", false,
         mtInformation, "", nullptr, true},
        {"step alone is a report", dayMonthYear, At(2025, 7, 15, 14, 3, 7), "", true, mtInformation, "", nullptr,
         true},
        {"empty status without a step: no report", dayMonthYear, At(2025, 7, 15, 14, 3, 7), "", false,
         mtInformation, "only logged", "15/07/2025 14:03:07    Information     only logged", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        TestDistribution dist;
        WorkerHarness h(dist.Path());
        h.Worker().SetLogFormat(row.Forms);
        h.Clock->FNow = row.When;
        // Called directly on the test thread without starting the worker, so log and reports can
        // be read as soon as it returns.
        h.Worker().LogMessage(row.Status, row.Step, TMessageType(row.Kind), row.Text);

        if (row.Line) {
            ASSERT_EQ(h.Worker().Log().size(), 1);
            EXPECT_EQ(h.Worker().Log()[0], QString::fromUtf8(row.Line));
            // 23 columns of time plus 16 of kind make 39, the offset at which the text starts
            // whatever the date form or kind.
            EXPECT_EQ(h.Worker().Log()[0].mid(39), row.Text);
        } else {
            EXPECT_TRUE(h.Worker().Log().isEmpty());
        }
        if (row.Report) {
            ASSERT_EQ(h.Statuses.size(), 1u);
            EXPECT_EQ(h.Statuses[0].Text, row.Status);
            EXPECT_EQ(h.Statuses[0].Step, row.Step);
        } else {
            EXPECT_TRUE(h.Statuses.empty());
        }
        EXPECT_TRUE(h.Progresses.empty());
    }
}

// Control characters of a log text show as "\xNN"; every other character stays as it is, and the
// columns of time and kind stay where they are.
TEST(LogMessage, ControlCharactersOfTheTextShowVisibly)
{
    // The shown form has two upper-case hex digits, so a carriage return becomes \x0D. DEL (7F)
    // and the C1 range count as control characters too, while the registered sign and Omega pass
    // unchanged.
    const struct {
        const char *Name;
        QString Text;
        QString Shown;
    } rows[] = {
        {"NUL", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), QStringLiteral("a\\x00b")},
        {"escape sequence", QStringLiteral("\x1B[2Jx"), QStringLiteral("\\x1B[2Jx")},
        {"tab, line break, DEL and a C1 control", QStringLiteral("a\tb\r\nc\x7F") + QChar(0x85),
         QStringLiteral("a\\x09b\\x0D\\x0Ac\\x7F\\x85")},
        {"control character at the end", QStringLiteral("end\x1B"), QStringLiteral("end\\x1B")},
        {"printable text beyond ASCII", QStringLiteral("IBM® i Ω"), QStringLiteral("IBM® i Ω")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TestDistribution dist;
        WorkerHarness h(dist.Path());
        h.Worker().LogMessage(QString(), false, mtInformation, row.Text);
        ASSERT_EQ(h.Worker().Log().size(), 1);
        // The clock and the formats are left as the harness sets them, hence the fixed prefix.
        EXPECT_EQ(h.Worker().Log()[0], QStringLiteral("15/07/2025 14:03:07    Information     ") + row.Shown);
    }
}

// A name from "Setup.ini" with a NUL and an escape sequence reaches the log visibly; the item
// keeps its name as read, and it is found by it.
TEST(LogMessage, ANameFromSetupIniWithControlCharactersShowsVisiblyAndStaysAsRead)
{
    const QString name = QStringLiteral("Fleet") + QChar(u'\0') + QStringLiteral("View\x1B[2J");
    TestDistribution dist;
    IniItem item;
    item.Name = name;
    item.Type = QStringLiteral("sysPC");
    item.File = QStringLiteral("FLEETVW");
    dist.WriteSetupIni({}, {item});
    dist.WriteFile(item.File);
    WorkerHarness h(dist.Path());
    ASSERT_EQ(h.Worker().PCCount(), 1);
    TComp *comp = h.Worker().PCComps(0);
    EXPECT_EQ(comp->Name, name);
    comp->Selected = true;

    // The name has to pass through a real run here, because the launch message is put together by
    // the worker and not by the test.
    ASSERT_TRUE(h.Run());
    EXPECT_EQ(h.Finished, std::vector<bool>{true});
    const QStringList log = h.Worker().Log();
    EXPECT_EQ(log.filter(QStringLiteral("Setup For Fleet\\x00View\\x1B[2J Launched OK")).size(), 1)
        << log.join(QLatin1Char('\n')).toStdString();
    // Other_Control is Unicode category Cc, which takes in NUL, escape, DEL and the C1 controls,
    // so the check covers whole lines and not just the name.
    const auto control = [](QChar AChar) { return AChar.category() == QChar::Other_Control; };
    for (const QString &line : log)
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), control)) << line.toStdString();
    EXPECT_EQ(comp->Name, name);
    // The lookup takes the raw name. The escaped form exists in the log alone.
    EXPECT_EQ(h.Worker().IndexOfName(name), 0);
}

// In a Qt time format the letter t stands for the time zone, so it must be gone from the system's
// long form, while the seconds have to remain.
TEST(LogMessage, SystemFormsGiveTheClockTimeWithoutAZone)
{
    const TLogFormatSettings forms = TLogFormatSettings::System();
    EXPECT_FALSE(forms.ShortDateFormat.isEmpty());
    EXPECT_FALSE(forms.LongTimeFormat.contains(QLatin1Char('t')));
    EXPECT_TRUE(forms.LongTimeFormat.contains(QLatin1Char('s')));
}

TEST(StatusSync, AReportWithoutAReceiverIsStillPassedAndNothingIsCalled)
{
    TestDistribution dist;
    WorkerHarness h(dist.Path());
    h.Worker().SetOnStatus({});
    h.Worker().SetOnProgress({});
    h.Worker().SetOnFinished({});
    // Each report is queued for the main thread, and the thread that sent it waits until the
    // main thread has served it.
    std::atomic<int> queued{0};
    // Counts wake-ups, one for each report put in the queue. The counter and both flags are atomic
    // because two threads use them.
    plat::MainThreadQueue::SetWakeUp([&] { ++queued; });
    std::atomic<bool> done{false};
    std::atomic<bool> raised{false};
    // An exception leaving a std::thread function would end the whole program, so it is turned
    // into a flag. That flag is set before done, so it is final once the main thread sees done.
    std::thread sender([&] {
        try {
            h.Worker().LogMessage(QStringLiteral("x"), true, mtInformation, QString());
            TStatusSync::Go(&h.Worker(), QStringLiteral("p"), 1, 2, true, TOnProgress());
            TFinishedSync::Go(&h.Worker(), true, TOnFinished());
        } catch (...) {
            raised = true;
        }
        done = true;
    });
    const bool served = plat::MainThreadQueue::ServeUntil([&] { return done.load(); }, std::chrono::seconds(20));
    // Join before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the program.
    sender.join();
    // The wake-up function refers to the local counter and must not outlive this test.
    plat::MainThreadQueue::SetWakeUp({});
    ASSERT_TRUE(served);
    EXPECT_FALSE(raised);
    // One status from LogMessage, whose empty text adds no line, plus one progress and one end
    // report make 3.
    EXPECT_EQ(queued, 3);
    EXPECT_TRUE(h.Statuses.empty());
    EXPECT_TRUE(h.Progresses.empty());
    EXPECT_TRUE(h.Finished.empty());
}
