// q417ctl headset on the demo bus, whose stand-in audio library follows the emulated headset: an
// equaliser preset reaching the library, a static white light reaching both light targets, the
// custom presets' refusals and the exit codes of refusals, bad numbers and a missing headset.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <string>
#include <vector>

#include "CliTestUtil.h"
#include "cli/DemoConfLib.h"
#include "emulator/DemoBus.h"

namespace q417::cli::ctltest {
namespace {

class HeadsetCommandTest : public ::testing::Test {
protected:
    // Runs the lines as one script (one device manager for all); the JSON documents it printed.
    CtlOutcome Script(const std::string& lines) {
        const std::string path = home.Path() + "headset.txt";
        {
            std::ofstream f(path);
            f << lines;
        }
        return RunCtl({"--demo", "--json", "script", path}, bus);
    }

    static Json::Value Last(const CtlOutcome& o, const std::string& command) {
        Json::Value found;
        for (const Json::Value& d : JsonLines(o.out)) {
            if (d.isObject() && d["command"].asString() == command) {
                found = d;
            }
        }
        return found;
    }

    ScratchDataHome home{"q417-headset-cli"};
    std::shared_ptr<emu::EmulatedHidBus> bus = emu::MakeDemoBus();
};

TEST_F(HeadsetCommandTest, APresetReachesTheStandInLibrary) {
    // The stand-in is the process's: earlier sessions' calls came from their own headsets.
    std::string error;
    std::optional<emu::StandInControl> standIn = OpenDemoStandIn(nullptr, &error);
    ASSERT_TRUE(standIn.has_value()) << error;
    standIn->ClearCallLog();
    const CtlOutcome o = Script("headset eq 2\ndemo conflib\n");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const Json::Value conflib = Last(o, "demo");
    ASSERT_TRUE(conflib.isObject()) << o.out;
    EXPECT_TRUE(conflib["present"].asBool());
    const Json::Value& render = conflib["properties"]["render0"];
    const std::vector<std::string> want = {"7", "11", "6", "-3", "-11", "-1", "6", "13", "6", "13"};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(render["EQ_Slider" + std::to_string(i + 1)].asString(), want[i]) << i;
    }
    EXPECT_EQ(render["Enable_EQ_GFX"].asString(), "1");
    // Every call came from one thread: the headset's.
    const Json::Value& calls = conflib["calls"];
    ASSERT_FALSE(calls.empty());
    for (const Json::Value& c : calls) {
        EXPECT_EQ(c["thread"].asUInt64(), calls[0]["thread"].asUInt64()) << c.toStyledString();
    }
    const Json::Value status = Last(o, "headset eq");
    EXPECT_EQ(status["headset"]["eqType"].asInt(), 2);
    EXPECT_EQ(status["headset"]["library"]["state"].asString(), "ready");
}

TEST_F(HeadsetCommandTest, AWhiteStaticLightAtBrightnessFourIs247OnBothTargets) {
    const CtlOutcome o = Script(
        "--device headset light set effect 3 brightness 4 colour FFFFFF\n"
        "sleep 300\n"
        "demo headset-frame\n");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const Json::Value frame = Last(o, "demo");
    ASSERT_EQ(frame["targets"].size(), 2u) << o.out;
    for (const Json::Value& target : frame["targets"]) {
        ASSERT_EQ(target["lights"].size(), 13u);
        for (const Json::Value& light : target["lights"]) {
            EXPECT_EQ(light.asString(), "f7f7f7") << target["target"].asInt();
        }
    }
    EXPECT_EQ(frame["interruptWrites"].asUInt64(), 0u);
}

TEST_F(HeadsetCommandTest, CustomPresetsAreSavedSelectedAndRefusedByName) {
    CtlOutcome o = Script(
        "headset eq band 3 -20\n"
        "headset eq save Loud\n"
        "headset eq 4\n"
        "headset eq custom loud\n");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    Json::Value h = Last(o, "headset eq custom")["headset"];
    EXPECT_EQ(h["eqType"].asInt(), 13);
    EXPECT_EQ(h["customSelection"].asInt(), 0);
    EXPECT_EQ(h["bands"][2].asInt(), -20);

    // A name that differs only in letter case is refused; so is a name no preset has.
    o = RunCtl({"--demo", "headset", "eq", "save", "LOUD"}, bus);
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("exists already"), std::string::npos) << o.err;
    o = RunCtl({"--demo", "headset", "eq", "delete", "Quiet"}, bus);
    EXPECT_EQ(o.code, 1);

    // Deleting the last custom preset goes back to built-in preset 1.
    o = RunCtl({"--demo", "--json", "headset", "eq", "delete", "1"}, bus);
    ASSERT_EQ(o.code, 0) << o.err;
    h = Last(o, "headset eq delete")["headset"];
    EXPECT_EQ(h["eqType"].asInt(), 1);
    EXPECT_EQ(h["bands"][0].asInt(), 7);
    EXPECT_TRUE(h["customNames"].empty());
}

TEST_F(HeadsetCommandTest, ExitCodesTellRefusalsBadNumbersAndNoHeadsetApart) {
    // Saving over the selection with none selected: refused.
    EXPECT_EQ(RunCtl({"--demo", "headset", "eq", "save"}, bus).code, 1);
    EXPECT_EQ(RunCtl({"--demo", "headset", "eq", "13"}, bus).code, 2);
    EXPECT_EQ(RunCtl({"--demo", "headset", "eq", "band", "11", "0"}, bus).code, 2);
    EXPECT_EQ(RunCtl({"--demo", "headset", "eq", "band", "1", "21"}, bus).code, 2);
    EXPECT_EQ(RunCtl({"--demo", "headset", "mic", "level", "101"}, bus).code, 2);
    EXPECT_EQ(RunCtl({"--demo", "headset", "voice", "5"}, bus).code, 2);
    EXPECT_EQ(RunCtl({"--demo", "headset", "monitor", "maybe"}, bus).code, 2);
    const CtlOutcome ok = RunCtl({"--demo", "--json", "headset", "voice", "3"}, bus);
    ASSERT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(Last(ok, "headset voice")["headset"]["voice"].asInt(), 3);

    ASSERT_TRUE(bus->Unplug(bus->FindPlugged(emu::kHeadsetProductId)));
    EXPECT_EQ(RunCtl({"--demo", "headset"}, bus).code, 3);
    EXPECT_EQ(RunCtl({"--demo", "--device", "headset", "light", "show"}, bus).code, 3);
}

}  // namespace
}  // namespace q417::cli::ctltest
