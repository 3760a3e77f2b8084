/*
 * Keeps one EntryView per device-manager entry: SyncEntries builds views for entries that have
 * none yet (BuildEntryView, which calls MakeEntryPage) and then copies each entry's visible and
 * selected flags onto its selector option, the device and power stacks and the no-device notice.
 * The manager's events and device snapshots arrive through OnManagerEvent and OnDeviceState. These
 * pass the data on to the companion hub, the entry's page, the light services and the power
 * indicator. The accessors look a page up by entry index and return null, false, 0 or -1 when
 * there is no such view or no visible entry.
 */
#include "ui/main/CMainWnd.h"

#include <QAbstractButton>
#include <QLayout>
#include <QStackedWidget>

#include "devices/CCompanionHub.h"
#include "devices/CTavrenixHS6533Device.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "devices/DeviceTables.h"
#include "ui/controls/CDeviceOptionUI.h"
#include "ui/controls/CDeviceProfileUI.h"
#include "ui/controls/CMpDevicePowerUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/DpiScale.h"
#include "ui/framework/Silent.h"
#include "ui/main/CHeadsetPage.h"
#include "ui/main/CKeyboardPage.h"
#include "ui/main/CMainWndImpl.h"
#include "ui/main/CMousePadPage.h"
#include "ui/main/CMousePage.h"

