#include "ui/main/CLightServices.h"

#include <algorithm>

#include "audio/CAudioLightSource.h"
#include "audio/CDesktopAudioCapture.h"
#include "audio/CapturePolicy.h"
#include "devices/AudioLightTargets.h"
#include "devices/CDeviceManager.h"
#include "devices/DeviceLightParticipant.h"
#include "platform/Trace.h"

namespace q417::ui {

CLightServices::CLightServices(CDeviceManager& manager, Options options)
    : manager_(manager),
      options_(std::move(options)),
      styles_(options_.templateFolder, options_.userFolder) {}

CLightServices::~CLightServices() {
    // The capture feeds the hub through the source: it stops first.
    if (capture_) {
        capture_->Stop();
    }
    capture_.reset();
    source_.reset();
}

void CLightServices::Start() {
    styles_.Load();
    UpdateBaseColour();
    SendStyleColour();
}

void CLightServices::SetCompanion(ICompanionLink* link) {
    companion_ = link;
}

void CLightServices::CompanionChanged(bool known) {
    companionKnown_ = known;
    if (known) {
        SendStyleColour();
    }
    UpdateCapture();
}

// --- Devices ---------------------------------------------------------------------------------

bool CLightServices::EntriesChanged() {
    const auto& entries = manager_.Entries();
    sync_.SetParticipants(DeviceLightParticipants(entries));
    hub_.SetTargets(AudioLightTargets(entries));
    const auto shown = std::count_if(entries.begin(), entries.end(),
                                     [](const SelectorEntry& e) { return e.visible && e.device; });
    const bool allowed = shown >= 2;
    if (allowed_ && !allowed) {
        // Fewer than two devices: nothing to keep in step; every device runs its own light.
        sync_.EndAll();
    }
    allowed_ = allowed;
    // A keyboard that went away no longer holds the capture open.
    std::erase_if(keyboardEffects_, [&](const auto& k) {
        return static_cast<std::size_t>(k.first) >= entries.size() ||
               !entries[static_cast<std::size_t>(k.first)].visible;
    });
    UpdateCapture();
    return allowed_;
}

CSyncLightWorker::StartResult CLightServices::StartSameMode(int entry) {
    const auto& entries = manager_.Entries();
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size() ||
        !entries[static_cast<std::size_t>(entry)].device) {
        return CSyncLightWorker::StartResult::NothingShown;
    }
    const auto& device = entries[static_cast<std::size_t>(entry)].device;
    for (const auto& p : sync_.CurrentParticipants()) {
        if (ParticipantDevice(*p) == device.get()) {
            return sync_.StartSameMode(p);
        }
    }
    return CSyncLightWorker::StartResult::NothingShown;
}

void CLightServices::KeyboardEffect(int entry, int effect) {
    if (entry < 0) {
        return;
    }
    const auto it = keyboardEffects_.find(entry);
    if (it != keyboardEffects_.end() && it->second == effect) {
        return;  // the snapshot of every second: nothing changed
    }
    keyboardEffects_[entry] = effect;
    baseHanded_ = false;
    UpdateCapture();
}

// --- Audio -----------------------------------------------------------------------------------

void CLightServices::SetLightSlider(int component, int value) {
    if (component < 0 || component > 2) {
        return;
    }
    value = std::clamp(value, 0, 255);
    sliders_[static_cast<std::size_t>(component)] = value;
    slidersMoved_ = true;
    UpdateBaseColour();
    if (companion_ && companion_->CompanionKnown()) {
        companion_->SendSliderValue(6 + component, value);
    }
}

void CLightServices::StoreStyle(const AudioStyle& style) {
    if (!styles_.Store(style)) {
        Trace("audio styles: the user copy could not be written");
    }
    SendStyleColour();
    UpdateBaseColour();
}

void CLightServices::ResetStyles() {
    styles_.Reset();
    SendStyleColour();
    UpdateBaseColour();
}

void CLightServices::SendStyleColour() {
    if (!companion_ || !companion_->CompanionKnown()) {
        return;
    }
    const AudioStyleColour& c = styles_.Current().CurrentColour();
    companion_->SendStyleColour(c.red, c.green, c.blue);
}

void CLightServices::UpdateBaseColour() {
    // The sliders, once moved, replace the style's colour for this run.
    if (slidersMoved_) {
        hub_.SetBaseColour(static_cast<std::uint8_t>(sliders_[0]),
                           static_cast<std::uint8_t>(sliders_[1]),
                           static_cast<std::uint8_t>(sliders_[2]));
    } else {
        const AudioStyleColour& c = styles_.Current().CurrentColour();
        hub_.SetBaseColour(c.red, c.green, c.blue);
    }
    // No sound arriving: effect 30 shows the chosen colour (the capture's loudness scales it
    // once sound arrives).
    const bool delivering =
        capture_ && capture_->Statistics().state == AudioCaptureState::Capturing;
    if (!delivering && !companionKnown_) {
        hub_.HandBaseColour();
        baseHanded_ = true;
    }
}

bool CLightServices::CaptureEnabled() const {
    return options_.captureSetting ? options_.captureSetting() : AudioCaptureSettingOn();
}

void CLightServices::SetCaptureEnabled(bool on) {
    if (options_.storeCaptureSetting) {
        options_.storeCaptureSetting(on);
    }
    UpdateCapture();
}

bool CLightServices::CaptureRunning() const {
    return capture_ && capture_->Running();
}

void CLightServices::UpdateCapture() {
    std::vector<int> effects;
    for (const auto& [entry, effect] : keyboardEffects_) {
        effects.push_back(effect);
    }
    const bool wanted = options_.desktopCapture &&
                        ShouldRunDesktopCapture(effects, CaptureEnabled(), companionKnown_);
    if (wanted == CaptureRunning()) {
        if (!wanted && !companionKnown_ && !baseHanded_) {
            // No source: a keyboard in effect 30 shows the chosen colour, once per change.
            hub_.HandBaseColour();
            baseHanded_ = true;
        }
        return;
    }
    if (wanted) {
        if (!source_) {
            source_ = std::make_unique<CAudioLightSource>(hub_);
        }
        capture_ = std::make_unique<CDesktopAudioCapture>(*source_);
        if (!capture_->Start()) {
            Trace("audio capture: could not start");
            capture_.reset();
        }
        // Until the sound arrives (or while the server is away) effect 30 shows the colour.
        hub_.HandBaseColour();
        baseHanded_ = true;
        return;
    }
    // A monitor stream keeps the sound card awake: closed as soon as nobody needs it.
    capture_->Stop();
    capture_.reset();
    hub_.HandBaseColour();
    baseHanded_ = true;
}

}  // namespace q417::ui
