/*
 * Mirrors a headset's equaliser, voice changer, and microphone and monitor levels and mutes
 * between an audio configuration library (IAudioConfig) and a stored profile (CHs6533Profiledata).
 * SetUp writes a fallback for any property the library cannot read, then ReadBack copies the
 * library's values into settings_ and the per-channel state. LoadFromProfile and Synchronise go
 * the other way, from the profile to settings_, bands_ and the headset. User actions set the
 * library first and only on success change settings_, bands_ or the custom name list, mostly
 * saving through SaveSettings. View copies the whole mirror out.
 */
#include "devices/CHeadsetAudio.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "devices/CaseFold.h"
#include "platform/Trace.h"

namespace q417 {

namespace {

constexpr AudioEndpoint kRender = AudioEndpoint::Render;
constexpr AudioEndpoint kCapture = AudioEndpoint::Capture;

constexpr const char* kEqEnable = "Enable_EQ_GFX";
constexpr const char* kVoiceEnable = "Enable_MAGICVOICE";
constexpr const char* kVoiceSelection = "MagicVoice_Selection";
constexpr const char* kMicEcho = "Enable_MICECHO";
// Bounds customEqIndex in Sanitised, and the length of the custom name list in SaveCustomPreset
// and SelectCustomPreset.
constexpr int kMaxCustomPresets = CHs6533Profiledata::kMaxCustomEqPresets;

// The properties and settings of one of the two level-and-mute pairs.
struct ChannelProperties {
    const char* scalar;  // level ÷ 100 as a float
    // Passed to the library as AudioSecondValue::Int with the scalar property. The mic pair uses
    // -1 and the monitor pair 0.
    std::int32_t scalarSecond;
    const char* volume;  // read back after a level change
    std::int32_t volumeSecond;
    const char* mute;
    // Read as text in ReadBack, together with max and step, into the channel's range.
    const char* min;
    const char* max;
    const char* step;
    // Member pointer to the channel's switch in HeadsetSystemSetStages. Per ReadChannel and
    // SetMute it holds 1 when not muted and 0 when muted, the inverse of the library's mute value.
    std::int32_t HeadsetSystemSetStages::*on;
    // Member pointer to the channel's level, kept between 0 and kHeadsetMaxLevel.
    std::int32_t HeadsetSystemSetStages::*level;
};

constexpr ChannelProperties kMic{"VolumeScalarControl",
                                 -1,
                                 "VolumeControl",
                                 -1,
                                 "MuteControl",
                                 "GetMinVol",
                                 "GetMaxVol",
                                 "GetVolStep",
                                 &HeadsetSystemSetStages::micInSelect,
                                 &HeadsetSystemSetStages::micInValue};
constexpr ChannelProperties kMonitor{"AAVolumeScalarControl",
                                     0,
                                     "AAVolumeControl",
                                     1,
                                     "AAMuteControl",
                                     "GetAAMinVol",
                                     "GetAAMaxVol",
                                     "GetAAVolStep",
                                     &HeadsetSystemSetStages::micMonitorSelect,
                                     &HeadsetSystemSetStages::micMonitorValue};

// Any channel other than Mic maps to the monitor pair.
const ChannelProperties& PropertiesOf(CHeadsetAudio::Channel channel) {
    return channel == CHeadsetAudio::Channel::Mic ? kMic : kMonitor;
}

// Bands are counted from 0 but the sliders are named from 1, so band 0 is "EQ_Slider1" and band 9
// is "EQ_Slider10".
std::string SliderName(std::size_t band) {
    return "EQ_Slider" + std::to_string(band + 1);
}

bool InRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

// Values a profile may hold that the headset cannot show: out-of-range choices become none,
// levels are clamped, switches are 0 or 1.
HeadsetSystemSetStages Sanitised(const HeadsetSystemSetStages& in) {
    HeadsetSystemSetStages s = in;
    s.magicEnable = s.magicEnable != 0 ? 1 : 0;
    // magicType accepts 0 to kHeadsetVoices, with 0 meaning none. eqType accepts 0 to
    // kHeadsetCustomEqType.
    s.magicType = InRange(s.magicType, 0, kHeadsetVoices) ? s.magicType : 0;
    s.eqType = InRange(s.eqType, 0, kHeadsetCustomEqType) ? s.eqType : 0;
    // An out-of-range custom index becomes 0, not -1. LoadFromProfile then checks it against the
    // name list.
    s.customEqIndex = InRange(s.customEqIndex, 0, kMaxCustomPresets - 1) ? s.customEqIndex : 0;
    s.micInSelect = s.micInSelect != 0 ? 1 : 0;
    s.micInValue = std::clamp(s.micInValue, 0, kHeadsetMaxLevel);
    s.micMonitorSelect = s.micMonitorSelect != 0 ? 1 : 0;
    s.micMonitorValue = std::clamp(s.micMonitorValue, 0, kHeadsetMaxLevel);
    return s;
}

// Ten gains from a stored table, each clamped into the slider's range; missing bands are 0.
HeadsetEqGains ToGains(const std::vector<int>& values) {
    // Value-initialised, so bands the table lacks stay 0. Values beyond the array's size are
    // ignored.
    HeadsetEqGains gains{};
    const std::size_t n = std::min(values.size(), gains.size());
    for (std::size_t i = 0; i < n; ++i) {
        gains[i] = std::clamp(values[i], kHeadsetMinGain, kHeadsetMaxGain);
    }
    return gains;
}

// A level read as a fraction of 1: rounded to the nearest percent, so "0.29" is 29 and not
// the 28 that cutting 28.999… off would give.
std::optional<int> PercentOf(std::optional<double> fraction) {
    // An absent reading, or one that is NaN or infinite, gives nullopt, and ReadChannel then keeps
    // the level it had.
    if (!fraction || !std::isfinite(*fraction)) {
        return std::nullopt;
    }
    // Clamped before rounding, so a negative reading becomes 0 and one above the maximum becomes
    // kHeadsetMaxLevel.
    const double percent = std::clamp(*fraction * 100.0, 0.0, double{kHeadsetMaxLevel});
    return static_cast<int>(std::lround(percent));
}

float FractionOf(int level) {
    // The inverse of PercentOf: level 29 is sent as 0.29f.
    return static_cast<float>(level) / 100.0f;
}

HeadsetAudioResult WithStatus(HeadsetAudioStatus status) {
    HeadsetAudioResult r;
    r.status = status;
    return r;
}

}  // namespace

std::string HeadsetAudioResult::Describe() const {
    switch (status) {
        case HeadsetAudioStatus::Done:
            return "done";
        case HeadsetAudioStatus::Unchanged:
            return "nothing to change";
        case HeadsetAudioStatus::Refused:
            return "refused: value out of range";
        case HeadsetAudioStatus::Unavailable:
            return "the audio configuration library is not available";
        case HeadsetAudioStatus::LibraryFailed:
            return "the audio library refused \"" + property + "\"";
        case HeadsetAudioStatus::SaveFailed:
            return "the profile could not be saved";
    }
    // Reached only for a status value outside the listed enumerators.
    return "unknown";
}

CHeadsetAudio::CHeadsetAudio(IAudioConfig& library, CHs6533Profiledata& profile)
    : library_(library), profile_(profile) {}

void CHeadsetAudio::SetSupportedFeatures(AudioEndpoint endpoint,
                                         const std::array<int, 3>& features) {
    (endpoint == kRender ? renderFeatures_ : captureFeatures_) = features;
}

bool CHeadsetAudio::Available() const {
    // Availability is judged by the render endpoint alone, and capture operations rely on the same
    // test.
    return library_.HasEndpoint(kRender);
}

HeadsetAudioResult CHeadsetAudio::Set(AudioEndpoint endpoint, std::string_view name,
                                      std::int32_t value, AudioSecondValue second) {
    // Success returns a default result, which callers test with Ok(). A refusal is traced and
    // carries the property name, which Describe quotes.
    if (library_.SetInt(endpoint, name, value, second)) {
        return {};
    }
    Trace("headset audio: set \"" + std::string(name) + "\" = " + std::to_string(value) +
          " refused");
    HeadsetAudioResult r = WithStatus(HeadsetAudioStatus::LibraryFailed);
    r.property = name;
    return r;
}

HeadsetAudioResult CHeadsetAudio::ApplyBands(const HeadsetEqGains& bands) {
    // The equaliser is switched on before any slider. The first refused slider stops the loop, so
    // earlier bands are already set in the headset while later ones keep their old gains.
    if (auto r = Set(kRender, kEqEnable, 1); !r.Ok()) {
        return r;
    }
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (auto r = Set(kRender, SliderName(i), bands[i]); !r.Ok()) {
            return r;
        }
    }
    return {};
}

