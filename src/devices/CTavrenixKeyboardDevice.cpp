#include "devices/CTavrenixKeyboardDevice.h"

#include <algorithm>

#include "input/KeyAssignmentApply.h"
#include "input/MacroBlock.h"
#include "lighting/LightRecordBytes.h"
#include "platform/Folders.h"
#include "platform/Trace.h"
#include "transport/CommandResult.h"
#include "transport/Commands.h"
#include "transport/GuardedWrite.h"

namespace q417 {

namespace {

constexpr std::uint16_t kNotifyKeyDown = 0x0500;
constexpr std::uint16_t kNotifyKeyUp = 0x0600;

DeviceOptions KeyboardOptions(DeviceOptions options) {
    options.ledCount = kKeyboardLedCount;
    return options;
}

std::uint8_t Clamp04(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 4));
}

}  // namespace

CTavrenixKeyboardDevice::CTavrenixKeyboardDevice(std::string name, DeviceOptions options)
    : CTavrenixUSBDevice(kDeviceKindKeyboard, std::move(name), KeyboardOptions(options)),
      stream_(CommandChannel(), ChannelTurns(), [this] {
          // Asked inside the stream's turn: the command thread is between two operations.
          return directMode_.load() && CommandChannel().IsOpen() != 0 && LightControl() != 0;
      }) {
    // The colour stream shares the command channel: every operation takes its turn whole.
    TakeChannelTurns();
    frameLeds_.fill(kKeyboardNoPlace);
    stream_.Start();
    std::string folder =
        options.defaultDataFolder.empty() ? DefaultDataFolder() : options.defaultDataFolder;
    profile_.SetTemplatePath(WithTrailingSlash(folder) + "keyboard.Json");
    SetLightConfigName("zyrel_light");
    keyLayout_.kind = KeyTableKind::Keyboard;
    keyLayout_.positions.assign(kKeyboardLogicalKeys, kKeyboardNoPosition);
}

CTavrenixKeyboardDevice::~CTavrenixKeyboardDevice() {
    stream_.Stop();
    Shutdown();
}

bool CTavrenixKeyboardDevice::LinkAnswers() {
    return !IsWireless() || CmdQueryLink(CommandChannel());
}

// --- Profile ----------------------------------------------------------------------------------

void CTavrenixKeyboardDevice::SetProfilePaths() {
    const std::string folder = PointProfileAt(profile_);
    if (macros_.Folder() != folder) {
        macros_.SetFolder(folder, kDeviceKindKeyboard);
    }
}

std::string CTavrenixKeyboardDevice::GetProfileLabel() {
    return profile_.GetProfilePath();
}

void CTavrenixKeyboardDevice::SaveProfile() {
    // Every re-read saves; when nothing changed since this file was loaded or saved, the file
    // already holds it and is not rewritten (and synced) again.
    if (lastSave_ == SaveResult::Written && savedPath_ == profile_.GetProfilePath() &&
        profile_.Element() == savedElement_) {
        return;
    }
    lastSave_ = profile_.Save();
    if (lastSave_ == SaveResult::Written) {
        savedPath_ = profile_.GetProfilePath();
        savedElement_ = profile_.Element();
    } else {
        savedPath_.clear();
    }
}

void CTavrenixKeyboardDevice::SetDeviceIndex(int n) {
    // The keyboard's profile document holds one element: its index stays 0.
    CTavrenixUSBDevice::SetDeviceIndex(n);
}

void CTavrenixKeyboardDevice::SetLightSettings(const LightState& light) {
    CTavrenixUSBDevice::SetLightSettings(light);
    FollowLightSettings(light);
    LightInfo info = profile_.CurrentLightInfo();
    PutLightBytes(light, info);
    profile_.SetLightInfo(info);
    summary_.effect = light.effect;
    summary_.brightness = Clamp04(light.brightness);
    summary_.speed = Clamp04(light.speed);
    summary_.direction = light.direction;
    summary_.multiColour = light.multiColour;
    summary_.red = light.red;
    summary_.green = light.green;
    summary_.blue = light.blue;
}

void CTavrenixKeyboardDevice::SetAudioLightInfo(const AudioLightInfo& info) {
    CTavrenixUSBDevice::SetAudioLightInfo(info);
    profile_.SetAudioLightInfo(info);
    {
        std::lock_guard lock(LightLock());
        kbLight_.SetAudioLight(info);
    }
    WakeLightWorker();
}

