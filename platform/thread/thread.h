#pragma once

// Threads in place of the platform's thread kit: a thread base that calls Run in a loop until
// stopped, a synchronizer that runs a call on the main thread while the calling thread waits,
// and the main thread's queue of such calls.
//
// Whenever the main thread waits for a thread (Thread::WaitFor, MainThreadQueue::ServeUntil),
// it keeps running the queued calls, so a worker blocked in Synchronize never blocks it. A GUI
// installs a wake-up callback that makes its event loop call MainThreadQueue::ProcessPending.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace plat {

class MainThreadQueue {
public:
    // The main thread is the one that initialised the program's statics; tests may name another.
    static void SetMainThread(std::thread::id AId = std::this_thread::get_id());
    static bool IsMainThread();

    // Called (on the posting thread) after each queued call, so that an event loop can schedule
    // ProcessPending. An empty callback removes it.
    static void SetWakeUp(std::function<void()> AWakeUp);

    // Runs every queued call when called on the main thread (elsewhere it does nothing). Returns
    // how many ran.
    static int ProcessPending();

    // Serves queued calls until ADone returns true or the time-out passes; true when ADone held.
    // ADone is checked after each call that ran and whenever Notify was called.
    static bool ServeUntil(const std::function<bool()> &ADone,
                           std::optional<std::chrono::milliseconds> ATimeout = std::nullopt);

    // Wakes a waiting ServeUntil to check its condition again.
    static void Notify();

    // Queues ACall for the main thread on behalf of the thread APoster and returns at once.
    static void Post(std::function<void()> ACall, std::thread::id APoster);

    // True while the main thread runs a call that APoster queued.
    static bool IsServing(std::thread::id APoster);
};

class Thread {
public:
    Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    // A thread still running is terminated and waited for (see TerminateAndWait). A derived
    // class whose Run uses its own members must call TerminateAndWait in its destructor first.
    virtual ~Thread();

    // Begins the thread once; later calls do nothing.
    void Start();
    // Ends the loop after the current Run; the thread then waits until it is terminated.
    void Stop();
    // True before Start, after Stop and after Terminate.
    bool Stopped() const;
    void Terminate();
    bool Terminated() const;
    // True once the loop of Run has been left.
    bool LoopEnded() const;

    // Waits until the thread has ended (Terminate first). On the main thread the queued calls
    // are served meanwhile. False when the time-out passed. Raises std::logic_error when called
    // by the thread itself or from inside a call that this thread waits for.
    bool WaitFor(std::optional<std::chrono::milliseconds> ATimeout = std::nullopt);
    // Terminates and waits; never raises, so destructors may call it. Where waiting cannot end
    // (called by the thread itself, or inside a call that the thread waits for) it gives the
    // thread up instead: the thread never enters this object again and ends on its own (its
    // own call) or stays parked once that call returns, so that it cannot run on in an object
    // that is being destroyed.
    void TerminateAndWait() noexcept;

    std::thread::id ThreadID() const;

    // What the thread shares with this object; defined and used inside the thread layer only.
    struct State;

protected:
    // The body, called again and again while the thread is not stopped.
    virtual void Run() = 0;

private:
    static void Execute(Thread *AThread, const std::shared_ptr<State> &AState);

    // Shared with the running thread, which may outlive this object when it was given up.
    std::shared_ptr<State> FState;
    std::thread FThread;
};

// Base of the one-shot report objects: DoSynchronize runs on the main thread while the thread
// that called Synchronize waits. An exception raised there is raised again in that thread.
class Synchronizer {
public:
    virtual ~Synchronizer() = default;
    void Synchronize();

protected:
    virtual void DoSynchronize() = 0;
};

} // namespace plat