HeadsetAudioResult CHeadsetAudio::ApplyVoiceChanger(bool on) {
    // Turning the changer off leaves the echo alone. Turning it on also turns echo off, and a
    // refused echo write is returned even though the changer is already on.
    if (auto r = Set(kCapture, kVoiceEnable, on ? 1 : 0); !r.Ok()) {
        return r;
    }
    // The echo effect and the voice changer do not run together.
    if (on) {
        return Set(kCapture, kMicEcho, 0);
    }
    return {};
}

HeadsetAudioResult CHeadsetAudio::SaveSettings() {
    // The whole settings_ block is written into the profile before saving. Only SaveResult::Failed
    // counts as a failure.
    profile_.SetSystemSetStages(settings_);
    if (profile_.Save() == SaveResult::Failed) {
        Trace("headset audio: the profile could not be saved");
        return WithStatus(HeadsetAudioStatus::SaveFailed);
    }
    return {};
}

// ---- set-up and read-back -------------------------------------------------------------------

HeadsetAudioResult CHeadsetAudio::EnsureValue(AudioEndpoint endpoint, std::string_view name,
                                              bool asText, AudioSecondValue second,
                                              std::int32_t fallback) {
    // Only probes whether the property reads; its value is never compared. asText picks GetText
    // over GetInt. A readable property is left alone; otherwise the fallback is written with the
    // same second value.
    const bool readable = asText ? library_.GetText(endpoint, name, second).has_value()
                                 : library_.GetInt(endpoint, name, second).has_value();
    if (readable) {
        return {};
    }
    return Set(endpoint, name, fallback, second);
}

