// The keyboard device against the emulated keyboard: the synchronisation, which edits reach the
// keyboard and where, failed reads, the custom colour pages, and its notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <vector>

#include <json/json.h>

#include "KeyboardDeviceFixture.h"
#include "transport/CommandResult.h"

namespace q417::test {
namespace {

using Keyboard = KeyboardDeviceFixture;

TEST_F(Keyboard, SynchroniseReadsTheTablesThenTheCurrentRecordAndFindsEveryKey) {
    ConnectCable();
    EXPECT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    std::vector<uint8_t> codes;
    for (const auto& e : bus->CommandLog(emuId)) {
        // Runs of one code collapse to one entry, so a command sent as several frames counts once:
        // a log of 01, 03, 03, 07 becomes 01, 03, 07.
        if (codes.empty() || codes.back() != e.code) {
            codes.push_back(e.code);
        }
    }
    const std::vector<uint8_t> expected{0x01, 0x03, 0x07, 0x1B, 0x02, 0x05};
    EXPECT_EQ(codes, expected);
    // The first read fetches the one-byte profile number and the second the 34-byte record, both
    // at offset 0.
    const auto reads = Frames(0x05);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].length, 1);
    EXPECT_EQ(reads[0].offset, 0);
    EXPECT_EQ(reads[1].length, 34);
    EXPECT_EQ(reads[1].offset, 0);

    const KeyMaps maps = Run([&] { return kb().Maps(); });
    EXPECT_EQ(maps.N, emu::kKeyboardKeyCount);
    // A logical key without a factory position must map to no table entry; every other key must
    // map to its factory position and that position's LED.
    for (std::size_t key = 0; key < kKeyboardLogicalKeys; ++key) {
        const auto position = emu::KeyboardFirmware::FactoryPosition(key);
        ASSERT_EQ(maps.TableOf(key).has_value(), position.has_value()) << "key " << key;
        if (position) {
            EXPECT_EQ(maps.TableOf(key), *position);
            EXPECT_EQ(maps.LedOf(key), emu::KeyboardFirmware::FactoryLed(*position));
        }
    }
    const DeviceSnapshot s = Run([&] { return kb().MakeSnapshot(); });
    ASSERT_TRUE(s.keyboard);
    EXPECT_TRUE(s.keyboard->unplacedKeys.empty());
    EXPECT_TRUE(s.keyboard->recordRead);
}

// A polling or lock edit goes out as a single 34-byte record write; the read-back shows polling in
// byte 22 and the Windows lock in byte 21.
TEST_F(Keyboard, LockAndPollingEditsWriteOneRecordWhereItWasReadDelayWritesNothing) {
    ConnectCable();
    Run([&] { return kb().Synchronise(); });
    bus->ClearCommandLog(emuId);
    bool written = false;
    CTavrenixKeyboardDevice::SettingsEdit edit;
    edit.polling = 3;
    edit.winLock = true;
    EXPECT_EQ(Run([&] { return kb().EditSettings(edit, &written); }), kResultOk);
    EXPECT_TRUE(written);
    const auto writes = Frames(0x06);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].length, 34);
    EXPECT_EQ(writes[0].offset, 0);
    EXPECT_EQ(Record(0)[22], 3);
    EXPECT_EQ(Record(0)[21], 1);

    bus->ClearCommandLog(emuId);
    CTavrenixKeyboardDevice::SettingsEdit delay;
    delay.delay = 2;
    delay.repeat = 9;
    EXPECT_EQ(Run([&] { return kb().EditSettings(delay, &written); }), kResultOk);
    EXPECT_FALSE(written);
    EXPECT_TRUE(bus->CommandLog(emuId).empty()) << "repeat and delay are the host's";
    const std::string file = ProfileFile(kb());
    // The match depends on the JSON writer's " : " separator; the first 400 characters of the file
    // are printed when it fails.
    EXPECT_NE(file.find("\"RepeatDelay\" : 2"), std::string::npos) << file.substr(0, 400);

    CTavrenixKeyboardDevice::SettingsEdit bad;
    bad.polling = 5;
    bad.winLock = false;
    // Polling 5 is refused, and the whole edit with it: the lock stays at 1 in the record and the
    // file is unchanged.
    EXPECT_EQ(Run([&] { return kb().EditSettings(bad, &written); }), kResultBadArgument);
    EXPECT_EQ(ProfileFile(kb()), file);
    EXPECT_EQ(Record(0)[21], 1);
}

