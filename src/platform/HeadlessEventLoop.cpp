/*
 * Drives an EventLoopCore either on a jthread owned by this object (Start) or on the caller's
 * thread (Run, RunUntil, RunUntilIdle). Each pass of Loop runs what RunReadyInTurn finds ready and
 * passes again at once if anything ran; otherwise it sleeps in WaitForWork. When a CTurnGate is
 * set, that work runs inside the gate's owner turn. Stop and the destructor share joinMutex_, so
 * one thread joins at a time. threadMutex_, threadRunning_ and threadEnded_ let Stop wait for a
 * bounded time before its unbounded join.
 */
#include "platform/HeadlessEventLoop.h"

namespace q417 {

HeadlessEventLoop::~HeadlessEventLoop() {
    // Quit comes first so the running Loop leaves its wait; joining a thread still looping would
    // block here.
    Quit();
    std::lock_guard join(joinMutex_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool HeadlessEventLoop::Start() {
    std::lock_guard join(joinMutex_);
    std::lock_guard lock(threadMutex_);
    // A thread that has ended but is not yet joined still counts as joinable, so it also blocks a
    // restart; after Quit, Loop would end at once anyway.
    if (thread_.joinable() || core_.IsStopping()) {
        return false;
    }
    // Set before the thread exists, so a Stop called right after Start cannot see false before Run
    // has begun.
    threadRunning_ = true;
    thread_ = std::jthread([this] {
        Run();
        {
            // Cleared under threadMutex_ so Stop cannot check its predicate and then miss this
            // notify.
            std::lock_guard ended(threadMutex_);
            threadRunning_ = false;
        }
        threadEnded_.notify_all();
    });
    return true;
}

void HeadlessEventLoop::Run() {
    Loop(nullptr, std::nullopt);
}

bool HeadlessEventLoop::RunUntil(const std::function<bool()>& done, Clock::Duration timeout) {
    // With a timeout of 500 ms, Loop returns at the first pass that starts at or after now + 500
    // ms. done() is asked again so a result that arrived with the timeout or Quit still reports
    // true.
    Loop(done, SteadyClock::Instance().Now() + timeout);
    return done();
}

std::size_t HeadlessEventLoop::RunUntilIdle() {
    // The caller becomes the loop thread, so a PostAndWait made by a task it runs executes inline.
    // Tasks that keep posting keep this loop going.
    core_.SetLoopThread(std::this_thread::get_id());
    std::size_t total = 0;
    while (std::size_t ran = RunReadyInTurn(SteadyClock::Instance().Now())) {
        total += ran;
    }
    return total;
}

void HeadlessEventLoop::Loop(const std::function<bool()>& done,
                             std::optional<Clock::TimePoint> deadline) {
    core_.SetLoopThread(std::this_thread::get_id());
    while (!core_.IsStopping()) {
        if (done && done()) {
            return;
        }
        const Clock::TimePoint now = SteadyClock::Instance().Now();
        if (deadline && now >= *deadline) {
            return;
        }
        if (RunReadyInTurn(now) > 0) {
            continue;  // look again before sleeping: the work may have queued more
        }
        core_.WaitForWork(deadline, true);
    }
}

std::size_t HeadlessEventLoop::RunReadyInTurn(Clock::TimePoint now) {
    CTurnGate* gate = gate_.load();
    if (gate == nullptr) {
        return core_.RunReady(now);
    }
    // A pass that finds nothing to do must not keep a frame waiting.
    const std::optional<Clock::TimePoint> due = core_.NextDue();
    // Example: nothing posted and the next timer due at now + 10 ms gives 0 without taking the
    // owner turn.
    if (!core_.HasPosted() && (!due || *due > now)) {
        return 0;
    }
    OwnerTurn turn(gate);
    return core_.RunReady(now);
}

void HeadlessEventLoop::Quit() {
    core_.Quit();
}

bool HeadlessEventLoop::Stop(Clock::Duration bound) {
    Quit();
    bool inTime = true;
    {
        std::unique_lock lock(threadMutex_);
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
            return false;  // a task of this loop stopping it: the owner joins later
        }
        // wait_for returns the predicate: false when the thread is still running once `bound` has
        // passed.
        inTime = threadEnded_.wait_for(lock, bound, [this] { return !threadRunning_; });
    }
    // threadMutex_ is released before joining, because the thread's last step locks it to clear
    // threadRunning_.
    std::lock_guard join(joinMutex_);
    if (thread_.joinable()) {
        thread_.join();
    }
    return inTime;
}

bool HeadlessEventLoop::DoPostAndWait(Task task, std::stop_token stop) {
    // Posting from the loop thread and then waiting would block the very thread that must run the
    // task.
    if (core_.IsLoopThread()) {
        return core_.RunInline(task);
    }
    return core_.PostAndWait(std::move(task), std::move(stop));
}

bool HeadlessEventLoop::DoStartTimer(TimerKey key, Clock::Duration delay, Task callback) {
    return core_.StartTimer(key, SteadyClock::Instance().Now() + delay, std::move(callback));
}

}  // namespace q417
