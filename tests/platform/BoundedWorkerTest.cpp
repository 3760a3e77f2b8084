// The bounded worker: restarted from one thread while another stops or closes it, it never
// leaves a thread behind, and a closed worker starts nothing (a device shutting down while its
// command thread still runs a synchronisation that starts the light worker).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/BoundedWorker.h"

namespace q417 {
namespace {

using namespace std::chrono_literals;

// Runs until asked to stop, counting its runs.
auto Waiter(std::atomic<int>& runs) {
    return [&runs](std::stop_token stop) {
        ++runs;
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
    };
}

TEST(BoundedWorker, StartsAndStopsFromTwoThreadsWithoutLeavingAThread) {
    BoundedWorker worker;
    std::atomic<int> runs{0};
    std::jthread starter([&] {
        for (int i = 0; i < 50; ++i) {
            worker.Start(Waiter(runs));
        }
    });
    for (int i = 0; i < 50; ++i) {
        worker.Stop(1000ms);
        (void)worker.Running();
    }
    starter.join();
    EXPECT_GT(runs.load(), 0);
    worker.Stop(1000ms);
    EXPECT_FALSE(worker.Running());
}

TEST(BoundedWorker, AClosedWorkerStartsNothing) {
    BoundedWorker worker;
    std::atomic<int> runs{0};
    ASSERT_TRUE(worker.Start(Waiter(runs)));
    EXPECT_TRUE(worker.Running());
    EXPECT_EQ(worker.Close(1000ms), WorkerStopOutcome::Ended);
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(worker.Start(Waiter(runs)));
    EXPECT_FALSE(worker.Running());
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace q417
