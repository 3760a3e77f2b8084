#pragma once
// The desktop capture as an audio-light source: analyses the captured sound hop by hop and hands
// every hop's spectrum record and loudness to the hub, which reduces the records and passes
// every third on to the keyboards.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "lighting/AudioAnalysis.h"

namespace q417 {

class CAudioLightHub;

class CAudioLightSource {
public:
    // The hub must outlive the source.
    explicit CAudioLightSource(CAudioLightHub& hub);
    CAudioLightSource(const CAudioLightSource&) = delete;
    CAudioLightSource& operator=(const CAudioLightSource&) = delete;

    // Mono samples at 48 kHz, in blocks of any size; from one thread at a time (the capture's
    // consumer). Allocates nothing.
    void Push(std::span<const float> mono48k);
    // Starts a new run: forgets the partial hop, the loudness history and the counts. Not
    // concurrent with Push.
    void Reset();

    // Any thread.
    std::uint64_t SpectraMade() const { return spectra_.load(std::memory_order_relaxed); }
    float Loudness() const { return loudness_.load(std::memory_order_relaxed); }
    float PeakLoudness() const { return peakLoudness_.load(std::memory_order_relaxed); }

private:
    void OnHop(const AudioHop& hop);

    CAudioLightHub& hub_;
    CAudioAnalysis analysis_;
    std::function<void(const AudioHop&)> onHop_;  // made once, so Push allocates nothing
    std::atomic<std::uint64_t> spectra_{0};
    std::atomic<float> loudness_{0};
    std::atomic<float> peakLoudness_{0};
};

}  // namespace q417