HeadsetAudioResult CHeadsetAudio::EnsureLevel(Channel channel, int level) {
    const ChannelProperties& p = PropertiesOf(channel);
    const AudioSecondValue second = AudioSecondValue::Int(p.scalarSecond);
    // A readable scalar is kept, so the profile's level goes in only when the library has none.
    // Unlike Set, a refused SetFloat here is not traced.
    if (library_.GetText(kCapture, p.scalar, second)) {
        return {};
    }
    if (library_.SetFloat(kCapture, p.scalar, FractionOf(level), second)) {
        return {};
    }
    HeadsetAudioResult r = WithStatus(HeadsetAudioStatus::LibraryFailed);
    r.property = p.scalar;
    return r;
}

HeadsetAudioResult CHeadsetAudio::SetUp(const HeadsetSystemSetStages& profileValues) {
    if (!Available()) {
        return WithStatus(HeadsetAudioStatus::Unavailable);
    }
    // The fallbacks below come from sanitised values, so they are always in range.
    const HeadsetSystemSetStages p = Sanitised(profileValues);
    HeadsetAudioResult first;
    // first starts as a default, passing result, and note keeps only the first failure. Every
    // property is still tried, and later failures are dropped.
    auto note = [&first](HeadsetAudioResult r) {
        if (first.Ok() && !r.Ok()) {
            first = std::move(r);
        }
    };
    const AudioSecondValue none = AudioSecondValue::None();
    note(EnsureValue(kRender, "VirtualSurroundEffectControl", false, AudioSecondValue::SideRecord(),
                     0));
    for (const char* name : {"Enable_RFX_GFX", "RFX_ENVIRONMENT", "RFX_ROOMSIZE"}) {
        note(EnsureValue(kRender, name, false, none, 0));
    }
    note(EnsureValue(kCapture, "Enable_ENC_LFX", false, none, 0));
    note(EnsureValue(kCapture, kMic.volume, true, AudioSecondValue::Int(kMic.volumeSecond), 0));
    note(EnsureValue(kRender, kEqEnable, false, none, 0));
    for (std::size_t i = 0; i < kHeadsetEqBands; ++i) {
        note(EnsureValue(kRender, SliderName(i), false, none, 0));
    }
    // A level or mute the library cannot read takes the profile's value: a default of 0 would
    // silence the microphone, or open a microphone the user had muted.
    note(EnsureValue(kCapture, kMic.mute, false, none, p.micInSelect != 0 ? 0 : 1));
    note(EnsureLevel(Channel::Mic, p.micInValue));
    note(EnsureValue(kCapture, kMonitor.volume, true, AudioSecondValue::Int(kMonitor.volumeSecond),
                     0));
    note(EnsureValue(kCapture, kMonitor.mute, false, none, p.micMonitorSelect != 0 ? 0 : 1));
    note(EnsureLevel(Channel::Monitor, p.micMonitorValue));
    note(EnsureValue(kCapture, kVoiceEnable, false, none, 0));
    note(EnsureValue(kCapture, kVoiceSelection, false, none, 0));
    // ReadBack runs even after failures, so the mirror shows what the library ended up with; the
    // caller gets only the first failure.
    ReadBack();
    return first;
}

