#pragma once
// The lighting editor of a device page: shows the device's light and audio-light records in
// the page's CLightControlUI and turns the editor's changes into edits on the device's command
// thread. A control shows the new value at once; the device's next snapshot confirms it. Every
// field has its own edit key, so a slider drag keeps one write in flight and the last value wins.
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/DeviceObserver.h"
#include "lighting/LightEditCommit.h"
#include "profiles/ProfileRecords.h"
#include "ui/framework/UiNotify.h"
#include "ui/main/CDeviceEditQueue.h"

namespace q417 {
class CTavrenixUSBDevice;
}

namespace q417::ui {

class CLightControlUI;

class CLightEditorPart {
public:
    using SubmitFn = std::function<void(const QString& key, CDeviceEditQueue::Edit edit)>;
    // Whether an edit of the key runs on the device or waits behind one that does.
    using RunningFn = std::function<bool(const QString& key)>;

    // control may be null (a page without an editor): then nothing is shown or handled.
    CLightEditorPart(CLightControlUI* control, int kind, std::shared_ptr<CTavrenixUSBDevice> device,
                     SubmitFn submit, RunningFn running);

    CLightControlUI* Control() const { return control_; }
    // Shows the device's records (skipped while an edit of this editor waits for the device:
    // the controls already show what is being written).
    void Apply(const DeviceSnapshot& snapshot);
    // The editor's own notifications; false for anything else.
    bool Handle(TNotifyUI& msg);

    void SetSameModeAllowed(bool allowed);
    // The record the editor shows now (bytes 0-7, ZZCC mode, custom group).
    LightInfo ShownLight() const { return shown_; }

private:
    // Commits the edit to the shown record and submits it; returns what the edit shows.
    LightEditEffect SubmitLight(const QString& key, const LightEdit& edit);
    void SubmitAudio(const AudioLightInfo& record);
    bool HandleAudio(TNotifyUI& msg, const QString& name);
    void FillEffects(const DeviceSnapshot& snapshot);
    void SubmitKeyed(const QString& key, CDeviceEditQueue::Edit edit);
    bool EditsWaiting();

    CLightControlUI* control_;
    int kind_;
    std::shared_ptr<CTavrenixUSBDevice> device_;
    SubmitFn submit_;
    RunningFn running_;
    QSet<QString> submitted_;  // keys of edits that may still run
    LightInfo shown_;
    AudioLightInfo audio_;
    std::vector<std::string> filledNames_;
    std::vector<bool> filledVisible_;
};

}  // namespace q417::ui
