#include "lighting/CSyncLightWorker.h"

#include <array>
#include <chrono>
#include <span>

#include "platform/LightTick.h"
#include "platform/Trace.h"

namespace q417 {

namespace {

// The order devices are started in, and the order the colour goes out in.
constexpr std::array<int, 4> kStartOrder = {kSyncKindKeyboard, kSyncKindMouse, kSyncKindMousePad,
                                            kSyncKindHeadset};
constexpr std::array<int, 4> kSendOrder = {kSyncKindMouse, kSyncKindMousePad, kSyncKindHeadset,
                                           kSyncKindKeyboard};

// A rest with nobody synchronised: only a wake ends it (the hour just bounds one wait).
constexpr auto kRestWait = std::chrono::hours(1);
// A tick count past every step period: the step is due on the next pass.
constexpr std::int64_t kStepDueAtOnce = std::int64_t{1} << 20;

bool IsSynchronised(const ILightParticipant& p) {
    return p.LightPaused() && p.ChannelOpen();
}

bool InOrder(int kind, std::span<const int> order) {
    for (int k : order) {
        if (k == kind) {
            return true;
        }
    }
    return false;
}

}  // namespace

CSyncLightWorker::CSyncLightWorker(Clock& clock)
    : clock_(clock), participants_(std::make_shared<const Participants>()) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

CSyncLightWorker::~CSyncLightWorker() {
    thread_.request_stop();
    // After the stop request: a worker renewing its wake source looks at the stop once more.
    Wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CSyncLightWorker::Wake() {
    std::lock_guard lock(wakeMutex_);
    wake_.request_stop();
}

void CSyncLightWorker::SetParticipants(Participants participants) {
    bool anySynchronised = false;
    for (const auto& p : participants) {
        anySynchronised = anySynchronised || (p && IsSynchronised(*p));
    }
    std::shared_ptr<const Participants> list =
        std::make_shared<const Participants>(std::move(participants));
    {
        std::lock_guard send(sendMutex_);
        std::lock_guard lock(mutex_);
        // Swapped, so the old list is let go outside the locks (it may hold the last reference
        // to a device, whose destruction joins its threads).
        participants_.swap(list);
        ++generation_;
    }
    list.reset();
    if (anySynchronised) {
        Wake();
    }
}

CSyncLightWorker::Participants CSyncLightWorker::CurrentParticipants() const {
    std::lock_guard lock(mutex_);
    return *participants_;
}

CSyncLightWorker::StartResult CSyncLightWorker::StartSameMode(
    const std::shared_ptr<ILightParticipant>& shown) {
    if (!shown) {
        return StartResult::NothingShown;
    }
    const LightState settings = shown->LightSettings();
    const int shownKind = shown->Kind();
    std::shared_ptr<const Participants> list;
    SyncLightParams params;
    {
        std::lock_guard lock(mutex_);
        SyncLightType type = params_.type;
        // A kind without a row keeps the current type; one with a row must name a counterpart.
        if (HasSyncRow(shownKind)) {
            const std::optional<SyncLightType> found = SyncTypeOfEffect(shownKind, settings.effect);
            if (!found) {
                return StartResult::NoCounterpart;
            }
            type = *found;
        }
        params_ = SyncParamsFrom(settings, type);
        params = params_;
        list = participants_;
    }
    for (int kind : kStartOrder) {
        const std::uint8_t effect = *SyncEffectOf(kind, params.type);
        for (const auto& p : *list) {
            if (!p || p->Kind() != kind || !p->ChannelOpen()) {
                continue;
            }
            // Paused first, so the device's own worker does not draw over the shared light
            // while the new setting is applied.
            p->SetLightPaused(true);
            p->ApplySharedLight(SyncLightFor(params, effect));
        }
    }
    Wake();
    return StartResult::Started;
}

void CSyncLightWorker::EndAll() {
    {
        std::lock_guard send(sendMutex_);
        std::shared_ptr<const Participants> list;
        {
            std::lock_guard lock(mutex_);
            list = participants_;
        }
        // Every one, paused or not: a device whose pause is already gone may still have an
        // apply of the shared light queued, which would pause it again.
        for (const auto& p : *list) {
            if (p) {
                p->SetLightPaused(false);
            }
        }
    }
    // The worker finds nobody left and rests.
    Wake();
}

SyncLightParams CSyncLightWorker::Parameters() const {
    std::lock_guard lock(mutex_);
    return params_;
}

SyncStepState CSyncLightWorker::StepState() const {
    std::lock_guard lock(mutex_);
    return stepState_;
}

CSyncLightWorker::Participants CSyncLightWorker::Synchronised() const {
    Participants out;
    for (const auto& p : CurrentParticipants()) {
        if (p && IsSynchronised(*p)) {
            out.push_back(p);
        }
    }
    return out;
}

bool CSyncLightWorker::AnySynchronised() const {
    return !Synchronised().empty();
}

CSyncLightWorker::PassView CSyncLightWorker::TakeView() const {
    std::lock_guard lock(mutex_);
    return PassView{participants_, generation_, params_};
}

bool CSyncLightWorker::ReleaseLeavers(const PassView& view) {
    std::lock_guard send(sendMutex_);
    const Participants& list = *view.participants;
    if (view.generation != seenGeneration_) {
        seenGeneration_ = view.generation;
        wasSynchronised_.assign(list.size(), false);
    }
    bool any = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i]) {
            continue;
        }
        const bool now = IsSynchronised(*list[i]);
        if (wasSynchronised_[i] && !now && !list[i]->LightPaused()) {
            // Its pause was cleared by the device itself, which does not wake its worker.
            list[i]->WakeOwnLight();
        }
        wasSynchronised_[i] = now;
        any = any || now;
    }
    return any;
}

