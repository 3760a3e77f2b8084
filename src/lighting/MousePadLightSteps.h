#pragma once
// The mouse pad's own light steps and its light worker's mode table. The steps take the number of
// lights, so a device with another count (the headset) can use them too. A pad's worker pass
// lasts two light ticks; its step periods are counted in passes.
#include <cstddef>
#include <cstdint>

#include "lighting/CLightEngine.h"

namespace q417 {

// Pad effects (host index = device code).
enum MousePadEffect : int {
    kPadWave = 0,
    kPadColourCycle = 1,
    kPadBreathing = 2,
    kPadStatic = 3,
    kPadFlash = 4,
    kPadUserEffect = 5,  // the user-effect player
    kPadReactive = 6,
    kPadRipple = 7,
    kPadOff = 8,
};
inline constexpr int kPadEffectCount = 9;
// Light ticks per pass of the pad's worker.
inline constexpr int kPadTicksPerPass = 2;

// True for the effects with a step of their own (all but 5 and codes above 8).
bool PadEffectHasStep(int effect);
// Passes between two steps, by speed 0-4: 8, 6, 4, 2, 1 for every effect.
int PadStepPeriodPasses(int speed);

// Runs the step of `effect` once over the first `lights` LEDs. ringCounter counts the steps of
// the ripple and reactive effects between two moves of the ring. False (nothing drawn) for an
// effect without a step.
bool RunPadLightStep(CLightEngine& engine, int effect, std::size_t lights,
                     std::uint8_t& ringCounter, std::uint32_t nowMs);

// Effect 0: a hue (multi-colour) or brightness wave running along the lights.
void AnimatePadWave(CLightEngine& engine, std::size_t lights);
// Effect 7: the lights in facing pairs (1, N − 1), (2, N − 2) … fade with reaction levels 0-6,
// lit from the ring's first eight entries, which turn by one place every other step.
void AnimatePadRipple(CLightEngine& engine, std::size_t lights, std::uint8_t& ringCounter);
// Effect 6: as the ripple, every light on its own level, the whole ring turning.
void AnimatePadReactive(CLightEngine& engine, std::size_t lights, std::uint8_t& ringCounter);

}  // namespace q417
