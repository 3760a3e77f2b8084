#pragma once
// The headset's built-in equaliser presets 1-12: gains of bands 1 to 10 as the audio library
// takes them.
#include <array>
#include <cstddef>
#include <optional>

namespace q417 {

inline constexpr int kHeadsetBuiltInPresets = 12;
inline constexpr std::size_t kHeadsetEqBands = 10;
using HeadsetEqGains = std::array<int, kHeadsetEqBands>;

inline constexpr std::array<HeadsetEqGains, kHeadsetBuiltInPresets> kHeadsetEqPresetTable = {{
    {7, 11, 2, -3, -1, 4, 9, 12, 9, 5},
    {7, 11, 6, -3, -11, -1, 6, 13, 6, 13},
    {10, 4, 0, -3, -4, -3, -2, -1, 0, 0},
    {2, 1, -2, -3, -5, -7, 0, 4, 9, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {7, 14, -13, -6, -1, 8, 13, 7, 2, 6},
    {14, 10, 4, 0, -4, -3, -1, 1, 2, 3},
    {2, 1, -2, -3, -5, -1, 7, 11, 15, 13},
    {8, 2, -4, -8, 1, 3, 8, 11, 14, 16},
    {-3, 4, 10, 0, -11, 3, 9, 13, 6, 0},
    {18, 14, 8, 2, -3, -6, -1, 2, 5, 6},
    {2, 1, -2, -4, -8, 4, 12, 16, 18, 15},
}};

// The gains of built-in preset n; nullopt outside 1-12.
constexpr std::optional<HeadsetEqGains> BuiltInEqPreset(int n) {
    if (n < 1 || n > kHeadsetBuiltInPresets) {
        return std::nullopt;
    }
    return kHeadsetEqPresetTable[static_cast<std::size_t>(n - 1)];
}

}  // namespace q417
