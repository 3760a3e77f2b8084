/*
 * Turns up to 13 key colours into a headset frame of 12 reports. Each light's channels are scaled
 * by its alpha and capped, and each report then carries one colour channel for one half of the
 * lights, addressed to one target. CHeadsetFrameGate decides which composed frame is written:
 * Offer keeps only the newest frame, and Take hands it out at most once per tick and drops a
 * repeat of the frame last written. Turning the host's light control off clears both the waiting
 * frame and the last written one, so the first frame after control returns always goes out.
 */
#include "devices/HeadsetLightFrame.h"

#include <algorithm>

namespace q417 {

namespace {

constexpr std::uint8_t kReportHead = 0xFF;

enum class Channel { Red, Green, Blue };

struct ReportLayout {
    std::uint8_t target;
    std::uint8_t reg;
    Channel channel;
    bool upperLights;  // lights 7-12 rather than 0-6
};

// The row index is the report's index in the frame, so reordering rows reorders the writes.
constexpr std::array<ReportLayout, kHeadsetFrameReports> kLayout = {{
    {0x22, 0xAA, Channel::Red, false},
    {0x22, 0xAD, Channel::Red, true},
    {0x44, 0xAA, Channel::Red, false},
    {0x44, 0xAD, Channel::Red, true},
    {0x22, 0xAB, Channel::Green, false},
    {0x22, 0xAE, Channel::Green, true},
    {0x44, 0xAB, Channel::Green, false},
    {0x44, 0xAE, Channel::Green, true},
    {0x22, 0xAC, Channel::Blue, false},
    {0x22, 0xAF, Channel::Blue, true},
    {0x44, 0xAC, Channel::Blue, false},
    {0x44, 0xAF, Channel::Blue, true},
}};

// Bytes 0-2 are the header; byte 3 is never set and stays 0 because the frame is zero-initialised.
// Bytes after the last light's byte up to 16 also stay 0.
constexpr std::size_t kDataOffset = 4;
constexpr std::size_t kLowerLights = 7;  // lights 0-6 fill bytes 4-10, 7-12 bytes 4-9

std::uint8_t ScaleChannel(std::uint8_t channel, std::uint8_t alpha) {
    // Example: channel 200 with alpha 128 gives 25600 >> 8 = 100. Channel 255 with alpha 255 gives
    // 254, which the cap lowers to 247.
    const int v = (channel * alpha) >> 8;
    return static_cast<std::uint8_t>(std::min<int>(v, kHeadsetChannelCap));
}

std::uint8_t Pick(const Rgb& c, Channel channel) {
    switch (channel) {
        case Channel::Red:
            return c.r;
        case Channel::Green:
            return c.g;
        case Channel::Blue:
            return c.b;
    }
    // Reached only for a value outside the three enumerators; it gives every path a return value.
    return 0;
}

}  // namespace

std::array<Rgb, kHeadsetFrameLights> ScaleHeadsetLights(std::span<const KeyColour> lights) {
    std::array<Rgb, kHeadsetFrameLights> scaled{};
    // A shorter list leaves the remaining lights black from scaled{}; lights past the 13th are
    // ignored.
    const std::size_t n = std::min(lights.size(), scaled.size());
    for (std::size_t i = 0; i < n; ++i) {
        const KeyColour& l = lights[i];
        scaled[i] = Rgb{ScaleChannel(l.red, l.alpha), ScaleChannel(l.green, l.alpha),
                        ScaleChannel(l.blue, l.alpha)};
    }
    return scaled;
}

HeadsetLightFrame ComposeHeadsetFrame(std::span<const KeyColour> lights) {
    const auto scaled = ScaleHeadsetLights(lights);
    HeadsetLightFrame frame{};
    for (std::size_t r = 0; r < kLayout.size(); ++r) {
        const ReportLayout& layout = kLayout[r];
        HeadsetLightReport& report = frame[r];
        report[0] = kReportHead;
        report[1] = layout.target;
        report[2] = layout.reg;
        // The lower half sends 7 lights (0-6) and the upper half 6 (7-12). For example, row {0x44,
        // 0xAE, Green, true} writes the green of lights 7..12 into bytes 4..9.
        const std::size_t first = layout.upperLights ? kLowerLights : 0;
        const std::size_t last = layout.upperLights ? kHeadsetFrameLights : kLowerLights;
        for (std::size_t i = first; i < last; ++i) {
            report[kDataOffset + (i - first)] = Pick(scaled[i], layout.channel);
        }
    }
    return frame;
}

std::optional<HeadsetLightFrame> CHeadsetFrameGate::Take(std::uint64_t tick, bool lightControlOn) {
    if (!lightControlOn) {
        // The headset is left to its own lights; when the host takes them back, its frame must
        // go out even if it did not change.
        waiting_.reset();
        // lastTick_ is kept, so even after control returns, at most one frame goes out per tick.
        lastWritten_.reset();
        return std::nullopt;
    }
    // With nothing waiting, or a frame already written on this tick, whatever waits stays for a
    // later tick.
    if (!waiting_ || (lastTick_ && *lastTick_ == tick)) {
        return std::nullopt;
    }
    std::optional<HeadsetLightFrame> frame;
    // The swap empties waiting_, so an offered frame is taken once, whether it is written or
    // dropped.
    frame.swap(waiting_);
    // A dropped repeat does not set lastTick_, so a different frame offered later can still go out
    // on the same tick.
    if (lastWritten_ && *lastWritten_ == *frame) {
        return std::nullopt;
    }
    lastWritten_ = frame;
    lastTick_ = tick;
    return frame;
}

}  // namespace q417
