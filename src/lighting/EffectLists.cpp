/*
 * Reads a device's effect lists out of two parsed JSON documents and translates between effect
 * indices and device codes. ReloadLightNameLists reads both files and hands each document to
 * ApplyDefaultLightDocument or ApplyLightConfigDocument. Those reach members through Member and
 * PerProfileArray, which give a shared null value for anything absent or of the wrong shape. That
 * null is never an array, so a missing level leaves the caller's lists untouched. EffectCode and
 * EffectIndex then look up the `codes` list these fill, by position or by value.
 */
#include "lighting/EffectLists.h"

#include <algorithm>

#include "platform/Trace.h"
#include "profiles/CJsonFile.h"

namespace q417 {

namespace {

// One static null lets every failed lookup return a reference that outlives the call.
const Json::Value& NullValue() {
    static const Json::Value kNull;
    return kNull;
}

// Tolerant member access: anything but an object has no members.
const Json::Value& Member(const Json::Value& v, std::string_view key) {
    if (!v.isObject()) {
        return NullValue();
    }
    // The pointer-range find takes keys that are not null-terminated, as a string_view may be.
    const Json::Value* found = v.find(key.data(), key.data() + key.size());
    return found != nullptr ? *found : NullValue();
}

// document[key][n] when both levels are arrays and n lies inside; null otherwise.
const Json::Value& PerProfileArray(const Json::Value& document, const char* key, int n) {
    const Json::Value& outer = Member(document, key);
    // The negative check comes first, so the cast to the unsigned index type never wraps a
    // negative profile number.
    if (!outer.isArray() || n < 0 || static_cast<Json::ArrayIndex>(n) >= outer.size()) {
        return NullValue();
    }
    const Json::Value& inner = outer[static_cast<Json::ArrayIndex>(n)];
    return inner.isArray() ? inner : NullValue();
}

std::string NameOf(const Json::Value& entry) {
    const Json::Value& name = Member(entry, "LightName");
    return name.isString() ? name.asString() : std::string();
}

bool VisibleOf(const Json::Value& entry) {
    const Json::Value& v = Member(entry, "visible");
    if (v.isBool()) {
        return v.asBool();
    }
    // Hand-edited files often write 0/1.
    if (v.isInt64()) {
        return v.asInt64() != 0;
    }
    return false;
}

int CodeOf(const Json::Value& entry) {
    const Json::Value& v = Member(entry, "value");
    // A code that is not an int, such as a string or a fraction, becomes 0.
    return v.isInt() ? v.asInt() : 0;
}

}  // namespace

void ApplyDefaultLightDocument(EffectLists& lists, int profileNumber, const Json::Value& document,
                               std::string_view deviceFolder) {
    // A device kind with lists of its own never falls back to the mouse's (top-level) ones: a
    // keyboard would read the mouse's codes as its own effects.
    const Json::Value* source = &document;
    // If the folder object exists but has no "DefaultLightName" array for this profile, the lists
    // stay as they were and the top-level lists are not read.
    if (!deviceFolder.empty() && Member(document, deviceFolder).isObject()) {
        source = &Member(document, deviceFolder);
    }
    const Json::Value& effects = PerProfileArray(*source, "DefaultLightName", profileNumber);
    if (effects.isArray()) {
        // All three built-in lists are cleared and refilled in one loop, so index n names, shows
        // and codes the same effect.
        lists.names.clear();
        lists.visible.clear();
        lists.codes.clear();
        lists.names.reserve(effects.size());
        lists.visible.reserve(effects.size());
        lists.codes.reserve(effects.size());
        for (const Json::Value& entry : effects) {
            lists.names.push_back(NameOf(entry));
            lists.visible.push_back(VisibleOf(entry));
            lists.codes.push_back(CodeOf(entry));
        }
    }
    // Area names are read independently: a profile may replace its effects and keep its old area
    // names, or the reverse.
    const Json::Value& areas = PerProfileArray(*source, "AreaLightName", profileNumber);
    if (areas.isArray()) {
        lists.areaNames.clear();
        lists.areaNames.reserve(areas.size());
        for (const Json::Value& entry : areas) {
            lists.areaNames.push_back(NameOf(entry));
        }
    }
}

void ApplyLightConfigDocument(EffectLists& lists, int profileNumber, const Json::Value& document) {
    const Json::Value& effects = PerProfileArray(document, "LightInfo", profileNumber);
    if (!effects.isArray()) {
        return;
    }
    lists.userEffectNames.clear();
    lists.userEffectNames.reserve(effects.size());
    for (const Json::Value& entry : effects) {
        lists.userEffectNames.push_back(NameOf(entry));
    }
}

void ReloadLightNameLists(EffectLists& lists, int profileNumber,
                          const std::string& defaultLightPath, const std::string& lightConfigPath,
                          std::string_view deviceFolder) {
    CJsonFile::DocumentState state = CJsonFile::DocumentState::Ok;
    Json::Value defaults = CJsonFile::ReadDocument(defaultLightPath, state);
    // An unreadable file is only traced; whatever document was returned is still applied.
    if (state == CJsonFile::DocumentState::Unreadable) {
        Trace("ReloadLightNameLists: unreadable default light list " + defaultLightPath);
    }
    ApplyDefaultLightDocument(lists, profileNumber, defaults, deviceFolder);

    // With no configuration path, the user effect names keep their previous values.
    if (!lightConfigPath.empty()) {
        Json::Value config = CJsonFile::ReadDocument(lightConfigPath, state);
        if (state == CJsonFile::DocumentState::Unreadable) {
            Trace("ReloadLightNameLists: unreadable light configuration " + lightConfigPath);
        }
        ApplyLightConfigDocument(lists, profileNumber, config);
    }
}

std::optional<std::uint8_t> EffectCode(const EffectLists& lists, int index, EffectRange range) {
    const auto& codes = lists.codes;
    if (codes.empty()) {
        return std::nullopt;
    }
    const bool inside = index >= 0 && static_cast<std::size_t>(index) < codes.size();
    switch (range) {
        case EffectRange::Mouse:
            // With Mouse, index 12 in a 20-entry list falls back to codes.front(), and so does
            // index -1.
            if (!inside || index > kMouseMaxEffectIndex) {
                return static_cast<std::uint8_t>(codes.front());
            }
            // The cast keeps only the low byte, so a stored code of 300 goes out as 44.
            return static_cast<std::uint8_t>(codes[static_cast<std::size_t>(index)]);
        case EffectRange::Keyboard: {
            if (!inside) {
                return std::nullopt;
            }
            const int code = codes[static_cast<std::size_t>(index)];
            // Both direct-mode codes map to one byte, so EffectIndex cannot find them again from
            // what was sent.
            if (code == 29 || code == 30) {
                return kKeyboardDirectModeCode;
            }
            return static_cast<std::uint8_t>(code);
        }
        case EffectRange::Other:
            break;
    }
    return static_cast<std::uint8_t>(inside ? codes[static_cast<std::size_t>(index)]
                                            : codes.front());
}

std::optional<int> EffectIndex(const EffectLists& lists, int code) {
    // With duplicate codes, the lowest index wins.
    const auto it = std::find(lists.codes.begin(), lists.codes.end(), code);
    if (it == lists.codes.end()) {
        return std::nullopt;
    }
    return static_cast<int>(it - lists.codes.begin());
}

}  // namespace q417
