#pragma once
// Where the spectrum and ambient records of every audio source (the companion over D-Bus, the
// desktop capture, q417ctl) meet: the spectrum is reduced to the keyboard's 25 band values and
// both are handed to every keyboard target. Thread-safe: records may arrive on any thread while
// the UI thread replaces the targets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace q417 {

class IAudioLightTarget {  // a keyboard; any thread
public:
    virtual ~IAudioLightTarget() = default;
    virtual void SetAudioSpectrum(std::span<const std::int32_t> values) = 0;  // 25 means
    virtual void SetAudioColour(std::span<const std::int32_t> values) = 0;    // 6 values
};

class CAudioLightHub {
public:
    static constexpr std::size_t kBands = 25;
    static constexpr std::size_t kSpectrumValues = 500;
    static constexpr std::size_t kAmbientValues = 6;
    // Every third spectrum record hands the means on.
    static constexpr std::uint32_t kRecordsPerHandOver = 3;

    void SetTargets(std::vector<std::shared_ptr<IAudioLightTarget>> keyboards);

    // Spectrum record (cut at 500 values; a shorter one leaves the rest as they were, so they
    // change by nothing). Band b's mean takes the changes of values 5b … 5b+3:
    // mean := (mean + the four changes) ÷ 4. Empty records are ignored.
    void OnSpectrumRecord(std::span<const std::int32_t> values);
    // Ambient record (cut at 6 values, the rest kept): red, green, blue of effect 30 and three
    // more values handed as they are. Empty records are ignored.
    void OnAmbientRecord(std::span<const std::int32_t> values);

    // The style colour or the R/G/B sliders: what the desktop capture scales.
    void SetBaseColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Desktop capture: ambient = base × (0.25 + 0.75 × loudness), values 3-5 the unscaled base.
    void OnCaptureLoudness(float loudness);
    // With no source running: hands the base colour once, so effect 30 is not black.
    void HandBaseColour();

    struct Counts {
        std::uint64_t records = 0;        // spectrum records reduced
        std::uint64_t spectraHanded = 0;  // SetAudioSpectrum calls, one per target
        std::uint64_t ambientHanded = 0;  // SetAudioColour calls, one per target
    };
    Counts Statistics() const;
    std::array<std::int32_t, kBands> Means() const;

private:
    using Targets = std::vector<std::shared_ptr<IAudioLightTarget>>;

    // Ambient := the base colour × factor, then the base colour itself; handed to every target.
    void HandScaledBase(float factor);

    mutable std::mutex mutex_;
    // Replaced whole, so a record hands over to a snapshot taken under the lock and calls the
    // keyboards (which take their own light lock) outside it.
    std::shared_ptr<const Targets> targets_ = std::make_shared<const Targets>();
    std::array<std::int32_t, kSpectrumValues> previous_{};
    std::array<std::int32_t, kBands> means_{};
    std::array<std::int32_t, kAmbientValues> ambient_{};
    std::array<std::uint8_t, 3> base_{};
    std::uint32_t counter_ = 0;  // spectrum records since the last hand-over, modulo 3
    Counts counts_;
};

}  // namespace q417
