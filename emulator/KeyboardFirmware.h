#pragma once
// Firmware model of the keyboard (0x7401 by cable, 0x7402 its receiver): its information block,
// configuration memory (current profile number and six 34-byte records at a stride of 33), key
// table and second key table, key attributes (the LED position of every key position), ten
// 512-byte custom colour pages, macro memory, the live light stream and its power status.
//
// The keyboard carries the 122 logical keys whose factory code is not 20 00 00, placed at key
// positions in a fixed shuffled order, and gives the positions LED positions in another fixed
// order, so a host that assumed position = key or LED = position would be caught.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/DeviceFirmware.h"
#include "emulator/StrideRecords.h"

namespace q417::emu {

inline constexpr std::size_t kKeyboardLogicalKeys = 170;
inline constexpr uint8_t kKeyboardKeyCount = 122;  // N: key positions, and LED positions
inline constexpr std::size_t kKeyboardKeyTableSize = 3u * kKeyboardKeyCount;
inline constexpr std::size_t kKeyboardPageCount = 10;
inline constexpr std::size_t kKeyboardPageSize = 512;
inline constexpr std::size_t kKeyboardPagesSize = kKeyboardPageCount * kKeyboardPageSize;
inline constexpr uint8_t kKeyboardMacroUnits = 64;  // x 128 bytes = 8 KiB
inline constexpr std::size_t kKeyboardMacroSize = kKeyboardMacroUnits * 128u;
inline constexpr std::size_t kKeyboardStreamSize = 512;
inline constexpr std::size_t kKeyboardFrameSize = 3u * kKeyboardKeyCount;  // one streamed frame
inline constexpr std::size_t kKeyboardInfoSize = 34;
inline constexpr std::size_t kKeyboardStatusSize = 6;
inline constexpr uint16_t kKeyboardFirmwareVersion = 0x0105;

// Bytes of a keyboard record.
namespace kbrec {
inline constexpr std::size_t kEffect = 1;
inline constexpr std::size_t kBrightness = 2;
inline constexpr std::size_t kSpeed = 3;  // 4 - speed
inline constexpr std::size_t kDirection = 4;
inline constexpr std::size_t kMultiColour = 5;
inline constexpr std::size_t kRed = 6;
inline constexpr std::size_t kZzcc = 18;
inline constexpr std::size_t kWLock = 19;
inline constexpr std::size_t kSixKey = 20;
inline constexpr std::size_t kWinLock = 21;
inline constexpr std::size_t kPolling = 22;
inline constexpr std::size_t kCustomGroup = 25;
}  // namespace kbrec

// Names of the keyboard's own buttons. A key press is "key POS", POS a decimal key position;
// "keydown POS" and "keyup POS" are its two halves, held down and let go separately.
inline constexpr std::string_view kKeyboardProfileButton = "profile";
inline constexpr std::string_view kKeyboardWinLockButton = "winlock";
inline constexpr std::string_view kKeyboardKeyButton = "key";
inline constexpr std::string_view kKeyboardKeyDownButton = "keydown";
inline constexpr std::string_view kKeyboardKeyUpButton = "keyup";
inline constexpr std::string_view kKeyboardResetButton = "reset";

using KeyCode = std::array<uint8_t, 3>;

// The code (type, param1, param2) the keyboard carries by default for logical key 0-169.
KeyCode KeyboardFactoryCode(std::size_t logicalKey);

class KeyboardFirmware : public DeviceFirmware {
public:
    KeyboardFirmware();  // factory state

    std::string_view Kind() const override { return "keyboard"; }
    void FactoryReset() override;
    // "profile": the next profile, wrapping (0x10p). "winlock": toggles the current record's
    // Windows-key lock (0x0401). "key POS": the key at that position pressed and released
    // (0x05pp, 0x06pp). "reset": back to the factory state (0x0402). "keydown POS" (0x05pp) and
    // "keyup POS" (0x06pp) take any position 0-255, carried or not: what a position means is
    // the host's business. They are halves of a key press, so Buttons() does not list them.
    std::vector<std::string> Buttons() const override;
    std::vector<uint16_t> PressButton(std::string_view button) override;

