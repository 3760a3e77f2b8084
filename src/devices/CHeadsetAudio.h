#pragma once
// The headset's audio settings: equaliser, microphone and monitor level and mute, and voice
// changer. They travel to the headset through the audio configuration library by property name,
// and live in the headset section of the profile. A setting is stored and saved only once the
// library has taken it, so the page, the profile and the headset never drift apart; an operation
// that sets several properties stops at the first one refused and stores nothing.
// No threads, no I/O of its own: the device calls it on its command thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/IAudioConfig.h"
#include "devices/HeadsetEqPresets.h"
#include "profiles/CHs6533Profiledata.h"

namespace q417 {

inline constexpr int kHeadsetCustomEqType = 13;
inline constexpr int kHeadsetVoices = 4;
inline constexpr int kHeadsetMinGain = -20;
inline constexpr int kHeadsetMaxGain = 20;
inline constexpr int kHeadsetMaxLevel = 100;

enum class HeadsetAudioStatus {
    Done,
    Unchanged,      // nothing to do (voice 0, no custom preset selected)
    Refused,        // an argument out of range: nothing sent, nothing stored
    Unavailable,    // no audio endpoint was chosen (library missing or no headset endpoint)
    LibraryFailed,  // the library refused `property`; nothing stored
    SaveFailed,     // the headset took the change, the profile file could not be written
};

struct HeadsetAudioResult {
    HeadsetAudioStatus status = HeadsetAudioStatus::Done;
    // LibraryFailed: the property the library refused.
    std::string property;
    // SetBand: moving the band took the equaliser over to the custom preset (13).
    bool switchedToCustom = false;

    bool Ok() const {
        return status == HeadsetAudioStatus::Done || status == HeadsetAudioStatus::Unchanged;
    }
    // A short English text for the page and q417ctl ("the audio library refused \"MuteControl\"").
    std::string Describe() const;
};

// Result of saving a custom preset: 1 saved, 0 a preset of that name exists already, -1 refused
// (no name and no preset selected, 20 presets already, or bad input: see outcome).
struct CustomPresetSave {
    int result = -1;
    HeadsetAudioResult outcome;
};

// A level range as the library reports it (text answers read as numbers).
struct HeadsetLevelRange {
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    bool operator==(const HeadsetLevelRange&) const = default;
};

// What the page shows.
struct HeadsetAudioView {
    HeadsetSystemSetStages settings;
    HeadsetEqGains bands{};
    std::vector<std::string> customNames;
    int customSelection = -1;  // index into customNames, -1 none
    bool micMuted = false;     // the mute mirrors, as the library last reported or took them
    bool monitorMuted = false;
    HeadsetLevelRange micRange;
    HeadsetLevelRange monitorRange;
    std::optional<double> micVolume;  // "VolumeControl" as last read
    std::optional<double> monitorVolume;
    std::optional<std::array<int, 3>> renderFeatures;
    std::optional<std::array<int, 3>> captureFeatures;
    bool available = false;            // an audio endpoint was chosen
    bool customLayoutEnabled = false;  // the custom preset is chosen
    bool voiceLayoutEnabled = false;   // the voice changer is on
};

class CHeadsetAudio {
public:
    enum class Channel { Mic, Monitor };

    CHeadsetAudio(IAudioConfig& library, CHs6533Profiledata& profile);

    // The three feature numbers the loader took from "GetSupportFeature".
    void SetSupportedFeatures(AudioEndpoint endpoint, const std::array<int, 3>& features);

    // Once per headset: makes sure every property has a value (a property the library cannot
    // read is set to 0; the levels and mutes to the profile's values, never to silence or an
    // open microphone), then reads the state back. Nothing when no render endpoint was chosen.
    // The result names the first default the library refused.
    HeadsetAudioResult SetUp(const HeadsetSystemSetStages& profileValues);
    // Ranges, levels, mutes and voice changer as the library reports them.
    void ReadBack();
    // Settings, bands and custom names from the (already loaded) profile; values out of range
    // are shown as none or clamped and the file is not touched.
    void LoadFromProfile();
    // After a profile load, switch or reset: the profile's equaliser and voice changer go to the
    // headset, then the state is read back.
    HeadsetAudioResult Synchronise();

    HeadsetAudioResult ToggleVoiceChanger(bool on);
    // n 1-4; 0 does nothing.
    HeadsetAudioResult SelectVoice(int n);
    HeadsetAudioResult SetMute(Channel channel, bool muted);
    HeadsetAudioResult SetMicMute(bool muted) { return SetMute(Channel::Mic, muted); }
    HeadsetAudioResult SetMonitorMute(bool muted) { return SetMute(Channel::Monitor, muted); }
    // level 0-100. save = false while a slider is dragged; its end saves (SaveSettings).
    HeadsetAudioResult SetLevel(Channel channel, int level, bool save = true);
    HeadsetAudioResult SetMicLevel(int level, bool save = true) {
        return SetLevel(Channel::Mic, level, save);
    }
    HeadsetAudioResult SetMonitorLevel(int level, bool save = true) {
        return SetLevel(Channel::Monitor, level, save);
    }
    // band 0-9, gain -20..20. Not saved.
    HeadsetAudioResult SetBand(int band, int gain);
    // 1-12 built-in, 13 the selected custom preset; 0 and above 13 do nothing.
    HeadsetAudioResult SelectPreset(int n);
    // k indexes the custom names; -1 (none selected) does nothing.
    HeadsetAudioResult SelectCustomPreset(int k);
    // An empty (or blank) name overwrites the selected preset with bands.
    CustomPresetSave SaveCustomPreset(std::string_view name, const HeadsetEqGains& bands);
    HeadsetAudioResult DeleteCustomPreset(int k);
    // Stores the settings in the profile and saves it.
    HeadsetAudioResult SaveSettings();

    bool Available() const;
    HeadsetAudioView View() const;
    const HeadsetSystemSetStages& Settings() const { return settings_; }
    const HeadsetEqGains& Bands() const { return bands_; }

private:
    struct ChannelState {
        bool muted = false;
        std::optional<double> volume;
        HeadsetLevelRange range;
    };

    HeadsetAudioResult Set(AudioEndpoint endpoint, std::string_view name, std::int32_t value,
                           AudioSecondValue second = {});
    // "Enable_EQ_GFX" 1, then the ten sliders.
    HeadsetAudioResult ApplyBands(const HeadsetEqGains& bands);
    HeadsetAudioResult ApplyVoiceChanger(bool on);
    // Reads one property; when the read fails, sets `fallback` with the same second value.
    HeadsetAudioResult EnsureValue(AudioEndpoint endpoint, std::string_view name, bool asText,
                                   AudioSecondValue second, std::int32_t fallback);
    HeadsetAudioResult EnsureLevel(Channel channel, int level);
    void ReadChannel(Channel channel);
    HeadsetEqGains ProfileBands(int eqType, int customIndex);
    ChannelState& StateOf(Channel channel) { return channels_[channel == Channel::Mic ? 0 : 1]; }
    const ChannelState& StateOf(Channel channel) const {
        return channels_[channel == Channel::Mic ? 0 : 1];
    }

    IAudioConfig& library_;
    CHs6533Profiledata& profile_;
    HeadsetSystemSetStages settings_;
    HeadsetEqGains bands_{};
    std::vector<std::string> customNames_;
    int customSelection_ = -1;
    std::array<ChannelState, 2> channels_{};
    std::optional<std::array<int, 3>> renderFeatures_;
    std::optional<std::array<int, 3>> captureFeatures_;
};

}  // namespace q417
