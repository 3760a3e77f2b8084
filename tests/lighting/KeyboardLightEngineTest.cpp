// The keyboard light engine's steps, preparations and key reactions against values worked out by
// hand from the grids and tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "lighting/CKeyboardLightEngine.h"
#include "lighting/LightTables.h"

// Counts the allocations of this test program, so a test can show that a frame makes none.
namespace {
// Raised by the replacement operator new below. FramesAllocateNothing reads it before and after
// each run of frames and expects the difference to be zero.
std::atomic<long> gAllocations{0};
}  // namespace

// The replacements pair malloc with free; GCC cannot see that they replace new and delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++gAllocations;
    // A zero-byte request still asks malloc for one byte, so each successful new returns a
    // distinct non-null pointer. A failed malloc becomes std::bad_alloc, as the standard operator
    // new requires.
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        return p;
    }
    throw std::bad_alloc();
}
// Both the plain and the sized delete release with std::free, to match the malloc in operator new.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace q417 {
namespace {

constexpr int kKeys = 170;
using Mask = CKeyboardLightEngine::SparkMask;

// Builds the colour a key shows when it displays wheel entry hue at the given alpha.
KeyColour Wheel(int hue, std::uint8_t alpha) {
    const Rgb c = ColourWheel()[static_cast<std::size_t>(hue)];
    return {c.r, c.g, c.b, alpha};
}
// The colour of a key lit in the fixed colour 10, 20, 30, which the LightState builder Fixed below
// sets.
KeyColour Fixed(std::uint8_t alpha) {
    return {10, 20, 30, alpha};
}
// Multi and Fixed fill LightState in the same field order. Multi puts 1 in the fifth field and
// leaves the colour at zero. Fixed puts 0 there and sets the colour to 10, 20, 30.
LightState Multi(std::uint8_t effect, std::uint8_t direction, std::uint8_t brightness = 4) {
    return {effect, brightness, 4, direction, 1, 0, 0, 0};
}
LightState Fixed(std::uint8_t effect, std::uint8_t direction, std::uint8_t brightness = 4) {
    return {effect, brightness, 4, direction, 0, 10, 20, 30};
}
// Returns a spark mask with only the listed columns set to the given row bits; every other column
// stays 0.
Mask MaskWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> columns) {
    Mask m{};
    for (const auto& [c, bits] : columns) {
        m[c] = bits;
    }
    return m;
}

class KeyboardEngine : public ::testing::Test {
protected:
    KeyColour At(int key) const { return engine.GetKeyColour(key); }
    int Level(int key) const { return engine.Level(key); }
    // Sets the light and the phase, then runs the effect's step `steps` times.
    void Run(const LightState& l, int phase, int steps = 1) {
        engine.SetLight(l);
        // The phase is narrowed to uint8_t, so a test can start from a value as high as 255, such
        // as the 200 that PathTrailsAndHueLimit uses.
        engine.SetAnimationPhase(static_cast<std::uint8_t>(phase));
        Steps(steps);
    }
    void Steps(int steps) {
        for (int i = 0; i < steps; ++i) {
            // Step is called with the light's own effect and a time of 0. Each call is therefore
            // exactly one animation step, with no tick period involved.
            kb.Step(engine.Light().effect, 0);
        }
    }
    // Random values from a fixed sequence, repeated.
    void Randoms(std::vector<std::uint32_t> values) {
        // The lambda owns the values and hands them out in turn, wrapping with i modulo the list
        // size. A one-value list returns that value forever.
        kb.SetRandom(
            [v = std::move(values), i = std::size_t{0}]() mutable { return v[i++ % v.size()]; });
    }
    // Counts the keys whose level is nonzero, whatever colour they show.
    int LitKeys() const {
        int n = 0;
        for (int k = 0; k < kKeys; ++k) {
            n += Level(k) != 0 ? 1 : 0;
        }
        return n;
    }

