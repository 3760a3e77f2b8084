/*
 * Decides whether the desktop capture runs. The stored AUDIO_CAPTURE value is mapped to on or off,
 * and ShouldRunDesktopCapture combines that result with the companion flag and the keyboards'
 * effects.
 */
#include "audio/CapturePolicy.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/SettingsStore.h"

namespace q417 {

bool AudioCaptureSettingOn(std::optional<std::string_view> value) {
    if (!value) {
        return true;
    }
    constexpr std::string_view kOff = "off";
    // Only the value's characters are lowered, since kOff is already lower case. So "OFF" or "Off"
    // turn the capture off, while " off" stays on because the lengths differ.
    return !std::ranges::equal(*value, kOff, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

bool AudioCaptureSettingOn() {
    const std::optional<std::string> value = SettingsStore::Read(kAudioCaptureKey);
    return AudioCaptureSettingOn(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

bool ShouldRunDesktopCapture(std::span<const int> keyboardEffects, bool settingOn,
                             bool companionRegistered) {
    if (!settingOn || companionRegistered) {
        return false;
    }
    // With no keyboards present the span is empty, so the answer is false.
    return std::ranges::any_of(keyboardEffects, [](int effect) {
        return effect == kAudioLightEffect || effect == kAmbientLightEffect;
    });
}

}  // namespace q417