// The main window's device entries: their selector options, power indicators and pages (one
// page class per device kind), kept in step with the device manager's entries.
namespace q417::ui {

// SyncEntries calls this with i equal to views.size(), so the view pushed at the end lands at
// index i. Each of the three widgets is optional and stays null when its container is missing or
// its Build returns null.
void CMainWnd::BuildEntryView(int i) {
    const SelectorEntry& e = impl_->manager->Entries()[static_cast<std::size_t>(i)];
    EntryView view;
    if (impl_->selectLayout) {
        view.option = CDeviceOptionUI::Build(impl_->selectLayout);
        if (view.option) {
            if (QLayout* layout = impl_->selectLayout->layout()) {
                layout->addWidget(view.option);
            }
            view.option->SetDeviceType(e.kind, e.sub);
            view.option->SetEntryIndex(i);
            view.option->SetGroup(&impl_->entryGroup);
            view.option->SetNameText(
                CResourceManager::GetInstance().Text(view.option->TooltipKey()));
            // The option starts hidden; SyncEntries shows or hides it from the entry's visible
            // flag.
            view.option->SetShown(false);
        }
    }
    if (impl_->powerSwitch) {
        view.power = CMpDevicePowerUI::Build(impl_->powerSwitch);
        if (view.power) {
            impl_->powerSwitch->addWidget(view.power);
            view.power->SetIndicatorKind(e.kind, e.sub);
            view.power->ShowPowerLayout(e.battery);
            // The mouse's status record is made by the host: it carries no battery level.
            view.power->SetReportsLevel(!std::dynamic_pointer_cast<CTavrenixMouseDevice>(e.device));
        }
    }
    // The entry's optionRow picks its page layout from kDeviceLayoutRows. A negative or
    // out-of-range row leaves the entry with no page widget and no IDevicePage, so Page() returns
    // null for it.
    if (impl_->deviceSwitch && e.optionRow >= 0 &&
        static_cast<std::size_t>(e.optionRow) < kDeviceLayoutRows.size()) {
        const auto layout = kDeviceLayoutRows[static_cast<std::size_t>(e.optionRow)].pageLayout;
        view.page = CUiLoader::Build(
            QString::fromUtf8(layout.data(), static_cast<int>(layout.size())), impl_->deviceSwitch);
        if (view.page) {
            impl_->deviceSwitch->addWidget(view.page);
            // The page itself takes the focus, so no edit field (the profile name) starts with
            // it and a stray key press changes nothing.
            view.page->setFocusPolicy(Qt::ClickFocus);
            MakeEntryPage(i, view);
        }
    }
    // This runs after MakeEntryPage, so the page object has been made over the widget before its
    // texts and display scale are applied.
    for (QWidget* w :
         {static_cast<QWidget*>(view.option), static_cast<QWidget*>(view.power), view.page}) {
        if (w) {
            CResourceManager::GetInstance().ReloadText(w);
            ApplyDpi(w, Dpi());
        }
    }
    // The view is stored by value, so MakeEntryPage filled view.view in this local copy before it
    // is pushed.
    impl_->views.push_back(view);
}

// The page class is chosen by the device's dynamic type: keyboard, then mouse pad, then headset.
// Anything else gets a CMousePage, which receives a null device pointer when the device is not a
// CTavrenixMouseDevice.
void CMainWnd::MakeEntryPage(int i, EntryView& view) {
    const SelectorEntry& e = impl_->manager->Entries()[static_cast<std::size_t>(i)];
    // The function page each kind opens on: the mouse's performance settings, the others'
    // lighting.
    int firstPage = kLightingTab;
    if (auto keyboard = std::dynamic_pointer_cast<CTavrenixKeyboardDevice>(e.device)) {
        view.view = new CKeyboardPage(i, view.page, keyboard, loop_, this);
    } else if (auto pad = std::dynamic_pointer_cast<CTavrenixMousePadDevice>(e.device)) {
        view.view = new CMousePadPage(i, view.page, pad, loop_, this);
    } else if (auto headset = std::dynamic_pointer_cast<CTavrenixHS6533Device>(e.device)) {
        auto* page = new CHeadsetPage(i, view.page, headset, loop_, this);
        // Queued: a box is never opened from inside the page's refresh.
        connect(
            page, &CHeadsetPage::messageRequested, this,
            [this](const QString& textOrKey) { AskUser(textOrKey, false); }, Qt::QueuedConnection);
        view.view = page;
    } else {
        // A mouse, or a kind without a page of its own yet (its device is then not driven).
        view.view = new CMousePage(
            i, view.page, std::dynamic_pointer_cast<CTavrenixMouseDevice>(e.device), loop_, this);
        firstPage = 8;
    }
    // The progress object is handed over through the device's command queue, so
    // SetTransferProgress runs on the device's command thread. The completion on loop_ ignores the
    // result. An entry without a device skips this step.
    if (auto device = e.device) {
        // Set on the device's own thread: its long writes read it there.
        device->Commands().Submit(
            [device, progress = view.view->MakeTransferProgress()](CommandContext&) {
                device->SetTransferProgress(progress);
                return 0;
            },
            loop_, [](std::optional<int>) {});
    }
    // The profile control gets its list and kind before Initialise; a page without a profile
    // control skips all three calls.
    if (CDeviceProfileUI* profile = view.view->ProfileControl()) {
        profile->SetList(impl_->manager->ProfileListFor(i));
        profile->SetKind(e.kind);
        profile->Initialise();
    }
    view.view->SetEditorServices(impl_->editorServices);
    view.view->SelectPage(firstPage);
}

// Example: take entries A (hidden) and B (visible, selected). A's option is hidden and B's is
// checked, both stacks show B's widgets, the no-device notice is hidden and the power stack is
// shown.
void CMainWnd::SyncEntries() {
    if (!impl_->manager) {
        return;
    }
    const auto& entries = impl_->manager->Entries();
    while (impl_->views.size() < entries.size()) {
        BuildEntryView(static_cast<int>(impl_->views.size()));
    }
    bool anyVisible = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SelectorEntry& e = entries[i];
        EntryView& v = impl_->views[i];
        anyVisible = anyVisible || e.visible;
        if (v.option) {
            v.option->SetShown(e.visible);
            if (auto* select = v.option->findChild<QAbstractButton*>("device_select")) {
                SilentSetChecked(select, e.selected);
            }
        }
        // Only an entry that is both selected and visible switches the stacks; if several qualify,
        // the last one in order wins.
        if (e.selected && e.visible) {
            if (v.page && impl_->deviceSwitch) {
                impl_->deviceSwitch->setCurrentWidget(v.page);
            }
            if (v.power && impl_->powerSwitch) {
                impl_->powerSwitch->setCurrentWidget(v.power);
            }
        }
    }
    if (impl_->noDevice) {
        impl_->noDevice->setVisible(!anyVisible);
    }
    // Another entry on screen, or the shown one hidden: a capture of the old page ends.
    if (const int shown = ShownEntry(); shown != impl_->capturedEntry) {
        impl_->capturedEntry = shown;
        impl_->hook.Uninstall();
    }
    // With nothing visible, both stacks fall back to their first widget, and the power stack is
    // hidden just below.
    if (!anyVisible) {
        if (impl_->deviceSwitch && impl_->deviceSwitch->count() > 0) {
            impl_->deviceSwitch->setCurrentIndex(0);
        }
        if (impl_->powerSwitch && impl_->powerSwitch->count() > 0) {
            impl_->powerSwitch->setCurrentIndex(0);
        }
    }
    if (impl_->powerSwitch) {
        impl_->powerSwitch->setVisible(anyVisible);
    }
    ShowPicturesOfShownEntry();
    FollowLightEntries();
}

// Every event type except Notice ends in SyncEntries. Activation syncs before Activate, so the
// window comes up showing the current entries.
void CMainWnd::OnManagerEvent(const DeviceManagerEvent& event) {
    using Type = DeviceManagerEvent::Type;
    switch (event.type) {
        case Type::Activation:
            SyncEntries();
            Activate();
            return;
        case Type::Arrived:
            SyncEntries();
            // A device plugged in while the window is in the tray brings it back.
            if (impl_->manager && impl_->manager->Activated() && !isVisible()) {
                Activate();
            }
            return;
        // The hub is told before SyncEntries, so a device found while light control is off, or
        // while not awake, is released before its entry appears.
        case Type::Synchronised:
            // A device met after the lighting was let go (or during sleep) lets go too.
            if (impl_->companionHub &&
                (!impl_->companionHub->LightControl() || !impl_->companionHub->Awake())) {
                impl_->companionHub->PassLightControlTo(event.entry);
            }
            SyncEntries();
            return;
        case Type::Notice:
            // InfoNotifyOff only hides the notice, and only when at least one entry is visible; it
            // does not resync.
            if (event.notice == DeviceNotice::InfoNotifyOff && impl_->noDevice &&
                impl_->manager->AnyEntryVisible()) {
                impl_->noDevice->hide();
            }
            return;
        default:
            SyncEntries();
            return;
    }
}

