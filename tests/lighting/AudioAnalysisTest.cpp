// The audio analysis: its FFT against a direct DFT, the calibration the keyboard's bands rely on
// (through the hub's reduction), bad samples, and independence from how the samples are split.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "lighting/AudioAnalysis.h"
#include "lighting/CAudioLightHub.h"

namespace q417 {
namespace {

// Builds `count` samples of a sine at `hz`, where amplitude 1.0 is full scale. `phaseSample`
// starts the wave at that sample index, so a later call can carry on where an earlier one stopped.
std::vector<float> Sine(double hz, std::size_t count, double amplitude = 1.0,
                        std::size_t phaseSample = 0) {
    std::vector<float> s(count);
    for (std::size_t n = 0; n < count; ++n) {
        // Sample n sits at time (n + phaseSample) / kAudioSampleRate seconds; the phase is worked
        // out in double and narrowed to float only at the end.
        s[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz *
                                                       static_cast<double>(n + phaseSample) /
                                                       kAudioSampleRate));
    }
    return s;
}

// Holds one entry per hop in both vectors, in the order the hops arrive, so spectra[h] and
// loudness[h] belong to the same hop.
struct Recorded {
    std::vector<std::vector<std::int32_t>> spectra;
    std::vector<float> loudness;
};

// Feeds `samples` in fragments of `fragment` and keeps every hop.
Recorded Analyse(CAudioAnalysis& analysis, const std::vector<float>& samples,
                 std::size_t fragment) {
    Recorded r;
    // Copies each hop's spectrum into its own vector, so whole runs can be compared with ==.
    const auto onHop = [&](const AudioHop& hop) {
        r.spectra.emplace_back(hop.spectrum.begin(), hop.spectrum.end());
        r.loudness.push_back(hop.loudness);
    };
    for (std::size_t at = 0; at < samples.size(); at += fragment) {
        // The last fragment may be shorter: 10 samples in fragments of 4 are pushed as 4, 4 and 2.
        const std::size_t n = std::min(fragment, samples.size() - at);
        analysis.Push(std::span(samples).subspan(at, n), onHop);
    }
    return r;
}

// The analysis band a frequency falls in, and the keyboard band the hub reduces it into.
std::size_t AnalysisBand(double hz) {
    // Bands are assumed to be log-spaced from 40 Hz to 16 kHz, and the cast truncates to the band
    // below. So 40 Hz gives 0, 16000 Hz gives kAudioBands (one past the last band), and an octave
    // spans log 2 / log 400, about 0.116 of kAudioBands.
    return static_cast<std::size_t>(kAudioBands * std::log(hz / 40.0) / std::log(16000.0 / 40.0));
}

TEST(RealFftTest, MatchesADirectDftOnRandomInput) {
    std::mt19937 random(417);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // Power-of-two sizes from 4 to 1024; the output holds size/2+1 bins, from DC up to Nyquist.
    for (std::size_t size : {4u, 8u, 64u, 1024u}) {
        std::vector<float> in(size);
        for (float& x : in) {
            x = sample(random);
        }
        std::vector<std::complex<float>> out(size / 2 + 1);
        CRealFft fft(size);
        fft.Forward(in, out);
        for (std::size_t k = 0; k <= size / 2; ++k) {
            std::complex<double> expected;
            for (std::size_t n = 0; n < size; ++n) {
                // Reducing k*n modulo size keeps the angle inside one turn, so large products add
                // no rounding to the reference.
                const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * n % size) /
                                     static_cast<double>(size);
                expected += static_cast<double>(in[n]) * std::polar(1.0, angle);
            }
            // The tolerance grows with size because float error builds up over more samples per
            // bin.
            ASSERT_NEAR(out[k].real(), expected.real(), 1e-5 * static_cast<double>(size))
                << "size " << size << " bin " << k;
            ASSERT_NEAR(out[k].imag(), expected.imag(), 1e-5 * static_cast<double>(size))
                << "size " << size << " bin " << k;
        }
    }
    // 3 and 96 are not powers of two, and 2 is rejected too, so 4 is the smallest size the test
    // accepts.
    EXPECT_THROW(CRealFft(3), std::invalid_argument);
    EXPECT_THROW(CRealFft(2), std::invalid_argument);
    EXPECT_THROW(CRealFft(96), std::invalid_argument);
    CRealFft fft(8);
    std::vector<float> in(8);
    std::vector<std::complex<float>> shortOut(4);
    // An 8-point transform needs 8/2+1 = 5 output bins; 4 must throw.
    EXPECT_THROW(fft.Forward(in, shortOut), std::invalid_argument);
}

