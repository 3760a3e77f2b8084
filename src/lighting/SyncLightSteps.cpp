/*
 * Maps each device kind's effect indices to the five shared types and back through a fixed row per
 * kind, and computes the one synchronised colour. SyncParamsFrom and SyncLightFor carry a device's
 * light into shared parameters and back, clamping brightness and speed on the way in. RunSyncStep
 * advances the caller's SyncStepState by one step of the parameters' type and returns the colour
 * with its alpha. SyncPhaseStep is the single wrap rule used by the breath phase, the breath hue
 * and the colour cycle.
 */
#include "lighting/SyncLightSteps.h"

namespace q417 {

namespace {

using EffectRow = std::array<std::uint8_t, kSyncLightTypes>;

// By type: breathing, static, flash, colour cycle, off.
constexpr EffectRow kKeyboardRow = {5, 6, 23, 4, 28};
constexpr EffectRow kMouseRow = {2, 3, 4, 1, 10};
constexpr EffectRow kPadRow = {2, 3, 4, 1, 8};  // the headset's too

constexpr int kBreathLimit = static_cast<int>(kBreathRampLength);
constexpr int kHueLimit = static_cast<int>(kColourWheelHues);
constexpr int kBreathHueStep = 16;
constexpr int kFlashPositionStep = 14;

KeyColour WithAlpha(Rgb c, std::uint8_t alpha) {
    return KeyColour{c.r, c.g, c.b, alpha};
}

Rgb WheelAt(std::uint8_t index) {
    return ColourWheel()[index];
}

KeyColour Breathing(SyncStepState& s, const SyncLightParams& p, std::uint8_t level) {
    // The phase runs forward for direction 1 and backward for any other value, one step per call.
    s.breathPhase = SyncPhaseStep(s.breathPhase, kBreathLimit, 1, p.direction == 1);
    const Rgb colour = [&] {
        if (p.multiColour == 0) {
            return p.colour;
        }
        // Phases 0 and 1 each come once per breath in either direction, so with multi-colour the
        // hue moves on by 16 twice, 32 per breath.
        if (s.breathPhase < 2) {
            s.breathHue = SyncPhaseStep(s.breathHue, kHueLimit, kBreathHueStep, true);
        }
        return WheelAt(s.breathHue);
    }();
    // The ramp value scales the brightness level. The modulo only keeps the index inside the ramp.
    const int alpha = level * BreathRamp128()[s.breathPhase % kBreathRampLength] / 256;
    return WithAlpha(colour, static_cast<std::uint8_t>(alpha));
}

KeyColour Flash(SyncStepState& s, const SyncLightParams& p, std::uint8_t level,
                std::uint32_t nowMs) {
    // Unsigned difference: the millisecond clock may wrap.
    if (nowMs - s.lastFlashMs >= FlashHalfPeriodMs(p.speed)) {
        // Starting from lastFlashMs 0, the first call at or past the half period toggles at once.
        // Each toggle moves the position by 14 and resets it to 0 when it reaches kHueLimit.
        s.flashOn = !s.flashOn;
        s.lastFlashMs = nowMs;
        const int position = s.flashPosition + kFlashPositionStep;
        s.flashPosition = static_cast<std::uint8_t>(position >= kHueLimit ? 0 : position);
    }
    if (!s.flashOn) {
        return KeyColour{};
    }
    return WithAlpha(p.multiColour != 0 ? WheelAt(s.flashPosition) : p.colour, level);
}

}  // namespace

// The headset shares the pad's row; any other kind has no row.
std::optional<EffectRow> SyncEffectRow(int kind) {
    switch (kind) {
        case kSyncKindKeyboard:
            return kKeyboardRow;
        case kSyncKindMouse:
            return kMouseRow;
        case kSyncKindMousePad:
        case kSyncKindHeadset:
            return kPadRow;
        default:
            return std::nullopt;
    }
}

bool HasSyncRow(int kind) {
    return SyncEffectRow(kind).has_value();
}

std::optional<SyncLightType> SyncTypeOfEffect(int kind, int effectIndex) {
    const std::optional<EffectRow> row = SyncEffectRow(kind);
    if (!row) {
        return std::nullopt;
    }
    // The first type whose entry equals the index wins. Each row's entries differ, so at most one
    // matches.
    for (std::size_t t = 0; t < row->size(); ++t) {
        if ((*row)[t] == effectIndex) {
            return static_cast<SyncLightType>(t);
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> SyncEffectOf(int kind, SyncLightType type) {
    const std::optional<EffectRow> row = SyncEffectRow(kind);
    if (!row) {
        return std::nullopt;
    }
    return (*row)[static_cast<std::size_t>(type)];
}

SyncLightParams SyncParamsFrom(const LightState& light, SyncLightType type) {
    SyncLightParams p;
    p.type = type;
    p.brightness = static_cast<std::uint8_t>(ClampBrightness(light.brightness));
    p.speed = static_cast<std::uint8_t>(ClampSpeed(light.speed));
    p.direction = light.direction;
    p.multiColour = light.multiColour;
    p.colour = Rgb{light.red, light.green, light.blue};
    return p;
}

LightState SyncLightFor(const SyncLightParams& p, std::uint8_t effect) {
    return LightState{effect,        p.brightness, p.speed,    p.direction,
                      p.multiColour, p.colour.r,   p.colour.g, p.colour.b};
}

std::uint8_t SyncPhaseStep(std::uint8_t phase, int limit, int increment, bool forward) {
    if (forward) {
        // For example, limit 192, increment 16 and phase 176 give 192, which resets to 0.
        const int p = (phase + increment) % 256;
        return static_cast<std::uint8_t>(p >= limit ? 0 : p);
    }
    // A result below 0 comes out of the double modulo as 256 minus the shortfall and is replaced
    // by limit − increment. For example, limit 128, increment 1 and phase 0 give 255, then 127.
    const int v = ((phase - increment) % 256 + 256) % 256;
    return static_cast<std::uint8_t>(v < limit ? v : limit - increment);
}

int SyncStepPeriod(int speed) {
    return StepPeriod(speed);
}

KeyColour RunSyncStep(SyncStepState& state, const SyncLightParams& params, std::uint32_t nowMs) {
    // Static uses the parameters alone and leaves the state untouched.
    const std::uint8_t level = LightLevel(params.brightness);
    switch (params.type) {
        case SyncLightType::Breathing:
            return Breathing(state, params, level);
        case SyncLightType::Static:
            return WithAlpha(params.colour, level);
        case SyncLightType::Flash:
            return Flash(state, params, level, nowMs);
        case SyncLightType::ColourCycle:
            // The direction is not used: the cycle always runs forward.
            state.cyclePhase = SyncPhaseStep(state.cyclePhase, kHueLimit, 1, true);
            return WithAlpha(WheelAt(state.cyclePhase), level);
        case SyncLightType::Off:
            return KeyColour{};
    }
    // Reached only for a type value outside the five enumerators, which is drawn dark.
    return KeyColour{};
}

}  // namespace q417
