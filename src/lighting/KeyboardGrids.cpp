/*
 * Holds the keyboard's fixed layout tables and hands them out through small accessors: two
 * column-by-row grids of LED indices, rings, a snake order, a fill order, a pulse ramp with start
 * values, a sparkle order, and key lists for the path and show frames. Every table is constexpr
 * and built at compile time, some by builder functions that pad with X or 0 up to a fixed length.
 * Accessors return references or spans into these static tables, so callers hold no copies and the
 * data never changes. Lookups past a table's end give kNoGridKey, an empty span, false or 0
 * instead of reading out of bounds.
 */
#include "lighting/KeyboardGrids.h"

#include <initializer_list>

namespace q417 {

namespace {

// X marks a grid cell or table slot with no key, and G6Key turns any stored value at or above it
// into kNoGridKey.
constexpr std::uint8_t X = kNoGridKey;

// A short list of keys in a fixed-size slot, so the frame and ring tables stay constexpr.
template <std::size_t N>
struct KeyList {
    // Slots past count stay 0, and View exposes only the first count entries.
    std::array<std::uint8_t, N> keys{};
    std::size_t count = 0;

    // The constructor is not explicit, so the brace lists in the tables below convert straight to
    // KeyList.
    constexpr KeyList(std::initializer_list<std::uint8_t> list) {
        for (std::uint8_t k : list) {
            keys[count++] = k;  // more than N keys fails to compile
        }
    }
    std::span<const std::uint8_t> View() const { return {keys.data(), count}; }
};

// The grid is indexed [column][row], with 23 columns of 6 rows each: column 2 row 0 holds key 0,
// while column 0 row 0 is empty.
constexpr Grid6 kG6 = {{
    {X, 120, 121, 122, 123, 124},  // 0
    {X, 21, 42, 63, 84, 105},      // 1
    {0, 22, 43, 64, 102, 106},     // 2
    {1, 23, 44, 65, 85, 20},       // 3
    {2, 24, 45, 66, 86, 107},      // 4
    {3, 25, 46, 67, 87, 126},      // 5
    {4, 26, 47, 68, 88, 127},      // 6
    {18, 27, 48, 69, 89, 108},     // 7
    {5, 28, 49, 70, 90, 128},      // 8
    {6, 29, 50, 71, 91, 129},      // 9
    {7, 30, 51, 72, 92, 109},      // 10
    {8, 31, 52, 73, 93, 125},      // 11
    {9, 32, 53, 74, 94, 110},      // 12
    {10, 33, 54, 62, 100, 111},    // 13
    {11, 34, 55, 75, 19, 130},     // 14
    {12, 101, 103, 79, 95, 112},   // 15
    {13, 35, 56, 82, 80, 113},     // 16
    {14, 36, 57, 83, 96, 114},     // 17
    {15, 37, 58, 17, 81, 115},     // 18
    {X, 38, 59, 76, 97, 116},      // 19
    {X, 39, 60, 77, 98, 104},      // 20
    {X, 40, 61, 78, 99, 117},      // 21
    {X, 41, 16, 119, 118, 131},    // 22
}};

// This grid has the same column layout with 7 rows per column, and GridG7 only ever hands it out
// whole.
constexpr Grid7 kG7 = {{
    {X, X, X, X, X, X, 105},         // 0
    {X, X, 21, 42, 63, 84, 106},     // 1
    {X, 0, 22, 43, 64, 85, 107},     // 2
    {X, 1, 23, 44, 65, 86, X},       // 3
    {X, 2, 24, 45, 66, 87, X},       // 4
    {X, 3, 25, 46, 67, 88, X},       // 5
    {X, 4, 26, 47, 68, 89, 108},     // 6
    {X, X, 27, 48, 69, 90, X},       // 7
    {X, 5, 28, 49, 70, 91, X},       // 8
    {X, 6, 29, 50, 71, 92, 109},     // 9
    {X, 7, 30, 51, 72, 93, 109},     // 10
    {X, 8, 31, 52, 73, 94, 110},     // 11
    {X, 9, 32, 53, 74, X, 111},      // 12
    {X, 10, 33, 54, 75, X, X},       // 13
    {X, 11, 34, 55, X, 95, 112},     // 14
    {X, 12, 34, 55, X, 95, 112},     // 15
    {X, 13, 35, 56, X, X, 113},      // 16
    {X, 14, 36, 57, X, 96, 114},     // 17
    {X, 15, 37, 58, X, X, 115},      // 18
    {X, 17, 38, 59, 76, 97, 116},    // 19
    {125, 18, 39, 60, 77, 98, 116},  // 20
    {X, 19, 40, 61, 78, 99, 117},    // 21
    {X, 20, 41, X, 119, 118, X},     // 22
}};

// Ring 0 is key 51 alone, and every other ring lists at most 12 keys, the cap set by KeyList<12>.
constexpr std::array<KeyList<12>, kRingCount> kRings = {{
    {51},
    {30, 50, 71, 72, 52, 31},
    {8, 29, 49, 70, 91, 92, 93, 73, 53, 32},
    {7, 28, 48, 69, 90, 109, 94, 74, 54, 33, 9, 62},
    {6, 27, 47, 68, 89, 110, 95, 75, 55, 34, 10, 11},
    {5, 26, 46, 67, 88, 108, 111, 112, 56, 35, 12, 125},
    {4, 25, 45, 66, 87, 113, 96, 57, 36, 13},
    {3, 24, 44, 65, 86, 114, 115, 58, 37, 15, 14},
    {2, 23, 43, 64, 85, 107, 97, 76, 59, 38},
    {1, 22, 42, 63, 84, 106, 116, 98, 77, 60, 39, 102},
    {0, 21, 105, 117, 99, 78, 61, 40},
    {118, 119, 41},
}};

// The snake's 107 keys; the rest of its 126 entries hold no key.
constexpr std::array<std::uint8_t, 107> kSnakeKeys = {
    15, 14, 13,  12,  11,  10,  9,   8,   7,   6,   5,   4,   3,   2,   1,   0,   21,  42,
    63, 84, 105, 106, 107, 108, 109, 125, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119,
    41, 40, 39,  38,  37,  36,  35,  34,  33,  32,  31,  30,  29,  28,  27,  26,  25,  24,
    23, 22, 43,  64,  102, 85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,
    98, 99, 78,  61,  60,  59,  58,  57,  56,  55,  54,  53,  52,  51,  50,  49,  48,  47,
    46, 45, 44,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  62,  75,  76,  77};

// The 107 keys are copied in order and every remaining slot up to kSnakeLength is filled with X,
// so slot 107 onwards holds no key.
constexpr std::array<std::uint8_t, kSnakeLength> MakeSnake() {
    std::array<std::uint8_t, kSnakeLength> s{};
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = i < kSnakeKeys.size() ? kSnakeKeys[i] : X;
    }
    return s;
}

// This lookup table lets InSnake answer with one index; keys that are not listed stay false. A
// listed key at or beyond kKeyboardGridKeys would stop the constexpr build.
constexpr std::array<bool, kKeyboardGridKeys> MakeSnakeMembers() {
    std::array<bool, kKeyboardGridKeys> in{};
    for (std::uint8_t k : kSnakeKeys) {
        in[k] = true;
    }
    return in;
}

// Runs of keys written as in the table: `from` to `to`, counting up or down.
struct FillBuilder {
    std::array<std::uint8_t, kFillLength> f{};
    // n counts the entries written so far, and the builders read it to know where the keyed part
    // ends.
    std::size_t n = 0;

