// light show and light set: the lighting editor's change on the device's own record, refusals
// that leave the device and the profile as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestUtil.h"
#include "emulator/DemoBus.h"

namespace q417::cli {
namespace {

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
    EXPECT_EQ(Json1({"light", "show"})["light"]["effect"].asInt(), before[1]);
}

}  // namespace
}  // namespace q417::cli
