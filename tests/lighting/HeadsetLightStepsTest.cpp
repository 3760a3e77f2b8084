// The headset's wave against values worked out by hand from the tables, and the pad's ripple
// and reactive steps on the headset's 13 lights.
#include <gtest/gtest.h>

#include "lighting/CLightEngine.h"
#include "lighting/HeadsetLightSteps.h"
#include "lighting/MousePadLightSteps.h"

namespace q417 {
namespace {

constexpr std::size_t kLights = 13;

LightState Wave(std::uint8_t brightness, std::uint8_t direction, std::uint8_t multiColour) {
    return LightState{0, brightness, 4, direction, multiColour, 10, 20, 30};
}

TEST(HeadsetPhaseStep, StepSizeLimitsAndPhasesFromElsewhere) {
    EXPECT_EQ(StepPhaseBy(0, true, 96, 3), 3);
    EXPECT_EQ(StepPhaseBy(93, true, 96, 3), 0);  // 96 reaches the limit
    EXPECT_EQ(StepPhaseBy(95, true, 96, 3), 0);
    EXPECT_EQ(StepPhaseBy(3, false, 96, 3), 0);
    EXPECT_EQ(StepPhaseBy(1, false, 96, 3), 93);  // below 0: limit − 3
    EXPECT_EQ(StepPhaseBy(0, false, 192, 1), 191);
    EXPECT_EQ(StepPhaseBy(191, true, 192, 1), 0);
    // A phase the hue wave (or the ripple's byte) left beyond the limit starts again at 0 in
    // either direction, never at 147 or 251.
    EXPECT_EQ(StepPhaseBy(150, false, 96, 3), 0);
    EXPECT_EQ(StepPhaseBy(150, true, 96, 3), 0);
    EXPECT_EQ(StepPhaseBy(96, false, 96, 3), 0);
    EXPECT_EQ(StepPhaseBy(254, false, 192, 1), 0);
}

TEST(HeadsetWave, MultiColourHuesSixteenApartForward) {
    CLightEngine e(kLights);
    e.SetLight(Wave(4, 1, 1));
    AnimateHeadsetWave(e, kLights);
    EXPECT_EQ(e.AnimationPhase(), 1);
    EXPECT_EQ(e.GetKeyColour(0), (KeyColour{255, 5, 0, 255}));    // hue 2
    EXPECT_EQ(e.GetKeyColour(1), (KeyColour{255, 99, 0, 255}));   // hue 18
    EXPECT_EQ(e.GetKeyColour(6), (KeyColour{0, 220, 255, 255}));  // hue 98
    EXPECT_EQ(e.GetKeyColour(11), (KeyColour{255, 0, 53, 255}));  // hue 178
    EXPECT_EQ(e.GetKeyColour(12), (KeyColour{255, 5, 0, 255}));   // 194 wraps to hue 2
}

TEST(HeadsetWave, MultiColourBackwardReadsHue192AsEntry0) {
    CLightEngine e(kLights);
    e.SetLight(Wave(2, 0, 1));
    AnimateHeadsetWave(e, kLights);
    EXPECT_EQ(e.AnimationPhase(), 191);
    EXPECT_EQ(e.GetKeyColour(0), (KeyColour{255, 1, 0, 135}));    // h = 192 → hue 0
    EXPECT_EQ(e.GetKeyColour(1), (KeyColour{255, 81, 0, 135}));   // hue 16
    EXPECT_EQ(e.GetKeyColour(2), (KeyColour{248, 255, 0, 135}));  // hue 32
}

TEST(HeadsetWave, FixedColourRampStepsByThreeLightsTenApart) {
    CLightEngine e(kLights);
    e.SetLight(Wave(4, 1, 0));
    AnimateHeadsetWave(e, kLights);
    EXPECT_EQ(e.AnimationPhase(), 3);
    EXPECT_EQ(e.GetKeyColour(0), (KeyColour{10, 20, 30, 29}));   // ramp[3] 30 · 255 ÷ 256
    EXPECT_EQ(e.GetKeyColour(1), (KeyColour{10, 20, 30, 64}));   // ramp[13] 65
    EXPECT_EQ(e.GetKeyColour(9), (KeyColour{10, 20, 30, 26}));   // ramp[93] 27
    EXPECT_EQ(e.GetKeyColour(10), (KeyColour{10, 20, 30, 41}));  // 103 wraps to ramp[7] 42
    AnimateHeadsetWave(e, kLights);
    EXPECT_EQ(e.AnimationPhase(), 6);
}

TEST(HeadsetWave, FixedColourBackwardWrapsToLimitLessThree) {
    CLightEngine e(kLights);
    e.SetLight(Wave(4, 0, 0));
    AnimateHeadsetWave(e, kLights);
    EXPECT_EQ(e.AnimationPhase(), 93);
    EXPECT_EQ(e.GetKeyColour(0), (KeyColour{10, 20, 30, 26}));  // ramp[93] 27
    EXPECT_EQ(e.GetKeyColour(1), (KeyColour{10, 20, 30, 41}));  // ramp[7] 42
    EXPECT_EQ(e.GetKeyColour(2), (KeyColour{10, 20, 30, 80}));  // ramp[17] 81
}

TEST(HeadsetWave, SwitchFromMultiColourAtPhase150RestartsTheRamp) {
    for (std::uint8_t direction : {0, 1}) {
        CLightEngine e(kLights);
        e.SetLight(Wave(4, direction, 1));
        e.SetAnimationPhase(150);
        AnimateHeadsetWave(e, kLights);  // still the hue wave: 150 is a valid hue phase
        EXPECT_EQ(e.AnimationPhase(), direction == 1 ? 151 : 149);
        e.SetLight(Wave(4, direction, 0));
        AnimateHeadsetWave(e, kLights);
        EXPECT_EQ(e.AnimationPhase(), 0) << "direction " << int{direction};
        EXPECT_EQ(e.GetKeyColour(0), (KeyColour{10, 20, 30, 21}));  // ramp[0] 22
        EXPECT_EQ(e.GetKeyColour(1), (KeyColour{10, 20, 30, 52}));  // ramp[10] 53
    }
}

TEST(HeadsetSteps, RippleAndReactiveRunOnThirteenLights) {
    CLightEngine e(kLights);
    e.SetLight(Wave(4, 1, 0));
    e.SetRingEntry(0, 1);
    std::uint8_t ringCounter = 2;  // the ring moves on this step
    ASSERT_TRUE(RunHeadsetLightStep(e, kPadRipple, kLights, ringCounter, 0));
    // Six facing pairs: the first is (1, 12); light 0 stays dark.
    EXPECT_EQ(e.GetKeyColour(1), (KeyColour{10, 20, 30, 214}));
    EXPECT_EQ(e.GetKeyColour(12), (KeyColour{10, 20, 30, 214}));
    EXPECT_EQ(e.GetKeyColour(0).alpha, 0);
    EXPECT_EQ(e.GetKeyColour(2).alpha, 0);

    CLightEngine r(kLights);
    r.SetLight(Wave(4, 1, 0));
    r.SetRingEntry(12, 1);
    std::uint8_t reactiveCounter = 2;
    ASSERT_TRUE(RunHeadsetLightStep(r, kPadReactive, kLights, reactiveCounter, 0));
    EXPECT_EQ(r.GetKeyColour(12), (KeyColour{10, 20, 30, 214}));
    EXPECT_EQ(r.GetKeyColour(11).alpha, 0);

    // The wave is the headset's own; the user effect has no step.
    CLightEngine w(kLights);
    w.SetLight(Wave(4, 1, 0));
    ASSERT_TRUE(RunHeadsetLightStep(w, kPadWave, kLights, ringCounter, 0));
    EXPECT_EQ(w.AnimationPhase(), 3);
    EXPECT_FALSE(RunHeadsetLightStep(w, kPadUserEffect, kLights, ringCounter, 0));
}

}  // namespace
}  // namespace q417
