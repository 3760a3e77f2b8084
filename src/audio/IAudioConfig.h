#pragma once
// The headset's audio settings as the chip's configuration library serves them: named properties
// on a render and a capture endpoint, read and written as 32-bit values or answered as text.
// The headset logic talks to this interface only, so it runs against the real loader, the
// stand-in library or a test double alike.
#include <cstdint>
#include <optional>
#include <string_view>

namespace q417 {

enum class AudioEndpoint { Render, Capture };

// What goes to the library as a property's second argument: nothing, a buffer holding one 32-bit
// integer (-1, 0 or 1 in the headset's calls), or the side record {4, -1, 0} of the surround
// property.
struct AudioSecondValue {
    enum class Kind { None, Int, SideRecord };
    Kind kind = Kind::None;
    std::int32_t value = 0;

    static AudioSecondValue None() { return {}; }
    static AudioSecondValue Int(std::int32_t v) { return {Kind::Int, v}; }
    static AudioSecondValue SideRecord() { return {Kind::SideRecord, 0}; }
    bool operator==(const AudioSecondValue&) const = default;
};

class IAudioConfig {
public:
    virtual ~IAudioConfig() = default;

    // Whether an endpoint was chosen; a property of an endpoint that was not chosen is never
    // addressed and every call on it fails.
    virtual bool HasEndpoint(AudioEndpoint endpoint) const = 0;

    // Sets write the value into the first four bytes of a zeroed buffer; true when the library
    // answered 0.
    virtual bool SetInt(AudioEndpoint endpoint, std::string_view name, std::int32_t value,
                        AudioSecondValue second = {}) = 0;
    virtual bool SetFloat(AudioEndpoint endpoint, std::string_view name, float value,
                          AudioSecondValue second = {}) = 0;
    // Gets: the first four bytes as an integer, or the answer read as decimal text (up to the
    // first zero byte; anything that is not a number is absent).
    virtual std::optional<std::int32_t> GetInt(AudioEndpoint endpoint, std::string_view name,
                                               AudioSecondValue second = {}) = 0;
    virtual std::optional<double> GetText(AudioEndpoint endpoint, std::string_view name,
                                          AudioSecondValue second = {}) = 0;
};

}  // namespace q417
