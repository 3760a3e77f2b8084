#pragma once
// A worker thread that is stopped within a bound: stop is requested through its token (every
// wait of the worker takes it), the owner waits up to the bound for the function to return and
// traces the outcome, and the thread is always joined, so nothing it uses is freed under it.
// Start, Stop and Close may be called from different threads (a device's command thread starts
// its light worker while the owner shuts the device down); they take turns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace q417 {

// How a stop ended (the trace says which).
enum class WorkerStopOutcome {
    NotRunning,  // nothing to stop
    Ended,       // the worker returned within the bound
    Late,        // it returned only after the bound; it was waited for and joined
};

class BoundedWorker {
public:
    BoundedWorker() = default;
    ~BoundedWorker() { Stop(std::chrono::milliseconds(1000)); }
    BoundedWorker(const BoundedWorker&) = delete;
    BoundedWorker& operator=(const BoundedWorker&) = delete;

    // Starts fn(stop_token) on a new thread; a running worker is stopped first (bound 1000 ms).
    // False (nothing started) once the worker was closed.
    bool Start(std::function<void(std::stop_token)> fn);
    // Safe from any thread (a test or a page may ask while the owner restarts the worker).
    bool Running() const { return running_.load(std::memory_order_acquire); }

    // Requests the stop, runs `wake` (for a wait the token cannot reach, e.g. closing a device
    // to end a blocked read), waits up to `bound`, traces the outcome and joins.
    WorkerStopOutcome Stop(std::chrono::milliseconds bound, const std::function<void()>& wake = {});
    // Stops as Stop does, and no Start after it starts anything: an owner shutting down is not
    // handed a worker that a job still running elsewhere starts after the stop.
    WorkerStopOutcome Close(std::chrono::milliseconds bound,
                            const std::function<void()>& wake = {});

    // Asks the worker to stop without waiting (Stop still has to follow).
    void RequestStop();

private:
    struct Exit {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    WorkerStopOutcome StopLocked(std::chrono::milliseconds bound,
                                 const std::function<void()>& wake);

    std::mutex mutex_;  // guards the thread handle, its exit record and closed_
    std::shared_ptr<Exit> exit_;
    std::jthread thread_;
    bool closed_ = false;
    std::atomic<bool> running_{false};
};

}  // namespace q417
