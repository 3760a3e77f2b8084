/*
 * Runs a device manager on its own event loop for the command-line tool and turns the manager's
 * observer callbacks into state that command threads can wait on. Start builds the light worker
 * and the manager on the loop, and Stop tears them down there before ending the loop. Manager
 * events and device states arrive on the loop thread. They update the pending and unsynced entry
 * sets, the per-entry snapshots and a capped event log under one mutex, then wake one condition
 * variable. Command threads block on that variable through WaitSettled, WaitForChangeAfter and the
 * snapshot waits, each within a time bound.
 */
#include "cli/CliSession.h"

#include <sstream>

#include "cli/DeviceViews.h"
#include "devices/DeviceLightParticipant.h"
#include "emulator/DemoBus.h"
#include "emulator/EmulatedHidBus.h"
#include "platform/Folders.h"
#include "transport/DeviceIdentity.h"

namespace q417::cli {

using Type = DeviceManagerEvent::Type;

CliSession::CliSession(std::shared_ptr<IHidBackend> backend,
                       std::shared_ptr<emu::EmulatedHidBus> demoBus, bool useUdev)
    : backend_(std::move(backend)), demoBus_(std::move(demoBus)), useUdev_(useUdev) {}

CliSession::~CliSession() {
    Stop();
}

bool CliSession::Start(std::string* error) {
    if (started_) {
        return true;
    }
    if (!loop_.Start()) {
        if (error != nullptr) {
            *error = "the event loop could not be started";
        }
        return false;
    }
    // Set before the manager is built, so a later failure still leaves Stop something to tear
    // down.
    started_ = true;
    syncLight_ = std::make_unique<CSyncLightWorker>();
    DeviceManagerOptions options;
    options.backend = backend_;
    options.useUdev = useUdev_;
    if (demoBus_) {
        // The demo's keyboard and pad are known only through the rows it appends.
        options.extraRowsFile = DefaultDataFolder() + emu::kDemoRowsFile;
    }
    // PostAndWait blocks until the lambda has run on the loop thread; false means the loop refused
    // the task and manager_ stays null.
    bool ran = loop_.PostAndWait([&] {
        manager_ = std::make_unique<CDeviceManager>(loop_, options);
        manager_->SetObserver(this);
        manager_->Start();
    });
    if (!ran || !manager_) {
        if (error != nullptr) {
            *error = "the device manager could not be started";
        }
        return false;
    }
    if (demoBus_) {
        // The emulated bus has no udev: its own plug events wake detection at once.
        CDeviceManager* manager = manager_.get();
        // The raw pointer stays valid because Stop removes this listener before the manager is
        // destroyed.
        busListener_ = demoBus_->AddChangeListener([manager] { manager->Wake(); });
    }
    return true;
}

void CliSession::Stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    // The listener goes first, so a plug on the bus cannot wake a manager that is being destroyed.
    if (demoBus_ && busListener_ >= 0) {
        demoBus_->RemoveChangeListener(busListener_);
        busListener_ = -1;
    }
    // The manager lives on the loop: it is stopped and destroyed there, then the loop ends.
    loop_.PostAndWait([&] {
        if (manager_) {
            // Clearing the observer keeps callbacks from reaching this session during teardown.
            manager_->SetObserver(nullptr);
            // The worker lets go of the devices first, so they end with the manager, here.
            syncLight_.reset();
            manager_.reset();
        }
    });
    loop_.Stop(kStopBound);
    // Both are already null when the loop ran the task; resetting null pointers does nothing.
    syncLight_.reset();
    manager_.reset();  // only when the loop refused the task above
}

// --- Settling ------------------------------------------------------------------------------------

bool CliSession::SettledLocked() const {
    // Called with mutex_ held.
    return activated_ && pending_.empty() && visibleUnsynced_.empty();
}

bool CliSession::WaitSettled(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return SettledLocked(); });
}

bool CliSession::WaitForChangeAfter(std::size_t sequence, std::chrono::milliseconds bound) {
    // One deadline covers both waits, so the total stays within bound: with 5000 ms and a change
    // after 1200 ms, settling gets about 3800 ms.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    {
        std::unique_lock lock(mutex_);
        // lastChangeSequence_ is the change's sequence plus one. If EventCount was 10 before a
        // plug, the arrival's sequence is at least 10 and the stored value at least 11, which is
        // greater than 10; an older change at 9 stores exactly 10 and does not count.
        if (!changed_.wait_until(lock, deadline, [&] { return lastChangeSequence_ > sequence; })) {
            return false;
        }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamped so a passed deadline still checks the settled state once.
    return WaitSettled(std::max(left, std::chrono::milliseconds(0)));
}

