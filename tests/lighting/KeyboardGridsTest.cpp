// The keyboard's key grids and effect tables: sizes, values read off the tables by hand, and
// the invariants the light steps rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "lighting/KeyboardGrids.h"

namespace q417 {
namespace {

std::vector<int> Keys(std::span<const std::uint8_t> keys) {
    return {keys.begin(), keys.end()};
}

// G6Key takes the column first and then the row. An empty cell and a coordinate off the grid both
// give kNoGridKey. G6CellOf returns false for any key without a cell, negative keys included, and
// fills c and r only when it finds one.
TEST(KeyboardGrids, GridsReadByCell) {
    EXPECT_EQ(G6Key(0, 0), kNoGridKey);
    EXPECT_EQ(G6Key(0, 1), 120);
    EXPECT_EQ(G6Key(13, 3), 62);
    EXPECT_EQ(G6Key(22, 2), 16);
    EXPECT_EQ(G6Key(22, 5), 131);
    // Outside the grid there is no key.
    EXPECT_EQ(G6Key(-1, 1), kNoGridKey);
    EXPECT_EQ(G6Key(2, 6), kNoGridKey);

    // GridG7 is indexed [column][row], the same way round as G6Key. It accepts row 6, which G6Key
    // treats as outside its rows.
    const Grid7& g7 = GridG7();
    EXPECT_EQ(g7[0][6], 105);
    EXPECT_EQ(g7[20][0], 125);
    EXPECT_EQ(g7[22][4], 119);
    EXPECT_EQ(g7[15][1], 12);

    int c = -1;
    int r = -1;
    ASSERT_TRUE(G6CellOf(16, c, r));
    EXPECT_EQ(c, 22);
    EXPECT_EQ(r, 2);
    EXPECT_FALSE(G6CellOf(169, c, r));  // no grid cell
    EXPECT_FALSE(G6CellOf(-1, c, r));
}

// Every cell is visited, so the test proves two things: no key sits in two cells, and G6CellOf
// leads back to the exact cell the key was read from. All together, 132 distinct keys occupy the
// G6 grid.
TEST(KeyboardGrids, EveryG6KeyStandsOnceAndIsFoundInItsCell) {
    std::set<int> seen;
    for (int col = 0; col < static_cast<int>(kGridColumns); ++col) {
        for (int row = 0; row < static_cast<int>(kGrid6Rows); ++row) {
            const int key = G6Key(col, row);
            if (key == kNoGridKey) {
                continue;
            }
            EXPECT_TRUE(seen.insert(key).second) << "key " << key << " twice";
            int c = -1;
            int r = -1;
            ASSERT_TRUE(G6CellOf(key, c, r));
            EXPECT_EQ(c, col);
            EXPECT_EQ(r, row);
        }
    }
    EXPECT_EQ(seen.size(), 132u);
}

// SnakeOrder is 107 distinct keys followed only by kNoGridKey fillers. For every key, InSnake must
// agree with a search of that 107-key prefix, and it must reject kNoGridKey itself.
TEST(KeyboardGrids, SnakeAndFillOrders) {
    const auto& s = SnakeOrder();
    const auto keysEnd = std::find(s.begin(), s.end(), kNoGridKey);
    EXPECT_EQ(keysEnd - s.begin(), 107);  // key 77 is kept as the last key
    EXPECT_EQ(s[0], 15);
    EXPECT_EQ(s[106], 77);
    EXPECT_TRUE(std::all_of(keysEnd, s.end(), [](std::uint8_t k) { return k == kNoGridKey; }));
    EXPECT_EQ(std::set<int>(s.begin(), keysEnd).size(), 107u);
    for (int k = 0; k < static_cast<int>(kKeyboardGridKeys); ++k) {
        EXPECT_EQ(InSnake(k), std::find(s.begin(), keysEnd, k) != keysEnd) << "key " << k;
        // Every snake key has a grid cell, so the spark masks can reach it.
        int c = 0;
        int r = 0;
        if (InSnake(k)) {
            EXPECT_TRUE(G6CellOf(k, c, r)) << "key " << k;
        }
    }
    EXPECT_FALSE(InSnake(kNoGridKey));

    // FillOrder is read at chosen indices. Its kNoGridKey entries are phases that name no key.
    // Indices 110 to 125 are all such gaps, and every entry from 126 up to kFillLength is key 0.
    const auto& f = FillOrder();
    EXPECT_EQ(f[15], 15);
    EXPECT_EQ(f[16], 17);
    EXPECT_EQ(f[65], 75);
    EXPECT_EQ(f[66], kNoGridKey);
    EXPECT_EQ(f[79], 84);
    EXPECT_EQ(f[80], kNoGridKey);
    EXPECT_EQ(f[109], 105);
    for (std::size_t i = 110; i < 126; ++i) {
        EXPECT_EQ(f[i], kNoGridKey) << i;
    }
    for (std::size_t i = 126; i < kFillLength; ++i) {
        EXPECT_EQ(f[i], 0) << i;  // the fill's last phases light key 0
    }
}

// The ring sizes listed here add up to 107, the number of keys in the snake, and every key of
// every ring must be in the snake.
TEST(KeyboardGrids, RingsAndSparkleKeysPointIntoTheSnake) {
    const std::array<std::size_t, kRingCount> sizes = {1, 6, 10, 12, 12, 12, 10, 11, 10, 12, 8, 3};
    for (std::size_t i = 0; i < kRingCount; ++i) {
        EXPECT_EQ(Ring(i).size(), sizes[i]) << "ring " << i;
        for (std::uint8_t key : Ring(i)) {
            EXPECT_TRUE(InSnake(key)) << "ring " << i << " key " << int(key);
        }
    }
    EXPECT_EQ(Keys(Ring(0)), std::vector<int>{51});
    EXPECT_EQ(Keys(Ring(11)), (std::vector<int>{118, 119, 41}));
    // An index equal to kRingCount yields an empty span rather than a failure.
    EXPECT_TRUE(Ring(kRingCount).empty());

    // SparkleKeys holds positions in SnakeOrder, not key numbers. Every position is below
    // kSnakeLength, and exactly four of them land on filler entries. A draw that picks one of
    // those four finds kNoGridKey there.
    const auto& sparkle = SparkleKeys();
    EXPECT_EQ(sparkle[0], 88);
    EXPECT_EQ(sparkle[103], 45);
    int fillers = 0;
    for (std::uint8_t position : sparkle) {
        ASSERT_LT(position, kSnakeLength);
        if (SnakeOrder()[position] == kNoGridKey) {
            ++fillers;
        }
    }
    EXPECT_EQ(fillers, 4);  // positions 107-110
}

// PulseRamp is 255 at index 24 and falls to 1 by index 87. From index 88 to its end it holds only
// 0. PulseStartAt returns 0 for any index past its table, as 138 and 100000 show.
TEST(KeyboardGrids, PulseTables) {
    const auto& ramp = PulseRamp();
    EXPECT_EQ(ramp[24], 255);
    EXPECT_EQ(ramp[25], 248);
    EXPECT_EQ(ramp[45], 124);
    EXPECT_EQ(ramp[87], 1);
    EXPECT_TRUE(std::all_of(ramp.begin() + 88, ramp.end(), [](std::uint8_t v) { return v == 0; }));

    EXPECT_EQ(PulseStartAt(62), 185);
    EXPECT_EQ(PulseStartAt(78), 192);
    EXPECT_EQ(PulseStartAt(132), 192);
    EXPECT_EQ(PulseStartAt(137), 32);
    EXPECT_EQ(PulseStartAt(138), 0);  // row 6 of the last column
    EXPECT_EQ(PulseStartAt(100000), 0);
}

// A frame is a list of keys and may name the same key more than once; ShowFrame 16 lists key 71
// three times. An index equal to the frame count yields an empty frame.
TEST(KeyboardGrids, PathAndShowFrames) {
    EXPECT_EQ(Keys(PathFrame(0)), (std::vector<int>{25, 26, 50, 51}));
    EXPECT_EQ(PathFrame(50).size(), 11u);
    EXPECT_EQ(Keys(PathFrame(51)), (std::vector<int>{51, 21, 22, 23, 24, 48, 49, 50, 120}));
    EXPECT_TRUE(PathFrame(kPathFrameCount).empty());

    EXPECT_EQ(Keys(ShowFrame(0)), (std::vector<int>{0, 118}));
    EXPECT_EQ(Keys(ShowFrame(16)), (std::vector<int>{71, 33, 71, 52, 52, 71}));
    EXPECT_TRUE(ShowFrame(kShowFrameCount).empty());
    EXPECT_EQ(ShowPairs()[15].first, 72);
    EXPECT_EQ(ShowPairs()[15].second, 53);
}

}  // namespace
}  // namespace q417
