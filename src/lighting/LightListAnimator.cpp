/*
 * Animates a light list's per-light effects over a colour buffer, keeping one PerLight slot for
 * each light up to kMaxLights. SetList stores the list, works out once whether any taking-part
 * entry pulses or flashes, and then calls Reset to rebuild every slot from its entry's speed. On
 * each worker pass, Step moves breathing phases and colour-cycle counters, Tick toggles flashes by
 * a millisecond clock, and Draw writes the colours from the slots. Draw reads what the other two
 * left, so they run first. RunLightListPass paces Step by light ticks and works out when the next
 * pass is due from the pulsing flag and NextToggle.
 */
#include "lighting/LightListAnimator.h"

#include "platform/LightTick.h"

#include <algorithm>

#include "lighting/LightTables.h"

namespace q417 {

namespace {

constexpr int kBreathLimit = static_cast<int>(kBreathRampLength);
constexpr int kLastHue = static_cast<int>(kColourWheelHues) - 1;
constexpr int kFlashHueStep = 14;
// A breath moves on by speed + 4 per pass: 32 passes at speed 0, 16 at speed 4.
constexpr int kBreathBaseStep = 4;

// Once the sum passes the last hue it wraps to 0, not to the remainder, so with step 1 the hue
// after kLastHue is 0.
std::uint8_t NextHue(int hue, int step) {
    const int h = hue + step;
    return static_cast<std::uint8_t>(h > kLastHue ? 0 : h);
}

KeyColour EntryColour(const LightInfo& e, std::uint8_t alpha) {
    return KeyColour{e.red, e.green, e.blue, alpha};
}

KeyColour WheelAt(int hue, std::uint8_t alpha) {
    const Rgb c = WheelColour(hue);
    return KeyColour{c.r, c.g, c.b, alpha};
}

}  // namespace

LightListAnimator::LightListAnimator(std::size_t lightCount)
    : states_(std::min(lightCount, kMaxLights)) {}

// mode <= kOff admits only the five modes 0-4. The bounds checks let the list be longer or shorter
// than the light count.
bool LightListAnimator::TakesPart(std::size_t i) const {
    return i < list_.size() && i < states_.size() && list_[i].present != 0 && list_[i].mode <= kOff;
}

void LightListAnimator::SetList(std::vector<LightInfo> list) {
    list_ = std::move(list);
    // The flags come only from the new list, and only from entries that take part.
    pulsing_ = false;
    flashing_ = false;
    for (std::size_t i = 0; i < states_.size(); ++i) {
        if (!TakesPart(i)) {
            continue;
        }
        const std::uint8_t mode = list_[i].mode;
        pulsing_ = pulsing_ || mode == kBreathing || mode == kColourCycle;
        flashing_ = flashing_ || mode == kFlash;
    }
    // Reset runs after the list is stored so that every slot takes its periods from the new
    // speeds.
    Reset();
}

void LightListAnimator::Reset() {
    for (std::size_t i = 0; i < states_.size(); ++i) {
        PerLight& s = states_[i];
        // Every slot starts zeroed, which puts flash clocks at 0 ms. The first Tick whose nowMs is
        // at least the half period therefore toggles at once.
        s = PerLight{};
        if (i < list_.size()) {
            const LightInfo& e = list_[i];
            // The half period is set for every entry in range, present or not. The cycle period is
            // set only for present ones, so absent slots keep 0, but those never take part.
            s.flashHalfMs = FlashHalfPeriodMs(e.speed);
            if (e.present != 0) {
                s.cyclePeriod = static_cast<std::uint8_t>(StepPeriod(e.speed));
            }
        }
    }
}

void LightListAnimator::Step() {
    for (std::size_t i = 0; i < states_.size(); ++i) {
        if (!TakesPart(i)) {
            continue;
        }
        const LightInfo& e = list_[i];
        PerLight& s = states_[i];
        if (e.mode == kBreathing) {
            // Once the sum reaches kBreathLimit, the phase restarts at 0 without carrying the
            // excess, and only then does the breath hue move on.
            int phase = s.breathPhase + ClampSpeed(e.speed) + kBreathBaseStep;
            if (phase >= kBreathLimit) {
                phase = 0;
                // After the last hue the colour starts again at the first.
                s.breathHue = NextHue(s.breathHue, 1);
            }
            s.breathPhase = static_cast<std::uint8_t>(phase);
        } else if (e.mode == kColourCycle) {
            // With a cyclePeriod of 8 the hue moves on at every eighth Step. With a period of 1 it
            // moves on at every Step.
            s.cycleCounter = static_cast<std::uint8_t>(s.cycleCounter + 1);
            if (s.cycleCounter >= s.cyclePeriod) {
                s.cycleCounter = 0;
                s.cycleHue = NextHue(s.cycleHue, 1);
            }
        }
    }
}

void LightListAnimator::Tick(std::uint32_t nowMs) {
    // Every entry keeps its flash clock, whatever its mode; only flashing ones show it.
    const std::size_t n = std::min(list_.size(), states_.size());
    for (std::size_t i = 0; i < n; ++i) {
        PerLight& s = states_[i];
        // Unsigned difference: the millisecond clock may wrap.
        if (nowMs - s.flashClockMs < s.flashHalfMs) {
            continue;
        }
        s.flashOn = !s.flashOn;
        s.flashClockMs = nowMs;
        // The flash hue jumps by 14 at each toggle, off as well as on.
        const int hue = s.flashHue + kFlashHueStep;
        s.flashHue = static_cast<std::uint8_t>(hue > kLastHue ? 0 : hue);
    }
}

void LightListAnimator::Draw(std::span<KeyColour> colours) const {
    const std::size_t n = std::min(colours.size(), states_.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!TakesPart(i)) {
            continue;
        }
        const LightInfo& e = list_[i];
        const PerLight& s = states_[i];
        const std::uint8_t level = LightLevel(e.brightness);
        switch (e.mode) {
            case kBreathing: {
                // The ramp value scales the brightness level. For example, a ramp value of 128 at
                // level 200 gives alpha 128 × 200 / 256 = 100.
                const auto alpha =
                    static_cast<std::uint8_t>(BreathRamp128()[s.breathPhase] * level / 256);
                colours[i] =
                    e.multiColor != 0 ? WheelAt(s.breathHue, alpha) : EntryColour(e, alpha);
                break;
            }
            case kStatic:
                colours[i] = EntryColour(e, level);
                break;
            case kColourCycle:
                colours[i] = WheelAt(s.cycleHue, level);
                break;
            // While the flash is off, the light is drawn dark rather than left to the effect step.
            case kFlash:
                if (!s.flashOn) {
                    colours[i] = KeyColour{};
                } else {
                    colours[i] =
                        e.multiColor != 0 ? WheelAt(s.flashHue, level) : EntryColour(e, level);
                }
                break;
            // Only kOff reaches here, since TakesPart filters out every mode above it.
            default:  // off
                colours[i] = KeyColour{};
                break;
        }
    }
}

