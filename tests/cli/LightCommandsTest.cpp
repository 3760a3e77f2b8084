// light show and light set: the lighting editor's change on the device's own record, refusals
// that leave the device and the profile as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestUtil.h"
#include "emulator/DemoBus.h"
#include "emulator/KeyboardFirmware.h"
#include "emulator/MousePadFirmware.h"

namespace q417::cli {
namespace {

// Here Ctl adds no "--demo", so direct calls pass it themselves. Json1 adds "--demo --json".
class LightCommandsTest : public ::testing::Test {
protected:
    ctltest::CtlOutcome Ctl(std::vector<std::string> args) { return ctltest::RunCtl(args, bus); }
    Json::Value Json1(std::vector<std::string> args) {
        args.insert(args.begin(), {"--demo", "--json"});
        ctltest::CtlOutcome o = Ctl(args);
        EXPECT_EQ(o.code, 0) << o.err;
        std::vector<Json::Value> docs = ctltest::JsonLines(o.out);
        return docs.empty() ? Json::Value() : docs.back();
    }
    // The mouse's record of its current slot.
    std::vector<std::uint8_t> MouseRecord() {
        emu::DeviceId cable = emu::kNoDevice;
        emu::DeviceId receiver = emu::kNoDevice;
        ctltest::FindDemoDevices(*bus, cable, receiver);
        // Each mouse slot is 96 bytes apart and a record is 80 bytes long, so slot 1 starts at 96.
        // When the bus reports no current profile, slot 0 is read.
        const std::uint8_t slot = bus->CurrentProfile(cable).value_or(0);
        return bus->ReadMouseMemory(cable, slot * 96u, 80);
    }

    ctltest::ScratchDataHome home{"q417-ctllight"};
    std::shared_ptr<emu::EmulatedHidBus> bus = emu::MakeDemoBus();
};

TEST_F(LightCommandsTest, SetWritesTheMouseRecordAndShowReadsItBack) {
    ASSERT_TRUE(home.Ok());
    Json::Value set = Json1({"--device", "mouse", "light", "set", "effect", "3", "brightness", "2",
                             "speed", "1", "colour", "FF8000"});
    EXPECT_EQ(set["light"]["effect"].asInt(), 3);
    EXPECT_EQ(set["light"]["effectName"].asString(), "Static");
    EXPECT_EQ(set["light"]["colour"].asString(), "#ff8000");
    EXPECT_TRUE(set["light"]["group"].isNull());
    std::vector<std::uint8_t> record = MouseRecord();
    // The record holds the effect at byte 1, brightness at 2, 4 − speed at 3 and the colour's R,
    // G, B at 6 to 8. Speed 1 is stored as 3.
    EXPECT_EQ(record[1], 3);      // effect code
    EXPECT_EQ(record[2], 2);      // brightness
    EXPECT_EQ(record[3], 4 - 1);  // 4 - speed
    EXPECT_EQ(record[6], 0xFF);
    EXPECT_EQ(record[7], 0x80);
    EXPECT_EQ(record[8], 0x00);

    // Another field later keeps the first change (the record is built from the profile).
    Json1({"light", "set", "direction", "1"});
    record = MouseRecord();
    EXPECT_EQ(record[1], 3);
    EXPECT_EQ(record[4], 1);
    Json::Value show = Json1({"light", "show"});
    EXPECT_EQ(show["light"]["brightness"].asInt(), 2);
    EXPECT_EQ(show["light"]["direction"].asInt(), 1);
    ASSERT_EQ(show["record"].size(), 80u);
    EXPECT_EQ(show["record"][6].asInt(), 0xFF);
}

TEST_F(LightCommandsTest, BadValuesAndHiddenEffectsChangeNothing) {
    ASSERT_TRUE(home.Ok());
    const std::vector<std::uint8_t> before = MouseRecord();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"light", "set", "brightness", "5"},
          {"light", "set", "colour", "ff80"},
          {"light", "set", "colour", "gg0000"},
          {"light", "set", "speed", "1", "speed", "2"},
          {"light", "set", "effect"},
          {"light", "set", "glow", "1"},
          {"light", "set"},
          {"light", "set", "effect", "9"},      // "Reserved", not offered
          {"light", "set", "effect", "40"}}) {  // beyond the list
        std::vector<std::string> line{"--demo"};
        line.insert(line.end(), args.begin(), args.end());
        ctltest::CtlOutcome o = Ctl(line);
        EXPECT_EQ(o.code, 2) << args.back() << ": " << o.err;
    }
    EXPECT_EQ(MouseRecord(), before);
    // The effect shown still equals byte 1 of the untouched record.
    EXPECT_EQ(Json1({"light", "show"})["light"]["effect"].asInt(), before[1]);
}

}  // namespace
}  // namespace q417::cli

