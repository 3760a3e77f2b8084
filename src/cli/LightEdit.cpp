/*
 * Parses light set arguments into a LightChange, turns it into ordered LightEdits and runs them on
 * the device through device.Call, together with the save check and a new snapshot. Call gives
 * nullopt when the device's thread no longer runs work; ReadLightView passes that on and EditLight
 * turns it into an outcome with ran false. ParseLightChange only checks syntax and small ranges,
 * so a refusal can still come from ApplyLightEdits.
 */
#include "cli/LightEdit.h"

#include <charconv>

#include "cli/DeviceViews.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "devices/LightEditApply.h"
#include "transport/CommandResult.h"

namespace q417::cli {
namespace {

// The whole text must be a decimal in [lo, hi]: with lo 0 and hi 4, 3 passes while 3x, an empty
// string, -1 and 5 give nullopt.
std::optional<int> ParseSmall(std::string_view text, int lo, int hi) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lo ||
        value > hi) {
        return std::nullopt;
    }
    return value;
}

// Only mice and keyboards report a save result; any other kind counts as saved.
bool SaveSucceeded(CTavrenixUSBDevice& device) {
    if (auto* mouse = dynamic_cast<CTavrenixMouseDevice*>(&device)) {
        return mouse->LastSaveSucceeded();
    }
    if (auto* keyboard = dynamic_cast<CTavrenixKeyboardDevice*>(&device)) {
        return keyboard->LastSaveSucceeded();
    }
    return true;
}

}  // namespace

std::optional<LightChange> ParseLightChange(CliArgs args, std::string* why) {
    // An odd count means the last name has no value.
    if (args.empty() || args.size() % 2 != 0) {
        *why =
            "give NAME VALUE pairs: effect N, brightness 0-4, speed 0-4, direction 0|1, "
            "multicolour 0|1, colour RRGGBB, zzcc 0-255, group 0-9";
        return std::nullopt;
    }
    LightChange c;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        // Fails on a name seen before or a value outside 0..hi, writing why; a bad value leaves
        // the field nullopt.
        auto number = [&](std::optional<int>& field, int hi) {
            if (field) {
                *why = name + " is given twice";
                return false;
            }
            field = ParseSmall(value, 0, hi);
            if (!field) {
                *why = name + " '" + value + "' is not 0-" + std::to_string(hi);
                return false;
            }
            return true;
        };
        bool ok = false;
        if (name == "effect") {
            ok = number(c.effect, 255);
        } else if (name == "brightness") {
            ok = number(c.brightness, 4);
        } else if (name == "speed") {
            ok = number(c.speed, 4);
        } else if (name == "direction") {
            ok = number(c.direction, 1);
        } else if (name == "multicolour") {
            ok = number(c.multicolour, 1);
        } else if (name == "zzcc") {
            ok = number(c.zzcc, 255);
        } else if (name == "group") {
            ok = number(c.group, 9);
        } else if (name == "colour") {
            if (c.colour) {
                *why = "colour is given twice";
            } else if (!(c.colour = ParseColour(value))) {
                *why = "colour '" + value + "' is not RRGGBB (hex, e.g. ff8000)";
            } else {
                ok = true;
            }
        } else {
            *why = "unknown setting '" + name +
                   "' (effect, brightness, speed, direction, multicolour, colour, zzcc, group)";
        }
        // The first failing pair ends parsing, with why holding its reason.
        if (!ok) {
            return std::nullopt;
        }
    }
    return c;
}

std::optional<LightView> ReadLightView(CTavrenixUSBDevice& device) {
    return device.Call([&] { return LightView{device.MakeSnapshot(), device.LightLists()}; });
}

// Only given fields become edits, pushed in commit order: effect 3 colour ff8000 gives Effect 3,
// then PaletteColour 255, 128, 0.
std::vector<LightEdit> LightEditsOf(const LightChange& change) {
    std::vector<LightEdit> edits;
    auto add = [&edits](LightEditField field, const std::optional<int>& value) {
        if (value) {
            edits.push_back(LightEdit{.field = field, .value = *value});
        }
    };
    add(LightEditField::Effect, change.effect);
    add(LightEditField::Brightness, change.brightness);
    add(LightEditField::Speed, change.speed);
    add(LightEditField::Direction, change.direction);
    if (change.colour) {
        edits.push_back(LightEdit{.field = LightEditField::PaletteColour,
                                  .red = (*change.colour)[0],
                                  .green = (*change.colour)[1],
                                  .blue = (*change.colour)[2]});
    }
    add(LightEditField::Multicolour, change.multicolour);
    add(LightEditField::ZzccMode, change.zzcc);
    add(LightEditField::CustomGroup, change.group);
    return edits;
}

LightEditOutcome EditLight(CTavrenixUSBDevice& device, const LightChange& change) {
    const std::vector<LightEdit> edits = LightEditsOf(change);
    // The edits, the save check and the snapshot run in one Call, so the view is the one taken
    // straight after the edits.
    std::optional<LightEditOutcome> ran = device.Call([&] {
        LightEditOutcome o;
        o.ran = true;
        const LightEditResult r = ApplyLightEdits(device, edits);
        // On refusal result stays 0 and saved stays true, so callers must check refused before
        // either.
        if (r.refused) {
            o.refused = r.why;
        } else {
            o.result = r.result;
            o.saved = SaveSucceeded(device);
        }
        o.view = LightView{device.MakeSnapshot(), device.LightLists()};
        return o;
    });
    return ran ? std::move(*ran) : LightEditOutcome{};
}

}  // namespace q417::cli