void CHeadsetAudio::ReadChannel(Channel channel) {
    const ChannelProperties& p = PropertiesOf(channel);
    ChannelState& state = StateOf(channel);
    // Each value is copied only when readable. An unreadable one leaves the mirror's previous
    // value in place.
    if (auto v = library_.GetText(kCapture, p.volume, AudioSecondValue::Int(p.volumeSecond))) {
        state.volume = v;
    }
    if (auto muted = library_.GetInt(kCapture, p.mute)) {
        state.muted = *muted != 0;
        settings_.*p.on = state.muted ? 0 : 1;
    }
    const auto fraction =
        library_.GetText(kCapture, p.scalar, AudioSecondValue::Int(p.scalarSecond));
    if (auto level = PercentOf(fraction)) {
        settings_.*p.level = *level;
    }
}

void CHeadsetAudio::ReadBack() {
    if (!Available()) {
        return;
    }
    for (Channel c : {Channel::Mic, Channel::Monitor}) {
        const ChannelProperties& p = PropertiesOf(c);
        HeadsetLevelRange& range = StateOf(c).range;
        // Unlike ReadChannel, these are assigned as read, so an unreadable min, max or step
        // replaces the old value with an empty one.
        range.max = library_.GetText(kCapture, p.max);
        range.min = library_.GetText(kCapture, p.min);
        range.step = library_.GetText(kCapture, p.step);
    }
    ReadChannel(Channel::Mic);
    ReadChannel(Channel::Monitor);
    if (auto on = library_.GetInt(kCapture, kVoiceEnable)) {
        settings_.magicEnable = *on != 0 ? 1 : 0;
    }
    // The library counts voices from 0 and settings_ from 1, so library value 0 becomes magicType
    // 1. A library value out of range leaves magicType as it was.
    if (auto voice = library_.GetInt(kCapture, kVoiceSelection);
        voice && InRange(*voice, 0, kHeadsetVoices - 1)) {
        settings_.magicType = *voice + 1;
    }
}

// ---- profile ----------------------------------------------------------------------------------

HeadsetEqGains CHeadsetAudio::ProfileBands(int eqType, int customIndex) {
    // The custom type takes the named preset's table at customIndex. Any other type, 0 included,
    // takes that type's stored table.
    return ToGains(eqType == kHeadsetCustomEqType ? profile_.GetCustomEqBands(customIndex)
                                                  : profile_.GetEqBands(eqType));
}

void CHeadsetAudio::LoadFromProfile() {
    const HeadsetSystemSetStages stored = profile_.GetSystemSetStages();
    settings_ = Sanitised(stored);
    // Comparing after sanitising detects any field that changed. The correction is only traced;
    // the profile itself is not rewritten here.
    if (settings_ != stored) {
        Trace("headset audio: the profile holds settings out of range; they are shown corrected");
    }
    customNames_ = profile_.GetCustomEqNames();
    bands_ = ProfileBands(settings_.eqType, settings_.customEqIndex);
    const auto index = static_cast<std::size_t>(settings_.customEqIndex);
    // An index with no matching name means no custom selection (-1), though settings_ keep the
    // index. With an empty name list this is always -1.
    customSelection_ = index < customNames_.size() ? settings_.customEqIndex : -1;
}

