// The main window's side of the companion hub: who drives the device lighting (the button, the
// companions' holds, suspend and resume), the game light's restores around the user's own
// changes, and the installer's reports to the settings window.
#include "devices/CCompanionHub.h"
#include "ui/dialogs/CSetWnd.h"
#include "ui/main/CMainWnd.h"
#include "ui/main/CMainWndImpl.h"
#include "ui/main/IDevicePage.h"

namespace q417::ui {

void CMainWnd::StartCompanionHub() {
    CompanionHubOptions options;
    options.restoreDelay = options_.gameRestoreDelay;
    impl_->companionHub = std::make_unique<CCompanionHub>(loop_, *impl_->manager, options);
    CCompanionHub& hub = *impl_->companionHub;
    hub.SetLightControlListener([this](bool on) {
        SetLightControlLook(on);
        emit lightControlChanged(on);
    });
    hub.SetBusyProbe([this](int entry) {
        const IDevicePage* page = Page(entry);
        const EntryView* view = ViewOf(entry);
        return (page && page->Busy()) || (view && view->busy);
    });
    hub.SetInstallerSink([](int code, int value) { return ForwardInstallerReport(code, value); });
    // A profile switch, reset or import runs after the pending restore of the profile it leaves.
    impl_->manager->SetBeforeProfileChange([&hub](int entry) { hub.RunPendingRestore(entry); });
}

CCompanionHub* CMainWnd::CompanionHub() const {
    return impl_->shutDown ? nullptr : impl_->companionHub.get();
}

void CMainWnd::FinishCompanionWork() {
    if (!impl_->companionHub || impl_->shutDown) {
        return;
    }
    impl_->companionHub->BeginShutDown();
    DrainDeviceQueues();
}

void CMainWnd::DrainDeviceQueues() {
    if (!impl_->manager) {
        return;
    }
    // One empty call per device waits for everything queued before it.
    for (const SelectorEntry& e : impl_->manager->Entries()) {
        if (e.device) {
            e.device->Call([] { return 0; });
        }
    }
}

bool CMainWnd::LightControlOn() const {
    return impl_->companionHub ? impl_->companionHub->LightControl() : true;
}

void CMainWnd::LightEdited(int entry) {
    if (impl_->companionHub) {
        impl_->companionHub->CancelRestore(entry);
    }
}

void CMainWnd::OnSuspend(std::function<void()> lightReleased) {
    impl_->awake = false;
    // The machine may sleep with a key held: Qt would never send its release.
    impl_->hook.Uninstall();
    impl_->hook.SetSuspended(true);
    if (impl_->companionHub && !impl_->shutDown) {
        impl_->companionHub->Suspend(std::move(lightReleased));
    } else if (lightReleased) {
        lightReleased();
    }
}

void CMainWnd::OnResume() {
    impl_->hook.SetSuspended(false);
    impl_->awake = true;
    if (impl_->companionHub && !impl_->shutDown) {
        impl_->companionHub->Resume();
    }
}

}  // namespace q417::ui
