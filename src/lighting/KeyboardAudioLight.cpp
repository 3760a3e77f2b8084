// The keyboard's two direct light modes: effect 29 turns the audio spectrum handed in by the
// audio-reactive lighting into one of seven visualisations on the key grid, effect 30 lights every
// key in the ambient colour. Bars keep a peak: a key that was lit keeps its level and falls by
// FadeKey only once its outer neighbour has gone dark, so a bar shrinks from its tip.
#include <algorithm>
#include <array>

#include "lighting/CKeyboardLightEngine.h"
#include "lighting/LightTables.h"

namespace q417 {

namespace {

constexpr int kHueLimit = static_cast<int>(kColourWheelHues);  // 192
constexpr int kBandLimit = static_cast<int>(CKeyboardLightEngine::kBands);
constexpr int kRowBandLimit = 8;  // the row bars step the band offset within 0-7
constexpr int kColumns = static_cast<int>(kGridColumns);
constexpr int kRows = static_cast<int>(kGrid6Rows);
constexpr int kLastRow = kRows - 1;

// Depth of a band: kSilentDepth for silence, 0 at full scale.
constexpr int kSilentDepth = 600;
constexpr std::uint8_t kLit = 255;
// A key above this level still shows the foreground (a falling peak); its neighbour waits.
constexpr std::uint8_t kPeakLevel = 9;
// The drop bars let the key below a falling drop fade only once the drop is nearly dark.
constexpr std::uint8_t kDropLevel = 5;

constexpr int kBandDividerFrames = 30;  // bar frames between two band-offset steps

constexpr std::int32_t kBeatStartSpark = 71;
// A total just short of a beat (70) plus one full-scale spectrum (25): no higher is reachable.
constexpr std::int32_t kBeatMax = kBeatStartSpark - 1 + 25;
constexpr std::int32_t kBeatPerFrame = 25;
constexpr int kBeatKey = 51;  // the centre key sparks on a beat
constexpr int kPress = 1;

constexpr int kRingHueStep = 9;
constexpr int kRingMaxStep = 20;

struct BandGroup {
    int first;
    int last;  // inclusive
};
// The row bars' band groups, the lowest band group on the bottom row (row r uses entry 5 − r).
constexpr std::array<BandGroup, kGrid6Rows> kRowBarGroups = {
    {{0, 1}, {2, 4}, {5, 7}, {8, 11}, {12, 16}, {17, 23}}};
// The zigzag bars' band groups, row r uses entry r.
constexpr std::array<BandGroup, kGrid6Rows> kZigzagGroups = {
    {{0, 1}, {2, 3}, {4, 6}, {7, 10}, {11, 15}, {16, 20}}};

std::uint8_t Scaled(int alpha, int level) {
    return static_cast<std::uint8_t>(alpha * level / 256);
}

KeyColour WithAlpha(Rgb c, std::uint8_t alpha) {
    return KeyColour{c.r, c.g, c.b, alpha};
}

bool IsKey(int key) {
    return key >= 0 && key < static_cast<int>(kNoGridKey);
}

// Phase stepping by `size` within 0 … limit − 1: forward, phase + size or 0 once that reaches
// the limit; backward, phase − size or limit − size below 0. A phase left beyond the limit by
// another mode is brought into range first.
std::uint8_t StepBy(std::uint8_t phase, int limit, int size, bool forward) {
    int p = phase % limit;
    if (forward) {
        p = p + size >= limit ? 0 : p + size;
    } else {
        p = p - size >= 0 ? p - size : limit - size;
    }
    return static_cast<std::uint8_t>(p);
}

}  // namespace

// ---- inputs ------------------------------------------------------------------------------------

void CKeyboardLightEngine::ClearAudioState() {
    spectrum_.fill(0);
    spectrumFresh_ = false;
    frameBands_.fill(0);
    // A set mark lets a column drop only once its bottom key has gone dark.
    dropMarks_.fill(1);
}

void CKeyboardLightEngine::SetAudioSpectrum(std::span<const std::int32_t> values) {
    for (std::size_t i = 0; i < kBands; ++i) {
        const std::int32_t v = i < values.size() ? values[i] : 0;
        spectrum_[i] = std::clamp<std::int32_t>(v, 0, kFullScale);
    }
    spectrumFresh_ = true;

    if (engine_.Light().effect != kAudioEffect || audio_.audioMode != 2) {
        return;
    }
    // The sparks mode beats on loudness: each spectrum adds up to 25, a beat starts a spark.
    std::int32_t depths = 0;
    for (const std::int32_t v : spectrum_) {
        depths += kSilentDepth - v * kSilentDepth / kFullScale;
    }
    const std::int32_t mean = depths / kBandLimit;
    beatTotal_ += kBeatPerFrame - mean * kBeatPerFrame / kSilentDepth;
    beatTotal_ = std::clamp<std::int32_t>(beatTotal_, 0, kBeatMax);
    if (beatTotal_ >= kBeatStartSpark) {
        beatTotal_ = 0;
        StartSpark(kBeatKey, kPress);
    }
}

void CKeyboardLightEngine::SetAudioColour(std::span<const std::int32_t> values) {
    for (std::size_t i = 0; i < kAmbientValues; ++i) {
        const std::int32_t v = i < values.size() ? values[i] : 0;
        ambient_[i] = std::clamp<std::int32_t>(v, 0, 255);
    }
}

// ---- frame helpers -----------------------------------------------------------------------------

void CKeyboardLightEngine::TakeSpectrum() {
    // The caller's lock covers the hand-over: what this frame copies is what it clears.
    frameBands_ = spectrum_;
    spectrum_.fill(0);
    spectrumFresh_ = false;
}

int CKeyboardLightEngine::Depth(std::size_t band) const {
    if (band >= kBands) {
        return kSilentDepth;
    }
    const int v = std::clamp<int>(frameBands_[band], 0, kFullScale);
    return kSilentDepth - v * kSilentDepth / kFullScale;
}

void CKeyboardLightEngine::StepBandOffset(int limit) {
    bandOffset_ = StepBy(bandOffset_, limit, 1, engine_.Light().direction == 1);
}

Rgb CKeyboardLightEngine::Foreground(int hue) const {
    if (audio_.sevenColorFlags != 0) {
        return ColourWheel()[static_cast<std::size_t>(hue) & 0xFF];
    }
    return Rgb{audio_.fgRed, audio_.fgGreen, audio_.fgBlue};
}

Rgb CKeyboardLightEngine::Background() const {
    return Rgb{audio_.bkRed, audio_.bkGreen, audio_.bkBlue};
}

bool CKeyboardLightEngine::Peaking(int key) const {
    return engine_.Level(key) > kPeakLevel;
}

bool CKeyboardLightEngine::DarkAt(int column, int row) const {
    const int key = G6Key(column, row);
    return !IsKey(key) || !Peaking(key);
}

void CKeyboardLightEngine::PaintBarKey(int key, bool inside, int hue) {
    if (inside) {
        engine_.SetLevel(key, kLit);
    }
    const std::uint8_t level = engine_.Level(key);
    if (level > kPeakLevel) {
        engine_.SetKeyColour(key, WithAlpha(Foreground(hue), Scaled(L(), level)));
    } else {
        engine_.SetKeyColour(key, WithAlpha(Background(), L()));
    }
}

// ---- effects 29 and 30 -------------------------------------------------------------------------

void CKeyboardLightEngine::AnimateAudio() {
    // Every frame consumes the spectrum, even in a mode that draws nothing, so a later mode
    // change never shows stale data.
    TakeSpectrum();
    switch (audio_.audioMode) {
        case 0:
            AudioBars();
            break;
        case 1:
            AudioSplitBars();
            break;
        case 2:
            AudioSparks();
            break;
        case 3:
            AudioRings();
            break;
        case 4:
            AudioDropBars();
            break;
        case 5:
            AudioRowBars();
            break;
        case 6:
            AudioZigzagBars();
            break;
        default:
            break;  // unknown modes leave the keys as they are
    }
}

void CKeyboardLightEngine::AnimateAmbient() {
    const KeyColour colour{static_cast<std::uint8_t>(ambient_[0]),
                           static_cast<std::uint8_t>(ambient_[1]),
                           static_cast<std::uint8_t>(ambient_[2]), L()};
    for (std::size_t k = 0; k < engine_.LedCount(); ++k) {
        engine_.SetKeyColour(static_cast<int>(k), colour);
    }
}

// ---- the visualisations ------------------------------------------------------------------------

void CKeyboardLightEngine::AudioBars() {
    engine_.StepPhase(kHueLimit);
    int hue = engine_.AnimationPhase();
    if (++bandDivider_ > kBandDividerFrames) {
        bandDivider_ = 0;
        StepBandOffset(kBandLimit);
    }
    for (int c = 0; c < kColumns; ++c) {
        // n 7 (silence) … 1 (full scale); the bar fills rows n … 5 from the bottom.
        const int n = (Depth(static_cast<std::size_t>(c)) + 100) * kRows / kSilentDepth;
        hue = (hue + 10) % kHueLimit;
        for (int r = 0; r < kRows; ++r) {
            const int key = G6Key(c, r);
            if (!IsKey(key)) {
                continue;
            }
            if (r == 0 || DarkAt(c, r - 1)) {
                engine_.FadeKey(key, kAudioEffect);
            }
            PaintBarKey(key, r >= n, hue);
        }
    }
}

void CKeyboardLightEngine::AudioRowBars() {
    engine_.StepPhase(kHueLimit);
    const int phase = engine_.AnimationPhase();
    StepBandOffset(kRowBandLimit);
    for (int r = 0; r < kRows; ++r) {
        const BandGroup g = kRowBarGroups[static_cast<std::size_t>(kLastRow - r)];
        int sum = 0;
        for (int b = g.first; b <= g.last; ++b) {
            sum += Depth(static_cast<std::size_t>(b));
        }
        const int d = sum / (g.last - g.first + 1);
        // n −3 (silence) … 20 (full scale); the bar fills columns 0 … n.
        const int n = kColumns - (d * kColumns + 2300) / kSilentDepth;
        for (int c = 0; c < kColumns; ++c) {
            const int key = G6Key(c, r);
            if (!IsKey(key)) {
                continue;
            }
            if (c > 20 || DarkAt(c + 1, r)) {
                engine_.FadeKey(key, kAudioEffect);
            }
            PaintBarKey(key, c <= n, (phase + 3 * c) % kHueLimit);
        }
    }
}

void CKeyboardLightEngine::AudioSplitBars() {
    engine_.StepPhase(kHueLimit);
    const int phase = engine_.AnimationPhase();
    StepBandOffset(kBandLimit);
    int b = bandOffset_;
    constexpr int kSplit = 9;  // columns 0-8 hold the left bar, 9-22 the right one
    for (int r = 0; r < kRows; ++r) {
        b = (b + 3) % kBandLimit;
        // 14 (silence) … 2 (full scale).
        const int nL = (Depth(static_cast<std::size_t>(b)) * 12 + 1200) / kSilentDepth;
        const int nR = (Depth(static_cast<std::size_t>(r + 1)) * 12 + 1200) / kSilentDepth;
        int hue = phase;
        for (int c = 0; c < kColumns; ++c) {
            const int key = G6Key(c, r);
            if (!IsKey(key)) {
                continue;
            }
            hue = (hue + 7) % kHueLimit;
            bool inside = false;
            if (c < kSplit) {
                inside = c >= nL;  // grows from column 8 towards column 0
                if (DarkAt(c - 1, r)) {
                    engine_.FadeKey(key, kAudioEffect);
                }
            } else {
                inside = c - kSplit <= 12 - nR;  // grows from column 9 towards column 22
                if (c > 20 || DarkAt(c + 1, r)) {
                    engine_.FadeKey(key, kAudioEffect);
                }
            }
            PaintBarKey(key, inside, hue);
        }
    }
}

void CKeyboardLightEngine::AudioSparks() {
    LightFromSparks();
    SpreadSparks();
    const std::uint8_t alpha = L();
    for (int k = 0; k < static_cast<int>(kKeys); ++k) {
        engine_.FadeKey(k, kAudioEffect);
        const auto hue = static_cast<std::uint8_t>((engine_.KeyHue(k) + 9) % kHueLimit);
        engine_.SetKeyHue(k, hue);
        const std::uint8_t level = engine_.Level(k);
        if (level > kPeakLevel) {
            engine_.SetKeyColour(k, WithAlpha(Foreground(hue), Scaled(alpha, level)));
        } else {
            engine_.SetKeyColour(k, WithAlpha(Background(), alpha));
        }
    }
}

void CKeyboardLightEngine::AudioRings() {
    int sum = 0;
    for (std::size_t b = 0; b < kBands; ++b) {
        sum += Depth(b);
    }
    // k 20 (silence: no ring, fast spin) … 0 (full scale: every ring, the phase stands).
    const int k = sum / kBandLimit * kRingMaxStep / kSilentDepth;
    engine_.SetAnimationPhase(
        StepBy(engine_.AnimationPhase(), kHueLimit, k, engine_.Light().direction == 1));
    int hue = engine_.AnimationPhase();
    const std::uint8_t alpha = L();
    for (std::size_t i = 0; i < kRingCount; ++i) {
        hue = (hue + kRingHueStep) % kHueLimit;
        const bool lit = static_cast<int>(i) < kRingMaxStep - k;
        for (const std::uint8_t key : Ring(i)) {
            if (!InSnake(key)) {
                continue;
            }
            KeyColour colour = engine_.GetKeyColour(key);
            if (lit) {
                engine_.SetLevel(key, kLit);
                colour = WithAlpha(ColourWheel()[static_cast<std::size_t>(hue)], 0);
            } else {
                engine_.FadeKey(key, 0);  // a dark ring keeps its colour and fades out
            }
            colour.alpha = Scaled(alpha, engine_.Level(key));
            engine_.SetKeyColour(key, colour);
        }
    }
}

void CKeyboardLightEngine::AudioDropBars() {
    engine_.StepPhase(kHueLimit);
    // The running hue is a byte: it wraps at 256, which the 256-entry wheel can index.
    auto hue = static_cast<std::uint8_t>(engine_.AnimationPhase());
    int b = bandOffset_;
    const std::uint8_t alpha = L();
    for (int c = 0; c < kColumns; ++c) {
        const int bottom = G6Key(c, kLastRow);
        if (!IsKey(bottom)) {
            continue;
        }
        b = (b + 1) % kBandLimit;
        // n 7 (silence: nothing drops) … 1 (full scale: drops start at row 1).
        const int n = (Depth(static_cast<std::size_t>(b)) + 100) * kRows / kSilentDepth;
        hue = static_cast<std::uint8_t>(hue + 7);
        auto& mark = dropMarks_[static_cast<std::size_t>(c)];
        // One drop per column at a time: the next starts once the last has reached the bottom.
        if (mark != 0 && engine_.Level(bottom) <= kPeakLevel) {
            mark = 0;
        }
        for (int r = 0; r < kRows; ++r) {
            const int key = G6Key(c, r);
            if (!IsKey(key)) {
                continue;
            }
            const int above = G6Key(c, r - 1);
            if (r == 0 || !IsKey(above) || engine_.Level(above) < kDropLevel) {
                engine_.FadeKey(key, kAudioEffect);
            }
            const std::uint8_t level = engine_.Level(key);
            if (level > kPeakLevel) {
                Rgb fg = Foreground(hue);
                if (audio_.sevenColorFlags != 0) {
                    hue = engine_.KeyHue(key);
                    fg = ColourWheel()[hue];
                }
                engine_.SetKeyColour(key, WithAlpha(fg, Scaled(alpha, level)));
            } else {
                engine_.SetKeyColour(key, WithAlpha(Background(), alpha));
            }
            if (r >= n && mark == 0) {
                engine_.SetLevel(key, kLit);
                mark = 1;
            }
        }
    }
}

void CKeyboardLightEngine::AudioZigzagBars() {
    engine_.StepPhase(kHueLimit);
    const int phase = engine_.AnimationPhase();
    StepBandOffset(kBandLimit);
    const std::uint8_t alpha = L();
    for (int r = 0; r < kRows; ++r) {
        const BandGroup g = kZigzagGroups[static_cast<std::size_t>(r)];
        int sum = 0;
        for (int b = g.first; b <= g.last; ++b) {
            sum += Depth(static_cast<std::size_t>(b));
        }
        // n 23 (silence) … 0 (full scale).
        const int n = sum / (g.last - g.first + 1) * kColumns / kSilentDepth;
        const bool even = r % 2 == 0;
        int hue = phase;
        for (int c = 0; c < kColumns; ++c) {
            const int key = G6Key(c, r);
            if (!IsKey(key)) {
                continue;
            }
            bool inside = false;
            bool fade = false;
            if (even) {
                inside = c >= n;  // grows from column 22
                fade = c < 2 || DarkAt(c - 1, r);
            } else {
                inside = c <= kColumns - n;  // grows from column 0, which silence leaves lit
                fade = c > 20 || DarkAt(c + 1, r);
            }
            if (fade) {
                engine_.FadeKey(key, kAudioEffect);
            }
            if (inside) {
                engine_.SetLevel(key, kLit);
            }
            const std::uint8_t level = engine_.Level(key);
            if (level > kPeakLevel) {
                hue = (hue + 2) % kHueLimit;
                engine_.SetKeyColour(key, WithAlpha(Foreground(hue), Scaled(alpha, level)));
            } else {
                engine_.SetKeyColour(key, WithAlpha(Background(), alpha));
            }
        }
    }
}

}  // namespace q417
