/*
 * Translates between Linux input-event codes, HID keyboard usages and rows of the key code and key
 * scan tables. The usage-to-code array is inverted at compile time, so lookups both ways are
 * single array reads. The row functions search kKeyCodeTable linearly, taking the eight modifier
 * usages by their bit and other keys by their usage. The evdev-facing functions chain these steps
 * and rely on a key code table row index also being the matching scan table row index.
 */
#include "input/NativeKeyCodes.h"

#include <array>

#include "input/KeyTables.h"

namespace q417 {

namespace {

// The kernel's HID keyboard mapping (drivers/hid/hid-input.c, hid_keyboard[]): input-event code
// by usage, 0 where the kernel has none.
// clang-format off
constexpr std::array<std::uint8_t, 256> kHidKeyboardToEvdev{
      0,  0,  0,  0, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38,
     50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  2,  3,
      4,  5,  6,  7,  8,  9, 10, 11, 28,  1, 14, 15, 57, 12, 13, 26,
     27, 43, 43, 39, 40, 41, 51, 52, 53, 58, 59, 60, 61, 62, 63, 64,
     65, 66, 67, 68, 87, 88, 99, 70,119,110,102,104,111,107,109,106,
    105,108,103, 69, 98, 55, 74, 78, 96, 79, 80, 81, 75, 76, 77, 71,
     72, 73, 82, 83, 86,127,116,117,183,184,185,186,187,188,189,190,
    191,192,193,194,134,138,130,132,128,129,131,137,133,135,136,113,
    115,114,  0,  0,  0,121,  0, 89, 93,124, 92, 94, 95,  0,  0,  0,
    122,123, 90, 91, 85,  0,  0,  0,  0,  0,  0,  0,111,  0,  0,  0,
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
      0,  0,  0,  0,  0,  0,179,180,  0,  0,  0,  0,  0,  0,  0,  0,
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
      0,  0,  0,  0,  0,  0,  0,  0,111,  0,  0,  0,  0,  0,  0,  0,
     29, 42, 56,125, 97, 54,100,126,164,166,165,163,161,115,114,113,
    150,158,159,128,136,177,178,176,142,152,173,140,  0,  0,  0,  0,
};
// clang-format on

constexpr std::uint8_t kFirstModifierUsage = 0xE0;
// Inclusive range of the eight modifier usages; usage minus kFirstModifierUsage is the modifier's
// bit number, 0 to 7.
constexpr std::uint8_t kLastModifierUsage = 0xE7;

// The inverse: usage by input-event code (0 = none), the lowest usage where several share one.
constexpr std::array<std::uint8_t, 256> MakeEvdevToHid() {
    std::array<std::uint8_t, 256> inverse{};
    // Walks usages from 255 down to 0, so when two usages share a code the lower one is written
    // last and stays.
    for (std::size_t usage = kHidKeyboardToEvdev.size(); usage-- > 0;) {
        const std::uint8_t code = kHidKeyboardToEvdev[usage];
        if (code != 0) {
            inverse[code] = static_cast<std::uint8_t>(usage);
        }
    }
    return inverse;
}
constexpr std::array<std::uint8_t, 256> kEvdevToHid = MakeEvdevToHid();

}  // namespace

std::optional<std::uint8_t> HidUsageOfEvdev(std::uint32_t evdevCode) {
    // Codes of 256 and above fall outside the table, and a 0 entry means no usage maps there, so
    // both give nullopt.
    if (evdevCode == 0 || evdevCode >= kEvdevToHid.size() || kEvdevToHid[evdevCode] == 0) {
        return std::nullopt;
    }
    return kEvdevToHid[evdevCode];
}

std::optional<std::uint32_t> EvdevOfHidUsage(std::uint8_t usage) {
    const std::uint8_t code = kHidKeyboardToEvdev[usage];
    if (code == 0) {
        return std::nullopt;
    }
    return code;
}

std::optional<std::size_t> KeyCodeRowOfHidUsage(std::uint8_t usage) {
    if (usage >= kFirstModifierUsage && usage <= kLastModifierUsage) {
        // Modifier row i carries bit i (left Ctrl 0x01 ... right GUI 0x80).
        const auto bit = static_cast<std::uint8_t>(1u << (usage - kFirstModifierUsage));
        // Looks for the modifier row whose param1 is exactly this bit and whose param2 is 0; usage
        // 0xE2, for example, looks for param1 0x04.
        for (std::size_t i = 0; i < kKeyCodeModifierRows; ++i) {
            if (kKeyCodeTable[i].param1 == bit && kKeyCodeTable[i].param2 == 0) {
                return i;
            }
        }
        return std::nullopt;
    }
    // Usage 0 means no key; without this check it could match an ordinary row whose param2 is 0.
    if (usage == 0) {
        return std::nullopt;
    }
    // Only rows from kKeyCodeFirstKeyRow up to, but not including, kKeyCodeFirstConsumer are
    // searched, and the first match wins.
    for (std::size_t i = kKeyCodeFirstKeyRow; i < kKeyCodeFirstConsumer; ++i) {
        const KeyTableRow& row = kKeyCodeTable[i];
        if (row.type == keytype::kKeyboardKey && row.param1 == 0 && row.param2 == usage) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> HidUsageOfKeyCodeRow(std::size_t row) {
    // A modifier row maps back only when param1 has exactly one bit set: 0x04 gives b = 2 and
    // usage 0xE2, while 0x03 or 0 match no b and give nullopt.
    if (row < kKeyCodeModifierRows) {
        const std::uint8_t bits = kKeyCodeTable[row].param1;
        for (std::uint8_t b = 0; b < 8; ++b) {
            if (bits == (1u << b)) {
                return static_cast<std::uint8_t>(kFirstModifierUsage + b);
            }
        }
        return std::nullopt;
    }
    if (row >= kKeyCodeFirstConsumer) {
        return std::nullopt;
    }
    const KeyTableRow& r = kKeyCodeTable[row];
    // Mirrors the match in KeyCodeRowOfHidUsage, so a row found there maps back to the same usage.
    if (r.type != keytype::kKeyboardKey || r.param1 != 0 || r.param2 == 0) {
        return std::nullopt;
    }
    return r.param2;
}

std::optional<std::size_t> ScanRowOfEvdev(std::uint32_t evdevCode) {
    const std::optional<std::uint8_t> usage = HidUsageOfEvdev(evdevCode);
    if (!usage) {
        return std::nullopt;
    }
    const std::optional<std::size_t> row = KeyCodeRowOfHidUsage(*usage);
    // The key code row doubles as the scan table index, so a row past the scan table's end has no
    // scan data.
    if (!row || *row >= kKeyScanTable.size()) {
        return std::nullopt;
    }
    return row;
}

std::optional<KeyboardHookRecord> HookRecordOfEvdev(std::uint32_t evdevCode) {
    const std::optional<std::size_t> row = ScanRowOfEvdev(evdevCode);
    if (!row) {
        return std::nullopt;
    }
    const KeyScanRow& scan = kKeyScanTable[*row];
    KeyboardHookRecord record;
    record.virtualKey = scan.keyId;
    record.scanCode = scan.scanCode;
    record.flags = scan.extended != 0 ? 1u : 0u;
    return record;
}

std::optional<std::uint32_t> EvdevOfScanRow(std::size_t row) {
    if (row >= kKeyScanTable.size()) {
        return std::nullopt;
    }
    // Goes row to usage to code, the reverse of ScanRowOfEvdev; a usage the kernel array leaves at
    // 0 still ends in nullopt.
    const std::optional<std::uint8_t> usage = HidUsageOfKeyCodeRow(row);
    if (!usage) {
        return std::nullopt;
    }
    return EvdevOfHidUsage(*usage);
}

}  // namespace q417
