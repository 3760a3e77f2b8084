/*
 * Drives the headset on top of the shared USB device. The audio object starts out bound to a
 * library stub that refuses every call; at the first command-interface arrival, the real audio
 * configuration library is loaded and the audio object is rebuilt against it. Profile loads,
 * template resets and the headset's reload requests load the profile into the audio object. When
 * an endpoint is chosen, they also push the audio state to the headset or read it back, along with
 * the surround readings. Page operations go through audio_ and refresh the panel. Slider levels
 * are merged per channel and applied on the command loop, and MakeSnapshot gathers everything for
 * the page.
 */
#include "devices/CTavrenixHS6533Device.h"

#include <algorithm>

#include "lighting/LightRecordBytes.h"
#include "lighting/LightTables.h"
#include "platform/Folders.h"
#include "platform/Trace.h"
#include "transport/CommandResult.h"
#include "transport/Commands.h"

namespace q417 {

namespace {

DeviceOptions HeadsetOptions(DeviceOptions options) {
    // A count of 0 means none was given, so the headset's own count is used; the constructor calls
    // this twice so that lights_ gets the same count as the base class.
    if (options.ledCount == 0) {
        options.ledCount = kHeadsetLedCount;
    }
    return options;
}

// The audio before the library is loaded (or when it cannot be): no endpoint, every call
// refused, so each operation reports the audio unavailable.
class CNoAudioLibrary final : public IAudioConfig {
public:
    bool HasEndpoint(AudioEndpoint) const override { return false; }
    bool SetInt(AudioEndpoint, std::string_view, std::int32_t, AudioSecondValue) override {
        return false;
    }
    bool SetFloat(AudioEndpoint, std::string_view, float, AudioSecondValue) override {
        return false;
    }
    std::optional<std::int32_t> GetInt(AudioEndpoint, std::string_view, AudioSecondValue) override {
        return std::nullopt;
    }
    std::optional<double> GetText(AudioEndpoint, std::string_view, AudioSecondValue) override {
        return std::nullopt;
    }
};

std::array<std::int32_t, 4> RecordFields(const OsConfLibEndpoint& e) {
    return {e.field0, e.type, e.field2, e.state};
}

// The three feature numbers, when the library gave all three as numbers.
std::optional<std::array<int, 3>> FeatureNumbers(const std::optional<ConfLibFeatures>& f) {
    if (!f) {
        return std::nullopt;
    }
    std::array<int, 3> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        // One missing item empties the whole result, so SetSupportedFeatures is never given a
        // partial set.
        if (!f->items[i]) {
            return std::nullopt;
        }
        out[i] = *f->items[i];
    }
    return out;
}

std::size_t ChannelIndex(CHeadsetAudio::Channel channel) {
    return channel == CHeadsetAudio::Channel::Mic ? 0 : 1;
}

}  // namespace

CTavrenixHS6533Device::CTavrenixHS6533Device(std::string name, DeviceOptions options)
    : CTavrenixUSBDevice(kDeviceKindHeadset, std::move(name), HeadsetOptions(options)),
      libraryFactory_([] { return CConfLib::Shared(); }),
      noLibrary_(std::make_unique<CNoAudioLibrary>()),
      audio_(std::make_unique<CHeadsetAudio>(*noLibrary_, profile_)),
      lights_(HeadsetOptions(options).ledCount),
      frameTimers_(Commands().Loop()) {
    std::string folder =
        options.defaultDataFolder.empty() ? DefaultDataFolder() : options.defaultDataFolder;
    // ApplyProfile reads this template through ReadTemplateElement.
    profile_.SetTemplatePath(WithTrailingSlash(folder) + "HD.Json");
    SetLightConfigName("zyrel_light");
}

CTavrenixHS6533Device::~CTavrenixHS6533Device() {
    Shutdown();
}

void CTavrenixHS6533Device::SetLibraryFactory(LibraryFactory factory) {
    libraryFactory_ = std::move(factory);
}

