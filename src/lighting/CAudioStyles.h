#pragma once
// The audio-light styles: four named colours and the one in use, which the audio-capture
// companion draws with. They live in "AudioFile.json" under "Device"."AudioLightInfo":
//   "nAudioStyle"                       the style in use, 0-3
//   "nStyleName1" ... "nStyleName4"     the names of styles 0-3 (UTF-8)
//   "nStyleR0", "nStyleG0", "nStyleB0" ... "nStyleR3", "nStyleG3", "nStyleB3"   their colours
// The template is the default data folder's "AudioFile.json"; the user's copy is "AudioFile.json"
// directly in the user data folder. Not thread-safe: one owner (the main window, a command).
#include <json/json.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace q417 {

inline constexpr int kAudioStyleCount = 4;
// Names are cut to this many characters (code points).
inline constexpr std::size_t kAudioStyleNameMaxChars = 32;
inline constexpr std::string_view kAudioStyleFileName = "AudioFile.json";

struct AudioStyleColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const AudioStyleColour&) const = default;
};

struct AudioStyle {
    int index = 0;  // the style in use, 0-3
    std::array<std::string, kAudioStyleCount> names;
    std::array<AudioStyleColour, kAudioStyleCount> colours;

    // The colour of the style in use (style 0 when index is out of range).
    const AudioStyleColour& CurrentColour() const;
    bool operator==(const AudioStyle&) const = default;
};

// The name shown for an empty one: "第一组", "第二组", "第三组", "第四组" (empty out of range).
std::string_view DefaultAudioStyleName(int index);

// Plain text for a name: invalid UTF-8, control characters (C0, DEL, C1) and bidirectional
// overrides are dropped, surrounding blanks trimmed, and the rest cut to
// kAudioStyleNameMaxChars characters.
std::string CleanAudioStyleName(std::string_view name);

// The style an "AudioLightInfo" object describes. What is missing or has the wrong type reads as
// style 0, an empty name or a black component; an index outside 0-3 as 0; colours clamp to
// 0-255; names are cleaned. Anything that is no object reads as the empty style.
AudioStyle AudioStyleFromJson(const Json::Value& audioLightInfo);
// The 17 keys of an "AudioLightInfo" object.
Json::Value AudioStyleToJson(const AudioStyle& style);
// The same rules as reading: index into 0-3, names cleaned.
AudioStyle NormalisedAudioStyle(AudioStyle style);

class CAudioStyles {
public:
    // Empty folders mean the default data folder and the user data folder, looked up at each use.
    explicit CAudioStyles(std::string templateFolder = {}, std::string userFolder = {});

    std::string TemplatePath() const;
    std::string UserPath() const;

    // Start-up: the user's copy; when it has no "Device" object, the template is written over it
    // (an unparsable copy kept aside first) and read. A missing or unusable template writes
    // nothing and gives the empty style.
    const AudioStyle& Load();
    // Device reset: the template written over the user's copy (when the template is usable) and
    // read; a missing template leaves the user's copy and the current style as they were.
    // False when the template could not be read or written.
    bool Reset();
    // The style becomes current and is written to the user's copy, keeping its other members.
    // False when the file could not be written (the style is current all the same).
    bool Store(const AudioStyle& style);

    const AudioStyle& Current() const { return current_; }

private:
    // The template's document when it parses and has a "Device" object.
    Json::Value ReadTemplate() const;
    // Replaces the user's copy by document; an unparsable copy is kept aside first.
    bool WriteUserCopy(const Json::Value& document) const;

    std::string templateFolder_;
    std::string userFolder_;
    // The user's document as last read or written (other members are kept on Store).
    Json::Value document_;
    AudioStyle current_;
};

}  // namespace q417
