#include "cli/LightEdit.h"

#include <charconv>

#include "cli/DeviceViews.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "transport/CommandResult.h"

namespace q417::cli {
namespace {

std::optional<int> ParseSmall(std::string_view text, int lo, int hi) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lo ||
        value > hi) {
        return std::nullopt;
    }
    return value;
}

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
    if (args.empty() || args.size() % 2 != 0) {
        *why =
            "give NAME VALUE pairs: effect N, brightness 0-4, speed 0-4, direction 0|1, "
            "multicolour 0|1, colour RRGGBB";
        return std::nullopt;
    }
    LightChange c;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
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
                   "' (effect, brightness, speed, direction, multicolour, colour)";
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    return c;
}

std::optional<LightView> ReadLightView(CTavrenixUSBDevice& device) {
    return device.Call([&] { return LightView{device.MakeSnapshot(), device.LightLists()}; });
}

int PrepareLightEdit(CTavrenixUSBDevice& device) {
    if (auto* mouse = dynamic_cast<CTavrenixMouseDevice*>(&device)) {
        // The mouse may have moved to another slot since its record was read; the change
        // belongs to the slot it is on, so that record is read first (unless a change the
        // mouse has not got yet is waiting: reading would throw it away).
        if (!mouse->RecordPending()) {
            return mouse->ReadProfileRecord();
        }
    }
    // The keyboard and the pad read their record before a write that needs it.
    return kResultOk;
}

int ApplyLightSetting(CTavrenixUSBDevice& device, const LightState& light) {
    device.SetLightSettings(light);
    device.SaveProfile();
    device.LoadLightSettings();
    int result = 0;
    if (auto* mouse = dynamic_cast<CTavrenixMouseDevice*>(&device)) {
        // Back to the slot it came from, never over slot 0 of another profile.
        result = mouse->WriteCurrentRecord();
    } else {
        // The keyboard and the pad write where their record was read.
        result = device.WriteProfileRecord(0, 0, 1, 0, 0);
    }
    device.RefreshPanel();
    return result;
}

LightEditOutcome EditLight(CTavrenixUSBDevice& device, const LightChange& change) {
    std::optional<LightEditOutcome> ran = device.Call([&] {
        LightEditOutcome o;
        o.ran = true;
        if (const int ready = PrepareLightEdit(device); ready != kResultOk) {
            o.result = ready;
            o.view = LightView{device.MakeSnapshot(), device.LightLists()};
            return o;
        }
        device.ReloadNameLists();
        const EffectLists lists = device.LightLists();
        LightState light = device.GetLightSettings();
        if (change.effect) {
            const auto e = static_cast<std::size_t>(*change.effect);
            if (e >= lists.names.size()) {
                o.refused = "effect " + std::to_string(e) + " does not exist (0-" +
                            std::to_string(static_cast<int>(lists.names.size()) - 1) + ")";
            } else if (e >= lists.visible.size() || !lists.visible[e]) {
                o.refused = "effect " + std::to_string(e) + " '" + lists.names[e] +
                            "' is not offered for this device";
            }
            if (!o.refused.empty()) {
                o.view = LightView{device.MakeSnapshot(), lists};
                return o;
            }
            light.effect = static_cast<std::uint8_t>(e);
        }
        auto set = [](std::uint8_t& field, const std::optional<int>& v) {
            if (v) {
                field = static_cast<std::uint8_t>(*v);
            }
        };
        set(light.brightness, change.brightness);
        set(light.speed, change.speed);
        set(light.direction, change.direction);
        set(light.multiColour, change.multicolour);
        if (change.colour) {
            light.red = (*change.colour)[0];
            light.green = (*change.colour)[1];
            light.blue = (*change.colour)[2];
        }
        o.result = ApplyLightSetting(device, light);
        o.saved = SaveSucceeded(device);
        o.view = LightView{device.MakeSnapshot(), device.LightLists()};
        return o;
    });
    return ran ? std::move(*ran) : LightEditOutcome{};
}

}  // namespace q417::cli
