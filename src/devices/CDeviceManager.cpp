/*
 * Keeps the selector's device entries in step with hot-plugged HID interfaces and drives each
 * device's periodic work. Start creates entries for the first two option rows and starts the
 * hotplug monitor and the detection thread. Arrival and removal handlers record each slot's path,
 * create a device object when no entry matches, and open or close its command or notification
 * interface. When cable and receiver are both present, they switch the device between them. Work
 * runs on each device's command thread through SubmitTo, with results back on the owner's loop,
 * where per-entry timers chain synchronise, power, link-watch and render steps. Entries only grow
 * until Stop clears them: they are hidden rather than removed.
 */
#include "devices/CDeviceManager.h"

#include <algorithm>
#include <cstdio>

#include "devices/CTavrenixHS6533Device.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "platform/Folders.h"
#include "platform/Trace.h"
#include "transport/CommandResult.h"
#include "transport/Commands.h"
#include "transport/HotplugMonitor.h"

namespace q417 {

using namespace std::chrono_literals;

namespace {

// Delay between opening an interface and its first synchronise.
constexpr auto kSyncDelay = 50ms;
// Retry interval for synchronise while a receiver's link check fails.
constexpr auto kLinkRetryDelay = 2000ms;
constexpr auto kPowerDelay = 50ms;
// Power polling period for battery devices once the first reading (after kPowerDelay) is done.
constexpr auto kPowerPeriod = 3000ms;
// Link watch starts 2 s after a synchronise or switch, then repeats every kLinkWatchPeriod while
// wireless.
constexpr auto kLinkWatchFirst = 2000ms;
constexpr auto kLinkWatchPeriod = 3000ms;
// Render ticks: 10 ms on cable is 100 per second, 50 ms on a receiver is 20 per second.
constexpr auto kRenderCable = 10ms;
constexpr auto kRenderReceiver = 50ms;
// Up to 26 checks with 25 waits of 50 ms between them, about 1.25 s of waiting in all.
constexpr int kLinkProbeAttempts = 26;
constexpr auto kLinkProbeInterval = 50ms;
constexpr int kLinkProbeTimerId = 2001;

bool SameEight(const DeviceIdentity& a, const DeviceIdentity& b) {
    // Compares eight identity fields. Partner fields and anything else in DeviceIdentity are not
    // compared.
    return a.vendorId == b.vendorId && a.productId == b.productId &&
           a.interfaceNumber == b.interfaceNumber && a.collectionNumber == b.collectionNumber &&
           a.kind == b.kind && a.role == b.role && a.usagePage == b.usagePage && a.usage == b.usage;
}

bool IsMouseRowKind(int kind) {
    // Cable and receiver mouse rows both map to the single mouse device kind in CreateDevice.
    return kind == kKindMouseCable || kind == kKindMouseReceiver;
}

// The receiver's link is asked up to 26 times, 50 ms apart, on the device's own thread and
// timers, so neither the owner's loop nor the command thread sleeps through it.
class LinkProbe : public std::enable_shared_from_this<LinkProbe> {
public:
    using Done = std::function<void(bool)>;
    LinkProbe(CTavrenixUSBDevice& device, Done done) : device_(device), done_(std::move(done)) {}

    void Step() {
        // Ends as soon as the link answers 1. The first Step runs inside the submitted switch
        // work; later steps run from the device loop's timers.
        if (device_.CheckLink() == 1) {
            Finish(true);
            return;
        }
        Trace("获取2.4G模式失败");
        // Gives up after the 26th failure, or at once when the command channel has closed
        // meanwhile.
        if (++attempts_ >= kLinkProbeAttempts || device_.CommandChannel().IsOpen() == 0) {
            Finish(false);
            return;
        }
        // The timer lambda holds self, keeping the probe alive between steps once the creator's
        // pointer is gone.
        auto self = shared_from_this();
        device_.Commands().Loop().StartTimer(TimerKey{owner_, kLinkProbeTimerId},
                                             kLinkProbeInterval, [self] { self->Step(); });
    }

private:
    void Finish(bool ok) {
        // Power status is read after every probe, successful or not, before done_ runs.
        Trace("获取2");
        device_.UpdatePowerStatus();
        done_(ok);
    }

