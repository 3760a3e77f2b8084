#include "devices/CTavrenixMousePadDevice.h"

#include <algorithm>

#include "lighting/LightRecordBytes.h"
#include "lighting/LightTables.h"
#include "lighting/MousePadLightSteps.h"
#include "platform/Folders.h"
#include "platform/LightTick.h"
#include "platform/Trace.h"
#include "transport/CommandResult.h"
#include "transport/Commands.h"
#include "transport/GuardedWrite.h"

namespace q417 {

namespace {

DeviceOptions PadOptions(DeviceOptions options) {
    if (options.ledCount == 0) {
        options.ledCount = kMousePadLedCount;
    }
    return options;
}

}  // namespace

CTavrenixMousePadDevice::CTavrenixMousePadDevice(std::string name, DeviceOptions options)
    : CTavrenixUSBDevice(kDeviceKindMousePad, std::move(name), PadOptions(options)),
      lights_(PadOptions(options).ledCount) {
    std::string folder =
        options.defaultDataFolder.empty() ? DefaultDataFolder() : options.defaultDataFolder;
    profile_.SetTemplatePath(WithTrailingSlash(folder) + "MousePad.Json");
    SetLightConfigName("zyrel_light");
}

CTavrenixMousePadDevice::~CTavrenixMousePadDevice() {
    Shutdown();
}

std::size_t CTavrenixMousePadDevice::LightCount() const {
    return std::min(lights_.LightCount(), LightListAnimator::kMaxLights);
}

// --- Profile ----------------------------------------------------------------------------------

void CTavrenixMousePadDevice::SetProfilePaths() {
    PointProfileAt(profile_);
}

std::string CTavrenixMousePadDevice::GetProfileLabel() {
    return profile_.GetProfilePath();
}

void CTavrenixMousePadDevice::SaveProfile() {
    profile_.Save();
}

void CTavrenixMousePadDevice::SetDeviceIndex(int n) {
    // The pad's profile document holds one element: only the effect lists follow n.
    CTavrenixUSBDevice::SetDeviceIndex(n);
}

void CTavrenixMousePadDevice::ReloadNameLists() {
    CTavrenixUSBDevice::ReloadNameLists();
}

void CTavrenixMousePadDevice::SetLightSettings(const LightState& light) {
    CTavrenixUSBDevice::SetLightSettings(light);
    LightInfo info = profile_.CurrentLightInfo();
    PutLightBytes(light, info);
    profile_.SetLightInfo(info);
}

int CTavrenixMousePadDevice::LoadLightSettings() {
    ReloadNameLists();
    // User effects follow the built-in ones in the effect list.
    profile_.SetBuiltinEffectCount(static_cast<int>(LightLists().codes.size()));
    const LightInfo info = profile_.GetLightInfo();
    const LightState light = ClampedLightBytesOf(info);
    CTavrenixUSBDevice::SetLightSettings(light);
    std::vector<LightInfo> list = profile_.GetLightList();
    {
        std::lock_guard lock(LightLock());
        // The profile number, the direction and bytes 9-20 stay as the pad last reported them.
        summary_.effect = light.effect;
        summary_.brightness = light.brightness;
        summary_.speed = light.speed;
        summary_.multiColour = light.multiColour;
        summary_.red = light.red;
        summary_.green = light.green;
        summary_.blue = light.blue;
        lights_.SetList(std::move(list));
    }
    lightLoaded_ = true;
    profile_.LoadLightConfig(profile_.GetLightConfigPath());
    // Also wakes the light worker, which may be parked on the old list's picture.
    SetUserEffect(profile_.GetCustomLightEffects());
    return 1;
}

int CTavrenixMousePadDevice::LoadFromProfile() {
    SetProfilePaths();
    if (profile_.GetProfilePath().empty()) {
        return 0;
    }
    profile_.LoadProfile(profile_.GetProfilePath());
    LoadLightSettings();
    return 1;
}

ResetResult CTavrenixMousePadDevice::ApplyProfile() {
    // The template's element replaces the current profile's and is saved there; the template is
    // only read, and one that cannot be used leaves the profile as it was.
    SetProfilePaths();
    if (profile_.GetProfilePath().empty()) {
        return ResetResult::NoProfile;
    }
    ResetResult why = ResetResult::Done;
    std::optional<Json::Value> element = profile_.ReadTemplateElement(&why);
    if (!element) {
        return why;
    }
    Json::Value previous = profile_.Element();
    profile_.TakeElement(std::move(*element));
    LoadLightSettings();
    if (profile_.Save() == SaveResult::Failed) {
        profile_.TakeElement(std::move(previous));
        LoadLightSettings();
        RefreshPanel();
        return ResetResult::WriteFailed;
    }
    RefreshPanel();
    return ResetResult::Done;
}

// --- Device traffic ---------------------------------------------------------------------------

int CTavrenixMousePadDevice::SyncFromDevice() {
    CReportChannel& channel = CommandChannel();
    if (channel.IsOpen() == 0) {
        return kResultNoReply;
    }
    CmdTransaction transaction(channel);
    if (!transaction.Begun()) {
        return transaction.Result();
    }
    std::array<std::uint8_t, kInfoBlockSize> raw{};
    const int result = CmdReadInfo(channel, raw);
    if (result != kResultOk) {
        return result;
    }
    SetInfoBlock(DeviceInfoBlock::FromBytes(raw));
    return transaction.End();
}

int CTavrenixMousePadDevice::Synchronise() {
    const int info = SyncFromDevice();
    // The record first: its profile number, direction and bytes 9-20 are what a later write sends
    // back, and the profile's light then goes over it.
    ReloadNameLists();
    const int read = ReadProfileRecord();
    LoadFromProfile();
    RefreshPanel();
    StartLightWorker();
    return info != kResultOk ? info : read;
}

int CTavrenixMousePadDevice::ReloadFromDevice() {
    int profile = 0;
    const int result = ReadProfileRecord(&profile);
    if (result == kResultOk) {
        Notify(DeviceNotice::PadProfileRead, profile, 0);
    }
    RefreshPanel();
    return result;
}

int CTavrenixMousePadDevice::ReadProfileRecord(int* profileNumber) {
    CReportChannel& channel = CommandChannel();
    channel.SetLightPaused(false);
    if (channel.IsOpen() == 0) {
        // Whatever the pad holds when it is back is read again before anything is written.
        recordRead_ = false;
        return kResultNoReply;
    }
    std::array<std::uint8_t, 1> current{};
    int result = CmdReadMemory(channel, current, 0);
    if (result != kResultOk) {
        return result;
    }
    const int p = current[0];
    if (p >= kMousePadProfileSlots) {
        Trace("mouse pad: profile number " + std::to_string(p) + " reported, record not read");
        return kResultNoReply;
    }
    std::array<std::uint8_t, kMousePadRecordRead> raw{};
    result = CmdReadMemory(channel, raw, static_cast<std::uint16_t>(p * kMousePadRecordStride));
    if (result != kResultOk) {
        return result;
    }
    if (LightLists().codes.empty()) {
        ReloadNameLists();
    }
    const EffectLists lists = LightLists();
    {
        std::lock_guard lock(LightLock());
        summary_ = DecodeMousePadRecord(MousePadRecord::FromRead(raw), p, lists, summary_);
    }
    lastRecord_ = raw;
    recordSlot_ = p;
    recordRead_ = true;
    if (profileNumber != nullptr) {
        *profileNumber = p;
    }
    return kResultOk;
}

int CTavrenixMousePadDevice::PrepareRecordWrite() {
    CReportChannel& channel = CommandChannel();
    bool readFirst = !recordRead_;
    if (!readFirst) {
        // The pad may have moved to another profile since (its button, a lost notification):
        // the write goes to the record it is on now, and profile 0's byte 0 must not send it
        // back.
        std::array<std::uint8_t, 1> current{};
        const int result = CmdReadMemory(channel, current, 0);
        if (result != kResultOk) {
            return result;
        }
        readFirst = current[0] != recordSlot_;
    }
    if (!readFirst) {
        return kResultOk;
    }
    const MousePadSummary wanted = summary_;
    const int result = ReadProfileRecord();
    if (result != kResultOk) {
        return result;
    }
    if (lightLoaded_) {
        std::lock_guard lock(LightLock());
        summary_.effect = wanted.effect;
        summary_.brightness = wanted.brightness;
        summary_.speed = wanted.speed;
        summary_.multiColour = wanted.multiColour;
        summary_.red = wanted.red;
        summary_.green = wanted.green;
        summary_.blue = wanted.blue;
    }
    return kResultOk;
}

int CTavrenixMousePadDevice::WriteProfileRecord(int /*profileIndex*/, int /*profileByte*/,
                                                int /*flag*/, int /*screenWidth*/,
                                                int /*screenHeight*/) {
    // Every caller passes profile index 0: the record goes back to the slot it was read from,
    // its byte 0 as read there, so an edit on profile p never lands on profile 0.
    CReportChannel& channel = CommandChannel();
    if (channel.IsOpen() == 0) {
        recordRead_ = false;
        return kResultNoReply;
    }
    if (const int ready = PrepareRecordWrite(); ready != kResultOk) {
        return ready;
    }
    const MousePadRecord record =
        EncodeMousePadRecord(summary_, LightLists(), MousePadRecord::FromRead(lastRecord_));
    // 21 bytes: the pad keeps bytes 21-33 itself, and byte 33 is the next record's byte 0.
    GuardedWrite write(channel, IsWireless());
    write.Step([&] {
        return CmdWriteMemory(channel, record.bytes,
                              static_cast<std::uint16_t>(recordSlot_ * kMousePadRecordStride));
    });
    const int result = write.End();
    if (result == kResultOk) {
        std::copy(record.bytes.begin(), record.bytes.end(), lastRecord_.begin());
    }
    return result;
}

int CTavrenixMousePadDevice::UpdatePowerStatus() {
    CReportChannel& channel = CommandChannel();
    if (channel.IsOpen() == 0) {
        return 0;
    }
    std::array<std::uint8_t, 6> status{};
    if (CmdReadStatus(channel, status, static_cast<std::uint8_t>(status.size()), 0) != kResultOk) {
        return 0;
    }
    status[3] = IsWireless() ? 1 : 0;
    SetPowerStatus(status);
    Notify(DeviceNotice::PowerStatus, status[4], 0);
    RefreshPanel();
    return 1;
}

void CTavrenixMousePadDevice::HandleNotification(std::uint16_t code, bool /*fromCable*/) {
    // The pad only ever asks to be read again (its mode and profile buttons); 0x0402 and every
    // other code ask nothing of the host.
    if (code == kNotifyReload) {
        StartReloadTimer(kMousePadReloadDelay);
    }
}

// --- Snapshot and light -----------------------------------------------------------------------

DeviceSnapshot CTavrenixMousePadDevice::MakeSnapshot() {
    DeviceSnapshot s;
    FillCommonSnapshot(s);
    MousePadSnapshot pad;
    pad.currentProfile = summary_.profile;
    pad.summary = summary_.Bytes();
    pad.lastRecord = lastRecord_;
    pad.recordSlot = recordSlot_;
    pad.recordRead = recordRead_;
    s.pad = pad;
    return s;
}

LightState CTavrenixMousePadDevice::LightForWorker() const {
    LightState light = GetLightSettings();
    std::lock_guard lock(LightLock());
    light.effect = summary_.effect;
    light.speed = summary_.speed;
    return light;
}

int CTavrenixMousePadDevice::LightStepPeriod(int /*effect*/, int speed) const {
    return kPadTicksPerPass * PadStepPeriodPasses(speed);
}

bool CTavrenixMousePadDevice::RunLightStep(CLightEngine& engine, int effect, std::uint32_t nowMs) {
    return RunPadLightStep(engine, effect, LightCount(), ringCounter_, nowMs);
}

bool CTavrenixMousePadDevice::HasLightStep(int effect) const {
    return PadEffectHasStep(effect);
}

bool CTavrenixMousePadDevice::LightStepRepeatsItself(int effect) const {
    return effect == kPadStatic || effect == kPadOff;
}

std::optional<Clock::TimePoint> CTavrenixMousePadDevice::RunLightPass(CLightEngine& engine,
                                                                      Clock::TimePoint now) {
    // A pad's pass lasts two ticks, however often the worker draws in between (a step, a flash
    // toggle, a change of the settings).
    return RunLightListPass(lights_, lastPassTick_, kPadTicksPerPass, engine.MutableKeyColours(),
                            now);
}

}  // namespace q417
