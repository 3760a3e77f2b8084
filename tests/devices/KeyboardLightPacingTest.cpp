// The keyboard's light worker on a manual clock: steps per tick for each speed row, the audio
// frame on every second tick, sleeping without wake-ups once only input can change the picture,
// and the inputs that wake it.
#include <gtest/gtest.h>

#include "KeyboardDeviceFixture.h"
#include "platform/LightTick.h"

namespace q417::test {
namespace {

using namespace std::chrono_literals;

class KeyboardPacing : public KeyboardDeviceFixture {
protected:
    void Start(int effect, int speed) {
        DeviceOptions options;
        options.backend = bus;
        options.clock = &clock;
        devices.push_back(std::make_unique<CTavrenixKeyboardDevice>("keyboard", options));
        kb().SetProfileId("pacing");
        emuId = bus->Plug(kKeyboardCableProduct);
        ASSERT_NE(emuId, emu::kNoDevice);
        Connect(kb(), emuId, false);
        Set(effect, speed);
        kb().StartLightWorker();
        ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
    }
    void Set(int effect, int speed) {
        Run([&] {
            LightState light{};
            light.effect = static_cast<std::uint8_t>(effect);
            light.speed = static_cast<std::uint8_t>(speed);
            light.brightness = 4;
            light.multiColour = 1;
            light.direction = 1;
            kb().SetLightSettings(light);
            return 0;
        });
    }
    // One light tick on, and the worker back asleep.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(kLightTickPeriod);
            ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
        }
    }
    std::uint64_t StepsOver(int ticks) {
        const std::uint64_t before = kb().LightStepsRun();
        Tick(ticks);
        return kb().LightStepsRun() - before;
    }
    // Hands input to a resting worker and waits until it has drawn it and rests again.
    template <class Fn>
    void Input(Fn fn) {
        const auto sleeps = clock.SleepsBegun();
        fn();
        ASSERT_TRUE(Eventually([&] { return clock.SleepsBegun() > sleeps; }));
        ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
    }
    // True when the worker sleeps on through most of an hour without waking.
    bool Asleep() {
        const auto sleeps = clock.SleepsBegun();
        clock.Advance(59min);
        return clock.WaitForSettledSleepers(1, 3000ms) && clock.SleepsBegun() == sleeps;
    }
    ManualClock clock;
};

TEST_F(KeyboardPacing, StepsFollowTheSpeedRows) {
    Start(1, 0);  // column wave: 8 ticks a step at speed 0
    EXPECT_EQ(StepsOver(7), 0u);
    EXPECT_EQ(StepsOver(1), 1u);
    Input([&] { Set(1, 3); });  // period 1
    Tick();
    EXPECT_EQ(StepsOver(6), 6u);
    Input([&] { Set(1, 4); });  // period 0 runs on every tick too
    Tick();
    EXPECT_EQ(StepsOver(6), 6u);
    Input([&] { Set(2, 0); });  // the column sweep's own row: 12
    Tick(12);
    EXPECT_EQ(StepsOver(24), 2u);
    Input([&] { Set(17, 2); });  // zone colours repaint every third tick at speeds 0-3
    Tick(3);
    const std::uint64_t zone = StepsOver(9);
    // Zone colours paint one picture: after its first step the worker may rest.
    EXPECT_LE(zone, 3u);
}

TEST_F(KeyboardPacing, TheAudioFrameComesEverySecondTickWhateverTheSpeed) {
    Start(29, 0);
    Tick(2);
    std::array<std::int32_t, 25> bands{};
    std::uint64_t steps = 0;
    for (int i = 0; i < 10; ++i) {
        bands.fill(i % 2 == 0 ? 2000 : 300);
        kb().SetAudioSpectrum(bands);
        steps += StepsOver(2);
    }
    EXPECT_EQ(steps, 10u);
}

TEST_F(KeyboardPacing, AStaticPictureSleepsUntilItsSettingsChange) {
    Start(6, 4);
    Tick(3);  // the first frame, then one that changes nothing
    EXPECT_TRUE(Asleep());
    const std::uint64_t before = kb().LightStepsRun();
    Input([&] { Set(6, 3); });  // a change of the settings wakes it, and it draws at once
    EXPECT_GT(kb().LightStepsRun(), before);
}

TEST_F(KeyboardPacing, SilentAudioSleepsAndASpectrumWakesIt) {
    Start(29, 4);
    Tick(6);  // the background frame, then silence that changes nothing
    EXPECT_TRUE(Asleep());
    const std::uint64_t before = kb().LightStepsRun();
    std::array<std::int32_t, 25> bands{};
    bands.fill(2000);
    Input([&] { kb().SetAudioSpectrum(bands); });
    EXPECT_GT(kb().LightStepsRun(), before);
    EXPECT_EQ(kb().GetKeyColour(51).alpha, 254);  // level 255 at full brightness
}

TEST_F(KeyboardPacing, TheAmbientColourWakesItAlsoWithTheWindowHidden) {
    Start(30, 4);
    kb().SetWindowHidden(true);
    Tick(3);
    EXPECT_TRUE(Asleep());
    const std::array<std::int32_t, 3> ambient{10, 20, 30};
    Input([&] { kb().SetAudioColour(ambient); });
    EXPECT_EQ(kb().GetKeyColour(0), (KeyColour{10, 20, 30, 255}));
    // Any other effect parks while nobody sees the picture.
    Input([&] { Set(1, 4); });
    Tick(2);
    EXPECT_TRUE(Asleep());
}

TEST_F(KeyboardPacing, AKeyReportWakesAReactiveEffectThatHadFaded) {
    Start(1, 4);
    ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);  // the key maps
    ASSERT_TRUE(clock.WaitForSettledSleepers(1, 3000ms));
    Input([&] { Set(7, 4); });
    Tick(3);
    EXPECT_TRUE(Asleep());
    // What the notification worker does with 0x05pp.
    Input([&] { kb().ReactToKey(*emu::KeyboardFirmware::FactoryPosition(51), 1); });
    EXPECT_EQ(kb().KeyReactionLevel(51), 255);
    EXPECT_GT(kb().GetKeyColour(51).alpha, 200);
    EXPECT_EQ(kb().GetKeyColour(52).alpha, 0);
}

}  // namespace
}  // namespace q417::test
