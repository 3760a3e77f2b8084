// The headset's 12 light reports, byte for byte, and when a frame is written.
#include <gtest/gtest.h>

#include <vector>

#include "devices/HeadsetLightFrame.h"

namespace q417 {
namespace {

// The report is value-initialised, so every byte not set below stays 0, byte 3 included.
HeadsetLightReport Report(std::uint8_t target, std::uint8_t reg, std::vector<std::uint8_t> data) {
    HeadsetLightReport r{};
    r[0] = 0xFF;
    r[1] = target;
    r[2] = reg;
    for (std::size_t i = 0; i < data.size(); ++i) {
        r[4 + i] = data[i];
    }
    return r;
}

// Light 0 white at full alpha, light 1 half alpha, light 7 full, light 12 quarter; the rest dark.
std::vector<KeyColour> SampleLights() {
    std::vector<KeyColour> lights(13);
    lights[0] = {255, 255, 255, 255};  // 254 capped to 247
    // 100 × 128 >> 8 = 50, 50 × 128 >> 8 = 25, 200 × 128 >> 8 = 100.
    lights[1] = {100, 50, 200, 128};   // 50, 25, 100
    // 10 × 255 >> 8 = 9, 20 × 255 >> 8 = 19, 30 × 255 >> 8 = 29.
    lights[7] = {10, 20, 30, 255};     // 9, 19, 29
    // Quarter alpha: 200 × 64 >> 8 = 50, 0 stays 0, 40 × 64 >> 8 = 10.
    lights[12] = {200, 0, 40, 64};     // 50, 0, 10
    return lights;
}

TEST(HeadsetLightFrame, TwelveReportsInOrderByteForByte) {
    const HeadsetLightFrame frame = ComposeHeadsetFrame(SampleLights());
    const HeadsetLightFrame expected = {
        Report(0x22, 0xAA, {247, 50, 0, 0, 0, 0, 0}),  Report(0x22, 0xAD, {9, 0, 0, 0, 0, 50}),
        Report(0x44, 0xAA, {247, 50, 0, 0, 0, 0, 0}),  Report(0x44, 0xAD, {9, 0, 0, 0, 0, 50}),
        Report(0x22, 0xAB, {247, 25, 0, 0, 0, 0, 0}),  Report(0x22, 0xAE, {19, 0, 0, 0, 0, 0}),
        Report(0x44, 0xAB, {247, 25, 0, 0, 0, 0, 0}),  Report(0x44, 0xAE, {19, 0, 0, 0, 0, 0}),
        Report(0x22, 0xAC, {247, 100, 0, 0, 0, 0, 0}), Report(0x22, 0xAF, {29, 0, 0, 0, 0, 10}),
        Report(0x44, 0xAC, {247, 100, 0, 0, 0, 0, 0}), Report(0x44, 0xAF, {29, 0, 0, 0, 0, 10}),
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The message gives the 1-based report number, so a failure names the report that differs.
        EXPECT_EQ(frame[i], expected[i]) << "report " << i + 1;
    }
}

TEST(HeadsetLightFrame, UpperHalfLeavesByteTenZeroAndSevenLightsFillTheLowerHalf) {
    std::vector<KeyColour> lights(13, KeyColour{255, 255, 255, 255});
    const HeadsetLightFrame frame = ComposeHeadsetFrame(lights);
    for (std::size_t r = 0; r < frame.size(); ++r) {
        // Odd indices are the second register of each pair (0xAD, 0xAE, 0xAF), which carries
        // lights 7 to 12.
        const bool upper = r % 2 == 1;
        for (std::size_t b = 4; b <= 9; ++b) {
            EXPECT_EQ(frame[r][b], 247) << "report " << r + 1 << " byte " << b;
        }
        // The lower half fills bytes 4 to 10 with lights 0 to 6; the upper half has only six
        // lights, so byte 10 is 0.
        EXPECT_EQ(frame[r][10], upper ? 0 : 247) << "report " << r + 1;
        for (std::size_t b = 11; b < kHeadsetLightReportLength; ++b) {
            EXPECT_EQ(frame[r][b], 0);
        }
        EXPECT_EQ(frame[r][3], 0);
    }
}

TEST(HeadsetLightFrame, ShortListsGiveDarkLightsAndLongListsTheirFirstThirteen) {
    const std::vector<KeyColour> shortList = {{0, 0, 255, 255}, {0, 0, 255, 255}};
    const auto scaledShort = ScaleHeadsetLights(shortList);
    // Blue 255 at full alpha scales to 254 and is capped to 247.
    EXPECT_EQ(scaledShort[1], (Rgb{0, 0, 247}));
    for (std::size_t i = 2; i < kHeadsetFrameLights; ++i) {
        EXPECT_EQ(scaledShort[i], (Rgb{})) << i;
    }
    // An empty list still gives a full frame; its first report has only the header bytes.
    EXPECT_EQ(ComposeHeadsetFrame({})[0], Report(0x22, 0xAA, {}));

    std::vector<KeyColour> longList(20, KeyColour{0, 0, 0, 0});
    longList[12] = {0, 128, 0, 255};
    longList[13] = {255, 255, 255, 255};  // the 14th light is not part of the frame
    const HeadsetLightFrame frame = ComposeHeadsetFrame(longList);
    // Light 12's green: 128 × 255 >> 8 = 127, at byte 9 of the 0x22 upper green report.
    EXPECT_EQ(frame[5], Report(0x22, 0xAE, {0, 0, 0, 0, 0, 127}));
    // The upper red report is all zero, so the white 14th light adds nothing.
    EXPECT_EQ(frame[1], Report(0x22, 0xAD, {}));
}

// Frames that differ only in light 0's red, so tests can tell offered frames apart.
HeadsetLightFrame FrameOf(std::uint8_t red) {
    std::vector<KeyColour> lights(13);
    lights[0] = {red, 0, 0, 255};
    return ComposeHeadsetFrame(lights);
}

TEST(HeadsetFrameGate, OneFramePerTickNewestWins) {
    CHeadsetFrameGate gate;
    // Take gets the tick number and whether the host has light control; nothing has been offered
    // yet, so it returns nothing.
    EXPECT_FALSE(gate.Take(1, true)) << "nothing offered";
    gate.Offer(FrameOf(10));
    gate.Offer(FrameOf(20));  // replaces the one still waiting
    auto first = gate.Take(1, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, FrameOf(20));
    gate.Offer(FrameOf(30));
    // Tick 1 already gave out a frame, so the new offer waits for a later tick instead of being
    // dropped.
    EXPECT_FALSE(gate.Take(1, true)) << "a second frame in the same tick";
    EXPECT_TRUE(gate.HasWaiting());
    auto next = gate.Take(2, true);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, FrameOf(30));
}

TEST(HeadsetFrameGate, UnchangedFrameNotResentUntilForgotten) {
    CHeadsetFrameGate gate;
    gate.Offer(FrameOf(10));
    ASSERT_TRUE(gate.Take(1, true));
    gate.Offer(FrameOf(10));
    // Equal to the last frame written, so it is dropped instead of sent.
    EXPECT_FALSE(gate.Take(2, true));
    EXPECT_FALSE(gate.HasWaiting()) << "an unchanged frame is dropped, not kept";
    // A new open: the headset's lights are unknown, the same frame goes out again.
    gate.Forget();
    gate.Offer(FrameOf(10));
    EXPECT_TRUE(gate.Take(3, true));
}

TEST(HeadsetFrameGate, NothingWhileLightControlIsOffAndResentAfter) {
    CHeadsetFrameGate gate;
    gate.Offer(FrameOf(10));
    ASSERT_TRUE(gate.Take(1, true));
    gate.Offer(FrameOf(40));
    // With light control off, Take returns nothing and the waiting frame is discarded.
    EXPECT_FALSE(gate.Take(2, false));
    EXPECT_FALSE(gate.HasWaiting());
    // The host takes the lights back: even the frame it wrote last goes out again.
    gate.Offer(FrameOf(10));
    // The frame equals the one written at tick 1, yet it goes out, because the off period made the
    // last frame written no longer count.
    auto back = gate.Take(3, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, FrameOf(10));
}

}  // namespace
}  // namespace q417