    // Each test gets fresh engines, and kb drives the 170-key engine it is built on.
    CLightEngine engine{kKeys};
    CKeyboardLightEngine kb{engine};
};

// ---- the worker's table ----

TEST_F(KeyboardEngine, StepPeriodsAndSteps) {
    using E = CKeyboardLightEngine;
    // Expected StepPeriodTicks at speeds 0 to 4. The first row is for effect 2, the second for
    // effect 17, and the third for every effect in the inner loop. Effect 29 is 2 at every speed.
    const std::array<std::array<int, 5>, 3> rows = {
        {{12, 8, 5, 0, 0}, {3, 3, 3, 3, 0}, {8, 5, 3, 1, 0}}};
    for (std::size_t s = 0; s < 5; ++s) {
        const int speed = static_cast<int>(s);
        EXPECT_EQ(E::StepPeriodTicks(2, speed), rows[0][s]) << s;
        EXPECT_EQ(E::StepPeriodTicks(17, speed), rows[1][s]) << s;
        for (int effect : {1, 5, 23, 24, 26, 27}) {
            EXPECT_EQ(E::StepPeriodTicks(effect, speed), rows[2][s]) << effect;
        }
        EXPECT_EQ(E::StepPeriodTicks(29, speed), 2);
    }
    // Out-of-range speeds behave as shown: -3 gives the same 12 as speed 0, and 9 gives 0.
    EXPECT_EQ(E::StepPeriodTicks(2, -3), 12);
    EXPECT_EQ(E::StepPeriodTicks(2, 9), 0);

    // HasStep is true exactly for 1 to 18 and 20 to 30. For effects without a step, Step returns
    // false and leaves the keys at the default colour.
    for (int effect = -1; effect <= 32; ++effect) {
        const bool has = (effect >= 1 && effect <= 18) || (effect >= 20 && effect <= 30);
        EXPECT_EQ(E::HasStep(effect), has) << effect;
    }
    engine.SetLight(Multi(0, 1));
    for (int effect : {0, 19, 31}) {
        EXPECT_FALSE(kb.Step(effect, 0));
    }
    EXPECT_EQ(At(0), KeyColour{});
}

TEST_F(KeyboardEngine, WaitsForInput) {
    for (int effect : {6, 17, 20, 28, 29, 30, 7, 8, 9, 25}) {
        EXPECT_TRUE(kb.WaitsForInput(effect)) << effect;
    }
    for (int effect : {1, 3, 10, 11, 13, 15, 22, 24}) {
        EXPECT_FALSE(kb.WaitsForInput(effect)) << effect;
    }
    // Input counts as pending work: a stored spectrum makes effect 29 busy, and any set mask bit
    // makes effect 8 busy.
    kb.SetAudioSpectrum(std::array<std::int32_t, 25>{});
    EXPECT_FALSE(kb.WaitsForInput(29));
    kb.SetMaskBits(3, 5, 0x01);
    EXPECT_FALSE(kb.WaitsForInput(8));
    kb.SetMaskBits(3, 5, 0);

    // Under effect 7, a press keeps the effect busy. After the release, the key fades from 255,
    // and WaitsForInput stays false for 51 steps; only when the level reaches 0 does it become
    // true again.
    engine.SetLight(Fixed(7, 1));
    kb.ReactKey(3, 1);
    EXPECT_FALSE(kb.WaitsForInput(7));
    kb.ReactKey(3, 2);
    for (int i = 0; i < 51; ++i) {
        ASSERT_FALSE(kb.WaitsForInput(7)) << i;  // still fading from 255
        Steps(1);
    }
    EXPECT_TRUE(kb.WaitsForInput(7));
}

