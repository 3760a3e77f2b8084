#pragma once
// The synchronised light: one shared effect drawn for every device at once. Which device effect
// stands for which shared type, the shared parameters, and the five steps that compute the one
// colour every synchronised device shows.
#include <array>
#include <cstdint>
#include <optional>

#include "lighting/LightState.h"
#include "lighting/LightTables.h"

namespace q417 {

// The shared engine's own effects.
enum class SyncLightType : std::uint8_t {
    Breathing = 0,
    Static = 1,
    Flash = 2,
    ColourCycle = 3,
    Off = 4,
};
inline constexpr std::size_t kSyncLightTypes = 5;

// The device kinds that take part (as the device base numbers them).
inline constexpr int kSyncKindKeyboard = 1;
inline constexpr int kSyncKindMouse = 2;
inline constexpr int kSyncKindMousePad = 3;
inline constexpr int kSyncKindHeadset = 7;

// The effect index each type has in a kind's effect list, by type; nullopt for a kind that has
// no such row.
std::optional<std::array<std::uint8_t, kSyncLightTypes>> SyncEffectRow(int kind);
// The type of a kind's effect index. nullopt when the kind has a row and the index is not in it,
// and also for a kind without a row (HasSyncRow tells the two apart).
std::optional<SyncLightType> SyncTypeOfEffect(int kind, int effectIndex);
bool HasSyncRow(int kind);
// The effect index of `type` for `kind`; nullopt for a kind without a row.
std::optional<std::uint8_t> SyncEffectOf(int kind, SyncLightType type);

// What every synchronised device is shown; taken from the device that started it.
struct SyncLightParams {
    SyncLightType type = SyncLightType::Breathing;
    std::uint8_t brightness = 0;  // 0-4
    std::uint8_t speed = 0;       // 0-4
    std::uint8_t direction = 0;   // 1 forward
    std::uint8_t multiColour = 0;
    Rgb colour{};

    bool operator==(const SyncLightParams&) const = default;
};

// Takes a device's light (bytes 1-7) into shared parameters of `type`; a brightness or speed
// beyond 0-4 (a hand-edited profile) is clamped, as both index five-entry tables.
SyncLightParams SyncParamsFrom(const LightState& light, SyncLightType type);
// The device light of the shared parameters with `effect` as byte 0.
LightState SyncLightFor(const SyncLightParams& params, std::uint8_t effect);

// Where the animation stands; kept across synchronisations (a new start changes the parameters
// only).
struct SyncStepState {
    std::uint8_t breathPhase = 0;  // 0-127
    std::uint8_t breathHue = 0;    // 0-191
    std::uint8_t cyclePhase = 0;   // 0-191
    bool flashOn = false;
    std::uint8_t flashPosition = 0;  // 0-191
    std::uint32_t lastFlashMs = 0;

    bool operator==(const SyncStepState&) const = default;
};

// One phase step within 0 … limit − 1 by `increment`: forward wraps to 0 at the limit, backward
// below 0 lands on limit − increment.
std::uint8_t SyncPhaseStep(std::uint8_t phase, int limit, int increment, bool forward);

// Light ticks between two steps: 8, 6, 4, 2, 1 by speed 0-4, for every type.
int SyncStepPeriod(int speed);

// Runs the step of the parameters' type and returns the colour (with its alpha) every
// synchronised device shows. nowMs: the millisecond clock the flash is timed on.
KeyColour RunSyncStep(SyncStepState& state, const SyncLightParams& params, std::uint32_t nowMs);

}  // namespace q417
