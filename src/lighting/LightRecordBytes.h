#pragma once
// The light setting as a light record's first eight bytes, and back. The record's other bytes
// (the keyboard's ZZCC mode and custom group, the previous effect) belong to whoever holds it.
#include "lighting/LightState.h"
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

}  // namespace q417
