#pragma once
// What the mouse, keyboard and pad pages have in common: the built layout, the device's
// snapshot, the picture and the pacing of its light frames, the edit queue to the device's
// command thread, the notice under the settings and the busy state. A kind's page adds its
// controls and edits.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "devices/CTavrenixUSBDevice.h"
#include "platform/EventLoop.h"
#include "ui/main/CDeviceEditQueue.h"
#include "ui/main/CDevicePicture.h"
#include "ui/main/CLightEditorPart.h"
#include "ui/main/CLightFramePacer.h"
#include "ui/main/DevicePageParts.h"
#include "ui/main/IDevicePage.h"
#include "ui/main/IEditorPart.h"

class QWidget;

namespace q417::ui {

// How a kind's page finds its picture and names its notices.
struct DevicePageLook {
    const char* picturePanel = "SelectPanel";
    const char* spotPrefix = "light_";
    int spotCount = 0;  // 0: "light_" spots numbered without gaps
    const char* pendingNotice = "mouse_write_pending";
    const char* failedNotice = "mouse_write_failed";
};

class CDevicePageBase : public QObject, public IDevicePage {
    Q_OBJECT
public:
    CDevicePageBase(int entry, QWidget* page, std::shared_ptr<CTavrenixUSBDevice> device,
                    EventLoop& uiLoop, const DevicePageLook& look, QObject* parent);
    ~CDevicePageBase() override;

    QWidget* Widget() const override { return page_; }
    int Entry() const override { return entry_; }
    CDeviceProfileUI* ProfileControl() const override;
    const std::optional<DeviceSnapshot>& Snapshot() const override { return snapshot_; }

    void RenderLights() override;
    static constexpr std::chrono::milliseconds kMinFrameInterval =
        CLightFramePacer::kMinFrameInterval;
    const CDevicePicture& Picture() const { return *picture_; }

    ChunkProgress MakeTransferProgress() override;
    CLightControlUI* LightControl() const override;
    void SetSameModeAllowed(bool allowed) override;
    void SetEditorServices(const EditorServices& services) override { services_ = services; }
    const EditorServices& Services() const { return services_; }
    void ShowTransfer(std::size_t done, std::size_t total);
    bool Busy() const override { return busy_; }

    // The notice under the settings is shown (tests).
    bool WriteNoticeShown() const;
    // Edits submitted and not yet answered (tests).
    int EditsInFlight() const { return edits_.InFlight(); }

signals:
    // An edit's write failed (the device did not take it).
    void editFailed(int entry, int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // A control of the page by name. The page's controls live as long as the page, so each name
    // is looked up in the tree once: a snapshot applied every second would otherwise walk the
    // whole page for every control it shows.
    template <class T = QWidget>
    T* Find(const QString& name) const {
        return qobject_cast<T*>(FindWidget(name));
    }
    QWidget* FindWidget(const QString& name) const;
    bool Owns(QWidget* control) const;
    // Submits an edit to the device's thread; a newer edit with the same key replaces one that
    // waits behind it. Nothing goes while the page is busy.
    void SubmitEdit(const QString& key, CDeviceEditQueue::Edit edit);
    // Keeps the snapshot and takes its "a change waits for the device" mark.
    void TakeSnapshot(const DeviceSnapshot& snapshot, bool writePending);
    void ShowWriteNotice();
    bool EditRunning(const QString& key) const { return edits_.Running(key); }
    CDevicePicture& MutablePicture() { return *picture_; }
    // The lighting editor's records from the snapshot, and its notifications (false: not one
    // of the editor's). Each kind's page calls them from its Apply and Handle.
    void ApplyLightEditor(const DeviceSnapshot& snapshot);
    bool HandleLightEditor(TNotifyUI& msg);
    // The key, macro and recoil editors: the context a part is built with, and the page's
    // forwarding to its parts (each kind's page calls these from its Apply, Handle, SetBusy and
    // page selection). A part, with its control's content, is made the first time it is shown
    // or asked for: they are large, and many users never open their tabs. Returns its slot.
    EditorPartContext MakeEditorContext(KeyDeviceKind kind);
    template <class Part>
    int AddEditorPart(KeyDeviceKind kind) {
        parts_.push_back(EditorSlot{[this, kind]() -> std::unique_ptr<IEditorPart> {
                                        return std::make_unique<Part>(MakeEditorContext(kind));
                                    },
                                    nullptr});
        return static_cast<int>(parts_.size()) - 1;
    }
    // The part of a slot, made now (with the page's snapshot and busy state) when it is not yet;
    // null for -1.
    IEditorPart* EditorPart(int slot) const;
    void ApplyEditorParts(const DeviceSnapshot& snapshot);
    bool HandleEditorParts(TNotifyUI& msg);
    void SetEditorPartsBusy(bool busy);
    // Shows one part (-1: none) and hides the others that were made.
    void ShowEditorPart(int slot);
    // Called after each edit's result is taken (the page may show something again).
    virtual void OnEditDone(const QString& /*key*/, std::optional<int> /*result*/) {}

    int entry_;
    QPointer<QWidget> page_;
    EventLoop& loop_;
    std::optional<DeviceSnapshot> snapshot_;
    bool busy_ = false;

private:
    std::shared_ptr<CTavrenixUSBDevice> device_;
    DevicePageLook look_;
    // Before the picture: the constructor finds the picture's panel through it.
    mutable QHash<QString, QPointer<QWidget>> found_;  // name -> control (null: not in the page)
    WriteNoticeState notice_;
    CDeviceEditQueue edits_;
    std::unique_ptr<CDevicePicture> picture_;
    std::unique_ptr<CLightEditorPart> lightEditor_;
    CLightFramePacer frames_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    EditorServices services_;
    struct EditorSlot {
        std::function<std::unique_ptr<IEditorPart>()> make;
        std::unique_ptr<IEditorPart> part;
    };
    // Last: a part may end a capture or submit a save when it goes, while the page still stands.
    mutable std::vector<EditorSlot> parts_;
};

}  // namespace q417::ui
