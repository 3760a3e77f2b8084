#pragma once
// The USB headset on the HS6533 audio chip (0x5B2E:0x7301, cable only). Its audio settings do not
// travel over the report channel but through the chip's configuration library, by property name
// on a render and a capture endpoint (CHeadsetAudio); its 13 lights go out as output reports
// 0xFF written to the interface the command channel opened. It keeps no record on board: its
// settings live in the headset section of the profile.
//
// Threads: every library call runs on the command thread, the library's loading included, so
// no window thread ever waits on dlopen or on the library. The light worker draws the frames;
// the command thread writes them (at most one per light tick, an unchanged frame not resent).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/CConfLib.h"
#include "devices/CHeadsetAudio.h"
#include "devices/CTavrenixUSBDevice.h"
#include "devices/HeadsetLightFrame.h"
#include "lighting/LightListAnimator.h"
#include "profiles/CHs6533Profiledata.h"

namespace q417 {

inline constexpr std::size_t kHeadsetLedCount = 13;
inline constexpr std::uint16_t kHeadsetVendor = 0x5B2E;
inline constexpr std::uint16_t kHeadsetProduct = 0x7301;
inline constexpr std::uint8_t kHeadsetLightReportId = 0xFF;
// Re-read delay after a 0x0401 from the headset.
inline constexpr std::chrono::milliseconds kHeadsetReloadDelay{500};

class CTavrenixHS6533Device : public CTavrenixUSBDevice {
public:
    // Makes (or finds) the audio library; called on the command thread at the first arrival.
    using LibraryFactory = std::function<std::shared_ptr<CConfLib>()>;

    explicit CTavrenixHS6533Device(std::string name, DeviceOptions options = {});
    ~CTavrenixHS6533Device() override;

    // Before the first arrival: where the library comes from (CConfLib::Shared() by default).
    void SetLibraryFactory(LibraryFactory factory);

    int LoadLightSettings() override;
    int Synchronise() override;
    int ReloadFromDevice() override;
    int UpdatePowerStatus() override;
    // Profile, lights and the profile's equaliser and voice changer, which go to the headset
    // (a profile switch must change what is heard, not only what is shown).
    int LoadFromProfile() override;
    ResetResult ApplyProfile() override;
    // Nothing is on board: 1 while the command interface is open, else 0.
    int WriteProfileRecord(int profileIndex, int profileByte, int flag, int screenWidth,
                           int screenHeight) override;
    void SetProfilePaths() override;
    std::string GetProfileLabel() override;
    void SaveProfile() override;
    void SetLightSettings(const LightState& light) override;
    int SetLightControl(bool on) override;
    DeviceSnapshot MakeSnapshot() override;
    void CommandInterfaceOpened() override;
    // Composes the frame of the current colours and hands it to the frame gate; on the command
    // thread a due frame is written at once. Returns the picture's buffer, as the base does.
    std::vector<std::uint8_t> RenderLights() override;

    // --- Audio operations (command thread). Each returns what the caller shows. ---------------
    HeadsetAudioResult ToggleVoiceChanger(bool on);
    HeadsetAudioResult SelectVoice(int n);
    HeadsetAudioResult SetMute(CHeadsetAudio::Channel channel, bool muted);
    // Flips what the library last reported.
    HeadsetAudioResult ToggleMute(CHeadsetAudio::Channel channel);
    // dragging: a slider still moving; the value is sent, the profile saved only at the end
    // (a call with dragging false).
    HeadsetAudioResult SetLevel(CHeadsetAudio::Channel channel, int level, bool dragging = false);
    // band 0-9.
    HeadsetAudioResult SetBand(int band, int gain);
    HeadsetAudioResult SelectPreset(int n);
    HeadsetAudioResult SelectCustomPreset(int k);
    // 1 saved, 0 the name exists, -1 refused (the outcome says why); the current bands.
    CustomPresetSave SaveCustomPreset(std::string_view name);
    HeadsetAudioResult DeleteCustomPreset(int k);

    // Any thread: the newest level of a moving slider. Values that arrive while one waits replace
    // it, so a drag sends only what the command thread finds when it comes to it; the end of
    // the drag saves the profile once.
    void PostLevel(CHeadsetAudio::Channel channel, int level, bool dragging);

    CHs6533Profiledata& Profile() { return profile_; }
    CBasicProfiledata* ProfileData() override { return &profile_; }
    HeadsetAudioView AudioView() const { return audio_->View(); }
    std::uint64_t FramesWritten() const { return framesWritten_.load(); }

protected:
    int LightStepPeriod(int effect, int speed) const override;
    bool RunLightStep(CLightEngine& engine, int effect, std::uint32_t nowMs) override;
    bool HasLightStep(int effect) const override;
    bool LightStepRepeatsItself(int effect) const override;
    // The lights are the host's output: the worker runs while the window is hidden.
    bool LightFeedsDevice() const override { return true; }
    std::optional<Clock::TimePoint> RunLightPass(CLightEngine& engine,
                                                 Clock::TimePoint now) override;
    void LightFrameDrawn(CLightEngine& engine, bool changed) override;
    // Synchronised lighting paints the lights while the own worker rests: they go out too.
    void AllKeyColoursSet() override;
    void HandleNotification(std::uint16_t code, bool fromCable) override;

private:
    // Chooses the endpoints and makes sure every property has a value (command thread).
    void RunAudioSetUp();
    // Profile and lights from the file, the audio view from the profile; nothing is sent.
    int LoadProfileData();
    void ReadSurround();
    // Hands a frame to the command thread (any thread); the newest replaces a waiting one.
    void OfferFrame(const HeadsetLightFrame& frame);
    // On the command thread: the waiting frame through the gate and out, if it is due.
    void WriteDueFrame();
    void WriteFrame(const HeadsetLightFrame& frame);
    HeadsetAudioResult Finish(HeadsetAudioResult result);
    void ApplyPostedLevel(CHeadsetAudio::Channel channel);
    std::size_t LightCount() const;

    CHs6533Profiledata profile_;
    LibraryFactory libraryFactory_;
    // Until the library is there, the audio runs over a library with no endpoint: everything
    // reports the audio unavailable, nothing pretends to be applied.
    std::unique_ptr<IAudioConfig> noLibrary_;
    std::shared_ptr<CConfLib> library_;
    std::unique_ptr<CHeadsetAudio> audio_;
    HeadsetSurroundView surround_;
    std::vector<std::string> notices_;
    int setUps_ = 0;

    // Under LightLock().
    LightListAnimator lights_;
    // The light worker's own.
    std::uint8_t ringCounter_ = 0;
    std::optional<std::int64_t> lastPassTick_;

    // The frame mailbox between the light worker and the command thread.
    std::mutex frameMutex_;
    std::optional<HeadsetLightFrame> offeredFrame_;
    bool frameWriteQueued_ = false;
    // Command thread only.
    CHeadsetFrameGate gate_;
    bool lightReport_ = false;
    std::atomic<std::uint64_t> framesWritten_{0};

    struct PostedLevel {
        std::optional<int> level;
        bool dragging = false;
        bool queued = false;
    };
    std::mutex levelMutex_;
    std::array<PostedLevel, 2> postedLevels_{};

    TimerScope frameTimers_;
};

}  // namespace q417
