/*
 * Keeps the audio light styles, a current index plus per-style names and colours, under
 * Device/AudioLightInfo in a JSON file in the user data folder. Load reads the user file and, when
 * it lacks a Device object, copies the template's in and writes the result back. Reset replaces
 * the user file with the template. Store rereads the file, replaces only AudioLightInfo and writes
 * it. Names are cleaned of invalid UTF-8, control and bidirectional marks, then trimmed and
 * capped, both on reading and before writing; every write goes through WriteUserCopy.
 */
#include "lighting/CAudioStyles.h"

#include "platform/UiThreadCheck.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Folders.h"
#include "platform/Trace.h"
#include "profiles/CJsonFile.h"

namespace q417 {
namespace {

// Member names in the JSON document: Device holds AudioLightInfo, which holds the index and the
// per-style keys.
constexpr const char* kDevice = "Device";
constexpr const char* kAudioLightInfo = "AudioLightInfo";
constexpr const char* kStyleIndex = "nAudioStyle";

constexpr std::array<std::string_view, kAudioStyleCount> kDefaultNames{"第一组", "第二组", "第三组",
                                                                       "第四组"};

// The file numbers names from 1 and colours from 0.
std::string NameKey(int style) {
    // Style 0 gives "nStyleName1", while ColourKey('R', 0) gives "nStyleR0".
    return "nStyleName" + std::to_string(style + 1);
}

std::string ColourKey(char component, int style) {
    return std::string("nStyle") + component + std::to_string(style);
}

// The member when obj is an object that has it; null otherwise (never throws on odd types).
const Json::Value& Member(const Json::Value& obj, const char* key) {
    // A function-local static, so the returned reference outlives the call.
    static const Json::Value kNull;
    if (!obj.isObject()) {
        return kNull;
    }
    const Json::Value* found = obj.find(key, key + std::char_traits<char>::length(key));
    return found != nullptr ? *found : kNull;
}

std::uint8_t ReadComponent(const Json::Value& info, const std::string& key) {
    const Json::Value& v = Member(info, key.c_str());
    // A missing or non-numeric member reads 0.
    if (!v.isNumeric()) {
        return 0;
    }
    // Clamped before the cast, then truncated: 300 gives 255, -5 gives 0 and 12.7 gives 12.
    return static_cast<std::uint8_t>(std::clamp(v.asDouble(), 0.0, 255.0));
}

// The decoded code point and its length, or 0 length for a byte that starts no valid sequence
// (overlong forms, surrogates and values above U+10FFFF are invalid).
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};

CodePoint DecodeAt(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    // Sequence length, the lead's value bits and the smallest value that needs this length.
    struct Form {
        unsigned char mask;
        unsigned char lead;
        std::size_t length;
        char32_t minimum;
    };
    static constexpr std::array<Form, 3> kForms{
        Form{0xE0, 0xC0, 2, 0x80}, Form{0xF0, 0xE0, 3, 0x800}, Form{0xF8, 0xF0, 4, 0x10000}};
    // The lead byte's high bits pick the form: 0xC3 & 0xE0 == 0xC0 selects the two-byte form and
    // keeps the value bits 0x03.
    const auto form = std::find_if(kForms.begin(), kForms.end(),
                                   [&](const Form& f) { return (lead & f.mask) == f.lead; });
    // Continuation bytes 0x80-0xBF and leads 0xF8-0xFF match no form.
    if (form == kForms.end()) {
        return {};
    }
    const std::size_t length = form->length;
    const char32_t minimum = form->minimum;
    char32_t value = lead & static_cast<unsigned char>(~form->mask);
    // A sequence cut off by the end of the string is invalid.
    if (at + length > s.size()) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return {};
        }
        // Each continuation byte adds six bits: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms fail the minimum: 0xC0 0x80 decodes to 0, which is below 0x80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {};
    }
    return {value, length};
}

bool IsPlainText(char32_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // Embedding, override and isolate marks can make a name display as something else.
    const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    return !control && !bidi;
}

bool IsBlank(char32_t c) {
    // Space, ideographic space U+3000 and no-break space U+00A0 count as blank for trimming.
    return c == ' ' || c == 0x3000 || c == 0xA0;
}

}  // namespace

