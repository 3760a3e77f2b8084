/*
 * Lists the device manager's visible entries for the update session, reports whether one still
 * answers, and pauses or resumes a device's traffic while its firmware is updated. Each method
 * reads the manager's entry list again on every call. Each reaches the firmware through the HID
 * interface that the device's command channel has selected, so a device behind a receiver reports
 * the receiver's identifiers.
 */
#include "devices/CUpdateDeviceSource.h"

namespace q417 {
namespace {

const SelectorEntry* EntryAt(const CDeviceManager& manager, int entry) {
    const auto& entries = manager.Entries();
    // Negative numbers are rejected before the cast, which would otherwise turn -1 into a huge
    // index.
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size()) {
        return nullptr;
    }
    const SelectorEntry& e = entries[static_cast<std::size_t>(entry)];
    // Null for an entry that is out of range, hidden or without a device object, so callers can
    // dereference device without testing it.
    return e.visible && e.device ? &e : nullptr;
}

}  // namespace

std::vector<PresentDevice> CUpdateDeviceSource::PresentDevices() {
    std::vector<PresentDevice> present;
    for (const SelectorEntry& e : manager_.Entries()) {
        if (!e.visible || !e.device) {
            continue;
        }
        CTavrenixUSBDevice& device = *e.device;
        // The firmware that answers is the one of the interface in use: the receiver's through one.
        CHidInterface& hid = device.CommandChannel().SelectedInterface();
        // An entry whose selected interface is closed is left out, so the list holds only devices
        // that can answer.
        if (!hid.IsOpen()) {
            continue;
        }
        const HidAttributes a = hid.Attributes();
        PresentDevice d;
        d.entry = e.index;
        d.kind = e.kind;
        d.vendorId = a.vendorId;
        d.productId = a.productId;
        d.version = a.versionNumber;
        d.throughReceiver = device.IsWireless();
        d.name = e.name;
        present.push_back(std::move(d));
    }
    return present;
}

bool CUpdateDeviceSource::IsPresent(int entry) {
    const SelectorEntry* e = EntryAt(manager_, entry);
    if (!e) {
        return false;
    }
    return e->device->CommandChannel().SelectedInterface().IsOpen();
}

void CUpdateDeviceSource::SetFirmwareUpdating(int entry, bool updating) {
    const auto& entries = manager_.Entries();
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size()) {
        return;
    }
    // Also for an entry hidden meanwhile: its device must not stay paused.
    if (const auto& device = entries[static_cast<std::size_t>(entry)].device) {
        device->SetFirmwareUpdating(updating);
    }
}

}  // namespace q417
