/*
 * Runs the keyboard's light effects one step at a time. Step maps an effect number to one Animate
 * method here or to a step of the base CLightEngine. The steps read the LightState from the base
 * engine and write key colours, reaction levels, key hues and the phase back into it, while key
 * phases, held marks and spark masks stay in this object. PrepareEffect clears that state and
 * seeds hues, levels or phases before an effect's first step. WaitsForInput tells the worker when
 * another step would change nothing. Random hues come from a generator that can be replaced, and
 * report positions map to logical keys through SetKeyPositions.
 */
#include "lighting/CKeyboardLightEngine.h"

#include <algorithm>
#include <random>
#include <utility>

#include "lighting/LightTables.h"

namespace q417 {

namespace {

// These are int copies of the table sizes, so phase arithmetic and modulo on signed values need no
// casts.
constexpr int kKeyCount = static_cast<int>(CKeyboardLightEngine::kKeys);
constexpr int kHueLimit = static_cast<int>(kColourWheelHues);
constexpr int kWaveLimit = static_cast<int>(kWaveRampLength);
constexpr int kBreathLimit = static_cast<int>(kBreathRampLength);
constexpr int kPulseLimit = static_cast<int>(kPulseRampLength);
// The fixed-colour sweep only runs through the first two thirds of the pulse ramp.
constexpr int kSweepLimit = 128;
constexpr int kPathLimit = static_cast<int>(kPathFrameCount);
// 255 means "no key" in positionToKey_ and is also the first position KeyAtPosition rejects, so
// position 255 never maps to a key.
constexpr std::uint8_t kNoPosition = 255;
constexpr std::uint8_t kFullLevel = 255;
constexpr std::uint8_t kFillLevel = 254;
constexpr int kColumnHueStep = 7;  // hue distance between neighbouring columns
constexpr int kSparklesPerFrame = 6;

// Each table is indexed by the clamped speed 0-4, and 0 means a step on every tick. For example,
// effect 2 at speed 1 steps every 8 ticks.
constexpr std::array<int, 5> kSweepPeriods = {12, 8, 5, 0, 0};
constexpr std::array<int, 5> kZonePeriods = {3, 3, 3, 3, 0};
constexpr std::array<int, 5> kStepPeriods = {8, 5, 3, 1, 0};
// The audio frame runs on every second tick: the spectrum arrives no faster.
constexpr int kAudioPeriod = 2;

// The product is divided by 256, not 255, so full scale falls just short: 255 · 255 / 256 gives
// 254. The largest product, 65025, fits easily in an int.
std::uint8_t Scaled(int level, int scale) {
    return static_cast<std::uint8_t>(level * scale / 256);
}

KeyColour WithAlpha(Rgb c, std::uint8_t alpha) {
    return KeyColour{c.r, c.g, c.b, alpha};
}

KeyColour Fixed(const LightState& l, std::uint8_t alpha) {
    return KeyColour{l.red, l.green, l.blue, alpha};
}

// Hue h of the wheel; the path effect's hues run up to 255, which the wheel's 256 entries hold.
Rgb Wheel(int h) {
    return ColourWheel()[static_cast<std::size_t>(h) % kColourWheelEntries];
}

// Each call seeds a new mt19937 from random_device. The mutable lambda owns its generator, so its
// state advances between calls.
std::function<std::uint32_t()> DefaultRandom() {
    return [gen = std::mt19937(std::random_device{}())]() mutable {
        return static_cast<std::uint32_t>(gen());
    };
}

template <typename F>
void ForEachSnakeKey(F&& f) {
    // SnakeOrder entries at or above kNoGridKey are filler, so f sees only real keys, in snake
    // order.
    for (std::uint8_t key : SnakeOrder()) {
        if (key < kNoGridKey) {
            f(static_cast<int>(key));
        }
    }
}

}  // namespace

CKeyboardLightEngine::CKeyboardLightEngine(CLightEngine& engine)
    : engine_(engine), random_(DefaultRandom()) {
    // Until SetKeyPositions runs, no position maps to a key.
    positionToKey_.fill(kNoPosition);
}

void CKeyboardLightEngine::SetRandom(std::function<std::uint32_t()> random) {
    // An empty function brings back the default generator, so random_ can always be called.
    random_ = random ? std::move(random) : DefaultRandom();
}

void CKeyboardLightEngine::SetCustomColours(std::span<const KeyColour> colours) {
    // The array is cleared first, so keys past the end of a short span stay all-zero. Entries past
    // kKeys are ignored.
    customColours_.fill(KeyColour{});
    std::copy_n(colours.begin(), std::min(colours.size(), customColours_.size()),
                customColours_.begin());
}

// The map is rebuilt from scratch on each call. Its 256 entries cover every uint8 position. For
// example, keyToTable {5, 5, 255} maps position 5 to key 0, drops key 1, and gives key 2 no
// position.
void CKeyboardLightEngine::SetKeyPositions(std::span<const std::uint8_t> keyToTable) {
    positionToKey_.fill(kNoPosition);
    const std::size_t keys = std::min(keyToTable.size(), kKeys);
    for (std::size_t k = 0; k < keys; ++k) {
        const std::uint8_t position = keyToTable[k];
        // The first key at a position wins; 255 marks a key the device has no place for.
        if (position != kNoPosition && positionToKey_[position] == kNoPosition) {
            positionToKey_[position] = static_cast<std::uint8_t>(k);
        }
    }
}

std::optional<int> CKeyboardLightEngine::KeyAtPosition(int position) const {
    // Negative positions and positions of 255 or more give nullopt before the array is indexed.
    if (position < 0 || position >= kNoPosition) {
        return std::nullopt;
    }
    const std::uint8_t key = positionToKey_[static_cast<std::size_t>(position)];
    if (key == kNoPosition) {
        return std::nullopt;
    }
    return key;
}

// ---- the worker's table ------------------------------------------------------------------------

int CKeyboardLightEngine::StepPeriodTicks(int effect, int speed) {
    // The audio effect is checked before the speed is used, so speed has no effect on its period.
    if (effect == kAudioEffect) {
        return kAudioPeriod;
    }
    const auto s = static_cast<std::size_t>(ClampSpeed(speed));
    switch (effect) {
        case 2:
            return kSweepPeriods[s];
        case 17:
            return kZonePeriods[s];
        default:
            return kStepPeriods[s];
    }
}

bool CKeyboardLightEngine::HasStep(int effect) {
    // The gap at 19 and everything outside 1-30 is exactly what Step's switch has no case for, so
    // Step returns true just when HasStep does.
    return (effect >= 1 && effect <= 18) || (effect >= 20 && effect <= 30);
}

bool CKeyboardLightEngine::Step(int effect, std::uint32_t nowMs) {
    switch (effect) {
        case 1:
            AnimateColumnWave();
            break;
        case 2:
            AnimateColumnSweep();
            break;
        case 3:
            AnimateSnakeWave();
            break;
        case 4:
            engine_.AnimateColourCycle();
            break;
        case 5:
            AnimateBreathing();
            break;
        case 6:
            AnimateStatic();
            break;
        case 7:
        // Effects 7 and 25 share one step.
        case 25:
            AnimateRiseFall();
            break;
        case 8:
            AnimateSparkTrails();
            break;
        case 9:
            AnimateSlide();
            break;
        case 10:
            AnimateSparkle();
            break;
        case 11:
            AnimateKeyCycle();
            break;
        case 12:
            AnimateRowWave();
            break;
        case 13:
            AnimateStarburst();
            break;
        case 14:
            AnimateShow();
            break;
        case 15:
            AnimatePulses();
            break;
        case 16:
            AnimateBounce();
            break;
        case 17:
            AnimateZoneColour();
            break;
        case 18:
            AnimateRings();
            break;
        case kCustomEffect:
            AnimateCustom();
            break;
        case 21:
            AnimateFill();
            break;
        case 22:
            AnimateDrops();
            break;
        case 23:
            // Only the two flash steps (23 and 27) use the clock; the others ignore nowMs.
            engine_.AnimateFlash(nowMs);
            break;
        case 24:
            AnimatePath();
            break;
        case 26:
            engine_.AnimateBreathingPalette();
            break;
        case 27:
            engine_.AnimateFlashPalette(nowMs);
            break;
        case 28:
            engine_.AnimateOff();
            break;
        case kAudioEffect:
            AnimateAudio();
            break;
        case kAmbientEffect:
            AnimateAmbient();
            break;
        default:
            return false;
    }
    return true;
}

bool CKeyboardLightEngine::WaitsForInput(int effect) const {
    switch (effect) {
        // The shown steps for 6, 17 and 20 draw only from settings, so repeating them paints the
        // same picture.
        case 6:
        case 17:
        case kCustomEffect:
        case 28:
        case kAmbientEffect:
            return true;
        case kAudioEffect:
            // Audio sleeps only until a new spectrum has been handed in and not yet taken.
            return !SpectrumPending();
        case 7:
        case 8:
        case 9:
        case 25: {
            // Reactive effects rest once every key has faded and no spark is on its way.
            for (int k = 0; k < kKeyCount; ++k) {
                if (engine_.Level(k) != 0 || keyState_[static_cast<std::size_t>(k)] == 1) {
                    return false;
                }
            }
            for (const SparkMask& mask : masks_) {
                if (std::any_of(mask.begin(), mask.end(), [](std::uint8_t b) { return b != 0; })) {
                    return false;
                }
            }
            return true;
        }
        default:
            return false;
    }
}

// ---- preparation -------------------------------------------------------------------------------

void CKeyboardLightEngine::PrepareEffect(int effect) {
    // Reset comes first, so each preparation starts from zero hues, levels, states and masks.
    ResetLightState();
    switch (effect) {
        case 13:
            PrepareStarburst();
            break;
        case 15:
            PreparePulses();
            break;
        case 16:
            PrepareBounce();
            break;
        case kCustomEffect:
            break;  // the keyboard loads its custom group
        case 22:
            PrepareDrops();
            break;
        default:
            // Effects without a preparation of their own get the spread hues, which the per-key
            // cycle (11) turns into a moving rainbow.
            SpreadHues();
            break;
    }
}

void CKeyboardLightEngine::ResetLightState() {
    engine_.SetAnimationPhase(0);
    sparkCounter_ = 0;
    for (int k = 0; k < kKeyCount; ++k) {
        engine_.SetKeyHue(k, 0);
        engine_.SetLevel(k, 0);
    }
    keyState_.fill(0);
    // A key held under the previous effect must not keep its neighbours lit in the next one.
    held_.fill(0);
    for (SparkMask& mask : masks_) {
        mask.fill(0);
    }
    ClearAudioState();
}

void CKeyboardLightEngine::ClearKeyHues() {
    for (int k = 0; k < kKeyCount; ++k) {
        engine_.SetKeyHue(k, 0);
    }
}

void CKeyboardLightEngine::SpreadHues() {
    for (int k = 0; k < kKeyCount; ++k) {
        // Keys are placed 33 hues apart, modulo the wheel: key 0 gets 33, and key 5 gets 198 % 192
        // = 6.
        engine_.SetKeyHue(k, static_cast<std::uint8_t>(33 * (k + 1) % kHueLimit));
    }
}

void CKeyboardLightEngine::PreparePulses() {
    const Grid7& grid = GridG7();
    for (std::size_t c = 0; c < kGridColumns; ++c) {
        for (std::size_t r = 0; r < kGrid7Rows; ++r) {
            const int key = grid[c][r];
            if (key >= kNoGridKey) {
                continue;
            }
            // Row 6 reads the first start of the next column.
            engine_.SetLevel(key, PulseStartAt(kGrid6Rows * c + r));
            // Hues rise by 7 per column, so the first pulse of each column has its own colour.
            engine_.SetKeyHue(key, static_cast<std::uint8_t>(kColumnHueStep * c));
        }
    }
}

void CKeyboardLightEngine::PrepareDrops() {
    const Grid7& grid = GridG7();
    for (std::size_t c = 0; c < kGridColumns; ++c) {
        // Each column starts 8 phases earlier than the one to its left. Each row steps back
        // another 35, wrapping by 193. With the ramp 192 long, column 0 gives rows 157, 122, 87,
        // 52, 17, 175 and 140.
        int a = kPulseLimit - 8 * static_cast<int>(c);
        for (std::size_t r = 0; r < kGrid7Rows; ++r) {
            int b = a - 35;
            if (b < 0) {
                b += 193;  // may give 192, which the first step wraps to 0
            }
            const int key = grid[c][r];
            if (key < kNoGridKey) {
                keyPhase_[static_cast<std::size_t>(key)] = static_cast<std::uint8_t>(b);
                engine_.SetKeyHue(key, static_cast<std::uint8_t>(kColumnHueStep * c));
            }
            // a advances on every row, holes included, so a gap in the grid does not shift the
            // spacing below it.
            a = b;
        }
    }
}

// ---- helpers -----------------------------------------------------------------------------------

std::uint32_t CKeyboardLightEngine::Random() {
    return random_();
}

std::uint8_t CKeyboardLightEngine::RandomHue() {
    // The modulo keeps every random hue a valid wheel index below kColourWheelHues.
    return static_cast<std::uint8_t>(Random() % kColourWheelHues);
}

std::uint8_t CKeyboardLightEngine::L() const {
    // This is the master alpha every step scales by: the user's brightness mapped through
    // LightLevel.
    return LightLevel(engine_.Light().brightness);
}

KeyColour CKeyboardLightEngine::KeyColourOf(int key, std::uint8_t alpha) const {
    const LightState& l = engine_.Light();
    // With the multi-colour flag, the key's stored hue picks a wheel colour; otherwise every key
    // shows the fixed RGB from LightState.
    if (l.multiColour != 0) {
        return WithAlpha(Wheel(engine_.KeyHue(key)), alpha);
    }
    return Fixed(l, alpha);
}

void CKeyboardLightEngine::Draw(int key, std::uint8_t alpha) {
    engine_.SetKeyColour(key, KeyColourOf(key, alpha));
}

void CKeyboardLightEngine::DrawLevel(int key) {
    // For example, L 200 with level 128 gives alpha 100.
    Draw(key, Scaled(L(), engine_.Level(key)));
}

// ---- grid and wave steps -----------------------------------------------------------------------

namespace {

// This paints one column of the six-row grid and skips holes marked at or above kNoGridKey.
void PaintColumn(CLightEngine& engine, std::size_t column, KeyColour colour) {
    for (std::uint8_t key : GridG6()[column]) {
        if (key < kNoGridKey) {
            engine.SetKeyColour(key, colour);
        }
    }
}

}  // namespace

void CKeyboardLightEngine::AnimateColumnWave() {
    const LightState& l = engine_.Light();
    if (l.multiColour != 0) {
        // StepPhase gets the table length for the current mode, and the modulo keeps the index
        // read back below it.
        engine_.StepPhase(kHueLimit);
        // Columns start one past the phase and lie 7 hues apart. Phase 190 gives column 0 hue 191
        // and column 1 (191 + 7) % 192 = 6.
        int h = (engine_.AnimationPhase() + 1) % kHueLimit;
        for (std::size_t c = 0; c < kGridColumns; ++c) {
            PaintColumn(engine_, c, WithAlpha(Wheel(h), L()));
            h = (h + kColumnHueStep) % kHueLimit;
        }
        return;
    }
    engine_.StepPhase(kWaveLimit);
    int k = (engine_.AnimationPhase() + 1) % kWaveLimit;
    for (std::size_t c = 0; c < kGridColumns; ++c) {
        // In one-colour mode the columns read the wave ramp 7 entries apart, so the brightness
        // wave moves instead of the hue.
        PaintColumn(engine_, c, Fixed(l, Scaled(L(), WaveRamp96()[static_cast<std::size_t>(k)])));
        k = (k + kColumnHueStep) % kWaveLimit;
    }
}

void CKeyboardLightEngine::AnimateColumnSweep() {
    const LightState& l = engine_.Light();
    if (l.multiColour != 0) {
        engine_.StepPhase(kHueLimit);
        int h = engine_.AnimationPhase();
        for (std::size_t c = 0; c < kGridColumns; ++c) {
            PaintColumn(engine_, c, WithAlpha(Wheel(h), L()));
            // Sweep columns lie only 2 hues apart, a gentler gradient than the column wave.
            h = (h + 2) % kHueLimit;
        }
        return;
    }
    engine_.StepPhase(kSweepLimit);
    int k = engine_.AnimationPhase();
    for (std::size_t c = 0; c < kGridColumns; ++c) {
        PaintColumn(engine_, c, Fixed(l, Scaled(L(), PulseRamp()[static_cast<std::size_t>(k)])));
        k = (k + kColumnHueStep) % kSweepLimit;
    }
}

void CKeyboardLightEngine::AnimateSnakeWave() {
    const LightState& l = engine_.Light();
    const bool multi = l.multiColour != 0;
    const int limit = multi ? kHueLimit : kWaveLimit;
    engine_.StepPhase(limit);
    int i = engine_.AnimationPhase();
    // The lambda captures i by reference, so the offset keeps counting along the snake. Each key
    // is 5 steps past the one before it.
    ForEachSnakeKey([&](int key) {
        engine_.SetKeyColour(
            key, multi ? WithAlpha(Wheel(i), L())
                       : Fixed(l, Scaled(L(), WaveRamp96()[static_cast<std::size_t>(i)])));
        i = (i + 5) % limit;
    });
}

void CKeyboardLightEngine::AnimateRowWave() {
    // This step ignores the multi-colour flag and always uses the wheel, with rows 24 hues apart.
    engine_.StepPhase(kHueLimit);
    int h = (engine_.AnimationPhase() + 1) % kHueLimit;
    for (std::size_t r = 0; r < kGrid6Rows; ++r) {
        const KeyColour colour = WithAlpha(Wheel(h), L());
        for (const auto& column : GridG6()) {
            if (column[r] < kNoGridKey) {
                engine_.SetKeyColour(column[r], colour);
            }
        }
        h = (h + 24) % kHueLimit;
    }
}

void CKeyboardLightEngine::AnimateRings() {
    engine_.StepPhase(kHueLimit);
    int h = engine_.AnimationPhase();
    for (std::size_t i = 0; i < kRingCount; ++i) {
        // The hue is advanced before the first ring is drawn, so ring 0 is already 7 past the
        // phase.
        h = (h + kColumnHueStep) % kHueLimit;
        for (std::uint8_t key : Ring(i)) {
            if (InSnake(key)) {
                engine_.SetKeyColour(key, WithAlpha(Wheel(h), L()));
            }
        }
    }
}

void CKeyboardLightEngine::AnimateBreathing() {
    // Always forward; a phase left by another effect is first brought into the ramp.
    const int phase = (engine_.AnimationPhase() % kBreathLimit + 1) % kBreathLimit;
    engine_.SetAnimationPhase(static_cast<std::uint8_t>(phase));
    const LightState& l = engine_.Light();
    // The ramp value is scaled by L, so brightness limits the top of the breath.
    const std::uint8_t alpha = Scaled(BreathRamp128()[static_cast<std::size_t>(phase)], L());
    for (std::size_t c = 0; c < kGridColumns; ++c) {
        PaintColumn(engine_, c,
                    l.multiColour != 0
                        ? WithAlpha(Wheel(kColumnHueStep * static_cast<int>(c)), alpha)
                        : Fixed(l, alpha));
    }
}

void CKeyboardLightEngine::AnimateStatic() {
    const LightState& l = engine_.Light();
    if (l.multiColour == 0) {
        auto colours = engine_.MutableKeyColours();
        // One-colour mode fills every key, including keys outside the grid.
        std::fill(colours.begin(), colours.end(), Fixed(l, L()));
        return;
    }
    // Keys in no ring stay dark rather than keep whatever the effect before left on them.
    auto colours = engine_.MutableKeyColours();
    std::fill(colours.begin(), colours.end(), KeyColour{});
    for (std::size_t i = 0; i < kRingCount; ++i) {
        // Ring i gets hue 138 − 12·i, a fixed gradient from the outer rings inward that does not
        // change from step to step.
        const KeyColour colour = WithAlpha(Wheel(138 - 12 * static_cast<int>(i)), L());
        for (std::uint8_t key : Ring(i)) {
            if (InSnake(key)) {
                engine_.SetKeyColour(key, colour);
            }
        }
    }
}

void CKeyboardLightEngine::AnimateZoneColour() {
    // The phase is held at 0 because this effect only repaints a fixed colour.
    engine_.SetAnimationPhase(0);
    int h = 174;
    // Zone modes 1-3 pick hues 25, 70 and 95; any other value gives 174.
    switch (zoneMode_) {
        case 1:
            h = 25;
            break;
        case 2:
            h = 70;
            break;
        case 3:
            h = 95;
            break;
        default:
            break;
    }
    auto colours = engine_.MutableKeyColours();
    std::fill(colours.begin(), colours.end(), WithAlpha(Wheel(h), L()));
}

// ---- per-key steps -----------------------------------------------------------------------------

void CKeyboardLightEngine::AnimateKeyCycle() {
    for (int k = 0; k < kKeyCount; ++k) {
        // Each key advances its own hue by one, so the offsets from SpreadHues stay as the keys
        // cycle together.
        int hue = engine_.KeyHue(k) + 1;
        if (hue >= kHueLimit) {
            hue = 0;
        }
        engine_.SetKeyHue(k, static_cast<std::uint8_t>(hue));
        engine_.SetKeyColour(k, WithAlpha(Wheel(hue), L()));
    }
}

void CKeyboardLightEngine::AnimatePulses() {
    ForEachSnakeKey([&](int key) {
        // The reaction level serves as the pulse phase. Odd starts and the start of 192 step
        // past 191: any phase off the ramp starts the next pulse.
        int phase = engine_.Level(key) + 2;
        // For example, level 190 steps to 192, which is at or past the limit. The pulse restarts
        // at 0 with a new random hue.
        if (phase >= kPulseLimit) {
            phase = 0;
            engine_.SetKeyHue(key, RandomHue());
        }
        engine_.SetLevel(key, static_cast<std::uint8_t>(phase));
        Draw(key, Scaled(L(), PulseRamp()[static_cast<std::size_t>(phase)]));
    });
}

void CKeyboardLightEngine::AnimateDrops() {
    ForEachSnakeKey([&](int key) {
        auto& phase = keyPhase_[static_cast<std::size_t>(key)];
        // Drops move one ramp entry per step, half the pulses' speed, and a new random hue is
        // chosen at each wrap.
        int next = phase + 1;
        if (next >= kPulseLimit) {
            next = 0;
            engine_.SetKeyHue(key, RandomHue());
        }
        phase = static_cast<std::uint8_t>(next);
        Draw(key, Scaled(L(), PulseRamp()[phase]));
    });
}

void CKeyboardLightEngine::AnimateSparkle() {
    const auto& snake = SnakeOrder();
    for (int i = 0; i < kSparklesPerFrame; ++i) {
        // Each frame lights six random positions. A repeated pick only lights the same key again.
        const std::size_t position = SparkleKeys()[Random() % kSparkleKeyCount];
        // Positions on the snake's filler entries light nothing.
        const int key = position < snake.size() ? snake[position] : kNoGridKey;
        if (key < kNoGridKey) {
            engine_.SetKeyHue(key, RandomHue());
            engine_.SetLevel(key, kFullLevel);
        }
    }
    for (int k = 0; k < kKeyCount; ++k) {
        // Every key, lit this frame or not, fades by 10 and is redrawn, so sparks die out over
        // later frames.
        engine_.FadeKey(k, 10);
        DrawLevel(k);
    }
}

void CKeyboardLightEngine::AnimateFill() {
    const auto& fill = FillOrder();
    const int limit = static_cast<int>(kFillLength);
    int phase = engine_.AnimationPhase();
    if (engine_.Light().direction == 1) {
        // Counting up lights fill[0] to fill[limit − 1], one per step. It then spends one step at
        // limit lighting nothing before starting over.
        if (phase >= limit) {
            phase = 0;
        } else {
            if (fill[static_cast<std::size_t>(phase)] < kNoGridKey) {
                engine_.SetLevel(fill[static_cast<std::size_t>(phase)], kFillLevel);
            }
            ++phase;
        }
    } else {
        // Counting down runs from 170 (one past the table: no key) to 1.
        phase %= limit + 1;
        if (phase == 0) {
            phase = limit;
        } else {
            if (phase < limit && fill[static_cast<std::size_t>(phase)] < kNoGridKey) {
                engine_.SetLevel(fill[static_cast<std::size_t>(phase)], kFillLevel);
            }
            --phase;
        }
    }
    engine_.SetAnimationPhase(static_cast<std::uint8_t>(phase));
    ForEachSnakeKey([&](int key) {
        // All snake keys fade by 21 per step, so the filled region shows a fading tail behind the
        // newest key.
        engine_.FadeKey(key, 21);
        DrawLevel(key);
    });
}

void CKeyboardLightEngine::AnimatePath() {
    engine_.StepPhase(kPathLimit);
    // This frame's keys start a trail at full level and hue 0.
    for (std::uint8_t key : PathFrame(engine_.AnimationPhase())) {
        engine_.SetLevel(key, kFullLevel);
        engine_.SetKeyHue(key, 0);
    }
    const bool multi = engine_.Light().multiColour != 0;
    for (int k = 0; k < kKeyCount; ++k) {
        const int level = engine_.Level(k);
        if (level != 0) {
            // Levels fall by 5 per step, floored at 0. A key lit this frame already shows 250.
            engine_.SetLevel(k, static_cast<std::uint8_t>(std::max(level - 5, 0)));
        }
        // A trail's hue runs from 0 to the wheel's last entry and stays there.
        const int hue = engine_.KeyHue(k);
        if (hue != 255) {
            // Hues climb by 3 per step up to 255, so in multi-colour mode an older trail key shows
            // a later wheel colour.
            engine_.SetKeyHue(k, static_cast<std::uint8_t>(std::min(hue + 3, 255)));
        }
        if (multi) {
            // In multi-colour mode trail keys draw at full L and only their hue shows age.
            // One-colour mode shows age through the fading level.
            Draw(k, L());
        } else {
            DrawLevel(k);
        }
    }
}

void CKeyboardLightEngine::AnimateCustom() {
    for (int k = 0; k < kKeyCount; ++k) {
        KeyColour colour = customColours_[static_cast<std::size_t>(k)];
        // The stored alpha is replaced on every step, so brightness changes reach custom colours
        // without reloading them.
        colour.alpha = L();
        engine_.SetKeyColour(k, colour);
    }
}

}  // namespace q417
