#pragma once
// Turns captured sound into the 500-value spectrum record the audio light hub reduces (125
// log-spaced bands in the first 125 values) and a loudness for the ambient colour.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "lighting/RealFft.h"

namespace q417 {

inline constexpr int kAudioSampleRate = 48000;
inline constexpr std::size_t kAudioHop = 500;  // 96 spectra per second
inline constexpr std::size_t kAudioWindow = 1024;
inline constexpr std::size_t kAudioSpectrumValues = 500;
inline constexpr std::size_t kAudioBands = 125;            // values 0-124 of the spectrum
inline constexpr std::int32_t kAudioBandFullScale = 4000;  // 0 dBFS; 0 is -60 dBFS or below

struct AudioHop {
    std::span<const std::int32_t> spectrum;  // 500 values: 0-124 the bands, 125-499 zero
    float loudness = 0;                      // 0-1
};

// Band value: the peak bin of the band in dB above -60 dBFS, scaled so 0 dBFS (a full-scale
// sine) gives 4000. Loudness: the RMS (a full-scale sine at 0 dBFS) smoothed with a 50 ms attack
// and a 300 ms release, -50 dBFS and below 0, 0 dBFS and above 1.
class CAudioAnalysis {
public:
    CAudioAnalysis();
    // Mono float samples at 48 kHz, in fragments of any size; `onHop` runs once per completed
    // hop of 500 samples. Allocates nothing. NaN/Inf samples count as 0.
    void Push(std::span<const float> samples, const std::function<void(const AudioHop&)>& onHop);
    void Reset();

private:
    struct BinRange {
        std::uint16_t first = 0;
        std::uint16_t last = 0;  // inclusive
    };

    AudioHop AnalyseHop();

    CRealFft fft_{kAudioWindow};
    std::array<float, kAudioWindow> window_{};
    std::array<BinRange, kAudioBands> bands_{};
    float powerFloor_ = 0;  // a bin power at -60 dBFS
    float powerScale_ = 0;  // bin power → full-scale-sine units
    float attack_ = 0;      // per-hop smoothing factors of the loudness
    float release_ = 0;

    // The last kAudioWindow samples, oldest at historyPos_.
    std::array<float, kAudioWindow> history_{};
    std::size_t historyPos_ = 0;
    std::size_t sinceHop_ = 0;
    double hopEnergy_ = 0;  // sum of squares of the hop so far
    double rms_ = 0;        // smoothed over the hops
    std::array<float, kAudioWindow> frame_{};
    std::array<std::complex<float>, kAudioWindow / 2 + 1> bins_{};
    std::array<std::int32_t, kAudioSpectrumValues> spectrum_{};
};

}  // namespace q417
