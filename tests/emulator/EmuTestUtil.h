/*
 * Each collection is found by searching the bus's path list for a substring, and the result is
 * opened with OpenPath. MakeFrame lays out a vendor request and seals it with a sum checksum.
 * Transact and NextCode then turn one write/read or one read on the open handle into a frame or a
 * code. Every helper reports failure as an empty string, a null pointer, nullopt or 0 rather than
 * failing the test, so callers must assert on the result themselves.
 */
#pragma once
// Helpers shared by the emulator tests: finding a collection's path, building signed frames and
// running one raw write/read on an opened collection.
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "emulator/EmulatedHidBus.h"
#include "transport/FrameChecksum.h"

namespace q417::emu::test {

// Returns the first path, in PathsOf order, that contains the needle. A device with no matching
// collection yields an empty string, not an error.
inline std::string PathWith(EmulatedHidBus& bus, DeviceId id, const std::string& needle) {
    for (const std::string& p : bus.PathsOf(id)) {
        if (p.find(needle) != std::string::npos) {
            return p;
        }
    }
    return {};
}

// The headset's command collection is on interface 3, collection 2, and the pad's is collection 1.
// Every other product uses collection 5, for example "&mi_00&col05" on the wired mouse.
inline std::string VendorPath(EmulatedHidBus& bus, DeviceId id) {
    const auto product = bus.ProductOf(id);
    if (product == kHeadsetProductId) {
        return PathWith(bus, id, "&mi_03&col02");
    }
    return PathWith(bus, id, product == kMousePadProductId ? "&col01" : "&col05");
}

// The receiver, the wired keyboard and the keyboard receiver carry the consumer collection as
// collection 3 of interface 1. Any other product matches "&col04", which fits both "&mi_00&col04"
// on the wired mouse and the bare "&pid_7103&col04" of the one-interface receiver.
inline std::string ConsumerPath(EmulatedHidBus& bus, DeviceId id) {
    const auto product = bus.ProductOf(id);
    if (product == kMousePadProductId) {
        return PathWith(bus, id, "&col02");
    }
    if (product == kHeadsetProductId) {
        return PathWith(bus, id, "&mi_03&col01");
    }
    const bool second = product == kReceiverProductId || product == kWiredKeyboardProductId ||
                        product == kKeyboardReceiverProductId;
    return PathWith(bus, id, second ? "&mi_01&col03" : "&col04");
}

// The next notification code on an opened consumer collection; 0 when none comes.
inline uint16_t NextCode(IHidDevice& consumer, uint32_t timeoutMs = 100) {
    // Byte 0 is the report ID and the code sits little-endian in bytes 1 and 2. For example {5,
    // 0x53, 0x11} gives 0x1153, and a read shorter than 3 bytes gives 0.
    std::array<uint8_t, 8> report{};
    HidIoResult r = consumer.Read(report, timeoutMs);
    if (r.status != HidIoStatus::Ok || r.transferred < 3) {
        return 0;
    }
    return static_cast<uint16_t>(report[1] | (report[2] << 8));
}

inline std::unique_ptr<IHidDevice> OpenPath(EmulatedHidBus& bus, const std::string& path,
                                            bool write = true) {
    // The error detail is dropped, so a failed open shows up only as a null pointer.
    HidOpenError error = HidOpenError::Other;
    return bus.Open(path, HidOpenRequest{true, write, false}, &error, nullptr);
}

inline Frame MakeFrame(uint8_t code, uint8_t length = 0, uint16_t offset = 0,
                       std::span<const uint8_t> data = {}) {
    Frame f{};
    // Report ID 4 is the one the vendor collection accepts; a frame with any other ID is refused
    // on write.
    f[0] = 4;
    f[3] = code;
    f[4] = length;
    // The offset is split little-endian: 0x0123 puts 0x23 in byte 5 and 0x01 in byte 6.
    f[5] = static_cast<uint8_t>(offset & 0xFF);
    f[6] = static_cast<uint8_t>(offset >> 8);
    // Payload starts at byte 8, and anything past 56 bytes is silently dropped.
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 56), f.begin() + 8);
    // The checksum is computed over the fields already filled in, so it has to be the last step.
    StoreSumChecksum(f);
    return f;
}

// Writes one frame and reads the next report; nullopt when either fails.
inline std::optional<Frame> Transact(IHidDevice& dev, const Frame& request,
                                     uint32_t readTimeoutMs = 1000) {
    // The write timeout is fixed at 1000 ms whatever read timeout the caller passes.
    if (dev.Write(request, 1000).status != HidIoStatus::Ok) {
        return std::nullopt;
    }
    Frame reply{};
    HidIoResult r = dev.Read(reply, readTimeoutMs);
    // A short read counts as a failure; only a full frame is returned.
    if (r.status != HidIoStatus::Ok || r.transferred != kFrameSize) {
        return std::nullopt;
    }
    return reply;
}

}  // namespace q417::emu::test
