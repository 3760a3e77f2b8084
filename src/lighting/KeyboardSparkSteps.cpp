// The keyboard's reactive and spark steps: key reports and their reactions, the spark masks
// that carry lit keys across the grid, and the effects built on them.
#include <algorithm>

#include "lighting/CKeyboardLightEngine.h"

namespace q417 {

namespace {

// The bound for IsKey and for every per-key loop below, over keyState_, held_, keyPhase_ and the
// engine's levels.
constexpr int kKeyCount = static_cast<int>(CKeyboardLightEngine::kKeys);
constexpr int kLastColumn = static_cast<int>(kGridColumns) - 1;
constexpr std::uint8_t kFullLevel = 255;
constexpr std::uint8_t kRising = 1;
constexpr std::uint8_t kFalling = 2;
constexpr int kPress = 1;
constexpr int kRelease = 2;
// Spark masks keep one byte per column, bit r standing for G6 row r; only bits 0 to 5 are ever
// lit, so bits 6 and 7 carry sparks off the grid.
constexpr std::uint8_t kTopRow = 0x01;
constexpr std::uint8_t kBelowGrid = 0x40;  // bit 6: one row under the grid
// The column the starburst is seeded in by PrepareStarburst and re-seeded from in
// AnimateStarburst.
constexpr std::size_t kStarburstColumn = 9;
// Bounce seeds: a top-row bit in column 1 and a below-grid bit in column 22, each re-seeded when
// it is all its column holds.
constexpr std::size_t kBounceStart = 1;
constexpr std::size_t kBounceEnd = 22;

// The mask indices by the way their sparks travel.
constexpr std::size_t kLeftUp = 0;
constexpr std::size_t kRightUp = 1;
constexpr std::size_t kRightDown = 2;
constexpr std::size_t kLeftDown = 3;

// The show's key that ends its pair stage once dark, its spark's origin and the corner the
// spark must reach.
constexpr int kShowPairsDoneKey = 72;
constexpr int kShowSparkKey = 52;
constexpr int kShowCornerKey = 124;
constexpr int kShowPairSteps = 31;

// The cells around a pressed key under effect 25, with what a press adds and a release takes.
struct Neighbour {
    // Offsets from the pressed cell in columns (dc) and rows (dr); raise is capped at 255 and drop
    // floored at 0 when applied.
    int dc;
    int dr;
    int raise;
    int drop;
};
// Four adjacent cells (150, 15), the cells two rows away and the four diagonals (90, 90), and the
// cells two columns away (60, 90); IsNearHeldKey reuses the same twelve offsets.
constexpr std::array<Neighbour, 12> kNeighbours = {{
    {0, -1, 150, 15},
    {0, 1, 150, 15},
    {-1, 0, 150, 15},
    {1, 0, 150, 15},
    {0, -2, 90, 90},
    {0, 2, 90, 90},
    {-1, -1, 90, 90},
    {-1, 1, 90, 90},
    {1, -1, 90, 90},
    {1, 1, 90, 90},
    {-2, 0, 60, 90},
    {2, 0, 60, 90},
}};

// Valid keys are 0 to kKeyCount - 1; the state getters return 0 or false for anything else.
bool IsKey(int key) {
    return key >= 0 && key < kKeyCount;
}

// Every row a spark occupies in this column, whichever of the four directions it travels.
std::uint8_t ColumnBits(const std::array<CKeyboardLightEngine::SparkMask, 4>& masks,
                        std::size_t column) {
    std::uint8_t bits = 0;
    for (const auto& mask : masks) {
        bits = static_cast<std::uint8_t>(bits | mask[column]);
    }
    return bits;
}

// ORs the bits into this column of every mask, so a spark placed here spreads all four diagonal
// ways from the next SpreadSparks.
void SetInAll(std::array<CKeyboardLightEngine::SparkMask, 4>& masks, std::size_t column,
              std::uint8_t bits) {
    for (auto& mask : masks) {
        mask[column] = static_cast<std::uint8_t>(mask[column] | bits);
    }
}

}  // namespace

// ---- reactions ---------------------------------------------------------------------------------

void CKeyboardLightEngine::ReactToKey(int position, int kind) {
    // Positions that map to no key, and kinds other than press (1) and release (2), are dropped
    // before dispatch.
    const std::optional<int> key = KeyAtPosition(position);
    if (!key || (kind != kPress && kind != kRelease)) {
        return;
    }
    DispatchReaction(*key, kind);
}

void CKeyboardLightEngine::DispatchReaction(int key, int kind) {
    if (!IsKey(key) || (kind != kPress && kind != kRelease)) {
        return;
    }
    // Only effects 25, 8, 9 and 7 react to keys; under any other effect, reports leave held_ and
    // keyState_ as they were.
    switch (engine_.Light().effect) {
        case 25:
            ReactNeighbours(key, kind);
            break;
        case 8:
        case 9:
            StartSpark(key, kind);
            break;
        case 7:
            ReactKey(key, kind);
            break;
        default:
            break;
    }
}

void CKeyboardLightEngine::ReleaseHeldKeys() {
    // The lost releases are played, so the keys and their neighbours fade as they would have.
    const bool neighbours = engine_.Light().effect == 25;
    // Under any effect other than 25, held_ is only cleared, with no change to levels or states.
    for (int k = 0; k < kKeyCount; ++k) {
        if (held_[static_cast<std::size_t>(k)] != 0) {
            if (neighbours) {
                ReactNeighbours(k, kRelease);
            }
            held_[static_cast<std::size_t>(k)] = 0;
        }
    }
}

void CKeyboardLightEngine::StartSpark(int key, int kind) {
    int column = 0;
    int row = 0;
    // Only presses start sparks, and only for keys with a G6 cell; releases and keys off the grid
    // do nothing.
    if (kind != kPress || !G6CellOf(key, column, row)) {
        return;
    }
    // The key's row becomes one bit in its column: a key at column 4, row 2 sets 0x04 in column 4
    // of every mask.
    SetInAll(masks_, static_cast<std::size_t>(column), static_cast<std::uint8_t>(1u << row));
}

void CKeyboardLightEngine::ReactKey(int key, int kind) {
    if (!IsKey(key)) {
        return;
    }
    // The kind is stored as the state itself: press (1) equals kRising and release (2) equals
    // kFalling, so AnimateRiseFall keeps a pressed key at full and fades a released one by 5 per
    // frame.
    keyState_[static_cast<std::size_t>(key)] = static_cast<std::uint8_t>(kind);
    engine_.SetLevel(key, kFullLevel);
    engine_.SetKeyHue(key, RandomHue());
}

void CKeyboardLightEngine::ReactNeighbours(int key, int kind) {
    int column = 0;
    int row = 0;
    // Keys with no G6 cell get no reaction and are never marked held.
    if (!G6CellOf(key, column, row)) {
        return;
    }
    const auto k = static_cast<std::size_t>(key);
    if (kind == kPress) {
        keyState_[k] = kRising;
        held_[k] = 1;
        engine_.SetLevel(key, kFullLevel);
        // Each neighbour on the grid gains its raise, capped at 255: an adjacent neighbour at 200
        // ends at 255, one at 50 ends at 200.
        for (const Neighbour& n : kNeighbours) {
            const int other = G6Key(column + n.dc, row + n.dr);
            // G6Key gives kNoGridKey outside the grid, so cells past an edge are skipped.
            if (other < kNoGridKey) {
                engine_.SetLevel(other,
                                 static_cast<std::uint8_t>(std::min(engine_.Level(other) + n.raise,
                                                                    static_cast<int>(kFullLevel))));
                keyState_[static_cast<std::size_t>(other)] = kRising;
            }
        }
        return;
    }
    if (kind != kRelease) {
        return;
    }
    // Cells another held key still lights keep rising.
    for (const Neighbour& n : kNeighbours) {
        // An adjacent neighbour at 255 drops by 15 to 240 and then falls by 5 per frame; one two
        // rows away at 60 drops by 90 to 0.
        const int other = G6Key(column + n.dc, row + n.dr);
        if (other >= kNoGridKey || IsNearHeldKey(column + n.dc, row + n.dr, key)) {
            continue;
        }
        const int level = engine_.Level(other);
        engine_.SetLevel(other, static_cast<std::uint8_t>(level >= n.drop ? level - n.drop : 0));
        keyState_[static_cast<std::size_t>(other)] = kFalling;
    }
    // The released key itself starts falling only when no other held key is on its cell or among
    // its twelve neighbours; held_ is cleared either way.
    if (!IsNearHeldKey(column, row, key)) {
        keyState_[k] = kFalling;
    }
    held_[k] = 0;
}

bool CKeyboardLightEngine::IsNearHeldKey(int column, int row, int key) const {
    // `key` is excluded so the key being released does not count as holding its own neighbourhood.
    auto heldOther = [&](int c, int r) {
        const int other = G6Key(c, r);  // cells outside the grid hold no key
        return other < kNoGridKey && other != key && held_[static_cast<std::size_t>(other)] != 0;
    };
    // The cell itself is tried first, then its twelve neighbours.
    if (heldOther(column, row)) {
        return true;
    }
    return std::any_of(kNeighbours.begin(), kNeighbours.end(),
                       [&](const Neighbour& n) { return heldOther(column + n.dc, row + n.dr); });
}

void CKeyboardLightEngine::AnimateRiseFall() {
    for (int k = 0; k < kKeyCount; ++k) {
        int level = engine_.Level(k);
        // Keys in neither state keep their level, and the state is not reset at 255 or 0, so it
        // lasts until the next reaction.
        switch (keyState_[static_cast<std::size_t>(k)]) {
            case kRising:
                level += 15;
                // From 240 up the level snaps to full, so 225 rises to 240 and becomes 255 rather
                // than going past the byte's range.
                if (level >= 240) {
                    level = kFullLevel;
                }
                break;
            case kFalling:
                // Falling stops at 0 instead of wrapping: a level of 3 becomes 0.
                level = level <= 5 ? 0 : level - 5;
                break;
            default:
                break;
        }
        engine_.SetLevel(k, static_cast<std::uint8_t>(level));
        DrawLevel(k);
    }
}

// ---- spark masks -------------------------------------------------------------------------------

void CKeyboardLightEngine::LightFromSparks() {
    const bool multi = engine_.Light().multiColour != 0;
    // Every bit set in any mask lights the G6 key at that column and row at full level; cells
    // without a key are skipped, and bits 6 and 7 are never read.
    for (std::size_t c = 0; c < kGridColumns; ++c) {
        const std::uint8_t bits = ColumnBits(masks_, c);
        for (std::size_t r = 0; r < kGrid6Rows; ++r) {
            const int key = G6Key(static_cast<int>(c), static_cast<int>(r));
            if ((bits >> r & 1u) == 0 || key >= kNoGridKey) {
                continue;
            }
            engine_.SetLevel(key, kFullLevel);
            if (multi) {
                engine_.SetKeyHue(key, RandomHue());
            }
        }
    }
}

// Each mask's bits are copied one column sideways unchanged and also shifted one row within their
// own column, so one bit grows into a diagonal front: in the left-up mask, 0x08 in column 5
// becomes 0x08 in column 4 plus 0x04 in column 5 after one call.
void CKeyboardLightEngine::SpreadSparks() {
    // Up halves a column's bits (towards row 0), down doubles them; bits past bit 7 are lost.
    auto up = [](std::uint8_t& b) { b = static_cast<std::uint8_t>(b >> 1); };
    auto down = [](std::uint8_t& b) { b = static_cast<std::uint8_t>(b << 1); };

    SparkMask& leftUp = masks_[kLeftUp];
    // Column 0 is shifted first because each later step ORs the unshifted column c into the
    // already shifted column c - 1; bits in column 0 have nowhere to move and leave at the left
    // edge.
    up(leftUp[0]);
    for (std::size_t c = 1; c < kGridColumns; ++c) {
        leftUp[c - 1] = static_cast<std::uint8_t>(leftUp[c - 1] | leftUp[c]);
        up(leftUp[c]);
    }

    SparkMask& leftDown = masks_[kLeftDown];
    // Same order for left-down: column c - 1 is shifted before the still unshifted column c is
    // ORed into it.
    for (std::size_t c = 1; c < kGridColumns; ++c) {
        down(leftDown[c - 1]);
        leftDown[c - 1] = static_cast<std::uint8_t>(leftDown[c - 1] | leftDown[c]);
    }
    down(leftDown[kLastColumn]);

    // The right masks walk from the last column down so that column c + 1 is shifted before it
    // takes column c's unshifted bits; bits in column 22 leave at the right edge.
    auto spreadRight = [](SparkMask& mask, auto shift) {
        shift(mask[kLastColumn]);
        for (int c = kLastColumn - 1; c >= 0; --c) {
            const auto i = static_cast<std::size_t>(c);
            mask[i + 1] = static_cast<std::uint8_t>(mask[i + 1] | mask[i]);
            shift(mask[i]);
        }
    };
    spreadRight(masks_[kRightUp], up);
    spreadRight(masks_[kRightDown], down);
}

void CKeyboardLightEngine::SlideSparks() {
    // Only the left-down and right-up masks survive: their bytes move one column left and right,
    // with rows unchanged, so sparks run straight across and drop off at columns 0 and 22.
    masks_[kLeftUp].fill(0);
    masks_[kRightDown].fill(0);
    SparkMask& left = masks_[kLeftDown];
    std::copy(left.begin() + 1, left.end(), left.begin());
    left[kLastColumn] = 0;
    SparkMask& right = masks_[kRightUp];
    std::copy_backward(right.begin(), right.end() - 1, right.end());
    right[0] = 0;
}

void CKeyboardLightEngine::AnimateSparkTrails() {
    // Lighting comes before spreading, so a freshly pressed spark lights its own key on the first
    // frame.
    LightFromSparks();
    SpreadSparks();
    for (int k = 0; k < kKeyCount; ++k) {
        engine_.FadeKey(k, 8);
        // The hue steps by 7 on a 192-step wheel: 190 becomes 5.
        engine_.SetKeyHue(k, static_cast<std::uint8_t>((engine_.KeyHue(k) + 7) % 192));
        DrawLevel(k);
    }
}

void CKeyboardLightEngine::AnimateSlide() {
    LightFromSparks();
    SlideSparks();
    for (int k = 0; k < kKeyCount; ++k) {
        engine_.FadeKey(k, 9);
        DrawLevel(k);
    }
}

void CKeyboardLightEngine::AnimateStarburst() {
    // A burst that has shrunk to one edge of the centre column starts again from there.
    const std::uint8_t centre = ColumnBits(masks_, kStarburstColumn);
    if (centre == kTopRow || centre == kBelowGrid) {
        SetInAll(masks_, kStarburstColumn, centre);
    }
    // Counting from 0, the third call spreads and then every second call does, while the fade
    // below runs on every call.
    if (sparkCounter_ > 1) {
        sparkCounter_ = 0;
        LightFromSparks();
        SpreadSparks();
    }
    ++sparkCounter_;
    for (int k = 0; k < kKeyCount; ++k) {
        engine_.FadeKey(k, 13);
        DrawLevel(k);
    }
}

void CKeyboardLightEngine::AnimateBounce() {
    // A column holding only these seed bits is copied into all four masks, so the bounce starts
    // again from that end.
    if (ColumnBits(masks_, kBounceStart) == kTopRow) {
        SetInAll(masks_, kBounceStart, kTopRow);
    }
    if (ColumnBits(masks_, kBounceEnd) == kBelowGrid) {
        SetInAll(masks_, kBounceEnd, kBelowGrid);
    }
    LightFromSparks();
    SpreadSparks();
    // Only keys in the snake order fade and are drawn; its kNoGridKey padding is skipped.
    for (std::uint8_t key : SnakeOrder()) {
        if (key < kNoGridKey) {
            engine_.FadeKey(key, 16);
            DrawLevel(key);
        }
    }
}

void CKeyboardLightEngine::AnimateShow() {
    const bool multi = engine_.Light().multiColour != 0;
    auto light = [&](int key) {
        engine_.SetLevel(key, kFullLevel);
        if (multi) {
            engine_.SetKeyHue(key, RandomHue());
        }
    };
    // The stage lives in sparkCounter; the frame and pair number in the animation phase.
    switch (sparkCounter_) {
        case 0: {
            // Stage 0 draws one show frame per call; after frame 19 it moves to stage 1 and
            // restarts the phase at 0 to count pairs.
            int frame = engine_.AnimationPhase() % static_cast<int>(kShowFrameCount);
            for (std::uint8_t key : ShowFrame(static_cast<std::size_t>(frame))) {
                light(key);
            }
            if (++frame == static_cast<int>(kShowFrameCount)) {
                frame = 0;
                sparkCounter_ = 1;
            }
            engine_.SetAnimationPhase(static_cast<std::uint8_t>(frame));
            break;
        }
        case 1: {
            const int pair = engine_.AnimationPhase();
            // Stage 1 lights 31 pairs, the index wrapping over the 16 pairs (0 to 15, then 0 to
            // 14), then waits for key 72 to fade to 0.
            if (pair < kShowPairSteps) {
                const KeyPair& keys = ShowPairs()[static_cast<std::size_t>(pair) % kShowPairCount];
                light(keys.first);
                light(keys.second);
                engine_.SetAnimationPhase(static_cast<std::uint8_t>(pair + 1));
            } else if (engine_.Level(kShowPairsDoneKey) == 0) {
                sparkCounter_ = 2;
                engine_.SetAnimationPhase(0);
            }
            break;
        }
        case 2:
            // Stage 2 seeds one spark at key 52 in all four masks, as a press would.
            StartSpark(kShowSparkKey, kPress);
            sparkCounter_ = 3;
            break;
        case 3:
            LightFromSparks();
            SpreadSparks();
            // Stage 3 spreads until the spark has lit corner key 124; stage 4 then waits, without
            // spreading, for that key to fade before restarting at stage 0.
            if (engine_.Level(kShowCornerKey) != 0) {
                sparkCounter_ = 4;
            }
            break;
        case 4:
            if (engine_.Level(kShowCornerKey) == 0) {
                sparkCounter_ = 0;
                engine_.SetAnimationPhase(0);
            }
            break;
        default:
            sparkCounter_ = 0;  // a count left by another effect: start the show
            break;
    }
    // Every stage fades all keys by 14 on every call.
    for (int k = 0; k < kKeyCount; ++k) {
        engine_.FadeKey(k, 14);
        DrawLevel(k);
    }
}

void CKeyboardLightEngine::PrepareStarburst() {
    // The up masks carry this below-grid bit into row 5 of the centre column on the first spread.
    SetInAll(masks_, kStarburstColumn, kBelowGrid);
}

void CKeyboardLightEngine::PrepareBounce() {
    // Seeds row 0 of column 1 in every mask; AnimateBounce re-seeds it whenever it is all that
    // column holds.
    SetInAll(masks_, kBounceStart, kTopRow);
}

// ---- state -------------------------------------------------------------------------------------

std::uint8_t CKeyboardLightEngine::KeyState(int key) const {
    return IsKey(key) ? keyState_[static_cast<std::size_t>(key)] : 0;
}

std::uint8_t CKeyboardLightEngine::KeyPhase(int key) const {
    return IsKey(key) ? keyPhase_[static_cast<std::size_t>(key)] : 0;
}

bool CKeyboardLightEngine::Held(int key) const {
    return IsKey(key) && held_[static_cast<std::size_t>(key)] != 0;
}

// Overwrites the column's byte rather than ORing it; a mask index outside 0 to 3 or a column
// outside 0 to 22 is ignored.
void CKeyboardLightEngine::SetMaskBits(int i, int column, std::uint8_t bits) {
    if (i >= 0 && i < static_cast<int>(masks_.size()) && column >= 0 &&
        column < static_cast<int>(kGridColumns)) {
        masks_[static_cast<std::size_t>(i)][static_cast<std::size_t>(column)] = bits;
    }
}

// Columns outside dropMarks_ read as 0.
std::int32_t CKeyboardLightEngine::DropMark(int column) const {
    if (column < 0 || column >= static_cast<int>(dropMarks_.size())) {
        return 0;
    }
    return dropMarks_[static_cast<std::size_t>(column)];
}

}  // namespace q417