const AudioStyleColour& AudioStyle::CurrentColour() const {
    // An out-of-range index falls back to style 0.
    return colours[static_cast<std::size_t>(index >= 0 && index < kAudioStyleCount ? index : 0)];
}

std::string_view DefaultAudioStyleName(int index) {
    if (index < 0 || index >= kAudioStyleCount) {
        return {};
    }
    return kDefaultNames[static_cast<std::size_t>(index)];
}

std::string CleanAudioStyleName(std::string_view name) {
    // Pieces of the kept characters, so that trimming and the cap work on whole characters.
    std::vector<std::pair<std::size_t, std::size_t>> kept;  // offset, length
    std::vector<bool> blank;
    for (std::size_t at = 0; at < name.size();) {
        const CodePoint cp = DecodeAt(name, at);
        // An invalid byte is dropped on its own and decoding resumes at the next byte, so one bad
        // byte costs no following characters.
        if (cp.length == 0) {
            ++at;
            continue;
        }
        if (IsPlainText(cp.value)) {
            kept.emplace_back(at, cp.length);
            blank.push_back(IsBlank(cp.value));
        }
        at += cp.length;
    }
    std::size_t first = 0;
    std::size_t last = kept.size();
    // Leading and trailing blanks are dropped by moving first and last over the blank flags; "  ab
    // " keeps pieces 2 and 3, giving "ab".
    while (first < last && blank[first]) {
        ++first;
    }
    while (last > first && blank[last - 1]) {
        --last;
    }
    // The cap counts characters, not bytes, starting at the first non-blank one.
    last = std::min(last, first + kAudioStyleNameMaxChars);
    // A cut that ends on a blank would leave trailing space, so blanks are trimmed again.
    while (last > first && blank[last - 1]) {
        --last;
    }
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        out.append(name.substr(kept[i].first, kept[i].second));
    }
    return out;
}

AudioStyle AudioStyleFromJson(const Json::Value& info) {
    AudioStyle style;
    const Json::Value& index = Member(info, kStyleIndex);
    // A non-integer index keeps AudioStyle's default; an integer out of range becomes 0.
    if (index.isInt()) {
        const int i = index.asInt();
        style.index = i >= 0 && i < kAudioStyleCount ? i : 0;
    }
    for (int s = 0; s < kAudioStyleCount; ++s) {
        const auto slot = static_cast<std::size_t>(s);
        const Json::Value& name = Member(info, NameKey(s).c_str());
        // A missing or non-string name keeps the default; colours are always set, with missing
        // components as 0.
        if (name.isString()) {
            style.names[slot] = CleanAudioStyleName(name.asString());
        }
        style.colours[slot] = {ReadComponent(info, ColourKey('R', s)),
                               ReadComponent(info, ColourKey('G', s)),
                               ReadComponent(info, ColourKey('B', s))};
    }
    return style;
}

Json::Value AudioStyleToJson(const AudioStyle& raw) {
    // Normalised first, so the returned info never has an out-of-range index or an uncleaned name.
    const AudioStyle style = NormalisedAudioStyle(raw);
    Json::Value info(Json::objectValue);
    info[kStyleIndex] = style.index;
    for (int s = 0; s < kAudioStyleCount; ++s) {
        info[NameKey(s)] = style.names[static_cast<std::size_t>(s)];
    }
    for (int s = 0; s < kAudioStyleCount; ++s) {
        const AudioStyleColour& c = style.colours[static_cast<std::size_t>(s)];
        info[ColourKey('R', s)] = c.red;
        info[ColourKey('G', s)] = c.green;
        info[ColourKey('B', s)] = c.blue;
    }
    return info;
}

AudioStyle NormalisedAudioStyle(AudioStyle style) {
    if (style.index < 0 || style.index >= kAudioStyleCount) {
        style.index = 0;
    }
    for (std::string& name : style.names) {
        name = CleanAudioStyleName(name);
    }
    return style;
}

CAudioStyles::CAudioStyles(std::string templateFolder, std::string userFolder)
    : templateFolder_(std::move(templateFolder)), userFolder_(std::move(userFolder)) {}