HeadsetAudioResult CHeadsetAudio::Synchronise() {
    // Loading happens even when the library is unavailable, so settings_ follow the profile either
    // way.
    LoadFromProfile();
    if (!Available()) {
        return WithStatus(HeadsetAudioStatus::Unavailable);
    }
    // The headset keeps what the last profile set; the newly loaded one must reach it.
    HeadsetAudioResult result;
    // eqType 0, meaning no preset, sends no bands. Built-in and custom types send bands_.
    if (InRange(settings_.eqType, 1, kHeadsetCustomEqType)) {
        result = ApplyBands(bands_);
    }
    // The voice changer is applied even if the equaliser failed. The selection is sent only when
    // enabling succeeded and magicType is 1 to kHeadsetVoices, counted from 0: type 3 writes 2.
    HeadsetAudioResult voice = ApplyVoiceChanger(settings_.magicEnable != 0);
    if (voice.Ok() && InRange(settings_.magicType, 1, kHeadsetVoices)) {
        voice = Set(kCapture, kVoiceSelection, settings_.magicType - 1);
    }
    ReadBack();
    // An equaliser failure outranks a voice failure. Synchronise never saves, because the values
    // came from the profile.
    return result.Ok() ? voice : result;
}

// ---- voice changer, mutes and levels ---------------------------------------------------------

HeadsetAudioResult CHeadsetAudio::ToggleVoiceChanger(bool on) {
    if (!Available()) {
        return WithStatus(HeadsetAudioStatus::Unavailable);
    }
    if (auto r = ApplyVoiceChanger(on); !r.Ok()) {
        return r;
    }
    settings_.magicEnable = on ? 1 : 0;
    return SaveSettings();
}

HeadsetAudioResult CHeadsetAudio::SelectVoice(int n) {
    // 0 means no voice was chosen and changes nothing. It is tested before range and availability.
    if (n == 0) {
        return WithStatus(HeadsetAudioStatus::Unchanged);
    }
    if (!InRange(n, 1, kHeadsetVoices)) {
        return WithStatus(HeadsetAudioStatus::Refused);
    }
    if (!Available()) {
        return WithStatus(HeadsetAudioStatus::Unavailable);
    }
    if (auto r = Set(kCapture, kVoiceSelection, n - 1); !r.Ok()) {
        return r;
    }
    settings_.magicType = n;
    return SaveSettings();
}

HeadsetAudioResult CHeadsetAudio::SetMute(Channel channel, bool muted) {
    if (!Available()) {
        return WithStatus(HeadsetAudioStatus::Unavailable);
    }
    const ChannelProperties& p = PropertiesOf(channel);
    // The mirror follows the library: a refused set leaves it showing the state still in force.
    if (auto r = Set(kCapture, p.mute, muted ? 1 : 0); !r.Ok()) {
        return r;
    }
    StateOf(channel).muted = muted;
    // The switch is the inverse of the mute, as in ReadChannel.
    settings_.*p.on = muted ? 0 : 1;
    return SaveSettings();
}

HeadsetAudioResult CHeadsetAudio::SetLevel(Channel channel, int level, bool save) {
    // The range is tested before availability, so a bad level is refused even with no library.
    if (!InRange(level, 0, kHeadsetMaxLevel)) {
        return WithStatus(HeadsetAudioStatus::Refused);
    }
    if (!Available()) {
        return WithStatus(HeadsetAudioStatus::Unavailable);
    }
    const ChannelProperties& p = PropertiesOf(channel);
    if (!library_.SetFloat(kCapture, p.scalar, FractionOf(level),
                           AudioSecondValue::Int(p.scalarSecond))) {
        Trace("headset audio: set \"" + std::string(p.scalar) + "\" refused");
        HeadsetAudioResult r = WithStatus(HeadsetAudioStatus::LibraryFailed);
        r.property = p.scalar;
        return r;
    }
    // The volume is read back after the change so the mirror shows the library's own value. An
    // unreadable volume keeps the old one.
    if (auto v = library_.GetText(kCapture, p.volume, AudioSecondValue::Int(p.volumeSecond))) {
        StateOf(channel).volume = v;
    }
    settings_.*p.level = level;
    // With save false only the mirror changes, and the level reaches the profile at the next
    // SaveSettings.
    return save ? SaveSettings() : HeadsetAudioResult{};
}

// ---- equaliser --------------------------------------------------------------------------------