TEST_F(Keyboard, AfterTheProfileButtonEditsGoToTheKeyboardsNewSlot) {
    ConnectCable();
    Run([&] { return kb().Synchronise(); });
    ASSERT_TRUE(OpenNotifications(kb(), emuId));
    const std::vector<uint8_t> record0 = Record(0);
    ASSERT_TRUE(bus->PressButton(emuId, emu::kKeyboardProfileButton));
    // The slot changes only after the button's notification is handled, hence the wait.
    ASSERT_TRUE(Eventually([&] { return Run([&] { return kb().RecordSlot(); }) == 1; }));
    const std::vector<uint8_t> record1 = Record(1);

    CTavrenixKeyboardDevice::SettingsEdit edit;
    edit.sixKey = true;
    EXPECT_EQ(Run([&] { return kb().EditSettings(edit); }), kResultOk);
    // The profile switch of the manager writes the same way.
    EXPECT_EQ(Run([&] { return kb().WriteProfileRecord(0, 0, 1, 0, 0); }), kResultOk);
    const auto writes = Frames(0x06);
    ASSERT_EQ(writes.size(), 2u);
    // Record 1 starts at offset 33, the last byte of record 0, so both records share memory byte
    // 33.
    EXPECT_EQ(writes[0].offset, 33);
    EXPECT_EQ(writes[1].offset, 33);
    const std::vector<uint8_t> after1 = Record(1);
    // Byte 20 is where the six-key flag from this edit lands.
    EXPECT_EQ(after1[20], 1);
    EXPECT_EQ(after1[0], record1[0]) << "byte 0 as read (record 0's last byte)";
    const std::vector<uint8_t> after0 = Record(0);
    // Memory byte 0 holds the profile number, so a write to record 1 must leave it at 1.
    EXPECT_EQ(after0[0], 1) << "the keyboard stays on profile 1";
    // Bytes 1 to 32 are compared: byte 0 is the profile number and byte 33 belongs to record 1 as
    // well.
    EXPECT_TRUE(std::equal(record0.begin() + 1, record0.end() - 1, after0.begin() + 1))
        << "profile 0's record was overwritten";
}

TEST_F(Keyboard, ARecordWriteBeforeAnyReadReadsFirstAndSendsNothingWhenThatFails) {
    ConnectCable();
    // No Synchronise here, so the device has never read the record it is about to write.
    WithKeyboard([](emu::KeyboardFirmware& f) { f.Record(0)[10] = 0x5A; });
    EXPECT_EQ(Run([&] { return kb().WriteProfileRecord(0, 0, 1, 0, 0); }), kResultOk);
    const auto log = bus->CommandLog(emuId);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().code, 0x05) << "the record is read before it is written";
    // Byte 10 is not set by the host, so 0x5A only survives if the written record came from the
    // read.
    EXPECT_EQ(Record(0)[10], 0x5A) << "a byte the host keeps went out as read";

    // A second keyboard object on the same keyboard whose reads fail never writes.
    CTavrenixKeyboardDevice& other = MakeDevice("other");
    Connect(other, emuId, false);
    bus->ClearCommandLog(emuId);
    // The fault's second field is the number of frames let through first, as the skip loop further
    // down shows, so the reply goes missing from the first frame on.
    ASSERT_TRUE(bus->InjectFault(emuId, emu::Fault{emu::FaultKind::NoReply, 0, 4}));
    // `other` has not read the record either, so it must read first; the failed read has to stop
    // the write, so no 0x06 frame may appear.
    EXPECT_NE(Run([&] { return other.WriteProfileRecord(0, 0, 1, 0, 0); }, &other), kResultOk);
    EXPECT_TRUE(Frames(0x06).empty());
}

TEST_F(Keyboard, AfterASynchronisationWhoseReadFailedAWriteReadsFirst) {
    ConnectCable();
    ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    // The keyboard comes back (a new synchronisation) but answers nothing: the record read
    // before belongs to whatever it held then and must not go out over what it holds now.
    ASSERT_TRUE(bus->InjectFault(emuId, emu::Fault{emu::FaultKind::NoReply, 0, 6}));
    // This failed synchronisation must discard the record that the first one read.
    EXPECT_NE(Run([&] { return kb().Synchronise(); }), kResultOk);
    ASSERT_TRUE(bus->ClearFaults(emuId));
    bus->ClearCommandLog(emuId);
    EXPECT_EQ(Run([&] { return kb().WriteCurrentRecord(); }), kResultOk);
    const auto log = bus->CommandLog(emuId);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().code, 0x05) << "the record is read again before it is written";
}

