#pragma once
// HID report descriptors of the emulated devices, byte for byte as the devices carry them, and
// the interface/collection layout the bus derives its paths and report routing from.
#include <cstddef>
#include <cstdint>
#include <span>

namespace q417::emu {

enum class CollectionRole : uint8_t {
    Other,         // mouse, keyboard, system control ...: present, but quiet
    Command,       // vendor collection 0xFF1C/0x0092 with the 64-byte command reports
    Notification,  // Consumer Control 0x000C/0x0001 carrying the device's notifications
};

// One top-level collection, in descriptor order. Report lengths include the report-ID byte (the
// leading 0 of unnumbered reports); 0 when there is no such report.
struct CollectionLayout {
    CollectionRole role = CollectionRole::Other;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint8_t inputReportId = 0;
    uint16_t inputBytes = 0;
    uint8_t outputReportId = 0;
    uint16_t outputBytes = 0;
    // A second output report of the collection (the headset's light report 0xFF); 0 when none.
    uint8_t auxOutputReportId = 0;
    uint16_t auxOutputBytes = 0;

    // Whether a report of that ID and length is one of the collection's output reports.
    constexpr bool TakesOutput(uint8_t id, std::size_t bytes) const {
        return (outputBytes != 0 && id == outputReportId && bytes == outputBytes) ||
               (auxOutputBytes != 0 && id == auxOutputReportId && bytes == auxOutputBytes);
    }
};

struct InterfaceLayout {
    uint8_t number = 0;
    std::span<const uint8_t> descriptor;
    std::span<const CollectionLayout> collections;
};

struct DeviceLayout {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;  // bcdDevice
    std::span<const InterfaceLayout> interfaces;
    // A device whose other interfaces are not HID (the headset's audio) is composite all the
    // same: its HID interface keeps its number in the paths.
    bool otherInterfaces = false;
    bool Composite() const { return otherInterfaces || interfaces.size() > 1; }
};

// The wired mouse 0x7101: interface 0 (mouse, keyboard, system control, consumer control at
// col04, vendor at col05) and interface 1 (a boot keyboard with unnumbered reports).
const DeviceLayout& WiredMouseLayout();
// Receiver 0x7102: interface 0 (vendor at col05), interface 1 (consumer control at col03).
const DeviceLayout& Receiver7102Layout();
// Receiver 0x7103: a single interface 0 (consumer control at col04, vendor at col05).
const DeviceLayout& Receiver7103Layout();

// The keyboard's cable 0x7401: interface 0 (keyboard, mouse, system control, settings, vendor at
// col05) and interface 1 (keyboard, system control, consumer control at col03).
const DeviceLayout& WiredKeyboardLayout();
// The keyboard's receiver 0x7402: the collections of 0x7102 (vendor at mi_00 col05, consumer
// control at mi_01 col03).
const DeviceLayout& KeyboardReceiverLayout();
// The mouse pad 0x7201: one interface, vendor at col01, consumer control at col02.
const DeviceLayout& MousePadLayout();
// The headset 0x5B2E:0x7301: its HID interface is number 3 (0-2 are audio): consumer control at
// col01, vendor at col02 with the light output report beside the command report.
const DeviceLayout& HeadsetLayout();

// Report IDs and sizes of the two collections the host uses.
inline constexpr uint8_t kVendorReportId = 4;
inline constexpr uint16_t kVendorReportBytes = 64;
inline constexpr uint16_t kConsumerUsageMax = 0x11FF;
// The headset's light report: ID 0xFF and 16 data bytes.
inline constexpr uint8_t kHeadsetLightReportId = 0xFF;
inline constexpr uint16_t kHeadsetLightReportBytes = 17;

}  // namespace q417::emu
