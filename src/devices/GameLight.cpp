// The device base's game-light operations: a game event shows an effect for a while, then the
// user's own effect comes back. Both go the way a light edit goes (record made current, stored,
// profile saved, light reloaded, record written), on the profile's whole light record so that
// "OldLedmode" travels with it.
#include "devices/CTavrenixUSBDevice.h"
#include "devices/LightEditApply.h"
#include "profiles/CBasicProfiledata.h"
#include "transport/CommandResult.h"

namespace q417 {
namespace {

// "OldLedmode" holds 1-20; an effect outside that range is kept as 1.
constexpr int kOwnEffectFirst = 1;
constexpr int kOwnEffectLast = 20;

// Stores the changed record the way a light edit does: in the profile whether or not the device
// is there (a restore must not leave the game's effect saved), on the device when it is open.
int StoreGameRecord(CTavrenixUSBDevice& device, CBasicProfiledata& profile, const LightInfo& info) {
    profile.SetLightInfo(info);
    device.SetLightSettings(LightStateOf(info));
    device.SaveProfile();
    device.LoadLightSettings();
    const int written =
        device.CommandChannel().IsOpen() != 0 ? WriteLightRecord(device) : kResultNoReply;
    device.RefreshPanel();
    return written;
}

// The profile's light record, after the device's record of the slot it is on was made current
// when it is open. The lighting stays synchronised if it was (a game event is not the user
// leaving it).
LightInfo CurrentRecord(CTavrenixUSBDevice& device, CBasicProfiledata& profile) {
    CReportChannel& channel = device.CommandChannel();
    if (channel.IsOpen() != 0) {
        const bool paused = channel.LightPaused();
        PrepareLightRecord(device);
        channel.SetLightPaused(paused);
    }
    return profile.GetLightInfo();
}

}  // namespace

int CTavrenixUSBDevice::ShowGameEffect(int effect, bool storeOwn) {
    CBasicProfiledata* profile = ProfileData();
    if (profile == nullptr || profile->GetProfilePath().empty()) {
        return kResultBadArgument;
    }
    ReloadNameLists();
    const EffectLists lists = LightLists();
    const auto count = static_cast<int>(lists.names.size() + lists.userEffectNames.size());
    if (effect < 0 || effect >= count) {
        return kResultBadArgument;
    }
    LightInfo info = CurrentRecord(*this, *profile);
    if (storeOwn) {
        const int own = info.mode;
        info.oldMode = static_cast<std::uint8_t>(
            own < kOwnEffectFirst || own > kOwnEffectLast ? kOwnEffectFirst : own);
    }
    info.mode = static_cast<std::uint8_t>(effect);
    return StoreGameRecord(*this, *profile, info);
}

int CTavrenixUSBDevice::RestoreOwnEffect() {
    CBasicProfiledata* profile = ProfileData();
    if (profile == nullptr || profile->GetProfilePath().empty()) {
        return kResultBadArgument;
    }
    LightInfo info = CurrentRecord(*this, *profile);
    const int own = info.oldMode;
    info.mode = static_cast<std::uint8_t>(
        own < kOwnEffectFirst || own > kOwnEffectLast ? kOwnEffectFirst : own);
    return StoreGameRecord(*this, *profile, info);
}

}  // namespace q417