    constexpr void Add(int key) { f[n++] = static_cast<std::uint8_t>(key); }
    // Both ends are included. For example, Run(41, 21) steps by −1 and adds 41, 40, … 21, which is
    // 21 keys, stopping when k reaches to + step (20).
    constexpr void Run(int from, int to) {
        const int step = from <= to ? 1 : -1;
        for (int k = from; k != to + step; k += step) {
            Add(k);
        }
    }
};

// The count of keyed entries FillKeys writes: 16 + 4 + 21 + 20 + 1 + 4 + 1 + 12 + 1 + 1 + 15 + 14
// = 110, which the static_assert below checks.
constexpr std::size_t kFillKeys = 110;
constexpr std::size_t kFillGaps = 16;  // then key 0 up to the end

// The fill order is the runs in the order added, with two X slots among them that hold no key.
constexpr FillBuilder FillKeys() {
    FillBuilder b;
    b.Run(0, 15);
    b.Run(17, 20);
    b.Run(41, 21);
    b.Run(42, 61);
    b.Add(119);
    b.Run(78, 75);
    b.Add(X);
    b.Run(74, 63);
    b.Add(84);
    b.Add(X);
    b.Run(85, 99);
    b.Run(118, 105);
    return b;
}
static_assert(FillKeys().n == kFillKeys);

// After the 110 entries from FillKeys come 16 X slots, and then 0 until kFillLength; those
// trailing entries name key 0, not an empty slot.
constexpr std::array<std::uint8_t, kFillLength> MakeFill() {
    FillBuilder b = FillKeys();
    for (std::size_t i = 0; i < kFillGaps; ++i) {
        b.Add(X);
    }
    while (b.n < kFillLength) {
        b.Add(0);
    }
    return b.f;
}

// The head is copied into a zero-initialised array, so the ramp has kPulseRampLength entries while
// only the first 88 are written.
constexpr std::array<std::uint8_t, kPulseRampLength> MakePulseRamp() {
    constexpr std::array<std::uint8_t, 88> head = {
        0,   4,   8,   14,  22,  33,  45,  61,  77,  84,  100, 110, 120, 130, 140, 150, 158, 166,
        175, 182, 191, 204, 220, 234, 255, 248, 241, 234, 227, 220, 213, 206, 200, 194, 188, 182,
        176, 170, 164, 158, 152, 146, 140, 134, 129, 124, 119, 114, 109, 104, 99,  94,  89,  85,
        81,  77,  73,  69,  65,  61,  57,  53,  49,  45,  42,  39,  36,  33,  30,  27,  24,  22,
        20,  18,  16,  14,  12,  10,  9,   8,   7,   6,   5,   4,   3,   2,   2,   1};
    std::array<std::uint8_t, kPulseRampLength> ramp{};  // 0 from entry 88 on
    for (std::size_t i = 0; i < head.size(); ++i) {
        ramp[i] = head[i];
    }
    return ramp;
}

// Six entries per grid column, in column order 0-22 as the trailing labels count, giving 138 in
// all.
constexpr std::array<std::uint8_t, kPulseStartLength> kPulseStart = {
    72,  52,  32,  12,  182, 162,  // 0
    72,  52,  32,  12,  182, 162,  // 1
    120, 100, 80,  60,  40,  20,   // 2
    92,  82,  72,  62,  52,  42,   // 3
    160, 140, 120, 100, 80,  60,   // 4
    80,  70,  60,  50,  20,  10,   // 5
    90,  30,  0,   160, 130, 100,  // 6
    50,  30,  10,  180, 160, 140,  // 7
    32,  22,  12,  2,   182, 172,  // 8
    120, 100, 80,  60,  40,  20,   // 9
    20,  5,   185, 170, 155, 140,  // 10
    60,  35,  15,  180, 155, 130,  // 11
    120, 110, 100, 90,  80,  70,   // 12
    192, 162, 132, 102, 72,  32,   // 13
    80,  70,  60,  50,  20,  10,   // 14
    100, 95,  90,  85,  80,  75,   // 15
    90,  80,  70,  60,  50,  40,   // 16
    140, 110, 80,  50,  20,  180,  // 17
    70,  55,  40,  25,  10,  190,  // 18
    120, 100, 80,  60,  40,  20,   // 19
    92,  82,  72,  62,  52,  42,   // 20
    60,  50,  40,  30,  20,  10,   // 21
    192, 162, 132, 102, 72,  32,   // 22
};

// A fixed key order of kSparkleKeyCount entries, handed out whole by SparkleKeys.
constexpr std::array<std::uint8_t, kSparkleKeyCount> kSparkleKeys = {
    88,  24,  101, 57,  16, 69, 35, 34, 36,  51,  78,  18, 12,  66,  97, 9,  33, 41, 55, 52, 48,
    95,  77,  70,  104, 10, 23, 39, 3,  102, 17,  65,  22, 105, 31,  4,  85, 76, 15, 60, 54, 21,
    106, 83,  94,  6,   61, 49, 20, 5,  14,  107, 68,  98, 71,  27,  81, 1,  0,  87, 46, 75, 37,
    73,  32,  79,  8,   29, 72, 56, 44, 99,  13,  47,  42, 93,  108, 91, 80, 86, 89, 43, 28, 58,
    59,  109, 38,  53,  2,  62, 64, 90, 96,  74,  110, 92, 40,  25,  26, 7,  30, 50, 84, 45};

// Entry n lists the keys of path frame n, at most 12 per frame, and PathFrame returns one entry as
// a span.
constexpr std::array<KeyList<12>, kPathFrameCount> kPathFrames = {{
    {25, 26, 50, 51},
    {0, 26, 27, 50, 51},
    {27, 28, 50, 51},
    {1, 27, 50, 51},
    {2, 27, 50, 51},
    {3, 28, 51},
    {4, 29, 51},
    {29, 51},
    {5, 29, 51},
    {6, 30, 51},
    {7, 30, 51},  // 10
    {8, 51},
    {31, 52},
    {9, 32, 52},
    {10, 32, 52},
    {11, 33, 52},
    {12, 34, 53, 52},
    {13, 34, 53, 52},
    {14, 34, 53, 52},
    {15, 35, 52},
    {36, 52},  // 20
    {37, 52},
    {38, 52},
    {39, 52},
    {41, 40, 38, 52, 54, 53, 55, 39},
    {119, 61, 60, 59, 58, 57, 56, 62, 54, 53, 52},
    {52, 53, 76, 78, 77, 54, 55},
    {73, 74, 75, 97, 98, 99, 118},
    {73, 74, 96, 117, 116},
    {73, 95, 96, 75, 116, 117},
    {73, 74, 95, 115, 116},  // 30
    {73, 95, 115, 114},
    {73, 95, 114, 113},
    {73, 95, 113},
    {73, 95, 112},
    {73, 94, 111},
    {73, 94, 125, 110},
    {73, 93, 109},
    {72, 92, 108},
    {72, 92, 108},
    {108, 91, 72},  // 40
    {108, 90, 91, 72},
    {108, 90, 71, 72},
    {108, 89, 90, 71, 72},
    {107, 88, 89, 71, 72},
    {106, 107, 87, 88, 89, 70, 71, 72},
    {105, 106, 87, 88, 70, 72},
    {124, 105, 86, 87, 88, 70, 71, 72},
    {123, 84, 85, 69, 70, 71, 72, 86, 102},
    {122, 63, 64, 65, 68, 66, 67, 50, 51},
    {121, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51},  // 50
    {51, 21, 22, 23, 24, 48, 49, 50, 120},
}};

// Entry n lists the keys of show frame n, at most 6 per frame, and ShowFrame returns one entry as
// a span.
constexpr std::array<KeyList<6>, kShowFrameCount> kShowFrames = {{
    {0, 118},
    {1, 117},
    {2, 116},
    {3, 115, 21, 118},
    {4, 114, 22, 99},
    {5, 113, 23, 98},
    {6, 112, 24, 97, 42, 119},
    {7, 111, 25, 96, 43, 78},
    {8, 125, 26, 95, 44, 77},
    {9, 109, 27, 94, 45, 76},
    {33, 92, 28, 93, 46},  // 10
    {54, 71, 29, 92, 47, 75},
    {74, 50, 30, 71, 48, 62},
    {94, 30, 31, 50, 49, 74},
    {93, 31, 52, 30, 50, 73},
    {92, 32, 72, 31, 51, 72},
    {71, 33, 71, 52, 52, 71},
    {50, 54, 50, 72, 53},
    {30, 74},
    {31, 94},
}};

// Sixteen key pairs, handed out whole by ShowPairs.
constexpr std::array<KeyPair, kShowPairCount> kShowPairs = {{
    {30, 94},
    {31, 93},
    {32, 92},
    {33, 71},
    {54, 50},
    {74, 30},
    {94, 31},
    {93, 32},
    {92, 33},
    {71, 54},
    {50, 74},
    {51, 73},
    {52, 72},
    {53, 51},
    {73, 52},
    {72, 53},
}};

// The builders run at compile time, and these arrays have static storage, so the references and
// spans returned below stay valid for the whole program.
constexpr auto kSnake = MakeSnake();
constexpr auto kSnakeMembers = MakeSnakeMembers();
constexpr auto kFill = MakeFill();
constexpr auto kPulseRamp = MakePulseRamp();

}  // namespace

