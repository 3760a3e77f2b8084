// The bus's test hooks on one plugged device: firmware version, latency, faults, command log and
// output-report log.
#include <iterator>
#include <utility>

#include "emulator/BusCore.h"

namespace q417::emu {

// Stores an override on the plugged connection only. EmulatedHidDevice reads it in its
// constructor, so handles that are already open keep the version they started with. Handles opened
// later report this value instead of the layout's version.
bool EmulatedHidBus::SetFirmwareVersion(DeviceId device, uint16_t version) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    if (!dev) {
        return false;
    }
    dev->version = version;
    return true;
}

// A latency of zero is accepted, and writes and replies then complete at once. A negative latency
// is refused and leaves the old value in place.
bool EmulatedHidBus::SetLatency(DeviceId device, std::chrono::microseconds latency) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    if (!dev || latency.count() < 0) {
        return false;
    }
    dev->latency = latency;
    return true;
}

// Faults are appended behind those already armed. A kind of None or a count of zero is refused,
// because TakeFault decrements count before testing it for zero.
bool EmulatedHidBus::InjectFault(DeviceId device, const Fault& fault) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    if (!dev || fault.kind == FaultKind::None || fault.count == 0) {
        return false;
    }
    dev->faults.push_back(fault);
    return true;
}

bool EmulatedHidBus::ClearFaults(DeviceId device) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    if (!dev) {
        return false;
    }
    dev->faults.clear();
    return true;
}

std::vector<CommandLogEntry> EmulatedHidBus::CommandLog(DeviceId device) const {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    // Returns a copy taken under the lock, so the device can go on appending while the caller
    // reads it.
    return dev ? dev->log : std::vector<CommandLogEntry>{};
}

std::vector<CommandLogEntry> EmulatedHidBus::TakeCommandLog(DeviceId device) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    // Swaps in an empty log and returns the old one, so no entry is seen twice or lost between the
    // read and the clear.
    return dev ? std::exchange(dev->log, {}) : std::vector<CommandLogEntry>{};
}

void EmulatedHidBus::ClearCommandLog(DeviceId device) {
    // Takes the log and discards it; an unknown id does nothing.
    TakeCommandLog(device);
}

std::vector<OutputReportLogEntry> EmulatedHidBus::OutputReportLog(DeviceId device) const {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    // Copies the bounded output log into a vector, oldest entry first.
    return dev ? std::vector<OutputReportLogEntry>(dev->outputLog.begin(), dev->outputLog.end())
               : std::vector<OutputReportLogEntry>{};
}

std::vector<OutputReportLogEntry> EmulatedHidBus::TakeOutputReportLog(DeviceId device) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    if (!dev) {
        return {};
    }
    // The entries are moved out, which leaves moved-from entries behind, so the clear that follows
    // is required.
    std::vector<OutputReportLogEntry> taken(std::make_move_iterator(dev->outputLog.begin()),
                                            std::make_move_iterator(dev->outputLog.end()));
    dev->outputLog.clear();
    return taken;
}

}  // namespace q417::emu
