#pragma once
// The keyboard's 34-byte profile record (profile p at p × 33 in device memory, so its last byte
// is the next record's first) and the host's reading of it. The image keeps every byte as read,
// byte 1 included, so bytes the host does not interpret go back unchanged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "lighting/EffectLists.h"
#include "profiles/ProfileRecords.h"

namespace q417 {

inline constexpr std::size_t kKeyboardRecordSize = 34;
inline constexpr std::size_t kKeyboardRecordStride = 33;
// Profile numbers the keyboard may report (4 bits); anything else is a bad reply.
inline constexpr int kKeyboardProfileSlots = 16;
inline constexpr int kKeyboardCustomGroups = 10;
// Byte 1 of a record whose effect the host drives: the host keeps its own effect.
inline constexpr std::uint8_t kKeyboardHostDrivenCode = 0xFE;

struct KeyboardRecord {
    static constexpr std::size_t kProfileByte = 0;
    static constexpr std::size_t kEffect = 1;
    static constexpr std::size_t kBrightness = 2;
    static constexpr std::size_t kSpeed = 3;  // 4 − speed
    static constexpr std::size_t kDirection = 4;
    static constexpr std::size_t kMultiColour = 5;
    static constexpr std::size_t kRed = 6;
    static constexpr std::size_t kGreen = 7;
    static constexpr std::size_t kBlue = 8;
    static constexpr std::size_t kCleared = 16;
    static constexpr std::size_t kSubProfile = 17;
    static constexpr std::size_t kZzcc = 18;
    static constexpr std::size_t kWLock = 19;
    static constexpr std::size_t kSixKey = 20;
    static constexpr std::size_t kWinLock = 21;
    static constexpr std::size_t kPolling = 22;
    static constexpr std::size_t kCustomGroup = 25;

    std::array<std::uint8_t, kKeyboardRecordSize> bytes{};

    // A record as read from slot p: byte 0 becomes p, byte 16 is cleared.
    static KeyboardRecord FromRead(std::span<const std::uint8_t, kKeyboardRecordSize> raw, int p);

    bool operator==(const KeyboardRecord&) const = default;
};

// The last record in host terms.
struct KeyboardSummary {
    std::uint8_t profile = 0;
    std::uint8_t effect = 0;      // host effect index
    std::uint8_t brightness = 0;  // 0-4
    std::uint8_t speed = 0;       // 0-4
    std::uint8_t direction = 0;
    std::uint8_t multiColour = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t zzcc = 0;
    std::uint8_t customGroup = 0;  // 0-9

    bool operator==(const KeyboardSummary&) const = default;
};

// The summary of a record read. The effect is the first effect index whose code is byte 1; 0xFE
// (the host drives the light) and a code the list does not know keep previousEffect. Brightness
// and device speed outside 0-4 are clamped, a group outside 0-9 reads as 0.
KeyboardSummary SummariseKeyboardRecord(const KeyboardRecord& record, const EffectLists& lists,
                                        std::uint8_t previousEffect);

// What the host puts into a record it writes.
struct KeyboardRecordValues {
    std::uint8_t profileByte = 0;
    LightInfo light;  // mode (host effect index), brightness ... zzcc, custom group
    KeyboardSystemStages settings;
};

// The record to write: image with the host's bytes put in. Byte 1 is the effect's code (0x1D and
// 0x1E become 0xFE); an effect the list does not hold keeps byte 1 as read. Values outside their
// ranges go out as their nearest valid value (brightness, speed) or 0 (flags other than 1,
// polling beyond 4, group beyond 9), never as an index the keyboard cannot use.
KeyboardRecord ComposeKeyboardRecord(const KeyboardRecord& image, const KeyboardRecordValues& v,
                                     const EffectLists& lists);

// Settings of a stored profile as the keyboard can hold them.
std::uint8_t KeyboardFlagByte(std::uint16_t flag);
std::uint8_t KeyboardPollingByte(std::uint16_t polling);

}  // namespace q417
