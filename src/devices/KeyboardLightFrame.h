#pragma once
// One frame of the keyboard's colour stream: 3 bytes per LED position (colour × alpha ÷ 256),
// each key's colour at the LED its key map names. Keys without an LED are left out; an LED
// outside the keyboard's N positions is skipped rather than written past the frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lighting/LightState.h"

namespace q417 {

inline constexpr std::size_t kKeyboardFrameCapacity = 512;

// Fills out[0, 3·ledCount) and returns that length; 0 (nothing to stream) when 3·ledCount does
// not fit the 512-byte frame or ledCount is not positive.
std::size_t ComposeKeyboardFrame(std::span<const KeyColour> colours,
                                 std::span<const std::uint8_t> keyToLed, int ledCount,
                                 std::span<std::uint8_t, kKeyboardFrameCapacity> out);

}  // namespace q417
