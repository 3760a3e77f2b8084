/*
 * Formats device state for the command line and parses colour arguments. ParseColour and
 * ColourText convert between "#rrggbb" text and three bytes. LightJson and LightText read the same
 * LightState and resolve the effect name and code from EffectLists using the range chosen by the
 * device kind, so both outputs show the same values. The remaining helpers render the last raw
 * record and keyboard settings as JSON or as a line of text.
 */
#include "cli/DeviceViews.h"

#include <cstdio>

#include "cli/HexFormat.h"
#include "devices/CTavrenixUSBDevice.h"

namespace q417::cli {
namespace {

// The effect number in which a keyboard's custom group takes effect, as the note in LightText
// tells the user.
constexpr int kCustomEffect = 20;

// Returns -1 for any character that is not a hex digit, which makes ParseColour reject the text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// Accepts an optional '#' followed by exactly six hex digits in either case; for example "#FF8000"
// gives 15*16+15=255, 8*16+0=128 and 0, while "fff" is rejected by the length check.
std::optional<std::array<std::uint8_t, 3>> ParseColour(std::string_view text) {
    if (text.starts_with('#')) {
        text.remove_prefix(1);
    }
    if (text.size() != 6) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        rgb[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return rgb;
}

std::string ColourText(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // Eight chars hold '#', six digits and the terminating null; each byte is promoted to int, so
    // %02x always prints two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
    return text;
}

std::string EntryLabel(int entry, const std::string& name) {
    // Entries are stored from 0 but shown from 1, so entry 0 with name "x" gives "entry 1 (x)"; an
    // empty name is left out.
    return "entry " + std::to_string(entry + 1) + (name.empty() ? "" : " (" + name + ")");
}

// Only mouse and keyboard have their own effect ranges; every other kind uses Other.
EffectRange EffectRangeFor(int kind) {
    switch (kind) {
        case kDeviceKindMouse:
            return EffectRange::Mouse;
        case kDeviceKindKeyboard:
            return EffectRange::Keyboard;
        default:
            return EffectRange::Other;
    }
}

Json::Value LightJson(const DeviceSnapshot& snapshot, const EffectLists& lists) {
    const LightState& l = snapshot.light;
    Json::Value j(Json::objectValue);
    j["effect"] = l.effect;
    // effectName and code become null when the effect index is past the name list or EffectCode
    // finds no code for the range.
    j["effectName"] = l.effect < lists.names.size() ? Json::Value(lists.names[l.effect])
                                                    : Json::Value(Json::nullValue);
    const std::optional<std::uint8_t> code =
        EffectCode(lists, l.effect, EffectRangeFor(snapshot.kind));
    j["code"] = code ? Json::Value(*code) : Json::Value(Json::nullValue);
    j["brightness"] = l.brightness;
    j["speed"] = l.speed;
    j["direction"] = l.direction;
    j["multicolour"] = l.multiColour;
    j["colour"] = ColourText(l.red, l.green, l.blue);
    j["group"] = snapshot.keyboard ? Json::Value(snapshot.keyboard->customGroup)
                                   : Json::Value(Json::nullValue);
    return j;
}

std::string LightText(const DeviceSnapshot& snapshot, const EffectLists& lists) {
    const LightState& l = snapshot.light;
    std::string text = "effect " + std::to_string(l.effect);
    if (l.effect < lists.names.size()) {
        text += " '" + lists.names[l.effect] + "'";
    }
    if (std::optional<std::uint8_t> code =
            EffectCode(lists, l.effect, EffectRangeFor(snapshot.kind))) {
        text += " (code " + std::to_string(*code) + ")";
    }
    text += ", brightness " + std::to_string(l.brightness) + ", speed " + std::to_string(l.speed) +
            ", direction " + std::to_string(l.direction) + ", multicolour " +
            std::to_string(l.multiColour) + ", colour " + ColourText(l.red, l.green, l.blue);
    if (snapshot.keyboard) {
        // The note is added when the current effect is not the custom one.
        text += ", custom group " + std::to_string(snapshot.keyboard->customGroup) +
                (l.effect == kCustomEffect ? "" : " (shown in effect 20)");
    }
    return text;
}

// Checks mouse, then keyboard, then pad data; the span points into the snapshot, so the snapshot
// must outlive it, and it is empty when none of the three is present.
std::span<const std::uint8_t> LastRecordBytes(const DeviceSnapshot& snapshot) {
    if (snapshot.mouse) {
        return snapshot.mouse->lastRecord;
    }
    if (snapshot.keyboard) {
        return snapshot.keyboard->lastRecord;
    }
    if (snapshot.pad) {
        return snapshot.pad->lastRecord;
    }
    return {};
}

Json::Value ByteListJson(std::span<const std::uint8_t> bytes) {
    Json::Value list(Json::arrayValue);
    for (std::uint8_t b : bytes) {
        // Json::UInt makes each byte a number in the array rather than a character.
        list.append(Json::UInt(b));
    }
    return list;
}

Json::Value KeyboardSettingsJson(const KeyboardPageView& page) {
    Json::Value j(Json::objectValue);
    j["repeat"] = page.repeat;
    j["delay"] = page.delayOption;
    j["delayMs"] = page.delayMs;
    j["sixKey"] = page.sixKey;
    j["winLock"] = page.winLock;
    j["wLock"] = page.wLock;
    j["polling"] = page.pollingOption;
    return j;
}

std::string KeyboardSettingsText(const KeyboardPageView& page) {
    // onOff yields a C string; the concatenation works because each left operand is already a
    // std::string.
    auto onOff = [](bool on) { return on ? "on" : "off"; };
    return "repeat " + std::to_string(page.repeat) + ", delay " + std::to_string(page.delayOption) +
           " (" + std::to_string(page.delayMs) + " ms), 6key " + onOff(page.sixKey) + ", winlock " +
           onOff(page.winLock) + ", wlock " + onOff(page.wLock) + ", polling " +
           std::to_string(page.pollingOption);
}

}  // namespace q417::cli
