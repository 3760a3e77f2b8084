/*
 * Turns command words into checked numbers and settings. ParseRange reads a whole decimal string
 * within bounds. The settings parser walks NAME VALUE pairs, fills one optional field per name,
 * and stops at the first bad, repeated or unknown pair, with the reason written through why. The
 * key and group parsers are bounds wrappers over the same reader.
 */
#include "cli/KeyboardArgs.h"

#include <charconv>

namespace q417::cli {
namespace {

// Keys are numbered from 0 to kLogicalKeys - 1, so 170 gives 0-169, and groups likewise 0-9.
constexpr int kLogicalKeys = 170;
constexpr int kCustomGroups = 10;

// Accepts only text that is entirely a decimal integer in [lo, hi]. With 0-31, "12" gives 12.
// "12x" fails because end stops short of the text's end, "" fails, and "-1" parses but is below
// lo. A value too large for int sets ec and fails too.
std::optional<int> ParseRange(std::string_view text, int lo, int hi) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lo ||
        value > hi) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<KeyboardSettingsRequest> ParseKeyboardSettings(CliArgs args, std::string* why) {
    KeyboardSettingsRequest r;
    // An odd count means a name lacks its value. Checking it first guarantees that args[i + 1]
    // exists in the loop. No words passes and gives an empty request.
    if (args.size() % 2 != 0) {
        *why =
            "give NAME VALUE pairs: repeat 0-31, delay 0-3, 6key on|off, winlock on|off, "
            "wlock on|off, polling 0-4";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        // A field already set means the name was repeated. When parsing fails, the field is left
        // nullopt and why gets the allowed range.
        auto number = [&](std::optional<int>& field, int hi) {
            if (field) {
                *why = name + " is given twice";
                return false;
            }
            field = ParseRange(value, 0, hi);
            if (!field) {
                *why = name + " '" + value + "' is not 0-" + std::to_string(hi);
            }
            return field.has_value();
        };
        auto flag = [&](std::optional<bool>& field) {
            if (field) {
                *why = name + " is given twice";
                return false;
            }
            if (value != "on" && value != "off") {
                *why = name + " '" + value + "' is neither on nor off";
                return false;
            }
            field = value == "on";
            return true;
        };
        // ok stays false for an unknown name, so the check below ends the parse with the
        // unknown-setting reason.
        bool ok = false;
        if (name == "repeat") {
            ok = number(r.repeat, 31);
        } else if (name == "delay") {
            ok = number(r.delay, 3);
        } else if (name == "polling") {
            ok = number(r.polling, 4);
        } else if (name == "6key") {
            ok = flag(r.sixKey);
        } else if (name == "winlock") {
            ok = flag(r.winLock);
        } else if (name == "wlock") {
            ok = flag(r.wLock);
        } else {
            *why = "unknown setting '" + name + "' (repeat, delay, 6key, winlock, wlock, polling)";
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    return r;
}

std::optional<int> ParseLogicalKey(std::string_view text) {
    return ParseRange(text, 0, kLogicalKeys - 1);
}

std::optional<int> ParseCustomGroup(std::string_view text) {
    return ParseRange(text, 0, kCustomGroups - 1);
}

}  // namespace q417::cli
