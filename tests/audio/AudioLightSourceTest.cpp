// The capture's light source: one spectrum record and one loudness per 500-sample hop reach the
// hub, which hands every third record's band means to the keyboards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/CAudioLightSource.h"
#include "lighting/CAudioLightHub.h"

namespace q417 {
namespace {

class RecordingKeyboard : public IAudioLightTarget {
public:
    void SetAudioSpectrum(std::span<const std::int32_t> values) override {
        ++spectra;
        peak = std::max(peak, *std::max_element(values.begin(), values.end()));
    }
    void SetAudioColour(std::span<const std::int32_t> values) override {
        ++colours;
        red = values[0];
    }
    int spectra = 0;
    int colours = 0;
    std::int32_t peak = 0;
    std::int32_t red = 0;
};

std::vector<float> Tone(std::size_t samples, float amplitude, double hz) {
    std::vector<float> out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz *
                                                         static_cast<double>(i) / 48000));
    }
    return out;
}

struct LightSourceTest : ::testing::Test {
    LightSourceTest() {
        hub.SetTargets({keyboard});
        hub.SetBaseColour(200, 100, 0);
    }
    CAudioLightHub hub;
    std::shared_ptr<RecordingKeyboard> keyboard = std::make_shared<RecordingKeyboard>();
    CAudioLightSource source{hub};
};

TEST_F(LightSourceTest, EveryHopIsARecordAndEveryThirdReachesTheKeyboards) {
    const std::vector<float> tone = Tone(48000, 0.5f, 1000);
    // Fragments of an odd size, as the server delivers them.
    for (std::size_t at = 0; at < tone.size(); at += 777) {
        source.Push(std::span(tone).subspan(at, std::min<std::size_t>(777, tone.size() - at)));
    }
    EXPECT_EQ(source.SpectraMade(), 96u);
    EXPECT_EQ(hub.Statistics().records, 96u);
    EXPECT_EQ(keyboard->spectra, 32);
    EXPECT_EQ(keyboard->colours, 96);
    EXPECT_GT(keyboard->peak, 0);  // the tone's onset changes its band
    EXPECT_GT(source.PeakLoudness(), 0.5f);
    EXPECT_GT(keyboard->red, 50);  // louder than silence's quarter of the base colour
}

TEST_F(LightSourceTest, SilenceHandsZeroBandsAndAQuarterOfTheColour) {
    const std::vector<float> silence(48000 / 4, 0.0f);
    source.Push(silence);
    EXPECT_EQ(source.SpectraMade(), 24u);
    EXPECT_EQ(keyboard->spectra, 8);
    EXPECT_EQ(keyboard->peak, 0);
    EXPECT_EQ(hub.Means(), (std::array<std::int32_t, CAudioLightHub::kBands>{}));
    EXPECT_EQ(source.PeakLoudness(), 0.0f);
    EXPECT_EQ(keyboard->red, 50);
}

}  // namespace
}  // namespace q417
