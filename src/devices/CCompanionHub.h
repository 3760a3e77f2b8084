#pragma once
// What companion programs may do to the running application, whatever carries their calls
// (the desktop application's session-bus service): game events that show a light effect for a
// while, the arbitration of who drives the device lighting, the table of supported devices, and
// the installer's progress reports. It lives on the owner's (UI) loop: every call validates,
// submits device work to the devices' command threads and answers at once, never waiting for a
// device. Timers run on that loop, so tests drive them with a manual clock.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/EventLoop.h"

namespace q417 {

class CDeviceManager;
class CTavrenixUSBDevice;
struct DeviceOptionRow;
struct DeviceSnapshot;

// One row of the supported-device table: vendor, product and device kind.
struct SupportedDevice {
    std::uint32_t vendorId = 0;
    std::uint32_t productId = 0;
    std::uint32_t kind = 0;
    bool operator==(const SupportedDevice&) const = default;
};

enum class GameLightResult {
    Applied,    // submitted (or waiting behind the device's running game apply)
    Refused,    // no device, a mode outside 0-2, the device busy, asleep or shutting down
    BadEffect,  // the effect is not one the device offers: nothing changed
};

struct CompanionHubOptions {
    // How long a game effect stays before the user's own effect comes back.
    std::chrono::milliseconds restoreDelay{5000};
};

class CCompanionHub {
public:
    static constexpr int kRestoreTimerId = 1066;
    static constexpr int kGameModeCount = 3;  // 0 start, 1 and 2 further events
    // The service tool's record: 256 little-endian 32-bit integers.
    static constexpr std::size_t kRecordBytes = 1024;
    static constexpr std::size_t kRecordRowLimit = 83;  // 5 + 3 × 83 = 254 of the 256 integers
    using Record = std::array<std::uint8_t, kRecordBytes>;

    // `loop` is the owner's loop (the manager's); both must outlive the hub.
    CCompanionHub(EventLoop& loop, CDeviceManager& manager, CompanionHubOptions options = {});
    ~CCompanionHub();
    CCompanionHub(const CCompanionHub&) = delete;
    CCompanionHub& operator=(const CCompanionHub&) = delete;

    // --- Who the hub tells ---------------------------------------------------------------------
    // The effective light control changed (the window's button, the bus's signal). Also called
    // once by AnnounceLightControl.
    void SetLightControlListener(std::function<void(bool controlled)> listener);
    // Whether an entry's page runs a long write (profile switch, macros, key table).
    void SetBusyProbe(std::function<bool(int entry)> busy);
    // What the entry's device offers, from its latest state (the owner forwards every one).
    void OnDeviceState(int entry, const DeviceSnapshot& snapshot);
    // Hands an installer report to the open settings window's update session; false when none
    // is open.
    void SetInstallerSink(std::function<bool(int code, int value)> sink);

    // --- Game lighting -------------------------------------------------------------------------
    // A game event on the shown entry's device. Every call that reaches a device restarts that
    // device's restore timer; the first one while no restore is pending keeps the user's effect.
    GameLightResult Game(int mode, int effect);
    // Whether a restore waits on the entry's device (its timer runs).
    bool RestorePending(int entry) const;
    // Game applies of the entry's device running or waiting, for measurements and tests.
    int GameAppliesInFlight(int entry) const;
    // Effect, when the call can be refused or accepted at once (the bus's argument check):
    // BadEffect when the shown device does not offer it, nullopt when it may.
    std::optional<GameLightResult> CheckGameEffect(int effect) const;
    int GameAppliesSubmitted() const { return appliesSubmitted_; }
    // The user changed the device's light: its pending restore and waiting game apply go.
    void CancelRestore(int entry);
    // A profile switch, reset or import of the entry is about to be submitted: the pending
    // restore is submitted first, on the same command thread.
    void RunPendingRestore(int entry);
    // Shut-down: every pending restore is submitted now; calls are refused from here on.
    void BeginShutDown();
    bool ShuttingDown() const { return shuttingDown_; }

    // --- Light control -------------------------------------------------------------------------
    // Effective control: the user's choice and no companion holds the lighting.
    bool LightControl() const { return userChoice_ && holders_.empty(); }
    bool UserChoice() const { return userChoice_; }
    std::size_t HolderCount() const { return holders_.size(); }
    // A companion (by its unique bus name) takes or gives back the lighting. Give-back is false
    // when that caller held nothing. Repeats from one caller make one hold.
    bool TakeLightControl(const std::string& holder);
    bool GiveBackLightControl(const std::string& holder);
    // The caller left the bus: its hold goes.
    void HolderLeft(const std::string& holder);
    // The "control_light_status" click: on → off; off → on, and every hold is cleared.
    void ToggleByUser();
    // The current value to the listener and every device (start-up's announcement).
    void AnnounceLightControl();
    // A device that appeared later gets the current value.
    void PassLightControlTo(int entry);

    // --- Sleep ---------------------------------------------------------------------------------
    // The machine goes to sleep: every device gets 0; `taken` runs on the loop once all of them
    // ran it (or at once without devices). Holds and clicks meanwhile are recorded.
    void Suspend(std::function<void()> taken = {});
    // Back: every device gets the effective value.
    void Resume();
    bool Awake() const { return awake_; }

    // --- Service tool and installer ------------------------------------------------------------
    // The option table's rows (at most kRecordRowLimit of them).
    static std::vector<SupportedDevice> SupportedDevices();
    static std::vector<SupportedDevice> SupportedDevicesOf(std::span<const DeviceOptionRow> rows);
    // 2, 3, 0, 2, the row count R, then vendor, product and kind per row; the rest 0.
    static Record SupportedDeviceRecord(std::span<const SupportedDevice> rows);
    static Record SupportedDeviceRecord() { return SupportedDeviceRecord(SupportedDevices()); }
    // Installer report codes: 1 finished, 2 and 3 failed, 4 progress (value 0-100).
    static constexpr int kInstallerCodeFirst = 1;
    static constexpr int kInstallerCodeLast = 4;
    // Hands the report to the open settings window's session; false when none is open or the
    // hub shuts down. The code is the caller's to check (kInstallerCodeFirst..Last).
    bool ReportInstallProgress(int code, int value);

private:
    struct DeviceGame;

    CTavrenixUSBDevice* DeviceOf(int entry) const;
    // The entry's device's game state; null when no game message reached it yet.
    DeviceGame* FindGame(int entry) const;
    DeviceGame& GameOf(CTavrenixUSBDevice* device);
    void StartRestoreTimer(CTavrenixUSBDevice* device);
    void SubmitGameApply(CTavrenixUSBDevice* device);
    void GameApplyDone(CTavrenixUSBDevice* device);
    void SubmitRestore(CTavrenixUSBDevice* device);
    void PassLightControl(bool on, std::function<void()> allTaken = {});
    void LightControlMaybeChanged(bool before);

    EventLoop& loop_;
    CDeviceManager& manager_;
    CompanionHubOptions options_;
    std::function<void(bool)> listener_;
    std::function<bool(int)> busy_;
    std::function<bool(int, int)> installer_;
    std::map<CTavrenixUSBDevice*, std::unique_ptr<DeviceGame>> games_;
    std::map<int, int> effectCounts_;  // by entry
    std::set<std::string> holders_;
    bool userChoice_ = true;
    bool awake_ = true;
    bool shuttingDown_ = false;
    int appliesSubmitted_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace q417
