/*
 * Handles game light events and light-control arbitration for companion programs, all on the
 * owner's loop. A game event is checked against the selected entry's device and the effect count
 * reported through OnDeviceState. It then feeds a per-device queue where at most one apply runs on
 * the device's command thread and only the newest waits; each apply's completion submits the one
 * waiting. Accepted events restart a per-device restore timer. When that timer expires, any
 * waiting apply is dropped and RestoreOwnEffect is submitted. Changes in effective light control
 * go to every device while awake, and always to the listener.
 */
#include "devices/CCompanionHub.h"

#include <algorithm>

#include "devices/CDeviceManager.h"
#include "devices/CTavrenixUSBDevice.h"
#include "devices/DeviceTables.h"
#include "platform/Trace.h"
#include "transport/CommandResult.h"

namespace q417 {

// One device's game light: at most one apply runs on its command thread and the newest waits;
// its restore timer runs while the user's effect is kept aside.
struct CCompanionHub::DeviceGame {
    // The timers are bound to the owner's loop, so the restore callback runs there. The shared
    // device pointer is captured into every command submitted for this game state.
    explicit DeviceGame(EventLoop& loop, std::shared_ptr<CTavrenixUSBDevice> d)
        : device(std::move(d)), timers(loop) {}

    struct Apply {
        // effect is the index passed to ShowGameEffect; storeOwn asks that call to set the user's
        // current effect aside first.
        int effect = 0;
        bool storeOwn = false;
    };

    std::shared_ptr<CTavrenixUSBDevice> device;
    TimerScope timers;
    // applyRunning is true from submission until the completion runs on the loop. waiting holds at
    // most one apply, and each later Game call overwrites it.
    bool applyRunning = false;
    std::optional<Apply> waiting;
};

CCompanionHub::CCompanionHub(EventLoop& loop, CDeviceManager& manager, CompanionHubOptions options)
    : loop_(loop), manager_(manager), options_(options) {}

// Completion lambdas hold only a weak_ptr to alive_. Once the hub and its alive_ member are gone,
// lock() returns null and those lambdas leave this alone.
CCompanionHub::~CCompanionHub() {
    *alive_ = false;
}

void CCompanionHub::SetLightControlListener(std::function<void(bool)> listener) {
    listener_ = std::move(listener);
}

void CCompanionHub::SetBusyProbe(std::function<bool(int)> busy) {
    busy_ = std::move(busy);
}

void CCompanionHub::SetInstallerSink(std::function<bool(int, int)> sink) {
    installer_ = std::move(sink);
}

void CCompanionHub::OnDeviceState(int entry, const DeviceSnapshot& snapshot) {
    // Keyed by entry index. Game refuses an entry until its first snapshot has arrived here.
    effectCounts_[entry] = snapshot.effectCount;
}

// --- Game lighting ----------------------------------------------------------------------------

CTavrenixUSBDevice* CCompanionHub::DeviceOf(int entry) const {
    const std::vector<SelectorEntry>& entries = manager_.Entries();
    // A negative index, such as the -1 SelectedEntry returns when nothing is shown, or an index
    // past the end, yields null.
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size()) {
        return nullptr;
    }
    return entries[static_cast<std::size_t>(entry)].device.get();
}

CCompanionHub::DeviceGame& CCompanionHub::GameOf(CTavrenixUSBDevice* device) {
    // operator[] inserts an empty slot on first use. The DeviceGame is then built from the entry
    // holding that device, so it shares ownership of the device.
    auto& game = games_[device];
    if (!game) {
        for (const SelectorEntry& e : manager_.Entries()) {
            if (e.device.get() == device) {
                game = std::make_unique<DeviceGame>(loop_, e.device);
                break;
            }
        }
    }
    return *game;
}

std::optional<GameLightResult> CCompanionHub::CheckGameEffect(int effect) const {
    const int entry = manager_.SelectedEntry();
    const auto count = effectCounts_.find(entry);
    if (entry < 0 || count == effectCounts_.end()) {
        return std::nullopt;  // no device, or nothing known of it yet: Game refuses
    }
    // Valid effects run from 0 to count-1. For example, a count of 8 accepts 0–7 and turns 8 or -1
    // into BadEffect.
    if (effect < 0 || effect >= count->second) {
        return GameLightResult::BadEffect;
    }
    // nullopt means "no objection" here. Game still refuses when no effect count is known.
    return std::nullopt;
}

