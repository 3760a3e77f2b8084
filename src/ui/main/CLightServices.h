#pragma once
// The window's lighting that spans devices: synchronised lighting (one shared engine for every
// shown device), the audio-reactive light's sources (a companion program, the desktop capture)
// and their hub, and the audio styles. It lives as long as the device manager it follows; the
// window hands it the manager's changes, the keyboards' effects and the user's choices.
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "lighting/CAudioLightHub.h"
#include "lighting/CAudioStyles.h"
#include "lighting/CSyncLightWorker.h"

class QWidget;

namespace q417 {
class CDeviceManager;
class CAudioLightSource;
class CDesktopAudioCapture;
struct DeviceSnapshot;
}  // namespace q417

namespace q417::ui {

// The audio companion program, as the application reaches it (D-Bus). Calls never block.
class ICompanionLink {
public:
    virtual ~ICompanionLink() = default;
    virtual bool CompanionKnown() const = 0;
    virtual void SendStyleColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) = 0;
    // which: 6 red, 7 green, 8 blue.
    virtual void SendSliderValue(int which, int value) = 0;
};

class CLightServices {
public:
    struct Options {
        // Where "AudioFile.json" is read (template) and kept (user copy); empty: the defaults.
        std::string templateFolder;
        std::string userFolder;
        // settings.ini's "AUDIO_CAPTURE"; read through this (default: the file itself) and
        // written through the next.
        std::function<bool()> captureSetting;
        std::function<void(bool)> storeCaptureSetting;
        // Start the desktop capture when the rule says so (tests without a sound server: off).
        bool desktopCapture = true;
    };

    CLightServices(CDeviceManager& manager, Options options);
    ~CLightServices();
    CLightServices(const CLightServices&) = delete;
    CLightServices& operator=(const CLightServices&) = delete;

    CSyncLightWorker& Sync() { return sync_; }
    CAudioLightHub& Hub() { return hub_; }
    CAudioStyles& Styles() { return styles_; }
    const AudioStyle& Style() const { return styles_.Current(); }

    // Window start-up: the styles are read and their colour goes to the companion and the hub.
    void Start();
    void SetCompanion(ICompanionLink* link);
    // The companion program appeared or went: while it is there its records replace the capture.
    void CompanionChanged(bool known);

    // The device manager changed its entries: participants, audio targets and the same-mode
    // allowance follow. Returns whether the allowance (two shown devices or more) holds.
    bool EntriesChanged();
    bool SameModeAllowed() const { return allowed_; }
    // "deng_same_mode" on the shown entry.
    CSyncLightWorker::StartResult StartSameMode(int entry);
    // A keyboard's effect is known anew (its snapshot): the capture runs only while one shows
    // the sound or the ambient colour.
    void KeyboardEffect(int entry, int effect);

    // "R_light_slider" (0), "G_…" (1), "B_…" (2): the ambient base colour from now on.
    void SetLightSlider(int component, int value);
    int LightSlider(int component) const { return sliders_[static_cast<std::size_t>(component)]; }
    // A style chosen in the dialog: kept, written, and sent to the companion.
    void StoreStyle(const AudioStyle& style);
    // A keyboard's reset resets the styles (only keyboards use them).
    void ResetStyles();

    bool CaptureEnabled() const;
    void SetCaptureEnabled(bool on);
    bool CaptureRunning() const;

private:
    void SendStyleColour();
    void UpdateBaseColour();
    void UpdateCapture();

    CDeviceManager& manager_;
    Options options_;
    CSyncLightWorker sync_;
    CAudioLightHub hub_;
    CAudioStyles styles_;
    ICompanionLink* companion_ = nullptr;
    bool companionKnown_ = false;
    bool allowed_ = false;
    std::map<int, int> keyboardEffects_;  // entry → the effect of each keyboard shown
    std::array<int, 3> sliders_{};
    bool slidersMoved_ = false;
    bool baseHanded_ = false;  // the base colour went to the keyboards since it last changed
    std::unique_ptr<CAudioLightSource> source_;
    std::unique_ptr<CDesktopAudioCapture> capture_;
};

}  // namespace q417::ui