const Grid6& GridG6() {
    return kG6;
}

const Grid7& GridG7() {
    return kG7;
}

// Any cell outside the grid gives kNoGridKey, so callers can probe neighbours such as column −1 or
// row −1 without a check of their own. For example, G6Key(1, 0) reads an empty cell, while
// G6Key(1, 1) gives 21.
std::uint8_t G6Key(int column, int row) {
    if (column < 0 || row < 0 || column >= static_cast<int>(kGridColumns) ||
        row >= static_cast<int>(kGrid6Rows)) {
        return kNoGridKey;
    }
    const std::uint8_t key = kG6[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
    // Any stored value at or above kNoGridKey comes back as kNoGridKey itself, so every empty cell
    // reads the same.
    return key >= kNoGridKey ? kNoGridKey : key;
}

// This is a linear scan, column by column, where the first match wins; column and row are written
// only on success and left untouched when it returns false. For example, key 0 gives column 2, row
// 0.
bool G6CellOf(int key, int& column, int& row) {
    if (key < 0 || key >= static_cast<int>(kNoGridKey)) {
        return false;
    }
    for (std::size_t c = 0; c < kGridColumns; ++c) {
        for (std::size_t r = 0; r < kGrid6Rows; ++r) {
            if (kG6[c][r] == key) {
                column = static_cast<int>(c);
                row = static_cast<int>(r);
                return true;
            }
        }
    }
    return false;
}

// An index at or past the ring count gives an empty span, so a caller's loop over it does nothing.
std::span<const std::uint8_t> Ring(std::size_t i) {
    if (i >= kRings.size()) {
        return {};
    }
    return kRings[i].View();
}

const std::array<std::uint8_t, kSnakeLength>& SnakeOrder() {
    return kSnake;
}

// Negative keys and keys at or beyond kKeyboardGridKeys give false instead of indexing past the
// membership table.
bool InSnake(int key) {
    return key >= 0 && key < static_cast<int>(kKeyboardGridKeys) &&
           kSnakeMembers[static_cast<std::size_t>(key)];
}

const std::array<std::uint8_t, kFillLength>& FillOrder() {
    return kFill;
}

const std::array<std::uint8_t, kPulseRampLength>& PulseRamp() {
    return kPulseRamp;
}

const std::array<std::uint8_t, kPulseStartLength>& PulseStart() {
    return kPulseStart;
}

std::uint8_t PulseStartAt(std::size_t index) {
    // Row 6 of the last column reads one past the table: it starts at 0.
    return index < kPulseStart.size() ? kPulseStart[index] : 0;
}

const std::array<std::uint8_t, kSparkleKeyCount>& SparkleKeys() {
    return kSparkleKeys;
}

// A frame number past the table gives an empty span, so stepping a frame counter one too far draws
// nothing; ShowFrame below works the same way.
std::span<const std::uint8_t> PathFrame(std::size_t n) {
    if (n >= kPathFrames.size()) {
        return {};
    }
    return kPathFrames[n].View();
}

std::span<const std::uint8_t> ShowFrame(std::size_t n) {
    if (n >= kShowFrames.size()) {
        return {};
    }
    return kShowFrames[n].View();
}

const std::array<KeyPair, kShowPairCount>& ShowPairs() {
    return kShowPairs;
}

}  // namespace q417
