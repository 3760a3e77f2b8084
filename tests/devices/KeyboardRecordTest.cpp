// The keyboard's record bytes, its key maps and its page rules, without a keyboard.
#include <gtest/gtest.h>

#include <numeric>

#include "devices/KeyboardKeys.h"
#include "devices/KeyboardPageRules.h"
#include "devices/KeyboardRecord.h"

namespace q417 {
namespace {

// The keyboard's effect list: 31 effects, code = index.
EffectLists KeyboardEffects() {
    // Each of the 31 entries gets a code equal to its index, so a mode number and its code
    // coincide unless a test edits `codes`, as the `odd` list below does.
    EffectLists lists;
    for (int i = 0; i < 31; ++i) {
        lists.codes.push_back(i);
        lists.names.push_back("effect " + std::to_string(i));
        lists.visible.push_back(true);
    }
    return lists;
}

// `p` becomes the record's profile byte: the tests below expect byte 0 to hold `p` whatever the
// raw bytes held, and byte 16 to be cleared.
KeyboardRecord ReadRecord(std::array<uint8_t, kKeyboardRecordSize> raw, int p) {
    return KeyboardRecord::FromRead(raw, p);
}

// What a host that changed nothing writes back for a record it read.
KeyboardRecordValues ValuesOf(const KeyboardRecord& r, const KeyboardSummary& s) {
    KeyboardRecordValues v;
    v.profileByte = r.bytes[0];
    // The light part is rebuilt from the summary alone, so the byte-exact round trip holds only if
    // the summary carries every light byte the composer writes.
    v.light = LightInfo{s.effect, s.brightness, s.speed,      s.direction, s.multiColour,
                        s.red,    s.green,      s.blue,       0,           0,
                        1,        s.zzcc,       s.customGroup};
    // Word two pairs bytes 20 and 22 and word three bytes 19 and 21, in the order the page rules
    // read them (flag then polling, then the two locks); for the round-trip record that is
    // MakeWord(0, 2) and MakeWord(1, 1).
    v.settings.words = {MakeWord(20, 1), MakeWord(r.bytes[20], r.bytes[22]),
                        MakeWord(r.bytes[19], r.bytes[21])};
    return v;
}

TEST(KeyboardRecordCodec, ReadAndWrittenBackUnchangedIsByteExact) {
    std::array<uint8_t, kKeyboardRecordSize> raw{};
    // The bytes count up from 200 in uint8_t arithmetic, so they wrap past 255 to 0.
    std::iota(raw.begin(), raw.end(), uint8_t{200});  // "as read" bytes all distinct
    // Interpreted bytes in range: effect 7, brightness 3, speed 4 − 1, flags, polling 2, group 5.
    raw[1] = 7, raw[2] = 3, raw[3] = 1, raw[4] = 1, raw[5] = 0, raw[6] = 0x12, raw[7] = 0x34,
    raw[8] = 0x56;
    raw[16] = 0, raw[18] = 2, raw[19] = 1, raw[20] = 0, raw[21] = 1, raw[22] = 2, raw[25] = 5;
    const KeyboardRecord r = ReadRecord(raw, 3);
    const KeyboardSummary s = SummariseKeyboardRecord(r, KeyboardEffects(), 0);
    // Byte 0 comes from the profile argument 3, not from raw; speed is read as 4 minus byte 3, so
    // raw 1 gives 3.
    EXPECT_EQ(s, (KeyboardSummary{3, 7, 3, 3, 1, 0, 0x12, 0x34, 0x56, 2, 5}));

    // Composing from the read image with values that change nothing must give back every byte from
    // 1 on; byte 0 is checked against 3 because reading already replaced it.
    const KeyboardRecord out = ComposeKeyboardRecord(r, ValuesOf(r, s), KeyboardEffects());
    EXPECT_EQ(out.bytes[0], 3);
    for (std::size_t i = 1; i < kKeyboardRecordSize; ++i) {
        EXPECT_EQ(out.bytes[i], raw[i]) << "byte " << i;
    }
}

TEST(KeyboardRecordCodec, ReadTakesTheCurrentProfileAndClearsByte16) {
    std::array<uint8_t, kKeyboardRecordSize> raw{};
    raw.fill(0x33);
    const KeyboardRecord r = ReadRecord(raw, 4);
    EXPECT_EQ(r.bytes[0], 4);
    EXPECT_EQ(r.bytes[16], 0);
    EXPECT_EQ(r.bytes[15], 0x33);
    EXPECT_EQ(r.bytes[17], 0x33);
    // A record image with byte 16 set still goes out with 0 there.
    KeyboardRecord image = r;
    image.bytes[16] = 0x77;
    // Composing with default values still forces byte 16 to 0, even when the image carries 0x77
    // there.
    EXPECT_EQ(ComposeKeyboardRecord(image, {}, KeyboardEffects()).bytes[16], 0);
}

TEST(KeyboardRecordCodec, HostDrivenEffectsGoOutAsFEAndFEKeepsTheHostsEffect) {
    const KeyboardRecord image;
    KeyboardRecordValues v;
    v.light.mode = 29;
    // Modes 29 and 30 both go out as 0xFE rather than as their own codes.
    EXPECT_EQ(ComposeKeyboardRecord(image, v, KeyboardEffects()).bytes[1], 0xFE);
    v.light.mode = 30;
    EXPECT_EQ(ComposeKeyboardRecord(image, v, KeyboardEffects()).bytes[1], 0xFE);
    // A list that gives some effect the code 0x1D directly: still 0xFE.
    EffectLists odd = KeyboardEffects();
    // 0x1D is 29, so mode 4 now maps to code 29 and still goes out as 0xFE: the rule follows the
    // code the list gives, not the mode number.
    odd.codes[4] = 0x1D;
    v.light.mode = 4;
    EXPECT_EQ(ComposeKeyboardRecord(image, v, odd).bytes[1], 0xFE);

    KeyboardRecord back = image;
    back.bytes[1] = 0xFE;
    // A read 0xFE names no effect of its own, so the summary keeps the effect passed as the third
    // argument, 29 or 12.
    EXPECT_EQ(SummariseKeyboardRecord(back, KeyboardEffects(), 29).effect, 29);
    EXPECT_EQ(SummariseKeyboardRecord(back, KeyboardEffects(), 12).effect, 12);
}

TEST(KeyboardRecordCodec, UnknownEffectCodesAndModesChangeNothing) {
    KeyboardRecord image;
    image.bytes[1] = 200;  // not in the list
    EXPECT_EQ(SummariseKeyboardRecord(image, KeyboardEffects(), 9).effect, 9)
        << "an unknown code leaves the effect as it was";
    KeyboardRecordValues v;
    v.light.mode = 200;  // a profile's "SelectItem" of 200
    // Mode 200 is past the 31 entries, so no code is found and byte 1 keeps the image's 200.
    EXPECT_EQ(ComposeKeyboardRecord(image, v, KeyboardEffects()).bytes[1], 200)
        << "an effect outside the list keeps byte 1 as read";
}

TEST(KeyboardRecordCodec, AbsurdValuesAreClampedNeverUsedAsIndices) {
    KeyboardRecord image;
    image.bytes[2] = 9;    // brightness
    // 4 − 250 is below 0, so the speed reads as 0; brightness 9 reads as 4, but group 12 reads as
    // 0, not as a maximum.
    image.bytes[3] = 250;  // 4 − speed below 0
    image.bytes[25] = 12;  // group
    const KeyboardSummary s = SummariseKeyboardRecord(image, KeyboardEffects(), 0);
    EXPECT_EQ(s.brightness, 4);
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(s.customGroup, 0);

    KeyboardRecordValues v;
    v.light.brightness = 9;
    v.light.speed = 9;
    v.light.customGroup = 12;
    // Repeat 40, delay 7, flags of 2 and polling 9 are all out of range; each flag and option byte
    // goes out as 0, and speed 9 gives byte 3 the same 0 that speed 4 would.
    v.settings.words = {MakeWord(40, 7), MakeWord(2, 9), MakeWord(2, 3)};
    const KeyboardRecord out = ComposeKeyboardRecord(image, v, KeyboardEffects());
    EXPECT_EQ(out.bytes[2], 4);
    EXPECT_EQ(out.bytes[3], 0);
    EXPECT_EQ(out.bytes[25], 0);
    EXPECT_EQ(out.bytes[19], 0) << "a flag of 2 shows as off and goes out as off";
    EXPECT_EQ(out.bytes[20], 0);
    EXPECT_EQ(out.bytes[21], 0);
    EXPECT_EQ(out.bytes[22], 0) << "polling 9 shows as option 0";
}

// --- Key maps ---------------------------------------------------------------------------------

struct Tables {
    // Three bytes a position: 3 · 170 = 510 fits in 512, while 171 positions would need 513, which
    // is why key counts above 170 are refused.
    std::array<uint8_t, 512> table{};
    std::array<uint8_t, 512> attributes{};
    void Put(int position, KeyboardKeyCode code, uint8_t led) {
        table[3 * position] = code.type;
        table[3 * position + 1] = code.param1;
        table[3 * position + 2] = code.param2;
        attributes[position] = led;
    }
};

TEST(KeyboardKeyMaps, DefaultCodesMatchTheKeyList) {
    const auto& d = KeyboardKeyDefaults();
    EXPECT_EQ(d[0], (KeyboardKeyCode{0x20, 0x00, 0x29}));
    EXPECT_EQ(d[15], (KeyboardKeyCode{0x20, 0x00, 0x48}));
    EXPECT_EQ(d[16], (KeyboardKeyCode{0xA0, 0x1B, 0x00}));
    EXPECT_EQ(d[31], (KeyboardKeyCode{0x20, 0x00, 0x27}));
    EXPECT_EQ(d[110], (KeyboardKeyCode{0xA0, 0x01, 0x00}));
    EXPECT_EQ(d[124], (KeyboardKeyCode{0xD0, 0xA2, 0x05}));
    EXPECT_EQ(d[125], (KeyboardKeyCode{0x20, 0x80, 0x00}));
    int blanks = 0;
    for (const auto& c : d) {
        blanks += c.IsBlank() ? 1 : 0;
    }
    EXPECT_EQ(blanks, 48);  // 18-20, 104 and 126-169
}

TEST(KeyboardKeyMaps, KeyFoundByItsCodeTakesThatPositionsLed) {
    Tables t;
    for (int p = 0; p < 10; ++p) {
        // Positions 0 to 9 hold 20 00 00, the default shared by the 48 blank keys, so only
        // position 7 should match a key.
        t.Put(p, {0x20, 0x00, 0x00}, 0);
    }
    t.Put(7, KeyboardKeyDefaults()[0], 41);
    // The count of 60 makes LED 41 a real LED and positions past 59 not the keyboard's.
    auto maps = BuildKeyMaps(t.table, t.attributes, 60);
    ASSERT_TRUE(maps);
    EXPECT_EQ(maps->TableOf(0), 7);
    EXPECT_EQ(maps->LedOf(0), 41);
    EXPECT_EQ(maps->KeyAt(7), 0);
    // Positions holding 20 00 00 are no key's, although 48 keys have that default.
    EXPECT_FALSE(maps->TableOf(18));
    EXPECT_FALSE(maps->TableOf(169));
    EXPECT_FALSE(maps->KeyAt(0));
}

TEST(KeyboardKeyMaps, FirstPositionWinsAndLedsBeyondTheKeyboardAreNone) {
    Tables t;
    // Key 64's code sits at positions 3 and 5; the map keeps position 3 and its LED 10.
    t.Put(3, KeyboardKeyDefaults()[64], 10);
    t.Put(5, KeyboardKeyDefaults()[64], 11);
    t.Put(6, KeyboardKeyDefaults()[65], 20);  // L = N: no LED
    t.Put(8, KeyboardKeyDefaults()[66], 19);  // L = N − 1: the last LED
    auto maps = BuildKeyMaps(t.table, t.attributes, 20);
    ASSERT_TRUE(maps);
    EXPECT_EQ(maps->TableOf(64), 3);
    EXPECT_EQ(maps->LedOf(64), 10);
    EXPECT_EQ(maps->TableOf(65), 6);
    EXPECT_FALSE(maps->LedOf(65));
    EXPECT_EQ(maps->LedOf(66), 19);
    // A code past position N − 1 is not the keyboard's.
    t.Put(25, KeyboardKeyDefaults()[67], 1);
    EXPECT_FALSE(BuildKeyMaps(t.table, t.attributes, 20)->TableOf(67));
}

TEST(KeyboardKeyMaps, KeyCountsNoKeyboardHasAreRefused) {
    Tables t;
    t.Put(0, KeyboardKeyDefaults()[0], 0);
    // Counts of 0, 171 and 200 give no maps at all, while 170, the most that fits the 512-byte
    // table, does.
    EXPECT_FALSE(BuildKeyMaps(t.table, t.attributes, 0));
    EXPECT_FALSE(BuildKeyMaps(t.table, t.attributes, 200));
    EXPECT_FALSE(BuildKeyMaps(t.table, t.attributes, 171));
    EXPECT_TRUE(BuildKeyMaps(t.table, t.attributes, 170));
    // A short table is searched only as far as it goes.
    EXPECT_FALSE(BuildKeyMaps(std::span(t.table.data(), 2), t.attributes, 170)->TableOf(0));
}

TEST(KeyboardKeyMaps, UnplacedKeysAreTheKeysWithACodeFoundNowhere) {
    Tables t;
    int p = 0;
    // Every non-blank default except key 64 gets its own consecutive position, with its LED equal
    // to that position, so `p` ends as the number of placed keys.
    for (std::size_t k = 0; k < kKeyboardLogicalKeys; ++k) {
        if (!KeyboardKeyDefaults()[k].IsBlank() && k != 64) {
            t.Put(p, KeyboardKeyDefaults()[k], static_cast<uint8_t>(p));
            ++p;
        }
    }
    // Key 64 was given the code of a macro key by an earlier apply.
    t.Put(p, {0xD0, 0xA2, 0x09}, static_cast<uint8_t>(p));
    auto maps = BuildKeyMaps(t.table, t.attributes, p + 1);
    ASSERT_TRUE(maps);
    EXPECT_EQ(UnplacedKeys(*maps), std::vector<int>{64});
    // A default KeyMaps holds no positions, and that yields an empty list rather than every key.
    EXPECT_TRUE(UnplacedKeys(KeyMaps{}).empty()) << "nothing is unplaced before a read";
}

// --- Page rules -------------------------------------------------------------------------------

TEST(KeyboardPage, SettingsShowAsOptionsAndOutOfRangeAsZero) {
    KeyboardSystemStages s;
    // Words read as (repeat, delay option), (six-key flag, polling option) and (W lock, Win lock).
    s.words = {MakeWord(12, 3), MakeWord(1, 4), MakeWord(0, 1)};
    KeyboardPageView v = ComputeKeyboardPage(s, 1, 0);
    EXPECT_EQ(v.repeat, 12);
    EXPECT_EQ(v.delayOption, 3);
    // The delay options shown map 0, 1 and 3 to 250, 500 and 1000 ms.
    EXPECT_EQ(v.delayMs, 1000);
    EXPECT_TRUE(v.sixKey);
    EXPECT_EQ(v.pollingOption, 4);
    EXPECT_FALSE(v.wLock);
    EXPECT_TRUE(v.winLock);

    // Repeat 99 is clamped to the maximum, delay 7 and polling 9 fall back to option 0, and flags
    // of 2 read as off.
    s.words = {MakeWord(99, 7), MakeWord(2, 9), MakeWord(2, 2)};
    v = ComputeKeyboardPage(s, 1, 0);
    EXPECT_EQ(v.repeat, kKeyboardRepeatMax);
    EXPECT_EQ(v.delayOption, 0);
    EXPECT_EQ(v.delayMs, 250);
    EXPECT_EQ(v.pollingOption, 0);
    EXPECT_FALSE(v.sixKey);
    EXPECT_FALSE(v.wLock);
    EXPECT_FALSE(v.winLock);
    EXPECT_EQ(KeyboardDelayMs(1), 500);
}

TEST(KeyboardPage, FnKeyOnPanelOneAndCustomBarInTheCustomEffect) {
    const KeyboardSystemStages s;
    // The second argument is the panel and the third the effect: the Fn key is enabled only on
    // panel 1, and the custom bar only with effect 20 on panel 2.
    EXPECT_TRUE(ComputeKeyboardPage(s, 1, 0).fnKeyEnabled);
    EXPECT_FALSE(ComputeKeyboardPage(s, 2, 0).fnKeyEnabled);
    EXPECT_FALSE(ComputeKeyboardPage(s, 1, 0).customBarEnabled);
    EXPECT_TRUE(ComputeKeyboardPage(s, 2, 20).customBarEnabled);
}

}  // namespace
}  // namespace q417
