// The keyboard and the pad through q417ctl --demo: status lists them, keyboard settings reach the
// record (and repeat and delay do not), edits stay in the slot the keyboard is on, its own
// buttons show, and the custom colours reach the group's page at the key's LED.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "CliTestUtil.h"
#include "emulator/DemoBus.h"
#include "emulator/KeyboardFirmware.h"

namespace q417::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test gets its own demo bus from MakeDemoBus and its own scratch data home. Every Ctl call
// in one test drives that same bus, so firmware state left by one command is what the next command
// and the Record, Page and Keyboard helpers see.
class KeyboardCommandsTest : public ::testing::Test {
protected:
    // args is taken by value, so prepending "--demo" never alters the caller's vector.
    ctltest::CtlOutcome Ctl(std::vector<std::string> args) {
        args.insert(args.begin(), "--demo");
        return ctltest::RunCtl(args, bus);
    }
    // The arguments end up as "--demo --json ...", since Ctl adds "--demo" in front of the
    // "--json" inserted here. A non-zero exit is a non-fatal failure. Only the last JSON line is
    // returned, or a null Json::Value when nothing was printed.
    Json::Value Json1(std::vector<std::string> args) {
        args.insert(args.begin(), "--json");
        ctltest::CtlOutcome o = Ctl(args);
        EXPECT_EQ(o.code, 0) << o.err;
        std::vector<Json::Value> docs = ctltest::JsonLines(o.out);
        return docs.empty() ? Json::Value() : docs.back();
    }
    template <class Fn>
    auto Keyboard(Fn fn) {
        // result is value-initialised with fn's return type and returned as it stands should the
        // callback not run. This requires that type to be default-constructible and assignable.
        decltype(fn(std::declval<emu::KeyboardFirmware&>())) result{};
        // The callback always runs on the firmware of the bus's main keyboard, whichever keyboard
        // a command targeted.
        bus->WithFirmware<emu::KeyboardFirmware>(bus->MainKeyboard(),
                                                 [&](emu::KeyboardFirmware& k) { result = fn(k); });
        return result;
    }
    // The span is copied into Bytes inside the callback, so the returned bytes do not depend on
    // the firmware's storage once WithFirmware has returned. p is a profile slot, as the calls
    // with CurrentProfile() show.
    Bytes Record(std::size_t p) {
        return Keyboard([&](emu::KeyboardFirmware& k) {
            std::span<std::uint8_t> r = k.Record(p);
            return Bytes(r.begin(), r.end());
        });
    }
    // The same copy for a lighting page. The tests pass the custom group number, which is 2 after
    // "light custom 2".
    Bytes Page(std::size_t g) {
        return Keyboard([&](emu::KeyboardFirmware& k) {
            std::span<std::uint8_t> r = k.Page(g);
            return Bytes(r.begin(), r.end());
        });
    }
    // This is a linear search that returns the first entry whose "kind" matches, or nullptr. The
    // pointer refers into status and is valid only while that value lives.
    const Json::Value* StatusEntry(const Json::Value& status, int kind) {
        for (const Json::Value& e : status["entries"]) {
            if (e["kind"].asInt() == kind) {
                return &e;
            }
        }
        return nullptr;
    }

    // Every test asserts home.Ok() before running any command.
    ctltest::ScratchDataHome home{"q417-ctlkeyboard"};
    std::shared_ptr<emu::EmulatedHidBus> bus = emu::MakeDemoBus();
};

