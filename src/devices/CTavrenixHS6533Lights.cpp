// The headset's lights: the light worker's steps (the mouse pad's, with the headset's own wave)
// and the way a drawn frame reaches the headset. The worker composes each frame and leaves it in
// a one-frame mailbox; the command thread takes it through the frame gate and writes the twelve
// reports, so a write never races with the interface being closed or reopened, and a slow bus
// gets the newest frame instead of a queue of old ones.
#include <algorithm>

#include "devices/CTavrenixHS6533Device.h"
#include "lighting/HeadsetLightSteps.h"
#include "lighting/MousePadLightSteps.h"
#include "platform/LightTick.h"
#include "platform/Trace.h"

namespace q417 {

namespace {

constexpr int kFrameRetryTimerId = 1;

}  // namespace

int CTavrenixHS6533Device::LightStepPeriod(int /*effect*/, int speed) const {
    return kPadTicksPerPass * PadStepPeriodPasses(speed);
}

bool CTavrenixHS6533Device::RunLightStep(CLightEngine& engine, int effect, std::uint32_t nowMs) {
    return RunHeadsetLightStep(engine, effect, LightCount(), ringCounter_, nowMs);
}

bool CTavrenixHS6533Device::HasLightStep(int effect) const {
    return PadEffectHasStep(effect);
}

bool CTavrenixHS6533Device::LightStepRepeatsItself(int effect) const {
    return effect == kPadStatic || effect == kPadOff;
}

std::optional<Clock::TimePoint> CTavrenixHS6533Device::RunLightPass(CLightEngine& engine,
                                                                    Clock::TimePoint now) {
    return RunLightListPass(lights_, lastPassTick_, kPadTicksPerPass, engine.MutableKeyColours(),
                            now);
}

void CTavrenixHS6533Device::LightFrameDrawn(CLightEngine& engine, bool /*changed*/) {
    // Offered even when unchanged: the gate drops a frame equal to the last one written, and
    // after a reopen or light control coming back the same frame must go out again.
    OfferFrame(ComposeHeadsetFrame(engine.KeyColours()));
}

void CTavrenixHS6533Device::AllKeyColoursSet() {
    OfferFrame(ComposeHeadsetFrame(KeyColours()));
}

std::vector<std::uint8_t> CTavrenixHS6533Device::RenderLights() {
    std::vector<std::uint8_t> picture = CTavrenixUSBDevice::RenderLights();
    const HeadsetLightFrame frame = ComposeHeadsetFrame(KeyColours());
    if (OnCommandThread()) {
        {
            std::lock_guard lock(frameMutex_);
            offeredFrame_ = frame;
        }
        WriteDueFrame();
    } else {
        OfferFrame(frame);
    }
    return picture;
}

int CTavrenixHS6533Device::SetLightControl(bool on) {
    const int result = CTavrenixUSBDevice::SetLightControl(on);
    // Off: the gate forgets the last frame (the headset runs its own lights); on: the current
    // frame goes out at once.
    OfferFrame(ComposeHeadsetFrame(KeyColours()));
    return result;
}

void CTavrenixHS6533Device::OfferFrame(const HeadsetLightFrame& frame) {
    std::lock_guard lock(frameMutex_);
    offeredFrame_ = frame;
    if (!frameWriteQueued_) {
        frameWriteQueued_ = true;
        Commands().Loop().Post([this] { WriteDueFrame(); });
    }
}

void CTavrenixHS6533Device::WriteDueFrame() {
    {
        std::lock_guard lock(frameMutex_);
        frameWriteQueued_ = false;
        if (offeredFrame_) {
            gate_.Offer(*offeredFrame_);
            offeredFrame_.reset();
        }
    }
    // Closed: the frame waits; the next open forgets the last written and offers the current.
    if (CommandChannel().IsOpen() == 0 || !lightReport_) {
        return;
    }
    const bool lightControl = LightControl() != 0;
    const auto tick = static_cast<std::uint64_t>(LightTickCount(TimeBase().Now()));
    if (std::optional<HeadsetLightFrame> due = gate_.Take(tick, lightControl)) {
        WriteFrame(*due);
        return;
    }
    // A frame that came in the tick of the last write goes out in the next one.
    if (lightControl && gate_.HasWaiting()) {
        frameTimers_.Start(kFrameRetryTimerId,
                           std::chrono::duration_cast<Clock::Duration>(kLightTickPeriod),
                           [this] { WriteDueFrame(); });
    }
}

void CTavrenixHS6533Device::WriteFrame(const HeadsetLightFrame& frame) {
    CReportChannel& channel = CommandChannel();
    CHidInterface& hid = channel.SelectedInterface();
    bool written = true;
    {
        // Never between a command's write and its reply.
        std::lock_guard io(channel.IoLock());
        for (const HeadsetLightReport& report : frame) {
            written = hid.SetOutputReport(report) && written;
        }
    }
    framesWritten_.fetch_add(1);
    if (!written) {
        // What the headset shows is unknown: the next frame goes out even if it is the same.
        gate_.Forget();
    }
}

}  // namespace q417
