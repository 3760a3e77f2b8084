#pragma once
// The headset's light steps. Its ripple and reactive steps are the mouse pad's; its wave runs
// its own steps: hues 16 apart, or a brightness ramp stepped by 3 with lights 10 apart.
#include <cstddef>
#include <cstdint>

#include "lighting/CLightEngine.h"

namespace q417 {

// Phase stepping with step size `by`: forward phase + by, or 0 when that reaches the limit;
// backward phase − by, or limit − by when that would go below 0. A phase at or past the limit
// (another effect's phase, e.g. the colour wave's 0-191 when the ramp wave takes over with 96)
// restarts at 0 rather than stepping back from outside the table.
std::uint8_t StepPhaseBy(std::uint8_t phase, bool forward, int limit, int by);

// Effect 0 over the first `lights` LEDs.
void AnimateHeadsetWave(CLightEngine& engine, std::size_t lights);

// The step of `effect` once: the headset's wave for 0, the mouse pad's step for every other
// effect (ripple and reactive included). False when the effect has no step.
bool RunHeadsetLightStep(CLightEngine& engine, int effect, std::size_t lights,
                         std::uint8_t& ringCounter, std::uint32_t nowMs);

}  // namespace q417
