#pragma once
// Synchronised lighting: one shared light engine for every shown device. A start gives every
// device the effect of its own list that matches the shown device's, with the same brightness,
// speed, direction and colour, and pauses the device's own light worker; from then on this
// worker computes one colour per step and puts it into every paused device's key colours, so all
// pictures animate in step. A device leaves when its pause is cleared (an edit of its own light,
// the end of the allowance, the device itself re-reading its record).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "lighting/ILightParticipant.h"
#include "lighting/SyncLightSteps.h"
#include "platform/Clock.h"

namespace q417 {

class CSyncLightWorker {
public:
    enum class StartResult {
        Started,
        NoCounterpart,  // the shown device's effect has no synchronised type: nothing changed
        NothingShown,
    };
    using Participants = std::vector<std::shared_ptr<ILightParticipant>>;

    // Starts the worker thread; it rests until a start (or a synchronised participant) wakes it.
    explicit CSyncLightWorker(Clock& clock = SteadyClock::Instance());
    // Stops and joins the worker.
    ~CSyncLightWorker();
    CSyncLightWorker(const CSyncLightWorker&) = delete;
    CSyncLightWorker& operator=(const CSyncLightWorker&) = delete;

    // The devices that take part; replaced as a whole whenever the shown devices change. Once it
    // returns, a device no longer listed is never written again.
    void SetParticipants(Participants participants);
    Participants CurrentParticipants() const;

    // The button: `shown` is the device whose lighting page is shown (one of the participants).
    // Every participant with an open channel is paused and given the shared light.
    StartResult StartSameMode(const std::shared_ptr<ILightParticipant>& shown);
    // The allowance is withdrawn: every participant leaves and its own light worker resumes.
    void EndAll();

    SyncLightParams Parameters() const;
    SyncStepState StepState() const;
    // Participants whose channel is open and whose light is paused.
    Participants Synchronised() const;
    bool AnySynchronised() const;
    // Passes of the worker's loop (each follows a wake-up) and steps run, since construction.
    std::uint64_t Wakeups() const { return wakeups_.load(); }
    std::uint64_t Steps() const { return steps_.load(); }

private:
    struct PassView {
        std::shared_ptr<const Participants> participants;
        std::uint64_t generation = 0;
        SyncLightParams params;
    };

    void Run(std::stop_token stop);
    void Wake();
    PassView TakeView() const;
    // Wakes the own light of every participant that left since the last pass; true when some
    // participant is still synchronised.
    bool ReleaseLeavers(const PassView& view);
    void SendSharedColour(const Participants& participants, KeyColour colour);

    Clock& clock_;

    // Held while colours go out, and by whoever removes participants or ends every pause, so
    // neither can race with a write in progress. Taken before mutex_.
    std::mutex sendMutex_;
    mutable std::mutex mutex_;  // participants, parameters, step state
    std::shared_ptr<const Participants> participants_;
    std::uint64_t generation_ = 0;
    SyncLightParams params_;
    SyncStepState stepState_;

    // The worker thread's own record of who was synchronised at its last pass.
    std::uint64_t seenGeneration_ = 0;
    std::vector<bool> wasSynchronised_;

    std::mutex wakeMutex_;
    std::stop_source wake_;
    std::atomic<std::uint64_t> wakeups_{0};
    std::atomic<std::uint64_t> steps_{0};

    // Last: stopped and joined before anything it uses goes.
    std::jthread thread_;
};

}  // namespace q417
