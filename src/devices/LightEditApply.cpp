#include "devices/LightEditApply.h"

#include <algorithm>
#include <optional>

#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "lighting/LightRecordBytes.h"
#include "transport/CommandResult.h"

namespace q417 {
namespace {

bool KeyboardOnly(LightEditField field) {
    return field == LightEditField::ZzccMode || field == LightEditField::CustomGroup;
}

}  // namespace

// Before an edit: the record of the slot the device is on must be known.
int PrepareLightRecord(CTavrenixUSBDevice& device) {
    if (auto* mouse = dynamic_cast<CTavrenixMouseDevice*>(&device)) {
        // The mouse may have moved to another slot since its record was read; the change
        // belongs to the slot it is on, so that record is read first (unless a change the
        // mouse has not got yet is waiting: reading would throw it away).
        if (!mouse->RecordPending()) {
            return mouse->ReadProfileRecord();
        }
    }
    if (auto* keyboard = dynamic_cast<CTavrenixKeyboardDevice*>(&device)) {
        // A keyboard nothing was read from is synchronised now: later (the custom group's
        // write does it too) the read would take back what this edit changed.
        return keyboard->PrepareEdit() ? kResultOk : kResultNoReply;
    }
    // The pad reads its record before a write that needs it.
    return kResultOk;
}

namespace {

// Why an effect cannot be chosen on this device; nullopt when it can.
std::optional<std::string> EffectRefusal(const EffectLists& lists, int effect) {
    if (effect < 0 || static_cast<std::size_t>(effect) >= lists.names.size()) {
        return "effect " + std::to_string(effect) + " does not exist (0-" +
               std::to_string(static_cast<int>(lists.names.size()) - 1) + ")";
    }
    const auto e = static_cast<std::size_t>(effect);
    if (e >= lists.visible.size() || !lists.visible[e]) {
        return "effect " + std::to_string(effect) + " '" + lists.names[e] +
               "' is not offered for this device";
    }
    return std::nullopt;
}

}  // namespace

LightState LightStateOf(const LightInfo& info) {
    return LightState{info.mode,       info.brightness, info.speed, info.direction,
                      info.multiColor, info.red,        info.green, info.blue};
}

int WriteLightRecord(CTavrenixUSBDevice& device) {
    if (auto* mouse = dynamic_cast<CTavrenixMouseDevice*>(&device)) {
        // Back to the slot it came from, never over slot 0 of another profile.
        return mouse->WriteCurrentRecord();
    }
    // The keyboard and the pad write where their record was read.
    return device.WriteProfileRecord(0, 0, 1, 0, 0);
}

LightInfo CurrentLightInfo(CTavrenixUSBDevice& device) {
    const LightState light = device.GetLightSettings();
    LightInfo info;
    PutLightBytes(light, info);
    if (auto* keyboard = dynamic_cast<CTavrenixKeyboardDevice*>(&device)) {
        const LightInfo stored = keyboard->Profile().GetLightInfo();
        info.zzccMode = stored.zzccMode;
        info.customGroup = stored.customGroup;
    }
    return info;
}

LightEditResult ApplyLightEdits(CTavrenixUSBDevice& device, std::span<const LightEdit> edits) {
    LightEditResult out;
    auto refuse = [&out](std::string why) {
        out.refused = true;
        out.why = std::move(why);
        return out;
    };
    if (edits.empty()) {
        return refuse("nothing to change");
    }
    auto* keyboard = dynamic_cast<CTavrenixKeyboardDevice*>(&device);
    if (keyboard == nullptr &&
        std::ranges::any_of(edits, [](const LightEdit& e) { return KeyboardOnly(e.field); })) {
        return refuse("the ZZCC mode and the custom colour group are the keyboard's");
    }

    // The preparation's record read is the editor's own, not the device leaving synchronised
    // lighting: whether the pause ends is the edit's to say.
    CReportChannel& channel = device.CommandChannel();
    const bool paused = channel.LightPaused();
    const int ready = PrepareLightRecord(device);
    channel.SetLightPaused(paused);
    if (ready != kResultOk) {
        out.result = ready;
        return out;
    }
    device.ReloadNameLists();
    const EffectLists lists = device.LightLists();
    for (const LightEdit& edit : edits) {
        if (edit.field != LightEditField::Effect) {
            continue;
        }
        if (std::optional<std::string> why = EffectRefusal(lists, edit.value)) {
            return refuse(std::move(*why));
        }
    }

    LightInfo info = CurrentLightInfo(device);
    bool clearsPause = false;
    bool reload = false;
    bool zzcc = false;
    bool group = false;
    for (const LightEdit& edit : edits) {
        out.effect = CommitLightEdit(info, edit);
        clearsPause = clearsPause || out.effect.clearsPause;
        reload = reload || out.effect.reload;
        zzcc = zzcc || edit.field == LightEditField::ZzccMode;
        group = group || edit.field == LightEditField::CustomGroup;
    }
    if (clearsPause) {
        // The device leaves synchronised lighting; its own light worker takes over again.
        channel.SetLightPaused(false);
        device.WakeLightWorker();
    }
    if (group) {
        // Chosen first, so a reload of the custom effect and the record carry the new group.
        keyboard->SelectCustomGroup(info.customGroup);
    }
    device.SetLightSettings(LightStateOf(info));
    if (zzcc) {
        keyboard->SetZzccMode(info.zzccMode);
    }
    device.SaveProfile();
    if (reload) {
        device.LoadLightSettings();
    }
    if (group) {
        // The record with the group, then the group's colours loaded and its page written.
        out.result = keyboard->ChooseCustomGroup(info.customGroup);
        return out;
    }
    out.result = WriteLightRecord(device);
    device.RefreshPanel();
    return out;
}

LightEditResult ApplyLightEdit(CTavrenixUSBDevice& device, const LightEdit& edit) {
    return ApplyLightEdits(device, std::span<const LightEdit>(&edit, 1));
}

}  // namespace q417
