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

// Built during static initialisation, which runs on the program's main thread.
Queue gQueue;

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

Thread::Thread() = default;

Thread::~Thread()
{
    TerminateAndWait();
}

void Thread::Start()
{
    std::lock_guard lock(FLock);
    if (FStarted)
        return;
    FStarted = true;
    FThread = std::thread([this] { Execute(); });
    FThreadID = FThread.get_id();
}

void Thread::SetAndNotify(bool &AFlag)
{
    {
        std::lock_guard lock(FLock);
        AFlag = true;
    }
    FChanged.notify_all();
    MainThreadQueue::Notify();
}

void Thread::Stop()
{
    SetAndNotify(FStopped);
}

bool Thread::Stopped() const
{
    std::lock_guard lock(FLock);
    return !FStarted || FStopped || FTerminated;
}

void Thread::Terminate()
{
    SetAndNotify(FTerminated);
}

bool Thread::Terminated() const
{
    std::lock_guard lock(FLock);
    return FTerminated;
}

bool Thread::LoopEnded() const
{
    std::lock_guard lock(FLock);
    return FLoopEnded;
}

std::thread::id Thread::ThreadID() const
{
    std::lock_guard lock(FLock);
    return FThreadID;
}

void Thread::Execute()
{
    while (!Stopped()) {
        try {
            Run();
        } catch (...) {
            // Nothing may leave the thread; a body that raises ends the loop.
            Stop();
        }
    }
    SetAndNotify(FLoopEnded);
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FTerminated; });
    }
    SetAndNotify(FEnded);
}

bool Thread::WaitFor(std::optional<std::chrono::milliseconds> ATimeout)
{
    std::thread::id id;
    {
        std::lock_guard lock(FLock);
        if (!FStarted)
            return true;
        id = FThreadID;
    }
    if (std::this_thread::get_id() == id)
        throw std::logic_error("a thread cannot wait for itself");
    if (MainThreadQueue::IsServing(id))
        throw std::logic_error("waiting for a thread inside a call that the thread waits for");

    auto ended = [this] {
        std::lock_guard lock(FLock);
        return FEnded;
    };
    bool done;
    if (MainThreadQueue::IsMainThread()) {
        done = MainThreadQueue::ServeUntil(ended, ATimeout);
    } else {
        std::unique_lock lock(FLock);
        auto pred = [this] { return FEnded; };
        if (ATimeout)
            done = FChanged.wait_for(lock, *ATimeout, pred);
        else {
            FChanged.wait(lock, pred);
            done = true;
        }
    }
    if (!done)
        return false;
    std::lock_guard lock(FLock);
    if (FThread.joinable())
        FThread.join();
    return true;
}

void Thread::TerminateAndWait()
{
    Terminate();
    WaitFor();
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
    if (error)
        std::rethrow_exception(error);
}

} // namespace plat
