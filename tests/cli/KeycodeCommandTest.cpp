/*
 * Checks the keycode command of q417ctl, which takes X keycodes. The JSON test compares each key's
 * fields with a fixed table. It then passes each key's capture record, from HookRecordOfEvdev, to
 * a MacroRecorder and checks the recorder stores the same type and button that the command reports
 * as macroEvent. The text test covers an ordinary key, codes with no key, and arguments that are
 * not codes.
 */
#include <gtest/gtest.h>

#include "cli/CliTestUtil.h"
#include "input/MacroRecordKeyTables.h"
#include "input/MacroRecorder.h"
#include "input/NativeKeyCodes.h"
#include "platform/Clock.h"

namespace q417::cli {
namespace {

using ctltest::JsonLines;
using ctltest::RunCtl;

// The four keys whose scan codes need the E0 flag to tell them apart, as xev numbers them.
TEST(KeycodeCommandTest, JsonShowsTheTablesValuesAndWhatTheRecorderStores) {
    // The X keycode is evdev + 8, so 62, 127, 77 and 104 are evdev 54, 119, 69 and 96.
    ctltest::CtlOutcome o = RunCtl({"--demo", "--json", "keycode", "62", "127", "77", "104"});
    ASSERT_EQ(o.code, 0) << o.err;
    std::vector<Json::Value> docs = JsonLines(o.out);
    ASSERT_EQ(docs.size(), 1u);
    const Json::Value& keys = docs[0]["keys"];
    ASSERT_EQ(keys.size(), 4u);
    struct Want {
        int evdev;
        const char* scan;
        bool extended;
        const char* vk;
        int row;
        const char* nameKey;
        int type;
        int button;
    };
    // Pause and Num Lock share scan 0x45 and differ only in the extended flag.
    const Want want[] = {
        {54, "0x36", true, "0xA1", 5, "keyboard_key_RShift", 9, 0x20},
        {119, "0x45", false, "0x13", 75, "keyboard_key_Pause", 10, 0x48},
        {69, "0x45", true, "0x90", 86, "keyboard_key_Num Lock", 10, 0x53},
        {96, "0x1C", true, "0x101", 91, "keyboard_key_Num Enter", 10, 0x58},
    };
    ManualClock clock;
    MacroRecorder recorder(clock, KeyAssignmentKeyTables());
    // With TimingRule::Ignore the ManualClock never needs to advance. Rows are appended per key,
    // so Rows().back() is the one just recorded.
    ASSERT_TRUE(recorder.StartRecording(TimingRule::Ignore, CaptureMode::Append));
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Json::Value& k = keys[i];
        EXPECT_EQ(k["evdev"].asInt(), want[i].evdev);
        EXPECT_EQ(k["keycode"].asInt(), want[i].evdev + 8);
        EXPECT_EQ(k["scanCode"].asString(), want[i].scan);
        EXPECT_EQ(k["extended"].asBool(), want[i].extended);
        EXPECT_EQ(k["virtualKey"].asString(), want[i].vk);
        EXPECT_EQ(k["row"].asInt(), want[i].row);
        EXPECT_EQ(k["nameKey"].asString(), want[i].nameKey);
        EXPECT_EQ(k["macroEvent"]["Type"].asInt(), want[i].type);
        EXPECT_EQ(k["macroEvent"]["Button"].asInt(), want[i].button);
        // The recorder, given the capture's record of the key, stores the same event.
        std::optional<KeyboardHookRecord> record =
            HookRecordOfEvdev(static_cast<std::uint32_t>(want[i].evdev));
        ASSERT_TRUE(record.has_value());
        ASSERT_TRUE(recorder.OnKeyEvent(CaptureMode::Append, kMsgKeyDown, *record));
        EXPECT_EQ(recorder.Rows().back().event.type, want[i].type);
        EXPECT_EQ(recorder.Rows().back().event.button, want[i].button);
    }
    EXPECT_EQ(keys[1]["name"].asString(), "Pause");
}

TEST(KeycodeCommandTest, TextUnknownAndBadCodes) {
    ctltest::CtlOutcome o = RunCtl({"keycode", "38"});
    ASSERT_EQ(o.code, 0) << o.err;
    // X keycode 38 is evdev 30, scan 0x1E, key A.
    EXPECT_NE(o.out.find("evdev 30"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("scan 0x1E"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("keyboard_key_A"), std::string::npos) << o.out;

    // Codes with no key in the tables: named, exit 1, nothing printed on stdout.
    o = RunCtl({"keycode", "38", "300", "5", "199"});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.out.empty()) << o.out;
    EXPECT_NE(o.err.find("300, 5, 199"), std::string::npos) << o.err;

    // Arguments that are not accepted codes exit 2, and the error echoes the argument.
    for (const char* bad : {"x", "-3", "70000"}) {
        o = RunCtl({"keycode", "38", bad});
        EXPECT_EQ(o.code, 2) << bad;
        EXPECT_NE(o.err.find(bad), std::string::npos) << o.err;
    }
    EXPECT_EQ(RunCtl({"keycode"}).code, 2);
}

}  // namespace
}  // namespace q417::cli