int CTavrenixKeyboardDevice::LoadLightSettings() {
    ReloadNameLists();
    profile_.SetBuiltinEffectCount(static_cast<int>(LightLists().codes.size()));
    LightInfo info = profile_.GetLightInfo();
    const AudioLightInfo audio = profile_.GetAudioLightInfo();
    CTavrenixUSBDevice::SetAudioLightInfo(audio);
    // A stored effect no list has, or a brightness or speed beyond 0-4, is shown as effect 0 or
    // clamped and never used as an index; the file keeps it until an edit.
    const EffectLists lists = LightLists();
    if (!lists.codes.empty() && info.mode >= lists.codes.size() + lists.userEffectNames.size()) {
        info.mode = 0;
    }
    const LightState light{info.mode,           Clamp04(info.brightness),
                           Clamp04(info.speed), info.direction,
                           info.multiColor,     info.red,
                           info.green,          info.blue};
    {
        std::lock_guard lock(LightLock());
        kbLight_.SetAudioLight(audio);
        kbLight_.SetZoneMode(info.zzccMode);
    }
    CTavrenixUSBDevice::SetLightSettings(light);
    FollowLightSettings(light);
    summary_.effect = info.mode;
    summary_.brightness = Clamp04(info.brightness);
    summary_.speed = Clamp04(info.speed);
    summary_.direction = info.direction;
    summary_.multiColour = info.multiColor;
    summary_.red = info.red;
    summary_.green = info.green;
    summary_.blue = info.blue;
    summary_.zzcc = info.zzccMode;
    summary_.customGroup = info.customGroup < kKeyboardCustomGroups ? info.customGroup : 0;
    // The group's colours are there for the picture whatever the effect; the page goes to the
    // keyboard only in the custom effect.
    SetCustomColours(profile_.GetCustomLightColors(CurrentGroup(), kKeyboardLedCount));
    if (info.mode == kKeyboardCustomEffect) {
        LoadCustomGroup();
    }
    {
        std::lock_guard lock(LightLock());
        kbLight_.Lights().SetList(profile_.GetLightList());
        lastListTick_.reset();
        if (info.mode == kKeyboardPathEffect) {
            kbLight_.ClearKeyHues();
        }
        Engine().SetAnimationPhase(0);
    }
    profile_.LoadLightConfig(profile_.GetLightConfigPath());
    SetUserEffect(profile_.GetCustomLightEffects());
    return 1;
}

int CTavrenixKeyboardDevice::LoadFromProfile() {
    SetProfilePaths();
    if (profile_.GetProfilePath().empty()) {
        return 0;
    }
    profile_.LoadProfile(profile_.GetProfilePath());
    // What the file holds now (a missing or broken one was rebuilt and written by the load).
    if (!profile_.LastWriteFailed()) {
        savedPath_ = profile_.GetProfilePath();
        savedElement_ = profile_.Element();
    }
    TakeProfileElement();
    return 1;
}

void CTavrenixKeyboardDevice::TakeProfileElement() {
    keyEntries_ = profile_.GetKeyList();
    LoadLightSettings();
    settings_ = profile_.GetSystemStages();
}

ResetResult CTavrenixKeyboardDevice::ApplyProfile() {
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
    TakeProfileElement();
    SaveProfile();
    if (lastSave_ == SaveResult::Failed) {
        profile_.TakeElement(std::move(previous));
        TakeProfileElement();
        RefreshPanel();
        return ResetResult::WriteFailed;
    }
    RefreshPanel();
    return ResetResult::Done;
}

void CTavrenixKeyboardDevice::ReloadNameLists() {
    CTavrenixUSBDevice::ReloadNameLists();
    SetProfilePaths();
    macros_.LoadLibrary();
}

void CTavrenixKeyboardDevice::RefreshKeyList() {
    RefreshPanel();
}

void CTavrenixKeyboardDevice::SetKeyboardSettings(std::uint32_t w1, std::uint32_t w2,
                                                  std::uint32_t w3) {
    settings_.words = {w1, w2, w3};
    profile_.SetSystemStages(w1, w2, w3);
}

