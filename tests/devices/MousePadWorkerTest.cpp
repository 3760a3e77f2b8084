// The mouse pad's light worker on a manual clock: a pass every two ticks, the step every period
// of passes, the light list's effects drawn over it, and parking when nothing moves.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>

#include "MousePadDeviceFixture.h"
#include "platform/LightTick.h"
#include "profiles/CJsonFile.h"

namespace q417::test {
namespace {

class MousePadWorker : public MousePadDeviceFixture {
protected:
    // A profile whose light list gives light 0 `mode0` and light 1 a static red.
    void WriteProfile(int mode0) {
        CJsonFile::DocumentState state{};
        Json::Value doc = CJsonFile::ReadDocument(
            std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/MousePad.Json", state);
        ASSERT_EQ(state, CJsonFile::DocumentState::Ok);
        Json::Value& list = doc["Device"][0]["LightList"];
        list[0]["LEDREGMode"] = mode0;
        list[0]["LEDSpeed"] = 4;
        list[0]["LEDBrightness"] = 4;
        list[1]["LEDREGMode"] = 1;
        list[1]["red"] = 255;
        list[1]["green"] = 0;
        list[1]["blue"] = 0;
        std::filesystem::create_directories(DeviceFolder("MousePad"));
        ASSERT_TRUE(WriteFileAtomically(ProfilePath(), doc.toStyledString()));
    }

    // Synchronises with the light settings `light` (effect, speed, colour) and lets the worker
    // settle.
    void Start(const LightState& light) {
        DeviceOptions options;
        options.clock = &clock;
        MakeDevice(options);
        Connect();
        Run([&] {
            device->Synchronise();
            device->SetLightSettings(light);
            device->SaveProfile();
            device->LoadLightSettings();
            // A worker started on these settings: no wake-up still on its way to it, which the
            // clock could not tell from a settled sleep.
            device->StartLightWorker();
            return 1;
        });
        ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(kLightTickPeriod);
            ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
        }
    }
    ManualClock clock;
};

TEST_F(MousePadWorker, AStepEveryPeriodOfTwoTickPasses) {
    Start(LightState{0, 4, 4, 1, 1, 0, 0, 0});  // wave at speed 4: one pass, two ticks
    Tick(2);
    const auto s0 = device->LightStepsRun();
    Tick(16);
    EXPECT_EQ(device->LightStepsRun() - s0, 8u);
    Run([&] {
        LightState slow = device->GetLightSettings();
        slow.speed = 0;  // eight passes: sixteen ticks
        device->SetLightSettings(slow);
        device->LoadLightSettings();
        device->StartLightWorker();
        return 1;
    });
    ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
    Tick(16);
    const auto s1 = device->LightStepsRun();
    Tick(64);
    EXPECT_EQ(device->LightStepsRun() - s1, 4u);
}

TEST_F(MousePadWorker, StaticWithoutAnimatedEntriesParks) {
    Start(LightState{3, 4, 4, 1, 0, 1, 2, 3});
    Tick(4);
    EXPECT_EQ(device->GetKeyColour(0), (KeyColour{1, 2, 3, 255}));
    const auto sleeps = clock.SleepsBegun();
    clock.Advance(std::chrono::minutes(30));
    ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
    EXPECT_EQ(clock.SleepsBegun(), sleeps) << "a still picture keeps waking the worker";
}

TEST_F(MousePadWorker, BreathingEntriesMoveOverAStaticStep) {
    WriteProfile(0);
    Start(LightState{3, 4, 4, 1, 0, 1, 2, 3});
    Tick(4);
    EXPECT_EQ(device->GetKeyColour(1), (KeyColour{255, 0, 0, 255})) << "the static entry";
    EXPECT_EQ(device->GetKeyColour(2), (KeyColour{1, 2, 3, 255})) << "no entry of its own";
    // Light 0 breathes by 4 + 4 per pass: its alpha changes every two ticks, never parked.
    const std::uint8_t a0 = device->GetKeyColour(0).alpha;
    Tick(2);
    const std::uint8_t a1 = device->GetKeyColour(0).alpha;
    EXPECT_NE(a0, a1);
    const auto sleeps = clock.SleepsBegun();
    Tick(20);
    EXPECT_GE(clock.SleepsBegun() - sleeps, 10u);
    EXPECT_EQ(device->GetKeyColour(2), (KeyColour{1, 2, 3, 255}));
}

TEST_F(MousePadWorker, AFlashEntryTogglesEveryHalfPeriod) {
    WriteProfile(2);  // flash at speed 4: 200 ms half-periods
    Start(LightState{3, 4, 4, 1, 0, 1, 2, 3});
    Tick(2);
    const bool on = device->GetKeyColour(0).alpha != 0;
    clock.Advance(std::chrono::milliseconds(210));
    ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
    EXPECT_NE(device->GetKeyColour(0).alpha != 0, on);
    clock.Advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
    EXPECT_EQ(device->GetKeyColour(0).alpha != 0, on);
}

}  // namespace
}  // namespace q417::test