TEST_F(KeyboardEngine, PreparationSeedsHuesPhasesAndMasks) {
    // PrepareEffect 1 seeds a hue for each key. Values past 191 have 192 taken off, so key 5 gets
    // 6.
    kb.PrepareEffect(1);
    EXPECT_EQ(engine.KeyHue(0), 33);
    EXPECT_EQ(engine.KeyHue(5), 6);  // 198 − 192
    EXPECT_EQ(engine.KeyHue(169), 42);

    // Keys that have no G7 cell, such as 62, keep level 0.
    kb.PrepareEffect(15);  // pulse starts by G7 cell, hue 7 per column
    EXPECT_EQ(Level(0), 100);
    EXPECT_EQ(engine.KeyHue(0), 14);
    EXPECT_EQ(Level(105), 72);  // (0, 6) reads column 1's first start
    EXPECT_EQ(Level(111), 192);
    EXPECT_EQ(Level(117), 192);
    EXPECT_EQ(Level(62), 0);  // not in G7

    // Effect 22 keeps its pulse phases in kb.KeyPhase, not in engine levels, so key 0's level
    // stays 0 after preparation.
    kb.PrepareEffect(22);
    EXPECT_EQ(kb.KeyPhase(31), 192);
    EXPECT_EQ(kb.KeyPhase(118), 192);
    EXPECT_EQ(kb.KeyPhase(105), 140);  // 192 − 35 seven times, adding 193 once
    EXPECT_EQ(kb.KeyPhase(42), 44);
    EXPECT_EQ(engine.KeyHue(42), 7);
    EXPECT_EQ(Level(0), 0);
}

// ---- grid and wave steps ----

TEST_F(KeyboardEngine, ColumnWaveAndSweep) {
    // The column hue is the phase plus 2, plus 7 per column. Column 0 gets 2, column 1 gets 9, and
    // column 22 gets 2 + 7·22 = 156. With direction 0 the phase steps back from 0 and wraps to
    // 191, which puts column 0 at hue 0 and column 1 at 7.
    Run(Multi(1, 1), 0);
    EXPECT_EQ(At(120), (KeyColour{255, 5, 0, 255}));  // column 0: hue 2
    EXPECT_EQ(At(21), Wheel(9, 255));                 // column 1
    EXPECT_EQ(At(41), Wheel(156, 255));               // column 22
    Run(Multi(1, 0), 0);
    EXPECT_EQ(engine.AnimationPhase(), 191);
    EXPECT_EQ(At(120), Wheel(0, 255));
    EXPECT_EQ(At(21), Wheel(7, 255));

    // Brightness 2 scales by 135 and brightness 4 by 255. Each result is floored: 135·27÷256 =
    // 14.2 gives 14, 135·49÷256 gives 25, and 135·176÷256 gives 92.
    Run(Fixed(1, 1, 2), 0);         // 135 · WaveRamp96[k] ÷ 256
    EXPECT_EQ(At(120), Fixed(14));  // k 2: 27
    EXPECT_EQ(At(21), Fixed(25));   // k 9: 49
    EXPECT_EQ(At(41), Fixed(92));   // k 156 mod 96: 176

    // The same flooring applies here: 255·4÷256 = 3.98 gives 3, 255·77÷256 gives 76, and
    // 255·234÷256 gives 233.
    Run(Fixed(2, 1), 0);            // 255 · PulseRamp[k] ÷ 256, k stepping 7 within 128
    EXPECT_EQ(At(120), Fixed(3));   // k 1: 4
    EXPECT_EQ(At(21), Fixed(76));   // k 8: 77
    EXPECT_EQ(At(41), Fixed(233));  // k 155 mod 128: 234
}

