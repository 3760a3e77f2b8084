#pragma once
// The key, macro and recoil editors of a device page. A page owns its parts, hands each the
// snapshot it shows and the notifications of its controls, and tells it when it is shown or
// hidden and when a long operation makes the page busy. What a part needs of the window (the
// capture, message boxes, file dialogs, locking the device selection) comes as EditorServices.
#include <QString>
#include <functional>
#include <memory>

#include "devices/DeviceObserver.h"
#include "input/KeyTables.h"
#include "platform/EventLoop.h"
#include "transport/Commands.h"
#include "ui/framework/UiNotify.h"

class QWidget;

namespace q417 {
class CTavrenixUSBDevice;
}

namespace q417::ui {

class CDeviceHook;

// The window's side; every member may be empty (a page without a window, in tests): a part
// then skips the step (no capture, no question asked = not confirmed, no file chosen).
struct EditorServices {
    CDeviceHook* hook = nullptr;
    // The top-level window whose input a capture takes.
    QWidget* window = nullptr;
    // A message box with the wording of a language key; question: confirm and cancel. 1 when
    // confirmed.
    std::function<int(const QString& textKey, bool question)> ask;
    // A message box with a text already translated and formatted.
    std::function<void(const QString& text)> showText;
    // File dialogs with a filter like "Macro Files(*.mac)"; empty when cancelled.
    std::function<QString(const QString& filter)> openFile;
    std::function<QString(const QString& filter)> saveFile;
    // While a recording runs the device selection and the profile list take no clicks.
    std::function<void(bool locked)> lockSelection;
    // The user changed the entry's light (the lighting editor's edits).
    std::function<void(int entry)> lightEdited;
};

// What a part gets from its page.
struct EditorPartContext {
    QWidget* page = nullptr;  // the page's widget: the part finds its controls below it
    int entry = -1;
    KeyDeviceKind kind = KeyDeviceKind::Mouse;
    std::shared_ptr<CTavrenixUSBDevice> device;  // null: nothing is submitted
    EventLoop* loop = nullptr;                   // the UI loop results come back on
    // The page's busy state (overlay, edits refused) around a long write of the part.
    std::function<void(bool busy)> setBusy;
    // The page's ring for a long write: set on the device's thread around the write.
    std::function<ChunkProgress()> makeProgress;
    // The window's services; the page keeps them current (may change after construction).
    const EditorServices* services = nullptr;
};

class IEditorPart {
public:
    virtual ~IEditorPart() = default;
    // The device's state as the page shows it (keys, macro names, profile id, ...).
    virtual void Apply(const DeviceSnapshot& snapshot) = 0;
    // A notification of one of the part's controls; false when it is not one of them.
    virtual bool Handle(TNotifyUI& msg) = 0;
    // The page shows or hides the part's panel. Hiding ends a capture the part runs.
    virtual void SetShown(bool shown) = 0;
    // A long operation of the page (profile switch, reset) runs: the part takes no edits.
    virtual void SetBusy(bool busy) = 0;
};

}  // namespace q417::ui
