/*
 * Keeps the colour dialog's preset and collected colours in a JSON file in the user data folder.
 * ReadColourStore lays whatever valid members the file has over a ColourOptions the caller has
 * already filled, so the caller's values stand for anything missing or malformed. WriteColourStore
 * rewrites only the colour members under the root object and leaves the rest of the file as it
 * found it. Colours are written as eight upper-case hex digits by FormatColourText and read back
 * by ParseColourText, which turns anything it cannot read into 0.
 */
#include "ui/dialogs/ColourStore.h"

#include "platform/UiThreadCheck.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/Folders.h"
#include "platform/Trace.h"
#include "profiles/CJsonFile.h"

namespace q417::ui {

namespace {

constexpr const char* kRoot = "coloroptioninfo";
constexpr const char* kPresets = "palletDialogcoloroption";
constexpr const char* kPresetSelect = "palletDialogcoloroption_selectitem";
constexpr const char* kCollected = "palletDialogcollectcoloroption";
constexpr const char* kCollectSelect = "palletDialogcollectcoloroption_selectitem";

// An index member in range, or nothing.
bool ReadIndex(const Json::Value& info, const char* name, int& out) {
    const Json::Value& v = info[name];
    if (!v.isInt()) {
        return false;
    }
    const int index = v.asInt();
    // Accepts -1 through kColourOptionCount - 1; any other value, or a member that is not an
    // integer, leaves out as it was and returns false.
    if (index < -1 || index >= kColourOptionCount) {
        return false;
    }
    out = index;
    return true;
}

bool ReadColourMember(const Json::Value& item, std::uint32_t& out) {
    if (!item.isObject() || !item["color"].isString()) {
        return false;
    }
    // Only the member's type is checked before this line, so a colour string that does not parse
    // still overwrites out, with 0.
    out = ParseColourText(item["color"].asString());
    return true;
}

}  // namespace

std::string ColourStorePath() {
    return UserDataFolder() + "color_option_info.config";
}

std::uint32_t ParseColourText(std::string_view text) {
    // Example: " 0xff3366\t" is trimmed to "0xff3366", loses its prefix to become "ff3366" and
    // yields 0x00FF3366. A bare "0x" keeps both characters, because the prefix is dropped only
    // when something follows it, and it then fails below.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    // An empty text gives 0, and so does one of more than eight digits such as "123456789", which
    // cannot fit in 32 bits; 0 therefore means both an error and a valid colour.
    if (text.empty() || text.size() > 8) {
        return 0;
    }
    // Base 16 only: no sign, no prefix left, every character a hex digit.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // When from_chars stops early, as at the G of "12G4", end falls short of the text's end and
    // the result is 0.
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '-' ||
        text.front() == '+') {
        return 0;
    }
    return value;
}

std::string FormatColourText(std::uint32_t argb) {
    char text[9];
    // Always eight digits, zero-padded: 0x336699 becomes "00336699", which ParseColourText reads
    // back to the same value.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(argb));
    return text;
}

bool ReadColourStore(ColourOptions& options) {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    CJsonFile::DocumentState state = CJsonFile::DocumentState::Ok;
    const Json::Value doc = CJsonFile::ReadDocument(ColourStorePath(), state);
    // Any state other than Ok returns false before options is touched; only an unreadable file
    // leaves a trace.
    if (state != CJsonFile::DocumentState::Ok) {
        if (state == CJsonFile::DocumentState::Unreadable) {
            Trace("colour store: unreadable, the layout's colours stand");
        }
        return false;
    }
    if (!doc.isObject() || !doc[kRoot].isObject()) {
        return false;
    }
    const Json::Value& info = doc[kRoot];

    const Json::Value& presets = info[kPresets];
    if (presets.isArray()) {
        // Array elements beyond kColourOptionCount are ignored; a shorter array fills only the
        // first slots, and the rest keep the values they had.
        const int n = std::min<int>(static_cast<int>(presets.size()), kColourOptionCount);
        for (int i = 0; i < n; ++i) {
            ReadColourMember(presets[i], options.presets[static_cast<std::size_t>(i)]);
        }
    }
    ReadIndex(info, kPresetSelect, options.presetSelect);

    const Json::Value& collected = info[kCollected];
    if (collected.isArray()) {
        const int n = std::min<int>(static_cast<int>(collected.size()), kColourOptionCount);
        for (int i = 0; i < n; ++i) {
            const auto slot = static_cast<std::size_t>(i);
            const Json::Value& item = collected[i];
            ReadColourMember(item, options.collected[slot]);
            // A UserData of "1" marks the slot filled and any other string clears it; a missing or
            // non-string member leaves the flag alone.
            if (item.isObject() && item["UserData"].isString()) {
                options.collectedFilled[slot] = item["UserData"].asString() == "1";
            }
        }
    }
    ReadIndex(info, kCollectSelect, options.collectSelect);
    return true;
}

bool WriteColourStore(const ColourOptions& options) {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    const std::string path = ColourStorePath();
    CJsonFile::DocumentState state = CJsonFile::DocumentState::Ok;
    Json::Value doc = CJsonFile::ReadDocument(path, state);
    // The file is read first so that members other than the colour ones survive the rewrite.
    if (state == CJsonFile::DocumentState::Unreadable) {
        // Whatever the user had stays on disk under another name.
        CJsonFile::KeepAside(path);
    }
    // A missing, unreadable or non-object document becomes an empty object, so the write still
    // goes ahead.
    if (!doc.isObject()) {
        doc = Json::Value(Json::objectValue);
    }
    if (!doc[kRoot].isObject()) {
        doc[kRoot] = Json::Value(Json::objectValue);
    }
    Json::Value& info = doc[kRoot];

    Json::Value presets(Json::arrayValue);
    Json::Value collected(Json::arrayValue);
    // Both arrays always get exactly kColourOptionCount elements, whatever the file held before.
    for (std::size_t i = 0; i < kColourOptionCount; ++i) {
        Json::Value preset(Json::objectValue);
        preset["color"] = FormatColourText(options.presets[i]);
        presets.append(preset);
        Json::Value slot(Json::objectValue);
        slot["color"] = FormatColourText(options.collected[i]);
        slot["UserData"] = options.collectedFilled[i] ? "1" : "0";
        collected.append(slot);
    }
    info[kPresets] = presets;
    info[kPresetSelect] = options.presetSelect;
    info[kCollected] = collected;
    info[kCollectSelect] = options.collectSelect;

    // A failed write is traced and reported as false; options is not changed in either case.
    if (!CJsonFile::WriteDocument(path, doc)) {
        Trace("colour store: write failed");
        return false;
    }
    return true;
}

}  // namespace q417::ui
