#pragma once
// One change of the lighting editor applied to a light record: the field it names, the clamps
// the editor's controls imply, and what the device must do after the save. The window's editor
// and q417ctl both commit through here.
#include <cstdint>
#include <string>
#include <string_view>

#include "profiles/ProfileRecords.h"

namespace q417 {

enum class LightEditField {
    Effect,
    Brightness,
    Speed,
    Direction,
    Multicolour,
    PaletteColour,
    SwatchColour,
    TypedRed,
    TypedGreen,
    TypedBlue,
    ZzccMode,
    CustomGroup,
};

struct LightEdit {
    LightEditField field = LightEditField::Effect;
    int value = 0;  // effect / brightness / speed / direction / multicolour / zzcc / group
    std::uint8_t red = 0, green = 0, blue = 0;  // palette and swatch colours
    std::string text{};                         // typed component, as typed
};

struct LightEditEffect {
    bool clearsPause = false;  // the device leaves synchronised lighting (lightPaused := 0)
    bool reload = false;       // LoadLightSettings after the save
    std::string shownText{};   // typed components: what the edit must show (the stored value)
};

// Applies one editor change to the light record: the field, its clamps, byte 4 := 0 for colours.
LightEditEffect CommitLightEdit(LightInfo& info, const LightEdit& edit);

// A typed colour component: digits only, clamped 0-255; empty, a sign, letters or anything
// else that is not a plain decimal number gives 0 ("-5" -> 0, "300" -> 255, "12a" -> 0).
std::uint8_t ParseTypedComponent(std::string_view text);

}  // namespace q417
