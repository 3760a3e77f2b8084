// The mouse pad's record traffic on the emulated pad: where it is read and written, what a
// failure leaves, and what the pad's notifications start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "MousePadDeviceFixture.h"
#include "transport/CommandResult.h"

namespace q417::test {
namespace {

constexpr uint8_t kRead = 0x05;
constexpr uint8_t kWrite = 0x06;

using MousePadDevice = MousePadDeviceFixture;

LightState Edited() {
    return LightState{4, 3, 4, 1, 0, 0x11, 0x22, 0x33};  // flash, speed 4, direction 1
}

// An edit as the lighting editor makes it.
int Edit(CTavrenixMousePadDevice& pad, const LightState& light) {
    pad.SetLightSettings(light);
    pad.SaveProfile();
    pad.LoadLightSettings();
    return pad.WriteProfileRecord(0, 0, 1, 1920, 1080);
}

TEST_F(MousePadDevice, SynchroniseReadsTheRecordItsProfileGoesOver) {
    Connect();
    SelectProfileOnPad(2);
    const std::vector<uint8_t> record2 = Record(2);
    bus->ClearCommandLog(emuId);
    EXPECT_EQ(Run([&] { return device->Synchronise(); }), kResultOk);
    EXPECT_EQ(Frames(kRead), (std::vector<std::pair<int, int>>{{1, 0}, {34, 66}}));
    EXPECT_TRUE(Frames(kWrite).empty());
    const MousePadSummary s = Run([&] { return device->Summary(); });
    EXPECT_EQ(s.profile, 2);
    EXPECT_EQ(s.direction, record2[4]);
    EXPECT_TRUE(std::equal(s.tail.begin(), s.tail.end(), record2.begin() + 9));
    // The light fields are the profile's (the template: effect 0, brightness 4, speed 2).
    EXPECT_EQ(s.effect, 0);
    EXPECT_EQ(s.brightness, 4);
    EXPECT_EQ(s.speed, 2);
    EXPECT_TRUE(device->LightWorkerRunning());
}

TEST_F(MousePadDevice, AnEditGoesBackToTheSlotItWasReadFrom) {
    Connect();
    SelectProfileOnPad(2);
    Run([&] { return device->Synchronise(); });
    const std::vector<uint8_t> record0 = Record(0);
    const std::vector<uint8_t> before = Record(2);
    bus->ClearCommandLog(emuId);
    EXPECT_EQ(Run([&] { return Edit(*device, Edited()); }), kResultOk);
    // One write of the 21 bytes the pad uses, at 33 · 2, byte 0 as read there.
    EXPECT_EQ(Frames(kWrite), (std::vector<std::pair<int, int>>{{21, 66}}));
    const std::vector<uint8_t> after = Record(2);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], 4);  // the effect's code
    EXPECT_EQ(after[2], 3);
    EXPECT_EQ(after[3], 0);          // speed 4 goes out as 0
    EXPECT_EQ(after[4], before[4]);  // the pad's direction, as read
    EXPECT_EQ((std::vector<uint8_t>(after.begin() + 5, after.begin() + 9)),
              (std::vector<uint8_t>{0, 0x11, 0x22, 0x33}));
    EXPECT_TRUE(std::equal(before.begin() + 9, before.end(), after.begin() + 9))
        << "bytes 9-33 must stay as the pad holds them";
    EXPECT_EQ(Record(0), record0) << "profile 0's record (and the current profile) changed";
    EXPECT_EQ(Memory(0, 1)[0], 2);

    // A second write sends the same code: the summary keeps the host's effect.
    EXPECT_EQ(Run([&] { return device->WriteProfileRecord(0, 0, 1, 0, 0); }), kResultOk);
    EXPECT_EQ(Record(2)[1], 4);
    EXPECT_EQ(Run([&] { return device->Summary().effect; }), 4);
    // A record byte 3 of 0 reads back as speed 4.
    EXPECT_EQ(Run([&] { return device->ReadProfileRecord(); }), kResultOk);
    EXPECT_EQ(Run([&] { return device->Summary().speed; }), 4);
}

