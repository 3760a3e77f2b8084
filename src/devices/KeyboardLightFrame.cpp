/*
 * Writes one keyboard colour frame into a caller's 512-byte buffer, placing each key's
 * alpha-scaled colour at three times its LED index. It returns the frame's length in bytes.
 */
#include "devices/KeyboardLightFrame.h"

#include <algorithm>

namespace q417 {

std::size_t ComposeKeyboardFrame(std::span<const KeyColour> colours,
                                 std::span<const std::uint8_t> keyToLed, int ledCount,
                                 std::span<std::uint8_t, kKeyboardFrameCapacity> out) {
    // Any ledCount above 170 is refused, since 3 × 171 = 513 exceeds the buffer.
    if (ledCount <= 0 || 3 * static_cast<std::size_t>(ledCount) > out.size()) {
        return 0;
    }
    const std::size_t length = 3 * static_cast<std::size_t>(ledCount);
    // Only the frame's own bytes are cleared, so LEDs no key names stay black. Bytes past the
    // frame are left as they were.
    std::fill_n(out.begin(), length, std::uint8_t{0});
    const std::size_t keys = std::min(colours.size(), keyToLed.size());
    for (std::size_t key = 0; key < keys; ++key) {
        const std::size_t at = 3 * static_cast<std::size_t>(keyToLed[key]);
        // An LED of 255 gives 765, and any LED at or above ledCount lies outside the frame, so
        // both are skipped.
        if (at + 2 >= length) {
            continue;  // no LED (255), or one the keyboard does not have
        }
        const KeyColour& c = colours[key];
        // There is no cap here. For example, red 200 with alpha 128 gives 100, and 255 with alpha
        // 255 gives 254.
        out[at] = static_cast<std::uint8_t>(c.red * c.alpha / 256);
        out[at + 1] = static_cast<std::uint8_t>(c.green * c.alpha / 256);
        out[at + 2] = static_cast<std::uint8_t>(c.blue * c.alpha / 256);
    }
    return length;
}

}  // namespace q417
