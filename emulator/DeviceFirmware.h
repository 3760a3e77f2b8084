#pragma once
// What every emulated device's firmware offers the connections that reach it (its cable, or a
// receiver's radio): it interprets command frames, takes the other output reports sent to it
// (LEDs, lights), and raises notifications when the user presses one of its buttons. Replies are
// signed by the connection (sum on a cable, CRC on a receiver), not by the firmware, and the
// firmware's memory lives as long as the physical device does, whatever is plugged in.
//
// The base interprets the commands every model shares: it opens and ends transactions, answers
// the link query, switches host light control on, and reads or writes the named memory area a
// command addresses (AreaFor). Every reply echoes request bytes 3-6; byte 7 is the status (0
// success, 0xFF refused); reads return their data from byte 8. A request that reaches beyond the
// addressed area, carries more than 56 data bytes or has a code the device does not know is
// answered 0xFF and changes nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transport/FrameChecksum.h"

namespace q417::emu {

inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusBusy = 0xFE;
inline constexpr uint8_t kStatusFailed = 0xFF;
inline constexpr uint8_t kCommandReportId = 4;
inline constexpr std::size_t kMaxFrameData = 56;

// Command codes the firmware models answer.
namespace cmd {
inline constexpr uint8_t kBegin = 0x01;
inline constexpr uint8_t kEnd = 0x02;
inline constexpr uint8_t kReadInfo = 0x03;
inline constexpr uint8_t kReadMemory = 0x05;
inline constexpr uint8_t kWriteMemory = 0x06;
inline constexpr uint8_t kReadKeyTable = 0x07;
inline constexpr uint8_t kReadKeyTableBank = 0x08;
inline constexpr uint8_t kWriteKeyTable = 0x09;
inline constexpr uint8_t kReadPage = 0x0A;
inline constexpr uint8_t kWritePage = 0x0B;
inline constexpr uint8_t kStreamLight = 0x12;
inline constexpr uint8_t kWriteMacros = 0x15;
inline constexpr uint8_t kWriteRecoil = 0x17;
inline constexpr uint8_t kReadStatus = 0x1A;
inline constexpr uint8_t kReadKeyAttributes = 0x1B;
inline constexpr uint8_t kEnableLightControl = 0x1C;
inline constexpr uint8_t kWriteKeyTable2 = 0x27;
inline constexpr uint8_t kQueryLink = 0xAA;
}  // namespace cmd

// How an output report reached the device: written to its interrupt OUT endpoint, or sent as a
// SET_REPORT request on the control pipe (what Windows' HidD_SetOutputReport does).
enum class OutputPath : uint8_t { Interrupt, SetReport };

// Notification codes the devices announce on their Consumer Control collection.
namespace note {
inline constexpr uint16_t kReread = 0x0401;        // something changed on the device: read it
inline constexpr uint16_t kFactoryReset = 0x0402;  // the device went back to its factory state
inline constexpr uint16_t kKeyPressed = 0x0500;    // | key position
inline constexpr uint16_t kKeyReleased = 0x0600;   // | key position
inline constexpr uint16_t kProfile = 0x1000;       // | profile
inline constexpr uint16_t kDpiStage = 0x1100;      // | stage << 4 | profile
}  // namespace note

class DeviceFirmware {
public:
    virtual ~DeviceFirmware() = default;

    // A short name of the device kind ("mouse", "keyboard", "pad").
    virtual std::string_view Kind() const = 0;

    // Interprets one request frame whose checksum has already been checked. The reply has byte 0
    // and bytes 3-63 filled; bytes 1-2 belong to the connection. Returns the status in byte 7.
    virtual uint8_t Execute(const Frame& request, Frame& reply);

    // An output report other than a command frame (a keyboard's LEDs, the headset's lights),
    // with the interface and collection index (descriptor order) it was sent to and the way it
    // came. Most devices ignore them.
    virtual void OutputReport(std::size_t /*interfaceIndex*/, std::size_t /*collectionIndex*/,
                              std::span<const uint8_t> /*report*/, OutputPath /*path*/) {}

    // Back to the factory state.
    virtual void FactoryReset() = 0;

    // The device's own buttons, by name, and what a press does: the firmware changes its memory
    // and returns the notification codes it announces, in order (empty: nothing happened).
    virtual std::vector<std::string> Buttons() const { return {}; }
    virtual std::vector<uint16_t> PressButton(std::string_view /*button*/) { return {}; }

    bool InTransaction() const { return inTransaction_; }
    bool LightControlEnabled() const { return lightControl_; }
    uint32_t TransactionsEnded() const { return transactionsEnded_; }

protected:
    // The memory a command code reads or writes. Reads copy [offset, offset + n) of bytes into
    // the reply, writes copy the request's data there.
    struct Area {
        std::span<uint8_t> bytes;
        bool write = false;
    };
    // The area behind a code, or nullopt when the device does not answer that code.
    virtual std::optional<Area> AreaFor(uint8_t code) = 0;
    // Called after a write landed in the area of code (e.g. to log a light stream).
    virtual void Written(uint8_t /*code*/, uint16_t /*offset*/, uint8_t /*length*/) {}
    // Called after every request the firmware executed, answered (ok) or refused, so a model can
    // follow the order of the commands it sees.
    virtual void Executed(uint8_t /*code*/, uint16_t /*offset*/, uint8_t /*length*/, bool /*ok*/) {}
    // Clears the transaction and light-control state (factory reset).
    void ResetSessionState();

private:
    std::optional<bool> ExecuteShared(uint8_t code, Frame& reply);
    bool inTransaction_ = false;
    bool lightControl_ = false;
    uint32_t transactionsEnded_ = 0;
};

// What the vendor collection's endpoint made of one frame.
struct FrameOutcome {
    bool replied = false;
    Frame reply{};
    uint8_t status = 0;
    bool refused = false;
    bool crc = false;
};

// A device on its own cable: checks the sum checksum and signs its replies with it.
FrameOutcome HandleCableFrame(DeviceFirmware& firmware, const Frame& request);

// A reply that only echoes the request's bytes 3-6 with the given status.
Frame EchoReply(const Frame& request, uint8_t status);

// Little-endian 16-bit store, as the devices' blocks carry their words.
void StoreU16(std::span<uint8_t> bytes, std::size_t at, uint16_t value);

}  // namespace q417::emu
