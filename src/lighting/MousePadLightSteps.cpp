/*
 * Draws the mouse pad's own light effects on a CLightEngine over the first `lights` lights.
 * RunPadLightStep picks the step by effect code and hands the shared effects to the engine's own
 * animations. Wave writes every light from the engine's animation phase. Ripple and reactive fade
 * per-position reaction levels and colour them through RingColour, while MoveRing relights those
 * levels from the engine's ring and turns it. The caller keeps ringCounter between calls.
 * RingColour moves the engine's animation phase as it goes, so the order of calls within a step
 * decides each position's hue.
 */
#include "lighting/MousePadLightSteps.h"

#include "lighting/LightTables.h"

namespace q417 {

namespace {

constexpr int kHueLimit = static_cast<int>(kColourWheelHues);
constexpr int kWaveLimit = static_cast<int>(kWaveRampLength);
constexpr int kWaveStep = 7;
constexpr int kRingHueStep = 12;
// The ring moves on every other ripple or reactive step.
constexpr std::uint8_t kStepsPerRingMove = 2;
// The ripple turns the first eight ring entries only.
constexpr std::size_t kRippleRingEntries = 8;

// Scales a level by a 0-255 factor. For example, level 255 with scale 128 gives 255 × 128 / 256 =
// 127.
std::uint8_t Scaled(int level, int scale) {
    return static_cast<std::uint8_t>(level * scale / 256);
}

// The colour of one ripple or reactive position whose first light is `light`. With the
// multi-colour flag every position moves the phase on by 12; while the edge light the ripple
// starts from still glows, a position keeps the colour its light already has.
KeyColour RingColour(CLightEngine& engine, std::size_t lights, std::size_t light,
                     std::uint8_t level) {
    const LightState& l = engine.Light();
    const std::uint8_t alpha = Scaled(LightLevel(l.brightness), level);
    if (l.multiColour == 0) {
        return KeyColour{l.red, l.green, l.blue, alpha};
    }
    // The phase lives in the engine, so each call moves it on by 12 and the next position gets the
    // next hue. The byte wraps at 256, and a value at or past kHueLimit is brought back by one
    // subtraction.
    const auto phase = static_cast<std::uint8_t>(engine.AnimationPhase() + kRingHueStep);
    engine.SetAnimationPhase(phase);
    const int hue = phase >= kHueLimit ? phase - kHueLimit : phase;
    // Direction 1 makes light 0 the edge; any other direction makes the last light the edge.
    const int edge = l.direction == 1 ? 0 : static_cast<int>(lights) - 1;
    if (engine.Level(edge) != 0) {
        const KeyColour own = engine.GetKeyColour(static_cast<int>(light));
        return KeyColour{own.red, own.green, own.blue, alpha};
    }
    const Rgb c = WheelColour(hue);
    return KeyColour{c.r, c.g, c.b, alpha};
}

// Every other step lights the levels from the ring and turns it by one place.
void MoveRing(CLightEngine& engine, std::size_t lights, std::uint8_t& ringCounter, bool forward,
              std::size_t entries) {
    // The counter is tested before it is raised. Starting from 0, the first two calls only count,
    // the third moves the ring and leaves the counter at 1, and from then on every second call
    // moves it.
    if (ringCounter >= kStepsPerRingMove) {
        ringCounter = 0;
        engine.LightKeysFromRing(lights);
        engine.RotateRing(forward, entries);
    }
    ringCounter = static_cast<std::uint8_t>(ringCounter + 1);
}

}  // namespace

bool PadEffectHasStep(int effect) {
    // Covers codes 0-8 except 5, the user-effect player.
    return effect >= kPadWave && effect <= kPadOff && effect != kPadUserEffect;
}

int PadStepPeriodPasses(int speed) {
    return StepPeriod(speed);
}

void AnimatePadWave(CLightEngine& engine, std::size_t lights) {
    const LightState& l = engine.Light();
    const std::uint8_t level = LightLevel(l.brightness);
    if (l.multiColour != 0) {
        engine.StepPhase(kHueLimit);
        // Light i takes hue phase + 1 + 7i, wrapping at kHueLimit.
        int hue = (engine.AnimationPhase() + 1) % kHueLimit;
        for (std::size_t i = 0; i < lights; ++i) {
            const Rgb c = WheelColour(hue);
            engine.SetKeyColour(static_cast<int>(i), KeyColour{c.r, c.g, c.b, level});
            hue = (hue + kWaveStep) % kHueLimit;
        }
        return;
    }
    engine.StepPhase(kWaveLimit);
    // The same spacing applies on the wave ramp. For example, phase 0 gives ramp indices 1, 8 and
    // 15 to the first three lights.
    int k = (engine.AnimationPhase() + 1) % kWaveLimit;
    for (std::size_t i = 0; i < lights; ++i) {
        const std::uint8_t alpha = Scaled(level, WaveRamp96()[static_cast<std::size_t>(k)]);
        engine.SetKeyColour(static_cast<int>(i), KeyColour{l.red, l.green, l.blue, alpha});
        k = (k + kWaveStep) % kWaveLimit;
    }
}

void AnimatePadRipple(CLightEngine& engine, std::size_t lights, std::uint8_t& ringCounter) {
    engine.StepPhase(kHueLimit);
    // The ripple turns the ring forward when direction is 0, the reverse of the reactive effect's
    // test.
    MoveRing(engine, lights, ringCounter, engine.Light().direction == 0, kRippleRingEntries);
    // Light 0 stands outside the pairs: it stays dark rather than keep the last effect's colour.
    engine.SetKeyColour(0, KeyColour{});
    // Pairs run from the outside in. Fifteen lights give 7 pairs, (1, 14) to (7, 8). Fourteen
    // lights give 6 pairs, (1, 13) to (6, 8), and light 7 is not redrawn. Zero lights give no
    // pairs.
    const std::size_t pairs = lights >= 1 ? (lights - 1) / 2 : 0;
    for (std::size_t j = 0; j < pairs; ++j) {
        const int level = static_cast<int>(j);
        engine.FadeKey(level, kPadRipple);
        const std::size_t first = j + 1;
        const std::size_t second = lights - 1 - j;
        // RingColour runs once per pair, so both lights of a pair share a colour and the phase
        // moves by 12 per pair.
        const KeyColour c = RingColour(engine, lights, first, engine.Level(level));
        engine.SetKeyColour(static_cast<int>(first), c);
        engine.SetKeyColour(static_cast<int>(second), c);
    }
}

void AnimatePadReactive(CLightEngine& engine, std::size_t lights, std::uint8_t& ringCounter) {
    engine.StepPhase(kHueLimit);
    // Unlike the ripple, the reactive effect turns all kRingLength ring entries.
    MoveRing(engine, lights, ringCounter, engine.Light().direction == 1, CLightEngine::kRingLength);
    for (std::size_t i = 0; i < lights; ++i) {
        const int index = static_cast<int>(i);
        engine.FadeKey(index, kPadReactive);
        engine.SetKeyColour(index, RingColour(engine, lights, i, engine.Level(index)));
    }
}

bool RunPadLightStep(CLightEngine& engine, int effect, std::size_t lights,
                     std::uint8_t& ringCounter, std::uint32_t nowMs) {
    switch (effect) {
        case kPadWave:
            AnimatePadWave(engine, lights);
            return true;
        case kPadColourCycle:
            engine.AnimateColourCycle();
            return true;
        case kPadBreathing:
            engine.AnimateBreathing();
            return true;
        case kPadStatic:
            engine.AnimateStatic();
            return true;
        case kPadFlash:
            engine.AnimateFlash(nowMs);
            return true;
        case kPadReactive:
            AnimatePadReactive(engine, lights, ringCounter);
            return true;
        case kPadRipple:
            AnimatePadRipple(engine, lights, ringCounter);
            return true;
        case kPadOff:
            engine.AnimateOff();
            return true;
        // The user-effect code 5 falls here together with unknown codes.
        default:
            return false;
    }
}

}  // namespace q417
