/*
 * Pushed samples go through the analysis, which calls OnHop once for each finished hop; OnHop
 * forwards that hop's spectrum and loudness to the hub and updates relaxed atomics that any thread
 * may read.
 */
#include "audio/CAudioLightSource.h"

#include "lighting/CAudioLightHub.h"

namespace q417 {

// onHop_ is built once here, capturing this, so each Push reuses it.
CAudioLightSource::CAudioLightSource(CAudioLightHub& hub)
    : hub_(hub), onHop_([this](const AudioHop& hop) { OnHop(hop); }) {}

void CAudioLightSource::Push(std::span<const float> mono48k) {
    analysis_.Push(mono48k, onHop_);
}

void CAudioLightSource::Reset() {
    analysis_.Reset();
    spectra_.store(0, std::memory_order_relaxed);
    loudness_.store(0, std::memory_order_relaxed);
    peakLoudness_.store(0, std::memory_order_relaxed);
}

void CAudioLightSource::OnHop(const AudioHop& hop) {
    hub_.OnSpectrumRecord(hop.spectrum);
    hub_.OnCaptureLoudness(hop.loudness);
    spectra_.fetch_add(1, std::memory_order_relaxed);
    loudness_.store(hop.loudness, std::memory_order_relaxed);
    // Only this thread writes the peak, so a plain compare is enough.
    if (hop.loudness > peakLoudness_.load(std::memory_order_relaxed)) {
        peakLoudness_.store(hop.loudness, std::memory_order_relaxed);
    }
}

}  // namespace q417
