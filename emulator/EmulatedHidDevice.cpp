// Transfers on the emulated bus: opening a collection, and the opened device's reads and writes
// with their latency, the firmware's replies and the injected faults.
#include <algorithm>

#include "emulator/BusCore.h"

namespace q417::emu {
namespace {

// A receiver runs the frame through its own HandleFrame, which checks the CRC and forwards over
// the radio. A cable hands it to HandleCableFrame on the wired firmware.
FrameOutcome Relay(Connection& dev, const Frame& frame) {
    return dev.receiver ? dev.receiver->HandleFrame(frame) : HandleCableFrame(*dev.wired, frame);
}

// Signs a reply the way the request on this connection is checked: CRC through a receiver, sum on
// a cable.
void SignReply(Connection& dev, Frame& reply) {
    if (dev.receiver) {
        StoreFrameCrc(reply);
    } else {
        StoreSumChecksum(reply);
    }
}

// Takes the fault that applies to the frame being written now, if any.
Fault TakeFault(Connection& dev) {
    // Each frame walks the faults in order. Every fault still skipping loses one skip, and the
    // first one with no skips left hits. For example, with A{skip 1} armed before B{skip 0}, frame
    // 1 counts A down and hits B, and frame 2 hits A.
    for (auto it = dev.faults.begin(); it != dev.faults.end(); ++it) {
        if (it->skipFrames > 0) {
            --it->skipFrames;
            continue;
        }
        // The fault is copied before count is decremented; it is erased once count reaches zero,
        // so count 2 hits two frames.
        Fault hit = *it;
        if (--it->count == 0) {
            dev.faults.erase(it);
        }
        return hit;
    }
    return {};
}

class EmulatedHidDevice : public IHidDevice {
public:
    EmulatedHidDevice(std::shared_ptr<EmulatedHidBus::Core> core, std::shared_ptr<Connection> dev,
                      std::shared_ptr<OpenState> st)
        : core_(std::move(core)), dev_(std::move(dev)), st_(std::move(st)) {
        // Takes a snapshot of the collection layout and attributes at open time. descriptor_ is a
        // view into the interface layout, not a copy.
        const InterfaceLayout& iface = dev_->layout->interfaces[st_->interfaceIndex];
        descriptor_ = iface.descriptor;
        collection_ = iface.collections[st_->collectionIndex];
        attributes_ = {dev_->layout->vendorId, dev_->layout->productId,
                       dev_->version.value_or(dev_->layout->version)};
    }

    ~EmulatedHidDevice() override {
        std::lock_guard lock(core_->mu);
        // Marks this open state dead and drops its pending reports. The state itself can stay
        // listed in the connection's opens.
        st_->cancelled = true;
        st_->queue.clear();
    }

    HidAttributes Attributes() const override { return attributes_; }
    std::span<const uint8_t> ReportDescriptor() const override { return descriptor_; }
    std::size_t CollectionIndex() const override { return st_->collectionIndex; }

    // Returns the front queued report once its ready time has passed. A smaller buffer gets a
    // truncated copy: a 64-byte report read into 32 bytes returns 32, and the rest is dropped.
    HidIoResult Read(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
        const bool infinite = timeoutMs == kHidInfinite;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock lock(core_->mu);
        // A collection opened without read access fails every read.
        if (!st_->canRead) {
            return {HidIoStatus::Error, 0};
        }
        for (;;) {
            // Cancel is checked before gone and before data, so a cancelled handle returns nothing
            // still queued.
            if (st_->cancelled) {
                return {HidIoStatus::Cancelled, 0};
            }
            if (st_->gone) {
                return {HidIoStatus::Gone, 0};
            }
            const Clock::time_point now = Clock::now();
            if (!st_->queue.empty() && st_->queue.front().ready <= now) {
                QueuedReport report = std::move(st_->queue.front());
                st_->queue.pop_front();
                std::size_t n = std::min(buffer.size(), report.bytes.size());
                std::copy_n(report.bytes.begin(), n, buffer.begin());
                return {HidIoStatus::Ok, n};
            }
            if (!infinite && now >= deadline) {
                return {HidIoStatus::Timeout, 0};
            }
            // With an infinite wait and an empty queue, this waits for a notify. Otherwise it
            // sleeps until the earlier of the deadline and the front report's ready time. For
            // example, a 10 ms timeout with a reply ready in 3 ms wakes at 3 ms.
            const bool haveNext = !st_->queue.empty();
            if (infinite && !haveNext) {
                st_->cv.wait(lock);
            } else {
                Clock::time_point wake = infinite ? Clock::time_point::max() : deadline;
                if (haveNext) {
                    wake = std::min(wake, st_->queue.front().ready);
                }
                st_->cv.wait_until(lock, wake);
            }
        }
    }

    HidIoResult Write(std::span<const uint8_t> report, uint32_t timeoutMs) override {
        return Send(report, timeoutMs, OutputPath::Interrupt);
    }

    HidIoResult SetOutputReport(std::span<const uint8_t> report, uint32_t timeoutMs) override {
        return Send(report, timeoutMs, OutputPath::SetReport);
    }

