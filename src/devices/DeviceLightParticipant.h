#pragma once
// A device object as a participant of synchronised lighting: the flag that pauses its own light
// worker, its light setting, the shared light applied on its command thread, and its key colours.
#include <memory>
#include <vector>

#include "lighting/CSyncLightWorker.h"
#include "lighting/ILightParticipant.h"

namespace q417 {

class CTavrenixUSBDevice;
struct SelectorEntry;

class DeviceLightParticipant final : public ILightParticipant {
public:
    explicit DeviceLightParticipant(std::shared_ptr<CTavrenixUSBDevice> device);

    int Kind() const override;
    bool ChannelOpen() const override;
    bool LightPaused() const override;
    void SetLightPaused(bool paused) override;
    LightState LightSettings() const override;
    void ApplySharedLight(const LightState& light) override;
    void SetAllKeyColours(KeyColour colour) override;
    void WakeOwnLight() override;

    const std::shared_ptr<CTavrenixUSBDevice>& Device() const { return device_; }

private:
    std::shared_ptr<CTavrenixUSBDevice> device_;
};

// The participant kind of a device or selector-entry kind: a receiver's (6, 9) is its device's.
int LightParticipantKind(int kind);

// The shown devices as participants: every visible entry that has a device object, a device
// behind two entries (cable and receiver) once, in entry order.
CSyncLightWorker::Participants DeviceLightParticipants(const std::vector<SelectorEntry>& entries);

// The device object behind a participant; nullptr for one that is not a device's.
CTavrenixUSBDevice* ParticipantDevice(const ILightParticipant& participant);

}  // namespace q417