FunctionPanelPages CTavrenixKeyboardDevice::ShowFunctionPanel(int panelKind) {
    // The page rules enable the Fn key's button for panel kind 1 only (snapshot `page`).
    FunctionPanelPages pages = CTavrenixUSBDevice::ShowFunctionPanel(panelKind);
    RefreshPanel();
    return pages;
}

// --- Device traffic ---------------------------------------------------------------------------

int CTavrenixKeyboardDevice::SyncFromDevice() {
    SetProfilePaths();
    CReportChannel& channel = CommandChannel();
    if (channel.IsOpen() == 0 || !LinkAnswers()) {
        return kResultNoReply;
    }
    CmdTransaction transaction(channel);
    if (!transaction.Begun()) {
        return transaction.Result();
    }
    std::array<std::uint8_t, kInfoBlockSize> raw{};
    int result = CmdReadInfo(channel, raw);
    if (result != kResultOk) {
        return result;
    }
    const DeviceInfoBlock info = DeviceInfoBlock::FromBytes(raw);
    const int n = info.KeyCount();
    // No keyboard has no keys or more than a page holds: the block is not believed, and the
    // maps of the last good read stay.
    if (n == 0 || n > kKeyboardMaxPositions || !info.ApplyKeyTableSize(channel)) {
        Trace("keyboard: information block names " + std::to_string(n) + " keys, ignored");
        return kResultNoReply;
    }
    std::array<std::uint8_t, 512> table{};
    result = CmdReadKeyTable(channel, table);
    if (result != kResultOk) {
        return result;
    }
    std::array<std::uint8_t, 512> attributes{};
    result = CmdReadKeyAttributes(channel, attributes);
    if (result != kResultOk) {
        return result;
    }
    const int ended = transaction.End();
    SetInfoBlock(info);
    std::copy(table.begin(), table.end(), keyTableImage_.begin());
    keyAttributes_ = attributes;
    BuildKeyMaps();
    return ended;
}

void CTavrenixKeyboardDevice::BuildKeyMaps() {
    const int n = InfoBlock().KeyCount();
    auto maps = q417::BuildKeyMaps(std::span<const std::uint8_t>(keyTableImage_.data(), 512),
                                   keyAttributes_, n);
    if (!maps) {
        return;
    }
    maps_ = *maps;
    keyLayout_.positions.assign(maps_.keyToTable.begin(), maps_.keyToTable.end());
    std::map<int, int> positions;
    for (std::size_t k = 0; k < maps_.keyToTable.size(); ++k) {
        positions[static_cast<int>(k)] = maps_.keyToTable[k];
    }
    StoreKeyMap(positions);
    profile_.SetKeyValueMap(std::move(positions));
    // Key reports and stream frames use their own copies, taken under the light lock, so the
    // notification and light workers never see maps half rebuilt.
    std::lock_guard lock(LightLock());
    kbLight_.SetKeyPositions(maps_.keyToTable);
    frameLeds_ = maps_.keyToLed;
    frameLedCount_ = maps_.N;
}

int CTavrenixKeyboardDevice::ReadRecordBytes() {
    CReportChannel& channel = CommandChannel();
    if (channel.IsOpen() == 0) {
        // Whatever the keyboard holds when it is back is read again before anything is written.
        recordRead_ = false;
        return kResultNoReply;
    }
    if (!LinkAnswers()) {
        return kResultNoReply;
    }
    std::array<std::uint8_t, 1> current{};
    int result = CmdReadMemory(channel, current, 0);
    if (result != kResultOk) {
        return result;
    }
    const int p = current[0];
    if (p >= kKeyboardProfileSlots) {
        Trace("keyboard: current profile " + std::to_string(p) + " is no profile, not read");
        return kResultNoReply;
    }
    std::array<std::uint8_t, kKeyboardRecordSize> raw{};
    result = CmdReadMemory(channel, raw, static_cast<std::uint16_t>(p * kKeyboardRecordStride));
    if (result != kResultOk) {
        return result;
    }
    recordImage_ = KeyboardRecord::FromRead(raw, p);
    currentProfile_ = p;
    recordSlot_ = p;
    recordRead_ = true;
    recordStale_ = false;
    return kResultOk;
}

