/*
 * Turns the configuration library's answer buffers into text and numbers. Each buffer overload
 * first cuts the buffer at its first zero byte, then hands the text to its parser. Numbers and
 * feature items are both trimmed and read with std::from_chars, which must consume the whole
 * trimmed text, so any trailing character makes the value absent.
 */
#include "audio/ConfLibAnswers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace q417 {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::int32_t> ParseItem(std::string_view text) {
    text = Trimmed(text);
    if (text.empty()) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    // In base 10, from_chars takes a leading '-' but not '+', so "+5" is absent. A value beyond
    // the int32 range sets ec and is also absent.
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string_view ConfLibAnswerText(std::span<const std::byte> buffer) {
    const char* begin = reinterpret_cast<const char*>(buffer.data());
    // memchr is only called on a non-empty buffer, since an empty span's data pointer may be null
    // and memchr must not receive a null pointer.
    const void* zero = buffer.empty() ? nullptr : std::memchr(begin, 0, buffer.size());
    const std::size_t length =
        zero == nullptr ? buffer.size()
                        : static_cast<std::size_t>(static_cast<const char*>(zero) - begin);
    return {begin, length};
}

std::optional<double> ParseConfLibNumber(std::string_view text) {
    text = Trimmed(text);
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars itself accepts "inf" and "nan", so the isfinite check is what rejects them.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseConfLibNumber(std::span<const std::byte> buffer) {
    return ParseConfLibNumber(ConfLibAnswerText(buffer));
}

std::optional<ConfLibFeatures> ParseConfLibFeatures(std::string_view text) {
    // Items 0, 4 and 6 are kept; only the count of the others matters.
    constexpr std::size_t kKept[] = {0, 4, 6};
    ConfLibFeatures features;
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        // Example: "1,2,,4,5,6,7" yields seven items, with index 2 empty. An empty text still runs
        // the body once as a single empty item, and a trailing comma adds a final empty item.
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Each item's index is matched against 0, 4 and 6, and the parsed value lands in slot k of
        // items.
        for (std::size_t k = 0; k < 3; ++k) {
            if (kKept[k] == index) {
                features.items[k] = ParseItem(item);
            }
        }
        ++index;
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    // index is the number of items seen. Six items return absent even when items 0 and 4 parsed.
    if (index < kConfLibFeatureItemsNeeded) {
        return std::nullopt;
    }
    return features;
}

std::optional<ConfLibFeatures> ParseConfLibFeatures(std::span<const std::byte> buffer) {
    return ParseConfLibFeatures(ConfLibAnswerText(buffer));
}

}  // namespace q417
