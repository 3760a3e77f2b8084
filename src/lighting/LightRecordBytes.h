#pragma once
// The light setting as a light record's first eight bytes, and back. The record's other bytes
// (the keyboard's ZZCC mode and custom group, the previous effect) belong to whoever holds it.
#include "lighting/LightState.h"
#include "lighting/LightTables.h"
#include "profiles/ProfileRecords.h"

namespace q417 {

inline void PutLightBytes(const LightState& light, LightInfo& info) {
    info.mode = light.effect;
    info.brightness = light.brightness;
    info.speed = light.speed;
    info.direction = light.direction;
    info.multiColor = light.multiColour;
    info.red = light.red;
    info.green = light.green;
    info.blue = light.blue;
}

inline LightState LightBytesOf(const LightInfo& info) {
    return LightState{info.mode,       info.brightness, info.speed, info.direction,
                      info.multiColor, info.red,        info.green, info.blue};
}

// As LightBytesOf, with brightness and speed held to their ranges: a hand-edited profile may hold
// any byte, which is shown and sent clamped while the file is left alone.
inline LightState ClampedLightBytesOf(const LightInfo& info) {
    LightState light = LightBytesOf(info);
    light.brightness = static_cast<std::uint8_t>(ClampBrightness(info.brightness));
    light.speed = static_cast<std::uint8_t>(ClampSpeed(info.speed));
    return light;
}

}  // namespace q417
