#pragma once
// Linux key codes to the key tables' view of a key. A key press reaches us as a Linux input-event
// code (X11 and Wayland keycodes are that code + 8); the kernel's HID keyboard mapping, inverted,
// gives the HID usage, the key code table gives the row (modifiers by their bit), and the scan
// table row of the same index gives the record a Windows keyboard hook would report: virtual key,
// set-1 scan code and the E0 (extended) flag. Scan codes are key positions, not characters.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "input/MacroRecordInput.h"

namespace q417 {

// X11 and Wayland keycodes are Linux input-event codes shifted by this much.
inline constexpr std::uint32_t kXkbKeycodeOffset = 8;

// HID keyboard usage (page 7) the kernel maps to this input-event code; nullopt when none does.
// Where several usages share a code, the lowest wins (so 43 is the backslash key, 0x31).
std::optional<std::uint8_t> HidUsageOfEvdev(std::uint32_t evdevCode);

// The input-event code the kernel gives a HID keyboard usage; nullopt for usages it leaves out.
std::optional<std::uint32_t> EvdevOfHidUsage(std::uint8_t usage);

// Key code table row of a HID keyboard usage: 0xE0-0xE7 give the modifier rows 0-7 by their bit,
// other usages the ordinary key row that carries them; nullopt when no row does.
std::optional<std::size_t> KeyCodeRowOfHidUsage(std::uint8_t usage);

// HID usage of a key code table row (the modifiers' 0xE0-0xE7); nullopt for rows that are not
// keyboard keys.
std::optional<std::uint8_t> HidUsageOfKeyCodeRow(std::size_t row);

// The key scan table row (also the key code table row) of an input-event code; nullopt for 0, a
// code the kernel mapping lacks, or a key without a scan table row.
std::optional<std::size_t> ScanRowOfEvdev(std::uint32_t evdevCode);

// The hook record of an input-event code; nullopt as ScanRowOfEvdev.
std::optional<KeyboardHookRecord> HookRecordOfEvdev(std::uint32_t evdevCode);

// The input-event code of a key scan table row; nullopt for a row past the table.
std::optional<std::uint32_t> EvdevOfScanRow(std::size_t row);

}  // namespace q417
