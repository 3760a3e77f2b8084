// light sync on the demo: the keyboard's static green lights every light of the mouse and the
// pad in their own static effect, an effect without counterpart or a lone device changes
// nothing, and off gives every device its own light back.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "CliTestUtil.h"
#include "emulator/DemoBus.h"

namespace q417::cli {
namespace {

using Rgba = std::tuple<int, int, int, int>;

// Runs q417ctl scripts with --json on a demo bus and sorts the printed documents to check light
// sync across the demo devices. Script writes the lines into the scratch home and runs them in one
// session; unless the caller asks for the exit code, it expects 0. Docs keeps one command's
// documents in printed order, and Errors collects each error message. Lights reduces a light frame
// to its set of distinct colours, so a single element means every light shows the same one.
class SyncLightCommandsTest : public ::testing::Test {
protected:
    std::vector<Json::Value> Script(const std::string& lines, int* code = nullptr) {
        const std::string path = home.Path() + "lines.txt";
        std::ofstream(path) << lines;
        ctltest::CtlOutcome o = ctltest::RunCtl({"--demo", "--json", "script", path}, bus);
        // A caller that passes code expects failing lines and checks the code itself.
        if (code != nullptr) {
            *code = o.code;
        } else {
            EXPECT_EQ(o.code, 0) << o.out << o.err;
        }
        return ctltest::JsonLines(o.out);
    }
    static std::vector<Json::Value> Docs(const std::vector<Json::Value>& docs,
                                         const std::string& command) {
        std::vector<Json::Value> out;
        for (const Json::Value& d : docs) {
            if (d["command"].asString() == command) {
                out.push_back(d);
            }
        }
        return out;
    }
    static std::vector<std::string> Errors(const std::vector<Json::Value>& docs) {
        std::vector<std::string> out;
        for (const Json::Value& d : docs) {
            // Only documents with an error member count; successful lines add nothing.
            if (d.isMember("error")) {
                out.push_back(d["error"].asString());
            }
        }
        return out;
    }
    static std::set<Rgba> Lights(const Json::Value& frame) {
        std::set<Rgba> lights;
        for (const Json::Value& k : frame["keys"]) {
            lights.insert({k["r"].asInt(), k["g"].asInt(), k["b"].asInt(), k["a"].asInt()});
        }
        return lights;
    }

    ctltest::ScratchDataHome home{"q417-ctlsync"};
    std::shared_ptr<emu::EmulatedHidBus> bus = emu::MakeDemoBus();
};

TEST_F(SyncLightCommandsTest, TheKeyboardsStaticColourLightsTheMouseAndThePadInTheirStatic) {
    ASSERT_TRUE(home.Ok());
    // The keyboard's effect is set first and sync is started from it; sleep separates that start
    // from reading the mouse and pad frames.
    const std::vector<Json::Value> docs = Script(
        "light set effect 6 colour 0ac81e brightness 2 --device keyboard\n"
        "light sync on --device keyboard\n"
        "sleep 300\n"
        "light frame --device mouse\n"
        "light frame --device pad\n"
        "light sync\n");
    const std::vector<Json::Value> frames = Docs(docs, "light frame");
    ASSERT_EQ(frames.size(), 2u);
    for (const Json::Value& frame : frames) {
        EXPECT_EQ(frame["effect"].asInt(), 3) << frame;
        EXPECT_FALSE(frame["keys"].empty());
        // 0ac81e is 10, 200, 30 in decimal, the colour every light of both frames must show.
        EXPECT_EQ(Lights(frame), (std::set<Rgba>{{10, 200, 30, 135}})) << frame;
    }
    const std::vector<Json::Value> state = Docs(docs, "light sync");
    // Two sync documents: the on line and the final query.
    ASSERT_EQ(state.size(), 2u);
    const Json::Value& s = state.back();
    EXPECT_TRUE(s["synchronised"].asBool());
    EXPECT_EQ(s["type"].asInt(), 1);
    EXPECT_EQ(s["brightness"].asInt(), 2);
    EXPECT_EQ(s["colour"].asString(), "#0ac81e");
    ASSERT_EQ(s["participants"].size(), 4u) << s;  // mouse, keyboard, pad and headset
    for (const Json::Value& p : s["participants"]) {
        EXPECT_TRUE(p["synchronised"].asBool()) << p;
        // Participants of kind 1 keep the keyboard's effect 6; all others run effect 3.
        EXPECT_EQ(p["effect"].asInt(), p["kind"].asInt() == 1 ? 6 : 3) << p;
    }
}

TEST_F(SyncLightCommandsTest, NoCounterpartOrALoneDeviceChangesNothingAndOffEndsIt) {
    ASSERT_TRUE(home.Ok());
    int code = 0;
    std::vector<Json::Value> docs = Script(
        "light set effect 4 --device mouse\n"
        "light set effect 7 --device keyboard\n"
        "light sync on --device keyboard\n"
        "light sync\n"
        "light set effect 4 --device keyboard\n"  // colour cycle
        "light sync on --device keyboard\n"
        "light sync off\n"
        "demo unplug keyboard\n"
        "demo unplug pad\n"
        "demo unplug headset\n"
        "sleep 300\n"  // the manager may still be closing the pad when the unplug returns
        "light sync on --device mouse\n"
        "light sync\n",
        &code);
    // Exit 1 because two lines were refused: the first sync start and the start with the mouse
    // alone.
    EXPECT_EQ(code, 1);
    const std::vector<std::string> errors = Errors(docs);
    ASSERT_EQ(errors.size(), 2u) << docs.size();
    // The first error names the keyboard's effect 7, for which no counterpart exists.
    EXPECT_NE(errors[0].find("effect 7"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("no synchronised counterpart"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("two shown devices"), std::string::npos) << errors[1];

    const std::vector<Json::Value> state = Docs(docs, "light sync");
    // Four of the six sync lines are counted here: the first query, the second start, off and the
    // last query.
    ASSERT_EQ(state.size(), 4u);
    // The refused start left the mouse in its own flash.
    EXPECT_FALSE(state[0]["synchronised"].asBool());
    for (const Json::Value& p : state[0]["participants"]) {
        if (p["kind"].asInt() == 2) {
            EXPECT_EQ(p["effect"].asInt(), 4);
        }
    }
    // The colour cycle started every device, off ended it for all of them.
    EXPECT_EQ(state[1]["action"].asString(), "on");
    EXPECT_EQ(state[1]["typeName"].asString(), "colour cycle");
    EXPECT_TRUE(state[1]["synchronised"].asBool());
    EXPECT_EQ(state[2]["action"].asString(), "off");
    EXPECT_FALSE(state[2]["synchronised"].asBool());
    for (const Json::Value& p : state[2]["participants"]) {
        EXPECT_FALSE(p["synchronised"].asBool()) << p;
    }
    // With keyboard, pad and headset unplugged, the mouse is the only participant left.
    EXPECT_EQ(state[3]["participants"].size(), 1u);
    EXPECT_FALSE(state[3]["synchronised"].asBool());
}

}  // namespace
}  // namespace q417::cli
