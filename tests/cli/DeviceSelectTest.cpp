// --device: which entry a command acts on, the exit codes of a wrong kind (2) and of a device
// that is not there (3), and the option's place on the line and on a script line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CliTestUtil.h"
#include "cli/DeviceSelect.h"
#include "devices/CDeviceManager.h"
#include "emulator/DemoBus.h"

namespace q417::cli {
namespace {

// Builds an entry whose index is the 0-based position ChooseEntry sees; the name is derived from
// the index only.
SelectorEntry Entry(int index, int kind, bool visible, bool selected = false) {
    SelectorEntry e;
    e.index = index;
    e.kind = kind;
    e.visible = visible;
    e.selected = selected;
    e.name = "entry" + std::to_string(index);
    return e;
}

// The chosen index or nullopt, plus the error text and exit code ChooseEntry writes; code stays 0
// unless it sets one.
struct Choice {
    std::optional<int> entry;
    std::string error;
    int code = 0;
};

Choice Choose(const std::vector<SelectorEntry>& entries, const std::string& selector,
              std::span<const int> kinds, int defaultKind) {
    // An empty selector stands for no --device, so s stays nullopt. A non-empty one must parse, or
    // the test fails right here. "cmd" is the command name for messages.
    Choice c;
    std::optional<DeviceSelector> s;
    if (!selector.empty()) {
        s = ParseDeviceSelector(selector);
        EXPECT_TRUE(s) << selector;
    }
    c.entry = ChooseEntry(entries, s, kinds, defaultKind, "cmd", &c.error, &c.code);
    return c;
}

TEST(DeviceSelector, ParsesEntryNumbersFromOneAndTheKindWords) {
    // Numbers are typed from 1 and stored from 0. Zero, a negative number, empty text, trailing
    // letters, a capitalised word, an abbreviation and a number too large for an int are all
    // refused.
    EXPECT_EQ(ParseDeviceSelector("1")->entry, 0);
    EXPECT_EQ(ParseDeviceSelector("12")->entry, 11);
    EXPECT_EQ(ParseDeviceSelector("pad")->kind, kDeviceKindMousePad);
    EXPECT_EQ(ParseDeviceSelector("keyboard")->kind, kDeviceKindKeyboard);
    EXPECT_EQ(ParseDeviceSelector("headset")->kind, kDeviceKindHeadset);
    for (const char* bad : {"0", "-1", "", "1x", "Mouse", "kb", "99999999999"}) {
        EXPECT_FALSE(ParseDeviceSelector(bad)) << bad;
    }
}

TEST(DeviceSelector, ChoosesByNumberOrKindWithTheSelectedEntryFirst) {
    // 1 mouse (hidden), 2 keyboard on its receiver, 3 mouse, 4 pad (selected), 5 keyboard.
    const std::vector<SelectorEntry> entries{
        Entry(0, kDeviceKindMouse, false), Entry(1, 9, true), Entry(2, kDeviceKindMouse, true),
        Entry(3, kDeviceKindMousePad, true, true), Entry(4, kDeviceKindKeyboard, true, true)};
    // "3" picks index 2, the mouse, in a list where the entry at index 0 is a hidden mouse.
    EXPECT_EQ(Choose(entries, "3", kMouseOnly, kDeviceKindMouse).entry, 2);
    // A receiver's entry counts as its device; the selected keyboard wins over the first.
    EXPECT_EQ(Choose(entries, "2", kKeyboardOnly, kDeviceKindKeyboard).entry, 1);
    EXPECT_EQ(Choose(entries, "keyboard", kKeyKinds, kDeviceKindMouse).entry, 4);
    // Without --device: the first shown entry of the command's kind, or the selected entry.
    EXPECT_EQ(Choose(entries, "", kMouseOnly, kDeviceKindMouse).entry, 2);
    // Two entries are selected (3 and 4); this default returns index 3.
    EXPECT_EQ(Choose(entries, "", kLightKinds, kSelectedEntry).entry, 3);
    EXPECT_EQ(Choose(entries, "", kKeyboardOnly, kDeviceKindKeyboard).entry, 4);
}

TEST(DeviceSelector, WrongKindIsUsageAndAMissingDeviceIsThree) {
    const std::vector<SelectorEntry> entries{Entry(0, kDeviceKindMouse, true),
                                             Entry(1, kDeviceKindKeyboard, false)};
    // The message numbers the entry as it was typed, from 1, and the wrong kind is usage, exit 2.
    Choice c = Choose(entries, "1", kKeyboardOnly, kDeviceKindKeyboard);
    EXPECT_FALSE(c.entry);
    EXPECT_EQ(c.code, 2);
    EXPECT_NE(c.error.find("entry 1 is a mouse"), std::string::npos) << c.error;
    c = Choose(entries, "pad", kMouseOnly, kDeviceKindMouse);
    EXPECT_EQ(c.code, 2);
    EXPECT_NE(c.error.find("not a mouse pad"), std::string::npos) << c.error;
    // The wrong kind is told even for a hidden entry; the right kind hidden or absent is 3.
    EXPECT_EQ(Choose(entries, "2", kMouseOnly, kDeviceKindMouse).code, 2);
    EXPECT_EQ(Choose(entries, "2", kKeyboardOnly, kDeviceKindKeyboard).code, 3);
    // "3" names no entry in this two-entry list, so the result is exit 3 even with every kind
    // allowed.
    EXPECT_EQ(Choose(entries, "3", kAllKinds, kSelectedEntry).code, 3);
    EXPECT_EQ(Choose(entries, "keyboard", kKeyKinds, kDeviceKindMouse).code, 3);
    c = Choose(entries, "", kKeyboardOnly, kDeviceKindKeyboard);
    EXPECT_EQ(c.code, 3);
    EXPECT_NE(c.error.find("no keyboard is connected"), std::string::npos) << c.error;
}

// Each test gets its own scratch data home and demo bus, and Ctl runs every call on that bus, so
// one call's changes are seen by the next.
class DeviceOptionTest : public ::testing::Test {
protected:
    ctltest::CtlOutcome Ctl(std::vector<std::string> args) { return ctltest::RunCtl(args, bus); }
    // The first 80 bytes of the cable mouse's memory serve as a fingerprint, to tell whether a
    // command changed the device.
    std::vector<std::uint8_t> Record() {
        emu::DeviceId cable = emu::kNoDevice;
        emu::DeviceId receiver = emu::kNoDevice;
        ctltest::FindDemoDevices(*bus, cable, receiver);
        return bus->ReadMouseMemory(cable, 0, 80);
    }

