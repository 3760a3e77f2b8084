// The audio light hub: the band reduction and its hand-over rhythm, what every keyboard gets,
// extreme and oversized records, the ambient colour from the capture's loudness, and records
// arriving on several threads while the keyboards change.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "lighting/CAudioLightHub.h"

namespace q417 {
namespace {

using Values = std::vector<std::int32_t>;

// Keeps a copy of every spectrum and colour handed to it, under one mutex, so the threaded test
// can read while source threads still hand values; each span is copied because it only views the
// caller's data.
class RecordingTarget : public IAudioLightTarget {
public:
    void SetAudioSpectrum(std::span<const std::int32_t> values) override {
        const std::lock_guard lock(mutex_);
        spectra_.emplace_back(values.begin(), values.end());
    }
    void SetAudioColour(std::span<const std::int32_t> values) override {
        const std::lock_guard lock(mutex_);
        colours_.emplace_back(values.begin(), values.end());
    }
    // Returns a snapshot taken under the lock, so a comparison never sees a vector that is still
    // growing.
    std::vector<Values> Spectra() const {
        const std::lock_guard lock(mutex_);
        return spectra_;
    }
    std::vector<Values> Colours() const {
        const std::lock_guard lock(mutex_);
        return colours_;
    }

private:
    // Mutable so the const accessors can still lock it.
    mutable std::mutex mutex_;
    std::vector<Values> spectra_;
    std::vector<Values> colours_;
};

// The default length is a full record; tests pass 25 to compare against the per-band means.
Values Constant(std::int32_t v, std::size_t n = CAudioLightHub::kSpectrumValues) {
    return Values(n, v);
}

// Copies the means into a plain vector so EXPECT_EQ can compare them with Values.
Values MeansOf(const CAudioLightHub& hub) {
    const auto m = hub.Means();
    return Values(m.begin(), m.end());
}

class AudioLightHubTest : public ::testing::Test {
protected:
    // Both keyboards are registered before every test; tests that need another set call SetTargets
    // again.
    void SetUp() override { hub.SetTargets({first, second}); }

