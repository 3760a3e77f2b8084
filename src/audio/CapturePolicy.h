#pragma once
// When the desktop capture may run. An open monitor stream keeps the sound card awake and costs
// CPU, so it runs only while a keyboard shows the sound (effect 29) or its ambient colour
// (effect 30), the user has not turned it off and no companion program feeds the light already.
//
//   settings.ini  AUDIO_CAPTURE=off   turns the capture off (any other value or none: on)
#include <optional>
#include <span>
#include <string_view>

namespace q417 {

inline constexpr const char* kAudioCaptureKey = "AUDIO_CAPTURE";
inline constexpr int kAudioLightEffect = 29;
inline constexpr int kAmbientLightEffect = 30;

// The setting's value as settings.ini holds it (nullopt: absent); only "off", in any case,
// turns the capture off.
bool AudioCaptureSettingOn(std::optional<std::string_view> value);
// Reads AUDIO_CAPTURE from settings.ini.
bool AudioCaptureSettingOn();

// `keyboardEffects`: the light effect of every keyboard present.
bool ShouldRunDesktopCapture(std::span<const int> keyboardEffects, bool settingOn,
                             bool companionRegistered);

}  // namespace q417