    std::span<uint8_t, kKeyboardInfoSize> Info() { return info_; }
    std::span<uint8_t, kStrideMemorySize> Memory() { return memory_; }
    std::span<uint8_t, kKeyboardKeyTableSize> KeyTable() { return keyTable_; }
    std::span<uint8_t, kKeyboardKeyTableSize> KeyTable2() { return keyTable2_; }
    std::span<uint8_t, kKeyboardKeyCount> KeyAttributes() { return keyAttributes_; }
    std::span<uint8_t, kKeyboardPagesSize> Pages() { return pages_; }
    // Custom colour page g (3 bytes per LED position); empty for g out of range.
    std::span<uint8_t> Page(std::size_t g);
    // The stream area as the chunks left it (3 bytes per LED position) and the number of
    // chunks written to it so far, whole frames or not.
    std::span<uint8_t, kKeyboardStreamSize> LightStream() { return lightStream_; }
    uint32_t LightStreamFrames() const { return streamFrames_; }
    // The stream by frames: a frame is 3 N bytes sent in order from offset 0 with nothing else
    // in between and outside any transaction. Whole frames and broken ones are counted, and
    // the LEDs keep the bytes of the last whole frame (zero before the first).
    uint32_t StreamFrames() const { return wholeFrames_; }
    uint32_t BrokenStreamFrames() const { return brokenFrames_; }
    std::span<const uint8_t, kKeyboardFrameSize> StreamedLeds() const { return streamedLeds_; }
    std::span<uint8_t, kKeyboardMacroSize> MacroMemory() { return macros_; }
    std::span<uint8_t, kKeyboardStatusSize> PowerStatus() { return power_; }

    uint8_t CurrentProfile() const { return memory_[0]; }
    // Record p (34 bytes, overlapping the next by one); empty for p out of range.
    std::span<uint8_t> Record(std::size_t p) { return StrideRecord(memory_, p); }
    bool SelectProfile(uint8_t profile);
    // Where the factory layout put a logical key: its key position, and that position's LED.
    // nullopt for a key the keyboard does not carry.
    static std::optional<uint8_t> FactoryPosition(std::size_t logicalKey);
    static uint8_t FactoryLed(uint8_t position);

protected:
    std::optional<Area> AreaFor(uint8_t code) override;
    void Written(uint8_t code, uint16_t offset, uint8_t length) override;
    void Executed(uint8_t code, uint16_t offset, uint8_t length, bool ok) override;

private:
    // Where the stream is between two chunks. Interrupted: another command came after a chunk
    // of an unfinished frame. Broken: the frame in progress is lost; its later chunks are
    // swallowed until a chunk at offset 0 starts the next one.
    enum class StreamState : uint8_t { Idle, Receiving, Interrupted, Broken };
    void StreamChunk(uint16_t offset, uint8_t length);
    void BreakFrame();

    std::array<uint8_t, kKeyboardInfoSize> info_{};
    std::array<uint8_t, kStrideMemorySize> memory_{};
    std::array<uint8_t, kKeyboardKeyTableSize> keyTable_{};
    std::array<uint8_t, kKeyboardKeyTableSize> keyTable2_{};
    std::array<uint8_t, kKeyboardKeyCount> keyAttributes_{};
    std::array<uint8_t, kKeyboardPagesSize> pages_{};
    std::array<uint8_t, kKeyboardStreamSize> lightStream_{};
    std::array<uint8_t, kKeyboardMacroSize> macros_{};
    std::array<uint8_t, kKeyboardStatusSize> power_{};
    uint32_t streamFrames_ = 0;
    std::array<uint8_t, kKeyboardFrameSize> streamedLeds_{};
    StreamState streamState_ = StreamState::Idle;
    std::size_t streamNext_ = 0;  // where the next chunk of the frame in progress starts
    uint32_t wholeFrames_ = 0;
    uint32_t brokenFrames_ = 0;
};

// The keyboard's stream as an observer sees it: whole and broken frames, and the colour of
// every LED position in the last whole frame.
struct KeyboardStreamView {
    uint32_t frames = 0;
    uint32_t broken = 0;
    std::vector<std::array<uint8_t, 3>> leds;  // N entries, by LED position
};
KeyboardStreamView StreamViewOf(const KeyboardFirmware& keyboard);

}  // namespace q417::emu
