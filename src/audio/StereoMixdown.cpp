/*
 * Converts interleaved float stereo bytes into clamped mono samples. The samples collect in a
 * fixed 256-sample chunk, which is flushed to the ring when full and at the end of each Mix call.
 * Bytes that do not complete a frame stay in partial_ until the next call finishes them.
 * MixdownCount sums what each flush wrote and what the ring dropped.
 */
#include "audio/StereoMixdown.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/SampleRing.h"

namespace q417 {
namespace {

float FiniteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// Reads through memcpy: the server's buffers carry no alignment promise for a split frame.
float FrameSample(const std::byte* frame, std::size_t channel) {
    float v = 0;
    std::memcpy(&v, frame + channel * sizeof(float), sizeof(float));
    return v;
}

}  // namespace

float MonoSample(float left, float right) {
    // Example: left NaN and right 0.8 give 0.4. Left 1.0 and right 1.0 give 1.0, so the clamp only
    // acts on channels beyond full scale.
    const float mono = 0.5f * FiniteOrZero(left) + 0.5f * FiniteOrZero(right);
    return std::clamp(mono, -1.0f, 1.0f);
}

MixdownCount CStereoMixdown::Mix(std::span<const std::byte> bytes, CSampleRing& ring) {
    MixdownCount count;
    if (bytes.empty()) {
        return count;
    }
    if (partialBytes_ > 0) {
        // Example: 3 bytes kept and a 10-byte fragment: 5 bytes complete the frame, and the
        // remaining 5 bytes stay as the next half frame.
        const std::size_t take = std::min(kFrameBytes - partialBytes_, bytes.size());
        std::memcpy(partial_.data() + partialBytes_, bytes.data(), take);
        partialBytes_ += take;
        bytes = bytes.subspan(take);
        if (partialBytes_ < kFrameBytes) {
            // A fragment too short to finish the frame returns a zero count, with nothing flushed.
            return count;
        }
        // chunkSize_ is 0 here, because every Mix that gets this far ends with a Flush.
        chunk_[chunkSize_++] =
            MonoSample(FrameSample(partial_.data(), 0), FrameSample(partial_.data(), 1));
        partialBytes_ = 0;
    }
    const std::size_t frames = bytes.size() / kFrameBytes;
    for (std::size_t f = 0; f < frames; ++f) {
        // Flushing before the store keeps chunk_ from overflowing, even when the completed half
        // frame already took slot 0.
        if (chunkSize_ == kChunk) {
            Flush(count, ring);
        }
        const std::byte* frame = bytes.data() + f * kFrameBytes;
        chunk_[chunkSize_++] = MonoSample(FrameSample(frame, 0), FrameSample(frame, 1));
    }
    Flush(count, ring);
    const std::size_t rest = bytes.size() - frames * kFrameBytes;
    if (rest > 0) {
        std::memcpy(partial_.data(), bytes.data() + frames * kFrameBytes, rest);
    }
    partialBytes_ = rest;
    return count;
}

void CStereoMixdown::Flush(MixdownCount& count, CSampleRing& ring) {
    if (chunkSize_ == 0) {
        return;
    }
    count.dropped += ring.Write(std::span<const float>(chunk_.data(), chunkSize_));
    count.samples += chunkSize_;
    chunkSize_ = 0;
}

}  // namespace q417
