/*
 * Sends one page's edits to the device's command thread by key, so that for each key at most one
 * edit runs and only the newest one waits.
 */
#include "ui/main/CDeviceEditQueue.h"

namespace q417::ui {

CDeviceEditQueue::CDeviceEditQueue(std::shared_ptr<CTavrenixUSBDevice> device, EventLoop& loop,
                                   Done done)
    : device_(std::move(device)), loop_(loop), done_(std::move(done)) {}

CDeviceEditQueue::~CDeviceEditQueue() {
    *alive_ = false;
}

bool CDeviceEditQueue::Submit(const QString& key, Edit edit) {
    if (!device_) {
        return false;
    }
    if (running_.value(key)) {
        // insert replaces any edit already waiting: with A1 running, submitting A2 and then A3
        // leaves only A3, which is sent when A1 answers.
        waiting_.insert(key, std::move(edit));
        return true;
    }
    SubmitNow(key, std::move(edit));
    return true;
}

void CDeviceEditQueue::SubmitNow(const QString& key, Edit edit) {
    running_.insert(key, true);
    ++inFlight_;
    std::weak_ptr<bool> alive = alive_;
    const bool queued = device_->Commands().Submit(
        [edit = std::move(edit)](CommandContext&) { return edit(); }, loop_,
        [this, alive, key](std::optional<int> result) {
            if (!alive.lock()) {
                return;
            }
            --inFlight_;
            running_.remove(key);
            if (done_) {
                done_(key, result);
            }
            // done_ may have destroyed the queue, so alive is checked again before waiting_ is
            // touched.
            if (alive.lock() && waiting_.contains(key)) {
                SubmitNow(key, waiting_.take(key));
            }
        });
    // If the device's command queue refuses the edit, both counters are rolled back.
    if (!queued) {
        --inFlight_;
        running_.remove(key);
    }
}

}  // namespace q417::ui
