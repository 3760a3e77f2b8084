#pragma once
// The keyboard's 170 logical keys: the code each carries by default, and where the keyboard
// holds each one (its key table position and LED position), found by that code.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "profiles/ProfileRecords.h"

namespace q417 {

inline constexpr std::size_t kKeyboardLogicalKeys = 170;
// A key without a key table position or LED.
inline constexpr std::uint8_t kKeyboardNoPlace = 255;
// Most key positions a keyboard can have: a 512-byte key table or light page holds 170.
inline constexpr int kKeyboardMaxPositions = 170;

struct KeyboardKeyCode {
    std::uint8_t type = 0;
    std::uint8_t param1 = 0;
    std::uint8_t param2 = 0;

    // 20 00 00: the code a keyboard never carries (a key this layout does not have).
    bool IsBlank() const { return type == 0x20 && param1 == 0 && param2 == 0; }
    bool operator==(const KeyboardKeyCode&) const = default;
};

// Default code of each logical key.
const std::array<KeyboardKeyCode, kKeyboardLogicalKeys>& KeyboardKeyDefaults();

struct KeyMaps {
    std::array<std::uint8_t, kKeyboardLogicalKeys> keyToTable{};  // kKeyboardNoPlace: none
    std::array<std::uint8_t, kKeyboardLogicalKeys> keyToLed{};    // kKeyboardNoPlace: none
    int N = 0;  // key positions of the keyboard the maps were built for (0: none yet)

    KeyMaps() {
        keyToTable.fill(kKeyboardNoPlace);
        keyToLed.fill(kKeyboardNoPlace);
    }
    std::optional<int> TableOf(std::size_t key) const;
    std::optional<int> LedOf(std::size_t key) const;
    // The logical key at a key table position.
    std::optional<int> KeyAt(int position) const;
};

// Maps from the key table (3 bytes a position) and the attributes (the LED of each position) of a
// keyboard with n positions. Each key takes the first position holding its default code; keys
// whose default is 20 00 00 never match. An attribute that names no LED of the keyboard (L ≥ n)
// gives the key no LED. nullopt for n of 0 or above 170 (no keyboard has such a table).
std::optional<KeyMaps> BuildKeyMaps(std::span<const std::uint8_t> table,
                                    std::span<const std::uint8_t> attributes, int n);

// Keys with a default code of their own that the maps found nowhere: a key whose code an earlier
// apply changed is not found by its default code any more.
std::vector<int> UnplacedKeys(const KeyMaps& maps);

}  // namespace q417
