#include "devices/DeviceLightParticipant.h"

#include <algorithm>

#include "devices/CDeviceManager.h"
#include "devices/CTavrenixMouseDevice.h"
#include "devices/CTavrenixUSBDevice.h"

namespace q417 {

namespace {

constexpr int kMouseReceiverKind = 6;
constexpr int kKeyboardReceiverKind = 9;

}  // namespace

int LightParticipantKind(int kind) {
    if (kind == kMouseReceiverKind) {
        return kDeviceKindMouse;
    }
    if (kind == kKeyboardReceiverKind) {
        return kDeviceKindKeyboard;
    }
    return kind;
}

DeviceLightParticipant::DeviceLightParticipant(std::shared_ptr<CTavrenixUSBDevice> device)
    : device_(std::move(device)) {}

int DeviceLightParticipant::Kind() const {
    return LightParticipantKind(device_->Kind());
}

bool DeviceLightParticipant::ChannelOpen() const {
    return device_->CommandChannel().IsOpen() != 0;
}

bool DeviceLightParticipant::LightPaused() const {
    return device_->CommandChannel().LightPaused();
}

void DeviceLightParticipant::SetLightPaused(bool paused) {
    device_->CommandChannel().SetLightPaused(paused);
    if (paused) {
        return;
    }
    device_->WakeLightWorker();
    // Cleared again behind whatever the command thread has queued: an apply of the shared light
    // still waiting there ends by pausing the device, and must not keep it paused.
    CTavrenixUSBDevice* device = device_.get();
    device->Commands().Loop().Post([device] {
        device->CommandChannel().SetLightPaused(false);
        device->WakeLightWorker();
    });
}

LightState DeviceLightParticipant::LightSettings() const {
    return device_->GetLightSettings();
}

void DeviceLightParticipant::ApplySharedLight(const LightState& light) {
    // The task runs on the device's own thread, which ends (dropping what is queued) before the
    // device goes: a plain pointer, so the device is never destroyed on its own thread.
    CTavrenixUSBDevice* device = device_.get();
    device->Commands().Loop().Post([device, light] {
        // Bytes 0-7 only: a keyboard keeps its custom group and zone mode.
        device->SetLightSettings(light);
        device->SaveProfile();
        device->LoadLightSettings();
        if (auto* mouse = dynamic_cast<CTavrenixMouseDevice*>(device)) {
            // Back to the slot it came from, never over slot 0 of another profile.
            mouse->WriteCurrentRecord();
        } else {
            device->WriteProfileRecord(0, 0, 1, 0, 0);
        }
        // The pad's write reads its record first when the pad changed profile, and a read ends
        // a pause: the device stays with the light it was just given.
        device->CommandChannel().SetLightPaused(true);
        device->RefreshPanel();
    });
}

void DeviceLightParticipant::SetAllKeyColours(KeyColour colour) {
    device_->SetAllKeyColours(colour);
}

void DeviceLightParticipant::WakeOwnLight() {
    device_->WakeLightWorker();
}

CSyncLightWorker::Participants DeviceLightParticipants(const std::vector<SelectorEntry>& entries) {
    CSyncLightWorker::Participants out;
    std::vector<const CTavrenixUSBDevice*> seen;
    for (const SelectorEntry& e : entries) {
        if (!e.visible || !e.device ||
            std::find(seen.begin(), seen.end(), e.device.get()) != seen.end()) {
            continue;
        }
        seen.push_back(e.device.get());
        out.push_back(std::make_shared<DeviceLightParticipant>(e.device));
    }
    return out;
}

CTavrenixUSBDevice* ParticipantDevice(const ILightParticipant& participant) {
    const auto* adapter = dynamic_cast<const DeviceLightParticipant*>(&participant);
    return adapter != nullptr ? adapter->Device().get() : nullptr;
}

}  // namespace q417