int CTavrenixKeyboardDevice::ReadProfileRecord(int* profileNumber) {
    CommandChannel().SetLightPaused(false);
    WakeLightWorker();  // a paused worker sleeps until the pause ends
    // A failed read changes nothing: no zeros into the light, the flags or the file.
    if (ReadRecordBytes() != kResultOk) {
        return kResultNoReply;
    }
    previousSummary_ = summary_;
    const LightState before = GetLightSettings();
    summary_ = SummariseKeyboardRecord(recordImage_, LightLists(), before.effect);
    const LightState light{summary_.effect,    summary_.brightness,  summary_.speed,
                           summary_.direction, summary_.multiColour, summary_.red,
                           summary_.green,     summary_.blue};
    {
        std::lock_guard lock(LightLock());
        kbLight_.SetZoneMode(summary_.zzcc);
    }
    CTavrenixUSBDevice::SetLightSettings(light);
    FollowLightSettings(light);
    LightInfo info = profile_.GetLightInfo();
    info.mode = summary_.effect;
    info.brightness = summary_.brightness;
    info.speed = summary_.speed;
    info.direction = summary_.direction;
    info.multiColor = summary_.multiColour;
    info.red = summary_.red;
    info.green = summary_.green;
    info.blue = summary_.blue;
    info.zzccMode = summary_.zzcc;
    info.customGroup = summary_.customGroup;
    profile_.SetLightInfo(info);
    profile_.SetCustomLightGroup(summary_.customGroup);
    if (summary_.effect == kKeyboardCustomEffect) {
        // The colours of the group the record names come from the keyboard.
        ReadCustomGroup();
    } else if (summary_.effect != before.effect) {
        SetCustomColours(profile_.GetCustomLightColors(CurrentGroup(), kKeyboardLedCount));
    }
    const auto& b = recordImage_.bytes;
    const KeyboardSystemStages s = settings_;
    SetKeyboardSettings(s.words[0], MakeWord(b[KeyboardRecord::kSixKey], s.PollingRate()),
                        MakeWord(b[KeyboardRecord::kWLock], b[KeyboardRecord::kWinLock]));
    SaveProfile();
    if (profileNumber != nullptr) {
        *profileNumber = currentProfile_;
    }
    return kResultOk;
}

int CTavrenixKeyboardDevice::WriteProfileRecord(int /*profileIndex*/, int /*profileByte*/,
                                                int /*flag*/, int /*screenWidth*/,
                                                int /*screenHeight*/) {
    // Callers name slot 0 and byte 0; on any other profile that would copy its record over
    // profile 0 and switch the keyboard there. The record goes back where it was read.
    return WriteCurrentRecord();
}

int CTavrenixKeyboardDevice::WriteCurrentRecord() {
    CReportChannel& channel = CommandChannel();
    if (channel.IsOpen() == 0 || !LinkAnswers()) {
        return kResultNoReply;
    }
    // Without the keyboard's own bytes a write would send zeros for every byte the host keeps
    // as read; after the keyboard moved to another slot, the old slot's record would land there.
    if ((!recordRead_ || recordStale_) && ReadRecordBytes() != kResultOk) {
        return kResultNoReply;
    }
    KeyboardRecordValues values;
    values.profileByte = recordImage_.bytes[KeyboardRecord::kProfileByte];
    values.light = profile_.GetLightInfo();
    values.settings = profile_.GetSystemStages();
    const KeyboardRecord record = ComposeKeyboardRecord(recordImage_, values, LightLists());
    GuardedWrite write(channel, IsWireless());
    write.Step([&] {
        return CmdWriteMemory(channel, record.bytes,
                              static_cast<std::uint16_t>(recordSlot_ * kKeyboardRecordStride));
    });
    const int result = write.End();
    if (result == kResultOk) {
        recordImage_ = record;
        // A direct mode starts with the record (0xFE) and then a whole frame at once.
        OfferFullFrame();
    }
    return result;
}

int CTavrenixKeyboardDevice::Synchronise() {
    // A synchronisation follows every opening: the record read before it belongs to whatever
    // the keyboard held then, so a write waits for this one's read.
    recordRead_ = false;
    const int synced = SyncFromDevice();
    LoadFromProfile();
    const int read = ReadProfileRecord();
    RefreshPanel();
    StartLightWorker();
    // Whatever the keyboard showed before it went away, a direct mode starts with a whole frame.
    OfferFullFrame();
    return synced != kResultOk ? synced : read;
}

int CTavrenixKeyboardDevice::ReloadFromDevice() {
    // A reset request is the manager's: it resets the file, loads it, then calls this.
    const int read = ReadProfileRecord();
    RefreshPanel();
    return read;
}