TEST_F(Keyboard, AFailedRecordWriteIsReportedAsTheFailure) {
    ConnectCable();
    Run([&] { return kb().Synchronise(); });
    // Begin passes, the memory write is refused.
    ASSERT_TRUE(bus->InjectFault(emuId, emu::Fault{emu::FaultKind::Status, 1, 1, 0xFF}));
    // The refused status comes back as its own result code instead of a generic failure.
    EXPECT_EQ(Run([&] { return kb().WriteCurrentRecord(); }), kResultStatusFF);
}

TEST_F(Keyboard, EachFailedReadLeavesTheProfileFileAndTheMapsAsTheyWere) {
    ConnectCable();
    ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    const std::string file = ProfileFile(kb());
    const KeyMaps maps = Run([&] { return kb().Maps(); });
    const KeyboardRecord record = Run([&] { return kb().LastRecord(); });
    // The keyboard's record changes: a read that went wrong must not put anything in its place.
    WithKeyboard([](emu::KeyboardFirmware& f) {
        f.Record(0)[emu::kbrec::kRed] = 0x11;
        f.Record(0)[emu::kbrec::kWinLock] = 1;
    });
    // Frames of a read: the profile number, then the record.
    for (uint32_t skip = 0; skip < 2; ++skip) {
        for (emu::FaultKind kind : {emu::FaultKind::NoReply, emu::FaultKind::Status}) {
            ASSERT_TRUE(bus->InjectFault(emuId, emu::Fault{kind, skip, 1, 0xFF}));
            EXPECT_NE(Run([&] { return kb().ReadProfileRecord(); }), kResultOk);
            ASSERT_TRUE(bus->ClearFaults(emuId));
            EXPECT_EQ(ProfileFile(kb()), file) << "skip " << skip;
            // LastRecord still matches the record read by the earlier synchronisation, not the
            // changed firmware.
            EXPECT_EQ(Run([&] { return kb().LastRecord(); }), record);
        }
    }
    // A profile number no keyboard has is a failed read too.
    WithKeyboard([](emu::KeyboardFirmware& f) { f.Memory()[0] = 200; });
    EXPECT_NE(Run([&] { return kb().ReadProfileRecord(); }), kResultOk);
    EXPECT_EQ(ProfileFile(kb()), file);
    // Putting profile 0 back lets the synchronisation reads below get past the profile number.
    WithKeyboard([](emu::KeyboardFirmware& f) { f.Memory()[0] = 0; });

    // Information block, key table and attributes: the maps stay.
    for (uint32_t skip = 1; skip < 4; ++skip) {
        ASSERT_TRUE(bus->InjectFault(emuId, emu::Fault{emu::FaultKind::Status, skip, 1, 0xFF}));
        EXPECT_NE(Run([&] { return kb().SyncFromDevice(); }), kResultOk);
        ASSERT_TRUE(bus->ClearFaults(emuId));
        const KeyMaps now = Run([&] { return kb().Maps(); });
        EXPECT_EQ(now.keyToTable, maps.keyToTable) << "skip " << skip;
        EXPECT_EQ(now.keyToLed, maps.keyToLed);
        EXPECT_EQ(now.N, maps.N);
    }
    EXPECT_EQ(ProfileFile(kb()), file);
}

TEST_F(Keyboard, AKeyCountNoKeyboardHasKeepsTheMapsAndEndsTheTransaction) {
    ConnectCable();
    ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    const KeyMaps maps = Run([&] { return kb().Maps(); });
    // Both 0 and 200 are key counts the device rejects, each tried from a cleared log.
    for (uint8_t n : {uint8_t{0}, uint8_t{200}}) {
        WithKeyboard([n](emu::KeyboardFirmware& f) { f.Info()[5] = n; });
        bus->ClearCommandLog(emuId);
        EXPECT_NE(Run([&] { return kb().SyncFromDevice(); }), kResultOk);
        EXPECT_EQ(Run([&] { return kb().Maps(); }).keyToLed, maps.keyToLed);
        // The count is checked before any table read is sent, yet the transaction is still closed
        // with one 0x02 frame.
        EXPECT_EQ(Frames(0x07).size(), 0u) << "no table read for " << int(n) << " keys";
        EXPECT_EQ(Frames(0x02).size(), 1u) << "the transaction is ended";
    }
}

