/*
 * Maps a headset profile's JSON element to typed values: the system stage settings, EQ band tables
 * picked by EQ type, and custom EQ presets with their names. Getters work through MutableElement
 * and can add members, so reading may change the element; ReadBands writes a zero table where one
 * is missing. GetSystemSetStages and SetSystemSetStages also store the stages they handle in
 * m_stages. Key spellings such as "CustomEqSeletIndex" and "MicMoniterValue" are the ones stored
 * in profiles and must match them exactly.
 */
#include "profiles/CHs6533Profiledata.h"

#include <string>

#include "platform/Trace.h"

namespace q417 {

HeadsetSystemSetStages CHs6533Profiledata::GetSystemSetStages() {
    HeadsetSystemSetStages s{};
    Json::Value& element = MutableElement();
    if (element.isObject()) {
        // operator[] on a non-const object adds a null member when the key is absent; the section
        // is then not an object and every field stays zero.
        Json::Value& section = element["SystemSetStages"];
        if (section.isObject()) {
            s.magicEnable = ReadInt(section["MagicEnable"]);
            s.magicType = ReadInt(section["MagicType"]);
            s.eqType = ReadInt(section["EqType"]);
            s.customEqIndex = ReadInt(section["CustomEqSeletIndex"]);
            s.micInSelect = ReadInt(section["MicInSelect"]);
            s.micInValue = ReadInt(section["MicInValue"]);
            s.micMonitorSelect = ReadInt(section["MicMoniterSelect"]);
            s.micMonitorValue = ReadInt(section["MicMoniterValue"]);
        }
    }
    // Stored even when the section is missing, in which case m_stages holds zeros.
    m_stages = s;
    return s;
}

void CHs6533Profiledata::SetSystemSetStages(const HeadsetSystemSetStages& s) {
    m_stages = s;
    Json::Value& section = Member(MutableElement(), "SystemSetStages");
    Member(section, "MagicEnable") = s.magicEnable;
    Member(section, "MagicType") = s.magicType;
    Member(section, "EqType") = s.eqType;
    Member(section, "CustomEqSeletIndex") = s.customEqIndex;
    Member(section, "MicInSelect") = s.micInSelect;
    Member(section, "MicInValue") = s.micInValue;
    Member(section, "MicMoniterSelect") = s.micMonitorSelect;
    Member(section, "MicMoniterValue") = s.micMonitorValue;
}

std::optional<Json::ArrayIndex> CHs6533Profiledata::EqIndexForType(int type) {
    // Type 13 has no table, so GetEqBands returns an empty vector and SetEqBands does nothing.
    // Types 1 to 12 map to the same index, and any other type, such as 0 or 14, maps to index 1.
    if (type == 13) {
        return std::nullopt;
    }
    if (type >= 1 && type <= 12) {
        return static_cast<Json::ArrayIndex>(type);
    }
    return 1;
}

std::vector<int> CHs6533Profiledata::ReadBands(const char* table, Json::ArrayIndex index) {
    std::vector<int> result(kEqBandCount, 0);
    Json::Value& tables = Member(MutableElement(), table);
    // A table counts as present only when the tables value is an array, the index is in range, and
    // the item at it is itself an array.
    const bool present = tables.isArray() && index < tables.size() && tables[index].isArray();
    if (!present) {
        // A missing table reads as zeros, which are put into the element.
        Json::Value& bands = Item(tables, index);
        for (int b = 0; b < kEqBandCount; ++b) {
            Member(Item(bands, static_cast<Json::ArrayIndex>(b)), "value") = 0;
        }
        return result;
    }
    Json::Value& bands = tables[index];
    for (int b = 0; b < kEqBandCount; ++b) {
        Json::Value& band = Item(bands, static_cast<Json::ArrayIndex>(b));
        // A null band becomes an empty object, so Touch reads "value" from an object.
        if (band.isNull()) {
            band = Json::Value(Json::objectValue);
        }
        result[static_cast<std::size_t>(b)] = ReadInt(Touch(band, "value"));
    }
    return result;
}

void CHs6533Profiledata::WriteBands(const char* table, Json::ArrayIndex index,
                                    const EqBands& values) {
    // Uses the same table and index path as ReadBands, with the values taken by band number from 0
    // to kEqBandCount - 1.
    Json::Value& bands = Item(Member(MutableElement(), table), index);
    for (int b = 0; b < kEqBandCount; ++b) {
        Member(Item(bands, static_cast<Json::ArrayIndex>(b)), "value") =
            values[static_cast<std::size_t>(b)];
    }
}

std::vector<int> CHs6533Profiledata::GetEqBands(int type) {
    auto index = EqIndexForType(type);
    if (!index) {
        return {};
    }
    return ReadBands("EQHzValueInfo", *index);
}

void CHs6533Profiledata::SetEqBands(int type, const EqBands& values) {
    if (auto index = EqIndexForType(type)) {
        WriteBands("EQHzValueInfo", *index, values);
    }
}

std::vector<int> CHs6533Profiledata::GetCustomEqBands(int preset) {
    // An out-of-range preset reads as zeros without touching the element, unlike a missing table,
    // which ReadBands writes into.
    if (preset < 0 || preset >= kMaxCustomEqPresets) {
        Trace("GetCustomEqBands: preset " + std::to_string(preset) + " out of range");
        return std::vector<int>(kEqBandCount, 0);
    }
    return ReadBands("CustomEQHzValueInfo", static_cast<Json::ArrayIndex>(preset));
}

bool CHs6533Profiledata::SetCustomEqBands(int preset, const EqBands& values) {
    if (preset < 0 || preset >= kMaxCustomEqPresets) {
        Trace("SetCustomEqBands: preset " + std::to_string(preset) + " out of range");
        return false;
    }
    WriteBands("CustomEQHzValueInfo", static_cast<Json::ArrayIndex>(preset), values);
    return true;
}

bool CHs6533Profiledata::RemoveCustomEqBands(int preset) {
    if (preset < 0 || preset >= kMaxCustomEqPresets) {
        return false;
    }
    Json::Value& element = MutableElement();
    // isMember is checked before operator[] so that a remove which fails does not add the member.
    if (!element.isObject() || !element.isMember("CustomEQHzValueInfo")) {
        return false;
    }
    Json::Value& tables = element["CustomEQHzValueInfo"];
    const auto index = static_cast<Json::ArrayIndex>(preset);
    if (!tables.isArray() || index >= tables.size()) {
        return false;
    }
    Json::Value removed;
    // removeIndex shifts the later presets down, so preset 3 becomes preset 2; CustomEQNameInfo is
    // not shifted here.
    return tables.removeIndex(index, &removed);
}

std::vector<std::string> CHs6533Profiledata::GetCustomEqNames() {
    std::vector<std::string> names;
    Json::Value& element = MutableElement();
    if (!element.isObject()) {
        return names;
    }
    // operator[] adds a null "CustomEQNameInfo" when it is absent; a value that is not an array
    // gives no names.
    Json::Value& list = element["CustomEQNameInfo"];
    if (!list.isArray()) {
        return names;
    }
    for (Json::Value& entry : list) {
        const Json::Value& name = Touch(entry, "Name");
        // A name that is not a string reads as an empty string, so each position still matches its
        // entry.
        names.push_back(name.isString() ? name.asString() : std::string());
    }
    return names;
}

void CHs6533Profiledata::SetCustomEqNames(const std::vector<std::string>& names) {
    // The whole list is replaced; an empty `names` writes an empty array.
    Json::Value list(Json::arrayValue);
    for (const std::string& n : names) {
        Json::Value entry(Json::objectValue);
        entry["Name"] = n;
        list.append(std::move(entry));
    }
    Member(MutableElement(), "CustomEQNameInfo") = std::move(list);
}

}  // namespace q417
