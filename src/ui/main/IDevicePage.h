#pragma once
// What the main window asks of a device page, whatever the device kind: show the device's
// snapshot and light colours, take the notifications of its own controls, switch its settings
// and function pages, and refuse edits while a long operation runs.
#include <QColor>
#include <functional>
#include <optional>

#include "devices/DeviceObserver.h"
#include "transport/Commands.h"
#include "ui/framework/UiNotify.h"

class QWidget;

namespace q417::ui {

class CDeviceProfileUI;
class CLightControlUI;
struct EditorServices;

// Function pages the page tabs stand for: lighting ("deng_Op_tab"), keys ("key_Op_tab"),
// macros ("macro_Op_tab") and the mouse's recoil sequences ("shoot_Op_tab").
inline constexpr int kLightingTab = 1;
inline constexpr int kKeysTab = 2;
inline constexpr int kMacrosTab = 3;
inline constexpr int kRecoilTab = 7;

class IDevicePage {
public:
    using ChooseColourFn = std::function<std::optional<QColor>(QColor initial)>;

    virtual ~IDevicePage() = default;

    virtual QWidget* Widget() const = 0;
    virtual int Entry() const = 0;
    virtual CDeviceProfileUI* ProfileControl() const = 0;
    virtual const std::optional<DeviceSnapshot>& Snapshot() const = 0;
    // The page shows what the device read (its kind's part of the snapshot is there).
    virtual bool Synchronised() const = 0;

    // Shows what the device reported (the page refresh).
    virtual void Apply(const DeviceSnapshot& snapshot) = 0;
    // The device's light colours onto the picture (only what changed repaints).
    virtual void RenderLights() = 0;
    // Handles a notification from a control of this page; false when it is not one of ours.
    virtual bool Handle(TNotifyUI& msg, const ChooseColourFn& chooseColour) = 0;

    virtual void ShowSettingsPage(int n) = 0;
    virtual int SettingsPageCount() const = 0;
    // A page tab was chosen: the function page it stands for (2 lighting/keys, 4 system,
    // 8 performance, ...).
    virtual void SelectPage(int page) = 0;

    // A long operation runs on the device: the page refuses edits and shows it.
    virtual void SetBusy(bool busy) = 0;
    virtual bool Busy() const = 0;
    // The device's progress of a long write (frames done of total), for the busy ring; may be
    // called on any thread.
    virtual ChunkProgress MakeTransferProgress() = 0;

    // The page's lighting editor (null when the page has none).
    virtual CLightControlUI* LightControl() const = 0;
    // "deng_same_mode" may show: at least two devices are shown.
    virtual void SetSameModeAllowed(bool allowed) = 0;
    // What the page's editors need of the window (capture, message boxes, file dialogs).
    virtual void SetEditorServices(const EditorServices& /*services*/) {}
};

}  // namespace q417::ui
