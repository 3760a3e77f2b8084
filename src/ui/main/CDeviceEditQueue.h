#pragma once
// The edits of one device page on their way to the device's command thread. An edit runs there
// and its result comes back on the page's loop. Edits share a key when a newer one makes an
// older one pointless (a slider's drag, a repeated page write): while one of a key runs, only
// the newest of that key waits behind it, so a drag never queues more than one write.
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "devices/CTavrenixUSBDevice.h"
#include "platform/EventLoop.h"

namespace q417::ui {

class CDeviceEditQueue {
public:
    // Runs on the device's command thread; returns the operation's result.
    using Edit = std::function<int()>;
    // On the page's loop, after each edit (nullopt: the device stopped before running it).
    using Done = std::function<void(const QString& key, std::optional<int> result)>;

    CDeviceEditQueue(std::shared_ptr<CTavrenixUSBDevice> device, EventLoop& loop, Done done);
    ~CDeviceEditQueue();
    CDeviceEditQueue(const CDeviceEditQueue&) = delete;
    CDeviceEditQueue& operator=(const CDeviceEditQueue&) = delete;

    // False when there is no device to send it to.
    bool Submit(const QString& key, Edit edit);
    // Edits submitted and not yet answered.
    int InFlight() const { return inFlight_; }
    bool Running(const QString& key) const { return running_.value(key); }

private:
    void SubmitNow(const QString& key, Edit edit);

    std::shared_ptr<CTavrenixUSBDevice> device_;
    EventLoop& loop_;
    Done done_;
    int inFlight_ = 0;
    QHash<QString, bool> running_;  // key → an edit of that key is on the device thread
    QHash<QString, Edit> waiting_;  // key → the newest edit waiting behind it
    // Results that arrive after the page is gone are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace q417::ui