TEST_F(Keyboard, AbsurdProfileValuesAreShownClampedAndWrittenInRangeAndTheFileWaitsForAnEdit) {
    ConnectCable();
    ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    const std::string path = Run([&] { return kb().GetProfileLabel(); });
    {
        Json::Value document;
        std::ifstream in(path);
        in >> document;
        Json::Value& element = document["Device"][0];
        element["SystemStages"]["PollingRate"] = 9;
        element["SystemStages"]["RepeatDelay"] = 7;
        element["SystemStages"]["WinFlag"] = 2;
        element["LightInfo"]["SelectItem"] = 200;
        element["LightInfo"]["CustomGroup"] = 12;
        element["LightInfo"]["Speed"] = 9;
        element["LightInfo"]["Light"] = 9;
        // The profile is rewritten in place with values outside every range the page offers.
        std::ofstream out(path, std::ios::trunc);
        out << document;
    }
    const std::string file = ProfileFile(kb());
    // Loading must not rewrite the file; the clamped values stay in memory until an edit saves
    // them.
    ASSERT_EQ(Run([&] { return kb().LoadFromProfile(); }), 1);
    EXPECT_EQ(ProfileFile(kb()), file) << "loading wrote the file";
    const DeviceSnapshot s = Run([&] { return kb().MakeSnapshot(); });
    EXPECT_EQ(s.keyboard->page.pollingOption, 0);
    EXPECT_EQ(s.keyboard->page.delayOption, 0);
    EXPECT_FALSE(s.keyboard->page.winLock);
    EXPECT_EQ(s.keyboard->customGroup, 0);
    EXPECT_EQ(s.light.effect, 0);
    // Clamped speed and brightness both show as 4 here; below, the speed goes out as 0 in the
    // record while brightness stays 4.
    EXPECT_EQ(s.light.speed, 4);
    EXPECT_EQ(s.light.brightness, 4);

    EXPECT_EQ(Run([&] { return kb().WriteCurrentRecord(); }), kResultOk);
    const std::vector<uint8_t> record = Record(0);
    EXPECT_EQ(record[emu::kbrec::kPolling], 0);
    EXPECT_EQ(record[emu::kbrec::kWinLock], 0);
    EXPECT_EQ(record[emu::kbrec::kCustomGroup], 0);
    EXPECT_EQ(record[emu::kbrec::kBrightness], 4);
    EXPECT_EQ(record[emu::kbrec::kSpeed], 0);
}

// --- Custom colour pages ----------------------------------------------------------------------

class KeyboardCustom : public Keyboard {
protected:
    void SetUpCustom(int group) {
        ConnectCable();
        ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
        // The lambda returns 0 only so that Run has a value to unwrap.
        Run([&] {
            LightState light = kb().GetLightSettings();
            light.effect = kKeyboardCustomEffect;
            kb().SetLightSettings(light);
            return 0;
        });
        ASSERT_EQ(Run([&] { return kb().ChooseCustomGroup(group); }), kResultOk);
    }
    // Assumes the key has a factory position; the dereference is unchecked.
    static int Led(int key) {
        return emu::KeyboardFirmware::FactoryLed(*emu::KeyboardFirmware::FactoryPosition(key));
    }
};

