#pragma once
// Where the keyboard's logical keys stand for its light effects: the key grids (6 and 7 rows of
// 23 columns), the rings around key 51, the snake and fill orders, and the fixed tables of the
// pulse, sparkle, path and show effects. A value of kNoGridKey (170) stands for no key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace q417 {

inline constexpr std::size_t kKeyboardGridKeys = 170;
inline constexpr std::uint8_t kNoGridKey = 170;
inline constexpr std::size_t kGridColumns = 23;
inline constexpr std::size_t kGrid6Rows = 6;
inline constexpr std::size_t kGrid7Rows = 7;
inline constexpr std::size_t kRingCount = 12;
inline constexpr std::size_t kSnakeLength = 126;
inline constexpr std::size_t kFillLength = 170;
inline constexpr std::size_t kPulseRampLength = 192;
inline constexpr std::size_t kPulseStartLength = 138;  // 23 × 6
inline constexpr std::size_t kSparkleKeyCount = 104;
inline constexpr std::size_t kPathFrameCount = 52;
inline constexpr std::size_t kShowFrameCount = 20;
inline constexpr std::size_t kShowPairCount = 16;

using Grid6 = std::array<std::array<std::uint8_t, kGrid6Rows>, kGridColumns>;
using Grid7 = std::array<std::array<std::uint8_t, kGrid7Rows>, kGridColumns>;

// G6[c][r]: the key in column c, row r (kNoGridKey or above: none).
const Grid6& GridG6();
// G7[c][r], used by the preparations of the pulse and drop effects.
const Grid7& GridG7();
// The key at (column, row) of G6; kNoGridKey outside the grid or where no key stands.
std::uint8_t G6Key(int column, int row);
// The first G6 cell (columns from 0, rows from 0) holding `key`; false when none does.
bool G6CellOf(int key, int& column, int& row);

// Ring i (0 centre … 11 outermost) of R12, keys in ring order.
std::span<const std::uint8_t> Ring(std::size_t i);
// The snake order S: 107 keys, then kNoGridKey up to 126 entries.
const std::array<std::uint8_t, kSnakeLength>& SnakeOrder();
// True when the key stands in S.
bool InSnake(int key);
// The fill order F (170 entries: 110 keys, 16 × kNoGridKey, 44 × key 0).
const std::array<std::uint8_t, kFillLength>& FillOrder();
const std::array<std::uint8_t, kPulseRampLength>& PulseRamp();
// Start phases of the pulse effect, read at 6·c + r for G7 cell (c, r) (0 past the end).
const std::array<std::uint8_t, kPulseStartLength>& PulseStart();
std::uint8_t PulseStartAt(std::size_t index);
// Positions in S of the sparkle effect's keys.
const std::array<std::uint8_t, kSparkleKeyCount>& SparkleKeys();
// The keys of frame n of the path effect (up to 12) and of the show effect (up to 6).
std::span<const std::uint8_t> PathFrame(std::size_t n);
std::span<const std::uint8_t> ShowFrame(std::size_t n);
struct KeyPair {
    std::uint8_t first;
    std::uint8_t second;
};
const std::array<KeyPair, kShowPairCount>& ShowPairs();

}  // namespace q417