GameLightResult CCompanionHub::Game(int mode, int effect) {
    // After BeginShutDown every event is refused, and no restore timer is restarted.
    if (shuttingDown_) {
        return GameLightResult::Refused;
    }
    const int entry = manager_.SelectedEntry();
    CTavrenixUSBDevice* device = DeviceOf(entry);
    // Both a device and a known effect count are needed, so an entry without a snapshot yet gets
    // Refused rather than BadEffect.
    if (device == nullptr || effectCounts_.find(entry) == effectCounts_.end()) {
        return GameLightResult::Refused;
    }
    if (CheckGameEffect(effect)) {
        return GameLightResult::BadEffect;
    }
    DeviceGame& game = GameOf(device);
    // Read before any restart, so storeOwn below reflects the state before this event.
    const bool restorePending = game.timers.IsActive(kRestoreTimerId);
    if (mode < 0 || mode >= kGameModeCount || !awake_ || (busy_ && busy_(entry))) {
        // Changes nothing, but like every game message it keeps a pending restore away.
        if (restorePending) {
            StartRestoreTimer(device);
        }
        return GameLightResult::Refused;
    }
    // The user's effect is kept exactly when none is kept aside already: a second event within
    // the delay must not take the game's effect for the user's, and an event without a start
    // before it must not restore a stale one.
    const bool storeOwn = !restorePending;
    if (game.applyRunning) {
        DeviceGame::Apply next{effect, storeOwn};
        if (game.waiting) {
            // Coalescing keeps a pending save. Suppose a start event with storeOwn true still
            // waits, and a second event arrives within the delay with storeOwn false. The merged
            // apply keeps true, so the user's effect is still set aside before any game effect is
            // shown.
            next.storeOwn = next.storeOwn || game.waiting->storeOwn;
        }
        game.waiting = next;
    } else {
        // Goes through waiting so that SubmitGameApply is the only path that takes an apply and
        // submits it.
        game.waiting = DeviceGame::Apply{effect, storeOwn};
        SubmitGameApply(device);
    }
    // The game effect lasts restoreDelay after the latest accepted event, not after the first one.
    StartRestoreTimer(device);
    return GameLightResult::Applied;
}

void CCompanionHub::StartRestoreTimer(CTavrenixUSBDevice* device) {
    DeviceGame& game = GameOf(device);
    // The lambda captures only the raw device pointer and looks up the game state again when it
    // fires.
    game.timers.Start(kRestoreTimerId, options_.restoreDelay, [this, device] {
        DeviceGame& g = GameOf(device);
        // An apply still waiting is older than the delay: the user's effect wins.
        g.waiting.reset();
        SubmitRestore(device);
    });
}

void CCompanionHub::SubmitGameApply(CTavrenixUSBDevice* device) {
    DeviceGame& game = GameOf(device);
    if (!game.waiting) {
        return;
    }
    const DeviceGame::Apply apply = *game.waiting;
    // Copied and cleared before submission, so a Game call made while this apply runs queues a
    // fresh one.
    game.waiting.reset();
    game.applyRunning = true;
    // Counts actual submissions. Calls that were coalesced into one waiting apply count once.
    ++appliesSubmitted_;
    std::shared_ptr<CTavrenixUSBDevice> keep = game.device;
    std::weak_ptr<bool> alive = alive_;
    const bool submitted = keep->Commands().Submit(
        [keep, apply](CommandContext&) {
            return keep->ShowGameEffect(apply.effect, apply.storeOwn);
        },
        loop_,
        [this, alive, device](std::optional<int>) {
            // Runs on loop_. It clears the running flag, then chains the waiting apply. If nothing
            // waits, SubmitGameApply returns at once and the device goes idle.
            if (alive.lock()) {
                GameOf(device).applyRunning = false;
                SubmitGameApply(device);
            }
        });
    if (!submitted) {
        game.applyRunning = false;  // the device stops: nothing runs there any more
    }
}

