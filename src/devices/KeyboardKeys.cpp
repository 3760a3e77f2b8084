/*
 * Builds at compile time the default code of each of the 170 logical keys, then finds where a
 * given keyboard holds each key by matching those codes against its key table. BuildKeyMaps
 * produces a KeyMaps from the keyboard's table and attributes. KeyMaps answers lookups both ways:
 * from a key to its table position or LED, and from a position back to a key. UnplacedKeys lists
 * the keys with a real default code that no position matched.
 */
#include "devices/KeyboardKeys.h"

#include <algorithm>

namespace q417 {

namespace {

using Table = std::array<KeyboardKeyCode, kKeyboardLogicalKeys>;

// Keys from `first` to `last` whose codes are type 0x20, param1 0, param2 counting up from `p2`.
constexpr void Run(Table& t, std::size_t first, std::size_t last, std::uint8_t p2) {
    // last is inclusive: Run(t, 1, 15, 0x3A) gives keys 1..15 the param2 values 0x3A..0x48.
    for (std::size_t k = first; k <= last; ++k) {
        t[k] = KeyboardKeyCode{0x20, 0x00, static_cast<std::uint8_t>(p2 + (k - first))};
    }
}

constexpr Table MakeDefaults() {
    Table t{};
    // Every key starts blank, so keys that no later line sets (18-20, 104, 126-169) never match in
    // BuildKeyMaps.
    for (auto& c : t) {
        c = KeyboardKeyCode{0x20, 0x00, 0x00};
    }
    Run(t, 0, 0, 0x29);
    Run(t, 1, 15, 0x3A);
    // Codes with a type other than 0x20, or with a nonzero param1, are set directly, since Run
    // always writes 0x20 00.
    t[16] = {0xA0, 0x1B, 0x00};
    t[17] = {0xA0, 0x24, 0x00};
    Run(t, 21, 21, 0x35);
    Run(t, 22, 31, 0x1E);
    Run(t, 32, 33, 0x2D);
    Run(t, 34, 34, 0x2A);
    Run(t, 35, 37, 0x49);
    Run(t, 38, 41, 0x53);
    Run(t, 42, 42, 0x2B);
    Run(t, 43, 43, 0x14);
    Run(t, 44, 44, 0x1A);
    Run(t, 45, 45, 0x08);
    Run(t, 46, 46, 0x15);
    Run(t, 47, 47, 0x17);
    Run(t, 48, 48, 0x1C);
    Run(t, 49, 49, 0x18);
    Run(t, 50, 50, 0x0C);
    Run(t, 51, 52, 0x12);
    Run(t, 53, 55, 0x2F);
    Run(t, 56, 58, 0x4C);
    Run(t, 59, 61, 0x5F);
    Run(t, 62, 62, 0x32);
    Run(t, 63, 63, 0x39);
    Run(t, 64, 64, 0x04);
    Run(t, 65, 65, 0x16);
    Run(t, 66, 66, 0x07);
    Run(t, 67, 69, 0x09);
    Run(t, 70, 72, 0x0D);
    Run(t, 73, 74, 0x33);
    Run(t, 75, 75, 0x28);
    Run(t, 76, 78, 0x5C);
    Run(t, 79, 80, 0x8A);
    Run(t, 81, 82, 0x90);
    Run(t, 83, 83, 0x88);
    t[84] = {0x20, 0x02, 0x00};
    Run(t, 85, 85, 0x1D);
    Run(t, 86, 86, 0x1B);
    Run(t, 87, 87, 0x06);
    Run(t, 88, 88, 0x19);
    Run(t, 89, 89, 0x05);
    Run(t, 90, 90, 0x11);
    Run(t, 91, 91, 0x10);
    Run(t, 92, 94, 0x36);
    t[95] = {0x20, 0x20, 0x00};
    Run(t, 96, 96, 0x52);
    Run(t, 97, 99, 0x59);
    Run(t, 100, 100, 0x87);
    Run(t, 101, 101, 0x89);
    Run(t, 102, 102, 0x64);
    Run(t, 103, 103, 0x85);
    t[105] = {0x20, 0x01, 0x00};
    t[106] = {0x20, 0x08, 0x00};
    t[107] = {0x20, 0x04, 0x00};
    Run(t, 108, 108, 0x2C);
    t[109] = {0x20, 0x40, 0x00};
    t[110] = {0xA0, 0x01, 0x00};
    Run(t, 111, 111, 0x65);
    t[112] = {0x20, 0x10, 0x00};
    Run(t, 113, 114, 0x50);
    Run(t, 115, 115, 0x4F);
    Run(t, 116, 117, 0x62);
    Run(t, 118, 118, 0x58);
    Run(t, 119, 119, 0x57);
    for (std::size_t k = 120; k <= 124; ++k) {
        // Keys 120-124 get D0 A2 01 through D0 A2 05.
        t[k] = {0xD0, 0xA2, static_cast<std::uint8_t>(0x01 + (k - 120))};
    }
    t[125] = {0x20, 0x80, 0x00};
    return t;
}

// Evaluated at compile time; the reference returned by KeyboardKeyDefaults refers to this object
// for the whole run.
constexpr Table kDefaults = MakeDefaults();

}  // namespace

const std::array<KeyboardKeyCode, kKeyboardLogicalKeys>& KeyboardKeyDefaults() {
    return kDefaults;
}

std::optional<int> KeyMaps::TableOf(std::size_t key) const {
    // Both a key index past 169 and a key with no place give nullopt.
    if (key >= keyToTable.size() || keyToTable[key] == kKeyboardNoPlace) {
        return std::nullopt;
    }
    return keyToTable[key];
}

std::optional<int> KeyMaps::LedOf(std::size_t key) const {
    if (key >= keyToLed.size() || keyToLed[key] == kKeyboardNoPlace) {
        return std::nullopt;
    }
    return keyToLed[key];
}

std::optional<int> KeyMaps::KeyAt(int position) const {
    // Maps never built have N of 0, so every position is refused.
    if (position < 0 || position >= N) {
        return std::nullopt;
    }
    // If two keys were matched to the same position, the lower key index is returned. The cast
    // cannot wrap, because the position is below N, which is at most 170.
    auto it = std::find(keyToTable.begin(), keyToTable.end(), static_cast<std::uint8_t>(position));
    if (it == keyToTable.end()) {
        return std::nullopt;
    }
    return static_cast<int>(it - keyToTable.begin());
}

std::optional<KeyMaps> BuildKeyMaps(std::span<const std::uint8_t> table,
                                    std::span<const std::uint8_t> attributes, int n) {
    // n is checked before anything else, so a refused n yields nullopt even when the table is
    // valid.
    if (n <= 0 || n > kKeyboardMaxPositions) {
        return std::nullopt;
    }
    KeyMaps maps;
    maps.N = n;
    // Only whole 3-byte entries are searched. For example, n of 104 with a 300-byte table searches
    // 100 positions, and keys held past them stay unplaced.
    const std::size_t positions =
        std::min<std::size_t>(static_cast<std::size_t>(n), table.size() / 3);
    const auto& defaults = KeyboardKeyDefaults();
    for (std::size_t j = 0; j < kKeyboardLogicalKeys; ++j) {
        const KeyboardKeyCode& want = defaults[j];
        if (want.IsBlank()) {
            continue;
        }
        // Positions are scanned in order, and the break stops at the first match, so a later
        // duplicate of a code is never used.
        for (std::size_t k = 0; k < positions; ++k) {
            if (table[3 * k] == want.type && table[3 * k + 1] == want.param1 &&
                table[3 * k + 2] == want.param2) {
                maps.keyToTable[j] = static_cast<std::uint8_t>(k);
                // An LED the keyboard does not have would index past its light pages.
                if (k < attributes.size() && attributes[k] < n) {
                    maps.keyToLed[j] = attributes[k];
                }
                break;
            }
        }
    }
    return maps;
}

std::vector<int> UnplacedKeys(const KeyMaps& maps) {
    std::vector<int> keys;
    // Unbuilt maps give an empty list rather than every key with a default code.
    if (maps.N == 0) {
        return keys;
    }
    const auto& defaults = KeyboardKeyDefaults();
    for (std::size_t j = 0; j < kKeyboardLogicalKeys; ++j) {
        if (!defaults[j].IsBlank() && maps.keyToTable[j] == kKeyboardNoPlace) {
            keys.push_back(static_cast<int>(j));
        }
    }
    return keys;
}

}  // namespace q417