    CTavrenixUSBDevice& device_;
    Done done_;
    int attempts_ = 0;
    // Each probe gets its own owner id, so probes on different devices never share a timer key.
    TimerOwnerId owner_ = EventLoop::NewTimerOwner();
};

std::unique_ptr<CTavrenixUSBDevice> MakeDeviceObject(int deviceKind, const std::string& name,
                                                     DeviceOptions options,
                                                     const DeviceLayoutRow& layout) {
    // The LED count comes from the layout row. Unknown device kinds return null, which makes
    // CreateDevice fail.
    options.ledCount = static_cast<std::size_t>(layout.lightEntries);
    switch (deviceKind) {
        case kDeviceKindMouse:
            return std::make_unique<CTavrenixMouseDevice>(name, options);
        case kDeviceKindKeyboard:
            return std::make_unique<CTavrenixKeyboardDevice>(name, options);
        case kDeviceKindMousePad:
            return std::make_unique<CTavrenixMousePadDevice>(name, options);
        case kDeviceKindHeadset:
            return std::make_unique<CTavrenixHS6533Device>(name, options);
        default:
            return nullptr;
    }
}

}  // namespace

// Indexed in parallel with entries_: states_[i] belongs to entries_[i].
struct CDeviceManager::EntryState {
    explicit EntryState(EventLoop& loop) : timers(loop) {}
    TimerScope timers;
    // Owned here; the device receives a shared pointer to it through SetObserver.
    std::shared_ptr<IDeviceObserver> observer;
};

// Forwards a device's page traffic to the manager's owner, tagged with the entry.
class CDeviceManager::EntryObserver : public IDeviceObserver {
public:
    EntryObserver(CDeviceManager& manager, int entry)
        : manager_(manager), entry_(entry), alive_(manager.alive_) {}
    void OnDeviceStateChanged(const DeviceSnapshot& s) override {
        if (alive_.lock() && manager_.observer_ != nullptr) {
            manager_.observer_->OnDeviceState(entry_, s);
        }
    }
    void OnLightColoursChanged() override {
        if (alive_.lock() && manager_.observer_ != nullptr) {
            manager_.observer_->OnLightColoursChanged(entry_);
        }
    }
    void OnDeviceNotice(DeviceNotice notice, int wParam, int lParam) override {
        if (!alive_.lock()) {
            return;
        }
        // Reset requests are handled by the manager and never reach the observer as a notice.
        if (notice == DeviceNotice::ResetRequested) {
            manager_.RunDeviceResetRequest(entry_);
            return;
        }
        DeviceManagerEvent e;
        e.type = DeviceManagerEvent::Type::Notice;
        e.entry = entry_;
        e.notice = notice;
        e.wParam = wParam;
        e.lParam = lParam;
        manager_.Emit(e);
    }

private:
    CDeviceManager& manager_;
    int entry_;
    std::weak_ptr<bool> alive_;
};

CDeviceManager::CDeviceManager(EventLoop& loop, DeviceManagerOptions options)
    : loop_(loop), options_(std::move(options)) {
    // The devices talk through the same bus the manager detects on.
    options_.deviceOptions.backend = options_.backend;
}

CDeviceManager::~CDeviceManager() {
    Stop();
}

// A second Start returns true without reloading rows. The result is false only when extra rows
// failed to append; devices still start.
bool CDeviceManager::Start(std::string* warning) {
    if (started_) {
        return true;
    }
    started_ = true;
    bool rowsOk = true;
    if (!options_.extraRowsFile.empty()) {
        std::string error;
        if (!slots_.AppendRowsFromFile(options_.extraRowsFile, &error)) {
            rowsOk = false;
            Trace("identification rows not appended: " + error);
            if (warning != nullptr) {
                *warning = error;
            }
        }
    }
    // Both mice exist from the start, hidden until they are found.
    for (int option = 0; option < 2; ++option) {
        // The first two option rows are created here even before any interface arrives; their
        // entries stay hidden until opened.
        const DeviceOptionRow& o = kDeviceOptionRows[static_cast<std::size_t>(option)];
        int row = slots_.FindRow(o.vendorId, o.productId, static_cast<uint16_t>(o.kind),
                                 static_cast<uint16_t>(o.sub));
        if (row >= 0) {
            CreateDevice(o.kind, row, o.sub);
        }
    }
    StartHotplugMonitor();
    // The detection thread runs DetectionLoop until its stop token is set.
    detection_.Start([this](std::stop_token stop) { DetectionLoop(std::move(stop)); });
    return rowsOk;
}

void CDeviceManager::Stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    // Wake is handed to Stop together with kStopBound.
    detection_.Stop(kStopBound, [this] { Wake(); });
    hotplug_.reset();
    hotplugLive_ = false;
    states_.clear();
    for (SelectorEntry& e : entries_) {
        // Each device is shut down while entries_ still holds it; the entries are cleared
        // afterwards.
        e.device->Shutdown();
    }
    alive_ = std::make_shared<bool>(true);  // results still queued for the old devices are dropped
    entries_.clear();
}

