#pragma once
// The keyboard's device page: its keys over the picture (each tinted with the key's light), the
// custom colour bar of the per-key effect, and the keyboard's settings. A key click paints the
// key in the custom effect and selects it otherwise. Every edit goes to the keyboard's command
// thread; paints made while a page write runs are gathered into the next one.
#include <QColor>
#include <memory>
#include <vector>

#include "devices/CTavrenixKeyboardDevice.h"
#include "ui/main/CDevicePageBase.h"

class QWidget;

namespace q417::ui {

class CKeyEditorPart;
class CMacroEditorPart;

class CKeyboardPage : public CDevicePageBase {
    Q_OBJECT
public:
    static constexpr int kLightPage = 0;     // "keyboard_light_page"
    static constexpr int kSettingsPage = 1;  // "keyboard_system_page"
    static constexpr int kKeyPage = 2;       // "keyboard_key_page"
    static constexpr int kMacroPage = 3;     // "keyboard_macro_page"

    CKeyboardPage(int entry, QWidget* page, std::shared_ptr<CTavrenixKeyboardDevice> device,
                  EventLoop& uiLoop, QObject* parent = nullptr);
    ~CKeyboardPage() override;

    bool Synchronised() const override { return snapshot_ && snapshot_->keyboard.has_value(); }
    void Apply(const DeviceSnapshot& snapshot) override;
    bool Handle(TNotifyUI& msg, const ChooseColourFn& chooseColour) override;

    // The light page (0) and the settings page (1).
    void ShowSettingsPage(int n) override;
    int SettingsPageCount() const override;
    int SettingsPageShown() const { return shownPage_; }
    // Page tabs: 4 (system) shows the settings, the others the light page.
    void SelectPage(int page) override;
    void SetBusy(bool busy) override;

    QColor PickerColour() const { return picker_; }
    int SelectedKey() const { return selectedKey_; }
    // The editors, made now if their pages were never shown.
    CKeyEditorPart* KeyEditor() const;
    CMacroEditorPart* MacroEditor() const;

private:
    using Edit = std::function<int(CTavrenixKeyboardDevice&)>;
    using KeyPaint = CTavrenixKeyboardDevice::KeyPaint;

    void Submit(const QString& key, Edit edit);
    void SubmitSettings(const CTavrenixKeyboardDevice::SettingsEdit& edit);
    void ApplySettings();
    void ApplyCustomBar();
    void ShowDelayLabel(int option);
    bool InCustomEffect() const;
    // A click on key n: paints it in the custom effect, else selects it.
    void ClickKey(int n);
    // Paints keys with the picker colour: shown at once, written with the next page write.
    void PaintKeys(const std::vector<int>& keys);
    void SendPaints();
    void OnEditDone(const QString& key, std::optional<int> result) override;
    bool HandleSelect(const QString& name, int index, bool on);
    bool HandleClick(const QString& name, int index, const ChooseColourFn& chooseColour);

    std::shared_ptr<CTavrenixKeyboardDevice> device_;
    KeyboardPageView view_;
    bool haveView_ = false;
    int shownPage_ = kLightPage;
    int selectedKey_ = -1;
    QColor picker_ = Qt::white;
    std::vector<KeyPaint> pendingPaints_;  // painted on screen, waiting for the page write
    int keys_ = -1;                        // slots of the base's parts
    int macros_ = -1;
};

}  // namespace q417::ui
