/*
 * Converts the mouse pad's 21-byte light record between device bytes and host values. A record is
 * cut from a 34-byte read and decoded into a summary against the effect lists. It is then encoded
 * back over the record as read, so bytes the summary does not set go out unchanged. Speed is
 * stored inverted on the device, and decode and encode apply the same inversion.
 */
#include "devices/MousePadRecord.h"

#include <algorithm>

#include "lighting/LightTables.h"

namespace q417 {

MousePadRecord MousePadRecord::FromRead(std::span<const std::uint8_t, kMousePadRecordRead> raw) {
    MousePadRecord r;
    std::copy_n(raw.begin(), kMousePadRecordSize, r.bytes.begin());
    return r;
}

std::array<std::uint8_t, kMousePadRecordSize> MousePadSummary::Bytes() const {
    // These are host values, not the bytes the pad holds: effect is the host index and speed is
    // not inverted.
    std::array<std::uint8_t, kMousePadRecordSize> b{};
    b[MousePadRecord::kProfile] = profile;
    b[MousePadRecord::kEffectCode] = effect;
    b[MousePadRecord::kBrightness] = brightness;
    b[MousePadRecord::kDeviceSpeed] = speed;
    b[MousePadRecord::kDirection] = direction;
    b[MousePadRecord::kMultiColour] = multiColour;
    b[MousePadRecord::kRed] = red;
    b[MousePadRecord::kGreen] = green;
    b[MousePadRecord::kBlue] = blue;
    std::copy(tail.begin(), tail.end(), b.begin() + MousePadRecord::kTail);
    return b;
}

MousePadSummary DecodeMousePadRecord(const MousePadRecord& record, int profile,
                                     const EffectLists& lists, const MousePadSummary& previous) {
    const auto& b = record.bytes;
    MousePadSummary s;
    s.profile = static_cast<std::uint8_t>(profile);
    // A code of no effect of ours (another firmware, a corrupt record) must not become an
    // index into the effect tables.
    const auto index = EffectIndex(lists, b[MousePadRecord::kEffectCode]);
    s.effect = index ? static_cast<std::uint8_t>(*index) : previous.effect;
    s.brightness = static_cast<std::uint8_t>(ClampBrightness(b[MousePadRecord::kBrightness]));
    // The device byte counts down while host speed counts up. With the 0-4 range, device byte 1
    // decodes to speed 3, and a byte of 9 clamps to 4 and decodes to 0.
    s.speed = static_cast<std::uint8_t>(kMaxSpeed - ClampSpeed(b[MousePadRecord::kDeviceSpeed]));
    s.direction = b[MousePadRecord::kDirection];
    s.multiColour = b[MousePadRecord::kMultiColour];
    s.red = b[MousePadRecord::kRed];
    s.green = b[MousePadRecord::kGreen];
    s.blue = b[MousePadRecord::kBlue];
    std::copy_n(b.begin() + MousePadRecord::kTail, s.tail.size(), s.tail.begin());
    return s;
}

MousePadRecord EncodeMousePadRecord(const MousePadSummary& summary, const EffectLists& lists,
                                    const MousePadRecord& asRead) {
    // Starting from the record as read keeps byte 0, and any byte not set below, as the pad holds
    // them.
    MousePadRecord r = asRead;
    auto& b = r.bytes;
    const int effect = summary.effect > kMousePadMaxEffect ? 0 : summary.effect;
    // When EffectCode yields no code, the byte keeps the code as read.
    if (auto code = EffectCode(lists, effect, EffectRange::Other)) {
        b[MousePadRecord::kEffectCode] = *code;
    }
    b[MousePadRecord::kBrightness] = static_cast<std::uint8_t>(ClampBrightness(summary.brightness));
    // This is the inverse of the decode: host speed 4 is written as 0, and speed 0 as 4.
    b[MousePadRecord::kDeviceSpeed] =
        static_cast<std::uint8_t>(kMaxSpeed - ClampSpeed(summary.speed));
    b[MousePadRecord::kDirection] = summary.direction;
    b[MousePadRecord::kMultiColour] = summary.multiColour;
    b[MousePadRecord::kRed] = summary.red;
    b[MousePadRecord::kGreen] = summary.green;
    b[MousePadRecord::kBlue] = summary.blue;
    std::copy(summary.tail.begin(), summary.tail.end(), b.begin() + MousePadRecord::kTail);
    return r;
}

}  // namespace q417