std::size_t CTavrenixHS6533Device::LightCount() const {
    return std::min(lights_.LightCount(), LightListAnimator::kMaxLights);
}

// --- Profile ----------------------------------------------------------------------------------

void CTavrenixHS6533Device::SetProfilePaths() {
    PointProfileAt(profile_);
}

std::string CTavrenixHS6533Device::GetProfileLabel() {
    return profile_.GetProfilePath();
}

void CTavrenixHS6533Device::SaveProfile() {
    profile_.Save();
}

void CTavrenixHS6533Device::SetLightSettings(const LightState& light) {
    CTavrenixUSBDevice::SetLightSettings(light);
    // Starts from the profile's current record, so fields that PutLightBytes does not write keep
    // their values.
    LightInfo info = profile_.CurrentLightInfo();
    PutLightBytes(light, info);
    profile_.SetLightInfo(info);
}

int CTavrenixHS6533Device::LoadLightSettings() {
    ReloadNameLists();
    profile_.SetBuiltinEffectCount(static_cast<int>(LightLists().codes.size()));
    const LightInfo info = profile_.GetLightInfo();
    const LightState light = ClampedLightBytesOf(info);
    CTavrenixUSBDevice::SetLightSettings(light);
    std::vector<LightInfo> list = profile_.GetLightList();
    {
        std::lock_guard lock(LightLock());
        lights_.SetList(std::move(list));
    }
    profile_.LoadLightConfig(profile_.GetLightConfigPath());
    SetUserEffect(profile_.GetCustomLightEffects());
    return 1;
}

int CTavrenixHS6533Device::LoadProfileData() {
    SetProfilePaths();
    // Without a profile path, nothing is loaded, and the 0 makes LoadFromProfile skip
    // synchronisation.
    if (profile_.GetProfilePath().empty()) {
        return 0;
    }
    profile_.LoadProfile(profile_.GetProfilePath());
    LoadLightSettings();
    audio_->LoadFromProfile();
    return 1;
}

int CTavrenixHS6533Device::LoadFromProfile() {
    const int loaded = LoadProfileData();
    // An audio failure is traced but does not change the result, which says only whether the
    // profile loaded.
    if (loaded != 0 && audio_->Available()) {
        if (HeadsetAudioResult r = audio_->Synchronise(); !r.Ok()) {
            Trace("headset: the profile's audio settings: " + r.Describe());
        }
        ReadSurround();
    }
    return loaded;
}

ResetResult CTavrenixHS6533Device::ApplyProfile() {
    // The template's element replaces the current profile's and is saved there; one that cannot
    // be used leaves the profile (and the headset) as they were.
    SetProfilePaths();
    if (profile_.GetProfilePath().empty()) {
        return ResetResult::NoProfile;
    }
    ResetResult why = ResetResult::Done;
    std::optional<Json::Value> element = profile_.ReadTemplateElement(&why);
    if (!element) {
        return why;
    }
    // The current element is kept so that a failed save can put it back; lights and audio are then
    // reloaded from it, so memory matches the file again.
    Json::Value previous = profile_.Element();
    profile_.TakeElement(std::move(*element));
    LoadLightSettings();
    audio_->LoadFromProfile();
    // Nothing has gone to the headset before this save, so a failed write leaves both the headset
    // and the file as they were.
    if (profile_.Save() == SaveResult::Failed) {
        profile_.TakeElement(std::move(previous));
        LoadLightSettings();
        audio_->LoadFromProfile();
        RefreshPanel();
        return ResetResult::WriteFailed;
    }
    if (audio_->Available()) {
        // Once the element is saved, the reset is Done whatever the headset answers.
        audio_->Synchronise();
        ReadSurround();
    }
    RefreshPanel();
    return ResetResult::Done;
}

// --- Arrival, audio set-up and synchronisation ------------------------------------------------

