/*
 * Runs one worker function at a time on a jthread and stops it within a time bound. Start, Stop,
 * Close and RequestStop serialize on mutex_. Each start creates a fresh shared Exit record, which
 * the thread marks finished after the function returns. StopLocked requests the stop, runs the
 * wake hook, waits on that record up to the bound and then joins, however long that takes.
 */
#include "platform/BoundedWorker.h"

#include "platform/Trace.h"

namespace q417 {

bool BoundedWorker::Start(std::function<void(std::stop_token)> fn) {
    std::lock_guard lock(mutex_);
    // Because this runs under the lock before the closed_ check, no Stop or Close can slip in
    // between ending the old worker and starting the new one.
    StopLocked(std::chrono::milliseconds(1000), {});
    if (closed_) {
        return false;
    }
    // The thread lambda holds its own copy of the shared Exit, so it can still set finished after
    // StopLocked has reset exit_.
    auto exit = std::make_shared<Exit>();
    exit_ = exit;
    thread_ = std::jthread([exit, fn = std::move(fn)](std::stop_token stop) {
        fn(std::move(stop));
        std::lock_guard done(exit->mutex);
        exit->finished = true;
        exit->done.notify_all();
    });
    running_.store(true, std::memory_order_release);
    return true;
}

WorkerStopOutcome BoundedWorker::Stop(std::chrono::milliseconds bound,
                                      const std::function<void()>& wake) {
    std::lock_guard lock(mutex_);
    return StopLocked(bound, wake);
}

WorkerStopOutcome BoundedWorker::Close(std::chrono::milliseconds bound,
                                       const std::function<void()>& wake) {
    std::lock_guard lock(mutex_);
    closed_ = true;
    return StopLocked(bound, wake);
}

void BoundedWorker::RequestStop() {
    std::lock_guard lock(mutex_);
    thread_.request_stop();
}

WorkerStopOutcome BoundedWorker::StopLocked(std::chrono::milliseconds bound,
                                            const std::function<void()>& wake) {
    // A thread that was never started or is already joined is not joinable, so repeated stops
    // return NotRunning.
    if (!thread_.joinable()) {
        return WorkerStopOutcome::NotRunning;
    }
    thread_.request_stop();
    if (wake) {
        wake();
    }
    bool inTime = false;
    {
        std::unique_lock lock(exit_->mutex);
        inTime = exit_->done.wait_for(lock, bound, [&] { return exit_->finished; });
    }
    Trace(inTime ? "线程退出：：对象处于激发状态\n" : "线程退出：：对象处于非激发状态，超时\n");
    // The join happens even after a timeout, so this blocks until the function returns; Late only
    // records that the bound passed first.
    thread_.join();
    running_.store(false, std::memory_order_release);
    exit_.reset();
    return inTime ? WorkerStopOutcome::Ended : WorkerStopOutcome::Late;
}

}  // namespace q417
