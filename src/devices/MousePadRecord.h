#pragma once
// The mouse pad's profile record: profile p's 34 bytes at p × 33 in device memory, of which the
// pad uses the first 21 (light only). The summary holds them in host terms.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lighting/EffectLists.h"

namespace q417 {

inline constexpr std::size_t kMousePadRecordRead = 34;
inline constexpr std::size_t kMousePadRecordSize = 21;
inline constexpr std::size_t kMousePadRecordStride = 33;
// Profile numbers the pad may report (4 bits); anything else is a bad reply.
inline constexpr int kMousePadProfileSlots = 16;
// Effects 0-8 are the pad's own; a higher one (a user effect) goes out as effect 0.
inline constexpr int kMousePadMaxEffect = 8;

// The 21 bytes the pad interprets, in device terms.
struct MousePadRecord {
    static constexpr std::size_t kProfile = 0;
    static constexpr std::size_t kEffectCode = 1;
    static constexpr std::size_t kBrightness = 2;
    static constexpr std::size_t kDeviceSpeed = 3;  // 4 − speed
    static constexpr std::size_t kDirection = 4;
    static constexpr std::size_t kMultiColour = 5;
    static constexpr std::size_t kRed = 6;
    static constexpr std::size_t kGreen = 7;
    static constexpr std::size_t kBlue = 8;
    static constexpr std::size_t kTail = 9;  // 9-20: not interpreted, written back as read
    static constexpr std::size_t kTailSize = kMousePadRecordSize - kTail;

    std::array<std::uint8_t, kMousePadRecordSize> bytes{};

    // The first 21 bytes of a 34-byte read.
    static MousePadRecord FromRead(std::span<const std::uint8_t, kMousePadRecordRead> raw);

    bool operator==(const MousePadRecord&) const = default;
};

// The last record in host terms.
struct MousePadSummary {
    std::uint8_t profile = 0;  // the profile number the pad reports
    std::uint8_t effect = 0;   // host effect index
    std::uint8_t brightness = 0;
    std::uint8_t speed = 0;  // 0-4, 4 fastest
    std::uint8_t direction = 0;
    std::uint8_t multiColour = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::array<std::uint8_t, MousePadRecord::kTailSize> tail{};

    // The 21 bytes in the record's order, host values.
    std::array<std::uint8_t, kMousePadRecordSize> Bytes() const;

    bool operator==(const MousePadSummary&) const = default;
};

// The summary of the record read at slot `profile`. The effect is the index of the record's code
// in the code list; a code the list does not hold keeps `previous`'s effect. Brightness and speed
// outside 0-4 are clamped.
MousePadSummary DecodeMousePadRecord(const MousePadRecord& record, int profile,
                                     const EffectLists& lists, const MousePadSummary& previous);

// The record to write for `summary`, over the record as read (its byte 0 is written as read).
// The effect code: an effect above 8, or one the list does not hold, sends entry 0's code; an
// empty list keeps the code as read.
MousePadRecord EncodeMousePadRecord(const MousePadSummary& summary, const EffectLists& lists,
                                    const MousePadRecord& asRead);

}  // namespace q417