TEST_F(MousePadDevice, AfterTheProfileButtonEditsGoToTheNewSlot) {
    Connect();
    Run([&] { return device->Synchronise(); });
    ASSERT_TRUE(OpenNotifications());
    const std::vector<uint8_t> record0 = Record(0);
    ASSERT_TRUE(bus->PressButton(emuId, emu::kPadProfileButton));
    ASSERT_EQ(Memory(0, 1)[0], 1);
    // Before the re-read arrives: the write still finds the slot the pad is on.
    EXPECT_EQ(Run([&] { return Edit(*device, Edited()); }), kResultOk);
    EXPECT_EQ(Frames(kWrite).back(), (std::pair<int, int>{21, 33}));
    EXPECT_EQ(Record(1)[1], 4);
    EXPECT_EQ(Record(1)[0], 1);
    // Byte 0 of profile 0 is the current profile number; the rest is profile 0's record.
    const std::vector<uint8_t> record0After = Record(0);
    EXPECT_TRUE(std::equal(record0.begin() + 1, record0.end(), record0After.begin() + 1))
        << "profile 0 was written over";
    EXPECT_EQ(Memory(0, 1)[0], 1) << "the edit switched the pad back";
    // And the notification's re-read follows the pad as well.
    ASSERT_TRUE(bus->PressButton(emuId, emu::kPadProfileButton));
    EXPECT_TRUE(Eventually([&] { return Run([&] { return device->RecordSlot(); }) == 2; }));
    EXPECT_EQ(Run([&] { return device->CurrentProfile(); }), 2);
}

