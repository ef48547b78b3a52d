#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/tests/WorkerHarness.h"
#include "platform/thread/thread.h"

using namespace ztest;

namespace {

TDateTime At(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec)
{
    return EncodeDate(AYear, AMonth, ADay) + EncodeTime(AHour, AMin, ASec, 0);
}

} // namespace

TEST(LogMessage, LineColumnsReportsAndForms)
{
    const TLogFormatSettings dayMonthYear;
    TLogFormatSettings longDate;
    longDate.ShortDateFormat = QStringLiteral("dddd, d MMMM yyyy");
    TLogFormatSettings trailingBlanks;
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
        h.Worker().LogMessage(row.Status, row.Step, TMessageType(row.Kind), row.Text);

        if (row.Line) {
            ASSERT_EQ(h.Worker().Log().size(), 1);
            EXPECT_EQ(h.Worker().Log()[0], QString::fromUtf8(row.Line));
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
    plat::MainThreadQueue::SetWakeUp([&] { ++queued; });
    std::atomic<bool> done{false};
    std::atomic<bool> raised{false};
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
    sender.join();
    plat::MainThreadQueue::SetWakeUp({});
    ASSERT_TRUE(served);
    EXPECT_FALSE(raised);
    EXPECT_EQ(queued, 3);
    EXPECT_TRUE(h.Statuses.empty());
    EXPECT_TRUE(h.Progresses.empty());
    EXPECT_TRUE(h.Finished.empty());
}