TEST_F(KeyboardEngine, SnakeRowAndRingWaves) {
    // A key's hue is 1 plus 5 per snake position, modulo 192. Position 1 (key 14) gets 6, and
    // position 106 gets 531 mod 192 = 147.
    Run(Multi(3, 1), 0);
    EXPECT_EQ(At(15), Wheel(1, 255));  // S[0]
    EXPECT_EQ(At(14), Wheel(6, 255));
    EXPECT_EQ(At(77), Wheel(147, 255));  // S[106]: 1 + 530 mod 192
    Run(Fixed(3, 1), 0);
    EXPECT_EQ(At(14), Fixed(38));  // WaveRamp96[6]: 39

    Run(Fixed(12, 1), 0);  // always from the wheel
    EXPECT_EQ(At(0), Wheel(2, 255));
    EXPECT_EQ(At(120), Wheel(26, 255));
    EXPECT_EQ(At(131), Wheel(122, 255));  // row 5

    // A ring's hue is 8 plus 7 per ring, so ring 11 gets 8 + 77 = 85.
    Run(Multi(18, 1), 0);
    EXPECT_EQ(At(51), Wheel(8, 255));  // ring 0
    EXPECT_EQ(At(30), Wheel(15, 255));
    EXPECT_EQ(At(118), Wheel(85, 255));  // ring 11
}

TEST_F(KeyboardEngine, BreathingStaticAndZoneColour) {
    // Breathing at phase 63 draws alpha 254. With a fixed colour, stepping from 127 gives alpha 0.
    Run(Multi(5, 0), 62);  // forward whatever the direction
    EXPECT_EQ(engine.AnimationPhase(), 63);
    EXPECT_EQ(At(0), Wheel(14, 254));  // column 2
    EXPECT_EQ(At(41), Wheel(154, 254));
    Run(Fixed(5, 1), 127);
    EXPECT_EQ(At(0), Fixed(0));

    engine.SetKeyColour(16, {1, 2, 3, 4});
    Run(Multi(6, 1), 0);
    EXPECT_EQ(At(51), Wheel(138, 255));
    EXPECT_EQ(At(102), Wheel(30, 255));  // ring 9
    EXPECT_EQ(At(16), KeyColour{});      // in no ring: dark, not what was there
    Run(Fixed(6, 1, 3), 0);
    EXPECT_EQ(At(16), Fixed(195));

    // In zone mode 2, effect 17 takes its colour from the wheel even though the light is fixed,
    // and this step leaves the phase at 0 rather than stepping on from 40.
    kb.SetZoneMode(2);
    Run(Fixed(17, 1), 40);
    EXPECT_EQ(engine.AnimationPhase(), 0);
    EXPECT_EQ(At(0), Wheel(70, 255));
}

// ---- per-key steps ----

TEST_F(KeyboardEngine, KeyCycleIgnoresKeyPresses) {
    // Every key sits at the position equal to its own number, so a report for position p names key
    // p.
    std::array<std::uint8_t, kKeys> positions{};
    for (std::size_t k = 0; k < positions.size(); ++k) {
        positions[k] = static_cast<std::uint8_t>(k);
    }
    kb.SetKeyPositions(positions);
    kb.PrepareEffect(11);
    // A hue of 191 steps to 0, wrapping at 192.
    engine.SetKeyHue(7, 191);
    Run(Multi(11, 1), 0);
    EXPECT_EQ(At(0), Wheel(34, 255));
    EXPECT_EQ(engine.KeyHue(7), 0);
    // Effect 11 ignores every press. No level, state, mask or hue changes.
    for (int p = 0; p < kKeys; ++p) {
        kb.ReactToKey(p, 1);
    }
    EXPECT_EQ(LitKeys(), 0);
    EXPECT_EQ(kb.KeyState(0), 0);
    EXPECT_EQ(kb.Mask(0), Mask{});
    EXPECT_EQ(engine.KeyHue(0), 34);
}

