#include "platform/thread/thread.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

namespace plat {

namespace {

struct QueuedCall {
    std::function<void()> Call;
    std::thread::id Poster;
};

struct Queue {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<QueuedCall> Calls;
    std::vector<std::thread::id> Serving; // posters of the calls that run now, innermost last
    std::uint64_t Generation = 0;         // advances on every post and notify
    std::thread::id MainThread = std::this_thread::get_id();
    std::function<void()> WakeUp;
};

// Built during static initialisation, which runs on the program's main thread, and never
// destroyed: a thread that was given up may still notify it while the program exits.
Queue &gQueue = *new Queue;

} // namespace

void MainThreadQueue::SetMainThread(std::thread::id AId)
{
    std::lock_guard lock(gQueue.Lock);
    gQueue.MainThread = AId;
}

bool MainThreadQueue::IsMainThread()
{
    std::lock_guard lock(gQueue.Lock);
    return gQueue.MainThread == std::this_thread::get_id();
}

void MainThreadQueue::SetWakeUp(std::function<void()> AWakeUp)
{
    std::lock_guard lock(gQueue.Lock);
    gQueue.WakeUp = std::move(AWakeUp);
}

int MainThreadQueue::ProcessPending()
{
    if (!IsMainThread())
        return 0;
    int count = 0;
    for (;;) {
        QueuedCall next;
        {
            std::lock_guard lock(gQueue.Lock);
            if (gQueue.Calls.empty())
                return count;
            next = std::move(gQueue.Calls.front());
            gQueue.Calls.pop_front();
            gQueue.Serving.push_back(next.Poster);
        }
        // Queued calls catch their own exceptions (see Synchronize); this guard only keeps the
        // serving list right if one does not.
        struct PopServing {
            ~PopServing()
            {
                std::lock_guard lock(gQueue.Lock);
                gQueue.Serving.pop_back();
            }
        } pop;
        next.Call();
        ++count;
    }
}

bool MainThreadQueue::ServeUntil(const std::function<bool()> &ADone,
                                 std::optional<std::chrono::milliseconds> ATimeout)
{
    // A condition that changes without Notify is still seen within one slice.
    constexpr auto kSlice = std::chrono::milliseconds(10);
    const auto deadline = std::chrono::steady_clock::now() + ATimeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard lock(gQueue.Lock);
            seen = gQueue.Generation;
        }
        ProcessPending();
        if (ADone())
            return true;
        auto until = std::chrono::steady_clock::now() + kSlice;
        if (ATimeout) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            until = std::min(until, deadline);
        }
        std::unique_lock lock(gQueue.Lock);
        gQueue.Changed.wait_until(lock, until, [&] { return gQueue.Generation != seen || !gQueue.Calls.empty(); });
    }
}

void MainThreadQueue::Notify()
{
    {
        std::lock_guard lock(gQueue.Lock);
        ++gQueue.Generation;
    }
    gQueue.Changed.notify_all();
}

void MainThreadQueue::Post(std::function<void()> ACall, std::thread::id APoster)
{
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(gQueue.Lock);
        gQueue.Calls.push_back({std::move(ACall), APoster});
        ++gQueue.Generation;
        wakeUp = gQueue.WakeUp;
    }
    gQueue.Changed.notify_all();
    if (wakeUp)
        wakeUp();
}

bool MainThreadQueue::IsServing(std::thread::id APoster)
{
    std::lock_guard lock(gQueue.Lock);
    return std::find(gQueue.Serving.begin(), gQueue.Serving.end(), APoster) != gQueue.Serving.end();
}

struct Thread::State {
    mutable std::mutex Lock;
    std::condition_variable Changed;
    std::thread::id ThreadID;
    bool Started = false;
    bool Stopped = false;
    bool Terminated = false;
    bool LoopEnded = false;
    bool Ended = false;
    bool GivenUp = false; // the object is gone or going; the thread must not enter it again

    void SetAndNotify(bool &AFlag)
    {
        {
            std::lock_guard lock(Lock);
            AFlag = true;
        }
        Changed.notify_all();
        MainThreadQueue::Notify();
    }
};

namespace {

// The state of the Thread whose body runs on this thread, if any.
thread_local std::shared_ptr<Thread::State> tCurrentState;

} // namespace

Thread::Thread() : FState(std::make_shared<State>()) {}

Thread::~Thread()
{
    TerminateAndWait();
}

