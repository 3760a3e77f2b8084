#pragma once
// The lit mouse pad (0x7201, cable only). Its memory holds the current profile number at offset
// 0 and one record per profile at p × 33, of which the pad uses the first 21 bytes (light only).
// It has no keys, macros or settings; its light worker runs the pad's own wave, ripple and
// reactive steps and the per-light effects of the profile's light list. Every operation runs on
// the command thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "devices/CTavrenixUSBDevice.h"
#include "devices/MousePadRecord.h"
#include "lighting/LightListAnimator.h"

namespace q417 {

inline constexpr std::size_t kMousePadLedCount = 15;
inline constexpr std::uint16_t kMousePadProduct = 0x7201;
// Re-read delay after a 0x0401 from the pad.
inline constexpr std::chrono::milliseconds kMousePadReloadDelay{500};

class CTavrenixMousePadDevice : public CTavrenixUSBDevice {
public:
    explicit CTavrenixMousePadDevice(std::string name, DeviceOptions options = {});
    ~CTavrenixMousePadDevice() override;

    int LoadLightSettings() override;
    int Synchronise() override;
    int ReloadFromDevice() override;
    int UpdatePowerStatus() override;
    int LoadFromProfile() override;
    ResetResult ApplyProfile() override;
    // 1 written; otherwise 0 (closed channel, no record read and none readable) or the failing
    // result.
    int WriteProfileRecord(int profileIndex, int profileByte, int flag, int screenWidth,
                           int screenHeight) override;
    void SetProfilePaths() override;
    std::string GetProfileLabel() override;
    void SaveProfile() override;
    void SetDeviceIndex(int n) override;
    void SetLightSettings(const LightState& light) override;
    DeviceSnapshot MakeSnapshot() override;
    void ReloadNameLists() override;

    int SyncFromDevice();
    // Current profile number and its record into the summary; 1 on success, nothing changed
    // on failure.
    int ReadProfileRecord(int* profileNumber = nullptr);

    CBasicProfiledata& Profile() { return profile_; }
    CBasicProfiledata* ProfileData() override { return &profile_; }
    const MousePadSummary& Summary() const { return summary_; }
    int CurrentProfile() const { return summary_.profile; }
    int RecordSlot() const { return recordSlot_; }

protected:
    int LightStepPeriod(int effect, int speed) const override;
    bool RunLightStep(CLightEngine& engine, int effect, std::uint32_t nowMs) override;
    bool HasLightStep(int effect) const override;
    bool LightStepRepeatsItself(int effect) const override;
    // The summary's effect and speed (they follow the pad after a read), the rest the settings.
    LightState LightForWorker() const override;
    // The light list's per-light effects, one pass every two ticks, flash toggles on time.
    std::optional<Clock::TimePoint> RunLightPass(CLightEngine& engine,
                                                 Clock::TimePoint now) override;
    void HandleNotification(std::uint16_t code, bool fromCable) override;

private:
    // Before a record write: the record of the slot the pad is on must be known (read now when
    // it is not, keeping the light the caller loaded). kResultOk when the write may go ahead.
    int PrepareRecordWrite();
    std::size_t LightCount() const;

    CBasicProfiledata profile_;
    // Written on the command thread under LightLock(); the light worker reads it under the lock.
    MousePadSummary summary_;
    std::array<std::uint8_t, kMousePadRecordRead> lastRecord_{};
    // Under LightLock().
    LightListAnimator lights_;
    // The light worker's own.
    std::uint8_t ringCounter_ = 0;
    std::optional<std::int64_t> lastPassTick_;
    int recordSlot_ = 0;
    bool recordRead_ = false;   // lastRecord_ came from the pad since the channel last closed
    bool lightLoaded_ = false;  // the summary's light came from the profile
};

}  // namespace q417
