#pragma once
// The keyboard's live colour stream: in its direct light modes the host sends every key's colour
// and the keyboard shows it. One worker per keyboard takes the newest frame from a one-frame
// mailbox (a newer frame replaces a waiting one, never a queue) and sends it whole inside the
// channel's guest turn, so configuration never lands between two chunks of a frame. Through the
// receiver it sends at most one frame per 50 ms; it resends the last frame after a second
// without a new one (a keyboard left without frames may fall back to its own effect); after a
// failed frame it backs off 200 ms, doubling up to 2 s while frames keep failing.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <stop_token>

#include "platform/BoundedWorker.h"
#include "platform/TurnGate.h"
#include "transport/CReportChannel.h"

namespace q417 {

class CKeyboardLightStream {
public:
    static constexpr std::size_t kMaxFrameBytes = 512;
    static constexpr std::chrono::milliseconds kReceiverInterval{50};
    static constexpr std::chrono::milliseconds kKeepAlive{1000};
    static constexpr std::chrono::milliseconds kFirstBackOff{200};
    static constexpr std::chrono::milliseconds kLongestBackOff{2000};
    static constexpr std::chrono::milliseconds kStopBound{1000};

    struct Counts {
        std::uint64_t sent = 0;     // whole frames that went out (resends included)
        std::uint64_t resent = 0;   // of them, keep-alive resends
        std::uint64_t failed = 0;   // frames abandoned at a failing chunk
        std::uint64_t dropped = 0;  // frames withdrawn or not allowed out
    };

    // `mayStream` is asked inside the guest turn, just before a frame goes out: the channel is
    // open, light control is on and the keyboard is in a direct mode.
    CKeyboardLightStream(CReportChannel& channel, CTurnGate& turns,
                         std::function<bool()> mayStream);
    ~CKeyboardLightStream();
    CKeyboardLightStream(const CKeyboardLightStream&) = delete;
    CKeyboardLightStream& operator=(const CKeyboardLightStream&) = delete;

    void Start();
    // Bounded and joined; a frame blocked in an exchange is cut by closing the channel.
    void Stop();

    // The newest frame (3 bytes per LED position, at most 512 bytes); any thread, no waiting.
    void Offer(std::span<const std::uint8_t> frame);
    // Drops the waiting frame, a frame taken but not yet sent and the keep-alive: nothing goes
    // out until the next Offer (the keyboard leaves its direct mode, or light control is off).
    void Withdraw();

    Counts Statistics() const;
    // Measurement hook: called on the stream's thread when a frame went out whole. Set it
    // before frames flow (benches).
    void SetSentProbe(std::function<void()> probe) { sentProbe_ = std::move(probe); }
    // True when no frame waits and none is being sent (tests).
    bool Settled() const;

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    void Loop(std::stop_token stop);
    // Waits for the next frame to send and copies it to `out`; false on stop.
    bool TakeNext(std::stop_token& stop, std::size_t& size, std::uint64_t& generation,
                  bool& resend);

    CReportChannel& channel_;
    CTurnGate& turns_;
    std::function<bool()> mayStream_;
    std::function<void()> sentProbe_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::array<std::uint8_t, kMaxFrameBytes> pending_{};
    std::size_t pendingSize_ = 0;
    bool hasPending_ = false;
    std::array<std::uint8_t, kMaxFrameBytes> last_{};  // the last frame sent, for the keep-alive
    std::size_t lastSize_ = 0;
    bool keepAlive_ = false;
    std::uint64_t generation_ = 0;  // moved on by Withdraw
    bool sending_ = false;
    SteadyTime lastSent_{};
    SteadyTime retryAt_{};
    std::chrono::milliseconds backOff_{0};
    Counts counts_;

    std::array<std::uint8_t, kMaxFrameBytes> sendBuffer_{};  // the worker's own
    BoundedWorker worker_;
};

}  // namespace q417