namespace q417::cli {
namespace {

// The lighting editor writes (0, 0, ...): on any profile but 0 that would copy the record over
// profile 0. The change goes to the record of the profile the device is on.
TEST_F(LightCommandsTest, AChangeOnAnotherProfileStaysInThatProfilesRecord) {
    ASSERT_TRUE(home.Ok());
    emu::DeviceId cable = emu::kNoDevice;
    emu::DeviceId receiver = emu::kNoDevice;
    ctltest::FindDemoDevices(*bus, cable, receiver);
    const std::vector<std::uint8_t> slot0 = bus->ReadMouseMemory(cable, 0, 80);
    ASSERT_TRUE(Json1({"demo", "press", "profile"})["seen"].asBool());
    // After the profile button, the mouse is on slot 1, whose record starts at 96.
    ASSERT_EQ(bus->CurrentProfile(cable), 1);
    Json1({"light", "set", "colour", "123456"});
    const std::vector<std::uint8_t> slot1 = bus->ReadMouseMemory(cable, 96, 80);
    EXPECT_EQ(slot1[6], 0x12);
    EXPECT_EQ(slot1[8], 0x56);
    std::vector<std::uint8_t> after0 = bus->ReadMouseMemory(cable, 0, 80);
    EXPECT_EQ(after0[0], 1);  // the current profile number, where the mouse keeps it
    // Byte 0 of slot 0 is the current profile number. It is restored before the comparison, so any
    // other change to slot 0 would fail.
    after0[0] = slot0[0];
    EXPECT_EQ(after0, slot0);
}

TEST_F(LightCommandsTest, ThePadTakesTheChangeInTheRecordOfItsProfile) {
    ASSERT_TRUE(home.Ok());
    // The lambda copies the pad's record p while the firmware is held.
    auto pad = [&](std::size_t p) {
        std::vector<std::uint8_t> bytes;
        bus->WithFirmware<emu::MousePadFirmware>(bus->MainPad(), [&](emu::MousePadFirmware& f) {
            std::span<std::uint8_t> r = f.Record(p);
            bytes.assign(r.begin(), r.end());
        });
        return bytes;
    };
    Json::Value set = Json1({"--device", "pad", "light", "set", "effect", "2", "colour", "00ff00"});
    EXPECT_EQ(set["light"]["effect"].asInt(), 2);
    // Kind 3 is the pad.
    EXPECT_EQ(set["kind"].asInt(), 3);
    std::vector<std::uint8_t> record = pad(0);
    EXPECT_EQ(record[1], 2);
    // For colour 00ff00 the green byte, index 7, is FF.
    EXPECT_EQ(record[7], 0xFF);

    const std::vector<std::uint8_t> before0 = pad(0);
    ASSERT_TRUE(Json1({"demo", "press", "pad", "profile"})["seen"].asBool());
    Json1({"--device", "pad", "light", "set", "brightness", "1"});
    EXPECT_EQ(pad(1)[2], 1);
    std::vector<std::uint8_t> after0 = pad(0);
    EXPECT_EQ(after0[0], 1);
    // As in the keyboard test, the first and last bytes are left out of the comparison, and
    // everything between must be untouched.
    EXPECT_EQ(std::vector<std::uint8_t>(after0.begin() + 1, after0.end() - 1),
              std::vector<std::uint8_t>(before0.begin() + 1, before0.end() - 1));
    // The headset's light is edited the same way; its profile holds it.
    ctltest::CtlOutcome headset = Ctl({"--demo", "--device", "headset", "light", "show"});
    EXPECT_EQ(headset.code, 0) << headset.err;
    // The headset's text output must include a line with its lighting effect.
    EXPECT_NE(headset.out.find("(HD): effect"), std::string::npos) << headset.out;
}

// The keyboard's ZZCC mode and custom group go through the same change; other kinds refuse them.
TEST_F(LightCommandsTest, ZzccAndGroupReachTheKeyboardsRecordAndAreRefusedElsewhere) {
    ASSERT_TRUE(home.Ok());
    Json1({"--device", "keyboard", "light", "set", "zzcc", "3", "group", "4"});
    std::vector<std::uint8_t> record;
    bus->WithFirmware<emu::KeyboardFirmware>(bus->MainKeyboard(), [&](emu::KeyboardFirmware& k) {
        std::span<std::uint8_t> r = k.Record(k.CurrentProfile());
        record.assign(r.begin(), r.end());
    });
    // The keyboard record is 34 bytes. kbrec names the ZZCC and custom-group offsets in it.
    ASSERT_EQ(record.size(), 34u);
    EXPECT_EQ(record[emu::kbrec::kZzcc], 3);
    EXPECT_EQ(record[emu::kbrec::kCustomGroup], 4);

    const std::vector<std::uint8_t> before = MouseRecord();
    // The mouse refuses the keyboard-only ZZCC field with exit 2. The keyboard refuses group 10.
    const ctltest::CtlOutcome mouse = Ctl({"--demo", "light", "set", "zzcc", "1"});
    EXPECT_EQ(mouse.code, 2) << mouse.err;
    EXPECT_EQ(Ctl({"--demo", "--device", "keyboard", "light", "set", "group", "10"}).code, 2);
    // Neither refusal changed the mouse's record.
    EXPECT_EQ(MouseRecord(), before);
}

}  // namespace
}  // namespace q417::cli