void CTavrenixHS6533Device::CommandInterfaceOpened() {
    // Whatever the headset shows after a plug is unknown: the current frame goes out again.
    gate_.Forget();
    const std::shared_ptr<const HidPreparsed> preparsed =
        CommandChannel().SelectedInterface().Preparsed();
    // Light frames are allowed only when the selected interface owns the light output report and
    // that report is at least kHeadsetLightReportLength bytes long.
    lightReport_ = preparsed != nullptr &&
                   preparsed->OwnsReportId(HidReportType::Output, kHeadsetLightReportId) &&
                   preparsed->ReportByteLength(HidReportType::Output, kHeadsetLightReportId) >=
                       kHeadsetLightReportLength;
    if (!lightReport_) {
        Trace("headset: the interface has no output report 0xFF of 17 bytes; no light is sent");
    }
    // The audio set-up runs before the first frame is offered and before the panel is refreshed.
    RunAudioSetUp();
    OfferFrame(ComposeHeadsetFrame(KeyColours()));
    RefreshPanel();
}

void CTavrenixHS6533Device::RunAudioSetUp() {
    ++setUps_;
    notices_.clear();
    // The library is loaded once; when the factory returns nothing, audio stays on the stub and
    // loading is tried again at the next arrival.
    if (!library_ && libraryFactory_) {
        // Loaded here, on the command thread, at the first arrival: never on a window's thread.
        library_ = libraryFactory_();
        if (library_) {
            // The new audio object starts empty; the LoadProfileData call below fills it, so it
            // must come after this replacement.
            audio_ = std::make_unique<CHeadsetAudio>(*library_, profile_);
        }
    }
    // The set-up's defaults for the levels and mutes are the profile's.
    LoadProfileData();
    // Without a library there is no set-up, no surround reading and no notice.
    if (!library_) {
        return;
    }
    // The endpoints are chosen at every arrival: a replugged headset may have new ones.
    library_->ChooseEndpoints();
    const ConfLibStatus status = library_->Status();
    notices_ = library_->TakeNotices();
    // A library that failed to initialise fails for every arrival, not only the first one.
    if (status.initFailed &&
        std::find(notices_.begin(), notices_.end(), kConfLibInitFailedNotice) == notices_.end()) {
        notices_.insert(notices_.begin(), kConfLibInitFailedNotice);
    }
    // Features are passed only when all three came as numbers; otherwise the previous values stay.
    if (auto f = FeatureNumbers(status.renderFeatures)) {
        audio_->SetSupportedFeatures(AudioEndpoint::Render, *f);
    }
    if (auto f = FeatureNumbers(status.captureFeatures)) {
        audio_->SetSupportedFeatures(AudioEndpoint::Capture, *f);
    }
    // A refused default is only traced, and the arrival carries on to read the surround state and
    // report notices.
    const HeadsetAudioResult r = audio_->SetUp(profile_.GetSystemSetStages());
    if (!r.Ok()) {
        Trace("headset: audio set-up: " + r.Describe() + " (" + DescribeConfLibStatus(status) +
              ")");
    }
    ReadSurround();
    for (const std::string& notice : notices_) {
        Trace("headset: " + notice);
    }
    if (!notices_.empty()) {
        // setUps_ goes with the notice, so the page can tell which arrival the notices belong to.
        Notify(DeviceNotice::HeadsetAudioNotices, setUps_, static_cast<int>(notices_.size()));
    }
}

void CTavrenixHS6533Device::ReadSurround() {
    if (!library_) {
        return;
    }
    const AudioSecondValue none = AudioSecondValue::None();
    // Each reading is stored as GetInt returns it, so a refused read leaves that value empty.
    surround_.virtualSurround = library_->GetInt(
        AudioEndpoint::Render, "VirtualSurroundEffectControl", AudioSecondValue::SideRecord());
    surround_.roomEffect = library_->GetInt(AudioEndpoint::Render, "Enable_RFX_GFX", none);
    surround_.roomEnvironment = library_->GetInt(AudioEndpoint::Render, "RFX_ENVIRONMENT", none);
    surround_.roomSize = library_->GetInt(AudioEndpoint::Render, "RFX_ROOMSIZE", none);
    surround_.noiseFilter = library_->GetInt(AudioEndpoint::Capture, "Enable_ENC_LFX", none);
}

