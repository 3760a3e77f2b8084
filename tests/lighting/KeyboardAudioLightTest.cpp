// The keyboard's audio visualisations and ambient colour, against values worked out by hand
// from the key grid (column 10 holds keys 7, 30, 51, 72, 92, 109 from row 0 down).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "lighting/CKeyboardLightEngine.h"

namespace q417 {
namespace {

constexpr KeyColour kRed{255, 0, 0, 254};  // foreground, level 255 at brightness 4
constexpr KeyColour kBlue{0, 0, 255, 255};
constexpr std::int32_t kFull = 2000;

std::vector<std::int32_t> All(std::int32_t v) {
    return std::vector<std::int32_t>(25, v);
}
std::vector<std::int32_t> Only(std::initializer_list<int> bands) {
    auto v = All(0);
    for (int b : bands) {
        v[static_cast<std::size_t>(b)] = kFull;
    }
    return v;
}

class AudioLight : public ::testing::Test {
protected:
    // Effect 29, brightness 4, forward; background blue, foreground red.
    void Use(std::uint8_t mode, std::uint8_t effect = 29) {
        engine.SetLight(LightState{effect, 4, 0, 1, 0, 0, 0, 0});
        kb.SetAudioLight(AudioLightInfo{mode, 0, 0, 255, 255, 0, 0, 0, 0});
        kb.ClearAudioState();
    }
    void Frame(const std::vector<std::int32_t>& bands) {
        kb.SetAudioSpectrum(bands);
        kb.AnimateAudio();
    }
    KeyColour At(int key) const { return engine.GetKeyColour(key); }
    // Every G6 key of the given rows shows `colour`.
    void ExpectRows(std::initializer_list<int> rows, KeyColour colour) const {
        for (int r : rows) {
            for (int c = 0; c < 23; ++c) {
                if (G6Key(c, r) < kNoGridKey) {
                    EXPECT_EQ(At(G6Key(c, r)), colour) << "column " << c << " row " << r;
                }
            }
        }
    }

