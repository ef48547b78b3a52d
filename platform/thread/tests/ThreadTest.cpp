/*
 * Runs worker threads against the main thread's call queue, with the test itself as the main
 * thread. Workers hand calls over through a blocking synchronizer, and those calls run only while
 * the test waits in WaitFor or ServeUntil. Each body therefore goes back and forth between two
 * threads, and plain locals captured by reference are passed along by that hand-over. The later
 * tests cover the stop and terminate states, the wake-up callback, the time-out, and destroying a
 * thread where waiting for it could never end.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/thread/thread.h"

using namespace std::chrono_literals;
using plat::MainThreadQueue;

namespace {

// Runs a callable once as its body, then stops (and, when asked, terminates itself).
class OnceThread : public plat::Thread {
public:
    // Without ATerminateAtEnd the thread parks after its loop until someone calls Terminate, so a
    // plain WaitFor would run into its time-out.
    explicit OnceThread(std::function<void()> ABody, bool ATerminateAtEnd = false)
        : FBody(std::move(ABody)), FTerminateAtEnd(ATerminateAtEnd)
    {
    }
    // The wait has to happen here, while FBody still exists and Run is still this class's
    // override; the base destructor would come too late for both.
    ~OnceThread() override { TerminateAndWait(); }

    std::atomic<int> Runs{0};

protected:
    void Run() override
    {
        // Counted before the body, so a loop that went round again after Stop would show up as 2.
        ++Runs;
        FBody();
        // Run is called in a loop, so without this the body would start over. If FBody raises,
        // this is skipped and Execute's handler sets the stopped flag instead.
        Stop();
        if (FTerminateAtEnd)
            Terminate();
    }

private:
    std::function<void()> FBody;
    bool FTerminateAtEnd;
};

class CallSync : public plat::Synchronizer {
public:
    explicit CallSync(std::function<void()> ACall) : FCall(std::move(ACall)) {}
    using Synchronizer::Synchronize;

protected:
    void DoSynchronize() override { FCall(); }

private:
    std::function<void()> FCall;
};

// On a worker this returns only after the main thread has run ACall, so callers may capture their
// locals by reference. On the main thread ACall runs directly.
void Sync(std::function<void()> ACall)
{
    CallSync(std::move(ACall)).Synchronize();
}

} // namespace

TEST(Thread, ReportsRunOnTheMainThreadInOrderWhileItWaits)
{
    constexpr int kReports = 300;
    const auto mainId = std::this_thread::get_id();
    // Not atomic although two threads use it: the handler appends on the main thread while the
    // worker is blocked, and the mutex inside Synchronize orders that before the worker's size
    // check.
    std::vector<int> handled;
    std::atomic<bool> wrongThread{false};
    std::atomic<bool> ranAhead{false};

    OnceThread worker(
        [&] {
            for (int i = 0; i < kReports; ++i) {
                Sync([&, i] {
                    if (std::this_thread::get_id() != mainId)
                        wrongThread = true;
                    // Yielding before the append gives the worker a chance to run on. If
                    // Synchronize returned early, the worker could then find i entries instead of
                    // i + 1.
                    std::this_thread::yield();
                    handled.push_back(i);
                });
                // The handler has returned before Synchronize does.
                if (int(handled.size()) != i + 1)
                    ranAhead = true;
            }
        },
        true);
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(20s)) << "the main thread's wait did not serve the worker";

    EXPECT_FALSE(wrongThread);
    EXPECT_FALSE(ranAhead);
    ASSERT_EQ(int(handled.size()), kReports);
    for (int i = 0; i < kReports; ++i)
        ASSERT_EQ(handled[i], i);
    EXPECT_EQ(worker.Runs, 1);
}

TEST(Thread, AnExceptionOfTheHandlerReachesTheWorker)
{
    std::string caught;
    OnceThread worker(
        [&] {
            try {
                // Raised on the main thread inside the queued call, stored there as an
                // exception_ptr and raised again on the worker once its wait is over.
                Sync([] { throw std::runtime_error("handler failed"); });
            } catch (const std::runtime_error &e) {
                caught = e.what();
            }
        },
        true);
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(10s));
    EXPECT_EQ(caught, "handler failed");
}

// While the handler runs, the worker is blocked in Synchronize, so it cannot end before the
// handler returns. WaitFor finds the worker's id in the serving list and raises instead of
// waiting.
TEST(Thread, WaitingInsideAReportTheWorkerWaitsOnIsALogicError)
{
    OnceThread *self = nullptr;
    bool refused = false;
    OnceThread worker(
        [&] {
            Sync([&] {
                try {
                    // If the wait were not refused, it would give up after 5 s, inside the outer
                    // 10 s, and the test would fail on the flag.
                    self->WaitFor(5s);
                } catch (const std::logic_error &) {
                    refused = true;
                }
            });
        },
        true);
    // Set before Start, so the handler never sees the null pointer.
    self = &worker;
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(10s));
    EXPECT_TRUE(refused);
}

TEST(Thread, StoppedBeforeStartAfterStopAndAfterTerminate)
{
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    class Looping : public plat::Thread {
    public:
        Looping(std::atomic<bool> &ARelease, std::atomic<bool> &ARunning) : FRelease(ARelease), FRunning(ARunning) {}
        ~Looping() override { TerminateAndWait(); }
        std::atomic<int> Runs{0};

    protected:
        void Run() override
        {
            ++Runs;
            FRunning = true;
            // Deliberately ignores Stop, which keeps the body running while the test looks at the
            // state between Stop and the end of the loop.
            while (!FRelease)
                std::this_thread::sleep_for(1ms);
        }

    private:
        std::atomic<bool> &FRelease;
        std::atomic<bool> &FRunning;
    } thread(release, running);

    EXPECT_TRUE(thread.Stopped());
    thread.Start();
    EXPECT_FALSE(thread.Stopped());
    // The flag changes without a Notify, so ServeUntil notices it by checking again at least every
    // 10 ms.
    ASSERT_TRUE(MainThreadQueue::ServeUntil([&] { return running.load(); }, 10s));
    thread.Stop();
    EXPECT_TRUE(thread.Stopped());
    EXPECT_FALSE(thread.Terminated());
    release = true;
    ASSERT_TRUE(MainThreadQueue::ServeUntil([&] { return thread.LoopEnded(); }, 10s));
    // Stop was set during the first Run, so the loop ends as soon as that call returns.
    EXPECT_EQ(thread.Runs, 1);
    // A stopped thread waits until it is terminated.
    EXPECT_FALSE(thread.WaitFor(20ms));
    thread.Terminate();
    EXPECT_TRUE(thread.Stopped());
    EXPECT_TRUE(thread.WaitFor(10s));
}

TEST(Thread, TerminatedBeforeStartNeverRuns)
{
    OnceThread worker([] {});
    worker.Terminate();
    // The thread is still created, but Execute finds the terminated flag, skips the loop and marks
    // itself ended, which is why WaitFor succeeds.
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(10s));
    EXPECT_EQ(worker.Runs, 0);
}

TEST(Synchronizer, OnTheMainThreadRunsAtOnce)
{
    bool ran = false;
    Sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    // Zero shows that the call was not queued; a main thread that queued it would block waiting
    // for itself.
    EXPECT_EQ(MainThreadQueue::ProcessPending(), 0);
}

TEST(MainThreadQueue, WakeUpIsCalledForEachQueuedCall)
{
    std::atomic<int> wakeUps{0};
    MainThreadQueue::SetWakeUp([&] { ++wakeUps; });
    bool handled = false;
    OnceThread worker([&] { Sync([&] { handled = true; }); }, true);
    worker.Start();
    const bool ended = worker.WaitFor(10s);
    // Removed before the first assertion that can return, because the callback refers to a local
    // of this test.
    MainThreadQueue::SetWakeUp({});
    ASSERT_TRUE(ended);
    EXPECT_TRUE(handled);
    EXPECT_EQ(wakeUps, 1);
}

TEST(MainThreadQueue, ServeUntilGivesUpAfterItsTimeOut)
{
    const auto start = std::chrono::steady_clock::now();
    // The wait goes in slices of 10 ms, the last one cut at the deadline. The clock is read before
    // the call, so at least 30 ms must have passed.
    EXPECT_FALSE(MainThreadQueue::ServeUntil([] { return false; }, 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(Thread, DestroyingItWhereItCannotBeWaitedForNeverRaises)
{
    struct Row {
        const char *Fault;
        bool InsideReport; // destroyed by the main thread inside a report, else by its own body
    };
    const Row rows[] = {
        {"destroyed by its own body", false},
        {"destroyed inside a report that it waits on", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Fault);
        std::atomic<bool> destroyed{false};
        std::atomic<bool> bodyWentOn{false};
        class Owned : public plat::Thread {
        public:
            Owned(std::function<void()> ABody, std::atomic<bool> &ADestroyed)
                : FBody(std::move(ABody)), FDestroyed(ADestroyed)
            {
            }
            ~Owned() override
            {
                // In both rows waiting is impossible, so this marks the thread as given up and
                // detaches it. The base destructor's own call then finds nothing to join and
                // returns.
                TerminateAndWait();
                FDestroyed = true;
            }

        protected:
            void Run() override { FBody(); }

        private:
            std::function<void()> FBody;
            std::atomic<bool> &FDestroyed;
        };
        Owned *thread = nullptr;
        std::function<void()> body;
        if (row.InsideReport)
            body = [&] {
                // The main thread deletes the object while the worker is blocked here. When the
                // call returns, Synchronize sees the given-up mark and parks the worker for good.
                Sync([&] { delete thread; });
                bodyWentOn = true; // must never run: the object is gone
            };
        else
            body = [&] { delete thread; };
        thread = new Owned(body, destroyed);
        thread->Start();
        ASSERT_TRUE(MainThreadQueue::ServeUntil([&] { return destroyed.load(); }, 10s));
        // Give a thread that wrongly went on the time to show it.
        MainThreadQueue::ServeUntil([] { return false; }, 100ms);
        EXPECT_FALSE(bodyWentOn);
    }
}