    ctltest::ScratchDataHome home{"q417-ctldevice"};
    std::shared_ptr<emu::EmulatedHidBus> bus = emu::MakeDemoBus();
};

TEST_F(DeviceOptionTest, StandsAnywhereAndRefusesBeforeAnythingChanges) {
    ASSERT_TRUE(home.Ok());
    const std::vector<std::uint8_t> before = Record();
    // --device is accepted after the command's arguments, before the command, and as --device=N.
    // Every refusal up to the Record() comparison must leave the memory untouched.
    ctltest::CtlOutcome bad = Ctl({"--demo", "dpi", "1", "800", "--device", "nine"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("--device 'nine'"), std::string::npos) << bad.err;
    EXPECT_EQ(Ctl({"--demo", "dpi", "1", "800", "--device"}).code, 2);
    ctltest::CtlOutcome kind = Ctl({"--demo", "--device", "keyboard", "dpi", "1", "800"});
    EXPECT_EQ(kind.code, 2) << kind.err;
    EXPECT_NE(kind.err.find("dpi works on a mouse, not a keyboard"), std::string::npos) << kind.err;
    // There is no ninth entry, so this is a missing device, exit 3, not a usage error.
    EXPECT_EQ(Ctl({"--demo", "--device=9", "status"}).code, 3);
    EXPECT_EQ(Record(), before);

    // Entries are typed as status prints them, from 1; JSON keeps the index from 0.
    ctltest::CtlOutcome text = Ctl({"--demo", "status", "--device", "mouse"});
    ASSERT_EQ(text.code, 0) << text.err;
    // A starts-with test: the status output must begin with the chosen entry, numbered 1.
    EXPECT_EQ(text.out.rfind("entry 1: mouse", 0), 0u) << text.out;
    ctltest::CtlOutcome json = Ctl({"--demo", "--json", "--device=1", "dpi", "1", "1600"});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(ctltest::JsonLines(json.out).at(0)["entry"].asInt(), 0);
    EXPECT_NE(Record(), before);
}

TEST_F(DeviceOptionTest, AScriptLineCarriesItsOwnChoiceForThatLineOnly) {
    const std::string path = home.Path() + "script.txt";
    std::ofstream(path) << "dpi 1 800 --device pad\n"
                           "--device 1 dpi 1 1200\n"
                           "dpi 1 1600\n";
    ctltest::CtlOutcome o = Ctl({"--demo", "--json", "script", path});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("script.txt:1: failed with exit code 2"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("script.txt:2:"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("script.txt:3:"), std::string::npos) << o.err;
    // The whole run's --device holds for every line that names none.
    o = Ctl({"--demo", "--device", "pad", "script", path});
    EXPECT_NE(o.err.find("script.txt:3: failed with exit code 2"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace q417::cli
