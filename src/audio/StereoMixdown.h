#pragma once
// Interleaved 32-bit float stereo, as the sound server hands it in fragments of any size, mixed
// down to mono into the sample ring. A frame split between two fragments is completed by the
// next one; a gap in the data (a hole the server reports) discards the half frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace q417 {

class CSampleRing;

// One mono sample from a stereo frame: the mean of the channels, a NaN or infinite channel
// counting as 0 and the result held to full scale, so one bad sample cannot poison the spectrum.
float MonoSample(float left, float right);

struct MixdownCount {
    std::size_t samples = 0;  // mono samples written to the ring
    std::size_t dropped = 0;  // older samples the ring gave up for them
};

class CStereoMixdown {
public:
    static constexpr std::size_t kFrameBytes = 2 * sizeof(float);

    // Mixes the bytes (native-endian float32 L, R, L, R, ...) into the ring. Allocates nothing.
    MixdownCount Mix(std::span<const std::byte> bytes, CSampleRing& ring);
    // Forgets a half frame kept from the last fragment (after a hole or a new stream).
    void Reset() { partialBytes_ = 0; }

private:
    static constexpr std::size_t kChunk = 256;

    void Flush(MixdownCount& count, CSampleRing& ring);

    std::array<std::byte, kFrameBytes> partial_{};
    std::size_t partialBytes_ = 0;
    std::array<float, kChunk> chunk_{};
    std::size_t chunkSize_ = 0;
};

}  // namespace q417
