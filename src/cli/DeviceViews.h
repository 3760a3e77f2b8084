#pragma once
// How q417ctl shows what every device kind has: its light setting, the keyboard's settings, a
// record's bytes, colours typed and printed as RRGGBB.
#include <json/json.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "devices/DeviceObserver.h"
#include "lighting/EffectLists.h"

namespace q417::cli {

// "ff0000" or "#FF0000" → {255, 0, 0}; nullopt for anything else.
std::optional<std::array<std::uint8_t, 3>> ParseColour(std::string_view text);
// "#rrggbb".
std::string ColourText(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// "entry 2 (keyboard)": entries counted from 1, as status prints them.
std::string EntryLabel(int entry, const std::string& name);

// The effect-code rule of a device kind.
EffectRange EffectRangeFor(int kind);

// The light a device shows: effect index, its name and device code, brightness, speed,
// direction, multi-colour, colour and (keyboard) custom group.
Json::Value LightJson(const DeviceSnapshot& snapshot, const EffectLists& lists);
std::string LightText(const DeviceSnapshot& snapshot, const EffectLists& lists);

// The record bytes a device last read (empty for a kind without a record).
std::span<const std::uint8_t> LastRecordBytes(const DeviceSnapshot& snapshot);
Json::Value ByteListJson(std::span<const std::uint8_t> bytes);

// The keyboard's settings as its page shows them (the page rules: stored values out of range
// show as option 0).
Json::Value KeyboardSettingsJson(const KeyboardPageView& page);
std::string KeyboardSettingsText(const KeyboardPageView& page);

}  // namespace q417::cli
