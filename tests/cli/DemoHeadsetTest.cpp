// `q417ctl demo headset-frame` and `demo plug|unplug headset` on the demo bus: the lights per
// target as the headset assembled them, the two ways its reports came counted apart, and the
// headset listed by `hid` with its light report.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "CliTestUtil.h"
#include "cli/HexFormat.h"
#include "emulator/DemoBus.h"
#include "emulator/EmuTestUtil.h"
#include "transport/CHidInterface.h"

namespace q417::cli::ctltest {
namespace {

// Builds a zero-filled output report: byte 0 the report id, byte 1 the target, byte 2 the
// register, and bytes 4 to 10 seven values counting up from `first`; byte 3 stays 0. For example,
// first 0x10 fills 0x10 to 0x16.
std::vector<uint8_t> LightReport(uint8_t target, uint8_t reg, uint8_t first) {
    std::vector<uint8_t> r(emu::kHeadsetLightReportBytes, 0);
    r[0] = emu::kHeadsetLightReportId;
    r[1] = target;
    r[2] = reg;
    for (std::size_t i = 0; i < 7; ++i) {
        r[4 + i] = static_cast<uint8_t>(first + i);
    }
    return r;
}

// The demo bus's headset after one whole frame by SET_REPORT and one report written to the
// interrupt endpoint: light i of 0x22 is (0x10 + i, 0x30 + i, 0x50 + i), of 0x44 0x80 more.
class DemoHeadset : public ::testing::Test {
protected:
    void SetUp() override {
        headset = bus->FindPlugged(emu::kHeadsetProductId);
        ASSERT_NE(headset, emu::kNoDevice);
        CHidInterface hid(bus);
        ASSERT_TRUE(hid.Open(emu::test::VendorPath(*bus, headset), true, true, true, false));
        // Each target gets 2 reports for each of its 3 channels, 12 SET_REPORTs in all, which is
        // the setReports count the frame test expects.
        for (uint8_t target : {0x22, 0x44}) {
            const uint8_t base = target == 0x44 ? 0x80 : 0x00;
            for (uint8_t channel = 0; channel < 3; ++channel) {
                // Channel c starts at base + 0x10 + 0x20·c: 0x10, 0x30 and 0x50 for target 0x22,
                // and 0x90, 0xB0 and 0xD0 for 0x44.
                const auto value = static_cast<uint8_t>(base + 0x10 + 0x20 * channel);
                ASSERT_TRUE(hid.SetOutputReport(LightReport(target, 0xAA + channel, value)));
                // The second report continues the count at value + 7, so target 0x44 light 7 is
                // (0x97, 0xB7, 0xD7), and target 0x22 light 12 gets 0x17 + 5 = 0x1C.
                ASSERT_TRUE(hid.SetOutputReport(LightReport(target, 0xAD + channel, value + 7)));
            }
        }
        uint32_t transferred = 0;
        // One report goes to the interrupt endpoint; its register 0xB3 makes it the one report
        // counted as refused.
        ASSERT_TRUE(hid.WriteReport(LightReport(0x22, 0xB3, 0), &transferred, 1000));
    }

