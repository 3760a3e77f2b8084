/*
 * Implements the shared half of the firmware and the cable connection. HandleCableFrame checks a
 * request's sum. It then either refuses the request with an echo reply or hands it to Execute, and
 * signs whatever reply results. Execute fills the echo bytes, tries the session commands in
 * ExecuteShared before the model's AreaFor memory, and finally tells the model the outcome through
 * Executed.
 */
#include "emulator/DeviceFirmware.h"

#include <algorithm>

namespace q417::emu {

Frame EchoReply(const Frame& request, uint8_t status) {
    Frame reply{};
    reply[0] = kCommandReportId;
    // Bytes 3-6 are code, length and the little-endian offset; echoing them lets the host match a
    // reply to its request.
    std::copy_n(request.begin() + 3, 4, reply.begin() + 3);
    reply[7] = status;
    return reply;
}

void StoreU16(std::span<uint8_t> bytes, std::size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

FrameOutcome HandleCableFrame(DeviceFirmware& firmware, const Frame& request) {
    FrameOutcome out;
    out.replied = true;
    // Bytes 1-2 carry the sender's little-endian sum; on a mismatch the firmware never sees the
    // frame, so its memory and session state stay as they were.
    const auto sent = static_cast<uint16_t>(request[1] | (request[2] << 8));
    if (sent != SumChecksum(request)) {
        out.reply = EchoReply(request, kStatusFailed);
        out.refused = true;
    } else {
        firmware.Execute(request, out.reply);
    }
    // The status is taken from the finished reply before the sum is stored, and the sum is
    // computed over that finished reply.
    out.status = out.reply[7];
    StoreSumChecksum(out.reply);
    return out;
}

void DeviceFirmware::ResetSessionState() {
    inTransaction_ = false;
    lightControl_ = false;
}

// The commands that address no memory; nullopt for the others.
std::optional<bool> DeviceFirmware::ExecuteShared(uint8_t code, Frame& reply) {
    switch (code) {
        case cmd::kBegin:
            inTransaction_ = true;
            return true;
        case cmd::kEnd:
            inTransaction_ = false;
            ++transactionsEnded_;
            return true;
        case cmd::kEnableLightControl:
            lightControl_ = true;
            return true;
        case cmd::kQueryLink:
            reply[8] = 0xFF;  // on its own cable a device is always reachable
            return true;
        default:
            return std::nullopt;
    }
}

uint8_t DeviceFirmware::Execute(const Frame& request, Frame& reply) {
    // Clearing first leaves bytes 1-2 zero for the connection and leaves no stale data after the
    // bytes a shorter read copies.
    reply.fill(0);
    reply[0] = kCommandReportId;
    std::copy_n(request.begin() + 3, 4, reply.begin() + 3);
    const uint8_t code = request[3];
    const uint8_t length = request[4];
    const auto offset = static_cast<uint16_t>(request[5] | (request[6] << 8));
    bool ok = false;
    // Shared codes are tried first, so a model's AreaFor never sees 0x01, 0x02, 0x1C or 0xAA; a
    // code neither path knows leaves ok false.
    if (std::optional<bool> shared = ExecuteShared(code, reply)) {
        ok = *shared;
    } else if (std::optional<Area> area = AreaFor(code)) {
        const std::span<uint8_t> bytes = area->bytes;
        // Example: with a 100-byte area, offset 60 and length 40 end exactly at 100 and pass;
        // length 41 reaches 101 and is refused without copying.
        ok = length <= kMaxFrameData && std::size_t{offset} + length <= bytes.size();
        if (ok && area->write) {
            std::copy_n(request.begin() + 8, length, bytes.begin() + offset);
            Written(code, offset, length);
        } else if (ok) {
            std::copy_n(bytes.begin() + offset, length, reply.begin() + 8);
        }
    }
    reply[7] = ok ? kStatusOk : kStatusFailed;
    // Also runs for refused and unknown codes, after the status byte is final.
    Executed(code, offset, length, ok);
    return reply[7];
}

}  // namespace q417::emu