void Thread::Start()
{
    std::lock_guard lock(FState->Lock);
    if (FState->Started)
        return;
    FState->Started = true;
    FThread = std::thread([this, state = FState] { Execute(this, state); });
    FState->ThreadID = FThread.get_id();
}

void Thread::Stop()
{
    FState->SetAndNotify(FState->Stopped);
}

bool Thread::Stopped() const
{
    std::lock_guard lock(FState->Lock);
    return !FState->Started || FState->Stopped || FState->Terminated;
}

void Thread::Terminate()
{
    FState->SetAndNotify(FState->Terminated);
}

bool Thread::Terminated() const
{
    std::lock_guard lock(FState->Lock);
    return FState->Terminated;
}

bool Thread::LoopEnded() const
{
    std::lock_guard lock(FState->Lock);
    return FState->LoopEnded;
}

std::thread::id Thread::ThreadID() const
{
    std::lock_guard lock(FState->Lock);
    return FState->ThreadID;
}

void Thread::Execute(Thread *AThread, const std::shared_ptr<State> &AState)
{
    tCurrentState = AState;
    auto running = [&AState] {
        std::lock_guard lock(AState->Lock);
        return !AState->Stopped && !AState->Terminated;
    };
    while (running()) {
        try {
            AThread->Run();
        } catch (...) {
            // Nothing may leave the thread; a body that raises ends the loop.
            AState->SetAndNotify(AState->Stopped);
        }
    }
    // From here on only the shared state is used: the object may be gone.
    AState->SetAndNotify(AState->LoopEnded);
    {
        std::unique_lock lock(AState->Lock);
        AState->Changed.wait(lock, [&AState] { return AState->Terminated; });
    }
    AState->SetAndNotify(AState->Ended);
    tCurrentState.reset();
}

bool Thread::WaitFor(std::optional<std::chrono::milliseconds> ATimeout)
{
    std::thread::id id;
    {
        std::lock_guard lock(FState->Lock);
        if (!FState->Started)
            return true;
        id = FState->ThreadID;
    }
    if (std::this_thread::get_id() == id)
        throw std::logic_error("a thread cannot wait for itself");
    if (MainThreadQueue::IsServing(id))
        throw std::logic_error("waiting for a thread inside a call that the thread waits for");

    auto ended = [this] {
        std::lock_guard lock(FState->Lock);
        return FState->Ended;
    };
    bool done;
    if (MainThreadQueue::IsMainThread()) {
        done = MainThreadQueue::ServeUntil(ended, ATimeout);
    } else {
        std::unique_lock lock(FState->Lock);
        auto pred = [this] { return FState->Ended; };
        if (ATimeout)
            done = FState->Changed.wait_for(lock, *ATimeout, pred);
        else {
            FState->Changed.wait(lock, pred);
            done = true;
        }
    }
    if (!done)
        return false;
    std::lock_guard lock(FState->Lock);
    if (FThread.joinable())
        FThread.join();
    return true;
}

void Thread::TerminateAndWait() noexcept
{
    Terminate();
    std::thread::id id;
    {
        std::lock_guard lock(FState->Lock);
        if (!FState->Started || !FThread.joinable())
            return;
        id = FState->ThreadID;
    }
    if (std::this_thread::get_id() != id && !MainThreadQueue::IsServing(id)) {
        try {
            WaitFor();
            return;
        } catch (...) {
            // Only the two cases below make WaitFor raise; fall through to giving up.
        }
    }
    {
        std::lock_guard lock(FState->Lock);
        FState->GivenUp = true;
    }
    FState->Changed.notify_all();
    FThread.detach();
}

void Synchronizer::Synchronize()
{
    if (MainThreadQueue::IsMainThread()) {
        DoSynchronize();
        return;
    }
    std::mutex lock;
    std::condition_variable done;
    bool ran = false;
    std::exception_ptr error;
    MainThreadQueue::Post(
        [&] {
            try {
                DoSynchronize();
            } catch (...) {
                error = std::current_exception();
            }
            // Notified under the lock: the waiting thread owns these locals and may leave as
            // soon as it sees ran.
            std::lock_guard guard(lock);
            ran = true;
            done.notify_all();
        },
        std::this_thread::get_id());
    {
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return ran; });
    }
    // The object of this thread was destroyed while the call ran: going back into its body
    // would run on freed members, so the thread stays here until the program ends.
    if (const std::shared_ptr<Thread::State> state = tCurrentState) {
        std::unique_lock guard(state->Lock);
        if (state->GivenUp)
            state->Changed.wait(guard, [] { return false; });
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace plat