TEST(AudioAnalysisTest, SilenceReadsZeroEverywhere) {
    CAudioAnalysis analysis;
    CAudioLightHub hub;
    const Recorded r = Analyse(analysis, std::vector<float>(2 * kAudioSampleRate), 4096);
    // Only whole hops are emitted, so two seconds give 2*rate/hop spectra under integer division.
    ASSERT_EQ(r.spectra.size(), 2u * kAudioSampleRate / kAudioHop);
    for (std::size_t h = 0; h < r.spectra.size(); ++h) {
        ASSERT_EQ(r.spectra[h].size(), kAudioSpectrumValues);
        for (std::int32_t v : r.spectra[h]) {
            ASSERT_EQ(v, 0) << "hop " << h;
        }
        EXPECT_EQ(r.loudness[h], 0.0f);
        hub.OnSpectrumRecord(r.spectra[h]);
    }
    for (std::int32_t mean : hub.Means()) {
        EXPECT_EQ(mean, 0);
    }
}

TEST(AudioAnalysisTest, AFullScaleSineJumpsItsBandThenSettles) {
    const double hz = 1000.0;
    const std::size_t band = AnalysisBand(hz);
    // Each keyboard band reduces five consecutive analysis bands.
    const std::size_t keyboardBand = band / 5;
    // Offset 4 within a group of five is not read by the reduction, so the test needs the tone to
    // land on offset 0 to 3.
    ASSERT_LT(band % 5, 4u);  // a value the reduction reads
    CAudioAnalysis analysis;
    CAudioLightHub hub;
    // Half a second of silence, then the sine from a hop boundary on.
    for (const std::vector<std::int32_t>& s :
         Analyse(analysis, std::vector<float>(24 * kAudioHop), kAudioHop).spectra) {
        hub.OnSpectrumRecord(s);
    }
    // The keyboard band has settled at zero before the tone starts.
    ASSERT_EQ(hub.Means()[keyboardBand], 0);
    const Recorded on = Analyse(analysis, Sine(hz, kAudioSampleRate), kAudioHop);
    hub.OnSpectrumRecord(on.spectra[0]);
    // The hub's mean is expected to leap on the onset and then fall back toward zero once the
    // level stops changing.
    EXPECT_GE(hub.Means()[keyboardBand], 1800) << "the first hop with the sine";
    for (std::size_t h = 1; h < on.spectra.size(); ++h) {
        hub.OnSpectrumRecord(on.spectra[h]);
    }
    EXPECT_LT(hub.Means()[keyboardBand], 100) << "after a second held steady";
    // Held steady a full-scale tone reads 0 dBFS in its band wherever it falls between two bins
    // (the window costs at most 1.4 dB), and a band an octave off reads nothing.
    for (double tone : {250.0, 1000.0, 1234.5, 4000.0, 9876.0}) {
        CAudioAnalysis steadyAnalysis;
        const std::vector<std::int32_t> steady =
            Analyse(steadyAnalysis, Sine(tone, 4 * kAudioHop), kAudioHop).spectra.back();
        EXPECT_GE(steady[AnalysisBand(tone)], 3900) << tone << " Hz";
        EXPECT_LE(steady[AnalysisBand(tone)], kAudioBandFullScale) << tone << " Hz";
        if (tone >= 1000.0) {  // below, an octave is too few bins for the window's skirts
            EXPECT_EQ(steady[AnalysisBand(2 * tone)], 0) << tone << " Hz";
            EXPECT_EQ(steady[AnalysisBand(tone / 2)], 0) << tone << " Hz";
        }
    }
    // -30 dBFS reads halfway.
    CAudioAnalysis quiet;
    // 10^(-30/20) is about 0.0316 of full scale; fragments of 64 also cover pushes much smaller
    // than a hop.
    const Recorded q = Analyse(quiet, Sine(hz, 4 * kAudioHop, std::pow(10.0, -30.0 / 20)), 64);
    EXPECT_NEAR(q.spectra.back()[band], 1950, 60);
}

