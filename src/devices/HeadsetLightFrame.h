#pragma once
// The headset's light frame: 13 lights, each colour channel scaled by the light's alpha and
// capped at 247, sent as 12 output reports of 17 bytes (one per colour, half and target), and
// the rule for when a frame goes out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "lighting/LightState.h"
#include "lighting/LightTables.h"

namespace q417 {

inline constexpr std::size_t kHeadsetFrameLights = 13;
inline constexpr std::size_t kHeadsetLightReportLength = 17;
inline constexpr std::size_t kHeadsetFrameReports = 12;
// Highest channel value the headset is sent.
inline constexpr std::uint8_t kHeadsetChannelCap = 247;

using HeadsetLightReport = std::array<std::uint8_t, kHeadsetLightReportLength>;
using HeadsetLightFrame = std::array<HeadsetLightReport, kHeadsetFrameReports>;

// The 13 scaled colours: (channel × alpha) >> 8, at most 247. A longer list gives its first 13;
// lights the list lacks are 0.
std::array<Rgb, kHeadsetFrameLights> ScaleHeadsetLights(std::span<const KeyColour> lights);

// The 12 reports in the order they are written: red, green, blue; for each, lights 0-6 and 7-12
// to target 0x22, then the same to target 0x44.
HeadsetLightFrame ComposeHeadsetFrame(std::span<const KeyColour> lights);

// When a frame is written. The light worker offers each rendered frame; on every light tick the
// gate hands out at most one. A frame equal to the one last written is dropped; a newer frame
// replaces one still waiting; nothing goes out while the host's light control is off. Not
// thread-safe: the device's command thread owns it.
class CHeadsetFrameGate {
public:
    void Offer(const HeadsetLightFrame& frame) { waiting_ = frame; }

    // The frame to write on light tick `tick` (a counter that moves on once per tick), if any;
    // it then counts as the one last written.
    std::optional<HeadsetLightFrame> Take(std::uint64_t tick, bool lightControlOn);

    // The interface was (re)opened or a write failed: whatever the headset shows is unknown,
    // so the next frame goes out even if it equals the last one written.
    void Forget() { lastWritten_.reset(); }

    bool HasWaiting() const { return waiting_.has_value(); }

private:
    std::optional<HeadsetLightFrame> waiting_;
    std::optional<HeadsetLightFrame> lastWritten_;
    std::optional<std::uint64_t> lastTick_;
};

}  // namespace q417