// An index beyond the known views first triggers SyncEntries to build the missing views. If the
// index is still out of range (negative, or unknown to the manager), the snapshot is dropped. The
// hub sees each snapshot before the page applies it.
void CMainWnd::OnDeviceState(int entry, const DeviceSnapshot& snapshot) {
    if (entry < 0 || static_cast<std::size_t>(entry) >= impl_->views.size()) {
        SyncEntries();
        if (entry < 0 || static_cast<std::size_t>(entry) >= impl_->views.size()) {
            return;
        }
    }
    if (impl_->companionHub) {
        impl_->companionHub->OnDeviceState(entry, snapshot);
    }
    EntryView& v = impl_->views[static_cast<std::size_t>(entry)];
    if (v.view) {
        v.view->Apply(snapshot);
    }
    if (impl_->light && (snapshot.kind == kDeviceKindKeyboard || snapshot.kind == 9)) {
        impl_->light->KeyboardEffect(entry, snapshot.light.effect);
    }
    // The indicator is updated only when the snapshot carries a power status record.
    if (v.power && snapshot.powerStatus) {
        v.power->UpdatePower(std::span<const std::uint8_t>(*snapshot.powerStatus));
    }
}

// Only the page on screen re-renders: a hidden window, or a change for another entry, is ignored
// here.
void CMainWnd::OnLightColoursChanged(int entry) {
    if (!isVisible() || entry != ShownEntry()) {
        return;
    }
    if (IDevicePage* page = Page(entry)) {
        page->RenderLights();
    }
}

int CMainWnd::EntryCount() const {
    return static_cast<int>(impl_->views.size());
}

bool CMainWnd::IsEntryVisible(int entry) const {
    if (!impl_->manager || entry < 0 ||
        static_cast<std::size_t>(entry) >= impl_->manager->Entries().size()) {
        return false;
    }
    return impl_->manager->Entries()[static_cast<std::size_t>(entry)].visible;
}

// SyncEntries runs right after the manager's selection, so the stacks switch at once and do not
// wait for a manager event.
bool CMainWnd::ShowEntryPage(int entry) {
    if (!IsEntryVisible(entry)) {
        return false;
    }
    impl_->manager->ShowEntry(entry, true, true);
    SyncEntries();
    return true;
}

const CMainWnd::EntryView* CMainWnd::ViewOf(int entry) const {
    if (entry < 0 || static_cast<std::size_t>(entry) >= impl_->views.size()) {
        return nullptr;
    }
    return &impl_->views[static_cast<std::size_t>(entry)];
}

IDevicePage* CMainWnd::Page(int entry) const {
    const EntryView* v = ViewOf(entry);
    return v ? v->view : nullptr;
}

// dynamic_cast yields null when the entry has no page or its page is of another kind; the three
// accessors below work the same way.
CMousePage* CMainWnd::MousePage(int entry) const {
    return dynamic_cast<CMousePage*>(Page(entry));
}

CKeyboardPage* CMainWnd::KeyboardPage(int entry) const {
    return dynamic_cast<CKeyboardPage*>(Page(entry));
}

CMousePadPage* CMainWnd::MousePadPage(int entry) const {
    return dynamic_cast<CMousePadPage*>(Page(entry));
}

CHeadsetPage* CMainWnd::HeadsetPage(int entry) const {
    return dynamic_cast<CHeadsetPage*>(Page(entry));
}

int CMainWnd::SettingsPageCount(int entry) const {
    IDevicePage* page = Page(entry);
    return page ? page->SettingsPageCount() : 0;
}

void CMainWnd::ShowSettingsPage(int entry, int page) {
    if (IDevicePage* p = Page(entry)) {
        p->ShowSettingsPage(page);
    }
}

// Returns false for an entry without a page or whose page has no light control; otherwise it
// selects the lighting tab.
bool CMainWnd::ShowLightingPage(int entry) {
    IDevicePage* p = Page(entry);
    if (!p || !p->LightControl()) {
        return false;
    }
    p->SelectPage(kLightingTab);
    if (p->SettingsPageCount() > 0) {
        p->ShowSettingsPage(0);  // a keyboard's lighting is its first settings page
    }
    return true;
}

// Example: if the manager's selected entry is 2 but entry 2 is hidden, the result is -1.
int CMainWnd::ShownEntry() const {
    if (!impl_->manager) {
        return -1;
    }
    const int selected = impl_->manager->SelectedEntry();
    return IsEntryVisible(selected) ? selected : -1;
}

// Evaluation stops at the first failing condition, so Snapshot() is only called when a page
// exists; a snapshot without open counts as not synchronised.
bool CMainWnd::EntrySynchronised(int entry) const {
    IDevicePage* page = Page(entry);
    return IsEntryVisible(entry) && page && page->Snapshot() && page->Snapshot()->open &&
           page->Synchronised();
}

}  // namespace q417::ui