    CAudioLightHub hub;
    std::shared_ptr<RecordingTarget> first = std::make_shared<RecordingTarget>();
    std::shared_ptr<RecordingTarget> second = std::make_shared<RecordingTarget>();
};

TEST_F(AudioLightHubTest, EveryThirdRecordHandsTheSameMeansToEveryKeyboard) {
    // A constant spectrum changes by nothing after the first record: the means quarter.
    hub.OnSpectrumRecord(Constant(2000));
    EXPECT_EQ(MeansOf(hub), Constant(2000, 25));  // (0 + 4 × 2000) ÷ 4
    hub.OnSpectrumRecord(Constant(2000));
    // The second record changes nothing, so the band sum is 0 and the mean falls to (2000 + 0) ÷ 4
    // = 500.
    EXPECT_EQ(MeansOf(hub), Constant(500, 25));
    EXPECT_TRUE(first->Spectra().empty());
    hub.OnSpectrumRecord(Constant(2000));
    // The third counted record triggers the hand-over: 500 ÷ 4 = 125 reaches both keyboards as the
    // same values.
    EXPECT_EQ(first->Spectra(), std::vector<Values>{Constant(125, 25)});
    EXPECT_EQ(second->Spectra(), first->Spectra());
    for (int i = 0; i < 3; ++i) {
        hub.OnSpectrumRecord(Constant(2000));
    }
    EXPECT_EQ(first->Spectra().back(), Constant(1, 25));  // 125 → 31 → 7 → 1
    // Hand-overs happened at the third and sixth records only.
    EXPECT_EQ(second->Spectra().size(), 2u);
    const CAudioLightHub::Counts counts = hub.Statistics();
    EXPECT_EQ(counts.records, 6u);
    EXPECT_EQ(counts.spectraHanded, 4u);  // two hand-overs to two keyboards
    EXPECT_EQ(counts.ambientHanded, 0u);
}

TEST_F(AudioLightHubTest, ABandSumsFourOfItsFiveValuesAndEmptyRecordsCountForNothing) {
    Values record(CAudioLightHub::kSpectrumValues, 0);
    // Band 3: values 15-18 count, 19 does not.
    record[15] = 100;
    record[16] = 200;
    record[17] = 300;
    record[18] = 400;
    record[19] = 100000;
    hub.OnSpectrumRecord(record);
    // An empty record leaves the means alone and is not counted, so it does not move the
    // every-third rhythm.
    hub.OnSpectrumRecord({});
    Values expected(25, 0);
    expected[3] = 250;
    EXPECT_EQ(MeansOf(hub), expected);
    // The change counts either way: back to 0 moves it as much.
    hub.OnSpectrumRecord(Values(CAudioLightHub::kSpectrumValues, 0));
    // The change from 1000 back to 0 is again 1000 in total, giving (250 + 1000) ÷ 4 = 312 with
    // integer division.
    expected[3] = (250 + 1000) / 4;
    EXPECT_EQ(MeansOf(hub), expected);
    EXPECT_EQ(hub.Statistics().records, 2u);
    // A short record leaves the rest as it was: only band 0 changes.
    hub.OnSpectrumRecord(Values{40, 40, 40, 40});
    expected[0] = 40;
    expected[3] /= 4;
    EXPECT_EQ(MeansOf(hub), expected);
    // Only two records were counted before this one, so this record is the third and is handed
    // over.
    EXPECT_EQ(first->Spectra(), std::vector<Values>{expected});  // the third record
}

TEST_F(AudioLightHubTest, TheCountGoesOnWithoutAKeyboard) {
    // With no keyboards, records are still counted, so the third record below completes the
    // rhythm.
    hub.SetTargets({});
    hub.OnSpectrumRecord(Constant(8));
    hub.OnSpectrumRecord(Constant(8));
    // The null entry is skipped: only the first keyboard receives a spectrum, and spectraHanded
    // counts one.
    hub.SetTargets({first, nullptr});
    hub.OnSpectrumRecord(Constant(8));
    EXPECT_EQ(first->Spectra().size(), 1u);
    EXPECT_EQ(hub.Statistics().spectraHanded, 1u);
    for (int i = 0; i < 3; ++i) {
        hub.OnSpectrumRecord(Constant(8));
    }
    EXPECT_EQ(first->Spectra().size(), 2u);
}

TEST_F(AudioLightHubTest, ExtremeValuesSaturateInsteadOfOverflowing) {
    hub.OnSpectrumRecord(Constant(INT_MIN));  // a change of 2^31 from 0
    EXPECT_EQ(MeansOf(hub), Constant(INT_MAX, 25));
    // Going from INT_MIN to INT_MAX is a change of 2^32 − 1 per value, and the band sum still
    // clamps to INT_MAX.
    hub.OnSpectrumRecord(Constant(INT_MAX));  // 2^32 - 1
    EXPECT_EQ(MeansOf(hub), Constant(INT_MAX, 25));
    hub.OnSpectrumRecord(Constant(INT_MAX));
    // An unchanged record quarters the saturated mean without overflowing.
    EXPECT_EQ(first->Spectra(), std::vector<Values>{Constant(INT_MAX / 4, 25)});
}

TEST_F(AudioLightHubTest, LongRecordsAreCut) {
    CAudioLightHub plain;
    Values longRecord = Constant(2000, 700);
    // The INT_MIN tail from index 500 on leaves the means as they would be for a plain full-length
    // record of 2000, so everything past the record length is dropped.
    std::fill(longRecord.begin() + 500, longRecord.end(), INT_MIN);
    hub.OnSpectrumRecord(longRecord);
    plain.OnSpectrumRecord(Constant(2000));
    EXPECT_EQ(MeansOf(hub), MeansOf(plain));

    hub.OnAmbientRecord(Values{1, 2, 3, 4, 5, 6, 7, 8});
    // Only the first three of the six components are replaced; the rest keep the previous record's
    // values.
    hub.OnAmbientRecord(Values{9, 9, 9});  // the rest stays
    // An empty ambient record hands nothing, so each keyboard holds two colours and the count is 2
    // × 2.
    hub.OnAmbientRecord({});
    const std::vector<Values> expected{{1, 2, 3, 4, 5, 6}, {9, 9, 9, 4, 5, 6}};
    EXPECT_EQ(first->Colours(), expected);
    EXPECT_EQ(second->Colours(), expected);
    EXPECT_EQ(hub.Statistics().ambientHanded, 4u);
}

TEST_F(AudioLightHubTest, TheCapturesAmbientScalesTheBaseColour) {
    hub.SetBaseColour(200, 100, 40);
    hub.OnCaptureLoudness(0.0f);
    hub.OnCaptureLoudness(1.0f);
    // The first three components are the base colour scaled by 0.25 + 0.75 × loudness: 0 gives 50,
    // 25, 10 and 0.5 gives 125, 62.5 rounded to 63, and 25; the last three always carry the
    // unchanged base colour.
    hub.OnCaptureLoudness(0.5f);  // × 0.625
    // A loudness above 1 is clamped to 1, and NaN reads as 0, giving the quarter colour.
    hub.OnCaptureLoudness(7.0f);
    hub.OnCaptureLoudness(std::numeric_limits<float>::quiet_NaN());
    const std::vector<Values> expected{{50, 25, 10, 200, 100, 40},
                                       {200, 100, 40, 200, 100, 40},
                                       {125, 63, 25, 200, 100, 40},
                                       {200, 100, 40, 200, 100, 40},
                                       {50, 25, 10, 200, 100, 40}};
    EXPECT_EQ(first->Colours(), expected);
    EXPECT_EQ(second->Colours(), expected);
    EXPECT_TRUE(first->Spectra().empty());
}

TEST_F(AudioLightHubTest, TheBaseColourIsHandedOnceWhenAsked) {
    hub.SetBaseColour(1, 2, 3);
    EXPECT_TRUE(first->Colours().empty()) << "setting it alone hands nothing";
    // Hands {base, base} to each keyboard and counts one ambient hand-over per keyboard.
    hub.HandBaseColour();
    EXPECT_EQ(first->Colours(), (std::vector<Values>{{1, 2, 3, 1, 2, 3}}));
    EXPECT_EQ(second->Colours(), first->Colours());
    EXPECT_EQ(hub.Statistics().ambientHanded, 2u);
}

TEST_F(AudioLightHubTest, RecordsFromSeveralThreadsWhileTheKeyboardsChange) {
    constexpr int kRecords = 300;
    // Holds every source back until all three threads exist, so their records overlap with the
    // target changes.
    std::atomic<bool> go{false};
    {
        // The jthreads join when this block ends, so the counts below are read only after every
        // record is in.
        std::vector<std::jthread> sources;
        for (int s = 0; s < 3; ++s) {
            sources.emplace_back([&, s] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                for (int i = 0; i < kRecords; ++i) {
                    hub.OnSpectrumRecord(Constant(i * (s + 1), 500));
                    hub.OnAmbientRecord(Values{i, s});
                    hub.OnCaptureLoudness(0.5f);
                }
            });
        }
        go = true;
        for (int i = 0; i < 200; ++i) {
            // Toggles between only the first keyboard and none; the second keyboard gets values
            // only before the first toggle.
            hub.SetTargets(i % 2 == 0 ? std::vector<std::shared_ptr<IAudioLightTarget>>{first}
                                      : std::vector<std::shared_ptr<IAudioLightTarget>>{});
            hub.SetBaseColour(static_cast<std::uint8_t>(i), 0, 0);
            (void)hub.Means();
        }
    }
    const CAudioLightHub::Counts counts = hub.Statistics();
    // Every 500-value record is non-empty, so all 900 are counted however the calls interleave.
    EXPECT_EQ(counts.records, 3u * kRecords);
    EXPECT_EQ(counts.spectraHanded, first->Spectra().size() + second->Spectra().size());
    EXPECT_EQ(counts.ambientHanded, first->Colours().size() + second->Colours().size());
}

}  // namespace
}  // namespace q417