TEST_F(KeyboardCustom, BothPageWritersSendThePlainColours) {
    SetUpCustom(2);
    // Choosing a group writes the group number into the record as well as selecting the page.
    EXPECT_EQ(Record(0)[emu::kbrec::kCustomGroup], 2);
    // The profile's alpha for key 64 is a screen value of 0: the colour still goes out whole.
    Run([&] {
        // 170 is the keyboard's key count, the same bound the paint burst below checks.
        std::vector<RgbaColor> colours = kb().Profile().GetCustomLightColors(2, 170);
        colours[64] = RgbaColor{0x80, 0x40, 0x20, 0};
        colours[65] = RgbaColor{0x10, 0x20, 0x30, 100};
        kb().Profile().SetCustomLightColors(colours, 2);
        return kb().WriteCustomGroupFromProfile();
    });
    const std::vector<uint8_t> fromProfile = Page(2);
    const int led = Led(64);
    // A page holds three bytes per LED, red then green then blue: LED 10 uses bytes 30, 31 and 32.
    EXPECT_EQ(fromProfile[3 * led], 0x80);
    EXPECT_EQ(fromProfile[3 * led + 1], 0x40);
    EXPECT_EQ(fromProfile[3 * led + 2], 0x20);

    // Scribbling 0xCC over the page shows that WriteCustomGroup rewrites it from the device's
    // colours, giving the same page the profile writer sent.
    WithKeyboard([](emu::KeyboardFirmware& f) { std::fill_n(f.Page(2).begin(), 366, 0xCC); });
    EXPECT_EQ(Run([&] { return kb().WriteCustomGroup(); }), kResultOk);
    EXPECT_EQ(Page(2), fromProfile);
}

TEST_F(KeyboardCustom, PaintingAKeyWritesItsLedAndKeepsBytesNoKeyMapsTo) {
    // Key 64's position carries another code (an earlier apply), so its LED is no key's.
    ConnectCable();
    const int position = *emu::KeyboardFirmware::FactoryPosition(64);
    const int freeLed = emu::KeyboardFirmware::FactoryLed(static_cast<uint8_t>(position));
    WithKeyboard([&](emu::KeyboardFirmware& f) {
        // Key-table entries are three bytes per position, the code in the third; a code no key has
        // leaves key 64 unplaced.
        f.KeyTable()[3 * position + 2] = 0x99;
        // These bytes sit at an LED no key maps to, so a page write has to send them back as read.
        f.Page(3)[3 * freeLed] = 0xAB;
        f.Page(3)[3 * freeLed + 1] = 0xCD;
    });
    ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    const DeviceSnapshot s = Run([&] { return kb().MakeSnapshot(); });
    EXPECT_EQ(s.keyboard->unplacedKeys, std::vector<int>{64});
    Run([&] {
        LightState light = kb().GetLightSettings();
        light.effect = kKeyboardCustomEffect;
        kb().SetLightSettings(light);
        return 0;
    });
    ASSERT_EQ(Run([&] { return kb().ChooseCustomGroup(3); }), kResultOk);
    Run([&] {
        kb().SetPickerColour(0xFF, 0x00, 0x00);
        return kb().PaintKey(0);
    });
    const std::vector<uint8_t> page = Page(3);
    EXPECT_EQ(page[3 * Led(0)], 0xFF);
    EXPECT_EQ(page[3 * Led(0) + 1], 0x00);
    EXPECT_EQ(page[3 * freeLed], 0xAB) << "a byte no key maps to was zeroed";
    EXPECT_EQ(page[3 * freeLed + 1], 0xCD);
    // The paint is in the profile too.
    EXPECT_EQ(Run([&] { return kb().Profile().GetCustomLightColors(3, 170)[0].red; }), 0xFF);
}

TEST_F(KeyboardCustom, APaintBurstGoesOutInOnePageWriteEachKeyWithItsOwnColour) {
    SetUpCustom(1);
    bus->ClearCommandLog(emuId);
    using Paint = CTavrenixKeyboardDevice::KeyPaint;
    // Each paint is a key number then red, green and blue.
    const std::vector<Paint> paints{{0, 0xFF, 0x00, 0x00}, {64, 0x00, 0xFF, 0x00}};
    ASSERT_EQ(Run([&] { return kb().PaintKeys(paints); }), kResultOk);
    // The burst is sent as one transaction, so exactly one closing 0x02 frame.
    EXPECT_EQ(Frames(0x02).size(), 1u) << "one transaction for the whole burst";
    const std::vector<uint8_t> page = Page(1);
    EXPECT_EQ(page[3 * Led(0)], 0xFF);
    EXPECT_EQ(page[3 * Led(64) + 1], 0xFF);
    EXPECT_EQ(page[3 * Led(64)], 0x00);
    EXPECT_EQ(Run([&] { return kb().Profile().GetCustomLightColors(1, 170)[64].green; }), 0xFF);

    // A key outside the keyboard's 170 refuses the whole burst: nothing painted, nothing sent.
    const auto before = Run([&] { return kb().Profile().GetCustomLightColors(1, 170)[5].red; });
    bus->ClearCommandLog(emuId);
    // Key 170 is one past the last valid index 169; the valid key 5 in the same burst is dropped
    // too.
    const std::vector<Paint> bad{{5, 1, 2, 3}, {170, 1, 2, 3}};
    EXPECT_NE(Run([&] { return kb().PaintKeys(bad); }), kResultOk);
    EXPECT_TRUE(bus->CommandLog(emuId).empty());
    EXPECT_EQ(Run([&] { return kb().Profile().GetCustomLightColors(1, 170)[5].red; }), before);
}

