// The main window's lighting across devices: synchronised lighting, the audio-light sliders,
// the style dialog and the desktop capture switch. Device edits of one device's light belong
// to its page's editor.
#include <QAbstractButton>

#include "audio/CapturePolicy.h"  // kAudioCaptureKey
#include "platform/SettingsStore.h"
#include "platform/Trace.h"
#include "ui/controls/CLightControlUI.h"
#include "ui/dialogs/CMusicWnd.h"
#include "ui/main/CMainWnd.h"
#include "ui/main/CMainWndImpl.h"
#include "ui/main/IDevicePage.h"

namespace q417::ui {

namespace {

// Slider names indexed by colour channel: the position of a name (0, 1 or 2) is the channel number
// passed to SetLightSlider and read back through LightSlider.
constexpr const char* kLightSliders[] = {"R_light_slider", "G_light_slider", "B_light_slider"};

}  // namespace

// Builds the lighting services over the device manager, which must already exist because it is
// dereferenced here. The capture switch is persisted through the callback as "on" or "off", and a
// failed write is only traced. The companion link is handed over before Start.
void CMainWnd::StartLightServices() {
    CLightServices::Options options;
    options.storeCaptureSetting = [](bool on) {
        std::string error;
        if (!SettingsStore::Write(kAudioCaptureKey, on ? "on" : "off", &error)) {
            Trace("settings: " + error);
        }
    };
    impl_->light = std::make_unique<CLightServices>(*impl_->manager, std::move(options));
    impl_->light->SetCompanion(impl_->companion);
    impl_->light->Start();
}

CLightServices* CMainWnd::LightServices() const {
    return impl_->light.get();
}

// The link is kept in impl_ so that services started later still receive it; if they already run,
// it is forwarded at once.
void CMainWnd::SetCompanionLink(ICompanionLink* link) {
    impl_->companion = link;
    if (impl_->light) {
        impl_->light->SetCompanion(link);
    }
}

void CMainWnd::CompanionChanged(bool known) {
    if (impl_->light) {
        impl_->light->CompanionChanged(known);
    }
}

// The entry index comes from outside, so it is checked against the manager's entry list before its
// kind is read.
void CMainWnd::OnDeviceReset(int entry) {
    if (!impl_->light || !impl_->manager) {
        return;
    }
    const auto& entries = impl_->manager->Entries();
    if (entry >= 0 && static_cast<std::size_t>(entry) < entries.size()) {
        const int kind = entries[static_cast<std::size_t>(entry)].kind;
        // Only keyboards use the audio styles.
        if (kind == kDeviceKindKeyboard || kind == 9) {
            impl_->light->ResetStyles();
        }
    }
}

void CMainWnd::FollowLightEntries() {
    if (!impl_->light) {
        return;
    }
    // The services report whether synchronised lighting is allowed after the entry change, and
    // every page's same-mode control follows that one answer.
    const bool allowed = impl_->light->EntriesChanged();
    for (const EntryView& v : impl_->views) {
        if (v.view) {
            v.view->SetSameModeAllowed(allowed);
        }
    }
    ShowLightSliders();
}

void CMainWnd::ShowLightSliders() {
    if (!impl_->light) {
        return;
    }
    // Every page's light control gets the same three slider values and capture state, so all
    // editors show one shared setting rather than per-device values.
    const bool capture = impl_->light->CaptureEnabled();
    for (const EntryView& v : impl_->views) {
        if (CLightControlUI* editor = v.view ? v.view->LightControl() : nullptr) {
            editor->SetLightSliders(impl_->light->LightSlider(0), impl_->light->LightSlider(1),
                                    impl_->light->LightSlider(2));
            editor->SetAudioCapture(capture);
        }
    }
}

void CMainWnd::OpenStyleDialog() {
    if (!impl_->light || impl_->styleDialogOpen) {
        return;  // at most one
    }
    // The flag stays set while the modal dialog runs, so a second click that arrives during Exec
    // opens nothing. The services are checked again after the dialog closes, before the chosen
    // style is stored.
    impl_->styleDialogOpen = true;
    CMusicWnd dialog(impl_->light->Style(), this);
    const std::optional<AudioStyle> chosen = dialog.Exec(Dpi());
    impl_->styleDialogOpen = false;
    if (chosen && impl_->light) {
        impl_->light->StoreStyle(*chosen);
    }
}

bool CMainWnd::HandleLightNotify(TNotifyUI& msg, const QString& name) {
    if (!impl_->light) {
        return false;
    }
    if (msg.Is(notify::kClick) && name == "deng_same_mode") {
        const int entry = ShownEntry();
        // Same mode is started for the entry currently shown; any result other than Started leaves
        // the devices as they were.
        const auto result = impl_->light->StartSameMode(entry);
        if (result != CSyncLightWorker::StartResult::Started) {
            // Nothing changed: the button shows the shown device's state again.
            if (IDevicePage* page = Page(entry); page && page->LightControl()) {
                page->LightControl()->SetSameModeChecked(page->Snapshot() &&
                                                         page->Snapshot()->lightPaused);
            }
        }
        return true;
    }
    if (msg.Is(notify::kClick) && name == "music_setting_btn") {
        OpenStyleDialog();
        return true;
    }
    if (msg.Is(notify::kSelectChanged) && name == "audio_capture_check") {
        // wParam is non-zero when the box is checked; the sliders are redrawn because they show
        // the capture state too.
        impl_->light->SetCaptureEnabled(msg.wParam != 0);
        ShowLightSliders();
        return true;
    }
    // Both the final value and values sent during a drag are applied, so the light follows the
    // slider while it moves; for example "G_light_slider" sets channel 1.
    if (msg.Is(notify::kValueChanged) || msg.Is(notify::kMoveValueChanged)) {
        for (int c = 0; c < 3; ++c) {
            if (name == kLightSliders[c]) {
                impl_->light->SetLightSlider(c, msg.wParam);
                ShowLightSliders();
                return true;
            }
        }
    }
    // Unhandled names return false so the caller can offer the message to other handlers.
    return false;
}

}  // namespace q417::ui