int CTavrenixHS6533Device::Synchronise() {
    LoadProfileData();
    if (HeadsetAudioResult r = audio_->Synchronise();
        !r.Ok() && r.status != HeadsetAudioStatus::Unavailable) {
        Trace("headset: synchronising the audio settings: " + r.Describe());
    }
    ReadSurround();
    RefreshPanel();
    StartLightWorker();
    // The result depends only on whether the command channel is open, never on the audio outcome.
    return CommandChannel().IsOpen() != 0 ? kResultOk : kResultNoReply;
}

int CTavrenixHS6533Device::ReloadFromDevice() {
    // The headset asks to be read again: the profile, then the library's state.
    LoadProfileData();
    audio_->ReadBack();
    ReadSurround();
    RefreshPanel();
    return kResultOk;
}

int CTavrenixHS6533Device::WriteProfileRecord(int /*profileIndex*/, int /*profileByte*/,
                                              int /*flag*/, int /*screenWidth*/,
                                              int /*screenHeight*/) {
    // No record is written; the call reports success only while the command channel is open.
    return CommandChannel().IsOpen() != 0 ? 1 : 0;
}

int CTavrenixHS6533Device::UpdatePowerStatus() {
    CReportChannel& channel = CommandChannel();
    if (channel.IsOpen() == 0) {
        return 0;
    }
    std::array<std::uint8_t, 6> status{};
    if (CmdReadStatus(channel, status, static_cast<std::uint8_t>(status.size()), 0) != kResultOk) {
        return 0;
    }
    // Byte 3 is replaced with the host's own wired or wireless state before storing; byte 4 goes
    // out with the power notice.
    status[3] = IsWireless() ? 1 : 0;
    SetPowerStatus(status);
    Notify(DeviceNotice::PowerStatus, status[4], 0);
    RefreshPanel();
    return 1;
}

void CTavrenixHS6533Device::HandleNotification(std::uint16_t code, bool /*fromCable*/) {
    // The headset only ever asks to be read again; every other code asks nothing of the host.
    if (code == kNotifyReload) {
        // The reload is deferred by kHeadsetReloadDelay instead of being read at once.
        StartReloadTimer(kHeadsetReloadDelay);
    }
}

// --- Audio operations -------------------------------------------------------------------------

HeadsetAudioResult CTavrenixHS6533Device::Finish(HeadsetAudioResult result) {
    // The panel is refreshed after every audio operation, whether it succeeded or not.
    RefreshPanel();
    return result;
}

HeadsetAudioResult CTavrenixHS6533Device::ToggleVoiceChanger(bool on) {
    return Finish(audio_->ToggleVoiceChanger(on));
}

HeadsetAudioResult CTavrenixHS6533Device::SelectVoice(int n) {
    return Finish(audio_->SelectVoice(n));
}

HeadsetAudioResult CTavrenixHS6533Device::SetMute(CHeadsetAudio::Channel channel, bool muted) {
    return Finish(audio_->SetMute(channel, muted));
}

HeadsetAudioResult CTavrenixHS6533Device::ToggleMute(CHeadsetAudio::Channel channel) {
    // Toggling flips the mute mirror, which is what the library last reported or took, without
    // reading the headset first.
    const HeadsetAudioView view = audio_->View();
    const bool muted = channel == CHeadsetAudio::Channel::Mic ? view.micMuted : view.monitorMuted;
    return SetMute(channel, !muted);
}

