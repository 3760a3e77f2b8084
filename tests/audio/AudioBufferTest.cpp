// The path from the server's fragments to the consumer: the stereo mixdown (fragments cut
// anywhere, bad samples) and the sample ring (full, oversized writes, a waiting reader).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "audio/SampleRing.h"
#include "audio/StereoMixdown.h"

namespace q417 {
namespace {

using namespace std::chrono_literals;

// Copies the floats' bytes in memory order, the raw form the mixdown takes as a server fragment.
std::vector<std::byte> Interleaved(const std::vector<float>& samples) {
    std::vector<std::byte> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Reads everything held without waiting: a buffer of full capacity, shrunk to the count TryRead
// returns.
std::vector<float> Drain(CSampleRing& ring) {
    std::vector<float> out(ring.Capacity());
    out.resize(ring.TryRead(out));
    return out;
}

TEST(StereoMixdown, BadSamplesBecomeSilenceAndLoudOnesAreHeldToFullScale) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Each is the pair's average: 0.5 and -0.25 give 0.125; NaN counts as silence, so NaN and 0.5
    // give 0.25; infinities give 0; 3 and 3 are held to 1. The largest floats must also give 1, so
    // a sum overflowing to infinity would fail.
    EXPECT_FLOAT_EQ(MonoSample(0.5f, -0.25f), 0.125f);
    EXPECT_FLOAT_EQ(MonoSample(kNan, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ(MonoSample(-kInf, kInf), 0.0f);
    EXPECT_FLOAT_EQ(MonoSample(3.0f, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(
        MonoSample(std::numeric_limits<float>::max(), std::numeric_limits<float>::max()), 1.0f);

    CSampleRing ring(16);
    CStereoMixdown mixdown;
    // Three frames: (NaN, NaN) gives 0, (inf, 0.2) gives 0.1 with the infinity silenced, (0.4,
    // 0.6) gives 0.5.
    const auto bytes = Interleaved({kNan, kNan, kInf, 0.2f, 0.4f, 0.6f});
    const MixdownCount count = mixdown.Mix(bytes, ring);
    EXPECT_EQ(count.samples, 3u);
    EXPECT_EQ(Drain(ring), (std::vector<float>{0.0f, 0.1f, 0.5f}));
}

TEST(StereoMixdown, FragmentsCutAnywhereGiveTheSameSamples) {
    std::vector<float> stereo;
    for (int i = 0; i < 700; ++i) {  // more than one internal chunk
        stereo.push_back(static_cast<float>(i) / 1000.0f);
        stereo.push_back(-static_cast<float>(i) / 2000.0f);
    }
    const auto bytes = Interleaved(stereo);

    CSampleRing whole(1024);
    CStereoMixdown one;
    one.Mix(bytes, whole);
    const std::vector<float> expected = Drain(whole);
    ASSERT_EQ(expected.size(), 700u);

    // Steps of 1, 3, 7 and 13 bytes split floats and frames; 8 is exactly one frame; 1000 is no
    // multiple of 8.
    for (std::size_t step : {1u, 3u, 7u, 8u, 13u, 1000u}) {
        CSampleRing ring(1024);
        CStereoMixdown mixdown;
        std::size_t samples = 0;
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            // The last fragment is shorter when the step does not divide the 5600 bytes.
            const std::size_t n = std::min(step, bytes.size() - at);
            samples += mixdown.Mix(std::span(bytes).subspan(at, n), ring).samples;
        }
        EXPECT_EQ(samples, 700u) << "fragments of " << step << " bytes";
        EXPECT_EQ(Drain(ring), expected) << "fragments of " << step << " bytes";
    }
}

TEST(StereoMixdown, AHoleDiscardsTheHalfFrameBeforeIt) {
    CSampleRing ring(8);
    CStereoMixdown mixdown;
    const auto bytes = Interleaved({0.5f, 0.5f, 0.25f, 0.25f});
    mixdown.Mix(std::span(bytes).first(12), ring);  // one frame and a half
    mixdown.Reset();                                // the server reported a hole
    mixdown.Mix(std::span(bytes).first(8), ring);   // a new whole frame
    // Had the kept 0.25 survived the reset, it would have paired with the next 0.5 and given
    // 0.375.
    EXPECT_EQ(Drain(ring), (std::vector<float>{0.5f, 0.5f}));
}

TEST(SampleRing, AFullRingDropsTheOldestSamples) {
    CSampleRing ring(4);
    // Write returns how many old samples it dropped: three fit in four, then two more overflow by
    // one.
    EXPECT_EQ(ring.Write(std::array{1.0f, 2.0f, 3.0f}), 0u);
    EXPECT_EQ(ring.Write(std::array{4.0f, 5.0f}), 1u);
    EXPECT_EQ(ring.Size(), 4u);
    std::array<float, 2> two{};
    ASSERT_EQ(ring.TryRead(two), 2u);
    // Dropping 1 left 2, 3, 4, 5; reading two leaves 4 and 5.
    EXPECT_EQ(two, (std::array{2.0f, 3.0f}));
    // Wraps around the end of the storage.
    EXPECT_EQ(ring.Write(std::array{6.0f, 7.0f, 8.0f}), 1u);
    // With 4 and 5 held and room for two, writing three evicts 4.
    EXPECT_EQ(Drain(ring), (std::vector<float>{5.0f, 6.0f, 7.0f, 8.0f}));
    // A write longer than the ring keeps its newest samples.
    EXPECT_EQ(ring.Write(std::array{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}), 2u);
    // Six samples into an empty ring of four report 2 dropped and keep 3 to 6.
    EXPECT_EQ(Drain(ring), (std::vector<float>{3.0f, 4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(ring.Size(), 0u);
}

TEST(SampleRing, AReaderWaitsForSamplesAndAStopEndsTheWait) {
    CSampleRing ring(64);
    std::vector<float> got;
    std::jthread reader([&](std::stop_token stop) {
        std::array<float, 64> block{};
        // A zero from Read ends the loop; the test relies on it coming once a stop is requested.
        for (std::size_t n; (n = ring.Read(block, stop)) > 0;) {
            got.insert(got.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        }
    });
    for (int i = 0; i < 10; ++i) {
        ring.Write(std::array{static_cast<float>(i)});
        std::this_thread::sleep_for(1ms);
    }
    // Waiting for the reader to empty the ring means all ten values were read before the stop.
    while (ring.Size() > 0) {
        std::this_thread::sleep_for(1ms);
    }
    const auto before = std::chrono::steady_clock::now();
    reader.request_stop();
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    ASSERT_EQ(got.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(got[static_cast<std::size_t>(i)], static_cast<float>(i));
    }
}

TEST(SampleRing, AReaderAskingForABatchSleepsUntilItIsThere) {
    CSampleRing ring(64);
    std::atomic<std::size_t> got{0};
    std::jthread reader([&](std::stop_token stop) {
        std::array<float, 64> block{};
        // Asks for at least 4 samples, so three written samples are not enough to return.
        got = ring.Read(block, stop, 4);
    });
    ring.Write(std::array{1.0f, 2.0f, 3.0f});
    // Gives a reader that returned too early time to store its count.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(got.load(), 0u);
    ring.Write(std::array{4.0f, 5.0f});
    reader.join();
    // Once five are there, Read returns all of them, not just the four asked for.
    EXPECT_EQ(got.load(), 5u);
}

}  // namespace
}  // namespace q417
