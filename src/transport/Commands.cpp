/*
 * Turns each command into 64-byte frames and runs them on a CReportChannel. The public Cmd
 * functions either send one frame under the command lock or fill a ChunkedCommand and hand it to
 * RunChunked. RunChunked checks the address range and span size, then sends one chunk per frame:
 * BuildFrame builds the frame, RunExchange holds the chosen lock around one exchange, and
 * StatusResult reads the reply's status byte. Reads copy reply data from byte 8 into the caller's
 * buffer. CmdTransaction pairs a successful CmdBegin with exactly one CmdEnd.
 */
#include "transport/Commands.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Trace.h"

namespace q417 {
namespace {

// Picks which channel mutex RunExchange holds around each single exchange; None holds neither
// builder lock.
enum class LockKind { Command, Light, None };

// Frame bytes 5-6 hold 16 bits: the last byte of a transfer must lie at or below 0xFFFF.
constexpr uint64_t kAddressSpace = 0x10000;

// One chunked transfer, read or write; chunk is clamped to 1..56 by RunChunked before use.
struct ChunkedCommand {
    uint8_t code = 0;
    uint64_t start = 0;  // device address of the transfer's first byte
    // Bytes to transfer; 0 sends no frame and returns kResultOk.
    std::size_t total = 0;
    std::size_t chunk = kMaxFrameData;
    LockKind lock = LockKind::Command;
    bool withCrc = false;
    // When set, a chunk is skipped while another exchange runs on the channel, yet still counted
    // as done.
    bool dropWhileBusy = false;
    std::stop_token stop;  // checked before every frame
};

// Frame layout: byte 0 is the report ID, byte 3 the code, byte 4 a length, bytes 5-6 the offset
// low byte first, and data from byte 8; bytes 1-2 stay zero. For example, offset 0x0138 gives
// frame[5]=0x38 and frame[6]=0x01.
Frame BuildFrame(uint8_t code, uint8_t byte4, uint16_t offset, std::span<const uint8_t> data) {
    Frame frame{};
    frame[0] = kReportId;
    frame[3] = code;
    frame[4] = byte4;
    frame[5] = static_cast<uint8_t>(offset & 0xFF);
    frame[6] = static_cast<uint8_t>(offset >> 8);
    frame[7] = 0;
    std::copy_n(data.begin(), std::min(data.size(), kMaxFrameData), frame.begin() + 8);
    // The sum is stored last, after every other byte has been set.
    StoreSumChecksum(frame);
    return frame;
}

// Byte 7 of a reply is the device's status; only 0xFF and 0xFE count as failures.
int StatusResult(const Frame& reply) {
    if (reply[7] == kStatusFailFF) {
        return kResultStatusFF;
    }
    if (reply[7] == kStatusFailFE) {
        return kResultStatusFE;
    }
    return kResultOk;
}

// The lock covers one exchange only, so other commands may run between the chunks of a long
// transfer.
int RunExchange(CReportChannel& channel, LockKind lock, bool withCrc, const Frame& request,
                Frame& reply) {
    auto exchange = [&] {
        return withCrc ? channel.ExchangeWithCrc(request, reply) : channel.Exchange(request, reply);
    };
    switch (lock) {
        case LockKind::Command: {
            std::lock_guard guard(channel.CommandLock());
            return exchange();
        }
        case LockKind::Light: {
            std::lock_guard guard(channel.LightLock());
            return exchange();
        }
        case LockKind::None:
            break;
    }
    return exchange();
}

// Runs a chunked read (dest) or write (src). Sizes and the address range are checked before
// anything is sent; chunks already transferred before a failure stay transferred.
int RunChunked(CReportChannel& channel, const ChunkedCommand& cmd, std::span<const uint8_t> src,
               std::span<uint8_t> dest, bool isWrite, const ChunkProgress& progress) {
    // For example, start 0xFFF0 with 32 bytes ends at 0x10010 and is refused, while start 0xFFC8
    // with 56 bytes ends exactly at 0x10000 and is sent.
    if (cmd.start + cmd.total > kAddressSpace) {
        return kResultBadArgument;
    }
    if (isWrite ? src.size() < cmd.total : dest.size() < cmd.total) {
        return kResultBadArgument;
    }
    // A chunk of 0 would never advance the loop, and more than 56 would not fit the frame.
    const std::size_t chunk = std::clamp<std::size_t>(cmd.chunk, 1, kMaxFrameData);
    // Rounds up: 512 bytes in 56-byte chunks gives 10 frames, nine of 56 and one of 8.
    const std::size_t frames = (cmd.total + chunk - 1) / chunk;
    std::size_t done = 0;
    for (std::size_t offset = 0; offset < cmd.total; offset += chunk) {
        if (cmd.stop.stop_requested()) {
            return kResultCut;
        }
        const std::size_t n = std::min(chunk, cmd.total - offset);
        // A dropped chunk still advances done and reports progress, so the caller sees the frame
        // as sent.
        if (cmd.dropWhileBusy && channel.IsBusy()) {
            // Live colours are superseded by the next frame anyway; never queue behind a command.
            Trace("放弃灯光数据");
        } else {
            // The range check above keeps start + offset below 0x10000, so this cast never wraps.
            const auto address = static_cast<uint16_t>(cmd.start + offset);
            const Frame request =
                BuildFrame(cmd.code, static_cast<uint8_t>(n), address,
                           isWrite ? src.subspan(offset, n) : std::span<const uint8_t>{});
            Frame reply{};
            const int result = RunExchange(channel, cmd.lock, cmd.withCrc, request, reply);
            if (result != kResultOk) {
                return result;
            }
            // The status byte is checked for reads too, before any data is copied.
            const int status = StatusResult(reply);
            if (status != kResultOk) {
                return status;
            }
            if (!isWrite) {
                std::copy_n(reply.begin() + 8, n,
                            dest.begin() + static_cast<std::ptrdiff_t>(offset));
            }
        }
        ++done;
        if (progress) {
            progress(done, frames);
        }
    }
    return kResultOk;
}

int ChunkedRead(CReportChannel& channel, uint8_t code, uint64_t start, std::size_t total,
                std::span<uint8_t> dest) {
    ChunkedCommand cmd;
    cmd.code = code;
    cmd.start = start;
    cmd.total = total;
    // The chunk size follows the selected connection, so a read on the receiver uses smaller
    // chunks than one on the cable.
    cmd.chunk = channel.ChunkSize();
    return RunChunked(channel, cmd, {}, dest, false, {});
}

int ChunkedWrite(CReportChannel& channel, ChunkedCommand cmd, std::span<const uint8_t> src,
                 const ChunkProgress& progress) {
    return RunChunked(channel, cmd, src, {}, true, progress);
}

// Sends only the code, with length and offset zero, under the command lock.
int SingleFrame(CReportChannel& channel, uint8_t code, Frame& reply) {
    const Frame request = BuildFrame(code, 0, 0, {});
    std::lock_guard guard(channel.CommandLock());
    return channel.Exchange(request, reply);
}

int SingleFrameStatus(CReportChannel& channel, uint8_t code) {
    Frame reply{};
    const int result = SingleFrame(channel, code, reply);
    return result == kResultOk ? StatusResult(reply) : result;
}

// Only bank 0 is accepted; the write always starts at address 0 and sends BlockSize bytes taken
// from src.
int WriteKeyTable(CReportChannel& channel, uint8_t code, std::span<const uint8_t> src, int bank,
                  const ChunkProgress& progress, std::stop_token stop = {}) {
    if (bank != 0) {
        return kResultBadArgument;
    }
    ChunkedCommand cmd;
    cmd.code = code;
    cmd.start = 0;  // bank 0 × 512
    cmd.total = channel.BlockSize();
    cmd.chunk = channel.ChunkSize();
    cmd.stop = std::move(stop);
    return ChunkedWrite(channel, cmd, src, progress);
}

}  // namespace

int CmdBegin(CReportChannel& channel) {
    return SingleFrameStatus(channel, kCmdBegin);
}

int CmdEnd(CReportChannel& channel) {
    // The sleep happens before the command lock is taken, so other commands are not held up while
    // it waits.
    std::this_thread::sleep_for(channel.Pacing().endDelay);
    return SingleFrameStatus(channel, kCmdEnd);
}

int CmdEnableLightControl(CReportChannel& channel) {
    return SingleFrameStatus(channel, kCmdEnableLightControl);
}

int CmdReadStatus(CReportChannel& channel, std::span<uint8_t> dest, uint8_t length,
                  uint16_t offset) {
    // Byte 4 still carries the full length even above 56; at most 56 bytes fit in the reply and
    // are copied.
    const std::size_t count = std::min<std::size_t>(length, kMaxFrameData);
    if (dest.size() < count) {
        return kResultBadArgument;
    }
    const Frame request = BuildFrame(kCmdReadStatus, length, offset, {});
    Frame reply{};
    int result = 0;
    {
        std::lock_guard guard(channel.CommandLock());
        result = channel.Exchange(request, reply);
    }
    if (result != kResultOk) {
        return result;
    }
    std::copy_n(reply.begin() + 8, count, dest.begin());
    return kResultOk;
}

bool CmdQueryLink(CReportChannel& channel) {
    // On the cable the link is assumed and nothing is sent.
    if (!channel.UseReceiver()) {
        return true;
    }
    Frame reply{};
    const int result = SingleFrame(channel, kCmdQueryLink, reply);
    // Reachable means data byte 0xFF with a status byte that is not a failure code.
    return result == kResultOk && reply[8] == 0xFF && reply[7] != kStatusFailFF &&
           reply[7] != kStatusFailFE;
}

int CmdReadInfo(CReportChannel& channel, std::span<uint8_t, kInfoBlockSize> dest) {
    return ChunkedRead(channel, kCmdReadInfo, 0, kInfoBlockSize, dest);
}

int CmdReadMemory(CReportChannel& channel, std::span<uint8_t> dest, uint16_t base) {
    return ChunkedRead(channel, kCmdReadMemory, base, dest.size(), dest);
}

int CmdReadKeyTable(CReportChannel& channel, std::span<uint8_t> dest) {
    return ChunkedRead(channel, kCmdReadKeyTable, 0, channel.BlockSize(), dest);
}

int CmdReadKeyTableBank(CReportChannel& channel, std::span<uint8_t> dest, int bank) {
    if (bank != 0) {
        return kResultBadArgument;
    }
    return ChunkedRead(channel, kCmdReadKeyTableBank, 0, channel.BlockSize(), dest);
}

int CmdReadPage(CReportChannel& channel, std::span<uint8_t> dest, uint16_t page,
                uint16_t pageSize) {
    // The product is formed in 64 bits so the range check sees its true value: page 200 with
    // pageSize 512 gives 102400 and is refused.
    const uint64_t start = uint64_t{page} * pageSize;
    return ChunkedRead(channel, kCmdReadPage, start, dest.size(), dest);
}

int CmdReadKeyAttributes(CReportChannel& channel, std::span<uint8_t> dest) {
    // One byte per key with three table bytes per key: a 512-byte block gives 170 bytes.
    return ChunkedRead(channel, kCmdReadKeyAttributes, 0, channel.BlockSize() / 3u, dest);
}

int CmdWriteMemory(CReportChannel& channel, std::span<const uint8_t> src, uint16_t base,
                   const ChunkProgress& progress) {
    ChunkedCommand cmd;
    cmd.code = kCmdWriteMemory;
    cmd.start = base;
    cmd.total = src.size();
    cmd.chunk = channel.ChunkSize();
    return ChunkedWrite(channel, cmd, src, progress);
}

int CmdWriteKeyTable(CReportChannel& channel, std::span<const uint8_t> src, int bank,
                     const ChunkProgress& progress, std::stop_token stop) {
    return WriteKeyTable(channel, kCmdWriteKeyTable, src, bank, progress, std::move(stop));
}

int CmdWriteKeyTable2(CReportChannel& channel, std::span<const uint8_t> src, int bank,
                      const ChunkProgress& progress) {
    return WriteKeyTable(channel, kCmdWriteKeyTable2, src, bank, progress);
}

int CmdWritePage(CReportChannel& channel, std::span<const uint8_t> src, uint16_t page,
                 uint16_t pageSize, const ChunkProgress& progress) {
    ChunkedCommand cmd;
    cmd.code = kCmdWritePage;
    cmd.start = uint64_t{page} * pageSize;
    cmd.total = src.size();
    cmd.chunk = channel.ChunkSize();
    // Page writes share the light lock rather than the command lock.
    cmd.lock = LockKind::Light;
    return ChunkedWrite(channel, cmd, src, progress);
}

namespace {

// Live colours: one chunked write of the frame under the light lock, signed with the CRC.
ChunkedCommand StreamCommand(CReportChannel& channel, std::size_t size) {
    // start stays 0, so a frame larger than 0x10000 bytes is refused.
    ChunkedCommand cmd;
    cmd.code = kCmdStreamLight;
    cmd.total = size;
    cmd.chunk = channel.ChunkSize();
    cmd.lock = LockKind::Light;
    cmd.withCrc = true;
    return cmd;
}

}  // namespace

int CmdStreamLight(CReportChannel& channel, std::span<const uint8_t> src) {
    ChunkedCommand cmd = StreamCommand(channel, src.size());
    // Dropped chunks make this write return kResultOk even though parts were never sent.
    cmd.dropWhileBusy = true;
    return ChunkedWrite(channel, cmd, src, {});
}

int CmdStreamLightFrame(CReportChannel& channel, std::span<const uint8_t> src,
                        std::stop_token stop) {
    ChunkedCommand cmd = StreamCommand(channel, src.size());
    cmd.stop = std::move(stop);
    return ChunkedWrite(channel, cmd, src, {});
}

int CmdWriteMacros(CReportChannel& channel, std::span<const uint8_t> src,
                   const ChunkProgress& progress, std::stop_token stop) {
    ChunkedCommand cmd;
    cmd.code = kCmdWriteMacros;
    cmd.total = src.size();
    cmd.chunk = channel.ChunkSize();
    cmd.stop = std::move(stop);
    return ChunkedWrite(channel, cmd, src, progress);
}

int CmdWriteRecoil(CReportChannel& channel, std::span<const uint8_t> src,
                   const ChunkProgress& progress, std::stop_token stop) {
    ChunkedCommand cmd;
    cmd.code = kCmdWriteRecoil;
    cmd.stop = std::move(stop);
    cmd.total = src.size();
    cmd.chunk = kMaxFrameData;  // whatever the connection
    cmd.lock = LockKind::None;  // the channel's ioLock alone keeps each exchange whole
    return ChunkedWrite(channel, cmd, src, progress);
}

// begun_ is set from beginResult_, which works because beginResult_ is declared before it in the
// class.
CmdTransaction::CmdTransaction(CReportChannel& channel)
    : channel_(channel), beginResult_(CmdBegin(channel)), begun_(beginResult_ == kResultOk) {}

CmdTransaction::~CmdTransaction() {
    // CmdEnd's result is discarded here, since a destructor has no way to report it.
    if (begun_ && !ended_) {
        (void)CmdEnd(channel_);
    }
}

int CmdTransaction::End() {
    if (!begun_) {
        return beginResult_;
    }
    if (ended_) {
        return kResultOk;
    }
    // ended_ is set before sending, so a failed CmdEnd is not resent by the destructor or a second
    // End.
    ended_ = true;
    return CmdEnd(channel_);
}

}  // namespace q417