int CTavrenixKeyboardDevice::UpdatePowerStatus() {
    CReportChannel& channel = CommandChannel();
    if (channel.IsOpen() == 0 || !LinkAnswers()) {
        return 0;
    }
    std::array<std::uint8_t, 6> status{};
    if (CmdReadStatus(channel, status, 6, 0) != kResultOk) {
        return 0;
    }
    status[3] = IsWireless() ? 1 : 0;
    SetPowerStatus(status);
    Notify(DeviceNotice::PowerStatus, status[4], 0);
    RefreshPanel();
    return 1;
}

int CTavrenixKeyboardDevice::CheckLink() {
    if (CommandChannel().IsOpen() == 0) {
        return 0;
    }
    return CmdQueryLink(CommandChannel()) ? 1 : 0;
}

bool CTavrenixKeyboardDevice::TakeResetRequest() {
    const bool requested = resetRequested_;
    resetRequested_ = false;
    return requested;
}

void CTavrenixKeyboardDevice::HandleNotification(std::uint16_t code, bool fromCable) {
    Trace("接收到自动添加设备的同步信息要求  TEST");
    if (code == kNotifyReloadToo) {
        // This keyboard's reset key: the manager takes the request (TakeResetRequest), resets the
        // profile file on its own loop and re-reads afterwards. A re-read of ours meanwhile
        // could save the old profile over the reset one.
        resetRequested_ = true;
        Notify(DeviceNotice::ResetRequested, 0, 0);
        return;
    }
    if (code == kNotifyReload) {
        CTavrenixUSBDevice::HandleNotification(code, fromCable);
        return;
    }
    if (code > kNotifyReloadToo && CommandChannel().IsOpen() != 0) {
        HandleProfileNotification(code);
    }
}

void CTavrenixKeyboardDevice::HandleProfileNotification(std::uint16_t code) {
    const int high = code >> 8;
    if (high != 0x10 && high != 0x11) {
        return;
    }
    // The keyboard changed its profile itself: the record of the slot it is on now is read, so
    // the page shows it and the next edit goes there.
    if (ReadProfileRecord() == kResultOk) {
        RefreshPanel();
        return;
    }
    const int profile = code & 0x0F;
    if (profile != recordSlot_) {
        // Read before the next edit is written, or the old slot's record would land there.
        recordStale_ = true;
    }
    currentProfile_ = profile;
    if (high == 0x11) {
        recordImage_.bytes[KeyboardRecord::kSubProfile] =
            static_cast<std::uint8_t>((code >> 4) & 0x0F);
    }
    RefreshPanel();
}

bool CTavrenixKeyboardDevice::HandleNotificationAtOnce(std::uint16_t code, bool /*fromCable*/) {
    if (code >= kNotifyKeyDown && code < kNotifyKeyUp + 0x100) {
        Trace("接收到自动添加设备的同步信息要求  TEST");
    }
    if (code >= kNotifyKeyDown && code < kNotifyKeyDown + 0x100) {
        ReactToKey(code - kNotifyKeyDown, 1);
        return true;
    }
    if (code >= kNotifyKeyUp && code < kNotifyKeyUp + 0x100) {
        ReactToKey(code - kNotifyKeyUp, 2);
        return true;
    }
    return false;
}

void CTavrenixKeyboardDevice::ReactToKey(int position, int action) {
    {
        std::lock_guard lock(LightLock());
        kbLight_.ReactToKey(position, action);
    }
    WakeLightWorker();
}

std::uint8_t CTavrenixKeyboardDevice::KeyReactionLevel(int key) const {
    std::lock_guard lock(LightLock());
    return kbLight_.Base().Level(key);
}

// --- Edits ------------------------------------------------------------------------------------

bool CTavrenixKeyboardDevice::PrepareEdit() {
    if (recordRead_) {
        return true;
    }
    // Nothing was read from this keyboard yet: its record, flags and colours come first, or the
    // edit would carry an unloaded profile into its memory.
    return Synchronise() == kResultOk;
}

