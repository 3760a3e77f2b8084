/*
 * Shows a headset snapshot's equaliser, voice changer, surround readings and notices on a page
 * built over the shared device page base, and turns the user's ticks, sliders and buttons into
 * edits. Apply stores the snapshot and then fills the controls through ApplyAudio, ApplySurround
 * and ShowNotices; Handle sorts a notification by kind into HandleSelect, HandleValue or the click
 * branches. Those go through SubmitAudio with a key per control, so a newer edit replaces one that
 * still waits under the same key. A slider that is held, or whose edit is still unanswered, keeps
 * the user's value, and OnEditDone shows the stored snapshot again once an edit is answered.
 * Saving a custom preset is sent straight to the device's command thread and answers on the UI
 * loop.
 */
#include "ui/main/CHeadsetPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QSlider>
#include <QStackedWidget>
#include <array>

#include "platform/Trace.h"
#include "transport/CommandResult.h"
#include "ui/controls/CMagicControlUI.h"
#include "ui/controls/CVoice6533ControlUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/IndexedName.h"
#include "ui/framework/Silent.h"

namespace q417::ui {

namespace {

constexpr const char* kVirtualSetLayout = "XML\\CustomControlXML\\VirtualSet.xml";
// The page tab of each function page.
constexpr std::array<const char*, CHeadsetPage::kPageCount> kPageTabNames = {
    "deng_Op_tab", "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"};

// The edit keys: one per control, so each slider coalesces on its own.
const QString kEqKey = QStringLiteral("eq");
// The voice changer's switch and its voice choice have keys of their own, so a quick pick does not
// replace a pending switch. The preset choice, the custom choice and the delete all share kEqKey,
// so the newest of them replaces one still waiting.
const QString kVoiceOnKey = QStringLiteral("voice_on");
const QString kVoicePickKey = QStringLiteral("voice_pick");

// The index of "prefix" + N, or -1 when the name is not one of them.
int IndexOfName(const QString& name, const char* prefix) {
    // The index is returned only when the split prefix matches exactly; otherwise -1, which
    // callers reject with their n >= 1 or band >= 0 checks.
    const IndexedName split = SplitIndexedName(name);
    return split.prefix == QLatin1String(prefix) ? split.index : -1;
}
QString NameAt(const char* prefix, int index) {
    return QLatin1String(prefix) + QString::number(index);
}

// The same key serves SubmitAudio and UserMoving, so the snapshot leaves band i alone while its
// edit is unanswered.
QString BandKey(int band) {
    return QStringLiteral("band_%1").arg(band);
}
QString LevelKey(CHeadsetAudio::Channel channel) {
    return channel == CHeadsetAudio::Channel::Mic ? QStringLiteral("mic_level")
                                                  : QStringLiteral("monitor_level");
}
QString MuteKey(CHeadsetAudio::Channel channel) {
    return channel == CHeadsetAudio::Channel::Mic ? QStringLiteral("mic_mute")
                                                  : QStringLiteral("monitor_mute");
}

// A label that shows a language text keeps its key, so a language switch re-translates it.
void ShowTextId(QLabel* label, const QString& key) {
    // Find gives null for a control the page lacks, so every helper here tolerates a missing
    // label.
    if (!label) {
        return;
    }
    label->setProperty("textid", key);
    label->setText(CResourceManager::GetInstance().Text(key));
}

// A reported value: "Not reported", "On"/"Off" for a switch, else the number.
void ShowReported(QLabel* label, const std::optional<std::int32_t>& value, bool isSwitch) {
    if (!label) {
        return;
    }
    if (!value) {
        ShowTextId(label, QStringLiteral("headset_value_unknown"));
    } else if (isSwitch && (*value == 0 || *value == 1)) {
        // Only 0 and 1 read as Off and On; any other value of a switch, such as 2, falls through
        // and is shown as its number.
        ShowTextId(label, *value ? QStringLiteral("headset_value_on")
                                 : QStringLiteral("headset_value_off"));
    } else {
        // The language key is cleared so a later language switch does not replace the number with
        // an old text.
        label->setProperty("textid", QVariant());
        label->setText(QString::number(*value));
    }
}

QString LibraryTextId(const std::string& state) {
    // Spaces become underscores, so a state "not loaded" gives the key
    // "headset_library_not_loaded"; an empty state gives an empty key rather than a bare prefix.
    QString key = QString::fromStdString(state);
    key.replace(' ', '_');
    return key.isEmpty() ? QString() : QStringLiteral("headset_library_") + key;
}

}  // namespace

CHeadsetPage::CHeadsetPage(int entry, QWidget* page, std::shared_ptr<CTavrenixHS6533Device> device,
                           EventLoop& uiLoop, QObject* parent)
    : CDevicePageBase(entry, page, device, uiLoop,
                      DevicePageLook{"hs6533_device_key_light", "light_", 0,
                                     "headset_write_pending", "headset_write_failed"},
                      parent),
      device_(std::move(device)) {
    // The surround panel has no class of its own: its layout goes into its place as it is.
    if (auto* holder = Find("VirtualSetItem")) {
        // The built panel is added only when it was built and the holder has a layout to take it.
        if (QWidget* panel = CUiLoader::Build(kVirtualSetLayout, holder);
            panel && holder->layout()) {
            holder->layout()->addWidget(panel);
        }
    }
    // Without a device the equaliser and voice changer are set up for the plain headset kind.
    const int kind = device_ ? device_->Kind() : kDeviceKindHeadset;
    if (auto* eq = Equaliser()) {
        eq->SetDeviceKind(kind);
    }
    if (auto* voice = VoiceChanger()) {
        voice->SetDeviceKind(kind);
    }
    ShowSettingsPage(kLightPage);
}

CHeadsetPage::~CHeadsetPage() = default;

CVoice6533ControlUI* CHeadsetPage::Equaliser() const {
    return Find<CVoice6533ControlUI>("Voice6533ControlItem");
}

CMagicControlUI* CHeadsetPage::VoiceChanger() const {
    return Find<CMagicControlUI>("MagicControlItem");
}

// --- Showing the headset's state -------------------------------------------------------------

void CHeadsetPage::Apply(const DeviceSnapshot& snapshot) {
    // A snapshot without headset data is stored as it is, but nothing is shown from it and no
    // pending mark is taken.
    if (!snapshot.headset) {
        snapshot_ = snapshot;
        return;
    }
    // The headset keeps nothing for later: a change the library refused is told by its result.
    TakeSnapshot(snapshot, false);
    // The light editor and the summary are filled first; the audio, surround and notices need the
    // headset part checked above.
    ApplyLightEditor(snapshot);
    if (auto* summary = Find<QLabel>("light_summary_label")) {
        summary->setText(LightSummaryText(snapshot));
    }
    ApplyAudio(*snapshot.headset);
    ApplySurround(*snapshot.headset);
    ShowNotices(*snapshot.headset);
}

// True while the user holds the slider or while an edit with this key is submitted and not yet
// answered, so a snapshot arriving in between does not pull the control back under the user.
bool CHeadsetPage::UserMoving(const QString& key, const QString& sliderName) const {
    const auto* slider = Find<QSlider>(sliderName);
    return (slider && slider->isSliderDown()) || EditRunning(key);
}

void CHeadsetPage::ApplyAudio(const HeadsetSnapshot& headset) {
    const HeadsetPageView& v = headset.page;
    if (auto* eq = Equaliser()) {
        eq->SetEqualiserEnabled(v.equaliserEnabled);
        eq->SetMicrophoneEnabled(v.microphoneEnabled);
        eq->SelectPreset(v.eqOption);
        for (int i = 0; i < CVoice6533ControlUI::kBands; ++i) {
            // These slider names are the ones HandleValue parses back into band numbers.
            if (!UserMoving(BandKey(i), NameAt("6533_eq_hz_slider_", i))) {
                eq->SetBand(i, v.sliders[static_cast<std::size_t>(i)]);
            }
        }
        // The custom presets can only be used while the equaliser itself is on.
        eq->SetCustomLayoutEnabled(v.equaliserEnabled && v.customLayoutEnabled);
        QStringList names;
        for (const std::string& name : headset.audio.customNames) {
            names.push_back(QString::fromStdString(name));
        }
        eq->SetCustomNames(names, v.customSelection);
        eq->SetMicMuted(v.micOptionTicked);
        eq->SetMonitorMuted(v.monitorOptionTicked);
        // The level sliders use the same keys as their edits in HandleValue, so a held or pending
        // level is left alone.
        if (!UserMoving(LevelKey(CHeadsetAudio::Channel::Mic), "6533_MicIn_slider")) {
            eq->SetMicLevel(v.micSlider);
        }
        if (!UserMoving(LevelKey(CHeadsetAudio::Channel::Monitor), "6533_MicMoniter_slider")) {
            eq->SetMonitorLevel(v.monitorSlider);
        }
    }
    if (auto* voice = VoiceChanger()) {
        voice->SetAvailable(v.microphoneEnabled);
        voice->SetVoiceChangerOn(v.voiceEnableTicked);
        voice->SetVoiceLayoutEnabled(v.voiceLayoutEnabled);
        voice->ShowVoice(v.voiceOption);
    }
    if (auto* library = Find<QLabel>("hs6533_library_label")) {
        ShowTextId(library, LibraryTextId(headset.library.state));
        library->setToolTip(QString::fromStdString(headset.library.description));
    }
}

void CHeadsetPage::ApplySurround(const HeadsetSnapshot& headset) {
    const HeadsetSurroundView& s = headset.surround;
    ShowReported(Find<QLabel>("virtual_surround_value"), s.virtualSurround, true);
    ShowReported(Find<QLabel>("virtual_room_value"), s.roomEffect, true);
    ShowReported(Find<QLabel>("virtual_environment_value"), s.roomEnvironment, false);
    ShowReported(Find<QLabel>("virtual_roomsize_value"), s.roomSize, false);
    ShowReported(Find<QLabel>("virtual_noise_value"), s.noiseFilter, true);
}

void CHeadsetPage::ShowNotices(const HeadsetSnapshot& headset) {
    // Each set-up's notices once, however many snapshots carry them.
    if (headset.setUps == noticesShownFor_) {
        // setUps is compared as a whole: a snapshot with the same value repeats no message, and a
        // changed value shows all its notices again.
        return;
    }
    noticesShownFor_ = headset.setUps;
    for (const std::string& notice : headset.notices) {
        emit messageRequested(QString::fromStdString(notice));
    }
}

// --- Function pages --------------------------------------------------------------------------

void CHeadsetPage::ShowSettingsPage(int n) {
    // An index outside the page list falls back to the lighting page, for example -1 or
    // kPageCount.
    if (n < 0 || n >= kPageCount) {
        n = kLightPage;
    }
    shownPage_ = n;
    if (auto* pages = Find<QStackedWidget>("hs6533_function_switch")) {
        pages->setCurrentIndex(n);
    }
    // The tab of the shown page is checked and every other tab unchecked, so the tabs follow the
    // stacked page.
    for (int p = 0; p < kPageCount; ++p) {
        SilentSetChecked(Find<QAbstractButton>(kPageTabNames[static_cast<std::size_t>(p)]), p == n);
    }
}

void CHeadsetPage::SelectPage(int page) {
    switch (page) {
        // Only these outer page numbers have headset pages; every other number lands on the
        // lighting page.
        case 6:
            ShowSettingsPage(kEqualiserPage);
            break;
        case 7:
            ShowSettingsPage(kVoicePage);
            break;
        case 10:
            ShowSettingsPage(kSurroundPage);
            break;
        default:  // the lighting, and tabs the headset does not show
            ShowSettingsPage(kLightPage);
            break;
    }
}

void CHeadsetPage::SetBusy(bool busy) {
    // The flag is set first: Handle swallows every notification while it is true, and
    // SaveCustomPreset refuses to start.
    busy_ = busy;
    if (auto* pages = Find("hs6533_function_switch")) {
        pages->setEnabled(!busy);
    }
    ShowBusyOverlay(page_, busy);
}

// --- Edits -----------------------------------------------------------------------------------

void CHeadsetPage::SubmitAudio(const QString& key, AudioEdit edit) {
    // Without a device nothing is queued and the control keeps the user's value until the next
    // snapshot.
    if (!device_) {
        return;
    }
    SubmitEdit(key, [device = device_, edit = std::move(edit)] {
        const HeadsetAudioResult result = edit(*device);
        if (result.Ok()) {
            return kResultOk;
        }
        // The failure is traced with the library's description, then mapped: a refusal becomes a
        // bad argument, and any other failure becomes no reply.
        Trace("headset page: " + result.Describe());
        // An argument the page should never have sent is no news for the user; the library's
        // refusal or a profile that could not be written is.
        return result.status == HeadsetAudioStatus::Refused ? kResultBadArgument : kResultNoReply;
    });
}

void CHeadsetPage::OnEditDone(const QString& /*key*/, std::optional<int> /*result*/) {
    // While an edit was on its way its control kept the user's value; the snapshot that came
    // with it is shown now, so a value the headset did not take goes back.
    if (snapshot_ && snapshot_->headset) {
        // Only the audio part is reapplied; the lights, surround and notices wait for the next
        // Apply.
        ApplyAudio(*snapshot_->headset);
    }
}

void CHeadsetPage::SaveCustomPreset() {
    auto* eq = Equaliser();
    // The save does not go through SubmitEdit, so it checks the busy state itself.
    if (!device_ || !eq || busy_) {
        return;
    }
    const std::string name = eq->NewName().toStdString();
    const auto bands = eq->Bands();
    // The answer may come after the page is gone; the guarded pointer turns it into nothing then.
    QPointer<CHeadsetPage> self(this);
    device_->Commands().Submit(
        [device = device_, name, bands](CommandContext&) {
            // The preset is saved from the headset's bands: a band still on its way goes first,
            // so what is saved is what the sliders show.
            const HeadsetAudioView view = device->AudioView();
            // A gain outside the headset's range is skipped, and a band already at its gain is not
            // sent again, so only differing bands are written before the save.
            for (int i = 0; i < CVoice6533ControlUI::kBands; ++i) {
                const int gain = bands[static_cast<std::size_t>(i)];
                if (gain >= kHeadsetMinGain && gain <= kHeadsetMaxGain &&
                    view.bands[static_cast<std::size_t>(i)] != gain) {
                    device->SetBand(i, gain);
                }
            }
            const CustomPresetSave saved = device->SaveCustomPreset(name);
            // A result of 1 is the success case; any other result is traced only when the outcome
            // also reports a failure.
            if (saved.result != 1 && !saved.outcome.Ok()) {
                Trace("headset page: " + saved.outcome.Describe());
            }
            return saved.result;
        },
        loop_,
        [self](std::optional<int> result) {
            // No result means no answer came back, and nothing is shown.
            if (!self || !result) {
                return;
            }
            // On success the typed name is cleared; on 0 a message is shown; any other result
            // changes nothing on the page.
            if (*result == 1) {
                if (auto* panel = self->Equaliser()) {
                    panel->ClearNewName();
                }
            } else if (*result == 0) {
                emit self->messageRequested(QStringLiteral("message_text_5"));
            }
        });
}

bool CHeadsetPage::HandleSelect(TNotifyUI& msg, const QString& name) {
    auto* eq = Equaliser();
    auto* voice = VoiceChanger();
    const bool on = msg.wParam != 0;
    // Options are numbered from 1, so an index of 0 or -1 falls through to the later checks.
    if (const int n = IndexOfName(name, "6533_eq_option_"); n >= 1 && eq) {
        if (!on) {
            // Options tick, they do not untick: the chosen preset stays chosen.
            eq->SelectPreset(eq->SelectedPreset());
            return true;
        }
        eq->SelectPreset(n);
        // The panel shows the new preset at once; if the headset does not take it, OnEditDone puts
        // the snapshot's preset back.
        SubmitAudio(kEqKey, [n](CTavrenixHS6533Device& d) { return d.SelectPreset(n); });
        return true;
    }
    if (name == "magic_enable_option") {
        if (voice) {
            voice->SetVoiceChangerOn(on);
        }
        SubmitAudio(kVoiceOnKey,
                    [on](CTavrenixHS6533Device& d) { return d.ToggleVoiceChanger(on); });
        return true;
    }
    if (const int n = IndexOfName(name, "magic_option_"); n >= 1 && voice) {
        if (!on) {
            voice->ShowVoice(voice->Voice());
            return true;
        }
        voice->ShowVoice(n);
        SubmitAudio(kVoicePickKey, [n](CTavrenixHS6533Device& d) { return d.SelectVoice(n); });
        return true;
    }
    for (auto [control, channel] :
         {std::pair{"6533_MicIn_option", CHeadsetAudio::Channel::Mic},
          std::pair{"6533_MicMoniter_option", CHeadsetAudio::Channel::Monitor}}) {
        // The tick's new state is sent as the mute, with one key per channel, so the last click is
        // the one written.
        if (name == control) {
            // The tick is the mute: the newest tick wins, however fast the clicks come.
            SubmitAudio(MuteKey(channel),
                        [channel, on](CTavrenixHS6533Device& d) { return d.SetMute(channel, on); });
            return true;
        }
    }
    return false;
}

bool CHeadsetPage::HandleValue(TNotifyUI& msg, const QString& name, bool dragging) {
    const int value = msg.wParam;
    // Only indices inside the band count are sliders; any other name falls through to the level
    // sliders.
    if (const int band = IndexOfName(name, "6533_eq_hz_slider_");
        band >= 0 && band < CVoice6533ControlUI::kBands) {
        SubmitAudio(BandKey(band),
                    [band, value](CTavrenixHS6533Device& d) { return d.SetBand(band, value); });
        return true;
    }
    for (auto [control, channel] :
         {std::pair{"6533_MicIn_slider", CHeadsetAudio::Channel::Mic},
          std::pair{"6533_MicMoniter_slider", CHeadsetAudio::Channel::Monitor}}) {
        if (name == control) {
            // A drag sends its newest level; its release saves the profile once.
            SubmitAudio(LevelKey(channel), [channel, value, dragging](CTavrenixHS6533Device& d) {
                return d.SetLevel(channel, value, dragging);
            });
            return true;
        }
    }
    return false;
}

bool CHeadsetPage::Handle(TNotifyUI& msg, const ChooseColourFn& /*chooseColour*/) {
    // A notification from another page's control is left for that page.
    if (!Owns(msg.pSender)) {
        return false;
    }
    // Returning true swallows the notification, so no other handler sends it either.
    if (busy_) {
        return true;  // a profile switch or reset is being written: edits would race it
    }
    // The light editor takes its own controls first; only what it declines is looked at here.
    if (HandleLightEditor(msg)) {
        return true;
    }
    const QString name = msg.SenderName();
    if (msg.Is(notify::kSelectChanged)) {
        return HandleSelect(msg, name);
    }
    if (msg.Is(notify::kMoveValueChanged) || msg.Is(notify::kValueChanged)) {
        return HandleValue(msg, name, msg.Is(notify::kMoveValueChanged));
    }
    if (msg.Is(notify::kItemSelect) && name == "custom_eq_name_combo") {
        const int k = msg.wParam;
        // A negative item means no custom preset was picked, and nothing is sent.
        if (k >= 0) {
            SubmitAudio(kEqKey, [k](CTavrenixHS6533Device& d) { return d.SelectCustomPreset(k); });
        }
        return true;
    }
    if (msg.Is(notify::kClick)) {
        if (name == "hs_EQ_btn_save") {
            SaveCustomPreset();
            return true;
        }
        if (name == "hs_EQ_btn_delete") {
            // With no equaliser or no custom preset chosen, k is -1 and the delete sends nothing.
            const int k = Equaliser() ? Equaliser()->CustomSelection() : -1;
            if (k >= 0) {
                SubmitAudio(kEqKey,
                            [k](CTavrenixHS6533Device& d) { return d.DeleteCustomPreset(k); });
            }
            return true;
        }
    }
    // Clicks on the lights select nothing yet; they are ours all the same.
    return name.startsWith("light_");
}

}  // namespace q417::ui
