/*
 * Converts between the keyboard's raw 34-byte profile record and host values. FromRead stamps a
 * record read with its slot. SummariseKeyboardRecord turns the record into host terms, and
 * ComposeKeyboardRecord writes host values over a read image, so the bytes it does not set (9-15,
 * 17, 23-24, 26-33) go back as read. Speed is stored inverted both ways, as 4 minus the host
 * speed.
 */
#include "devices/KeyboardRecord.h"

#include <algorithm>

namespace q417 {

namespace {

constexpr int kMaxLevel = 4;

std::uint8_t Clamp04(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, kMaxLevel));
}

}  // namespace

KeyboardRecord KeyboardRecord::FromRead(std::span<const std::uint8_t, kKeyboardRecordSize> raw,
                                        int p) {
    KeyboardRecord r;
    std::copy(raw.begin(), raw.end(), r.bytes.begin());
    // Byte 0 records the slot read from, whatever the device stored there. p is truncated to a
    // byte.
    r.bytes[kProfileByte] = static_cast<std::uint8_t>(p);
    // Byte 16 is cleared on read and again by ComposeKeyboardRecord.
    r.bytes[kCleared] = 0;
    return r;
}

KeyboardSummary SummariseKeyboardRecord(const KeyboardRecord& record, const EffectLists& lists,
                                        std::uint8_t previousEffect) {
    const auto& b = record.bytes;
    KeyboardSummary s;
    s.profile = b[KeyboardRecord::kProfileByte];
    // The previous effect stands unless byte 1 names an effect the lists know.
    s.effect = previousEffect;
    if (b[KeyboardRecord::kEffect] != kKeyboardHostDrivenCode) {
        if (auto index = EffectIndex(lists, b[KeyboardRecord::kEffect])) {
            s.effect = static_cast<std::uint8_t>(*index);
        }
    }
    s.brightness = Clamp04(b[KeyboardRecord::kBrightness]);
    // Example: a device byte of 1 gives host speed 3, and a byte of 9 clamps to 4 and gives 0.
    s.speed = static_cast<std::uint8_t>(kMaxLevel - Clamp04(b[KeyboardRecord::kSpeed]));
    s.direction = b[KeyboardRecord::kDirection];
    s.multiColour = b[KeyboardRecord::kMultiColour];
    s.red = b[KeyboardRecord::kRed];
    s.green = b[KeyboardRecord::kGreen];
    s.blue = b[KeyboardRecord::kBlue];
    s.zzcc = b[KeyboardRecord::kZzcc];
    const std::uint8_t group = b[KeyboardRecord::kCustomGroup];
    // Example: a stored group of 12 reads as 0.
    s.customGroup = group < kKeyboardCustomGroups ? group : 0;
    return s;
}

std::uint8_t KeyboardFlagByte(std::uint16_t flag) {
    // The page shows a flag as set only when it is 1; the keyboard gets what the page shows.
    return flag == 1 ? 1 : 0;
}

std::uint8_t KeyboardPollingByte(std::uint16_t polling) {
    // Example: polling 5 or above is sent as 0.
    return polling <= 4 ? static_cast<std::uint8_t>(polling) : 0;
}

KeyboardRecord ComposeKeyboardRecord(const KeyboardRecord& image, const KeyboardRecordValues& v,
                                     const EffectLists& lists) {
    KeyboardRecord r = image;
    auto& b = r.bytes;
    b[KeyboardRecord::kProfileByte] = v.profileByte;
    // When the mode has no keyboard code, byte 1 keeps the image's value.
    if (auto code = EffectCode(lists, v.light.mode, EffectRange::Keyboard)) {
        b[KeyboardRecord::kEffect] = *code;
    }
    // Effects the host drives are never left to the keyboard's own engine.
    if (b[KeyboardRecord::kEffect] == 0x1D || b[KeyboardRecord::kEffect] == 0x1E) {
        b[KeyboardRecord::kEffect] = kKeyboardHostDrivenCode;
    }
    b[KeyboardRecord::kBrightness] = Clamp04(v.light.brightness);
    // Uses the same inversion as the summary: host speed 1 is written as 3, and reads back as 1.
    b[KeyboardRecord::kSpeed] = static_cast<std::uint8_t>(kMaxLevel - Clamp04(v.light.speed));
    b[KeyboardRecord::kDirection] = v.light.direction;
    b[KeyboardRecord::kMultiColour] = v.light.multiColor;
    b[KeyboardRecord::kRed] = v.light.red;
    b[KeyboardRecord::kGreen] = v.light.green;
    b[KeyboardRecord::kBlue] = v.light.blue;
    b[KeyboardRecord::kCleared] = 0;
    b[KeyboardRecord::kZzcc] = v.light.zzccMode;
    b[KeyboardRecord::kWLock] = KeyboardFlagByte(v.settings.WFlag());
    b[KeyboardRecord::kSixKey] = KeyboardFlagByte(v.settings.Key6Flag());
    b[KeyboardRecord::kWinLock] = KeyboardFlagByte(v.settings.WinFlag());
    b[KeyboardRecord::kPolling] = KeyboardPollingByte(v.settings.PollingRate());
    // A group of 10 or above is written as 0, matching what the summary reads.
    b[KeyboardRecord::kCustomGroup] =
        v.light.customGroup < kKeyboardCustomGroups ? v.light.customGroup : 0;
    return r;
}

}  // namespace q417