// --- Identities --------------------------------------------------------------------------------

std::optional<DeviceIdentity> CDeviceManager::LookupIdentity(std::size_t slot) const {
    // Maps a slot to the identity entries store. A notification row maps to its command row, and a
    // receiver row with a mutual partner maps to that partner. For example, receiver row 5 with
    // partner 3, where row 3's partner is 5, yields row 3, so cable and receiver find one entry.
    auto row = slots_.Row(slot);
    if (!row) {
        return std::nullopt;
    }
    int index = static_cast<int>(slot);
    if (row->role == kRoleNotification) {
        index = slots_.FindRow(row->vendorId, row->productId, row->kind, kRoleCommand);
        if (index < 0) {
            return std::nullopt;
        }
        row = slots_.Row(static_cast<std::size_t>(index));
    }
    if (IsReceiverKind(row->kind) && row->hasPartner != 0) {
        auto partner = slots_.Row(row->partnerIndex);
        // The partnership must point both ways; a one-sided link keeps the row's own identity.
        if (partner && partner->partnerIndex == index) {
            return partner;
        }
    }
    return row;
}

int CDeviceManager::EntryForIdentity(const DeviceIdentity& id) const {
    for (const SelectorEntry& e : entries_) {
        // Linear search; the first entry with the same eight fields wins.
        if (SameEight(e.identity, id)) {
            return e.index;
        }
    }
    return -1;
}

int CDeviceManager::EntryForSlot(std::size_t slot) const {
    auto id = LookupIdentity(slot);
    return id ? EntryForIdentity(*id) : -1;
}

bool CDeviceManager::DeviceExists(std::size_t slot) const {
    return EntryForSlot(slot) >= 0;
}

bool CDeviceManager::PartnerConnected(std::size_t slot) const {
    auto row = slots_.Row(slot);
    if (!row || row->hasPartner == 0) {
        return false;
    }
    auto partnerRow = slots_.Row(row->partnerIndex);
    // Connected means the mutual partner slot currently has a recorded path.
    if (!partnerRow || partnerRow->partnerIndex != slot) {
        return false;
    }
    return !ShownPath(row->partnerIndex).empty();
}

std::string CDeviceManager::ShownPath(std::size_t slot) const {
    // A slot that has never arrived, or was removed, yields an empty path.
    return slot < shownPaths_.size() ? shownPaths_[slot] : std::string();
}

// --- Arrival and removal -----------------------------------------------------------------------

void CDeviceManager::OnInterfaceArrived(std::size_t slot, const std::string& path) {
    if (slot >= slots_.Size()) {
        return;
    }
    // The handlers work on the slots as the events have told them, in order, never on the
    // worker's live list: it may already hold later changes whose events are still queued, and
    // acting on those out of order left a mouse on a receiver that was gone.
    if (shownPaths_.size() < slots_.Size()) {
        // Grows when rows are appended after the first arrivals.
        shownPaths_.resize(slots_.Size());
    }
    shownPaths_[slot] = path;
    DeviceIdentity row = *slots_.Row(slot);
    // The device's command-row index is looked up for every role, so a notification interface's
    // arrival can still create the device.
    int d = slots_.FindRow(row.vendorId, row.productId, row.kind, kRoleCommand);
    DeviceManagerEvent arrived;
    arrived.type = DeviceManagerEvent::Type::Arrived;
    arrived.slot = static_cast<int>(slot);
    arrived.row = row;
    arrived.path = path;
    if (d < 0) {
        // Appended rows may have no command row for this device: nothing to create.
        Trace("no command row for the interface in slot " + std::to_string(slot));
        Emit(arrived);
        return;
    }
    // Checked before creation, so a second interface of an existing device does not add a
    // duplicate entry.
    const bool exists = DeviceExists(slot);
    switch (row.kind) {
        case kKindMouseCable:
        case kKindMouseReceiver:
            Trace("添加一个鼠标设备");
            break;
        case kKindKeyboardCable:
        case kKindKeyboardReceiver:
            Trace("添加一个键盘设备");
            break;
        case kKindMousePad:
            Trace("添加一个鼠标垫设备");
            break;
        default:
            break;
    }
    // A failed creation is only traced. OpenDevice then finds no entry and returns, while the
    // Arrived event still goes out.
    if (!exists && !CreateDevice(row.kind, d, 0)) {
        Trace("no device object for the interface in slot " + std::to_string(slot));
    }
    // The order is open, then Arrived, then EntriesChanged, so observers see the interface already
    // opened.
    OpenDevice(slot);
    Emit(arrived);
    EntriesChanged();
}

