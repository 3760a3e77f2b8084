#include "lighting/AudioAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace q417 {

namespace {

constexpr double kLowestHz = 40.0;
constexpr double kHighestHz = 16000.0;
constexpr double kFloorDb = -60.0;
constexpr double kLoudnessFloorDb = -50.0;
constexpr double kAttackSeconds = 0.050;
constexpr double kReleaseSeconds = 0.300;
// Finite samples beyond this are clipped so squares and FFT sums stay finite; the band values
// saturate at 0 dBFS long before.
constexpr float kSampleLimit = 32.0f;

float CleanSample(float x) {
    return std::isfinite(x) ? std::clamp(x, -kSampleLimit, kSampleLimit) : 0.0f;
}

}  // namespace

CAudioAnalysis::CAudioAnalysis() {
    double windowSum = 0;
    for (std::size_t n = 0; n < kAudioWindow; ++n) {
        // Periodic Hann, so consecutive windows overlap-add evenly.
        const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                               static_cast<double>(kAudioWindow)));
        window_[n] = static_cast<float>(w);
        windowSum += w;
    }
    // A sine of amplitude 1 centred on a bin peaks at |X| = sum(w) / 2 there.
    const double fullScale = windowSum / 2.0;
    powerScale_ = static_cast<float>(1.0 / (fullScale * fullScale));
    powerFloor_ = static_cast<float>(std::pow(10.0, kFloorDb / 10.0));

    // A band takes every bin whose span (its centre ± half a bin) reaches into the band, so a
    // tone anywhere in the band meets a bin at most half a bin away (-1.4 dB at worst under the
    // Hann window); the low bands, narrower than a bin, share their one or two bins.
    const double binHz = static_cast<double>(kAudioSampleRate) / kAudioWindow;
    const double ratio = kHighestHz / kLowestHz;
    const auto binOf = [&](std::size_t edge) {
        const double hz = kLowestHz * std::pow(ratio, static_cast<double>(edge) / kAudioBands);
        return static_cast<std::uint16_t>(
            std::clamp(std::round(hz / binHz), 1.0, static_cast<double>(kAudioWindow / 2)));
    };
    for (std::size_t b = 0; b < kAudioBands; ++b) {
        bands_[b] = {binOf(b), binOf(b + 1)};
    }

    const double hopSeconds = static_cast<double>(kAudioHop) / kAudioSampleRate;
    attack_ = static_cast<float>(std::exp(-hopSeconds / kAttackSeconds));
    release_ = static_cast<float>(std::exp(-hopSeconds / kReleaseSeconds));
}

void CAudioAnalysis::Reset() {
    history_.fill(0.0f);
    historyPos_ = 0;
    sinceHop_ = 0;
    hopEnergy_ = 0;
    rms_ = 0;
}

void CAudioAnalysis::Push(std::span<const float> samples,
                          const std::function<void(const AudioHop&)>& onHop) {
    for (const float raw : samples) {
        const float x = CleanSample(raw);
        history_[historyPos_] = x;
        historyPos_ = historyPos_ + 1 == kAudioWindow ? 0 : historyPos_ + 1;
        hopEnergy_ += static_cast<double>(x) * x;
        if (++sinceHop_ == kAudioHop) {
            sinceHop_ = 0;
            const AudioHop hop = AnalyseHop();
            if (onHop) {
                onHop(hop);
            }
        }
    }
}

AudioHop CAudioAnalysis::AnalyseHop() {
    // The ring's oldest sample sits at historyPos_: unroll it under the window.
    const std::size_t tail = kAudioWindow - historyPos_;
    for (std::size_t n = 0; n < tail; ++n) {
        frame_[n] = history_[historyPos_ + n] * window_[n];
    }
    for (std::size_t n = tail; n < kAudioWindow; ++n) {
        frame_[n] = history_[n - tail] * window_[n];
    }
    fft_.Forward(frame_, bins_);

    constexpr double kScale = kAudioBandFullScale / -kFloorDb;
    for (std::size_t b = 0; b < kAudioBands; ++b) {
        float peak = 0.0f;
        for (std::size_t k = bands_[b].first; k <= bands_[b].last; ++k) {
            peak = std::max(peak, std::norm(bins_[k]));
        }
        const float power = peak * powerScale_;
        std::int32_t value = 0;
        if (power > powerFloor_) {  // log(0) and everything below -60 dBFS read 0
            const double db = 10.0 * std::log10(static_cast<double>(power));
            value = static_cast<std::int32_t>(std::lround(
                std::clamp((db - kFloorDb) * kScale, 0.0, double{kAudioBandFullScale})));
        }
        spectrum_[b] = value;
    }

    const double rms = std::sqrt(hopEnergy_ / kAudioHop);
    hopEnergy_ = 0;
    const double keep = rms > rms_ ? attack_ : release_;
    rms_ = rms + (rms_ - rms) * keep;
    float loudness = 0.0f;
    if (rms_ > 0) {
        // A full-scale sine (RMS 1/√2) is 0 dBFS.
        const double db = 20.0 * std::log10(rms_ * std::numbers::sqrt2);
        loudness =
            static_cast<float>(std::clamp((db - kLoudnessFloorDb) / -kLoudnessFloorDb, 0.0, 1.0));
    }
    return AudioHop{spectrum_, loudness};
}

}  // namespace q417
