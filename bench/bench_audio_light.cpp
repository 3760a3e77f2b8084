// Audio-reactive lighting: the analysis of captured sound and the hub's band reduction.
//
// BM_AnalysisHop: one hop of the analysis (500 samples in, a 1024-point windowed FFT, 125 bands
// and the loudness out) on music-like input (a few tones over noise). Goal: at most 30 µs.
//
// BM_SpectrumReduction: one spectrum record through the hub (the 25 means; every third record
// handed to one keyboard target that keeps the values). Goal: at most 5 µs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "lighting/AudioAnalysis.h"
#include "lighting/CAudioLightHub.h"

namespace {

std::vector<float> MusicLikeSignal() {
    std::vector<float> s(q417::kAudioSampleRate);
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (std::size_t n = 0; n < s.size(); ++n) {
        const double t = static_cast<double>(n) / q417::kAudioSampleRate;
        double v = 0;
        for (double hz : {55.0, 220.0, 660.0, 1760.0, 5200.0}) {
            v += 0.15 * std::sin(2.0 * std::numbers::pi * hz * t);
        }
        s[n] = static_cast<float>(v) + noise(random);
    }
    return s;
}

void BM_AnalysisHop(benchmark::State& state) {
    const std::vector<float> signal = MusicLikeSignal();
    q417::CAudioAnalysis analysis;
    std::int64_t sink = 0;
    const std::function<void(const q417::AudioHop&)> onHop = [&](const q417::AudioHop& hop) {
        sink += hop.spectrum[60];
    };
    std::size_t at = 0;
    for (auto _ : state) {
        analysis.Push(std::span(signal).subspan(at, q417::kAudioHop), onHop);
        at = at + 2 * q417::kAudioHop > signal.size() ? 0 : at + q417::kAudioHop;
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_AnalysisHop)->Unit(benchmark::kMicrosecond);

class KeepingTarget : public q417::IAudioLightTarget {
public:
    void SetAudioSpectrum(std::span<const std::int32_t> values) override {
        std::copy(values.begin(), values.end(), spectrum_.begin());
    }
    void SetAudioColour(std::span<const std::int32_t>) override {}

private:
    std::array<std::int32_t, q417::CAudioLightHub::kBands> spectrum_{};
};

void BM_SpectrumReduction(benchmark::State& state) {
    // A few different records in turn, so the changes are never zero.
    std::mt19937 random(2);
    std::uniform_int_distribution<std::int32_t> value(0, 4000);
    std::array<std::array<std::int32_t, q417::CAudioLightHub::kSpectrumValues>, 7> records{};
    for (auto& r : records) {
        for (std::int32_t& v : r) {
            v = value(random);
        }
    }
    q417::CAudioLightHub hub;
    hub.SetTargets({std::make_shared<KeepingTarget>()});
    std::size_t i = 0;
    for (auto _ : state) {
        hub.OnSpectrumRecord(records[i]);
        i = i + 1 == records.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(hub.Means());
}
BENCHMARK(BM_SpectrumReduction)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