HeadsetAudioResult CTavrenixHS6533Device::SetLevel(CHeadsetAudio::Channel channel, int level,
                                                   bool dragging) {
    // While dragging, the level is sent but not saved; the call that ends the drag saves it.
    return Finish(audio_->SetLevel(channel, level, !dragging));
}

HeadsetAudioResult CTavrenixHS6533Device::SetBand(int band, int gain) {
    return Finish(audio_->SetBand(band, gain));
}

HeadsetAudioResult CTavrenixHS6533Device::SelectPreset(int n) {
    return Finish(audio_->SelectPreset(n));
}

HeadsetAudioResult CTavrenixHS6533Device::SelectCustomPreset(int k) {
    return Finish(audio_->SelectCustomPreset(k));
}

CustomPresetSave CTavrenixHS6533Device::SaveCustomPreset(std::string_view name) {
    // The bands saved are the ones on show; Finish is not used because the result is a
    // CustomPresetSave.
    CustomPresetSave saved = audio_->SaveCustomPreset(name, audio_->Bands());
    RefreshPanel();
    return saved;
}

HeadsetAudioResult CTavrenixHS6533Device::DeleteCustomPreset(int k) {
    return Finish(audio_->DeleteCustomPreset(k));
}

void CTavrenixHS6533Device::PostLevel(CHeadsetAudio::Channel channel, int level, bool dragging) {
    std::lock_guard lock(levelMutex_);
    PostedLevel& posted = postedLevels_[ChannelIndex(channel)];
    posted.level = level;
    // The end of a drag is kept even when a newer value overtakes it: the save must happen.
    posted.dragging = posted.queued ? posted.dragging && dragging : dragging;
    if (!posted.queued) {
        posted.queued = true;
        // Only one task per channel is posted until it runs; later values just overwrite the
        // posted level.
        Commands().Loop().Post([this, channel] { ApplyPostedLevel(channel); });
    }
}

void CTavrenixHS6533Device::ApplyPostedLevel(CHeadsetAudio::Channel channel) {
    std::optional<int> level;
    bool dragging = false;
    {
        std::lock_guard lock(levelMutex_);
        PostedLevel& posted = postedLevels_[ChannelIndex(channel)];
        level = posted.level;
        dragging = posted.dragging;
        // Cleared under the lock, so a value arriving after this point posts a fresh task.
        posted = PostedLevel{};
    }
    if (level) {
        SetLevel(channel, *level, dragging);
    }
}

// --- Snapshot ---------------------------------------------------------------------------------

DeviceSnapshot CTavrenixHS6533Device::MakeSnapshot() {
    DeviceSnapshot s;
    FillCommonSnapshot(s);
    HeadsetSnapshot h;
    h.audio = audio_->View();
    bool renderChosen = false;
    bool captureChosen = false;
    // Without a library, the snapshot says it is not loaded, and both endpoints count as not
    // chosen for the page.
    if (library_) {
        const ConfLibStatus status = library_->Status();
        h.library.state = ConfLibStateName(status.state);
        h.library.description = DescribeConfLibStatus(status);
        h.library.path = status.path;
        h.library.renderCount = status.renderCount;
        h.library.captureCount = status.captureCount;
        if (status.render) {
            h.library.render = RecordFields(*status.render);
        }
        if (status.capture) {
            h.library.capture = RecordFields(*status.capture);
        }
        renderChosen = library_->HasEndpoint(AudioEndpoint::Render);
        captureChosen = library_->HasEndpoint(AudioEndpoint::Capture);
    } else {
        h.library.state = "not loaded";
        h.library.description = "not loaded: the library is loaded when the headset arrives";
    }
    h.page = ComputeHeadsetPage(h.audio, renderChosen, captureChosen);
    h.surround = surround_;
    h.notices = notices_;
    h.setUps = setUps_;
    h.lightReport = lightReport_;
    h.framesWritten = framesWritten_.load();
    s.headset = std::move(h);
    return s;
}

}  // namespace q417
