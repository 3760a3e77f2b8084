// Synchronised lighting with stand-in devices on a manual clock: what a start gives every kind,
// who is drawn (and who is not), the pace of the steps, the five steps against the tables, and a
// worker that stays asleep while nobody is synchronised.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lighting/CSyncLightWorker.h"
#include "lighting/LightTables.h"
#include "lighting/SyncLightSteps.h"
#include "platform/LightTick.h"

namespace q417 {
namespace {

using namespace std::chrono_literals;

// The worker calls these members on its own thread while the test reads them. That is why the
// flags are atomic and the records sit behind a mutex.
class FakeParticipant final : public ILightParticipant {
public:
    FakeParticipant(int kind, LightState light) : kind_(kind), light_(light) {}

    int Kind() const override { return kind_; }
    bool ChannelOpen() const override { return open.load(); }
    bool LightPaused() const override { return paused.load(); }
    // Clearing the pause through here also counts as a wake. Clearing the paused flag directly
    // does not, and a wake then comes only from WakeOwnLight.
    void SetLightPaused(bool p) override {
        paused.store(p);
        if (!p) {
            ++wakes;
        }
    }
    LightState LightSettings() const override {
        std::lock_guard lock(mutex_);
        return light_;
    }
    // Each shared light both replaces the current settings and is appended to a log, so Applied
    // lists every write in order.
    void ApplySharedLight(const LightState& light) override {
        std::lock_guard lock(mutex_);
        light_ = light;
        applied_.push_back(light);
    }
    // Each call is recorded once, so the number of colours a device holds is the number of steps
    // drawn on it.
    void SetAllKeyColours(KeyColour colour) override {
        std::lock_guard lock(mutex_);
        colours_.push_back(colour);
    }
    void WakeOwnLight() override { ++wakes; }

    std::vector<LightState> Applied() const {
        std::lock_guard lock(mutex_);
        return applied_;
    }
    std::vector<KeyColour> Colours() const {
        std::lock_guard lock(mutex_);
        return colours_;
    }