TEST_F(KeyboardEngine, PulsesAndDropsStayOnTheRamp) {
    // With the random source fixed at 100, every new pulse takes hue 100.
    Randoms({100});
    kb.PrepareEffect(15);
    Run(Multi(15, 1), 0);
    EXPECT_EQ(Level(111), 0);  // started at 192: a new pulse
    EXPECT_EQ(engine.KeyHue(111), 100);
    EXPECT_EQ(At(22), Wheel(14, 4));  // 80 + 2: PulseRamp 5
    // Pulse levels climb by 2 each step: 185, 187, 189, 191. Reaching 192 starts a new pulse at 0.
    EXPECT_EQ(Level(30), 187);        // odd start 185
    Steps(2);
    EXPECT_EQ(Level(30), 191);
    Steps(1);
    EXPECT_EQ(Level(30), 0);

    // Runs 2000 steps. After each one, every snake key's phase must stay below 192 and its alpha
    // must equal 255·PulseRamp[phase]÷256, floored.
    auto onRamp = [&](auto phaseOf) {
        for (int frame = 0; frame < 2000; ++frame) {
            Steps(1);
            for (std::uint8_t key : SnakeOrder()) {
                if (key != kNoGridKey) {
                    const int phase = phaseOf(key);
                    ASSERT_LT(phase, 192) << int(key);
                    ASSERT_EQ(At(key).alpha,
                              PulseRamp()[static_cast<std::size_t>(phase)] * 255 / 256);
                }
            }
        }
    };
    onRamp([&](int key) { return Level(key); });

    kb.PrepareEffect(22);
    Run(Multi(22, 1), 0);
    EXPECT_EQ(kb.KeyPhase(31), 0);
    EXPECT_EQ(engine.KeyHue(31), 100);
    EXPECT_EQ(At(42), Wheel(7, 123));  // phase 45: PulseRamp 124
    onRamp([&](int key) { return kb.KeyPhase(key); });
}

TEST_F(KeyboardEngine, SparkleTakesItsRandomValues) {
    // 0 → position 88 → key 48, hue 5; 51 → a filler position; 1 → key 109, hue 100.
    Randoms({0, 5, 51, 1, 100, 76, 85, 94});
    // Of the three draws, the filler position lights no key, so only two keys end up lit.
    Run(Multi(10, 1), 0);
    EXPECT_EQ(LitKeys(), 2);
    EXPECT_EQ(Level(48), 215);  // 255 faded once
    EXPECT_EQ(At(48), Wheel(5, 214));
    EXPECT_EQ(Level(109), 215);
    EXPECT_EQ(engine.KeyHue(109), 100);
}

TEST_F(KeyboardEngine, FillRunsBothWays) {
    // FillOrder entries from 126 on all name key 0. So each step from phase 127 to 170 relights
    // key 0 at 254, which then fades once to 214. After 170 the phase wraps to 0 and key 0 is only
    // faded, to 174.
    engine.SetLight(Fixed(21, 1));
    engine.SetAnimationPhase(126);
    for (int phase = 127; phase <= 170; ++phase) {
        Steps(1);
        ASSERT_EQ(Level(0), 214) << phase;  // 254 faded once: key 0 lit again
        ASSERT_EQ(engine.AnimationPhase(), phase);
    }
    Steps(1);
    EXPECT_EQ(engine.AnimationPhase(), 0);
    EXPECT_EQ(Level(0), 174);

    kb.ResetLightState();
    Run(Fixed(21, 0), 0);
    EXPECT_EQ(engine.AnimationPhase(), 170);
    Steps(1);  // 170 is past the table: nothing lit
    EXPECT_EQ(engine.AnimationPhase(), 169);
    EXPECT_EQ(LitKeys(), 0);
    Steps(1);
    EXPECT_EQ(LitKeys(), 1);
    EXPECT_EQ(At(0), Fixed(213));
}