TEST_F(KeyboardCommandsTest, StatusListsTheKeyboardAndThePadOnTheirCables) {
    ASSERT_TRUE(home.Ok());
    const Json::Value status = Json1({"status"});
    // Kind 1 is the keyboard and kind 3 the pad. Both must be visible on a cable and report a
    // light object.
    for (int kind : {1, 3}) {
        const Json::Value* e = StatusEntry(status, kind);
        ASSERT_NE(e, nullptr) << kind << ": " << status;
        EXPECT_TRUE((*e)["visible"].asBool());
        EXPECT_EQ((*e)["connection"].asString(), "cable");
        EXPECT_TRUE((*e)["light"].isObject());
    }
    const Json::Value& settings = (*StatusEntry(status, 1))["settings"];
    // The delay option maps to milliseconds as 250 + 250 × option. For example, option 2 gives
    // 750, which is the value expected later for "delay 2".
    EXPECT_EQ(settings["delayMs"].asInt(), 250 + 250 * settings["delay"].asInt());
    // Plain text status filtered to the pad must still print its light line.
    ctltest::CtlOutcome text = Ctl({"status", "--device", "pad"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("light:"), std::string::npos) << text.out;
}

TEST_F(KeyboardCommandsTest, SettingsWriteTheRecordOnceAndRepeatAndDelayStayInTheProfile) {
    ASSERT_TRUE(home.Ok());
    // Polling and winlock reach the device in one command, which reports written=true.
    Json::Value set = Json1({"keyboard", "polling", "3", "winlock", "on"});
    EXPECT_TRUE(set["written"].asBool());
    EXPECT_EQ(set["settings"]["polling"].asInt(), 3);
    EXPECT_TRUE(set["settings"]["winLock"].asBool());
    // The record the keyboard holds now, as raw reads it through the keyboard's channel.
    Json::Value raw = Json1({"--device", "keyboard", "raw", "0x05", "34", "0", "0"});
    ASSERT_TRUE(raw["reply"].isArray()) << raw;
    EXPECT_EQ(raw["device"]["productId"].asInt(), emu::kWiredKeyboardProductId);
    const Bytes before = Record(0);
    // In the keyboard record, byte 22 holds polling and byte 21 the Windows-lock flag.
    EXPECT_EQ(before[22], 3);
    EXPECT_EQ(before[21], 1);
    EXPECT_EQ(raw["reply"][8 + 22].asInt(), 3);

    // Delay and repeat are profile-only. written is false and the record stays byte-for-byte as
    // before, yet repeat 31 is read back from the profile.
    Json::Value delay = Json1({"keyboard", "delay", "2", "repeat", "31"});
    EXPECT_FALSE(delay["written"].asBool());
    EXPECT_EQ(delay["settings"]["delayMs"].asInt(), 750);
    EXPECT_EQ(Record(0), before);
    EXPECT_EQ(Json1({"keyboard"})["settings"]["repeat"].asInt(), 31);

    // Refused inputs are polling 5, delay 4, repeat 32 (31 is accepted above), a non-boolean
    // value, a missing value, a repeated setting, and the mouse given a keyboard command.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"keyboard", "polling", "5"},
          {"keyboard", "delay", "4"},
          {"keyboard", "repeat", "32"},
          {"keyboard", "6key", "yes"},
          {"keyboard", "polling"},
          {"keyboard", "polling", "1", "polling", "2"},
          {"--device", "mouse", "keyboard", "polling", "1"},
          {"--device", "7", "keyboard", "polling", "1"}}) {
        ctltest::CtlOutcome o = Ctl(bad);
        // Only an unknown device ("7") exits 3. Every other refusal exits 2.
        EXPECT_EQ(o.code, bad[0] == "--device" && bad[1] == "7" ? 3 : 2) << o.err;
    }
    // None of the refused commands reached the record.
    EXPECT_EQ(Record(0), before);
}