void CSyncLightWorker::SendSharedColour(const Participants& participants, KeyColour colour) {
    std::lock_guard send(sendMutex_);
    auto sendTo = [&](const std::shared_ptr<ILightParticipant>& p) {
        // Asked again here: a device that left since the pass began keeps its own picture.
        if (IsSynchronised(*p)) {
            p->SetAllKeyColours(colour);
        }
    };
    for (int kind : kSendOrder) {
        for (const auto& p : participants) {
            if (p && p->Kind() == kind) {
                sendTo(p);
            }
        }
    }
    for (const auto& p : participants) {
        if (p && !InOrder(p->Kind(), kSendOrder)) {
            sendTo(p);
        }
    }
}

void CSyncLightWorker::Run(std::stop_token stop) {
    std::stop_source wake;
    std::int64_t lastTick = LightTickCount(clock_.Now());
    // A start shows the shared light at once, not a period later.
    std::int64_t counter = kStepDueAtOnce;
    while (true) {
        {
            std::lock_guard lock(wakeMutex_);
            if (wake_.stop_requested()) {
                wake_ = std::stop_source();
            }
            wake = wake_;
        }
        // Looked at after the renewal: a stop whose wake hit the old source is seen here.
        if (stop.stop_requested()) {
            break;
        }
        wakeups_.fetch_add(1, std::memory_order_relaxed);
        PassView view = TakeView();
        if (!ReleaseLeavers(view)) {
            // Nobody to draw for: no ticking until a start (or a new participant) wakes us.
            view = PassView{};
            while (clock_.SleepFor(kRestWait, wake.get_token())) {
            }
            lastTick = LightTickCount(clock_.Now());
            counter = kStepDueAtOnce;
            continue;
        }
        const Clock::TimePoint nowTime = clock_.Now();
        const std::int64_t now = LightTickCount(nowTime);
        if (now > lastTick) {
            counter += now - lastTick;
            lastTick = now;
        }
        const std::int64_t period = SyncStepPeriod(view.params.speed);
        if (counter >= period) {
            counter = 0;
            const auto nowMs = static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nowTime.time_since_epoch())
                    .count());
            KeyColour colour;
            {
                std::lock_guard lock(mutex_);
                colour = RunSyncStep(stepState_, view.params, nowMs);
            }
            SendSharedColour(*view.participants, colour);
            steps_.fetch_add(1, std::memory_order_relaxed);
        }
        // No device references are held while asleep.
        view = PassView{};
        clock_.SleepUntil(LightTickDeadline(Clock::TimePoint{}, now + (period - counter)),
                          wake.get_token());
    }
    Trace("同步灯光线程设定退出");
}

}  // namespace q417
