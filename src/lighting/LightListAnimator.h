#pragma once
// The per-light effects of a profile's light list: entry i can give light i an effect of its own
// (breathing, static, colour cycle, flash or off), drawn over what the device's effect step left
// there. One object per device, so two devices never share their phases. Not thread-safe by
// itself: the device uses it under its light lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lighting/LightState.h"
#include "platform/Clock.h"
#include "profiles/ProfileRecords.h"

namespace q417 {

class LightListAnimator {
public:
    // Lights beyond this never take part, whatever the list holds.
    static constexpr std::size_t kMaxLights = 170;

    // Modes of a light list entry; any other mode leaves the light to the effect step.
    enum Mode : std::uint8_t {
        kBreathing = 0,
        kStatic = 1,
        kFlash = 2,
        kColourCycle = 3,
        kOff = 4,
    };

    explicit LightListAnimator(std::size_t lightCount);

    std::size_t LightCount() const { return states_.size(); }

    // Replaces the list and starts every light's effect afresh.
    void SetList(std::vector<LightInfo> list);
    const std::vector<LightInfo>& List() const { return list_; }
    // Every phase, hue, counter and flash clock back to its start (flash clocks at 0 ms).
    void Reset();

    // One pass of the worker: breathing phases and colour-cycle counters move on.
    void Step();
    // Flash toggles due at nowMs (a millisecond clock that may wrap).
    void Tick(std::uint32_t nowMs);
    // Draws every taking-part entry over colours (index = light); the rest stays as it is.
    void Draw(std::span<KeyColour> colours) const;
    // A whole run as the light worker makes it on every pass: Step, Tick, Draw.
    void Animate(std::span<KeyColour> colours, std::uint32_t nowMs);

    // True when some entry changes on every pass (breathing, colour cycle).
    bool ChangesEveryPass() const { return pulsing_; }
    // True when some entry flashes.
    bool Flashes() const { return flashing_; }
    bool Animates() const { return pulsing_ || flashing_; }
    // Time from nowMs to the next flash toggle of a flashing entry (0 when one is due now);
    // nullopt when nothing flashes.
    std::optional<std::chrono::milliseconds> NextToggle(std::uint32_t nowMs) const;

    // Per-light state, for the device's tests.
    struct PerLight {
        std::uint8_t breathPhase = 0;
        std::uint8_t breathHue = 0;
        std::uint32_t flashClockMs = 0;  // time of the last toggle
        std::uint32_t flashHalfMs = 0;
        bool flashOn = false;
        std::uint8_t flashHue = 0;
        std::uint8_t cycleCounter = 0;
        std::uint8_t cyclePeriod = 0;
        std::uint8_t cycleHue = 0;
    };
    const PerLight& StateOf(std::size_t light) const { return states_.at(light); }

private:
    // Entries that draw: present, inside the light count, with one of the five modes.
    bool TakesPart(std::size_t i) const;

    std::vector<LightInfo> list_;
    std::vector<PerLight> states_;
    bool pulsing_ = false;
    bool flashing_ = false;
};

// One pass of a device's light worker over its light list at `now`: the breathing and colour
// cycles move on once every `ticksPerPass` light ticks however often the worker draws in between
// (`lastPassTick` remembers the last such tick), flash toggles due are made, and the list is
// drawn over `colours`. Returns when the next pass is wanted, nullopt when nothing of the list
// moves (or the list is empty).
std::optional<Clock::TimePoint> RunLightListPass(LightListAnimator& lights,
                                                 std::optional<std::int64_t>& lastPassTick,
                                                 int ticksPerPass, std::span<KeyColour> colours,
                                                 Clock::TimePoint now);

}  // namespace q417