HeadsetAudioResult CHeadsetAudio::SetBand(int band, int gain) {
    if (!InRange(band, 0, static_cast<int>(kHeadsetEqBands) - 1) ||
        !InRange(gain, kHeadsetMinGain, kHeadsetMaxGain)) {
        return WithStatus(HeadsetAudioStatus::Refused);
    }
    if (!Available()) {
        return WithStatus(HeadsetAudioStatus::Unavailable);
    }
    // Setting any band moves a non-custom type to custom.
    const bool toCustom = settings_.eqType != kHeadsetCustomEqType;
    // With no preset chosen the equaliser may be off in the headset; the custom curve the page
    // now shows must be heard.
    if (toCustom && !InRange(settings_.eqType, 1, kHeadsetBuiltInPresets)) {
        if (auto r = Set(kRender, kEqEnable, 1); !r.Ok()) {
            return r;
        }
    }
    const auto index = static_cast<std::size_t>(band);
    if (auto r = Set(kRender, SliderName(index), gain); !r.Ok()) {
        return r;
    }
    // The edited curve matches no stored preset, so the custom selection is cleared. Nothing is
    // saved here.
    bands_[index] = gain;
    HeadsetAudioResult r;
    if (toCustom) {
        settings_.eqType = kHeadsetCustomEqType;
        customSelection_ = -1;
        r.switchedToCustom = true;
    }
    return r;
}

HeadsetAudioResult CHeadsetAudio::SelectPreset(int n) {
    if (n == 0) {
        return WithStatus(HeadsetAudioStatus::Unchanged);
    }
    if (!InRange(n, 1, kHeadsetCustomEqType)) {
        return WithStatus(HeadsetAudioStatus::Refused);
    }
    if (!Available()) {
        return WithStatus(HeadsetAudioStatus::Unavailable);
    }
    // With a custom preset selected, choosing the custom type reapplies that preset.
    if (n == kHeadsetCustomEqType) {
        if (customSelection_ >= 0) {
            return SelectCustomPreset(customSelection_);
        }
        // No custom preset to apply: the headset keeps the curve it has, which the page shows.
        settings_.eqType = kHeadsetCustomEqType;
        return SaveSettings();
    }
    // The built-in gains go to the headset first. Only then are they stored in bands_ and in the
    // profile's table for n, where ProfileBands finds them later.
    const HeadsetEqGains gains = *BuiltInEqPreset(n);
    if (auto r = ApplyBands(gains); !r.Ok()) {
        return r;
    }
    bands_ = gains;
    settings_.eqType = n;
    profile_.SetEqBands(n, bands_);
    return SaveSettings();
}

HeadsetAudioResult CHeadsetAudio::SelectCustomPreset(int k) {
    if (k == -1) {
        return WithStatus(HeadsetAudioStatus::Unchanged);
    }
    // k must name an existing preset and stay below kMaxCustomPresets.
    if (k < 0 || k >= kMaxCustomPresets || static_cast<std::size_t>(k) >= customNames_.size()) {
        return WithStatus(HeadsetAudioStatus::Refused);
    }
    if (!Available()) {
        return WithStatus(HeadsetAudioStatus::Unavailable);
    }
    const HeadsetEqGains gains = ToGains(profile_.GetCustomEqBands(k));
    if (auto r = ApplyBands(gains); !r.Ok()) {
        return r;
    }
    bands_ = gains;
    settings_.eqType = kHeadsetCustomEqType;
    settings_.customEqIndex = k;
    customSelection_ = k;
    return SaveSettings();
}

CustomPresetSave CHeadsetAudio::SaveCustomPreset(std::string_view name,
                                                 const HeadsetEqGains& bands) {
    CustomPresetSave out;
    // Validation comes first: a single gain out of range, or a name that is not valid UTF-8,
    // refuses the whole save.
    const bool bandsValid = std::all_of(bands.begin(), bands.end(), [](int g) {
        return InRange(g, kHeadsetMinGain, kHeadsetMaxGain);
    });
    const std::string_view trimmed = TrimAsciiSpace(name);
    if (!bandsValid || !DecodeUtf8(trimmed)) {
        out.outcome = WithStatus(HeadsetAudioStatus::Refused);
        return out;
    }
    // An empty name after trimming overwrites the selected preset's bands and leaves the names
    // alone. With no selection there is nothing to overwrite, so the result is Unchanged.
    if (trimmed.empty()) {
        if (customSelection_ < 0 || customSelection_ >= kMaxCustomPresets) {
            out.outcome = WithStatus(HeadsetAudioStatus::Unchanged);
            return out;
        }
        bands_ = bands;
        settings_.customEqIndex = customSelection_;
        profile_.SetCustomEqBands(customSelection_, bands_);
        out.outcome = SaveSettings();
        out.result = 1;
        return out;
    }
    // A full list is refused before any duplicate check.
    if (customNames_.size() >= static_cast<std::size_t>(kMaxCustomPresets)) {
        out.outcome = WithStatus(HeadsetAudioStatus::Refused);
        return out;
    }
    // Names are compared trimmed and through EqualIgnoringCase, so surrounding spaces never make a
    // distinct name.
    const bool exists = std::any_of(
        customNames_.begin(), customNames_.end(),
        [&](const std::string& n) { return EqualIgnoringCase(TrimAsciiSpace(n), trimmed); });
    if (exists) {
        // result 1 marks a save and 0 a duplicate name. Other refusals leave result at its
        // default.
        out.result = 0;
        out.outcome = WithStatus(HeadsetAudioStatus::Refused);
        return out;
    }
    // The new name is appended, and its index becomes the selection: with two names stored, the
    // new one is index 2.
    customNames_.emplace_back(trimmed);
    bands_ = bands;
    customSelection_ = static_cast<int>(customNames_.size()) - 1;
    settings_.customEqIndex = customSelection_;
    profile_.SetCustomEqBands(customSelection_, bands_);
    profile_.SetCustomEqNames(customNames_);
    out.outcome = SaveSettings();
    out.result = 1;
    return out;
}

