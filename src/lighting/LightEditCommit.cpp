#include "lighting/LightEditCommit.h"

#include <algorithm>

namespace q417 {
namespace {

constexpr int kMaxLevel = 4;        // brightness and speed sliders
constexpr int kMaxCustomGroup = 9;  // the keyboard's ten custom colour groups
constexpr int kMaxByte = 255;

std::uint8_t Clamped(int value, int hi) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, hi));
}

std::uint8_t Flag(int value) {
    return value != 0 ? 1 : 0;
}

// A colour replaces the colour wheel: the fixed colour is what the edit chose.
void SetColour(LightInfo& info, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    info.red = red;
    info.green = green;
    info.blue = blue;
    info.multiColor = 0;
}

}  // namespace

std::uint8_t ParseTypedComponent(std::string_view text) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    // Accumulated with saturation, so a long run of digits cannot overflow.
    int value = 0;
    for (const char c : text) {
        value = std::min(value * 10 + (c - '0'), kMaxByte + 1);
    }
    return Clamped(value, kMaxByte);
}

LightEditEffect CommitLightEdit(LightInfo& info, const LightEdit& edit) {
    LightEditEffect effect{.clearsPause = true, .reload = true, .shownText = {}};
    switch (edit.field) {
        case LightEditField::Effect:
            info.mode = Clamped(edit.value, kMaxByte);
            break;
        case LightEditField::Brightness:
            info.brightness = Clamped(edit.value, kMaxLevel);
            break;
        case LightEditField::Speed:
            info.speed = Clamped(edit.value, kMaxLevel);
            break;
        case LightEditField::Direction:
            info.direction = Flag(edit.value);
            break;
        case LightEditField::Multicolour:
            info.multiColor = Flag(edit.value);
            break;
        case LightEditField::PaletteColour:
            SetColour(info, edit.red, edit.green, edit.blue);
            break;
        case LightEditField::SwatchColour:
            // A swatch recolours the device without taking it out of synchronised lighting.
            SetColour(info, edit.red, edit.green, edit.blue);
            effect.clearsPause = false;
            break;
        case LightEditField::TypedRed:
        case LightEditField::TypedGreen:
        case LightEditField::TypedBlue: {
            const std::uint8_t value = ParseTypedComponent(edit.text);
            std::uint8_t& component = edit.field == LightEditField::TypedRed     ? info.red
                                      : edit.field == LightEditField::TypedGreen ? info.green
                                                                                 : info.blue;
            component = value;
            info.multiColor = 0;
            effect.shownText = std::to_string(value);
            break;
        }
        case LightEditField::ZzccMode:
            info.zzccMode = Clamped(edit.value, kMaxByte);
            effect.clearsPause = false;
            break;
        case LightEditField::CustomGroup:
            // The group's colours are loaded and written by the keyboard after the record.
            info.customGroup = Clamped(edit.value, kMaxCustomGroup);
            effect.clearsPause = false;
            effect.reload = false;
            break;
    }
    return effect;
}

}  // namespace q417
