#pragma once
// The lighting editor's change as q417ctl makes it, for every device kind, through the editor's
// own commit path (devices/LightEditApply.h): one save and one record write for all the pairs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliContext.h"
#include "devices/DeviceObserver.h"
#include "lighting/EffectLists.h"
#include "lighting/LightEditCommit.h"

namespace q417 {
class CTavrenixUSBDevice;
}

namespace q417::cli {

// "light set" pairs; nullopt fields keep what the device has.
struct LightChange {
    std::optional<int> effect;
    std::optional<int> brightness;   // 0-4
    std::optional<int> speed;        // 0-4
    std::optional<int> direction;    // 0|1
    std::optional<int> multicolour;  // 0|1
    std::optional<std::array<std::uint8_t, 3>> colour;
    std::optional<int> zzcc;   // keyboard: 0-255
    std::optional<int> group;  // keyboard: custom colour group 0-9
};

// At least one pair, each name once; `why` gets the reason otherwise. The effect's range is the
// device's and is checked when the change is made.
std::optional<LightChange> ParseLightChange(CliArgs args, std::string* why);

struct LightView {
    DeviceSnapshot snapshot;
    EffectLists lists;
};
// The device's snapshot and effect lists (on its thread); nullopt when it is shutting down.
std::optional<LightView> ReadLightView(CTavrenixUSBDevice& device);

struct LightEditOutcome {
    bool ran = false;     // false: the device's thread did not run it
    std::string refused;  // set: nothing changed (an effect the device does not offer)
    bool saved = true;    // the profile file was written
    int result = 0;       // the record write
    LightView view;       // after the change
};
LightEditOutcome EditLight(CTavrenixUSBDevice& device, const LightChange& change);

// The editor's edits of a change, in the order they are committed: the colour before the
// multicolour check, so that a change naming both keeps the check it names.
std::vector<LightEdit> LightEditsOf(const LightChange& change);

// light custom|paint|fill: the keyboard's custom colour groups.
int RunKeyboardLight(CliContext& ctx, const std::string& sub, CliArgs args);

}  // namespace q417::cli