TEST_F(KeyboardEngine, PathTrailsAndHueLimit) {
    // After ClearKeyHues every key starts from hue 0.
    kb.ClearKeyHues();
    Run(Multi(24, 1), 0);  // frame 1: 0, 26, 27, 50, 51
    EXPECT_EQ(Level(0), 250);
    EXPECT_EQ(At(0), Wheel(3, 255));
    EXPECT_EQ(At(1), Wheel(3, 255));  // unlit keys show at L too
    // Here a hue climbs from 253 to 255 and then stays at 255. It does not wrap at 192 as the
    // other hue steps do.
    engine.SetKeyHue(5, 253);
    engine.SetKeyHue(7, 255);
    Steps(1);
    EXPECT_EQ(engine.KeyHue(5), 255);
    EXPECT_EQ(At(7), (KeyColour{0, 255, 0, 255}));  // the wheel's last entry

    Run(Fixed(24, 1), 2);  // frame 3: 1, 27, 50, 51
    EXPECT_EQ(At(1), Fixed(249));
    Run(Fixed(24, 1), 200);  // left by another effect
    EXPECT_EQ(engine.AnimationPhase(), 45);
    EXPECT_EQ(Level(106), 250);
}

// ---- reactions ----

TEST_F(KeyboardEngine, KeyReportsFindTheirKey) {
    // A position of 255, or one that no key holds, finds no key. When two keys share a position,
    // the lower key number wins.
    std::array<std::uint8_t, kKeys> positions{};
    positions.fill(255);
    positions[10] = 40;
    positions[11] = 40;
    positions[12] = 41;
    kb.SetKeyPositions(positions);
    EXPECT_EQ(kb.KeyAtPosition(40), 10);  // the first key wins
    EXPECT_EQ(kb.KeyAtPosition(41), 12);
    EXPECT_EQ(kb.KeyAtPosition(255), std::nullopt);
    EXPECT_EQ(kb.KeyAtPosition(42), std::nullopt);

    // Reports that find no key, or that carry state 3, change nothing. State 1 lights the key at
    // 255 with a random hue, and state 2 marks it released.
    Randoms({50});
    engine.SetLight(Multi(7, 1));
    kb.ReactToKey(255, 1);  // 0x05FF
    kb.ReactToKey(42, 1);
    kb.ReactToKey(40, 3);
    EXPECT_EQ(LitKeys(), 0);
    kb.ReactToKey(40, 1);
    EXPECT_EQ(kb.KeyState(10), 1);
    EXPECT_EQ(Level(10), 255);
    EXPECT_EQ(engine.KeyHue(10), 50);
    kb.ReactToKey(40, 2);
    EXPECT_EQ(kb.KeyState(10), 2);

    // In effects 8 and 9, a press seeds all four masks with bit 1<<row in the key's column, and a
    // release adds nothing.
    for (std::uint8_t effect : {8, 9}) {
        kb.ResetLightState();
        engine.SetLight(Multi(effect, 1));
        kb.ReactToKey(41, 1);  // key 12 at (15, 0)
        kb.ReactToKey(41, 2);  // a release starts nothing
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(kb.Mask(i), MaskWith({{15, 0x01}})) << int(effect);
        }
    }
}

TEST_F(KeyboardEngine, NeighboursOfAKeyInColumnZero) {
    // The pressed key gets 255. Keys nearer to it get 150, then 90, and the farthest raised key
    // gets 60. Each raised key takes state 1, and a release moves them to state 2.
    engine.SetLight(Fixed(25, 1));
    kb.ReactToKey(-1, 1);
    kb.DispatchReaction(122, 1);  // (0, 3)
    const std::map<int, int> raised = {{122, 255}, {121, 150}, {123, 150}, {63, 150}, {120, 90},
                                       {124, 90},  {42, 90},   {84, 90},   {64, 60}};
    for (int k = 0; k < kKeys; ++k) {
        const auto it = raised.find(k);
        EXPECT_EQ(Level(k), it == raised.end() ? 0 : it->second) << k;
        EXPECT_EQ(kb.KeyState(k), it == raised.end() ? 0 : 1) << k;
    }
    kb.DispatchReaction(122, 2);
    EXPECT_EQ(Level(121), 135);
    EXPECT_EQ(Level(120), 0);
    EXPECT_EQ(Level(64), 0);
    EXPECT_EQ(kb.KeyState(122), 2);
    EXPECT_EQ(kb.KeyState(64), 2);
}