// Keeps track of which entries still have a synchronisation coming, so that commands read the
// device only after the manager has finished with it. Runs on the loop thread.
void CliSession::UpdatePending(const DeviceManagerEvent& event) {
    // Runs with mutex_ held; manager_ is dereferenced unchecked because OnManagerEvent returns
    // early when it is null.
    const CDeviceManager& m = *manager_;
    switch (event.type) {
        case Type::Activation:
            activated_ = true;
            break;
        case Type::Arrived:
        case Type::Removed: {
            // Only command-interface rows with a slot affect pending entries.
            if (event.row.role != kRoleCommand || event.slot < 0) {
                break;
            }
            const auto slot = static_cast<std::size_t>(event.slot);
            const int entry = m.EntryForSlot(slot);
            if (entry < 0) {
                break;
            }
            // A receiver whose partner cable is in changes nothing; a cable coming or going
            // while the receiver is in moves the mouse (a switch and a synchronisation follow).
            const bool receiver = IsReceiverKind(event.row.kind);
            const bool partner = m.PartnerConnected(slot);
            if (event.type == Type::Arrived) {
                if (!(receiver && partner)) {
                    pending_.insert(entry);
                }
            } else if (!receiver && partner) {
                pending_.insert(entry);
            } else if (!receiver || !partner) {
                pending_.erase(entry);
            }
            break;
        }
        case Type::ConnectionSwitched:
            // A result of 1 keeps the entry waiting; any other result ends its wait.
            if (event.result == 1) {
                pending_.insert(event.entry);
            } else {
                pending_.erase(event.entry);
            }
            break;
        case Type::Synchronised:
            pending_.erase(event.entry);
            // operator[] starts an entry's count at zero.
            ++syncCount_[event.entry];
            break;
        case Type::Reachability:
            // An entry that turned unreachable no longer waits for a synchronisation.
            if (!event.flag) {
                pending_.erase(event.entry);
            }
            break;
        default:
            break;
    }
    // Rebuilt from all entries after every event, so an entry that becomes visible later is
    // tracked from then on.
    visibleUnsynced_.clear();
    for (const SelectorEntry& e : m.Entries()) {
        if (e.visible && syncCount_[e.index] == 0) {
            visibleUnsynced_.insert(e.index);
        }
    }
}

void CliSession::OnManagerEvent(const DeviceManagerEvent& event) {
    if (!manager_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        UpdatePending(event);
        // A device's notification interface comes and goes with it; the command interface is
        // what the manager acts on.
        if ((event.type == Type::Arrived || event.type == Type::Removed) &&
            event.row.role == kRoleCommand) {
            // Record will use nextSequence_ for this event, so this stores its sequence plus one.
            lastChangeSequence_ = nextSequence_ + 1;
        }
    }
    // Notified outside the lock so waiters can take it at once.
    changed_.notify_all();
    // Runs for every event, EntriesChanged included, before that kind returns without being
    // recorded.
    UpdateLightParticipants();
    if (event.type == Type::EntriesChanged) {
        return;  // watch reports what changed the entries, not the change itself
    }
    SessionEvent e;
    e.event = event;
    // Events without an entry carry a negative index and keep an empty name.
    if (event.entry >= 0 && static_cast<std::size_t>(event.entry) < manager_->Entries().size()) {
        const SelectorEntry& entry = manager_->Entries()[static_cast<std::size_t>(event.entry)];
        e.entryName = entry.name;
        e.entryVisible = entry.visible;
    }
    Record(std::move(e));
}

void CliSession::UpdateLightParticipants() {
    if (!syncLight_) {
        return;
    }
    CSyncLightWorker::Participants participants = DeviceLightParticipants(manager_->Entries());
    std::vector<const CTavrenixUSBDevice*> devices;
    for (const auto& p : participants) {
        devices.push_back(ParticipantDevice(*p));
    }
    // Comparing device pointer lists skips handing the worker an unchanged set.
    if (devices == lightDevices_) {
        return;
    }
    const bool wasAllowed = lightDevices_.size() >= 2;
    lightDevices_ = std::move(devices);
    syncLight_->SetParticipants(std::move(participants));
    // Synchronised lighting needs two devices to keep in step: with fewer, each runs its own.
    if (wasAllowed && lightDevices_.size() < 2) {
        syncLight_->EndAll();
    }
}