    ScratchDataHome home{"q417-demo-headset"};
    // Each test gets a fresh demo bus, and RunCtl is handed this same bus, so the commands see
    // what SetUp wrote.
    std::shared_ptr<emu::EmulatedHidBus> bus = emu::MakeDemoBus();
    emu::DeviceId headset = emu::kNoDevice;
};

TEST_F(DemoHeadset, FrameShowsEachTargetsLightsAndCountsBothWaysApart) {
    CtlOutcome o = RunCtl({"--demo", "--json", "demo", "headset-frame"}, bus);
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<Json::Value> docs = JsonLines(o.out);
    ASSERT_EQ(docs.size(), 1u) << o.out;
    const Json::Value& doc = docs[0];
    EXPECT_EQ(doc["sub"].asString(), "headset-frame");
    EXPECT_TRUE(doc["plugged"].asBool());
    ASSERT_EQ(doc["targets"].size(), 2u);
    EXPECT_EQ(doc["targets"][0]["target"].asInt(), 0x22);
    EXPECT_EQ(doc["targets"][1]["target"].asInt(), 0x44);
    const Json::Value& lights = doc["targets"][0]["lights"];
    ASSERT_EQ(lights.size(), 13u);
    EXPECT_EQ(lights[0].asString(), "103050");
    EXPECT_EQ(lights[12].asString(), "1c3c5c");
    EXPECT_EQ(doc["targets"][1]["lights"][7].asString(), "97b7d7");
    EXPECT_EQ(doc["targets"][0]["frames"].asInt(), 1);
    // 2 targets × 3 channels × 2 reports = 12, while the single interrupt write is counted apart.
    EXPECT_EQ(doc["setReports"].asInt(), 12);
    EXPECT_EQ(doc["interruptWrites"].asInt(), 1);
    EXPECT_EQ(doc["refused"].asInt(), 1);  // register 0xB3 is none of the headset's

    o = RunCtl({"--demo", "demo", "headset-frame"}, bus);
    ASSERT_EQ(o.code, 0) << o.err;
    // The plain output lists a target's lights after "target 0x22:", separated by spaces: light 0
    // is 103050, light 1 is 113151.
    EXPECT_NE(o.out.find("target 0x22: 103050 113151 "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("target 0x44: 90b0d0 "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("12 by SET_REPORT, 1 by interrupt write, 1 refused"), std::string::npos)
        << o.out;

    // An extra argument is rejected with exit code 2, as is the demo sub-command run without
    // --demo.
    EXPECT_EQ(RunCtl({"--demo", "demo", "headset-frame", "0x22"}, bus).code, 2);
    EXPECT_EQ(RunCtl({"demo", "headset-frame"}, bus).code, 2);  // without --demo
}

TEST_F(DemoHeadset, UnplugAndPlugByNameKeepTheLightsTheHeadsetShows) {
    CtlOutcome o = RunCtl({"--demo", "--json", "demo", "unplug", "headset"}, bus);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    // The program's headset wrote its own lights before the unplug: those are what it keeps.
    const std::optional<emu::HeadsetView> left = emu::HeadsetViewOf(*bus);
    ASSERT_TRUE(left.has_value());
    // Builds " rrggbb" for each light of the first target in the headset's own view, the same
    // shape as the plain output, so that the search below matches the whole row.
    std::string shown;
    for (const emu::HeadsetColour& c : left->lights[0]) {
        shown += " " + Hex2(c[0]) + Hex2(c[1]) + Hex2(c[2]);
    }
    std::vector<Json::Value> docs = JsonLines(o.out);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["target"].asString(), "headset");
    EXPECT_EQ(docs[0]["product"].asInt(), 0x7301);
    EXPECT_EQ(bus->FindPlugged(emu::kHeadsetProductId), emu::kNoDevice);
    // With the headset already unplugged, a second unplug exits 1.
    EXPECT_EQ(RunCtl({"--demo", "demo", "unplug", "headset"}, bus).code, 1);

    // Unplugged, the headset still shows the frame it last got.
    o = RunCtl({"--demo", "demo", "headset-frame"}, bus);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("(not plugged in)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("target 0x22:" + shown), std::string::npos) << o.out;

    o = RunCtl({"--demo", "demo", "plug", "headset"}, bus);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("plugged in the headset (0x7301)"), std::string::npos) << o.out;
    EXPECT_NE(bus->FindPlugged(emu::kHeadsetProductId), emu::kNoDevice);
    // Plugging it in a second time exits 1 and says why on stderr.
    o = RunCtl({"--demo", "demo", "plug", "headset"}, bus);
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("already plugged in"), std::string::npos) << o.err;
}

TEST_F(DemoHeadset, HidListsItsInterfaceWithTheLightReportAndItsRows) {
    CtlOutcome o = RunCtl({"--demo", "--json", "hid"}, bus);
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<Json::Value> docs = JsonLines(o.out);
    ASSERT_EQ(docs.size(), 1u);
    const Json::Value* found = nullptr;
    // Scans every listed interface and keeps the last one whose vendor and product ids match the
    // headset's (0x7301, as the unplug output shows).
    for (const Json::Value& item : docs[0]["interfaces"]) {
        if (item["vendorId"].asInt() == 0x5B2E && item["productId"].asInt() == 0x7301) {
            found = &item;
        }
    }
    ASSERT_NE(found, nullptr) << o.out;
    EXPECT_EQ((*found)["interfaceNumber"].asInt(), 3);
    const Json::Value& cols = (*found)["collections"];
    // Two collections are expected in order: usage page 0x000C first, then the vendor page 0xFF1C
    // that carries the light report.
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0]["usagePage"].asInt(), 0x000C);
    EXPECT_EQ(cols[0]["row"].asInt(), 19);
    EXPECT_EQ(cols[1]["usagePage"].asInt(), 0xFF1C);
    EXPECT_EQ(cols[1]["row"].asInt(), 18);
    const Json::Value& out = cols[1]["reportIds"]["output"];
    // The vendor collection's output report ids are 4 and 0xFF, listed in that order.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].asInt(), 4);
    EXPECT_EQ(out[1].asInt(), 0xFF);
}

}  // namespace
}  // namespace q417::cli::ctltest