TEST_F(KeyboardEngine, ReleasingOneOfTwoHeldKeys) {
    // Raises from different held keys add up: (3, 1) gets 150 from 44 and 90 from 45, making 240.
    // Releasing 44 leaves the keys within 45's reach at state 1, and the next step lifts them to
    // 255.
    engine.SetLight(Fixed(25, 1));
    kb.DispatchReaction(44, 1);  // (3, 2)
    kb.DispatchReaction(45, 1);  // (4, 2)
    EXPECT_EQ(Level(23), 240);   // (3, 1): 150 from 44, 90 from 45
    kb.DispatchReaction(44, 2);
    EXPECT_FALSE(kb.Held(44));
    EXPECT_TRUE(kb.Held(45));
    EXPECT_EQ(kb.KeyState(45), 1);
    EXPECT_EQ(kb.KeyState(23), 1);
    EXPECT_EQ(Level(23), 240);
    EXPECT_EQ(kb.KeyState(42), 2);  // (1, 2) lies beyond 45's reach
    EXPECT_EQ(Level(42), 0);
    Steps(1);
    EXPECT_EQ(Level(23), 255);
    kb.DispatchReaction(45, 2);
    EXPECT_EQ(kb.KeyState(45), 2);
    EXPECT_EQ(kb.KeyState(23), 2);
    Steps(1);
    EXPECT_EQ(At(45), Fixed(249));  // 250
}

TEST_F(KeyboardEngine, HeldMarksEndWithTheResetAndReleaseHeldKeys) {
    engine.SetLight(Multi(25, 1));
    kb.DispatchReaction(44, 1);
    kb.SetMaskBits(2, 4, 0x10);
    engine.SetKeyHue(3, 9);
    // ResetLightState clears held marks, levels, key states, masks and hues.
    kb.ResetLightState();
    EXPECT_FALSE(kb.Held(44));
    EXPECT_EQ(LitKeys(), 0);
    EXPECT_EQ(kb.KeyState(23), 0);
    EXPECT_EQ(kb.Mask(2), Mask{});
    EXPECT_EQ(engine.KeyHue(3), 0);
    // A mark left over would keep 45's neighbours rising after its release.
    kb.DispatchReaction(45, 1);
    kb.DispatchReaction(45, 2);
    EXPECT_EQ(kb.KeyState(45), 2);
    EXPECT_EQ(kb.KeyState(23), 2);

    kb.DispatchReaction(44, 1);
    kb.DispatchReaction(45, 1);
    // ReleaseHeldKeys lets go of every held key and puts each raised key in state 2.
    kb.ReleaseHeldKeys();
    for (int key : {44, 45, 23}) {
        EXPECT_FALSE(kb.Held(key)) << key;
        EXPECT_EQ(kb.KeyState(key), 2) << key;
    }
}

// ---- spark masks ----

TEST_F(KeyboardEngine, SparksSpreadAndSlide) {
    // Each mask splits a spark into two: a copy one column sideways in the same row, and a copy
    // one row up or down (0x04 to 0x02 or 0x08) in the same column.
    for (int i = 0; i < 4; ++i) {
        kb.SetMaskBits(i, 10, 0x04);
    }
    kb.SpreadSparks();
    EXPECT_EQ(kb.Mask(0), MaskWith({{9, 0x04}, {10, 0x02}}));   // left and up
    EXPECT_EQ(kb.Mask(1), MaskWith({{11, 0x04}, {10, 0x02}}));  // right and up
    EXPECT_EQ(kb.Mask(2), MaskWith({{11, 0x04}, {10, 0x08}}));  // right and down
    EXPECT_EQ(kb.Mask(3), MaskWith({{9, 0x04}, {10, 0x08}}));   // left and down

    kb.ResetLightState();
    // Sparks that would move past column 0, column 22, row 0 or the last row bit are dropped.
    kb.SetMaskBits(0, 0, 0x01);
    kb.SetMaskBits(1, 22, 0x01);
    kb.SetMaskBits(2, 22, 0x80);
    kb.SpreadSparks();  // past the edges nothing is left
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kb.Mask(i), Mask{}) << i;
    }

    for (int i = 0; i < 4; ++i) {
        kb.SetMaskBits(i, 10, 0x04);
    }
    kb.SetMaskBits(3, 0, 0x01);
    kb.SetMaskBits(1, 22, 0x01);
    // Sliding moves masks 1 and 3 one column right and left, and sparks that would pass the edge
    // columns are dropped. Masks 0 and 2 are left empty.
    kb.SlideSparks();
    EXPECT_EQ(kb.Mask(0), Mask{});
    EXPECT_EQ(kb.Mask(2), Mask{});
    EXPECT_EQ(kb.Mask(1), MaskWith({{11, 0x04}}));
    EXPECT_EQ(kb.Mask(3), MaskWith({{9, 0x04}}));
}

