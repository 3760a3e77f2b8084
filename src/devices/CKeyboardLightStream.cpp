/*
 * Runs the light stream's worker. Offer and Withdraw fill or clear a one-slot mailbox under the
 * mutex and wake the worker. TakeNext waits until a frame, a keep-alive resend or a stop is due,
 * and copies the frame into the worker's own buffer. Loop sends that frame inside a guest turn and
 * then records the outcome. A generation counter, moved on by Withdraw, lets Loop drop a frame
 * taken before a withdrawal; success arms the keep-alive, and failure sets a doubling back-off.
 */
#include "devices/CKeyboardLightStream.h"

#include <algorithm>

#include "transport/CommandResult.h"
#include "transport/Commands.h"

namespace q417 {

CKeyboardLightStream::CKeyboardLightStream(CReportChannel& channel, CTurnGate& turns,
                                           std::function<bool()> mayStream)
    : channel_(channel), turns_(turns), mayStream_(std::move(mayStream)) {}

CKeyboardLightStream::~CKeyboardLightStream() {
    Stop();
}

void CKeyboardLightStream::Start() {
    worker_.Start([this](std::stop_token stop) { Loop(std::move(stop)); });
}

void CKeyboardLightStream::Stop() {
    worker_.Close(kStopBound);
}

void CKeyboardLightStream::Offer(std::span<const std::uint8_t> frame) {
    {
        std::lock_guard lock(mutex_);
        // A longer frame is cut to its first kMaxFrameBytes bytes rather than refused; an empty
        // frame still counts as pending, and Loop later drops it on its size check.
        pendingSize_ = std::min(frame.size(), kMaxFrameBytes);
        std::copy_n(frame.begin(), pendingSize_, pending_.begin());
        if (hasPending_) {
            ++counts_.dropped;  // superseded before it went out
        }
        hasPending_ = true;
    }
    changed_.notify_all();
}

void CKeyboardLightStream::Withdraw() {
    {
        std::lock_guard lock(mutex_);
        if (hasPending_) {
            ++counts_.dropped;
        }
        hasPending_ = false;
        keepAlive_ = false;
        // A frame TakeNext already handed out now fails Loop's generation check and is counted as
        // dropped instead of sent.
        ++generation_;
    }
    changed_.notify_all();
}

CKeyboardLightStream::Counts CKeyboardLightStream::Statistics() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

bool CKeyboardLightStream::Settled() const {
    std::lock_guard lock(mutex_);
    return !hasPending_ && !sending_;
}

bool CKeyboardLightStream::TakeNext(std::stop_token& stop, std::size_t& size,
                                    std::uint64_t& generation, bool& resend) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const SteadyTime now = std::chrono::steady_clock::now();
        if (hasPending_) {
            // Through the receiver one frame per interval; after a failure, the back-off.
            SteadyTime earliest = retryAt_;
            if (channel_.UseReceiver()) {
                earliest = std::max(earliest, lastSent_ + kReceiverInterval);
            }
            if (now >= earliest) {
                size = pendingSize_;
                std::copy_n(pending_.begin(), size, sendBuffer_.begin());
                hasPending_ = false;
                generation = generation_;
                resend = false;
                sending_ = true;
                return true;
            }
            // The predicate is always false, so a newer Offer only replaces the frame and the wait
            // ends at `earliest` or on stop.
            changed_.wait_until(lock, stop, earliest, [] { return false; });
            continue;
        }
        if (keepAlive_) {
            // A resend falls due one second after the last successful send, but never before a
            // running back-off ends.
            const SteadyTime due = std::max(lastSent_ + kKeepAlive, retryAt_);
            if (now >= due) {
                size = lastSize_;
                std::copy_n(last_.begin(), size, sendBuffer_.begin());
                generation = generation_;
                resend = true;
                sending_ = true;
                return true;
            }
            changed_.wait_until(lock, stop, due, [this] { return hasPending_ || !keepAlive_; });
            continue;
        }
        changed_.wait(lock, stop, [this] { return hasPending_ || keepAlive_; });
    }
    return false;
}

void CKeyboardLightStream::Loop(std::stop_token stop) {
    std::size_t size = 0;
    std::uint64_t generation = 0;
    bool resend = false;
    while (TakeNext(stop, size, generation, resend)) {
        // A turn refused on stop ends the loop with sending_ still set; the lines after the loop
        // clear it.
        if (!turns_.EnterGuest(stop)) {
            break;
        }
        // The turn may have come after a withdrawal (a new record, light control off): the
        // frame taken before it belongs to what was there before and must not follow it.
        bool allowed = false;
        {
            std::lock_guard lock(mutex_);
            allowed = generation == generation_;
        }
        allowed = allowed && size > 0 && mayStream_();
        int result = kResultOk;
        if (allowed) {
            result = CmdStreamLightFrame(channel_, std::span(sendBuffer_.data(), size), stop);
        }
        turns_.LeaveGuest();

        std::lock_guard lock(mutex_);
        sending_ = false;
        const SteadyTime now = std::chrono::steady_clock::now();
        // A frame not allowed out also ends the keep-alive, so nothing goes out again until the
        // next Offer.
        if (!allowed) {
            ++counts_.dropped;
            keepAlive_ = false;
            continue;
        }
        if (result == kResultOk) {
            if (sentProbe_) {
                sentProbe_();
            }
            ++counts_.sent;
            if (resend) {
                ++counts_.resent;
            }
            lastSent_ = now;
            backOff_ = std::chrono::milliseconds(0);
            retryAt_ = now;
            std::copy_n(sendBuffer_.begin(), size, last_.begin());
            lastSize_ = size;
            // The keep-alive is armed only when no Withdraw came while the frame was being sent.
            keepAlive_ = generation == generation_;
            continue;
        }
        ++counts_.failed;
        // Successive failures wait 200, 400, 800, 1600, then 2000 ms each time, until a success
        // sets it back to zero.
        backOff_ = backOff_.count() == 0 ? kFirstBackOff : std::min(backOff_ * 2, kLongestBackOff);
        retryAt_ = now + backOff_;
        if (!hasPending_ && generation == generation_ && !stop.stop_requested()) {
            // Nothing newer came: the failed frame goes again after the back-off.
            std::copy_n(sendBuffer_.begin(), size, pending_.begin());
            pendingSize_ = size;
            hasPending_ = true;
        }
    }
    std::lock_guard lock(mutex_);
    sending_ = false;
}

}  // namespace q417