TEST_F(KeyboardCommandsTest, AfterTheKeyboardsProfileButtonEditsGoToItsNewSlot) {
    ASSERT_TRUE(home.Ok());
    const Bytes record0 = Record(0);
    Json::Value press = Json1({"demo", "press", "keyboard", "profile"});
    // The keyboard's profile button arrives as event 0x1001, and the command reports that it was
    // seen.
    EXPECT_EQ(press["code"].asInt(), 0x1001);
    EXPECT_TRUE(press["seen"].asBool());
    // The 6-key setting is written after the switch, so it must land in record 1.
    ASSERT_EQ(Json1({"keyboard", "6key", "on"})["written"].asBool(), true);
    EXPECT_EQ(Keyboard([](emu::KeyboardFirmware& k) { return k.CurrentProfile(); }), 1);
    // Offset 0 (record 0's byte 0) is the current profile number; record 0's last byte is
    // record 1's first. Everything between is record 0's own and stays as it was.
    const Bytes after0 = Record(0);
    EXPECT_EQ(after0[0], 1);
    EXPECT_EQ(Bytes(after0.begin() + 1, after0.end() - 1),
              Bytes(record0.begin() + 1, record0.end() - 1));
    // Byte 20 of the current record holds the 6-key flag.
    EXPECT_EQ(Record(1)[20], 1);

    // The keyboard's own Windows-lock button shows in the settings.
    const bool winLock = Json1({"keyboard"})["settings"]["winLock"].asBool();
    // Pressing winlock on the device flips the setting the next "keyboard" call reports.
    EXPECT_TRUE(Json1({"demo", "press", "keyboard", "winlock"})["seen"].asBool());
    EXPECT_NE(Json1({"keyboard"})["settings"]["winLock"].asBool(), winLock);
    // Key 12 is a keyboard button, but dpi is not one, so the press is refused with exit 2.
    EXPECT_EQ(Ctl({"demo", "press", "keyboard", "key", "12"}).code, 0);
    EXPECT_EQ(Ctl({"demo", "press", "keyboard", "dpi"}).code, 2);
}

TEST_F(KeyboardCommandsTest, PaintingAKeyPutsItsColourAtItsLedInTheGroupsPage) {
    ASSERT_TRUE(home.Ok());
    // Key 64 has a factory position, and its LED is derived from that position.
    const auto position = emu::KeyboardFirmware::FactoryPosition(64);
    ASSERT_TRUE(position);
    const std::uint8_t led = emu::KeyboardFirmware::FactoryLed(*position);
    Json::Value keymap = Json1({"keymap"});
    EXPECT_EQ(keymap["keys"][64]["position"].asInt(), *position);
    EXPECT_EQ(keymap["keys"][64]["led"].asInt(), led);
    // Key 18 maps to no LED, which the keymap shows as null.
    EXPECT_TRUE(keymap["keys"][18]["led"].isNull());

    // The custom bar needs the custom effect.
    EXPECT_EQ(Ctl({"--device", "keyboard", "light", "paint", "64", "ff0000"}).code, 1);
    Json::Value effect = Json1({"--device", "keyboard", "light", "set", "effect", "20"});
    EXPECT_EQ(effect["light"]["effect"].asInt(), 20);
    EXPECT_EQ(Json1({"--device", "keyboard", "light", "custom", "2"})["group"].asInt(), 2);
    // Byte 25 of the current profile's record holds the chosen custom group.
    EXPECT_EQ(Record(Keyboard([](emu::KeyboardFirmware& k) { return k.CurrentProfile(); }))[25], 2);
    Json1({"--device", "keyboard", "light", "paint", "64", "ff0000"});
    const Bytes page = Page(2);
    // A page stores 3 bytes per LED, in R, G, B order. LED n's colour sits at 3n, 3n+1 and 3n+2,
    // so ff0000 reads back as FF 00 00.
    EXPECT_EQ(page[3 * led], 0xFF);
    EXPECT_EQ(page[3 * led + 1], 0x00);
    EXPECT_EQ(page[3 * led + 2], 0x00);
    Json::Value shown = Json1({"--device", "keyboard", "light", "custom"});
    EXPECT_EQ(shown["keys"][64]["colour"].asString(), "#ff0000");
    EXPECT_EQ(shown["keys"][64]["led"].asInt(), led);

    // Refused before anything changes; a key without an LED is saved with a warning.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"light", "paint", "170", "ff0000"},
          {"light", "paint", "64", "red"},
          {"light", "custom", "10"},
          {"light", "fill", "12345"}}) {
        std::vector<std::string> line{"--device", "keyboard"};
        line.insert(line.end(), bad.begin(), bad.end());
        EXPECT_EQ(Ctl(line).code, 2) << bad[1] << ' ' << bad[2];
    }
    // Page 2 is unchanged by every refusal.
    EXPECT_EQ(Page(2), page);
    // Key 18 has no LED. The command still exits 0 and warns on stderr, the page is untouched, and
    // the colour is kept in the profile, as the later read shows.
    ctltest::CtlOutcome noLed = Ctl({"--device", "keyboard", "light", "paint", "18", "00ff00"});
    EXPECT_EQ(noLed.code, 0) << noLed.err;
    EXPECT_NE(noLed.err.find("key 18 has no LED"), std::string::npos) << noLed.err;
    EXPECT_EQ(Page(2), page);
    EXPECT_EQ(Json1({"--device", "keyboard", "light", "custom"})["keys"][18]["colour"].asString(),
              "#00ff00");
}

}  // namespace
}  // namespace q417::cli