void CDeviceManager::OnInterfaceRemoved(std::size_t slot, const std::string& path) {
    if (slot >= slots_.Size()) {
        return;
    }
    // A removal must carry the path this slot was last recorded with. A removal for an interface
    // that a newer arrival replaced is ignored.
    if (ShownPath(slot) != path) {
        return;  // not the interface this slot was last reported with
    }
    shownPaths_[slot].clear();
    DeviceManagerEvent removed;
    removed.type = DeviceManagerEvent::Type::Removed;
    removed.slot = static_cast<int>(slot);
    removed.row = *slots_.Row(slot);
    removed.path = path;
    // Closed before the Removed event is emitted.
    CloseDevice(slot, path);
    Emit(removed);
    EntriesChanged();
}

void CDeviceManager::OnActivation() {
    activated_ = true;
    DeviceManagerEvent e;
    e.type = DeviceManagerEvent::Type::Activation;
    Emit(e);
    EntriesChanged();
}

// --- Devices -----------------------------------------------------------------------------------

bool CDeviceManager::CreateDevice(int kind, int rowIndex, int sub) {
    // FindRow's -1 lands here as a failure.
    if (rowIndex < 0) {
        return false;
    }
    auto rowOpt = slots_.Row(static_cast<std::size_t>(rowIndex));
    if (!rowOpt) {
        return false;
    }
    DeviceIdentity identity = *rowOpt;
    int deviceKind = kind;
    // A device reached through its receiver is the device of its cable row: the same option
    // row, entry and profile, whichever way it is plugged first. A keyboard seen on its receiver
    // alone would otherwise find no option row and never get an entry.
    if (IsMouseRowKind(kind)) {
        deviceKind = kDeviceKindMouse;
    } else if (IsKeyboardKind(static_cast<uint16_t>(kind))) {
        deviceKind = kDeviceKindKeyboard;
    }
    // The receiver's partner row supplies the identity used for the option lookup and the entry.
    // The device itself gets the row it was created from, at SetIdentity below.
    if (IsReceiverKind(static_cast<uint16_t>(kind)) && identity.hasPartner != 0) {
        auto partner = slots_.Row(identity.partnerIndex);
        if (partner) {
            identity = *partner;
        }
    }
    int option = FindOptionRow(identity.vendorId, identity.productId, deviceKind, sub);
    if (option < 0) {
        return false;
    }
    const DeviceOptionRow& o = kDeviceOptionRows[static_cast<std::size_t>(option)];
    const DeviceLayoutRow& layout = kDeviceLayoutRows[static_cast<std::size_t>(option)];
    std::string name(o.deviceName);
    std::shared_ptr<CTavrenixUSBDevice> device =
        MakeDeviceObject(deviceKind, name, options_.deviceOptions, layout);
    if (!device) {
        return false;
    }
    // The index is the entry's position. It stays valid because entries are only appended until
    // Stop.
    const int index = static_cast<int>(entries_.size());
    device->SetProfileId(ProfileIdFor(name));
    device->SetDeviceName(name);
    device->SetIdentity(*rowOpt);
    device->SetDeviceIndex(o.deviceIndex);
    device->SetLightConfigName(std::string(layout.lightConfigName));
    device->SetOptionIndex(index);
    device->SetWindowHidden(!options_.showsPicture);

    auto state = std::make_unique<EntryState>(loop_);
    // The observer tags every device callback with this index.
    state->observer = std::make_shared<EntryObserver>(*this, index);
    device->SetObserver(state->observer, &loop_);

    SelectorEntry entry;
    entry.index = index;
    entry.kind = o.kind;
    entry.sub = o.sub;
    entry.name = name;
    entry.optionRow = option;
    entry.battery = layout.battery;
    entry.identity = identity;
    entry.device = std::move(device);
    entries_.push_back(std::move(entry));
    // Pushed together with the entry, keeping states_ parallel to entries_.
    states_.push_back(std::move(state));
    return true;
}