    CLightEngine engine{170};
    CKeyboardLightEngine kb{engine};
};
constexpr std::initializer_list<int> kAllRows = {0, 1, 2, 3, 4, 5};

using AudioBars = AudioLight;
using AudioRowBars = AudioLight;
using AudioSplitBars = AudioLight;
using AudioZigzag = AudioLight;
using AudioRings = AudioLight;
using AudioDropBars = AudioLight;
using AudioBeat = AudioLight;
using AudioSpectrum = AudioLight;
using AudioAmbient = AudioLight;

TEST_F(AudioBars, FullScaleFillsRowsOneToFiveAndSilenceNone) {
    Use(0);
    Frame(All(0));
    ExpectRows(kAllRows, kBlue);
    for (int i = 0; i < 16; ++i) {
        Frame(All(kFull));
    }
    EXPECT_EQ(At(1), kBlue);  // row 0
    for (int key : {30, 51, 72, 92, 109}) {
        EXPECT_EQ(At(key), kRed) << key;
    }
}

TEST_F(AudioBars, ColumnFollowsItsBandAndPeakFallsFromTheTop) {
    Use(0);
    Frame(Only({10}));
    EXPECT_EQ(At(30), kRed);
    EXPECT_EQ(At(29), kBlue);  // column 9
    Frame(All(0));
    // The top key fades first; the one below waits while it still shows.
    EXPECT_EQ(engine.Level(30), 210);
    EXPECT_EQ(At(30), (KeyColour{255, 0, 0, 209}));
    EXPECT_EQ(engine.Level(51), 255);
}

TEST_F(AudioRowBars, MeanOfEachGroupSilenceEmptyFullToColumnTwenty) {
    Use(5);
    Frame(All(0));  // a sum ÷ 3 would light columns 0-4 of the bottom row in silence
    ExpectRows(kAllRows, kBlue);
    Frame(Only({17, 18, 19, 20, 21, 22, 23}));  // the top row's group
    EXPECT_EQ(At(0), kRed);
    EXPECT_EQ(At(124), kBlue);
    Frame(All(kFull));
    EXPECT_EQ(At(39), kRed);   // row 1, column 20
    EXPECT_EQ(At(40), kBlue);  // column 21
}

TEST_F(AudioRowBars, BandOffsetLeftHighIsBroughtIntoRange) {
    Use(1);
    for (int i = 0; i < 20; ++i) {
        Frame(All(0));
    }
    ASSERT_EQ(kb.BandOffset(), 20);
    kb.SetAudioLight(AudioLightInfo{5, 0, 0, 255, 255, 0, 0, 0, 0});
    kb.AnimateAudio();
    EXPECT_EQ(kb.BandOffset(), 5);  // 20 mod 8, then one step
}

TEST_F(AudioSplitBars, HalvesGrowFromTheMiddleEachFromItsBand) {
    Use(1);
    Frame(All(0));
    ExpectRows(kAllRows, kBlue);
    // Band offset 2: row 2 reads band 11 on the left; its right half always band 3.
    Frame(Only({3}));
    EXPECT_EQ(At(59), kRed);   // column 19
    EXPECT_EQ(At(60), kBlue);  // column 20
    EXPECT_EQ(At(49), kBlue);  // column 8: left half silent
    EXPECT_EQ(At(38), kBlue);  // row 1 reads band 2
    Frame(Only({12}));         // offset 3: band 12 on the left
    EXPECT_EQ(At(43), kRed);   // column 2
    EXPECT_EQ(At(42), kBlue);  // column 1
}

TEST_F(AudioZigzag, SilenceKeepsColumnZeroOfOddRowsFullLightsAll) {
    Use(6);
    Frame(All(0));
    ExpectRows({0, 2, 4}, kBlue);
    for (int key : {120, 122, 124}) {  // column 0 of rows 1, 3, 5
        EXPECT_EQ(At(key), kRed) << key;
    }
    EXPECT_EQ(At(21), kBlue);  // row 1, column 1
    Frame(All(kFull));
    ExpectRows(kAllRows, kRed);
}

TEST_F(AudioRings, SilenceDarkAndSpinningFullScaleAllLitAndStill) {
    Use(3);
    const auto wheel = [](std::size_t hue, std::uint8_t alpha) {
        const Rgb c = ColourWheel()[hue];
        return KeyColour{c.r, c.g, c.b, alpha};
    };
    Frame(All(kFull));
    EXPECT_EQ(engine.AnimationPhase(), 0);
    EXPECT_EQ(At(51), wheel(9, 254));    // ring 0
    EXPECT_EQ(At(41), wheel(108, 254));  // ring 11
    Frame(All(0));
    EXPECT_EQ(engine.AnimationPhase(), 20);
    EXPECT_EQ(At(51), wheel(9, 214));  // fading from 255 to 215 in its colour
    Frame(All(1000));                  // half depth: rings 0-9, phase + 10
    EXPECT_EQ(engine.AnimationPhase(), 30);
    EXPECT_EQ(engine.Level(1), 255);  // ring 9
    EXPECT_EQ(engine.Level(0), 175);  // ring 10 keeps fading
    engine.SetLight(LightState{29, 4, 0, 0, 0, 0, 0, 0});
    Frame(All(0));
    Frame(All(0));
    EXPECT_EQ(engine.AnimationPhase(), 172);  // 30, 10, then 192 − 20
}

TEST_F(AudioDropBars, OneDropPerColumnWhileTheBottomIsDark) {
    Use(4);
    Frame(All(0));
    ExpectRows(kAllRows, kBlue);
    EXPECT_EQ(engine.Level(30), 0);
    Frame(Only({11}));  // column 10 reads band 11
    EXPECT_EQ(engine.Level(30), 255);
    EXPECT_EQ(engine.Level(29), 0);
    EXPECT_EQ(At(30), kBlue);  // drawn before the drop
    Frame(Only({11}));
    EXPECT_EQ(At(30), (KeyColour{255, 0, 0, 209}));
    EXPECT_NE(kb.DropMark(10), 0);
    engine.SetLevel(109, 200);  // a drop at the bottom holds the next one back
    engine.SetLevel(30, 0);
    Frame(Only({11}));
    EXPECT_EQ(engine.Level(30), 0);
}

TEST_F(AudioBeat, ThirdFullScaleSpectrumStartsASpark) {
    Use(2);
    for (int i = 0; i < 10; ++i) {
        kb.SetAudioSpectrum(All(0));
        kb.SetAudioSpectrum(All(-5000));  // negatives count as silence
    }
    EXPECT_EQ(kb.BeatTotal(), 0);
    kb.SetAudioSpectrum(All(kFull));
    kb.SetAudioSpectrum(All(INT32_MIN));
    EXPECT_EQ(kb.BeatTotal(), 25);
    kb.SetAudioSpectrum(All(INT32_MAX));
    EXPECT_EQ(kb.BeatTotal(), 50);
    EXPECT_EQ(kb.Mask(0)[10], 0);
    kb.SetAudioSpectrum(All(kFull));
    EXPECT_EQ(kb.BeatTotal(), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kb.Mask(i)[10], 4) << "mask " << i;  // key 51: column 10, row 2
    }
    kb.AnimateAudio();  // the sparks mode lights the spark and fades it once
    EXPECT_EQ(At(51), (KeyColour{255, 0, 0, 209}));
    EXPECT_EQ(At(1), kBlue);
    EXPECT_EQ(engine.KeyHue(1), 9);
}

TEST_F(AudioBeat, OnlyInTheSparksModeOfEffect29AndPerKeyboard) {
    CLightEngine other(170);
    CKeyboardLightEngine second(other);
    Use(0);
    kb.SetAudioSpectrum(All(kFull));
    Use(2, 30);
    kb.SetAudioSpectrum(All(kFull));
    EXPECT_EQ(kb.BeatTotal(), 0);
    Use(2);
    kb.SetAudioSpectrum(All(kFull));
    EXPECT_EQ(kb.BeatTotal(), 25);
    EXPECT_EQ(second.BeatTotal(), 0);
}

TEST_F(AudioSpectrum, SpansAreFilledOrCutAndValuesClamped) {
    Use(0);
    auto longer = All(0);
    longer.resize(30, kFull);
    Frame(longer);
    ExpectRows(kAllRows, kBlue);
    Frame({kFull});  // band 0 only
    EXPECT_EQ(At(120), kRed);
    EXPECT_EQ(At(21), kBlue);
    auto extreme = All(INT32_MIN);
    extreme[10] = INT32_MAX;
    extreme[11] = 5000;  // above full scale is full scale, not an empty bar
    Frame(extreme);
    EXPECT_EQ(At(30), kRed);
    EXPECT_EQ(At(31), kRed);
    EXPECT_EQ(At(29), kBlue);
}

TEST_F(AudioSpectrum, AFrameTakesTheSpectrumOnce) {
    Use(0);
    kb.SetAudioSpectrum(All(kFull));
    EXPECT_TRUE(kb.SpectrumPending());
    kb.AnimateAudio();
    EXPECT_FALSE(kb.SpectrumPending());
    EXPECT_EQ(engine.Level(30), 255);
    kb.AnimateAudio();
    EXPECT_EQ(engine.Level(30), 210);  // silence: the top key is no longer relit
    kb.SetAudioSpectrum(All(kFull));
    kb.ClearAudioState();
    EXPECT_FALSE(kb.SpectrumPending());
    for (int c = 0; c < 23; ++c) {
        EXPECT_NE(kb.DropMark(c), 0);
    }
    kb.AnimateAudio();
    EXPECT_EQ(engine.Level(30), 165);
}

TEST_F(AudioSpectrum, UnknownModesDrawNothingButConsume) {
    for (std::uint8_t mode : {7, 255}) {
        Use(mode);
        engine.SetKeyColour(51, KeyColour{1, 2, 3, 4});
        Frame(All(kFull));
        EXPECT_FALSE(kb.SpectrumPending());
        EXPECT_EQ(At(51), (KeyColour{1, 2, 3, 4})) << int{mode};
    }
    kb.SetAudioLight(AudioLightInfo{0, 0, 0, 255, 255, 0, 0, 0, 0});
    kb.AnimateAudio();
    EXPECT_EQ(At(51), kBlue);
}

TEST_F(AudioAmbient, EveryKeyInTheClampedColour) {
    Use(0, 30);
    kb.SetAudioColour(std::vector<std::int32_t>{200, 100, 50});
    kb.AnimateAmbient();
    EXPECT_EQ(kb.Ambient(), (std::array<std::int32_t, 6>{200, 100, 50, 0, 0, 0}));
    for (int k = 0; k < 170; ++k) {
        ASSERT_EQ(At(k), (KeyColour{200, 100, 50, 255})) << k;
    }
    kb.SetAudioColour(std::vector<std::int32_t>{300, 20, 5});
    kb.AnimateAmbient();
    EXPECT_EQ(At(169), (KeyColour{255, 20, 5, 255}));
    engine.SetLight(LightState{30, 2, 0, 1, 0, 0, 0, 0});
    kb.SetAudioColour(std::vector<std::int32_t>{-1, 256, 7, 8, 9, 10, 11, 12});
    kb.AnimateAmbient();
    EXPECT_EQ(At(0), (KeyColour{0, 255, 7, 135}));
    EXPECT_EQ(kb.Ambient(), (std::array<std::int32_t, 6>{0, 255, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace q417
