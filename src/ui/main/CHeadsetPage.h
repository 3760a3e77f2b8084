#pragma once
// The headset's device page: its thirteen lights over the picture and four function pages
// (lighting, equaliser and microphone, voice changer, surround). A view over the headset's
// snapshot: the page rules the device computed (ticked options, enabled layouts, slider values)
// are applied as they come. Every edit goes to the headset's command thread under one key per
// control, so a slider's drag keeps one write in flight, its newest value wins, and its release
// saves the profile once.
#include <QString>
#include <memory>

#include "devices/CTavrenixHS6533Device.h"
#include "ui/main/CDevicePageBase.h"

class QWidget;

namespace q417::ui {

class CMagicControlUI;
class CVoice6533ControlUI;

class CHeadsetPage : public CDevicePageBase {
    Q_OBJECT
public:
    // The function pages, in the order of "hs6533_function_switch".
    enum FunctionPage { kLightPage = 0, kEqualiserPage, kVoicePage, kSurroundPage, kPageCount };

    CHeadsetPage(int entry, QWidget* page, std::shared_ptr<CTavrenixHS6533Device> device,
                 EventLoop& uiLoop, QObject* parent = nullptr);
    ~CHeadsetPage() override;

    bool Synchronised() const override { return snapshot_ && snapshot_->headset.has_value(); }
    void Apply(const DeviceSnapshot& snapshot) override;
    bool Handle(TNotifyUI& msg, const ChooseColourFn& chooseColour) override;
    // The settings pages are the function pages; 0 is the lighting.
    void ShowSettingsPage(int n) override;
    int SettingsPageCount() const override { return kPageCount; }
    int SettingsPageShown() const { return shownPage_; }
    // Page tabs: 2 lighting, 6 equaliser, 7 voice changer, 10 surround.
    void SelectPage(int page) override;
    void SetBusy(bool busy) override;

    CVoice6533ControlUI* Equaliser() const;
    CMagicControlUI* VoiceChanger() const;

signals:
    // A message box for the user: a language key ("message_text_5") or a text shown as given
    // (the audio library's notices).
    void messageRequested(const QString& textOrKey);

private:
    using AudioEdit = std::function<HeadsetAudioResult(CTavrenixHS6533Device&)>;

    // Submits an audio operation; its result counts as the edit's (a refusal shows the notice).
    void SubmitAudio(const QString& key, AudioEdit edit);
    void ApplyAudio(const HeadsetSnapshot& headset);
    void ApplySurround(const HeadsetSnapshot& headset);
    void ShowNotices(const HeadsetSnapshot& headset);
    // A slider the user holds or whose value is still on its way keeps its own position.
    bool UserMoving(const QString& key, const QString& sliderName) const;
    void SaveCustomPreset();
    bool HandleSelect(TNotifyUI& msg, const QString& name);
    bool HandleValue(TNotifyUI& msg, const QString& name, bool dragging);
    void OnEditDone(const QString& key, std::optional<int> result) override;

    std::shared_ptr<CTavrenixHS6533Device> device_;
    int shownPage_ = kLightPage;
    int noticesShownFor_ = 0;  // the set-up whose notices were shown
};

}  // namespace q417::ui
