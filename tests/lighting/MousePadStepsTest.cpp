// The mouse pad's own light steps against values worked out by hand from the tables.
#include <gtest/gtest.h>

#include "lighting/CLightEngine.h"
#include "lighting/LightTables.h"
#include "lighting/MousePadLightSteps.h"

namespace q417 {
namespace {

// The same count sizes the engine and bounds each step, so every light of the engine is drawn.
constexpr std::size_t kLights = 15;

// Fields in order are mode, brightness, speed 4, direction, multicolour off, and the colour
// 10/20/30.
LightState Fixed(std::uint8_t brightness, std::uint8_t direction) {
    return LightState{0, brightness, 4, direction, 0, 10, 20, 30};
}

// Direction 1 moves the phase forward from 0 to 1. Neighbouring lights sit 7 hues apart: light 0
// at hue 2, light 1 at 9, and light 14 at 2 + 7 · 14 = 100.
TEST(PadWave, MultiColourHuesSevenApart) {
    CLightEngine e(kLights);
    e.SetLight(LightState{0, 4, 4, 1, 1, 0, 0, 0});
    AnimatePadWave(e, kLights);
    EXPECT_EQ(e.AnimationPhase(), 1);
    EXPECT_EQ(e.GetKeyColour(0), (KeyColour{255, 5, 0, 255}));     // hue 2
    EXPECT_EQ(e.GetKeyColour(1), (KeyColour{255, 32, 0, 255}));    // hue 9
    EXPECT_EQ(e.GetKeyColour(14), (KeyColour{0, 194, 255, 255}));  // hue 100
}

// Direction 0 runs the phase backward, so 0 wraps to 95. The lights read the ramp 7 entries apart,
// at alpha ramp · 135 ÷ 256 for brightness 2.
TEST(PadWave, FixedColourAlongTheRampBackward) {
    CLightEngine e(kLights);
    e.SetLight(Fixed(2, 0));
    AnimatePadWave(e, kLights);
    EXPECT_EQ(e.AnimationPhase(), 95);                           // 0 backward within 96
    EXPECT_EQ(e.GetKeyColour(0), (KeyColour{10, 20, 30, 11}));   // ramp[0] 22 · 135 ÷ 256
    EXPECT_EQ(e.GetKeyColour(1), (KeyColour{10, 20, 30, 22}));   // ramp[7] 42
    EXPECT_EQ(e.GetKeyColour(14), (KeyColour{10, 20, 30, 14}));  // ramp[98 mod 96] 27
}

TEST(PadRipple, DarkWithoutARingEntry) {
    CLightEngine e(kLights);
    e.SetLight(Fixed(4, 1));
    // Every light is lit first, so a step that drew only lit ring entries would leave light on.
    e.AnimateStatic();  // the previous effect left every light lit
    std::uint8_t ringCounter = 0;
    for (int i = 0; i < 5; ++i) {
        // The counter is passed by reference and carried from call to call. It decides on which
        // calls the ring moves.
        AnimatePadRipple(e, kLights, ringCounter);
    }
    for (std::size_t i = 0; i < kLights; ++i) {
        EXPECT_EQ(e.GetKeyColour(static_cast<int>(i)).alpha, 0) << "light " << i;
    }
    std::uint8_t reactiveCounter = 0;
    e.AnimateStatic();
    for (int i = 0; i < 5; ++i) {
        AnimatePadReactive(e, kLights, reactiveCounter);
    }
    for (std::size_t i = 0; i < kLights; ++i) {
        EXPECT_EQ(e.GetKeyColour(static_cast<int>(i)).alpha, 0) << "light " << i;
    }
}

// Lights 1 and 14 face each other among the 15 lights, as 1 and 15 − 1.
TEST(PadRipple, ARingEntryLightsAFacingPairEveryOtherStep) {
    CLightEngine e(kLights);
    e.SetLight(Fixed(4, 1));
    e.SetRingEntry(0, 1);
    std::uint8_t ringCounter = 0;
    AnimatePadRipple(e, kLights, ringCounter);
    AnimatePadRipple(e, kLights, ringCounter);
    EXPECT_EQ(e.GetKeyColour(1).alpha, 0) << "the ring moves on every other step";
    AnimatePadRipple(e, kLights, ringCounter);
    // Level 0 lit to 255, faded once to 215: lights 1 and 14 at 255 · 215 ÷ 256.
    EXPECT_EQ(e.GetKeyColour(1), (KeyColour{10, 20, 30, 214}));
    EXPECT_EQ(e.GetKeyColour(14), (KeyColour{10, 20, 30, 214}));
    EXPECT_EQ(e.GetKeyColour(2).alpha, 0);
    // Direction 1 turns the first eight entries backward: entry 0 went to 7.
    EXPECT_EQ(e.Ring()[7], 1);
    EXPECT_EQ(e.Ring()[0], 0);
    EXPECT_EQ(ringCounter, 1);
}

TEST(PadReactive, EveryLightOnItsOwnLevel) {
    CLightEngine e(kLights);
    e.SetLight(Fixed(4, 1));
    // Entry 3 lights light 3 alone. The reactive step lights one light per entry, where the ripple
    // step lights a facing pair.
    e.SetRingEntry(3, 1);
    std::uint8_t ringCounter = 2;  // the ring moves on this step
    AnimatePadReactive(e, kLights, ringCounter);
    EXPECT_EQ(e.GetKeyColour(3), (KeyColour{10, 20, 30, 214}));
    EXPECT_EQ(e.GetKeyColour(2).alpha, 0);
    // Unlike the ripple step, which turns only the first eight entries backward, this step moves
    // entry 3 to 4.
    EXPECT_EQ(e.Ring()[4], 1);  // direction 1 turns the whole ring forward
}

TEST(PadModeTable, StepsAndPeriods) {
    for (int effect : {0, 1, 2, 3, 4, 6, 7, 8}) {
        EXPECT_TRUE(PadEffectHasStep(effect)) << effect;
    }
    EXPECT_FALSE(PadEffectHasStep(5));
    EXPECT_FALSE(PadEffectHasStep(9));
    // Speed 0 gives a step every 8 passes and speed 4 every pass. Speed 9 is clamped to 4's
    // period.
    EXPECT_EQ(PadStepPeriodPasses(0), 8);
    EXPECT_EQ(PadStepPeriodPasses(4), 1);
    EXPECT_EQ(PadStepPeriodPasses(9), 1);  // clamped
    CLightEngine e(kLights);
    std::uint8_t ringCounter = 0;
    // An effect without a step returns false, which tells the caller nothing was drawn.
    EXPECT_FALSE(RunPadLightStep(e, 5, kLights, ringCounter, 0));
}

}  // namespace
}  // namespace q417
