/*
 * Shared core of a device page: it ties the page widget to its device and routes the user's edits
 * through a keyed CDeviceEditQueue. The edits' results come back as the write notice, an
 * editFailed signal and the OnEditDone hook. Editor parts are built per slot on first use and kept
 * in step with the last snapshot and busy state; the light editor, when the page has one, submits
 * through the same SubmitEdit path. Key colours are drawn into the device picture only while the
 * page is visible and frames_ grants a frame, and a Show event on the page draws them again.
 */
#include "ui/main/CDevicePageBase.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include "transport/CommandResult.h"
#include "ui/controls/CDeviceProfileUI.h"
#include "ui/controls/CLightControlUI.h"

namespace q417::ui {

CDevicePageBase::CDevicePageBase(int entry, QWidget* page,
                                 std::shared_ptr<CTavrenixUSBDevice> device, EventLoop& uiLoop,
                                 const DevicePageLook& look, QObject* parent)
    : QObject(parent),
      entry_(entry),
      page_(page),
      loop_(uiLoop),
      device_(std::move(device)),
      look_(look),
      edits_(device_, uiLoop,
             [this](const QString& key, std::optional<int> result) {
                 // A nullopt result (the device stopped before running the edit) raises no failure
                 // and leaves the notice state as it was, but the notice is still redrawn and
                 // OnEditDone still runs.
                 if (result && *result != kResultOk) {
                     emit editFailed(entry_, *result);
                 }
                 if (result) {
                     notice_.OnResult(*result);
                 }
                 ShowWriteNotice();
                 OnEditDone(key, result);
             }),
      picture_(std::make_unique<CDevicePicture>(Find(QString::fromLatin1(look.picturePanel)),
                                                QString::fromLatin1(look.spotPrefix),
                                                look.spotCount)),
      frames_([this] { RenderLights(); }, this) {
    if (page_) {
        // A page shown again (another entry was on screen) catches up with a light that
        // stopped changing meanwhile.
        page_->installEventFilter(this);
    }
    if (auto* busy = Find("device_busy_layout")) {
        busy->hide();
    }
    // Without a device or a LightControlItem control there is no light editor, and the light
    // methods below do nothing.
    if (auto* editor = Find<CLightControlUI>("LightControlItem"); editor && device_) {
        lightEditor_ = std::make_unique<CLightEditorPart>(
            editor, device_->Kind(), device_,
            [this](const QString& key, CDeviceEditQueue::Edit edit) {
                SubmitEdit(key, std::move(edit));
            },
            [this](const QString& key) { return edits_.Running(key); });
    }
}

EditorPartContext CDevicePageBase::MakeEditorContext(KeyDeviceKind kind) {
    EditorPartContext context;
    context.page = page_;
    context.entry = entry_;
    context.kind = kind;
    context.device = device_;
    context.loop = &loop_;
    context.setBusy = [this](bool busy) { SetBusy(busy); };
    context.makeProgress = [this] { return MakeTransferProgress(); };
    context.services = &services_;
    return context;
}

IEditorPart* CDevicePageBase::EditorPart(int slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= parts_.size()) {
        return nullptr;
    }
    EditorSlot& s = parts_[static_cast<std::size_t>(slot)];
    // A part is built on first request and brought up to the stored snapshot and busy state, so it
    // matches parts built earlier.
    if (!s.part) {
        s.part = s.make();
        if (snapshot_) {
            s.part->Apply(*snapshot_);
        }
        if (busy_) {
            s.part->SetBusy(true);
        }
    }
    return s.part.get();
}

void CDevicePageBase::ApplyEditorParts(const DeviceSnapshot& snapshot) {
    // Parts not yet built are skipped here; they are brought up to date from snapshot_ when they
    // are built.
    for (const EditorSlot& s : parts_) {
        if (s.part) {
            s.part->Apply(snapshot);
        }
    }
}

bool CDevicePageBase::HandleEditorParts(TNotifyUI& msg) {
    for (const EditorSlot& s : parts_) {
        // Slot order decides: the first built part that handles the message ends the search.
        if (s.part && s.part->Handle(msg)) {
            return true;
        }
    }
    return false;
}

void CDevicePageBase::SetEditorPartsBusy(bool busy) {
    for (const EditorSlot& s : parts_) {
        if (s.part) {
            s.part->SetBusy(busy);
        }
    }
}

