// light frame, light audio and light feed on the demo: what the engine draws from the values
// handed in reaches every key and the emulated keyboard's LEDs, the audio-light settings are
// kept in the profile, and a bad line hands nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "CliTestUtil.h"
#include "emulator/DemoBus.h"
#include "emulator/KeyboardFirmware.h"

namespace q417::cli {
namespace {

using Rgba = std::tuple<int, int, int, int>;

// Drives q417ctl on a demo bus with single command lines and with script files whose lines run in
// one session. It then inspects the JSON documents printed, the keyboard firmware's stored record,
// and the emulated LEDs. Script writes the lines into the scratch home and runs them with --json;
// when the caller gives no outcome pointer, it expects exit code 0. Last picks the newest document
// of a command, because a script may print several of them. KeyOf turns one key of a light frame
// into an r, g, b, a tuple, so whole frames can be compared as sets.
class LightStreamCommandsTest : public ::testing::Test {
protected:
    ctltest::CtlOutcome Ctl(std::vector<std::string> args) {
        args.insert(args.begin(), "--demo");
        return ctltest::RunCtl(args, bus);
    }
    // The script's lines in one session; the JSON documents it printed.
    std::vector<Json::Value> Script(const std::string& lines,
                                    ctltest::CtlOutcome* outcome = nullptr) {
        // The same file is rewritten on every call, so each Script call replaces the previous
        // script.
        const std::string path = home.Path() + "lines.txt";
        std::ofstream(path) << lines;
        ctltest::CtlOutcome o = Ctl({"--json", "script", path});
        // Tests that expect failing lines pass an outcome and check the code themselves; otherwise
        // any nonzero exit fails the test.
        if (outcome != nullptr) {
            *outcome = o;
        } else {
            EXPECT_EQ(o.code, 0) << o.err;
        }
        return ctltest::JsonLines(o.out);
    }
    static Json::Value Last(const std::vector<Json::Value>& docs, const std::string& command) {
        // The search runs from the end, so the newest document of that command wins. When none is
        // found, the test is marked failed and a null value is returned; its members then read as
        // jsoncpp defaults such as 0.
        for (auto d = docs.rbegin(); d != docs.rend(); ++d) {
            if ((*d)["command"].asString() == command) {
                return *d;
            }
        }
        ADD_FAILURE() << "no " << command << " document";
        return Json::Value();
    }
    static Rgba KeyOf(const Json::Value& frame, int key) {
        const Json::Value& k = frame["keys"][key];
        return {k["r"].asInt(), k["g"].asInt(), k["b"].asInt(), k["a"].asInt()};
    }

