/*
 * Turns the selector's entries into audio light targets, one for each keyboard device object. Each
 * target forwards spectrum and colour arrays to its keyboard only while that keyboard object still
 * exists.
 */
#include "devices/AudioLightTargets.h"

#include <algorithm>

#include "devices/CTavrenixKeyboardDevice.h"

namespace q417 {

void CKeyboardAudioTarget::SetAudioSpectrum(std::span<const std::int32_t> values) {
    // lock() yields null once the last owning pointer to the keyboard is gone, so a frame meant
    // for a dropped keyboard is discarded without error.
    if (const std::shared_ptr<CTavrenixUSBDevice> keyboard = keyboard_.lock()) {
        keyboard->SetAudioSpectrum(values);
    }
}

void CKeyboardAudioTarget::SetAudioColour(std::span<const std::int32_t> values) {
    if (const std::shared_ptr<CTavrenixUSBDevice> keyboard = keyboard_.lock()) {
        keyboard->SetAudioColour(values);
    }
}

std::vector<std::shared_ptr<IAudioLightTarget>> AudioLightTargets(
    const std::vector<SelectorEntry>& entries) {
    std::vector<const CTavrenixUSBDevice*> seen;
    std::vector<std::shared_ptr<IAudioLightTarget>> targets;
    for (const SelectorEntry& e : entries) {
        const bool keyboard = e.kind == kDeviceKindKeyboard || e.kind == kKeyboardReceiverKind;
        // seen is searched linearly by raw pointer. When a cable entry and a receiver entry share
        // one device object, only the first visible one produces a target.
        if (!e.visible || !keyboard || !e.device ||
            std::find(seen.begin(), seen.end(), e.device.get()) != seen.end()) {
            continue;
        }
        seen.push_back(e.device.get());
        targets.push_back(std::make_shared<CKeyboardAudioTarget>(e.device));
    }
    return targets;
}

}  // namespace q417