TEST_F(KeyboardCustom, TheRecordsGroupIsTheOneReadAndAFailedPageReadKeepsTheColours) {
    SetUpCustom(1);
    // The keyboard moves to group 4 itself, with colours of its own.
    WithKeyboard([&](emu::KeyboardFirmware& f) {
        // The record now names group 4, and the next read must fetch that page rather than the
        // group chosen in SetUpCustom.
        f.Record(0)[emu::kbrec::kCustomGroup] = 4;
        f.Page(4)[3 * Led(0)] = 0x42;
    });
    EXPECT_EQ(Run([&] { return kb().ReadProfileRecord(); }), kResultOk);
    EXPECT_EQ(Run([&] { return kb().Profile().GetCustomLightColors(4, 170)[0].red; }), 0x42);
    const std::string file = ProfileFile(kb());

    WithKeyboard([&](emu::KeyboardFirmware& f) { f.Page(4)[3 * Led(0)] = 0x43; });
    // The page is the third read (profile number, record, page).
    ASSERT_TRUE(bus->InjectFault(emuId, emu::Fault{emu::FaultKind::NoReply, 2, 1}));
    // The result is ignored; only the colours and the file kept are checked.
    Run([&] { return kb().ReadProfileRecord(); });
    EXPECT_EQ(Run([&] { return kb().Profile().GetCustomLightColors(4, 170)[0].red; }), 0x42);
    EXPECT_EQ(ProfileFile(kb()), file);
}

TEST_F(KeyboardCustom, AFailedPageWriteIsReportedAsTheFailure) {
    SetUpCustom(1);
    // Begin passes, the page's first frame is refused.
    ASSERT_TRUE(bus->InjectFault(emuId, emu::Fault{emu::FaultKind::Status, 1, 1, 0xFF}));
    EXPECT_EQ(Run([&] { return kb().WriteCustomGroup(); }), kResultStatusFF);
}

TEST_F(KeyboardCustom, ThePictureShowsTheGroupsColoursAtTheBrightnessLevel) {
    SetUpCustom(0);
    Run([&] {
        kb().SetPickerColour(0x10, 0x20, 0x30);
        kb().PaintKey(5);
        LightState light = kb().GetLightSettings();
        light.brightness = 1;
        kb().SetLightSettings(light);
        kb().StartLightWorker();
        return 0;
    });
    EXPECT_TRUE(Eventually([&] {
        // With brightness level 1 the painted colour shows with alpha 80; at level 4 below it
        // shows with 255.
        return kb().GetKeyColour(5) == KeyColour{0x10, 0x20, 0x30, 80};
    }));
    // The static effect in its fixed colour: that colour at that level, on every key.
    Run([&] {
        LightState light = kb().GetLightSettings();
        light.effect = 6;
        light.multiColour = 0;
        light.red = 0xFF, light.green = 0, light.blue = 0;
        light.brightness = 4;
        kb().SetLightSettings(light);
        return 0;
    });
    EXPECT_TRUE(Eventually([&] { return kb().GetKeyColour(5) == KeyColour{0xFF, 0, 0, 255}; }));
    // Key 169 is the last key, checked to show every key takes the fixed colour.
    EXPECT_EQ(kb().GetKeyColour(169), (KeyColour{0xFF, 0, 0, 255}));
}

