#pragma once
// The lighting editor's change as q417ctl makes it, for every device kind: the new light goes
// into the device's light settings and its profile, the profile is saved and loaded back, and
// the record is written where it was read. Runs on the device's command thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/CliContext.h"
#include "devices/DeviceObserver.h"
#include "lighting/EffectLists.h"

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

// Before an edit (command thread): the record of the slot the device is on must be known.
int PrepareLightEdit(CTavrenixUSBDevice& device);
// The write path itself (command thread): settings and profile, save, reload, record.
int ApplyLightSetting(CTavrenixUSBDevice& device, const LightState& light);

// light custom|paint|fill: the keyboard's custom colour groups.
int RunKeyboardLight(CliContext& ctx, const std::string& sub, CliArgs args);

}  // namespace q417::cli
