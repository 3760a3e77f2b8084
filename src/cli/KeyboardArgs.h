#pragma once
// The words of q417ctl's keyboard commands: the settings pairs, logical keys and custom groups.
#include <optional>
#include <string>
#include <string_view>

#include "cli/CliContext.h"

namespace q417::cli {

// "keyboard" pairs; nullopt fields keep what the keyboard has.
struct KeyboardSettingsRequest {
    std::optional<int> repeat;  // 0-31
    std::optional<int> delay;   // 0-3
    std::optional<bool> sixKey;
    std::optional<bool> winLock;
    std::optional<bool> wLock;
    std::optional<int> polling;  // 0-4

    bool Empty() const { return !repeat && !delay && !sixKey && !winLock && !wLock && !polling; }
};

// No words: an empty request (the settings are shown). Otherwise NAME VALUE pairs, each name
// once; `why` gets the reason for anything else.
std::optional<KeyboardSettingsRequest> ParseKeyboardSettings(CliArgs args, std::string* why);

// A logical key 0-169.
std::optional<int> ParseLogicalKey(std::string_view text);
// A custom colour group 0-9.
std::optional<int> ParseCustomGroup(std::string_view text);

}  // namespace q417::cli
