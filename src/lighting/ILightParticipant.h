#pragma once
// One device as the synchronised-lighting worker sees it. The device layer adapts its device
// objects to this (DeviceLightParticipant), so the lighting library needs no device code and the
// tests can count what a device is asked to do.
#include "lighting/LightState.h"

namespace q417 {

class ILightParticipant {
public:
    virtual ~ILightParticipant() = default;

    // 1 keyboard, 2 mouse, 3 mouse pad, 7 headset.
    virtual int Kind() const = 0;
    virtual bool ChannelOpen() const = 0;
    // Set while the device shows the shared light: its own light worker is idle then.
    virtual bool LightPaused() const = 0;
    // Clearing also wakes the device's own light worker, which rests while paused.
    virtual void SetLightPaused(bool paused) = 0;
    // The device's light, bytes 0-7 (effect index, brightness, speed, direction, multicolour,
    // red, green, blue).
    virtual LightState LightSettings() const = 0;
    // Gives the device `light` as its light setting (profile, file, record) on its own thread,
    // leaving everything beyond bytes 0-7 as it is. Returns at once; the device stays paused.
    virtual void ApplySharedLight(const LightState& light) = 0;
    // Sets every key colour and tells the picture once.
    virtual void SetAllKeyColours(KeyColour colour) = 0;
    // The device left on its own (its flag was cleared without us): its worker, resting while
    // it was paused, must draw its own light again.
    virtual void WakeOwnLight() = 0;
};

}  // namespace q417