TEST(AudioAnalysisTest, LoudnessRisesFastAndFallsSlowly) {
    CAudioAnalysis analysis;
    // Each hop yields one loudness value, so index 9 is the tenth hop.
    const Recorded rise = Analyse(analysis, Sine(440.0, kAudioSampleRate), 1000);
    // Smoothed, so not at once; a 50 ms attack is nearly there after 100 ms.
    EXPECT_GT(rise.loudness[0], 0.5f);
    EXPECT_LT(rise.loudness[0], 0.9f);
    EXPECT_GT(rise.loudness[9], 0.95f);
    EXPECT_GT(rise.loudness.back(), 0.99f);
    // The same analysis continues here, so the fall starts from the level the rise reached.
    const Recorded fall = Analyse(analysis, std::vector<float>(kAudioSampleRate), 1000);
    EXPECT_GT(fall.loudness[4], 0.9f) << "a 300 ms release, 52 ms into the silence";
    EXPECT_LT(fall.loudness[95], 0.5f);
    // -25 dBFS reads halfway between -50 and 0.
    analysis.Reset();
    const Recorded half =
        Analyse(analysis, Sine(440.0, kAudioSampleRate, std::pow(10.0, -25.0 / 20)), 1000);
    EXPECT_NEAR(half.loudness.back(), 0.5f, 0.01f);
}

TEST(AudioAnalysisTest, NanAndInfinityCountAsSilence) {
    std::vector<float> clean = Sine(700.0, 8 * kAudioHop, 0.5);
    std::vector<float> dirty = clean;
    // Every 97th sample from index 3 on is replaced, cycling NaN, +inf and -inf by n % 3. The
    // clean copy holds 0 there, so equal results show that such samples are read as silence.
    for (std::size_t n = 3; n < dirty.size(); n += 97) {
        dirty[n] = n % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                   : n % 3 == 1 ? std::numeric_limits<float>::infinity()
                                : -std::numeric_limits<float>::infinity();
        clean[n] = 0.0f;
    }
    CAudioAnalysis a;
    CAudioAnalysis b;
    // Fragments of 333 put the bad samples at varying places within pushes.
    const Recorded fromDirty = Analyse(a, dirty, 333);
    const Recorded fromClean = Analyse(b, clean, 333);
    EXPECT_EQ(fromDirty.spectra, fromClean.spectra);
    EXPECT_EQ(fromDirty.loudness, fromClean.loudness);
    for (float l : fromDirty.loudness) {
        EXPECT_TRUE(std::isfinite(l));
    }
}

TEST(AudioAnalysisTest, FragmentSizesAndResetDoNotChangeTheResult) {
    // Noise over a sweep, so every band moves.
    std::vector<float> signal(3 * kAudioSampleRate + 123);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    double phase = 0;
    for (std::size_t n = 0; n < signal.size(); ++n) {
        // The instantaneous frequency climbs linearly from 50 Hz to 5050 Hz. Summing the phase
        // keeps the sweep continuous.
        phase += 2.0 * std::numbers::pi * (50.0 + 5000.0 * static_cast<double>(n) / signal.size()) /
                 kAudioSampleRate;
        signal[n] = static_cast<float>(0.7 * std::sin(phase)) + noise(random);
    }
    CAudioAnalysis reference;
    const Recorded expected = Analyse(reference, signal, kAudioHop);
    ASSERT_EQ(expected.spectra.size(), signal.size() / kAudioHop);
    // 1, 7 and 4096 split the signal at points that do not line up with hops.
    for (std::size_t fragment : {1u, 7u, 4096u}) {
        CAudioAnalysis analysis;
        const Recorded got = Analyse(analysis, signal, fragment);
        EXPECT_EQ(got.spectra, expected.spectra) << "fragments of " << fragment;
        EXPECT_EQ(got.loudness, expected.loudness) << "fragments of " << fragment;
    }
    // A reset forgets the past: the same as a fresh analysis.
    Analyse(reference, Sine(3000.0, 777), 50);
    reference.Reset();
    const Recorded again = Analyse(reference, signal, 4096);
    EXPECT_EQ(again.spectra, expected.spectra);
    EXPECT_EQ(again.loudness, expected.loudness);
}

}  // namespace
}  // namespace q417