void CDeviceManager::OpenDevice(std::size_t slot) {
    auto rowOpt = slots_.Row(slot);
    // Needs a recorded path; a slot already removed opens nothing.
    if (!rowOpt || ShownPath(slot).empty()) {
        return;
    }
    const DeviceIdentity row = *rowOpt;
    const std::string path = ShownPath(slot);
    const int e = EntryForSlot(slot);
    // Notification interfaces attach only to an existing entry and never start timers.
    if (row.role == kRoleNotification) {
        if (e >= 0) {
            entries_[static_cast<std::size_t>(e)].device->OpenNotificationInterface(path, row.kind);
        }
        return;
    }
    // With both connections present, only the cable's arrival moves the device to it. A receiver
    // arriving while the cable is in use changes nothing.
    if (PartnerConnected(slot)) {
        if (!IsReceiverKind(row.kind)) {
            SwitchConnection(slot);
        }
        return;
    }
    if (e < 0) {
        return;
    }
    SelectorEntry& entry = entries_[static_cast<std::size_t>(e)];
    // Already open through another interface: nothing to do.
    if (entry.device->CommandChannel().IsOpen() != 0) {
        return;
    }
    const bool receiver = IsReceiverKind(row.kind);
    DeviceIdentity identity = row;
    if (receiver && row.hasPartner != 0) {
        if (auto partner = slots_.Row(row.partnerIndex)) {
            identity = *partner;
        }
    }
    // The entry's identity is set now on the loop; the device's own identity is set later on its
    // thread.
    entry.identity = identity;
    // The interface changes on the device's own thread, between two of its operations.
    SubmitTo(
        e,
        [receiver, path, identity](CTavrenixUSBDevice& device) {
            CReportChannel& channel = device.CommandChannel();
            // Checked again on the device thread, since an earlier submission may have opened the
            // channel meanwhile.
            if (channel.IsOpen() != 0) {
                return true;
            }
            // Interface A carries the cable, B the receiver; SwitchConnection uses the same split.
            CHidInterface& hid = receiver ? channel.InterfaceB() : channel.InterfaceA();
            if (!hid.Open(path, true, true, true, false)) {
                Trace("command interface not opened: " + hid.LastOpenErrorText());
                return false;
            }
            channel.SetOpen(true);
            device.SetWireless(receiver);
            device.SetIdentity(identity);
            device.CommandInterfaceOpened();
            device.WakeLightWorker();
            return true;
        },
        [](std::optional<bool>) {});
    // A cable entry shows at once and is selected only if nothing else is visible. A receiver
    // entry stays hidden until a link check succeeds.
    if (!receiver) {
        ShowEntry(e, true, !AnyEntryVisible());
    }
    // The synchronise timer runs for both kinds; the render timer runs only when renderLights is
    // on, at the wired or wireless rate.
    StartTimer(e, kTimerSynchronise, kSyncDelay);
    if (options_.renderLights) {
        StartTimer(e, kTimerRender, receiver ? kRenderReceiver : kRenderCable);
    }
}