TEST_F(Keyboard, AKeysNewCodeGoesToItsPositionInTheKeyTable) {
    ConnectCable();
    ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    const int position = *emu::KeyboardFirmware::FactoryPosition(64);
    KeyAssignmentEntry entry = Run([&] { return kb().KeyEntries()[64]; });
    entry.current.type = 0x20;
    entry.current.param1 = 0x00;
    // The type goes in the entry's first byte and the code in its third; the middle byte is 0.
    entry.current.param2 = 0x05;  // "b" on the "a" key
    ASSERT_TRUE(Run([&] { return kb().StoreKeyAssignment(64, entry).has_value(); }));
    EXPECT_EQ(Run([&] { return kb().WriteCurrentKeyTable(0); }), kResultOk);
    std::vector<uint8_t> table;
    WithKeyboard(
        [&](emu::KeyboardFirmware& f) { table.assign(f.KeyTable().begin(), f.KeyTable().end()); });
    EXPECT_EQ(table[3 * position], 0x20);
    EXPECT_EQ(table[3 * position + 2], 0x05);
    // Key 0 kept its code at its own position.
    const int escape = *emu::KeyboardFirmware::FactoryPosition(0);
    // Key 0's position still holds its factory code 0x29, so the write changed only key 64's
    // entry.
    EXPECT_EQ(table[3 * escape + 2], 0x29);
}

// --- Notifications and receivers --------------------------------------------------------------

TEST_F(Keyboard, TheResetKeyOfOneKeyboardAsksForItsResetOnly) {
    ConnectCable();
    CTavrenixKeyboardDevice& second = MakeDevice("second");
    // The second keyboard has its own firmware and cable, so a press on it must reach only
    // `second`.
    const emu::FirmwareId other = bus->AddKeyboard();
    const emu::DeviceId otherCable = bus->PlugCable(other);
    ASSERT_NE(otherCable, emu::kNoDevice);
    Connect(second, otherCable, false);
    ASSERT_TRUE(OpenNotifications(kb(), emuId));
    ASSERT_TRUE(OpenNotifications(second, otherCable));

    ASSERT_TRUE(bus->PressButton(otherCable, emu::kKeyboardResetButton));
    ASSERT_TRUE(Eventually([&] { return Run([&] { return second.ResetRequested(); }, &second); }));
    EXPECT_FALSE(Run([&] { return kb().ResetRequested(); }));
    // Taking the request returns true and clears it, so it does not fire twice.
    EXPECT_TRUE(Run([&] { return second.TakeResetRequest(); }, &second));
    EXPECT_FALSE(Run([&] { return second.ResetRequested(); }, &second));
}

TEST_F(Keyboard, TheWindowsLockButtonIsReadBackIntoTheSettings) {
    ConnectCable();
    Run([&] { return kb().Synchronise(); });
    ASSERT_TRUE(OpenNotifications(kb(), emuId));
    ASSERT_TRUE(bus->PressButton(emuId, emu::kKeyboardWinLockButton));
    // The flag changes only once the press's notification has been read back, hence Eventually.
    EXPECT_TRUE(
        Eventually([&] { return Run([&] { return kb().GetKeyboardSettings().WinFlag(); }) == 1; }));
}

TEST_F(Keyboard, OnItsReceiverAloneTheKeyboardSynchronisesAndWritesGuarded) {
    MakeDevice();
    // A keyboard reached only through its receiver; Connect then uses the channel's wireless
    // interface.
    emuId = bus->PlugReceiver(kKeyboardReceiverProduct, true);
    ASSERT_NE(emuId, emu::kNoDevice);
    Connect(kb(), emuId, true);
    EXPECT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    EXPECT_EQ(Run([&] { return kb().Maps(); }).N, emu::kKeyboardKeyCount);
    CTavrenixKeyboardDevice::SettingsEdit edit;
    edit.polling = 2;
    EXPECT_EQ(Run([&] { return kb().EditSettings(edit); }), kResultOk);
    EXPECT_EQ(Record(0)[22], 2);

    // With the link down the edit fails as no reply, before any write frame is sent.
    ASSERT_TRUE(bus->SetLink(emuId, false));
    bus->ClearCommandLog(emuId);
    edit.polling = 4;
    // `written` starts true so the check shows the call resets it to false.
    bool written = true;
    EXPECT_EQ(Run([&] { return kb().EditSettings(edit, &written); }), kResultNoReply);
    EXPECT_FALSE(written);
    EXPECT_TRUE(Frames(0x06).empty());
    EXPECT_EQ(Run([&] { return kb().CheckLink(); }), 0);
}

}  // namespace
}  // namespace q417::test