TEST_F(KeyboardEngine, SparksLightTheirKeys) {
    Randoms({60});
    engine.SetLight(Multi(8, 1));
    kb.SetMaskBits(0, 2, 0x41);  // (2, 0) is key 0; bit 6 lies below the grid
    kb.SetMaskBits(1, 0, 0x01);  // (0, 0) holds no key
    // Only mask cells that hold a key are lit, and each lit key takes a hue from the random
    // source.
    kb.LightFromSparks();
    EXPECT_EQ(LitKeys(), 1);
    EXPECT_EQ(engine.KeyHue(0), 60);

    kb.PrepareEffect(16);
    Run(Fixed(16, 1), 0);
    EXPECT_EQ(LitKeys(), 0);
    Steps(1);  // the bounce reaches (2, 0) and (1, 1)
    EXPECT_EQ(LitKeys(), 2);
    EXPECT_EQ(Level(0), 215);
    EXPECT_EQ(Level(21), 215);

    kb.PrepareEffect(13);
    Run(Fixed(13, 1), 0, 4);
    EXPECT_EQ(LitKeys(), 0);
    Steps(1);  // every third step spreads: the burst has risen into row 5
    EXPECT_EQ(LitKeys(), 1);
    EXPECT_EQ(Level(129), 215);
}

TEST_F(KeyboardEngine, ShowRunsThroughItsStages) {
    // SparkCounter counts the show's stages: 0 through 4, then back to 0.
    kb.PrepareEffect(14);
    Run(Fixed(14, 1), 0);
    EXPECT_EQ(Level(0), 215);
    EXPECT_EQ(Level(118), 215);
    std::vector<int> stages = {kb.SparkCounter()};
    for (int i = 0; i < 2000 && stages.size() < 6; ++i) {
        Steps(1);
        if (kb.SparkCounter() != stages.back()) {
            stages.push_back(kb.SparkCounter());
        }
    }
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2, 3, 4, 0}));
}

TEST_F(KeyboardEngine, FramesAllocateNothing) {
    // Runs every effect that has a step, with both multi settings. Each run is 300 frames mixing
    // presses and releases, and the allocation count must not move.
    for (int effect = 1; effect <= 28; ++effect) {
        for (std::uint8_t multi = 0; multi < 2 && CKeyboardLightEngine::HasStep(effect); ++multi) {
            engine.SetLight({static_cast<std::uint8_t>(effect), 4, 4, multi, multi, 1, 2, 3});
            kb.PrepareEffect(effect);
            const long before = gAllocations.load();
            for (int frame = 0; frame < 300; ++frame) {
                kb.Step(effect, static_cast<std::uint32_t>(frame * 10));
                kb.DispatchReaction(frame % kKeys, frame % 3 == 0 ? 2 : 1);
            }
            EXPECT_EQ(gAllocations.load() - before, 0) << "effect " << effect;
        }
    }
}

}  // namespace
}  // namespace q417