void CliSession::OnDeviceState(int entry, const DeviceSnapshot& snapshot) {
    {
        std::lock_guard lock(mutex_);
        lastSnapshot_[entry] = snapshot;
        // Stamps the entry with the global counter: the third state reported overall stores 3.
        snapshotCount_[entry] = ++stateCount_;
    }
    // Snapshot waiters are woken even when the summary text repeats.
    changed_.notify_all();
    std::string text = StateSummary(snapshot);
    // A snapshot with no keyboard, pad or mouse records nothing.
    if (text.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        std::string& last = lastState_[entry];
        // An entry repeating its last summary adds no event.
        if (last == text) {
            return;
        }
        last = text;
    }
    SessionEvent e;
    e.isState = true;
    e.event.entry = entry;
    e.stateText = std::move(text);
    if (manager_ && entry >= 0 && static_cast<std::size_t>(entry) < manager_->Entries().size()) {
        const SelectorEntry& s = manager_->Entries()[static_cast<std::size_t>(entry)];
        e.entryName = s.name;
        e.entryVisible = s.visible;
    }
    Record(std::move(e));
}

bool CliSession::WaitForSnapshot(const std::function<bool(const DeviceSnapshot&)>& accept,
                                 std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] {
        // accept runs under mutex_ for each entry's latest snapshot; any single match ends the
        // wait.
        for (const auto& [entry, snapshot] : lastSnapshot_) {
            if (accept(snapshot)) {
                return true;
            }
        }
        return false;
    });
}

bool CliSession::WaitForSnapshotAfter(std::size_t count,
                                      const std::function<bool(const DeviceSnapshot&)>& accept,
                                      std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] {
        for (const auto& [entry, snapshot] : lastSnapshot_) {
            // With count 7 taken before an action, only snapshots stamped 8 or later are
            // considered. Both maps are filled together in OnDeviceState.
            if (snapshotCount_[entry] > count && accept(snapshot)) {
                return true;
            }
        }
        return false;
    });
}

std::size_t CliSession::StateCount() {
    std::lock_guard lock(mutex_);
    return stateCount_;
}

std::optional<DeviceSnapshot> CliSession::LastSnapshot(int entry) {
    std::lock_guard lock(mutex_);
    auto it = lastSnapshot_.find(entry);
    // Returns a copy, so the caller holds nothing inside the map.
    return it == lastSnapshot_.end() ? std::nullopt : std::optional<DeviceSnapshot>(it->second);
}

void CliSession::Record(SessionEvent e) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Sequences keep rising after trimming, so readers can tell dropped events by the gap.
        e.sequence = nextSequence_++;
        events_.push_back(std::move(e));
        // At 4097 events, the oldest 1024 are dropped, leaving 3073.
        if (events_.size() > kEventLogLimit) {
            events_.erase(events_.begin(),
                          events_.begin() + static_cast<std::ptrdiff_t>(kEventLogLimit / 4));
        }
        // The hook is copied under the lock and called outside it, so it can call back into
        // EventsFrom without deadlocking.
        hook = hook_;
    }
    changed_.notify_all();
    if (hook) {
        hook();
    }
}

std::vector<SessionEvent> CliSession::EventsFrom(std::size_t from) {
    std::lock_guard lock(mutex_);
    std::vector<SessionEvent> out;
    for (const SessionEvent& e : events_) {
        if (e.sequence >= from) {
            out.push_back(e);
        }
    }
    return out;
}

std::size_t CliSession::EventCount() {
    std::lock_guard lock(mutex_);
    // This is the next sequence, not the number kept, so it serves as a cursor for EventsFrom and
    // WaitForChangeAfter.
    return nextSequence_;
}

void CliSession::SetEventHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

// Only the first kind present is summarised, in the order keyboard, pad, mouse; the result is
// empty when there is none.
std::string StateSummary(const DeviceSnapshot& snapshot) {
    std::ostringstream s;
    const LightState& l = snapshot.light;
    // Counted from 1, as the window counts them.
    if (snapshot.keyboard) {
        s << "profile " << snapshot.keyboard->currentProfile + 1 << ", "
          << KeyboardSettingsText(snapshot.keyboard->page) << ", effect " << int{l.effect}
          << ", custom group " << snapshot.keyboard->customGroup;
        return s.str();
    }
    if (snapshot.pad) {
        s << "profile " << snapshot.pad->currentProfile + 1 << ", effect " << int{l.effect}
          << ", brightness " << int{l.brightness} << ", speed " << int{l.speed} << ", colour "
          << ColourText(l.red, l.green, l.blue);
        return s.str();
    }
    if (!snapshot.mouse) {
        return {};
    }
    const MouseSnapshot& m = *snapshot.mouse;
    s << "profile " << m.currentProfile + 1 << ", stage " << m.activeStage + 1 << ", DPI";
    // Only present stages are listed, disabled ones marked: stages 400 on and 800 off at profile
    // 0, stage 0 give "profile 1, stage 1, DPI 400 800(off)".
    for (std::size_t i = 0; i < m.page.stages.size(); ++i) {
        const DpiStageView& v = m.page.stages[i];
        if (v.present) {
            s << ' ' << v.dpi << (v.enableChecked ? "" : "(off)");
        }
    }
    return s.str();
}

}  // namespace q417::cli