    void CancelIo() override {
        std::lock_guard lock(core_->mu);
        // Cancellation is sticky: every later Read or Send on this handle returns Cancelled.
        st_->cancelled = true;
        st_->cv.notify_all();
    }

private:
    // One output report on its way to the device, by either path. Command frames go to the
    // firmware's interpreter (faults apply to them only); any other report of the collection goes
    // to the firmware's OutputReport. Both paths take one latency.
    HidIoResult Send(std::span<const uint8_t> report, uint32_t timeoutMs, OutputPath path) {
        std::unique_lock lock(core_->mu);
        if (st_->cancelled) {
            return {HidIoStatus::Cancelled, 0};
        }
        if (st_->gone) {
            return {HidIoStatus::Gone, 0};
        }
        const bool command = collection_.role == CollectionRole::Command;
        // A report is taken only with write access, at least one byte, and an ID and size the
        // collection accepts as output.
        const bool taken =
            st_->canWrite && !report.empty() && collection_.TakesOutput(report[0], report.size());
        // A command frame is the command collection's output report ID at exactly outputBytes. Any
        // other accepted report goes to OutputReport.
        const bool frame = taken && command && report[0] == collection_.outputReportId &&
                           report.size() == collection_.outputBytes;
        if (!taken) {
            // The report never reaches the firmware; keep a trace of the attempt in the log it
            // would have gone to.
            const bool auxId = !report.empty() && collection_.auxOutputBytes != 0 &&
                               report[0] == collection_.auxOutputReportId;
            // Seven bytes are needed to read the code (byte 3), the length (byte 4) and the offset
            // (bytes 5-6) for the refused command-log entry.
            const bool frameLike = command && report.size() >= 7 && !auxId;
            if (st_->canWrite && frameLike) {
                dev_->log.push_back({report[3], report[4],
                                     static_cast<uint16_t>(report[5] | (report[6] << 8)), 0, true,
                                     false, false, FaultKind::None});
            }
            // A refused frame-like interrupt write goes only to the command log. A refused
            // SET_REPORT is logged in both logs, and any other refused report only in the output
            // log.
            if (st_->canWrite && !report.empty() && (!frameLike || path == OutputPath::SetReport)) {
                LogOutput(report, path, true);
            }
            return {HidIoStatus::Error, 0};
        }

        // The fault (if any) is chosen when the frame is written; transfer faults strike at once.
        Fault fault = frame ? TakeFault(*dev_) : Fault{};
        // These two strike without waiting out the latency and are logged with no reply.
        if (fault.kind == FaultKind::FailedWrite || fault.kind == FaultKind::UnplugMidTransfer) {
            LogFrame(report, fault.kind);
            if (fault.kind == FaultKind::FailedWrite) {
                return {HidIoStatus::Error, 0};
            }
            // UnplugMidTransfer removes the whole plugged device, so every open handle on it sees
            // Gone.
            UnplugLocked(lock);
            return {HidIoStatus::Gone, 0};
        }

        // The report spends one latency on the wire.
        const Clock::time_point done = Clock::now() + dev_->latency;
        const bool infinite = timeoutMs == kHidInfinite;
        const Clock::time_point deadline =
            infinite ? Clock::time_point::max()
                     : Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (st_->cancelled) {
                return {HidIoStatus::Cancelled, 0};
            }
            if (st_->gone) {
                return {HidIoStatus::Gone, 0};
            }
            const Clock::time_point now = Clock::now();
            if (now >= done) {
                break;
            }
            if (now >= deadline) {
                return {HidIoStatus::Timeout, 0};
            }
            // Wakes at the earlier of completion and deadline, and on any notify, to recheck
            // cancel and gone.
            st_->cv.wait_until(lock, std::min(done, deadline));
        }
        if (frame) {
            // A frame sent by SET_REPORT is also recorded in the output log, so the log can tell
            // the two paths apart.
            if (path == OutputPath::SetReport) {
                LogOutput(report, path, false);
            }
            Frame request{};
            std::copy_n(report.begin(), kFrameSize, request.begin());
            HandleFrame(request, fault);
        } else {
            LogOutput(report, path, false);
            // Through a receiver only while its device is in reach.
            DeviceFirmware* firmware = dev_->Reached();
            // The report is logged even when the firmware is out of reach and never sees it. That
            // happens through a receiver whose link is down, or when nothing is reached.
            if (firmware != nullptr && (!dev_->receiver || dev_->receiver->LinkUp())) {
                firmware->OutputReport(st_->interfaceIndex, st_->collectionIndex, report, path);
            }
        }
        return {HidIoStatus::Ok, report.size()};
    }

    void LogOutput(std::span<const uint8_t> report, OutputPath path, bool refused) {
        dev_->outputLog.push_back({st_->interfaceIndex, st_->collectionIndex, path, refused,
                                   std::vector<uint8_t>(report.begin(), report.end())});
        // Bounded at kOutputReportLogSize; the oldest entry is dropped first.
        if (dev_->outputLog.size() > kOutputReportLogSize) {
            dev_->outputLog.pop_front();
        }
    }