void LightListAnimator::Animate(std::span<KeyColour> colours, std::uint32_t nowMs) {
    // Draw comes last so that it shows the phases and flash states this call has just moved.
    Step();
    Tick(nowMs);
    Draw(colours);
}

std::optional<std::chrono::milliseconds> LightListAnimator::NextToggle(std::uint32_t nowMs) const {
    std::optional<std::chrono::milliseconds> next;
    for (std::size_t i = 0; i < states_.size(); ++i) {
        if (!TakesPart(i) || list_[i].mode != kFlash) {
            continue;
        }
        const PerLight& s = states_[i];
        // Unsigned subtraction keeps the elapsed time right across a wrap of the 32-bit clock. An
        // overdue toggle gives 0.
        const std::uint32_t since = nowMs - s.flashClockMs;
        const std::uint32_t left = since >= s.flashHalfMs ? 0 : s.flashHalfMs - since;
        const std::chrono::milliseconds due(left);
        if (!next || due < *next) {
            next = due;
        }
    }
    return next;
}

std::optional<Clock::TimePoint> RunLightListPass(LightListAnimator& lights,
                                                 std::optional<std::int64_t>& lastPassTick,
                                                 int ticksPerPass, std::span<KeyColour> colours,
                                                 Clock::TimePoint now) {
    // An empty list draws nothing, leaves colours untouched and asks for no further pass.
    if (lights.List().empty()) {
        return std::nullopt;
    }
    const std::int64_t tick = LightTickCount(now);
    // Take ticksPerPass 2 with lastPassTick 10: tick 11 only draws, while tick 12 steps and
    // records 12. A backwards tick also steps.
    if (!lastPassTick || tick < *lastPassTick || tick - *lastPassTick >= ticksPerPass) {
        lights.Step();
        lastPassTick = tick;
    }
    // The epoch milliseconds are truncated to the 32-bit wrapping clock that Tick and NextToggle
    // use.
    const auto nowMs = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    lights.Tick(nowMs);
    lights.Draw(colours);
    std::optional<Clock::TimePoint> next;
    if (lights.ChangesEveryPass()) {
        next = LightTickDeadline(Clock::TimePoint{}, *lastPassTick + ticksPerPass);
    }
    // A sooner flash toggle takes over the deadline. A list of only static or off entries returns
    // nullopt.
    if (auto toggle = lights.NextToggle(nowMs)) {
        const Clock::TimePoint at = now + *toggle;
        if (!next || at < *next) {
            next = at;
        }
    }
    return next;
}

}  // namespace q417
