#include "input/NativeKeyCodes.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <set>

#include "input/KeyTables.h"
#include "input/MacroRecordKeyTables.h"

namespace q417 {
namespace {

// Every scan table row is reached by some Linux key, and the way back leads to the same row.
TEST(NativeKeyCodesTest, EveryScanRowRoundTrips) {
    std::set<std::uint32_t> codes;
    for (std::size_t row = 0; row < kKeyScanTable.size(); ++row) {
        SCOPED_TRACE(row);
        std::optional<std::uint32_t> evdev = EvdevOfScanRow(row);
        ASSERT_TRUE(evdev.has_value());
        EXPECT_TRUE(codes.insert(*evdev).second) << "two rows share code " << *evdev;
        std::optional<std::uint8_t> usage = HidUsageOfEvdev(*evdev);
        ASSERT_TRUE(usage.has_value());
        EXPECT_EQ(KeyCodeRowOfHidUsage(*usage), row);
        EXPECT_EQ(ScanRowOfEvdev(*evdev), row);
        std::optional<KeyboardHookRecord> record = HookRecordOfEvdev(*evdev);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->virtualKey, kKeyScanTable[row].keyId);
        // The recorder finds the key by its scan code and flag: it must land on this row.
        EXPECT_EQ(KeyAssignmentKeyTables().ScanRow(record->scanCode, record->Extended()), row);
    }
    EXPECT_EQ(EvdevOfScanRow(kKeyScanTable.size()), std::nullopt);
}

struct Expected {
    std::uint32_t evdev;
    std::uint32_t virtualKey;
    std::uint32_t scan;
    bool extended;
    std::string_view nameKey;
};

// Keys that share a scan code and differ in the E0 flag, the left/right pairs and the
// international keys, by the kernel's own key names.
TEST(NativeKeyCodesTest, KnownKeysGiveTheirHookRecords) {
    const Expected cases[] = {
        {KEY_A, 0x41, 0x1E, false, "keyboard_key_A"},
        {KEY_PAUSE, 0x13, 0x45, false, "keyboard_key_Pause"},
        {KEY_NUMLOCK, 0x90, 0x45, true, "keyboard_key_Num Lock"},
        {KEY_SYSRQ, 0x2C, 0x37, true, "keyboard_key_Print Scr"},
        {KEY_KPASTERISK, 0x6A, 0x37, false, "keyboard_key_Num *"},
        {KEY_ENTER, 0x0D, 0x1C, false, "keyboard_key_Enter"},
        {KEY_KPENTER, 0x101, 0x1C, true, "keyboard_key_Num Enter"},
        {KEY_SLASH, 0xBF, 0x35, false, "keyboard_key_/"},
        {KEY_KPSLASH, 0x6F, 0x35, true, "keyboard_key_Num /"},
        {KEY_LEFTCTRL, 0xA2, 0x1D, false, "keyboard_key_LCtrl"},
        {KEY_RIGHTCTRL, 0xA3, 0x1D, true, "keyboard_key_RCtrl"},
        {KEY_LEFTALT, 0xA4, 0x38, false, "keyboard_key_LAlt"},
        {KEY_RIGHTALT, 0xA5, 0x38, true, "keyboard_key_RAlt"},
        {KEY_LEFTSHIFT, 0xA0, 0x2A, false, "keyboard_key_LShift"},
        {KEY_RIGHTSHIFT, 0xA1, 0x36, true, "keyboard_key_RShift"},
        {KEY_LEFTMETA, 0x5B, 0x5B, true, "keyboard_key_LWin"},
        {KEY_RIGHTMETA, 0x5C, 0x5C, true, "keyboard_key_RWin"},
        {KEY_COMPOSE, 0x5D, 0x5D, true, "keyboard_key_App"},
        {KEY_102ND, 0xE2, 0x56, false, "keyboard_key_K45"},
        {KEY_RO, 0xC1, 0x73, false, "keyboard_key_K56"},
        {KEY_YEN, 0xFF, 0x7D, false, "keyboard_key_K14"},
        {KEY_KPCOMMA, 0xC2, 0x7E, false, "keyboard_key_K107"},
        {KEY_MUHENKAN, 0xEB, 0x7B, false, "keyboard_key_K131"},
        {KEY_HENKAN, 0xFF, 0x79, false, "keyboard_key_K132"},
        {KEY_KATAKANAHIRAGANA, 0xFF, 0x70, false, "keyboard_key_K133"},
        {KEY_HANJA, 0xE9, 0x71, false, "keyboard_key_K150"},
        {KEY_HANGEUL, 0xFF, 0x72, false, "keyboard_key_K151"},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.nameKey);
        std::optional<KeyboardHookRecord> record = HookRecordOfEvdev(c.evdev);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->virtualKey, c.virtualKey);
        EXPECT_EQ(record->scanCode, c.scan);
        EXPECT_EQ(record->Extended(), c.extended);
        std::optional<std::size_t> row = ScanRowOfEvdev(c.evdev);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(kKeyCodeTable[*row].nameKey, c.nameKey);
    }
}

TEST(NativeKeyCodesTest, UnknownCodesGiveNothing) {
    // 0, codes the kernel maps from no keyboard usage, keys the tables lack (F13, Power, the
    // Japanese keypad comma), and codes past a byte.
    for (std::uint32_t code :
         {0u, 84u, 240u, 255u, std::uint32_t{KEY_F13}, std::uint32_t{KEY_POWER},
          std::uint32_t{KEY_KPJPCOMMA}, 256u, 0x10000u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(HookRecordOfEvdev(code), std::nullopt);
        EXPECT_EQ(ScanRowOfEvdev(code), std::nullopt);
    }
    // Both backslash usages share code 43; the ANSI one wins.
    EXPECT_EQ(HidUsageOfEvdev(KEY_BACKSLASH), 0x31);
    EXPECT_EQ(KeyCodeRowOfHidUsage(0), std::nullopt);
    EXPECT_EQ(HidUsageOfKeyCodeRow(kKeyCodeFirstConsumer), std::nullopt);
}

}  // namespace
}  // namespace q417
