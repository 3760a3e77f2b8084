// The per-light effects of a light list against values worked out by hand from the tables.
#include <gtest/gtest.h>

#include <vector>

#include "lighting/LightListAnimator.h"
#include "lighting/LightTables.h"

namespace q417 {
namespace {

// The colour is fixed at 10/20/30 and the light is marked present, so the tests vary only mode,
// brightness, speed and multicolour.
LightInfo Entry(std::uint8_t mode, std::uint8_t brightness, std::uint8_t speed,
                std::uint8_t multi = 0) {
    LightInfo e;
    e.mode = mode;
    e.brightness = brightness;
    e.speed = speed;
    e.multiColor = multi;
    e.red = 10;
    e.green = 20;
    e.blue = 30;
    e.present = 1;
    return e;
}

// Expected wheel colours come from WheelColour itself, so the tests do not restate the wheel's RGB
// values.
KeyColour Wheel(int hue, std::uint8_t alpha) {
    const Rgb c = WheelColour(hue);
    return {c.r, c.g, c.b, alpha};
}

// The entry at speed 0 moves 4 per Step, so 16 steps reach phase 64. The alpha is the ramp value
// at that phase, scaled by the brightness level and divided by 256.
TEST(LightListBreathing, PhaseStepsBySpeedPlusFourAndWrapsAt128) {
    LightListAnimator a(15);
    a.SetList(
        {Entry(LightListAnimator::kBreathing, 2, 0), Entry(LightListAnimator::kBreathing, 4, 3)});
    std::vector<KeyColour> colours(15);
    a.Step();
    a.Draw(colours);
    EXPECT_EQ(colours[0], (KeyColour{10, 20, 30, 2}));  // ramp[4] = 4; 4 · 135 ÷ 256
    for (int i = 1; i < 16; ++i) {
        a.Step();
    }
    a.Draw(colours);
    EXPECT_EQ(a.StateOf(0).breathPhase, 64);
    EXPECT_EQ(colours[0], (KeyColour{10, 20, 30, 134}));  // 255 · 135 ÷ 256
    // Speed 3 moves by 7: 18 passes reach 126, the 19th would reach 133 and starts a new breath.
    EXPECT_EQ(a.StateOf(1).breathPhase, 7 * 16 % 128);
    a.Step();
    a.Step();
    EXPECT_EQ(a.StateOf(1).breathPhase, 126);
    a.Step();
    // The new breath starts at phase 0, not at the 5 left over from 133 − 128. The hue also moves
    // on by one.
    EXPECT_EQ(a.StateOf(1).breathPhase, 0);
    EXPECT_EQ(a.StateOf(1).breathHue, 1);
}

TEST(LightListBreathing, HueRunsThroughTheWheelAndStartsAgainAtZero) {
    LightListAnimator a(3);
    // At speed 4 the phase moves 8 per Step, so 128 ÷ 8 = 16 passes make one breath and advance
    // the hue once.
    a.SetList({Entry(LightListAnimator::kBreathing, 4, 4, 1)});  // 16 passes per breath
    std::vector<KeyColour> colours(3);
    for (int breath = 0; breath < 191; ++breath) {
        for (int pass = 0; pass < 16; ++pass) {
            a.Step();
        }
    }
    // After 191 breaths the hue is 191, the last value before the wheel's end.
    EXPECT_EQ(a.StateOf(0).breathHue, 191);
    for (int pass = 0; pass < 16; ++pass) {
        a.Step();
    }
    // Not stuck at the end of the wheel: the next breath starts again at hue 0.
    EXPECT_EQ(a.StateOf(0).breathHue, 0);
    a.Step();
    a.Draw(colours);
    // One Step into the new breath puts the phase at 8. At brightness 4 the alpha is ramp[8] · 255
    // ÷ 256.
    EXPECT_EQ(colours[0], Wheel(0, static_cast<std::uint8_t>(BreathRamp128()[8] * 255 / 256)));
}

TEST(LightListFlash, HalfPeriodsInMilliseconds) {
    LightListAnimator a(4);
    // Brightness 4 and speed 4 give a 200 ms half period. Speed 0 gives 1600 ms, which is why the
    // second entry turns off only at 11600. The second entry is multicolour at brightness 2, hence
    // hue 14 at alpha 135.
    a.SetList({Entry(LightListAnimator::kFlash, 4, 4), Entry(LightListAnimator::kFlash, 2, 0, 1)});
    std::vector<KeyColour> colours(4, KeyColour{1, 1, 1, 1});
    a.Animate(colours, 10000);  // the clocks start at 0: both toggle on at once
    EXPECT_EQ(colours[0], (KeyColour{10, 20, 30, 255}));
    EXPECT_EQ(colours[1], Wheel(14, 135));
    // NextToggle gives the time until the nearest toggle of any light. At 10300 that is the 100 ms
    // left before the first entry's toggle at 10400.
    EXPECT_EQ(a.NextToggle(10000), std::chrono::milliseconds(200));
    a.Animate(colours, 10199);
    EXPECT_EQ(colours[0].alpha, 255);
    a.Animate(colours, 10200);
    // Turning off clears the whole colour to zero, not only the alpha.
    EXPECT_EQ(colours[0], KeyColour{});
    EXPECT_EQ(a.NextToggle(10300), std::chrono::milliseconds(100));
    a.Animate(colours, 11599);
    EXPECT_EQ(colours[1], Wheel(14, 135));
    a.Animate(colours, 11600);
    EXPECT_EQ(colours[1], KeyColour{});
    EXPECT_EQ(colours[2], (KeyColour{1, 1, 1, 1})) << "a light without an entry is left alone";
    // The millisecond clock may wrap.
    LightListAnimator w(1);
    w.SetList({Entry(LightListAnimator::kFlash, 4, 4)});
    // Starting just below 2^32, the sum 0xFFFFFFF0 + 200 wraps round to 184. The toggle is still
    // expected exactly 200 ms after the start.
    w.Tick(0xFFFFFFF0u);
    EXPECT_TRUE(w.StateOf(0).flashOn);
    w.Tick(0xFFFFFFF0u + 199u);
    EXPECT_TRUE(w.StateOf(0).flashOn);
    w.Tick(0xFFFFFFF0u + 200u);
    EXPECT_FALSE(w.StateOf(0).flashOn);
}

TEST(LightListModes, StaticCycleOffAndWhatTakesNoPart) {
    LightListAnimator a(6);
    LightInfo absent = Entry(LightListAnimator::kStatic, 4, 0);
    absent.present = 0;
    // The list holds seven entries for six lights. The seventh has no light to draw and must leave
    // its slot untouched.
    a.SetList({Entry(LightListAnimator::kStatic, 9, 0),  // brightness clamped to 4
               Entry(LightListAnimator::kColourCycle, 1, 2), Entry(LightListAnimator::kOff, 4, 0),
               absent, Entry(5, 4, 0), Entry(LightListAnimator::kStatic, 4, 9),
               Entry(LightListAnimator::kStatic, 4, 0)});
    const KeyColour step{7, 7, 7, 7};
    std::vector<KeyColour> colours(7, step);
    for (int i = 0; i < 4; ++i) {
        a.Step();  // speed 2: the hue moves on every fourth pass
    }
    a.Draw(colours);
    EXPECT_EQ(colours[0], (KeyColour{10, 20, 30, 255}));
    // The cycle entry at brightness 1 draws with alpha 80. After four passes at speed 2 its hue
    // has moved once, to 1.
    EXPECT_EQ(colours[1], Wheel(1, 80));
    EXPECT_EQ(colours[2], KeyColour{});
    EXPECT_EQ(colours[3], step) << "an entry that was null in the profile";
    EXPECT_EQ(colours[4], step) << "another mode leaves the light to the step";
    EXPECT_EQ(colours[5], (KeyColour{10, 20, 30, 255}));
    EXPECT_EQ(colours[6], step) << "an entry beyond the light count";
    // A colour cycle makes the list change every pass. With no flash entry, Flashes stays false.
    EXPECT_TRUE(a.ChangesEveryPass());
    EXPECT_FALSE(a.Flashes());

    a.SetList({Entry(LightListAnimator::kStatic, 4, 0), Entry(LightListAnimator::kOff, 4, 0)});
    // Static and off entries alone need no animation, so there is no toggle time to wait for.
    EXPECT_FALSE(a.Animates());
    EXPECT_EQ(a.NextToggle(0), std::nullopt);
}

TEST(LightListModes, ObjectsKeepTheirOwnState) {
    LightListAnimator one(2);
    LightListAnimator two(2);
    one.SetList({Entry(LightListAnimator::kBreathing, 4, 0)});
    two.SetList({Entry(LightListAnimator::kBreathing, 4, 0)});
    one.Step();
    one.Step();
    // Two steps at speed 0 move the first object's phase by 4 each, to 8, while the second
    // object's phase stays at 0.
    EXPECT_EQ(one.StateOf(0).breathPhase, 8);
    EXPECT_EQ(two.StateOf(0).breathPhase, 0);
    // A new list starts afresh.
    one.SetList({Entry(LightListAnimator::kBreathing, 4, 0)});
    EXPECT_EQ(one.StateOf(0).breathPhase, 0);
}

}  // namespace
}  // namespace q417