    ctltest::ScratchDataHome home{"q417-ctlstream"};
    std::shared_ptr<emu::EmulatedHidBus> bus = emu::MakeDemoBus();
};

TEST_F(LightStreamCommandsTest, AnAmbientColourLightsEveryKeyAndTheKeyboardsLeds) {
    ASSERT_TRUE(home.Ok());
    const std::vector<Json::Value> docs = Script(
        "--device keyboard light set effect 30 brightness 4\n"
        "light feed ambient 200 100 50\n"
        "sleep 200\n"
        "light frame --json\n");  // without --device: the keyboard, whatever is selected
    const Json::Value feed = Last(docs, "light feed");
    ASSERT_EQ(feed["keyboards"].size(), 1u) << feed;
    const Json::Value frame = Last(docs, "light frame");
    EXPECT_EQ(frame["effect"].asInt(), 30);
    ASSERT_EQ(frame["keys"].size(), 170u);
    std::set<Rgba> keys;
    for (int k = 0; k < 170; ++k) {
        keys.insert(KeyOf(frame, k));
    }
    // A set with one element means every one of the 170 keys carries exactly the fed colour at
    // full alpha.
    EXPECT_EQ(keys, (std::set<Rgba>{{200, 100, 50, 255}}));
    // The keyboard shows colour × alpha ÷ 256, from whole frames only.
    const Json::Value& shown = frame["emulated"];
    EXPECT_GE(shown["frames"].asInt(), 1);
    EXPECT_EQ(shown["broken"].asInt(), 0);
    ASSERT_EQ(shown["leds"].size(), std::size_t{emu::kKeyboardKeyCount});
    std::set<Rgba> leds;
    for (const Json::Value& led : shown["leds"]) {
        // Alpha is fixed at 0 because each LED entry has only three channels, so the set gathers
        // the distinct LED colours. By the rule above, 200 × 255 ÷ 256 truncates to 199, 100 gives
        // 99 and 50 gives 49.
        leds.insert({led[0].asInt(), led[1].asInt(), led[2].asInt(), 0});
    }
    EXPECT_EQ(leds, (std::set<Rgba>{{199, 99, 49, 0}}));
    // A key the keyboard carries names its position and LED; one it lacks names neither.
    EXPECT_TRUE(frame["keys"][51]["led"].isInt());
    EXPECT_TRUE(frame["keys"][169]["led"].isNull());
    // The record holds the direct-mode code in place of the effect's own.
    bus->WithFirmware<emu::KeyboardFirmware>(bus->MainKeyboard(), [](emu::KeyboardFirmware& f) {
        EXPECT_EQ(f.Record(f.CurrentProfile())[emu::kbrec::kEffect], 0xFE);
    });
}

TEST_F(LightStreamCommandsTest, FullScaleBandsRaiseForegroundBarsUnderABackgroundRow) {
    ASSERT_TRUE(home.Ok());
    const std::vector<Json::Value> docs = Script(
        "--device keyboard light set effect 29\n"
        "light audio 0 --fg ff0000 --bg 0000ff\n"  // a colour given turns the wheel off
        "light feed bands 2000 --count 16\n"
        "--device keyboard light frame\n");
    const Json::Value feed = Last(docs, "light feed");
    EXPECT_EQ(feed["count"].asInt(), 16);
    // The line gives no --every, so the 31 here is the value the command filled in.
    EXPECT_EQ(feed["every"].asInt(), 31);
    // 25 values, the same number as the means the spectrum feed reports.
    ASSERT_EQ(feed["values"].size(), 25u);
    const Json::Value frame = Last(docs, "light frame");
    const auto [r51, g51, b51, a51] = KeyOf(frame, 51);
    EXPECT_GT(r51, 0);
    // Green and blue sum to zero while red and alpha are positive: key 51 shows the red
    // foreground.
    EXPECT_EQ(g51 + b51, 0);
    EXPECT_GT(a51, 0);
    // Key 1 carries the plain bg colour at full alpha, unlike key 51.
    EXPECT_EQ(KeyOf(frame, 1), (Rgba{0, 0, 255, 255}));
    const Json::Value& leds = frame["emulated"]["leds"];
    // Each frame key names its LED index, which selects the matching entry of the emulated LED
    // array.
    const Json::Value& red = leds[frame["keys"][51]["led"].asInt()];
    const Json::Value& blue = leds[frame["keys"][1]["led"].asInt()];
    EXPECT_TRUE(red[0].asInt() > 0 && red[2].asInt() == 0) << red;
    EXPECT_TRUE(blue[0].asInt() == 0 && blue[2].asInt() > 0) << blue;
}

TEST_F(LightStreamCommandsTest, AKeyPressLightsItsKeyAndPosition255LightsNothing) {
    ASSERT_TRUE(home.Ok());
    // The optional from FactoryPosition is dereferenced without a check, so key 51 must have a
    // factory position.
    const std::string position = std::to_string(*emu::KeyboardFirmware::FactoryPosition(51));
    const std::vector<Json::Value> docs = Script(
        "--device keyboard light set effect 7\n"
        "demo key 255 press\n"
        "light frame\n"
        "demo key " +
        position +
        " press\n"
        "light frame\n");
    std::vector<Json::Value> frames;
    for (const Json::Value& d : docs) {
        if (d["command"].asString() == "light frame") {
            frames.push_back(d);
        }
    }
    // Two frames: the first after pressing position 255, the second after pressing key 51's
    // position.
    ASSERT_EQ(frames.size(), 2u);
    for (int k = 0; k < 170; ++k) {
        // No key has any alpha after position 255, so that press lit nothing.
        ASSERT_EQ(frames[0]["keys"][k]["a"].asInt(), 0) << "key " << k;
    }
    EXPECT_GT(frames[1]["keys"][51]["a"].asInt(), 200);
    // Key 52 stays dark, so the press lights only its own key.
    EXPECT_EQ(frames[1]["keys"][52]["a"].asInt(), 0);
}

TEST_F(LightStreamCommandsTest, AudioSettingsAreSavedAndAPartialEditKeepsTheRest) {
    ASSERT_TRUE(home.Ok());
    // The second line changes only the wheel, so mode, fg and bg from the first line must survive
    // into the new session.
    Script("light audio 4 --fg 00ff00 --bg 101010 --wheel on\nlight audio --wheel off\n");
    // A new session reads them from the profile.
    ctltest::CtlOutcome shown = Ctl({"--json", "light", "audio"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    const Json::Value audio = ctltest::JsonLines(shown.out).back()["audio"];
    EXPECT_EQ(audio["mode"].asInt(), 4);
    EXPECT_EQ(audio["fg"].asString(), "#00ff00");
    EXPECT_EQ(audio["bg"].asString(), "#101010");
    EXPECT_FALSE(audio["wheel"].asBool());

    // A mode the engine draws nothing for is kept, with a warning.
    ctltest::CtlOutcome high = Ctl({"light", "audio", "9"});
    EXPECT_EQ(high.code, 0) << high.err;
    EXPECT_NE(high.err.find("draws nothing"), std::string::npos) << high.err;
    // The fg saved earlier still shows, so giving only a mode leaves the colours as they were.
    EXPECT_NE(high.out.find("audio mode 9, fg #00ff00"), std::string::npos) << high.out;
}

TEST_F(LightStreamCommandsTest, BadArgumentsAreRefusedBeforeAnythingIsHanded) {
    ASSERT_TRUE(home.Ok());
    // Each of these lines must be a usage error with exit 2.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"feed"},
          {"feed", "noise", "1"},
          {"feed", "bands"},
          {"feed", "bands", "1", "2"},
          {"feed", "bands", "1.5"},
          {"feed", "bands", "2147483648"},
          {"feed", "bands", "1", "--count", "0"},
          {"feed", "bands", "1", "--every", "-5"},
          {"feed", "bands", "1", "--every"},
          {"feed", "bands", "1", "--count", "2", "--count", "3"},
          {"feed", "ambient", "1", "2"},
          {"feed", "ambient", "1", "2", "3", "4"},
          {"audio", "256"},
          {"audio", "1", "2"},
          {"audio", "--fg", "ff00"},
          {"audio", "--bg"},
          {"audio", "--wheel", "yes"},
          {"frame", "51"}}) {
        // Each case is prefixed with light, so {"feed"} is run as light feed.
        std::vector<std::string> line{"light"};
        line.insert(line.end(), args.begin(), args.end());
        ctltest::CtlOutcome o = Ctl(line);
        EXPECT_EQ(o.code, 2) << ::testing::PrintToString(args) << ": " << o.err;
    }
    // Within one session: the colour handed first is still the one shown.
    ctltest::CtlOutcome o;
    const std::vector<Json::Value> docs = Script(
        "--device keyboard light set effect 30\n"
        "light feed ambient 10 20 30\n"
        "light audio\n"
        "light feed ambient 90 90 90 --count 0\n"
        "light feed ambient 90 90 90 x\n"
        "light audio 3 --fg 123456 --wheel maybe\n"
        "sleep 200\n"
        "--device keyboard light frame\n"
        "light audio\n",
        &o);
    // The script exits 1 because some lines failed, yet it goes on: the frame and the last audio
    // line still print documents.
    EXPECT_EQ(o.code, 1);  // the bad lines
    // The frame still shows 10, 20, 30, so both refused 90 90 90 feeds handed nothing.
    EXPECT_EQ(KeyOf(Last(docs, "light frame"), 51), (Rgba{10, 20, 30, 255}));
    std::vector<Json::Value> audio;
    for (const Json::Value& d : docs) {
        if (d["command"] == "light audio") {
            audio.push_back(d);
        }
    }
    ASSERT_EQ(audio.size(), 2u);
    // Both light audio documents are equal, so the refused audio line changed no setting.
    EXPECT_EQ(audio[0], audio[1]);
}

TEST_F(LightStreamCommandsTest, WithoutAKeyboardTheKeyboardCommandsFindNothing) {
    ASSERT_TRUE(home.Ok());
    ctltest::CtlOutcome o;
    Script("demo unplug keyboard\nlight feed bands 5\nlight audio\nlight frame\n", &o);
    EXPECT_NE(o.err.find(":2: failed with exit code 1"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(":3: failed with exit code 1"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("no keyboard is connected"), std::string::npos) << o.err;
    // The selected entry, a mouse, still has a frame: lights without a position or LED, and
    // no keyboard stream.
    const Json::Value frame = Last(ctltest::JsonLines(o.out), "light frame");
    EXPECT_EQ(frame["kind"].asInt(), 2);
    ASSERT_GT(frame["keys"].size(), 0u);
    EXPECT_TRUE(frame["keys"][0]["position"].isNull());
    // The emulated LED view is reported for keyboard frames, so this mouse frame has none.
    EXPECT_FALSE(frame.isMember("emulated"));
}

}  // namespace
}  // namespace q417::cli