HeadsetAudioResult CHeadsetAudio::DeleteCustomPreset(int k) {
    if (k == -1) {
        return WithStatus(HeadsetAudioStatus::Unchanged);
    }
    if (k < 0 || static_cast<std::size_t>(k) >= customNames_.size()) {
        return WithStatus(HeadsetAudioStatus::Refused);
    }
    // Works on a copy, so customNames_ is untouched until the headset accepts the new curve.
    std::vector<std::string> rest = customNames_;
    rest.erase(rest.begin() + k);
    // Only while the custom list is in use does the curve change: to the preset now first, or
    // to built-in preset 1 when none is left. It goes to the headset before anything is removed,
    // so a refusal leaves the list as it was.
    HeadsetEqGains next = bands_;
    int nextType = settings_.eqType;
    if (settings_.eqType == kHeadsetCustomEqType) {
        if (rest.empty()) {
            nextType = 1;
            next = ToGains(profile_.GetEqBands(1));
        } else {
            // Tables are read before RemoveCustomEqBands, with the old numbering. Deleting index 0
            // of A, B, C takes B at old index 1, which becomes first; deleting any other index
            // takes index 0.
            next = ToGains(profile_.GetCustomEqBands(k == 0 ? 1 : 0));
        }
        if (!Available()) {
            return WithStatus(HeadsetAudioStatus::Unavailable);
        }
        if (auto r = ApplyBands(next); !r.Ok()) {
            return r;
        }
    }
    // The bands are stored by index: the deleted preset's table goes too, so the presets after
    // it keep their own curves.
    profile_.RemoveCustomEqBands(k);
    customNames_ = std::move(rest);
    profile_.SetCustomEqNames(customNames_);
    // After a deletion the selection is the first preset, or -1 when none is left. customEqIndex
    // becomes 0 either way.
    customSelection_ = customNames_.empty() ? -1 : 0;
    settings_.customEqIndex = 0;
    settings_.eqType = nextType;
    bands_ = next;
    return SaveSettings();
}

// ---- view -------------------------------------------------------------------------------------

HeadsetAudioView CHeadsetAudio::View() const {
    // Returns a copy, so callers cannot change the mirror through it.
    HeadsetAudioView v;
    v.settings = settings_;
    v.bands = bands_;
    v.customNames = customNames_;
    v.customSelection = customSelection_;
    const ChannelState& mic = StateOf(Channel::Mic);
    const ChannelState& monitor = StateOf(Channel::Monitor);
    v.micMuted = mic.muted;
    v.monitorMuted = monitor.muted;
    v.micRange = mic.range;
    v.monitorRange = monitor.range;
    v.micVolume = mic.volume;
    v.monitorVolume = monitor.volume;
    v.renderFeatures = renderFeatures_;
    v.captureFeatures = captureFeatures_;
    v.available = Available();
    // The custom layout is on exactly when the custom type is in use, and the voice layout exactly
    // when the changer is on.
    v.customLayoutEnabled = settings_.eqType == kHeadsetCustomEqType;
    v.voiceLayoutEnabled = settings_.magicEnable != 0;
    return v;
}

}  // namespace q417
