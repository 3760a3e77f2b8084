#pragma once
// The keyboard's software light engine: for each of its 170 logical keys the colour and alpha
// the picture shows, and in the two direct modes (29 audio, 30 ambient) the colours streamed to
// the keyboard. It draws into a CLightEngine (key colours, reaction levels, key hues, the phase,
// the base steps, FadeKey and the user-effect player) and keeps the keyboard's own state beside
// it: key states and phases, held keys, the spark masks, the audio inputs. No threads, device or
// Qt: the keyboard calls it under its light lock. A frame allocates nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "lighting/CLightEngine.h"
#include "lighting/KeyboardGrids.h"
#include "lighting/LightListAnimator.h"
#include "lighting/LightTables.h"
#include "profiles/ProfileRecords.h"

namespace q417 {

class CKeyboardLightEngine {
public:
    static constexpr std::size_t kKeys = kKeyboardGridKeys;  // 170
    static constexpr std::size_t kBands = 25;
    static constexpr std::size_t kAmbientValues = 6;
    static constexpr int kAudioEffect = 29;
    static constexpr int kAmbientEffect = 30;
    static constexpr int kCustomEffect = 20;
    // Band values are clamped into 0 … kFullScale; ambient values into 0 … 255.
    static constexpr std::int32_t kFullScale = 2000;
    // Four spark masks of 23 columns, one bit per row (bit 6 lies below the grid).
    using SparkMask = std::array<std::uint8_t, kGridColumns>;

    // Binds to `engine`, which must hold at least 170 LEDs and outlive this object.
    explicit CKeyboardLightEngine(CLightEngine& engine);

    CLightEngine& Base() { return engine_; }
    const CLightEngine& Base() const { return engine_; }

    // Random values 0 … 2^32 − 1; tests inject a fixed sequence. Default: a seeded mt19937.
    void SetRandom(std::function<std::uint32_t()> random);

    // ---- settings the steps read (besides the base engine's LightState) ----
    void SetAudioLight(const AudioLightInfo& info) { audio_ = info; }
    const AudioLightInfo& AudioLight() const { return audio_; }
    void SetZoneMode(std::uint8_t zzcc) { zoneMode_ = zzcc; }
    // Colours of the custom group by logical key (effect 20); the alpha is replaced by L.
    void SetCustomColours(std::span<const KeyColour> colours);
    std::span<const KeyColour> CustomColours() const { return customColours_; }
    // The keyboard's key map: keyToTable[k] is logical key k's position (255: none). Key
    // reports name positions; a position no key holds does nothing.
    void SetKeyPositions(std::span<const std::uint8_t> keyToTable);
    std::optional<int> KeyAtPosition(int position) const;

    // ---- the worker's table ----
    // Light ticks between two steps of `effect` at `speed` (0 runs on every tick); effect 29
    // runs every second tick whatever the speed. Speed is clamped into 0-4.
    static int StepPeriodTicks(int effect, int speed);
    // True for 1-18 and 20-30; 0, 19 and the rest play the user effect.
    static bool HasStep(int effect);
    // Runs the step of `effect` once; false (nothing drawn) for an effect without one.
    bool Step(int effect, std::uint32_t nowMs);
    // True when nothing but input (a setting, a reaction, a spectrum, an ambient value) can
    // change the picture of `effect` from here: the worker may sleep until such input.
    bool WaitsForInput(int effect) const;

    // Effect preparation when the effect changes (or is 20): ResetLightState, then by effect.
    // The custom group of effect 20 is loaded by the keyboard itself.
    void PrepareEffect(int effect);
    // Clears every per-key state, the masks, held marks and the audio state.
    void ResetLightState();
    // Every key hue := 0 (effect 24 after loading the light settings).
    void ClearKeyHues();

    // ---- reactions ----
    // A key report: position from 0x05pp / 0x06pp, kind 1 press, 2 release.
    void ReactToKey(int position, int kind);
    void DispatchReaction(int key, int kind);
    // Released every held mark (a channel closed: its releases are lost).
    void ReleaseHeldKeys();

    // ---- audio inputs (values clamped; missing ones count 0, extra ones are ignored) ----
    void SetAudioSpectrum(std::span<const std::int32_t> values);
    void SetAudioColour(std::span<const std::int32_t> values);
    bool SpectrumPending() const { return spectrumFresh_; }

    // ---- per-light effects of the keyboard's light list ----
    LightListAnimator& Lights() { return lights_; }
    const LightListAnimator& Lights() const { return lights_; }

