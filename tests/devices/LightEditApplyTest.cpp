// The lighting editor's changes on emulated devices: what reaches the record the firmware holds,
// which changes end synchronised lighting, the keyboard's custom group written after the record
// that names it, and changes refused before anything is written.
#include "devices/LightEditApply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "KeyboardDeviceFixture.h"
#include "MouseDeviceFixture.h"
#include "MousePadDeviceFixture.h"
#include "emulator/DeviceFirmware.h"
#include "transport/CommandResult.h"

namespace q417::test {
namespace {

// Byte offsets into the mouse's record as these tests read them: the effect byte, the multicolour
// flag and red, with green at 7 and blue at 8 following red.
constexpr std::size_t kMouseEffect = 1;
constexpr std::size_t kMouseMulti = 5;
constexpr std::size_t kMouseRed = 6;

// Builds an edit that sets one numeric field; the text and colour members keep their defaults.
LightEdit Value(LightEditField field, int value) {
    return LightEdit{.field = field, .value = value};
}

// Counts the log frames that could change device memory, memory writes and page writes alike, so a
// count of zero shows an edit reached nothing on the device.
std::size_t WriteFrames(const std::vector<emu::CommandLogEntry>& log) {
    return static_cast<std::size_t>(std::ranges::count_if(log, [](const emu::CommandLogEntry& e) {
        return e.code == emu::cmd::kWriteMemory || e.code == emu::cmd::kWritePage;
    }));
}

class MouseLightEdit : public MouseDeviceFixture {
protected:
    // Each mouse test starts from a cable-connected mouse whose record Synchronise has already
    // read, so Record(0) and the host's light settings begin in step.
    void SetUp() override {
        MouseDeviceFixture::SetUp();
        ConnectCable();
        ASSERT_EQ(Run([&] { return device->Synchronise(); }), kResultOk);
    }
    // Runs the edit on the device's own command thread through the fixture's Run.
    LightEditResult Apply(const LightEdit& edit) {
        return Run([&] { return ApplyLightEdit(*device, edit); });
    }
    bool Paused() { return device->CommandChannel().LightPaused(); }
};

// Multicolour is switched on first, so the test also shows a typed colour component clearing it:
// byte 5 goes from 1 back to 0.
TEST_F(MouseLightEdit, TypedGreenAbove255ReachesTheRecordAs255) {
    Apply(Value(LightEditField::Multicolour, 1));
    ASSERT_EQ(Record(0)[kMouseMulti], 1);
    // The text 300 is clamped rather than refused: the edit reports 255 as the shown text, and
    // record byte 7 (green), the device's settings and the current light info all hold 255.
    const LightEditResult r =
        Apply(LightEdit{.field = LightEditField::TypedGreen, .text = std::string("300")});
    EXPECT_EQ(r.result, kResultOk);
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(r.effect.shownText, "255");
    const std::vector<uint8_t> record = Record(0);
    EXPECT_EQ(record[kMouseRed + 1], 255);
    EXPECT_EQ(record[kMouseMulti], 0);
    EXPECT_EQ(Run([&] { return device->GetLightSettings().green; }), 255);
    EXPECT_EQ(Run([&] { return CurrentLightInfo(*device).green; }), 255);
}

TEST_F(MouseLightEdit, ASwatchKeepsSynchronisedLightingABrightnessChangeEndsIt) {
    // The light pause on the command channel marks synchronised lighting as active; a swatch must
    // leave it set, while a brightness change clears it.
    device->CommandChannel().SetLightPaused(true);
    const LightEditResult swatch = Apply(
        LightEdit{.field = LightEditField::SwatchColour, .red = 0x12, .green = 0x34, .blue = 0x56});
    EXPECT_EQ(swatch.result, kResultOk);
    EXPECT_TRUE(Paused()) << "the record read before the edit must not end the pause";
    std::vector<uint8_t> record = Record(0);
    EXPECT_EQ(record[kMouseRed], 0x12);
    EXPECT_EQ(record[kMouseRed + 2], 0x56);

    // A brightness change ends the pause and lands in record byte 2.
    EXPECT_EQ(Apply(Value(LightEditField::Brightness, 1)).result, kResultOk);
    EXPECT_FALSE(Paused());
    EXPECT_EQ(Record(0)[2], 1);
}

TEST_F(MouseLightEdit, AnEffectNotOfferedIsRefusedAndNothingIsWritten) {
    // Record, light settings and pause state are captured before any refused edit, so the end of
    // the test can show none of them moved.
    const std::vector<uint8_t> before = Record(0);
    const LightState light = Run([&] { return device->GetLightSettings(); });
    device->CommandChannel().SetLightPaused(true);
    // Clearing the log here makes WriteFrames count only what the refused edits send.
    bus->ClearCommandLog(emuId);
    for (int effect : {9, 40, -1}) {  // 9 is listed but not offered; 40 and -1 do not exist
        const LightEditResult r = Apply(Value(LightEditField::Effect, effect));
        EXPECT_TRUE(r.refused) << effect;
        EXPECT_FALSE(r.why.empty()) << effect;
    }
    // ZZCC mode and custom group are the keyboard's.
    EXPECT_TRUE(Apply(Value(LightEditField::ZzccMode, 2)).refused);
    EXPECT_TRUE(Apply(Value(LightEditField::CustomGroup, 2)).refused);
    // One refused edit among others stops them all.
    const std::vector<LightEdit> mixed{Value(LightEditField::Brightness, 0),
                                       Value(LightEditField::Effect, 9)};
    // The valid brightness edit ahead of the refused effect is not written either, as the zero
    // write count below confirms.
    EXPECT_TRUE(Run([&] { return ApplyLightEdits(*device, mixed); }).refused);

    EXPECT_EQ(WriteFrames(bus->CommandLog(emuId)), 0u);
    EXPECT_EQ(Record(0), before);
    EXPECT_EQ(Run([&] { return device->GetLightSettings(); }), light);
    EXPECT_TRUE(Paused());
    // The effect byte never took the refused code 9.
    EXPECT_NE(Record(0)[kMouseEffect], 9);
}

using PadLightEdit = MousePadDeviceFixture;

// On the pad the custom group edit is refused, and the brightness edit sent with it is dropped as
// well: no write frame goes out and the record stays byte for byte.
TEST_F(PadLightEdit, KeyboardOnlyEditsAreRefusedOnThePad) {
    Connect();
    ASSERT_EQ(Run([&] { return device->Synchronise(); }), kResultOk);
    const std::vector<uint8_t> before = Record(0);
    bus->ClearCommandLog(emuId);
    const std::vector<LightEdit> edits{Value(LightEditField::Brightness, 2),
                                       Value(LightEditField::CustomGroup, 1)};
    const LightEditResult r = Run([&] { return ApplyLightEdits(*device, edits); });
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(WriteFrames(bus->CommandLog(emuId)), 0u);
    EXPECT_EQ(Record(0), before);
}

class KeyboardLightEdit : public KeyboardDeviceFixture {
protected:
    // Keyboard tests start cable-connected and synchronised, in the same way as the mouse ones.
    void SetUp() override {
        KeyboardDeviceFixture::SetUp();
        ConnectCable();
        ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    }
    LightEditResult Apply(const LightEdit& edit) {
        return Run([&] { return ApplyLightEdit(kb(), edit); });
    }
};

TEST_F(KeyboardLightEdit, ACustomGroupIsSelectedThenTheRecordThenTheGroupsPage) {
    // The custom effect is selected before the log is cleared, so the log afterwards holds only
    // what the group edit sends.
    ASSERT_EQ(Apply(Value(LightEditField::Effect, kKeyboardCustomEffect)).result, kResultOk);
    kb().CommandChannel().SetLightPaused(true);
    bus->ClearCommandLog(emuId);
    const LightEditResult r = Apply(Value(LightEditField::CustomGroup, 3));
    EXPECT_EQ(r.result, kResultOk);
    EXPECT_FALSE(r.effect.reload);
    EXPECT_TRUE(kb().CommandChannel().LightPaused());

    const std::vector<emu::CommandLogEntry> log = bus->CommandLog(emuId);
    // Gives the index of the first matching entry, or the log's size when none matches, which the
    // two ASSERT_LT checks below turn into failures.
    auto first = [&](auto pred) { return std::ranges::find_if(log, pred) - log.begin(); };
    // The record write is a memory write of exactly 34 bytes at offset 0.
    const auto record = first([](const emu::CommandLogEntry& e) {
        return e.code == emu::cmd::kWriteMemory && e.offset == 0 && e.length == 34;
    });
    const auto page =
        first([](const emu::CommandLogEntry& e) { return e.code == emu::cmd::kWritePage; });
    ASSERT_LT(record, std::ssize(log)) << "no record write";
    ASSERT_LT(page, std::ssize(log)) << "no page write";
    EXPECT_LT(record, page) << "the group's page went out before the record naming it";
    // Group 3's page is written at offset 3 * 512, that is 1536.
    EXPECT_EQ(log[static_cast<std::size_t>(page)].offset, 3 * 512);
    // A single memory write: selecting the group did not cost a second record write.
    EXPECT_EQ(
        std::ranges::count_if(
            log, [](const emu::CommandLogEntry& e) { return e.code == emu::cmd::kWriteMemory; }),
        1);
    // The record carried the group chosen before it was written.
    EXPECT_EQ(Record(0)[emu::kbrec::kCustomGroup], 3);
    EXPECT_EQ(Run([&] { return CurrentLightInfo(kb()).customGroup; }), 3);
}

// Three edits passed together are merged into one record write carrying all of them.
TEST_F(KeyboardLightEdit, SeveralEditsMakeOneRecordWriteWithTheZzccMode) {
    bus->ClearCommandLog(emuId);
    const std::vector<LightEdit> edits{Value(LightEditField::Effect, 17),
                                       Value(LightEditField::Brightness, 2),
                                       Value(LightEditField::ZzccMode, 5)};
    EXPECT_EQ(Run([&] { return ApplyLightEdits(kb(), edits); }).result, kResultOk);
    EXPECT_EQ(std::ranges::count_if(
                  bus->CommandLog(emuId),
                  [](const emu::CommandLogEntry& e) { return e.code == emu::cmd::kWriteMemory; }),
              1);
    const std::vector<uint8_t> record = Record(0);
    EXPECT_EQ(record[emu::kbrec::kZzcc], 5);
    EXPECT_EQ(record[emu::kbrec::kBrightness], 2);
    // The reload after the save keeps the mode: it is in the profile, not only on the device.
    const LightInfo info = Run([&] { return CurrentLightInfo(kb()); });
    EXPECT_EQ(info.zzccMode, 5);
    EXPECT_EQ(info.mode, 17);
}

}  // namespace
}  // namespace q417::test