    std::atomic<bool> open{true};
    std::atomic<bool> paused{false};
    std::atomic<int> wakes{0};

private:
    const int kind_;
    mutable std::mutex mutex_;
    LightState light_;
    std::vector<LightState> applied_;
    std::vector<KeyColour> colours_;
};

// Direction defaults to 1 and the colour to 10/200/30, so tests name only effect, brightness and
// speed.
LightState Light(std::uint8_t effect, std::uint8_t brightness, std::uint8_t speed,
                 std::uint8_t direction = 1, std::uint8_t multi = 0) {
    return LightState{effect, brightness, speed, direction, multi, 10, 200, 30};
}

class SyncLightWorkerTest : public ::testing::Test {
protected:
    // A device added here is not seen by the worker until Publish hands over the whole list.
    std::shared_ptr<FakeParticipant> Add(int kind, LightState light = {}) {
        auto p = std::make_shared<FakeParticipant>(kind, light);
        all.push_back(p);
        return p;
    }
    // The worker receives a fresh copy of the list, so removing a device from all and publishing
    // again drops it.
    void Publish() {
        CSyncLightWorker::Participants list(all.begin(), all.end());
        worker.SetParticipants(list);
    }
    // The worker has done what the time so far asks and sleeps again.
    void Settle() { ASSERT_TRUE(clock.WaitForSettledSleepers(1, 2s)); }
    // The test settles after each tick, so the work of one tick finishes before the next tick is
    // applied.
    void Tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            clock.Advance(kLightTickPeriod);
            Settle();
        }
    }
    // The worker runs on its own thread, so the count is polled in real time for up to 2 s before
    // the assertion.
    void WaitForWakeups(std::uint64_t wakeups) {
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (worker.Wakeups() < wakeups && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(worker.Wakeups(), wakeups);
        Settle();
    }
    void WaitForSteps(std::uint64_t steps) {
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (worker.Steps() < steps && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(worker.Steps(), steps);
        Settle();
    }

    ManualClock clock;
    CSyncLightWorker worker{clock};
    std::vector<std::shared_ptr<FakeParticipant>> all;
};

TEST_F(SyncLightWorkerTest, KeyboardBreathingGivesEveryKindItsEffectAndStepsEveryFourTicks) {
    // Starting from the keyboard's breathing effect 5 gives the other kinds effect 2. All four
    // devices take the keyboard's brightness 4 and speed 2, replacing their own settings.
    auto keyboard = Add(kSyncKindKeyboard, Light(5, 4, 2));
    auto mouse = Add(kSyncKindMouse, Light(7, 1, 0));
    auto pad = Add(kSyncKindMousePad, Light(9, 0, 4));
    auto headset = Add(kSyncKindHeadset, Light(0, 2, 1));
    Publish();
    Settle();

    ASSERT_EQ(worker.StartSameMode(keyboard), CSyncLightWorker::StartResult::Started);
    EXPECT_EQ(worker.Parameters(),
              (SyncLightParams{SyncLightType::Breathing, 4, 2, 1, 0, Rgb{10, 200, 30}}));
    const std::vector<std::pair<std::shared_ptr<FakeParticipant>, std::uint8_t>> expected = {
        {keyboard, 5}, {mouse, 2}, {pad, 2}, {headset, 2}};
    for (const auto& [p, effect] : expected) {
        EXPECT_TRUE(p->paused.load());
        EXPECT_EQ(p->Applied(), (std::vector<LightState>{Light(effect, 4, 2)})) << p->Kind();
    }

    // The first step comes at once, then one every 4 ticks, one colour per device per step.
    WaitForSteps(1);
    // At speed 2 a step comes every 4 ticks. Three ticks add none, the fourth adds one, and eight
    // more add two, for 4 in all.
    Tick(3);
    EXPECT_EQ(worker.Steps(), 1u);
    Tick(1);
    EXPECT_EQ(worker.Steps(), 2u);
    Tick(8);
    EXPECT_EQ(worker.Steps(), 4u);
    const std::uint8_t level = LightLevels()[4];
    std::vector<KeyColour> breath;
    // Direction 1 moves the phase forward by one per step, so the four steps draw ramp phases 1 to
    // 4 at the level for brightness 4.
    for (int phase = 1; phase <= 4; ++phase) {
        breath.push_back(KeyColour{
            10, 200, 30, static_cast<std::uint8_t>(level * BreathRamp128()[phase] / 256)});
    }
    for (const auto& p : all) {
        EXPECT_EQ(p->Colours(), breath) << p->Kind();
    }
}

TEST_F(SyncLightWorkerTest, AnEffectWithoutCounterpartChangesNothing) {
    auto keyboard = Add(kSyncKindKeyboard, Light(7, 4, 2));
    auto mouse = Add(kSyncKindMouse, Light(3, 1, 1));
    Publish();
    const SyncLightParams before = worker.Parameters();
    // The keyboard's effect 7 has no counterpart, and a null device gives NothingShown. Neither
    // start pauses or writes any device.
    EXPECT_EQ(worker.StartSameMode(keyboard), CSyncLightWorker::StartResult::NoCounterpart);
    EXPECT_EQ(worker.StartSameMode(nullptr), CSyncLightWorker::StartResult::NothingShown);
    EXPECT_EQ(worker.Parameters(), before);
    for (const auto& p : all) {
        EXPECT_FALSE(p->paused.load());
        EXPECT_TRUE(p->Applied().empty());
    }
    EXPECT_FALSE(worker.AnySynchronised());
}

TEST_F(SyncLightWorkerTest, AClosedDeviceIsNeitherPausedNorWritten) {
    auto mouse = Add(kSyncKindMouse, Light(3, 2, 4));
    auto closedPad = Add(kSyncKindMousePad, Light(1, 2, 4));
    closedPad->open.store(false);
    auto keyboard = Add(kSyncKindKeyboard, Light(0, 2, 4));
    Publish();
    ASSERT_EQ(worker.StartSameMode(mouse), CSyncLightWorker::StartResult::Started);
    WaitForSteps(1);
    // The mouse's effect 3 runs at speed 4, one step per tick. So the first step plus three ticks
    // gives the keyboard 4 colours, and the closed pad is left out of the two synchronised
    // devices.
    Tick(3);
    EXPECT_FALSE(closedPad->paused.load());
    EXPECT_TRUE(closedPad->Applied().empty());
    EXPECT_TRUE(closedPad->Colours().empty());
    EXPECT_EQ(keyboard->Applied(), (std::vector<LightState>{Light(6, 2, 4)}));  // static
    EXPECT_EQ(keyboard->Colours().size(), 4u);
    EXPECT_EQ(worker.Synchronised().size(), 2u);
}

TEST_F(SyncLightWorkerTest, ClearingOneMousesPauseTakesOnlyThatMouseOut) {
    auto keyboard = Add(kSyncKindKeyboard, Light(4, 3, 4));  // colour cycle
    auto editedMouse = Add(kSyncKindMouse);
    auto selfMouse = Add(kSyncKindMouse);
    auto otherMouse = Add(kSyncKindMouse);
    Publish();
    ASSERT_EQ(worker.StartSameMode(keyboard), CSyncLightWorker::StartResult::Started);
    WaitForSteps(1);

    // The editor clears one mouse's pause; another mouse clears its own (it re-read its record).
    editedMouse->SetLightPaused(false);
    selfMouse->paused.store(false);
    Tick(2);
    EXPECT_EQ(editedMouse->Colours().size(), 1u);
    EXPECT_EQ(selfMouse->Colours().size(), 1u);
    EXPECT_EQ(otherMouse->Colours().size(), 3u);
    EXPECT_EQ(keyboard->Colours().size(), 3u);
    // The mouse that left on its own gets its own light worker woken once.
    EXPECT_EQ(selfMouse->wakes.load(), 1);
    EXPECT_EQ(otherMouse->wakes.load(), 0);
}

TEST_F(SyncLightWorkerTest, ARemovedDeviceIsNotWrittenAndEndAllLetsTheWorkerRest) {
    auto keyboard = Add(kSyncKindKeyboard, Light(28, 1, 4));  // off
    auto mouse = Add(kSyncKindMouse);
    Publish();
    ASSERT_EQ(worker.StartSameMode(keyboard), CSyncLightWorker::StartResult::Started);
    WaitForSteps(1);
    // The keyboard's off effect 28 gives the mouse effect 10.
    EXPECT_EQ(mouse->Applied().front().effect, 10);

    all.pop_back();
    Publish();
    Tick(2);
    EXPECT_EQ(mouse->Colours().size(), 1u);
    EXPECT_EQ(keyboard->Colours().size(), 3u);
    // The removed mouse keeps its single colour, while the keyboard's off step draws an all-zero
    // colour each time.
    EXPECT_EQ(keyboard->Colours().back(), KeyColour{});

    const std::uint64_t before = worker.Wakeups();
    worker.EndAll();
    EXPECT_FALSE(keyboard->paused.load());
    // Woken once to find nobody left, then at rest.
    WaitForWakeups(before + 1);
    const std::uint64_t wakeups = worker.Wakeups();
    const std::uint64_t steps = worker.Steps();
    // Ten seconds of the manual clock bring no new wakeup or step once nobody is synchronised.
    clock.Advance(10s);
    Settle();
    EXPECT_EQ(worker.Wakeups(), wakeups);
    EXPECT_EQ(worker.Steps(), steps);
}

TEST_F(SyncLightWorkerTest, NobodySynchronisedTheWorkerDoesNotWakeUntilAStart) {
    // Brightness 9 and speed 9 are clamped to 4. That shows in the mouse's shared light, Light(3,
    // 4, 4), and in full alpha 255 on its first step.
    auto keyboard = Add(kSyncKindKeyboard, Light(6, 9, 9));  // beyond 0-4 in a profile
    auto mouse = Add(kSyncKindMouse);
    Publish();
    Settle();
    const std::uint64_t wakeups = worker.Wakeups();
    // Five seconds on the manual clock and 20 ms of real time pass with no device synchronised,
    // and no wakeup or step may happen.
    for (int i = 0; i < 5; ++i) {
        clock.Advance(1s);
        Settle();
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(worker.Wakeups(), wakeups);
    EXPECT_EQ(worker.Steps(), 0u);

    ASSERT_EQ(worker.StartSameMode(keyboard), CSyncLightWorker::StartResult::Started);
    WaitForSteps(1);
    EXPECT_EQ(mouse->Applied(), (std::vector<LightState>{Light(3, 4, 4)}));
    EXPECT_EQ(mouse->Colours(), (std::vector<KeyColour>{{10, 200, 30, 255}}));
    Tick(1);  // speed 4: every tick
    EXPECT_EQ(worker.Steps(), 2u);
}

// ---- the steps --------------------------------------------------------------------------------

SyncLightParams Params(SyncLightType type, std::uint8_t speed, std::uint8_t direction,
                       std::uint8_t multi) {
    // Brightness is fixed at 4 and the colour at 10/200/30, so only type, speed, direction and
    // multicolour vary.
    return SyncLightParams{type, 4, speed, direction, multi, Rgb{10, 200, 30}};
}

TEST(SyncLightSteps, AProfilesSpeedAndBrightnessBeyondTheTablesAreClamped) {
    // A hand-edited profile may hold any byte; the shared engine indexes 5-entry tables with
    // them, so a start from such a device shares 4 instead.
    const SyncLightParams p =
        SyncParamsFrom(LightState{5, 9, 200, 1, 0, 1, 2, 3}, SyncLightType::Breathing);
    EXPECT_EQ(p.brightness, 4);
    EXPECT_EQ(p.speed, 4);
    // The shared light keeps the direction, multicolour and colour from the source and takes the
    // clamped brightness and speed, with effect 2 as the device's own effect.
    EXPECT_EQ(SyncLightFor(p, 2), (LightState{2, 4, 4, 1, 0, 1, 2, 3}));
}

TEST(SyncLightSteps, FlashAtSpeedZeroTogglesEvery1600MsAndMovesFourteenOnTheWheel) {
    SyncStepState s;
    const SyncLightParams p = Params(SyncLightType::Flash, 0, 1, 1);
    // The toggle clock starts at 0, so at speed 0 nothing changes before 1600 ms and the step
    // draws an all-zero colour.
    EXPECT_EQ(RunSyncStep(s, p, 1599), KeyColour{});
    EXPECT_FALSE(s.flashOn);
    const Rgb c14 = ColourWheel()[14];
    EXPECT_EQ(RunSyncStep(s, p, 1600), (KeyColour{c14.r, c14.g, c14.b, 255}));
    // Each toggle moves the wheel position by 14, whether it turns the flash on or off: 14 after
    // turning on, 28 after turning off.
    EXPECT_EQ(s.flashPosition, 14);
    EXPECT_EQ(RunSyncStep(s, p, 3199).alpha, 255);  // still on
    EXPECT_EQ(RunSyncStep(s, p, 3200), KeyColour{});
    EXPECT_EQ(s.flashPosition, 28);
    EXPECT_EQ(s.lastFlashMs, 3200u);
    // 182 + 14 passes the wheel's 192 hues: back to 0.
    s.flashPosition = 182;
    RunSyncStep(s, p, 4800);
    // 182 + 14 = 196 passes the limit, and the position restarts at 0, not at the remainder 4.
    EXPECT_EQ(s.flashPosition, 0);
    // Without multicolour the fixed colour flashes.
    SyncStepState fixed;
    // At speed 4 the first toggle comes at 200 ms.
    EXPECT_EQ(RunSyncStep(fixed, Params(SyncLightType::Flash, 4, 1, 0), 200),
              (KeyColour{10, 200, 30, 255}));
}

// From phase 191 the colour cycle wraps to 0 in both directions. A breathing phase from 0 goes to
// 1 forward and to 127 backward.
TEST(SyncLightSteps, ColourCycleIgnoresTheDirectionBreathingHonoursIt) {
    for (std::uint8_t direction : {0, 1}) {
        SyncStepState s;
        s.cyclePhase = 191;
        const Rgb c0 = ColourWheel()[0];
        EXPECT_EQ(RunSyncStep(s, Params(SyncLightType::ColourCycle, 4, direction, 0), 0),
                  (KeyColour{c0.r, c0.g, c0.b, 255}));
        EXPECT_EQ(s.cyclePhase, 0);
    }
    SyncStepState forward;
    SyncStepState backward;
    RunSyncStep(forward, Params(SyncLightType::Breathing, 4, 1, 0), 0);
    RunSyncStep(backward, Params(SyncLightType::Breathing, 4, 0, 0), 0);
    EXPECT_EQ(forward.breathPhase, 1);
    EXPECT_EQ(backward.breathPhase, 127);
}

TEST(SyncLightSteps, MultiColourBreathingMovesTheHueAtTheBottomOfEachBreath) {
    SyncStepState s;
    s.breathPhase = 2;
    const SyncLightParams p = Params(SyncLightType::Breathing, 4, 0, 1);
    // Going backward, phase 2 → 1 moves the hue 0 → 16, and phase 1 → 0 moves it to 32. The dark
    // end is then drawn with alpha 0.
    RunSyncStep(s, p, 0);  // phase 1
    EXPECT_EQ(s.breathHue, 16);
    const KeyColour c = RunSyncStep(s, p, 0);  // phase 0, the dark end
    EXPECT_EQ(s.breathHue, 32);
    const Rgb hue = ColourWheel()[32];
    EXPECT_EQ(c, (KeyColour{hue.r, hue.g, hue.b, 0}));
    s.breathHue = 176;
    // Phase 0 backward wraps to 127, and that step leaves the hue at 176.
    RunSyncStep(s, p, 0);  // phase 127: the hue stays
    EXPECT_EQ(s.breathHue, 176);
    // 176 + 16 reaches the limit: back to 0. Backward steps land on limit − increment.
    EXPECT_EQ(SyncPhaseStep(176, 192, 16, true), 0);
    EXPECT_EQ(SyncPhaseStep(0, 192, 16, false), 176);
    EXPECT_EQ(SyncPhaseStep(0, 128, 1, false), 127);
}

}  // namespace
}  // namespace q417