void CDeviceManager::CloseDevice(std::size_t slot, const std::string& path) {
    auto rowOpt = slots_.Row(slot);
    if (!rowOpt) {
        return;
    }
    const DeviceIdentity row = *rowOpt;
    const int e = EntryForSlot(slot);
    if (row.role == kRoleNotification) {
        if (e >= 0) {
            CTavrenixUSBDevice& device = *entries_[static_cast<std::size_t>(e)].device;
            CHidInterface& hid = IsReceiverKind(row.kind)
                                     ? device.NotificationChannel().InterfaceB()
                                     : device.NotificationChannel().InterfaceA();
            // Closes only when the removed path matches, or when the interface is not open anyway.
            if (hid.Path() == path || !hid.IsOpen()) {
                device.CloseNotificationInterface(row.kind);
            }
        }
        return;
    }
    if (IsMouseRowKind(row.kind)) {
        Trace("鼠标设备丢失");
    }
    // With a partner connected, removing the cable moves the device back to the receiver. Removing
    // the receiver while the cable serves changes nothing.
    if (PartnerConnected(slot)) {
        if (!IsReceiverKind(row.kind)) {
            SwitchConnection(slot);
        }
        return;
    }
    if (e < 0) {
        return;
    }
    CTavrenixUSBDevice& device = *entries_[static_cast<std::size_t>(e)].device;
    CReportChannel& channel = device.CommandChannel();
    CHidInterface& hid = IsReceiverKind(row.kind) ? channel.InterfaceB() : channel.InterfaceA();
    if (hid.IsOpen() && hid.Path() != path) {
        return;  // a stale removal: the interface was replaced since
    }
    // Closing here, not on the device's thread, ends a transfer in flight at once.
    channel.SetOpen(false);
    channel.InterfaceA().Close();
    channel.InterfaceB().Close();
    // Cancelling the entry's timers stops the synchronise, power, link and render chains.
    // HideEntry then moves the selection.
    states_[static_cast<std::size_t>(e)]->timers.CancelAll();
    HideEntry(e);
}

void CDeviceManager::SwitchConnection(std::size_t slot) {
    auto rowOpt = slots_.Row(slot);
    if (!rowOpt) {
        return;
    }
    const int e = EntryForSlot(slot);
    if (e < 0) {
        return;
    }
    SelectorEntry& entry = entries_[static_cast<std::size_t>(e)];
    // Called for the cable's slot: it arrived (the mouse goes to the cable) or it went away (the
    // mouse goes back to the receiver). The slot says which, whatever the device did before.
    const bool toCable = !ShownPath(slot).empty();
    // Takes the cable's own path, or the receiver partner's path when the cable is gone.
    const std::string newPath = toCable ? ShownPath(slot) : ShownPath(rowOpt->partnerIndex);
    const bool battery = entry.battery;
    // The probe's callback runs from device-loop timers, so it gets the alive flag and the loop
    // instead of touching the manager directly.
    std::weak_ptr<bool> alive = alive_;
    EventLoop* loop = &loop_;
    SubmitTo(
        e,
        [toCable, newPath, battery, alive, loop, this, e](CTavrenixUSBDevice& device) {
            CReportChannel& channel = device.CommandChannel();
            // Marked closed first, so no other operation uses a half-switched channel.
            channel.SetOpen(false);
            CHidInterface& target = toCable ? channel.InterfaceA() : channel.InterfaceB();
            target.Close();
            if (!toCable) {
                channel.InterfaceA().Close();  // the cable is gone
            }
            bool opened = target.Open(newPath, true, true, true, false);
            if (opened) {
                channel.SetOpen(true);
                device.SetWireless(!toCable);
                device.CommandInterfaceOpened();
                device.WakeLightWorker();
            }
            // Battery devices on the receiver probe the link before the link watch and synchronise
            // start; non-battery ones start both in the completion below.
            if (!toCable && opened && battery) {
                auto probe = std::make_shared<LinkProbe>(device, [alive, loop, this, e](bool) {
                    // Posted to the owner's loop, because timers and entries belong to it, not to
                    // the device thread.
                    loop->Post([alive, this, e] {
                        if (alive.lock()) {
                            StartTimer(e, kTimerLinkWatch, kLinkWatchFirst);
                            RunSynchroniseTimer(e);
                        }
                    });
                });
                probe->Step();
            }
            return opened;
        },
        [this, e, toCable, battery](std::optional<bool> opened) {
            DeviceManagerEvent ev;
            ev.type = DeviceManagerEvent::Type::ConnectionSwitched;
            ev.entry = e;
            ev.flag = !toCable;
            // result is 1 only when the interface opened; a missing result counts as a failure.
            ev.result = opened.value_or(false) ? 1 : 0;
            Emit(ev);
            if (!opened.value_or(false)) {
                return;
            }
            // On the cable, the link is taken as reachable without a check, and battery devices
            // start power polling 50 ms later.
            if (toCable) {
                StartTimer(e, kTimerSynchronise, kSyncDelay);
                OnReachability(e, true);
                if (battery) {
                    StartTimer(e, kTimerPower, kPowerDelay);
                }
            } else if (!battery) {
                StartTimer(e, kTimerLinkWatch, kLinkWatchFirst);
                RunSynchroniseTimer(e);
            }
        });
}

