#pragma once
// The key editor of a device page: binds the key editor control to the device shown. A click on
// a key of the device picture selects it; every change in the editor is built into the key's
// code and stored in the device's entries and profile at once (on the device's thread); only the
// apply action (and a keyboard's default button) writes the used macros and the key table to the
// device. The key list and the picture's tooltips follow the device's entries.
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/KeyAssignmentApply.h"
#include "ui/capture/CDeviceHook.h"
#include "ui/main/IEditorPart.h"

class QWidget;

namespace q417 {
class CTavrenixMouseDevice;
class CTavrenixKeyboardDevice;
}  // namespace q417

namespace q417::ui {

class CKeySetControlUI;
class CDeviceKeyButtonUI;

class CKeyEditorPart : public IEditorPart, public ICaptureSink {
public:
    explicit CKeyEditorPart(EditorPartContext context);
    ~CKeyEditorPart() override;
    CKeyEditorPart(const CKeyEditorPart&) = delete;
    CKeyEditorPart& operator=(const CKeyEditorPart&) = delete;

    void Apply(const DeviceSnapshot& snapshot) override;
    bool Handle(TNotifyUI& msg) override;
    void SetShown(bool shown) override;
    void SetBusy(bool busy) override;

    void OnCaptureKey(CaptureMode mode, std::uint32_t message,
                      const KeyboardHookRecord& record) override;
    void OnCaptureMouse(CaptureMode mode, std::uint32_t message,
                        const MouseHookRecord& record) override;
    void OnCaptureEnded(CaptureMode mode) override;

    CKeySetControlUI* Control() const;
    int SelectedKey() const { return selectedKey_; }
    bool Capturing() const { return capturing_; }
    // Saves and an apply submitted and not yet answered (tests wait for them).
    int SavesInFlight() const { return savesInFlight_; }
    bool ApplyRunning() const { return applying_; }

private:
    enum class SaveOutcome { Stored, NoKeyList, Failed, Refused };

    // Algorithm of a key click: the mouse's last left button is refused, any other key selected.
    void ClickKey(int n);
    void SelectKey(int n);
    // The save action: the controls' code becomes the key's code, shown as stored.
    void Save();
    // Typed numbers not yet taken are saved before anything moves, saves or writes.
    void CommitPending();
    void SubmitSave(const KeyAssignmentEntry& entry);
    void OnSaveDone(std::size_t key, const KeyAssignmentEntry& entry,
                    std::optional<SaveOutcome> outcome);
    void RunApply();
    void OnApplyDone(std::optional<KeyApplyResult> result);
    // The selected key's entry as the device holds it now, shown again when it differs from the
    // editor's (or always when forced); no save.
    void Reconcile(bool force);
    void EndCapture();

    void RenderKeyList();
    void RenderMouseList();
    void RenderKeyboardTips();
    void RenderLogo();
    QWidget* ListRow(int n);
    CDeviceKeyButtonUI* KeyButton(int n);
    void ShowMarksAfterApply();

    bool HandleControl(TNotifyUI& msg, const QString& name);

    EditorPartContext context_;
    std::shared_ptr<CTavrenixMouseDevice> mouse_;
    std::shared_ptr<CTavrenixKeyboardDevice> keyboard_;
    QPointer<CKeySetControlUI> control_;
    QPointer<QWidget> list_;
    QPointer<QWidget> panel_;
    std::vector<QPointer<QWidget>> rows_;
    std::vector<QPointer<CDeviceKeyButtonUI>> buttons_;

    bool haveSnapshot_ = false;
    std::vector<KeyAssignmentEntry> snapshotKeys_;  // as the last snapshot had them (rendered)
    std::vector<KeyAssignmentEntry> keys_;          // and with the saves answered since
    std::vector<std::string> macroNames_;
    std::string profileId_;
    int logoEffect_ = -1;
    std::vector<std::string> effectNames_, userEffectNames_;

    bool shown_ = false;
    bool busy_ = false;
    bool capturing_ = false;
    bool applying_ = false;
    bool reshowPending_ = false;  // names or entries changed while saves were in flight
    int selectedKey_ = -1;
    int savesInFlight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace q417::ui