int CTavrenixKeyboardDevice::EditSettings(const SettingsEdit& edit, bool* written) {
    if (written != nullptr) {
        *written = false;
    }
    auto outside = [](const std::optional<int>& v, int hi) { return v && (*v < 0 || *v > hi); };
    if (outside(edit.repeat, kKeyboardRepeatMax) ||
        outside(edit.delay, kKeyboardDelayOptions - 1) ||
        outside(edit.polling, kKeyboardPollingOptions - 1)) {
        return kResultBadArgument;
    }
    const bool keyboardHolds = edit.sixKey || edit.winLock || edit.wLock || edit.polling;
    if (keyboardHolds) {
        if (!PrepareEdit()) {
            return kResultNoReply;
        }
    } else if (profile_.Element().isNull()) {
        LoadFromProfile();
    }
    auto half = [](const auto& v, std::uint16_t old) {
        return v ? static_cast<std::uint16_t>(*v) : old;
    };
    const KeyboardSystemStages s = settings_;
    SetKeyboardSettings(
        MakeWord(half(edit.repeat, s.Repeat()), half(edit.delay, s.RepeatDelay())),
        MakeWord(half(edit.sixKey, s.Key6Flag()), half(edit.polling, s.PollingRate())),
        MakeWord(half(edit.wLock, s.WFlag()), half(edit.winLock, s.WinFlag())));
    SaveProfile();
    int result = kResultOk;
    // Repeat rate and delay are the host's: the keyboard is told nothing of them.
    if (keyboardHolds) {
        result = WriteCurrentRecord();
        if (written != nullptr) {
            *written = result == kResultOk;
        }
    }
    RefreshPanel();
    return result;
}

// --- Keys and macros --------------------------------------------------------------------------

std::vector<int> CTavrenixKeyboardDevice::CollectUsedMacros() {
    SetProfilePaths();
    auto library = macros_.ReadLibrary();
    const int count = library ? static_cast<int>(library->size()) : 0;
    return q417::CollectUsedMacros(keyEntries_, count, keyLayout_);
}

int CTavrenixKeyboardDevice::WriteKeyTable(int profileIndex,
                                           std::vector<KeyAssignmentEntry> entries) {
    if (profileIndex != 0) {
        return kResultBadArgument;
    }
    if (maps_.N == 0) {
        // Without a key table read there is nothing to place the codes in.
        return kResultNoReply;
    }
    SetProfilePaths();
    auto library = macros_.ReadLibrary();
    const int count = library ? static_cast<int>(library->size()) : 0;
    return q417::WriteKeyTable(
        CommandChannel(), IsWireless(), std::span<const std::uint8_t>(keyTableImage_.data(), 512),
        std::move(entries), count, keyLayout_, TransferProgress(), StopToken());
}

int CTavrenixKeyboardDevice::WriteCurrentKeyTable(int profileIndex) {
    return WriteKeyTable(profileIndex, keyEntries_);
}

int CTavrenixKeyboardDevice::WriteMacros(const std::vector<int>& usedMacros) {
    SetProfilePaths();
    return q417::WriteMacros(CommandChannel(), IsWireless(), macros_, usedMacros,
                             TransferProgress(), StopToken());
}

std::optional<SaveResult> CTavrenixKeyboardDevice::StoreKeyAssignment(
    std::size_t key, const KeyAssignmentEntry& entry) {
    auto result = StoreAssignment(keyEntries_, key, entry, profile_);
    if (result) {
        lastSave_ = *result;
        RefreshPanel();
    }
    return result;
}

// --- Snapshot ---------------------------------------------------------------------------------

DeviceSnapshot CTavrenixKeyboardDevice::MakeSnapshot() {
    DeviceSnapshot s;
    FillCommonSnapshot(s);
    s.zzccMode = summary_.zzcc;
    KeyboardSnapshot k;
    k.currentProfile = currentProfile_;
    k.settings = settings_;
    k.page = ComputeKeyboardPage(settings_, GetFunctionPanel(), s.light.effect);
    k.customGroup = CurrentGroup();
    k.customColours = CustomColours();
    k.keyPositions = maps_.N;
    k.keyToTable = maps_.keyToTable;
    k.keyToLed = maps_.keyToLed;
    k.unplacedKeys = UnplacedKeys(maps_);
    k.keys = keyEntries_;
    k.macroNames = macros_.MacroNames();
    k.lastRecord = recordImage_.bytes;
    k.recordSlot = recordSlot_;
    k.recordRead = recordRead_;
    k.writePending = recordStale_;
    s.keyboard = std::move(k);
    return s;
}

}  // namespace q417