// --- Entry timers ------------------------------------------------------------------------------

void CDeviceManager::StartTimer(int entry, int id, std::chrono::milliseconds delay) {
    // Out-of-range entries, including all of them after Stop clears states_, start nothing.
    if (entry < 0 || static_cast<std::size_t>(entry) >= states_.size()) {
        return;
    }
    states_[static_cast<std::size_t>(entry)]->timers.Start(
        id, delay, [this, entry, id] { OnTimer(entry, id); });
}

void CDeviceManager::OnTimer(int entry, int id) {
    // Unknown ids are ignored.
    switch (id) {
        case kTimerRender:
            RunRenderTimer(entry);
            break;
        case kTimerSynchronise:
            RunSynchroniseTimer(entry);
            break;
        case kTimerPower:
            RunPowerTimer(entry);
            break;
        case kTimerLinkWatch:
            RunLinkWatch(entry);
            break;
        default:
            break;
    }
}

void CDeviceManager::RunRenderTimer(int entry) {
    CTavrenixUSBDevice& device = *entries_[static_cast<std::size_t>(entry)].device;
    // The render chain stops once the channel is closed; OpenDevice restarts it.
    if (device.CommandChannel().IsOpen() == 0) {
        return;
    }
    if (observer_ != nullptr) {
        observer_->OnLightColoursChanged(entry);
    }
    // The rate is chosen again on every tick, so a cable or receiver switch changes it.
    StartTimer(entry, kTimerRender, device.IsWireless() ? kRenderReceiver : kRenderCable);
}

void CDeviceManager::RunSynchroniseTimer(int entry) {
    struct Outcome {
        bool linkChecked = false;
        bool linkOk = false;
        int sync = 0;
        bool open = false;
        bool wireless = false;
    };
    SubmitTo(
        entry,
        [](CTavrenixUSBDevice& device) {
            Outcome o;
            o.wireless = device.IsWireless();
            // On a receiver the link is checked first; when it is down, Synchronise is skipped.
            if (o.wireless && device.CommandChannel().IsOpen() != 0) {
                o.linkChecked = true;
                o.linkOk = device.CheckLink() == 1;
                if (!o.linkOk) {
                    return o;
                }
            }
            o.sync = device.Synchronise();
            o.open = device.CommandChannel().IsOpen() != 0;
            return o;
        },
        [this, entry](std::optional<Outcome> result) {
            // No result means the work did not run, so nothing is rescheduled.
            if (!result) {
                return;
            }
            const SelectorEntry& e = entries_[static_cast<std::size_t>(entry)];
            // Link down: the entry is hidden and synchronise is retried every 2 s until the link
            // answers or the interface closes.
            if (result->linkChecked && !result->linkOk) {
                OnReachability(entry, false);
                StartTimer(entry, kTimerSynchronise, kLinkRetryDelay);
                return;
            }
            if (result->linkChecked) {
                OnReachability(entry, true);
            }
            DeviceManagerEvent ev;
            ev.type = DeviceManagerEvent::Type::Synchronised;
            ev.entry = entry;
            ev.result = result->sync;
            Emit(ev);
            // Power polling and the link watch begin only after a synchronise that got past the
            // link check.
            if (e.battery && result->open) {
                StartTimer(entry, kTimerPower, kPowerDelay);
            }
            if (result->wireless) {
                StartTimer(entry, kTimerLinkWatch, kLinkWatchFirst);
            }
        });
}

void CDeviceManager::RunPowerTimer(int entry) {
    SubmitTo(
        entry,
        [](CTavrenixUSBDevice& device) {
            device.UpdatePowerStatus();
            return device.CommandChannel().IsOpen() != 0;
        },
        [this, entry](std::optional<bool> open) {
            // Power polling continues every 3 s while the channel stays open on a battery device.
            if (open.value_or(false) && entries_[static_cast<std::size_t>(entry)].battery) {
                StartTimer(entry, kTimerPower, kPowerPeriod);
            }
        });
}