    // ---- the steps (public for tests) ----
    void AnimateColumnWave();
    void AnimateColumnSweep();
    void AnimateSnakeWave();
    void AnimateRowWave();
    void AnimateRings();
    void AnimateBreathing();
    void AnimateStatic();
    void AnimateZoneColour();
    void AnimateRiseFall();
    void AnimateSparkTrails();
    void AnimateSlide();
    void AnimateSparkle();
    void AnimateKeyCycle();
    void AnimateStarburst();
    void AnimateShow();
    void AnimatePulses();
    void AnimateBounce();
    void AnimateCustom();
    void AnimateFill();
    void AnimateDrops();
    void AnimatePath();
    void AnimateAudio();
    void AnimateAmbient();
    void AudioBars();
    void AudioSplitBars();
    void AudioSparks();
    void AudioRings();
    void AudioDropBars();
    void AudioRowBars();
    void AudioZigzagBars();

    // Preparations and helpers.
    void SpreadHues();
    void PreparePulses();
    void PrepareDrops();
    void PrepareStarburst();
    void PrepareBounce();
    void ClearAudioState();
    void LightFromSparks();
    void SpreadSparks();
    void SlideSparks();
    void StartSpark(int key, int kind);
    void ReactKey(int key, int kind);
    void ReactNeighbours(int key, int kind);
    bool IsNearHeldKey(int column, int row, int key) const;

    // ---- state (snapshot, tests) ----
    std::uint8_t KeyState(int key) const;
    std::uint8_t KeyPhase(int key) const;
    bool Held(int key) const;
    const SparkMask& Mask(int i) const { return masks_[static_cast<std::size_t>(i)]; }
    // Column `column` of mask i (0-3) := bits.
    void SetMaskBits(int i, int column, std::uint8_t bits);
    std::uint8_t SparkCounter() const { return sparkCounter_; }
    std::int32_t BeatTotal() const { return beatTotal_; }
    std::uint8_t BandOffset() const { return bandOffset_; }
    std::int32_t DropMark(int column) const;
    std::array<std::int32_t, kAmbientValues> Ambient() const { return ambient_; }

private:
    std::uint32_t Random();
    std::uint8_t RandomHue();  // 0-191
    std::uint8_t L() const;
    // Key k's colour (wheel at its hue with the multi-colour flag, else the fixed colour).
    KeyColour KeyColourOf(int key, std::uint8_t alpha) const;
    void Draw(int key, std::uint8_t alpha);
    void DrawLevel(int key);  // alpha L · level ÷ 256
    // Band b's depth: 600 silence … 0 full scale (the spectrum this frame consumed).
    int Depth(std::size_t band) const;
    void TakeSpectrum();  // copies the handed-in spectrum for this frame and clears it
    void StepBandOffset(int limit);
    Rgb Foreground(int hue) const;
    Rgb Background() const;
    // Level above 9: the key still shows the foreground (lit or a falling peak).
    bool Peaking(int key) const;
    // No G6 key at (column, row), or one that no longer peaks.
    bool DarkAt(int column, int row) const;
    // A bar key: level 255 when inside, then the foreground while peaking, else the background.
    void PaintBarKey(int key, bool inside, int hue);

    CLightEngine& engine_;
    std::function<std::uint32_t()> random_;
    AudioLightInfo audio_{};
    std::uint8_t zoneMode_ = 0;
    std::array<KeyColour, kKeys> customColours_{};
    std::array<std::uint8_t, 256> positionToKey_{};  // 255: no key

    std::array<std::uint8_t, kKeys> keyState_{};
    std::array<std::uint8_t, kKeys> keyPhase_{};
    std::array<std::uint8_t, kKeys> held_{};
    std::array<SparkMask, 4> masks_{};
    std::uint8_t sparkCounter_ = 0;

    // Audio: the spectrum handed in and not yet shown, and this frame's copy of it.
    std::array<std::int32_t, kBands> spectrum_{};
    bool spectrumFresh_ = false;
    std::array<std::int32_t, kBands> frameBands_{};
    std::array<std::int32_t, kGridColumns> dropMarks_{};
    std::array<std::int32_t, kAmbientValues> ambient_{};
    std::int32_t beatTotal_ = 0;
    std::uint8_t bandOffset_ = 0;
    std::uint8_t bandDivider_ = 0;

    LightListAnimator lights_{kKeys};
};

}  // namespace q417