std::string CAudioStyles::TemplatePath() const {
    const std::string folder =
        templateFolder_.empty() ? DefaultDataFolder() : WithTrailingSlash(templateFolder_);
    return folder + std::string(kAudioStyleFileName);
}

std::string CAudioStyles::UserPath() const {
    const std::string folder =
        userFolder_.empty() ? UserDataFolder() : WithTrailingSlash(userFolder_);
    return folder + std::string(kAudioStyleFileName);
}

Json::Value CAudioStyles::ReadTemplate() const {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    Json::Value doc = CJsonFile::ReadDocument(TemplatePath());
    // A document without a Device object counts as no template; callers test the null result with
    // isObject.
    if (!Member(doc, kDevice).isObject()) {
        Trace("audio styles: no usable template at " + TemplatePath());
        return Json::Value();
    }
    return doc;
}

bool CAudioStyles::WriteUserCopy(const Json::Value& document) const {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    const std::string path = UserPath();
    CJsonFile::DocumentState state = CJsonFile::DocumentState::Ok;
    const Json::Value old = CJsonFile::ReadDocument(path, state);
    // Only a file that cannot be parsed, or parses to a non-object, is set aside; any other state
    // is written over directly.
    const bool unusable = state == CJsonFile::DocumentState::Unreadable ||
                          (state == CJsonFile::DocumentState::Ok && !old.isObject());
    // Whatever the user had stays on disk under another name; never write over a file that
    // could neither be read nor kept.
    if (unusable && CJsonFile::KeepAside(path).empty()) {
        // An empty path from KeepAside stops the write and reports failure.
        return false;
    }
    return CJsonFile::WriteDocument(path, document);
}

const AudioStyle& CAudioStyles::Load() {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    Json::Value doc = CJsonFile::ReadDocument(UserPath());
    if (!Member(doc, kDevice).isObject()) {
        Json::Value templ = ReadTemplate();
        if (templ.isObject()) {
            // The template's styles; members of the user's own document are kept.
            if (!doc.isObject()) {
                doc = Json::Value(Json::objectValue);
            }
            doc[kDevice] = templ[kDevice];
            // A failed write is traced but not fatal: the styles still load from the merged
            // document in memory.
            if (!WriteUserCopy(doc)) {
                Trace("audio styles: the template could not be copied to " + UserPath());
            }
        }
    }
    document_ = doc.isObject() ? doc : Json::Value(Json::objectValue);
    current_ = AudioStyleFromJson(Member(Member(document_, kDevice), kAudioLightInfo));
    return current_;
}

bool CAudioStyles::Reset() {
    const Json::Value templ = ReadTemplate();
    if (!templ.isObject()) {
        return false;
    }
    // Unlike Load, this writes the template as the whole file, dropping the user's other members;
    // the in-memory copy is replaced even when the write fails.
    const bool written = WriteUserCopy(templ);
    document_ = templ;
    current_ = AudioStyleFromJson(Member(Member(document_, kDevice), kAudioLightInfo));
    return written;
}

bool CAudioStyles::Store(const AudioStyle& style) {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    // current_ changes before any file work, so a failed write still leaves the new styles in
    // memory.
    current_ = NormalisedAudioStyle(style);
    // The file as it is now (another program may have written it since it was read).
    CJsonFile::DocumentState state = CJsonFile::DocumentState::Ok;
    Json::Value doc = CJsonFile::ReadDocument(UserPath(), state);
    // An unreadable or non-object file falls back to the last document held, then to an empty
    // object.
    if (!doc.isObject()) {
        doc = document_.isObject() ? document_ : Json::Value(Json::objectValue);
    }
    if (!Member(doc, kDevice).isObject()) {
        doc[kDevice] = Json::Value(Json::objectValue);
    }
    // Only AudioLightInfo is replaced, so members another program has written since then are kept.
    doc[kDevice][kAudioLightInfo] = AudioStyleToJson(current_);
    document_ = doc;
    if (!WriteUserCopy(doc)) {
        Trace("audio styles: cannot write " + UserPath());
        return false;
    }
    return true;
}

}  // namespace q417