void CDeviceManager::RunLinkWatch(int entry) {
    struct Outcome {
        bool linkOk = false;
        bool keepWatching = false;
    };
    SubmitTo(
        entry,
        [](CTavrenixUSBDevice& device) {
            Outcome o;
            o.linkOk = device.CheckLink() == 1;
            // keepWatching goes false once the device is wired or closed, which ends the chain.
            o.keepWatching = device.IsWireless() && device.CommandChannel().IsOpen() != 0;
            return o;
        },
        [this, entry](std::optional<Outcome> result) {
            if (!result) {
                return;
            }
            const SelectorEntry& e = entries_[static_cast<std::size_t>(entry)];
            // Only edges act: the entry shows when the link comes back while hidden, and hides
            // when the link drops while visible.
            if (result->linkOk && !e.visible) {
                OnReachability(entry, true);
                // While out of reach the mouse may have been used on its own (profile or stage
                // buttons, unheard): it is read again before its page is trusted.
                StartTimer(entry, kTimerSynchronise, kSyncDelay);
                if (e.battery) {
                    RunPowerTimer(entry);
                }
            } else if (!result->linkOk && e.visible) {
                OnReachability(entry, false);
            }
            if (result->keepWatching) {
                StartTimer(entry, kTimerLinkWatch, kLinkWatchPeriod);
            }
        });
}

// --- Selector ----------------------------------------------------------------------------------

void CDeviceManager::OnReachability(int entry, bool reachable) {
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries_.size()) {
        return;
    }
    // The Reachability event is emitted even when visibility does not change.
    DeviceManagerEvent ev;
    ev.type = DeviceManagerEvent::Type::Reachability;
    ev.entry = entry;
    ev.flag = reachable;
    Emit(ev);
    if (!reachable) {
        HideEntry(entry);
    } else if (!entries_[static_cast<std::size_t>(entry)].visible) {
        // Shown, and selected only when no other entry is visible.
        ShowEntry(entry, true, !AnyEntryVisible());
    }
}

int CDeviceManager::SelectedEntry() const {
    // Returns the first entry both selected and visible, or -1 when there is none.
    for (const SelectorEntry& e : entries_) {
        if (e.selected && e.visible) {
            return e.index;
        }
    }
    return -1;
}

bool CDeviceManager::AnyEntryVisible() const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const SelectorEntry& e) { return e.visible; });
}

void CDeviceManager::ShowEntry(int entry, bool visible, bool select) {
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries_.size()) {
        return;
    }
    SelectorEntry& e = entries_[static_cast<std::size_t>(entry)];
    e.visible = visible;
    if (!visible) {
        e.selected = false;
    }
    // Selecting clears every other entry's selection, so at most one entry is selected.
    if (select && visible) {
        for (SelectorEntry& other : entries_) {
            other.selected = false;
        }
        e.selected = true;
    }
    EntriesChanged();
}

void CDeviceManager::HideEntry(int entry) {
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries_.size()) {
        return;
    }
    SelectorEntry& e = entries_[static_cast<std::size_t>(entry)];
    int next = -1;
    // When the selected entry hides, the first other visible entry by index becomes selected.
    // ShowEntry then emits EntriesChanged, hence the early return.
    if (e.visible && e.selected) {
        for (const SelectorEntry& other : entries_) {
            if (other.index != entry && other.visible) {
                next = other.index;
                break;
            }
        }
    }
    e.visible = false;
    e.selected = false;
    if (next >= 0) {
        ShowEntry(next, true, true);
        return;
    }
    EntriesChanged();
}

bool CDeviceManager::SelectPrevious() {
    int selected = SelectedEntry();
    // With nothing selected, i starts at -2, the loop does not run, and the result is false.
    for (int i = selected - 1; i >= 0; --i) {
        if (entries_[static_cast<std::size_t>(i)].visible) {
            ShowEntry(i, true, true);
            return true;
        }
    }
    return false;
}

bool CDeviceManager::SelectNext() {
    int selected = SelectedEntry();
    if (selected < 0) {
        return false;
    }
    // Forward search from the selected entry; the last visible entry has no next.
    for (std::size_t i = static_cast<std::size_t>(selected) + 1; i < entries_.size(); ++i) {
        if (entries_[i].visible) {
            ShowEntry(static_cast<int>(i), true, true);
            return true;
        }
    }
    return false;
}

void CDeviceManager::EntriesChanged() {
    DeviceManagerEvent ev;
    ev.type = DeviceManagerEvent::Type::EntriesChanged;
    Emit(ev);
}

void CDeviceManager::Emit(const DeviceManagerEvent& event) {
    // Without an observer, events are dropped.
    if (observer_ != nullptr) {
        observer_->OnManagerEvent(event);
    }
}

}  // namespace q417