void CCompanionHub::SubmitRestore(CTavrenixUSBDevice* device) {
    DeviceGame& game = GameOf(device);
    // Cancelling here makes RestorePending false as soon as a restore is submitted, whether it
    // came from timer expiry, RunPendingRestore or shutdown.
    game.timers.Cancel(kRestoreTimerId);
    std::shared_ptr<CTavrenixUSBDevice> keep = game.device;
    keep->Commands().Submit([keep](CommandContext&) { return keep->RestoreOwnEffect(); }, loop_,
                            [](std::optional<int> r) {
                                // Only a non-OK result is traced. A missing result is ignored.
                                if (r && *r != kResultOk) {
                                    Trace(
                                        "companion: own light effect restored in the profile; "
                                        "the device's record write gave " +
                                        std::to_string(*r));
                                }
                            });
}

CCompanionHub::DeviceGame* CCompanionHub::FindGame(int entry) const {
    // Unlike GameOf, this never creates game state, so the const queries leave games_ unchanged.
    const auto it = games_.find(DeviceOf(entry));
    return it == games_.end() ? nullptr : it->second.get();
}

bool CCompanionHub::RestorePending(int entry) const {
    const DeviceGame* game = FindGame(entry);
    return game != nullptr && game->timers.IsActive(kRestoreTimerId);
}

int CCompanionHub::GameAppliesInFlight(int entry) const {
    const DeviceGame* game = FindGame(entry);
    // The result is 0, 1 or 2: at most one apply running plus one waiting.
    return game == nullptr ? 0 : (game->applyRunning ? 1 : 0) + (game->waiting ? 1 : 0);
}

void CCompanionHub::CancelRestore(int entry) {
    if (DeviceGame* game = FindGame(entry)) {
        // The running apply is not stopped. Only the queued one and the pending restore go, so the
        // user's new light is not later replaced by a restore.
        game->waiting.reset();
        game->timers.Cancel(kRestoreTimerId);
    }
}

void CCompanionHub::RunPendingRestore(int entry) {
    DeviceGame* game = FindGame(entry);
    if (game == nullptr) {
        return;
    }
    game->waiting.reset();
    // A restore is submitted only while its timer runs, that is, only when a user effect was set
    // aside.
    if (game->timers.IsActive(kRestoreTimerId)) {
        SubmitRestore(game->device.get());
    }
}

void CCompanionHub::BeginShutDown() {
    if (shuttingDown_) {
        return;
    }
    shuttingDown_ = true;
    // Covers every device with game state, not only the selected one.
    for (auto& [device, game] : games_) {
        game->waiting.reset();
        if (game->timers.IsActive(kRestoreTimerId)) {
            SubmitRestore(device);
        }
    }
}

// --- Light control ----------------------------------------------------------------------------

bool CCompanionHub::TakeLightControl(const std::string& holder) {
    // Holders form a set, so repeated takes from one caller make a single hold. An empty name is
    // refused.
    if (shuttingDown_ || holder.empty()) {
        return false;
    }
    const bool before = LightControl();
    holders_.insert(holder);
    LightControlMaybeChanged(before);
    return true;
}

bool CCompanionHub::GiveBackLightControl(const std::string& holder) {
    if (shuttingDown_) {
        return false;
    }
    const bool before = LightControl();
    // erase returns 0 when the caller held nothing. The result is then false and no notification
    // goes out.
    if (holders_.erase(holder) == 0) {
        return false;
    }
    LightControlMaybeChanged(before);
    return true;
}

// Unlike GiveBackLightControl, this still works during shutdown.
void CCompanionHub::HolderLeft(const std::string& holder) {
    const bool before = LightControl();
    if (holders_.erase(holder) != 0) {
        LightControlMaybeChanged(before);
    }
}

void CCompanionHub::ToggleByUser() {
    const bool before = LightControl();
    // The toggle starts from the effective value. With any holder present, before is false, so a
    // click turns the user's choice on and drops every hold.
    if (before) {
        userChoice_ = false;
    } else {
        // The click makes this program drive the lighting, whoever held it.
        userChoice_ = true;
        holders_.clear();
    }
    LightControlMaybeChanged(before);
}

void CCompanionHub::LightControlMaybeChanged(bool before) {
    const bool now = LightControl();
    // Only real changes of the effective value go out. For example, a second holder taking control
    // while one already holds it notifies nobody.
    if (now == before) {
        return;
    }
    // While asleep, devices are not told; Resume later sends them the effective value.
    if (awake_) {
        PassLightControl(now);
    }
    if (listener_) {
        listener_(now);
    }
}