    void LogFrame(std::span<const uint8_t> report, FaultKind fault) {
        dev_->log.push_back({report[3], report[4],
                             static_cast<uint16_t>(report[5] | (report[6] << 8)), 0, false, false,
                             false, fault});
    }

    // Runs under the bus lock; may unplug, so it is handed the lock to release for the listeners.
    void UnplugLocked(std::unique_lock<std::mutex>& lock) {
        // The connection is marked gone and removed from the bus, so its paths vanish. The lock is
        // released around the listeners because they may call back into the bus. It is taken again
        // because the caller's unique_lock still expects to own it.
        Core::MarkGone(*dev_);
        core_->devices.erase(dev_->id);
        lock.unlock();
        core_->NotifyListeners();
        lock.lock();
    }

    // The firmware's side of one frame on the vendor collection (under the bus lock).
    void HandleFrame(const Frame& frame, const Fault& fault) {
        using Core = EmulatedHidBus::Core;
        Connection& dev = *dev_;
        CommandLogEntry entry{
            frame[3], frame[4],  static_cast<uint16_t>(frame[5] | (frame[6] << 8)), 0, false, false,
            false,    fault.kind};
        FrameOutcome outcome;
        switch (fault.kind) {
            // The frame is logged with replied false, and the firmware never sees it.
            case FaultKind::NoReply:
                break;  // lost on the way: not applied, not answered
            case FaultKind::LinkDrop:
                // The link goes down before the relay, so the receiver handles this frame with its
                // device out of range.
                if (dev.receiver) {
                    dev.receiver->SetLinkUp(false);
                }
                outcome = Relay(dev, frame);
                break;
            // An echo carrying the armed status is signed like a real reply. The frame is not
            // relayed, so the firmware's memory stays unchanged.
            case FaultKind::Status:
                outcome.replied = true;
                outcome.reply = EchoReply(frame, fault.status);
                outcome.status = fault.status;
                SignReply(dev, outcome.reply);
                break;
            default:
                outcome = Relay(dev, frame);
                break;
        }
        entry.crc = outcome.crc;
        entry.refused = outcome.refused;
        entry.replied = outcome.replied;
        // The status is logged as 0 whenever no reply was queued, whatever the outcome held.
        entry.status = outcome.replied ? outcome.status : 0;
        dev.log.push_back(entry);
        if (!outcome.replied) {
            return;
        }

        // The reply becomes readable one latency after the write completed, plus delayMs for
        // DelayedReply.
        Clock::time_point ready = Clock::now() + dev.latency;
        if (fault.kind == FaultKind::DelayedReply) {
            ready += std::chrono::milliseconds(fault.delayMs);
        }
        // The firmware answers in order: a late reply holds back the ones after it.
        ready = std::max(ready, dev.lastReplyReady);
        dev.lastReplyReady = ready;
        if (fault.kind == FaultKind::StaleReply) {
            Frame stale = outcome.reply;
            // Flipping the top bit of the command code makes a reply the host must discard. It is
            // re-signed and delivered with the same ready time, ahead of the real one.
            stale[3] = static_cast<uint8_t>(stale[3] ^ 0x80);
            SignReply(dev, stale);
            Core::Deliver(dev, st_->interfaceIndex, st_->collectionIndex, stale, ready);
        }
        Core::Deliver(dev, st_->interfaceIndex, st_->collectionIndex, outcome.reply, ready);
    }

    using Core = EmulatedHidBus::Core;
    std::shared_ptr<Core> core_;
    std::shared_ptr<Connection> dev_;
    std::shared_ptr<OpenState> st_;
    std::span<const uint8_t> descriptor_;
    CollectionLayout collection_;
    HidAttributes attributes_;
};

}  // namespace

std::string EmulatedHidBus::Name() const {
    return "emulated";
}

bool EmulatedHidBus::EnumeratePaths(std::vector<std::string>& paths) {
    // Lists the paths of every plugged device; this always succeeds.
    paths = core_->Paths();
    return true;
}

std::unique_ptr<IHidDevice> EmulatedHidBus::Open(const std::string& path,
                                                 const HidOpenRequest& request, HidOpenError* error,
                                                 std::string* errorText) {
    std::lock_guard lock(core_->mu);
    // Searches every plugged device's paths. Paths are fresh on each plug, so a path from before
    // an unplug gets NotFound.
    for (const auto& [id, dev] : core_->devices) {
        for (const CollectionPath& p : dev->paths) {
            if (p.path != path) {
                continue;
            }
            // Each open gets its own state, registered in the connection's opens, with its own
            // report queue and its own read/write rights.
            auto st = std::make_shared<OpenState>();
            st->interfaceIndex = p.interfaceIndex;
            st->collectionIndex = p.collectionIndex;
            st->canRead = request.read;
            st->canWrite = request.write;
            dev->opens.push_back(st);
            if (error) {
                *error = HidOpenError::None;
            }
            return std::make_unique<EmulatedHidDevice>(core_, dev, std::move(st));
        }
    }
    if (error) {
        *error = HidOpenError::NotFound;
    }
    if (errorText) {
        *errorText = "no emulated device has the path " + path;
    }
    return nullptr;
}

}  // namespace q417::emu