void CDevicePageBase::ShowEditorPart(int slot) {
    // Hide first: a part that hides ends its capture before another part may start one.
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (static_cast<int>(i) != slot && parts_[i].part) {
            parts_[i].part->SetShown(false);
        }
    }
    // An out-of-range slot leaves every built part hidden and none shown.
    if (IEditorPart* shown = EditorPart(slot)) {
        shown->SetShown(true);
    }
}

CLightControlUI* CDevicePageBase::LightControl() const {
    return lightEditor_ ? lightEditor_->Control() : nullptr;
}

void CDevicePageBase::SetSameModeAllowed(bool allowed) {
    if (lightEditor_) {
        lightEditor_->SetSameModeAllowed(allowed);
    }
}

void CDevicePageBase::ApplyLightEditor(const DeviceSnapshot& snapshot) {
    if (lightEditor_) {
        lightEditor_->Apply(snapshot);
    }
}

bool CDevicePageBase::HandleLightEditor(TNotifyUI& msg) {
    return lightEditor_ && lightEditor_->Handle(msg);
}

CDevicePageBase::~CDevicePageBase() {
    *alive_ = false;
}

bool CDevicePageBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_ && event->type() == QEvent::Show) {
        RenderLights();
    }
    // The event is passed on and never consumed.
    return QObject::eventFilter(watched, event);
}

CDeviceProfileUI* CDevicePageBase::ProfileControl() const {
    return page_ ? page_->findChild<CDeviceProfileUI*>() : nullptr;
}

QWidget* CDevicePageBase::FindWidget(const QString& name) const {
    if (!page_) {
        return nullptr;
    }
    // Lookups are cached by name, misses included, so a missing control is searched for only once.
    if (const auto it = found_.constFind(name); it != found_.cend()) {
        return it->data();
    }
    QWidget* control = page_->findChild<QWidget*>(name);
    found_.insert(name, control);
    return control;
}

bool CDevicePageBase::Owns(QWidget* control) const {
    return control && page_ && (control == page_ || page_->isAncestorOf(control));
}

void CDevicePageBase::RenderLights() {
    // A hidden page draws nothing; the Show filter draws it when the page is shown again.
    if (!device_ || !page_ || !page_->isVisible()) {
        return;
    }
    if (!frames_.TakeFrame()) {
        return;
    }
    picture_->Show(device_->KeyColours());
}

ChunkProgress CDevicePageBase::MakeTransferProgress() {
    return PostedProgress(
        loop_, alive_, [this](std::size_t done, std::size_t total) { ShowTransfer(done, total); });
}

void CDevicePageBase::ShowTransfer(std::size_t done, std::size_t total) {
    // Transfer figures appear only while the page is busy; a report that arrives after that is
    // dropped.
    if (busy_) {
        ShowTransferFigures(page_, done, total);
    }
}

bool CDevicePageBase::WriteNoticeShown() const {
    return q417::ui::WriteNoticeShown(Find<QLabel>("device_write_notice"));
}

void CDevicePageBase::ShowWriteNotice() {
    // A change kept for later says so; a change the device refused outright says that instead.
    q417::ui::ShowWriteNotice(Find<QLabel>("device_write_notice"),
                              notice_.TextId(look_.pendingNotice, look_.failedNotice));
}

void CDevicePageBase::SubmitEdit(const QString& key, CDeviceEditQueue::Edit edit) {
    // A device whose firmware is being updated takes no edits.
    if (busy_ || device_->FirmwareUpdating()) {
        // The edit is dropped rather than queued, so no result comes back for it.
        return;
    }
    // The user's own light change wins over a game effect waiting to be undone.
    if ((key.startsWith(QStringLiteral("light.")) || key == QStringLiteral("group")) &&
        services_.lightEdited) {
        services_.lightEdited(entry_);
    }
    edits_.Submit(key, std::move(edit));
}

void CDevicePageBase::TakeSnapshot(const DeviceSnapshot& snapshot, bool writePending) {
    // The snapshot is kept for editor parts built later; the notice learns whether a write is
    // still pending and is redrawn.
    snapshot_ = snapshot;
    notice_.OnSnapshot(writePending);
    ShowWriteNotice();
}

}  // namespace q417::ui