void CCompanionHub::AnnounceLightControl() {
    // Sends the value unconditionally, unlike LightControlMaybeChanged.
    if (awake_) {
        PassLightControl(LightControl());
    }
    if (listener_) {
        listener_(LightControl());
    }
}

void CCompanionHub::PassLightControlTo(int entry) {
    if (DeviceOf(entry) == nullptr) {
        return;
    }
    // A device that appears while the machine is asleep is told off.
    const bool on = awake_ && LightControl();
    std::shared_ptr<CTavrenixUSBDevice> device =
        manager_.Entries()[static_cast<std::size_t>(entry)].device;
    device->Commands().Submit([device, on](CommandContext&) { return device->SetLightControl(on); },
                              loop_, [](std::optional<int>) {});
}

void CCompanionHub::PassLightControl(bool on, std::function<void()> allTaken) {
    // Counted on the loop: the last device to take the value runs allTaken.
    auto left = std::make_shared<std::size_t>(0);
    auto done = std::make_shared<std::function<void()>>(std::move(allTaken));
    for (const SelectorEntry& e : manager_.Entries()) {
        std::shared_ptr<CTavrenixUSBDevice> device = e.device;
        if (!device) {
            continue;
        }
        ++*left;
        const bool submitted = device->Commands().Submit(
            [device, on](CommandContext&) { return device->SetLightControl(on); }, loop_,
            [left, done](std::optional<int>) {
                if (--*left == 0 && *done) {
                    (*done)();
                }
            });
        // A refused submission never completes, so its count is taken back. With three devices and
        // one refusal, left ends at 2, and the second completion runs allTaken.
        if (!submitted) {
            --*left;
        }
    }
    // Covers having no devices, or having every submission refused: allTaken then runs here at
    // once.
    if (*left == 0 && *done) {
        (*done)();
    }
}

void CCompanionHub::Suspend(std::function<void()> taken) {
    // Cleared before passing false, so control changes during sleep are recorded but not sent to
    // devices.
    awake_ = false;
    PassLightControl(false, std::move(taken));
}

void CCompanionHub::Resume() {
    awake_ = true;
    PassLightControl(LightControl());
}

// --- Service tool and installer ---------------------------------------------------------------

std::vector<SupportedDevice> CCompanionHub::SupportedDevicesOf(
    std::span<const DeviceOptionRow> rows) {
    std::vector<SupportedDevice> out;
    // Rows beyond kRecordRowLimit are dropped, the same cap SupportedDeviceRecord applies.
    for (const DeviceOptionRow& row : rows.first(std::min(rows.size(), kRecordRowLimit))) {
        out.push_back(
            SupportedDevice{row.vendorId, row.productId, static_cast<std::uint32_t>(row.kind)});
    }
    return out;
}

std::vector<SupportedDevice> CCompanionHub::SupportedDevices() {
    return SupportedDevicesOf(kDeviceOptionRows);
}

CCompanionHub::Record CCompanionHub::SupportedDeviceRecord(std::span<const SupportedDevice> rows) {
    Record record{};
    std::size_t at = 0;
    // Writes each value little-endian, low byte first: 0x0102 becomes 02 01 00 00. at advances 4
    // bytes per call.
    auto put = [&record, &at](std::uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            record[at++] = static_cast<std::uint8_t>(value >> (8 * b));
        }
    };
    // More rows than the record holds are left out; the count says how many were written.
    const std::size_t count = std::min(rows.size(), kRecordRowLimit);
    // Four header integers and the count make 5 integers; each row adds 3. So 83 rows fill 254
    // integers, 1016 bytes, and Record{} leaves the rest zero.
    for (const std::uint32_t head : {2U, 3U, 0U, 2U}) {
        put(head);
    }
    put(static_cast<std::uint32_t>(count));
    for (const SupportedDevice& row : rows.first(count)) {
        put(row.vendorId);
        put(row.productId);
        put(row.kind);
    }
    return record;
}

bool CCompanionHub::ReportInstallProgress(int code, int value) {
    // The code is passed through unchecked; after shutdown, or with no sink set, the report is
    // refused.
    if (shuttingDown_ || !installer_) {
        return false;
    }
    return installer_(code, value);
}

}  // namespace q417
