#pragma once
// Reading the configuration library's text answers. The library writes 8-bit text
// into a buffer it does not terminate reliably, so the text ends at the first zero byte inside
// the buffer, or at the buffer's end. Numbers are read with std::from_chars: the C locale's
// decimal point always, whatever LC_NUMERIC the process runs with (Qt sets it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace q417 {

// The text of an answer: the bytes up to the first zero byte, never past the buffer.
std::string_view ConfLibAnswerText(std::span<const std::byte> buffer);

// A decimal number as the whole text, with ASCII blanks around it allowed: "0.29", "-12",
// "1e-3". Anything else is absent: an empty text, "0,8", "12abc", "inf", "nan", a number out
// of double's range.
std::optional<double> ParseConfLibNumber(std::string_view text);
// The same for an answer buffer.
std::optional<double> ParseConfLibNumber(std::span<const std::byte> buffer);

// The supported features of an endpoint: items 0, 4 and 6 of the comma-separated
// "GetSupportFeature" answer, each read as a 32-bit integer (absent when that item is not one).
struct ConfLibFeatures {
    std::array<std::optional<std::int32_t>, 3> items;  // items 0, 4 and 6
    bool operator==(const ConfLibFeatures&) const = default;
};
inline constexpr std::size_t kConfLibFeatureItemsNeeded = 7;

// Splits the text at "," (an empty text is one empty item). Absent with fewer than 7 items.
std::optional<ConfLibFeatures> ParseConfLibFeatures(std::string_view text);
std::optional<ConfLibFeatures> ParseConfLibFeatures(std::span<const std::byte> buffer);

}  // namespace q417
