/*
 * Headset light steps: a wave of its own, with every other effect passed to the mouse-pad steps.
 * StepPhaseBy moves the engine's phase by a stride, and AnimateHeadsetWave paints one colour per
 * light from that phase.
 */
#include "lighting/HeadsetLightSteps.h"

#include "lighting/LightTables.h"
#include "lighting/MousePadLightSteps.h"

namespace q417 {

namespace {

constexpr int kHueLimit = static_cast<int>(kColourWheelHues);
constexpr int kRampLimit = static_cast<int>(kWaveRampLength);
constexpr int kHueStep = 1;
constexpr int kRampStep = 3;
constexpr int kHueSpacing = 16;
constexpr int kRampSpacing = 10;

}  // namespace

std::uint8_t StepPhaseBy(std::uint8_t phase, bool forward, int limit, int by) {
    const int p = phase;
    // A phase outside the range, such as after a change of limit, restarts at 0.
    if (p >= limit) {
        return 0;
    }
    if (forward) {
        // Overshooting goes to 0 rather than keeping the remainder: with limit 10 and stride 3, 8
        // goes to 0, not 1.
        return static_cast<std::uint8_t>(p + by >= limit ? 0 : p + by);
    }
    // Backward from 1 with limit 10 and stride 3 gives 10 − 3 = 7.
    return static_cast<std::uint8_t>(p - by >= 0 ? p - by : limit - by);
}

void AnimateHeadsetWave(CLightEngine& engine, std::size_t lights) {
    const LightState& l = engine.Light();
    const std::uint8_t level = LightLevel(l.brightness);
    // Any direction other than 1 runs backward.
    const bool forward = l.direction == 1;
    if (l.multiColour != 0) {
        engine.SetAnimationPhase(
            StepPhaseBy(engine.AnimationPhase(), forward, kHueLimit, kHueStep));
        // phase + 1 may be 192, which the wheel reads as hue 0.
        int hue = engine.AnimationPhase() + 1;
        for (std::size_t i = 0; i < lights; ++i) {
            const Rgb c = WheelColour(hue);
            engine.SetKeyColour(static_cast<int>(i), KeyColour{c.r, c.g, c.b, level});
            hue = (hue + kHueSpacing) % kHueLimit;
        }
        return;
    }
    engine.SetAnimationPhase(StepPhaseBy(engine.AnimationPhase(), forward, kRampLimit, kRampStep));
    int k = engine.AnimationPhase();
    for (std::size_t i = 0; i < lights; ++i) {
        // The ramp entry scales the brightness level: level 200 with entry 128 gives alpha 100.
        const auto alpha =
            static_cast<std::uint8_t>(level * WaveRamp96()[static_cast<std::size_t>(k)] / 256);
        engine.SetKeyColour(static_cast<int>(i), KeyColour{l.red, l.green, l.blue, alpha});
        k = (k + kRampSpacing) % kRampLimit;
    }
}

bool RunHeadsetLightStep(CLightEngine& engine, int effect, std::size_t lights,
                         std::uint8_t& ringCounter, std::uint32_t nowMs) {
    if (effect == kPadWave) {
        AnimateHeadsetWave(engine, lights);
        return true;
    }
    // The pad's step decides the return value and uses ringCounter for every effect but the wave.
    return RunPadLightStep(engine, effect, lights, ringCounter, nowMs);
}

}  // namespace q417
