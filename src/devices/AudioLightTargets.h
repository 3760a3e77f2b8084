#pragma once
// The keyboards the audio light hub hands spectra and ambient colours to.
#include <memory>
#include <span>
#include <vector>

#include "devices/CDeviceManager.h"
#include "devices/CTavrenixUSBDevice.h"
#include "lighting/CAudioLightHub.h"

namespace q417 {

// One keyboard as a hub target. It holds the device weakly: a keyboard unplugged while the hub
// still lists it is skipped, not kept alive.
class CKeyboardAudioTarget : public IAudioLightTarget {
public:
    explicit CKeyboardAudioTarget(const std::shared_ptr<CTavrenixUSBDevice>& keyboard)
        : keyboard_(keyboard) {}

    void SetAudioSpectrum(std::span<const std::int32_t> values) override;
    void SetAudioColour(std::span<const std::int32_t> values) override;

private:
    std::weak_ptr<CTavrenixUSBDevice> keyboard_;
};

// The present keyboards: visible entries of keyboard kind (cable or receiver) with a device,
// each device once even when two entries show it.
std::vector<std::shared_ptr<IAudioLightTarget>> AudioLightTargets(
    const std::vector<SelectorEntry>& entries);

}  // namespace q417
