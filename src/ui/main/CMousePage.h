#pragma once
// The mouse's device page: a view over the mouse's snapshot (what the device and its profile
// hold) and the place where the page's edits become device operations. Every edit is submitted
// to the mouse's command thread; the page shows the value at once and the device's next
// snapshot confirms it. Drags are coalesced so a slider never queues more than one write.
#include <functional>
#include <memory>

#include "devices/CTavrenixMouseDevice.h"
#include "ui/main/CDevicePageBase.h"

class QWidget;

namespace q417::ui {

class CKeyEditorPart;
class CMacroEditorPart;
class CRecoilEditorPart;

class CMousePage : public CDevicePageBase {
    Q_OBJECT
public:
    // page: the built page layout (owned by its parent widget). device may be null for a page
    // whose device is not a mouse (nothing is then submitted).
    CMousePage(int entry, QWidget* page, std::shared_ptr<CTavrenixMouseDevice> device,
               EventLoop& uiLoop, QObject* parent = nullptr);
    ~CMousePage() override;

    bool Synchronised() const override { return snapshot_ && snapshot_->mouse.has_value(); }
    // Shows what the device reported (the page refresh).
    void Apply(const DeviceSnapshot& snapshot) override;
    bool Handle(TNotifyUI& msg, const ChooseColourFn& chooseColour) override;

    void ShowSettingsPage(int n) override;
    int SettingsPageCount() const override;
    int SettingsPageShown() const;
    // Page tabs: the function page shown (1 lighting, 2 keys, 3 macros, 7 recoil, 8 = the
    // performance settings for every other tab).
    void SelectPage(int page) override;
    int PageShown() const { return shownPage_; }
    // The editors, made now if their tabs were never shown.
    CKeyEditorPart* KeyEditor() const;
    CMacroEditorPart* MacroEditor() const;
    CRecoilEditorPart* RecoilEditor() const;
    // A long operation runs on the device: the settings refuse edits and the page shows it.
    void SetBusy(bool busy) override;

private:
    using Edit = std::function<int(CTavrenixMouseDevice&)>;

    int MaxPollingCode() const;
    // Submits an edit; a newer edit with the same key replaces one that waits behind it.
    void Submit(const QString& key, Edit edit);
    void ApplyStage(int s);
    void ApplyView();
    void ShowStageLocally(int s, bool on);
    void CommitDpiEdit(int s);
    void ChangeDpi(int s, int dpi, bool fromSlider);
    bool HandleSelect(const QString& prefix, int index, bool on, const QString& name);
    bool HandleValue(const QString& name, const QString& prefix, int index, int value);

    std::shared_ptr<CTavrenixMouseDevice> device_;
    MousePageView view_;
    bool haveView_ = false;
    bool editedSinceApply_ = false;  // a control changed a value since the last state shown
    int settingsPage_ = 0;
    int shownPage_ = 8;
    // Slots of the base's parts.
    int keys_ = -1;
    int macros_ = -1;
    int recoil_ = -1;
};

}  // namespace q417::ui