namespace q417::cli {
namespace {

// keys, assign and apply on the keyboard: a key's code reaches the keyboard's key table; in a
// later session that key is not found by its default code any more, and apply says so.
TEST_F(KeyboardCommandsTest, KeysFollowDeviceAndAChangedKeyIsUnplacedLater) {
    ASSERT_TRUE(home.Ok());
    const auto position = emu::KeyboardFirmware::FactoryPosition(64);
    ASSERT_TRUE(position);
    Json::Value keys = Json1({"--device", "keyboard", "keys"});
    ASSERT_GT(keys["keys"].size(), 64u) << keys;
    EXPECT_EQ(keys["keys"][64]["position"].asInt(), *position);
    // Key 170 is outside the key list, so the assignment is refused before anything is saved.
    EXPECT_EQ(Ctl({"--device", "keyboard", "assign", "170", "key", "0", "5"}).code, 2);
    Json::Value assign = Json1({"--device", "keyboard", "assign", "64", "key", "0", "0x05"});
    EXPECT_TRUE(assign["saved"].asBool());
    EXPECT_EQ(assign["current"]["p2"].asString(), "0x05");
    Json::Value apply = Json1({"--device", "keyboard", "apply"});
    EXPECT_TRUE(apply["unplacedKeys"].empty()) << apply;
    const Bytes table = Keyboard(
        [](emu::KeyboardFirmware& k) { return Bytes(k.KeyTable().begin(), k.KeyTable().end()); });
    // The key table stores 3 bytes per position, with the code in the third. Key 64 at position p
    // has its code at 3p + 2.
    EXPECT_EQ(table[3 * *position + 2], 0x05);

    // A new session reads the table afresh: key 64's default code is gone from it.
    Json::Value keymap = Json1({"keymap"});
    bool unplaced = false;
    for (const Json::Value& k : keymap["unplaced"]) {
        unplaced = unplaced || k.asInt() == 64;
    }
    EXPECT_TRUE(unplaced) << keymap["unplaced"];
    EXPECT_TRUE(keymap["keys"][64]["position"].isNull());
    // A second apply still exits 0. It warns about the key it cannot place, and its unplacedKeys
    // match the keymap's list.
    ctltest::CtlOutcome again = Ctl({"--json", "--device", "keyboard", "apply"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.err.find("warning: apply: key"), std::string::npos) << again.err;
    EXPECT_EQ(ctltest::JsonLines(again.out).at(0)["unplacedKeys"], keymap["unplaced"]);
}

}  // namespace
}  // namespace q417::cli

namespace q417::cli {
namespace {

TEST_F(KeyboardCommandsTest, TheKeyboardOnItsReceiverAndTheDemosWords) {
    ASSERT_TRUE(home.Ok());
    // Unknown demo words exit 2, as does "link on" given the keyboard instead of its receiver.
    EXPECT_EQ(Ctl({"demo", "plug", "lamp"}).code, 2);
    EXPECT_EQ(Ctl({"demo", "notify", "0x0401", "lamp"}).code, 2);
    EXPECT_EQ(Ctl({"demo", "link", "on", "keyboard"}).code, 2);
    // Once the keyboard is unplugged, the keyboard command finds no device and exits 3, the same
    // code as an unknown --device.
    EXPECT_EQ(Ctl({"demo", "unplug", "keyboard"}).code, 0);
    EXPECT_EQ(Ctl({"keyboard"}).code, 3);
    EXPECT_EQ(Json1({"demo", "plug", "kbreceiver"})["product"].asInt(),
              emu::kKeyboardReceiverProductId);
    const Json::Value* kb = nullptr;
    const Json::Value status = Json1({"status"});
    // After the receiver is plugged in, kind 1 is listed again, now on the receiver.
    kb = StatusEntry(status, 1);
    ASSERT_NE(kb, nullptr) << status;
    EXPECT_EQ((*kb)["connection"].asString(), "receiver");
    EXPECT_TRUE((*kb)["visible"].asBool());
    EXPECT_EQ(Json1({"keyboard", "polling", "2"})["settings"]["polling"].asInt(), 2);
    // The polling write reaches byte 22 of the current profile's record through the receiver.
    EXPECT_EQ(Record(Keyboard([](emu::KeyboardFirmware& k) { return k.CurrentProfile(); }))[22], 2);
    EXPECT_EQ(Json1({"demo", "notify", "0x0404", "keyboard"})["device"].asString(), "keyboard");
    // With the receiver's link off, a keyboard notification is refused with exit 1.
    EXPECT_EQ(Ctl({"demo", "link", "off", "kbreceiver"}).code, 0);
    EXPECT_EQ(Ctl({"demo", "notify", "0x0404", "keyboard"}).code, 1);
}

TEST_F(KeyboardCommandsTest, ProfilesAndWatchFollowTheChosenDevice) {
    ASSERT_TRUE(home.Ok());
    EXPECT_EQ(Json1({"--device", "keyboard", "profile", "list"})["kind"].asString(), "keyboard");
    // The pad's profile list refuses a --kind that is not its own.
    EXPECT_EQ(Ctl({"--device", "pad", "profile", "list", "--kind", "mouse"}).code, 2);
    ASSERT_EQ(Ctl({"--device", "keyboard", "profile", "add"}).code, 0);
    Json::Value switched = Json1({"--device", "keyboard", "profile", "switch", "2"});
    // switch takes the profile's 1-based number and reports a 0-based index, so 2 becomes index 1.
    EXPECT_EQ(switched["index"].asInt(), 1);
    EXPECT_EQ(Json1({"profile", "list", "--kind", "keyboard"})["selected"].asInt(), 1);

    // watch tells the keyboard's and the pad's states apart from the mouse's.
    ctltest::CtlOutcome watch = Ctl({"--json", "watch", "800"});
    ASSERT_EQ(watch.code, 0) << watch.err;
    bool keyboard = false;
    bool pad = false;
    // Only "state" events count. The keyboard's state text mentions polling and the pad's mentions
    // a colour.
    for (const Json::Value& e : ctltest::JsonLines(watch.out)) {
        if (e["event"].asString() == "state") {
            const std::string state = e["state"].asString();
            keyboard = keyboard || state.find("polling") != std::string::npos;
            pad = pad || state.find("colour #") != std::string::npos;
        }
    }
    EXPECT_TRUE(keyboard) << watch.out;
    EXPECT_TRUE(pad) << watch.out;
}

}  // namespace
}  // namespace q417::cli

namespace q417::cli {
namespace {

// A profile holding values no control has (polling 9, delay 7) shows them as option 0.
TEST_F(KeyboardCommandsTest, StoredSettingsOutOfRangeShowAsZero) {
    ASSERT_TRUE(home.Ok());
    const Json::Value list = Json1({"profile", "list", "--kind", "keyboard"});
    const std::string path =
        list["folder"].asString() + list["profiles"][0]["id"].asString() + ".Json";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const std::regex polling(R"("PollingRate"\s*:\s*\d+)");
    const std::regex delay(R"("RepeatDelay"\s*:\s*\d+)");
    ASSERT_TRUE(std::regex_search(text, polling));
    // Both stored values are rewritten in the file, outside the program, before the next command
    // reads the profile.
    text = std::regex_replace(text, polling, "\"PollingRate\": 9");
    text = std::regex_replace(text, delay, "\"RepeatDelay\": 7");
    // The temporary stream writes and closes at the end of this statement, before the next command
    // runs.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

    const Json::Value shown = Json1({"keyboard"});
    // Both out-of-range values show as option 0, so delayMs is 250 + 250 × 0 = 250.
    EXPECT_EQ(shown["settings"]["polling"].asInt(), 0);
    EXPECT_EQ(shown["settings"]["delay"].asInt(), 0);
    EXPECT_EQ(shown["settings"]["delayMs"].asInt(), 250);
}

}  // namespace
}  // namespace q417::cli