TEST_F(MousePadDevice, OnlyAReloadRequestStartsARereadHalfASecondLater) {
    Connect();
    Run([&] { return device->Synchronise(); });
    ASSERT_TRUE(OpenNotifications());
    bus->ClearCommandLog(emuId);
    ASSERT_TRUE(bus->RaiseNotification(emuId, 0x0402));
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(Frames(kRead).empty()) << "0x0402 asks nothing of the host";

    // The mode button changes the effect on the pad itself; the worker follows it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(bus->PressButton(emuId, emu::kPadModeButton));
    const uint8_t code = Record(0)[1];
    ASSERT_TRUE(Eventually([&] { return !Frames(kRead).empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
    EXPECT_TRUE(Eventually([&] { return Run([&] { return device->Summary().effect; }) == code; }));
    // The read changes neither the profile nor the device's light settings.
    EXPECT_EQ(Run([&] { return device->GetLightSettings().effect; }), 0);
}

TEST_F(MousePadDevice, AFailedReadChangesNothing) {
    Connect();
    SelectProfileOnPad(3);
    Run([&] { return device->Synchronise(); });
    const std::string file = ProfileBytes();
    ASSERT_FALSE(file.empty());
    const MousePadSummary summary = Run([&] { return device->Summary(); });

    ASSERT_TRUE(bus->InjectFault(emuId, {emu::FaultKind::NoReply, 0, 1}));
    EXPECT_NE(Run([&] { return device->ReloadFromDevice(); }), kResultOk);
    ASSERT_TRUE(bus->InjectFault(emuId, {emu::FaultKind::Status, 1, 1, 0xFF}));
    EXPECT_EQ(Run([&] { return device->ReadProfileRecord(); }), kResultStatusFF);
    Poke(0, 20);  // a profile number no pad has
    EXPECT_EQ(Run([&] { return device->ReadProfileRecord(); }), kResultNoReply);
    Poke(0, 3);
    device->CommandChannel().SetOpen(false);
    EXPECT_EQ(Run([&] { return device->ReadProfileRecord(); }), kResultNoReply);
    EXPECT_EQ(Run([&] { return device->Summary(); }), summary) << "no all-zero record";
    EXPECT_EQ(Run([&] { return device->RecordSlot(); }), 3);
    EXPECT_EQ(ProfileBytes(), file);
    EXPECT_EQ(Run([&] { return device->WriteProfileRecord(0, 0, 1, 0, 0); }), kResultNoReply);
}

TEST_F(MousePadDevice, AWriteBeforeAnyReadReadsFirstAndSendsNothingWhenItCannot) {
    Connect();
    SelectProfileOnPad(4);
    const std::vector<uint8_t> before = Record(4);
    Run([&] { return device->LoadFromProfile(); });

    ASSERT_TRUE(bus->InjectFault(emuId, {emu::FaultKind::NoReply, 0, 1}));
    EXPECT_NE(Run([&] { return device->WriteProfileRecord(0, 0, 1, 0, 0); }), kResultOk);
    EXPECT_TRUE(Frames(kWrite).empty());
    EXPECT_EQ(Record(4), before);

    bus->ClearCommandLog(emuId);
    EXPECT_EQ(Run([&] { return device->WriteProfileRecord(0, 0, 1, 0, 0); }), kResultOk);
    EXPECT_EQ(Frames(kRead), (std::vector<std::pair<int, int>>{{1, 0}, {34, 132}}));
    EXPECT_EQ(Frames(kWrite), (std::vector<std::pair<int, int>>{{21, 132}}));
    const std::vector<uint8_t> after = Record(4);
    EXPECT_EQ(after[0], 4);
    EXPECT_EQ(after[2], 4);  // the profile's brightness over the pad's record
    EXPECT_EQ(after[4], before[4]);
    EXPECT_TRUE(std::equal(before.begin() + 9, before.end(), after.begin() + 9))
        << "bytes 9-20 went out as zeros";
}

TEST_F(MousePadDevice, AFailedWriteReportsItsResult) {
    Connect();
    Run([&] { return device->Synchronise(); });
    const std::vector<uint8_t> before = Record(0);
    // The pre-read of the current profile and CmdBegin pass; the write frame fails.
    ASSERT_TRUE(bus->InjectFault(emuId, {emu::FaultKind::Status, 2, 1, 0xFF}));
    EXPECT_EQ(Run([&] { return Edit(*device, Edited()); }), kResultStatusFF);
    EXPECT_EQ(Record(0), before);
    EXPECT_EQ(Run([&] { return device->MakeSnapshot().pad->lastRecord[1]; }), before[1]);
}

TEST_F(MousePadDevice, AbsurdRecordBytesAreNeverIndexed) {
    Connect();
    Run([&] { return device->Synchronise(); });
    const uint8_t effect = Run([&] { return device->Summary().effect; });
    Poke(1, 200);  // no effect has this code
    Poke(2, 9);
    Poke(3, 9);  // 4 − 9 < 0
    EXPECT_EQ(Run([&] { return device->ReadProfileRecord(); }), kResultOk);
    const MousePadSummary s = Run([&] { return device->Summary(); });
    EXPECT_EQ(s.effect, effect);
    EXPECT_EQ(s.brightness, 4);
    EXPECT_EQ(s.speed, 0);
    // A user effect's index (9 and above) goes out as effect 0's code.
    LightState light = Edited();
    light.effect = 12;
    EXPECT_EQ(Run([&] { return Edit(*device, light); }), kResultOk);
    EXPECT_EQ(Record(0)[1], 0);
    EXPECT_EQ(Record(0)[2], 3);
}

TEST_F(MousePadDevice, ClosingWhileTheNotificationReadWaitsEndsPromptly) {
    Connect();
    ASSERT_TRUE(OpenNotifications());
    Run([&] { return device->Synchronise(); });
    std::this_thread::sleep_for(50ms);  // the worker is blocked in its read without time-out
    const auto start = std::chrono::steady_clock::now();
    device.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
}

}  // namespace
}  // namespace q417::test
