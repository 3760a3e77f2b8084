/*
 * Reduces spectrum records to 25 band means and hands them, and the ambient colour values, to the
 * current keyboard targets. All state sits behind mutex_. Each handler updates that state and
 * copies both its result and the targets_ pointer under the lock, then calls the targets after
 * releasing it. The ambient values come either from ambient records or from the base colour scaled
 * by capture loudness.
 */
#include "lighting/CAudioLightHub.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace q417 {

namespace {

// The reduction reads four of each five of the first 125 spectrum values.
constexpr std::size_t kValuesPerBand = 5;
constexpr std::size_t kValuesSummed = 4;
// The highest index read is 24 × 5 + 3 = 123, well inside the 500 previous values.
static_assert(CAudioLightHub::kBands * kValuesPerBand <= CAudioLightHub::kSpectrumValues);

}  // namespace

void CAudioLightHub::SetTargets(std::vector<std::shared_ptr<IAudioLightTarget>> keyboards) {
    // Null entries are dropped here, so the hand-over loops can call every target without
    // checking.
    std::erase(keyboards, nullptr);
    // The list is built before the lock is taken, so the lock only covers a pointer swap;
    // snapshots already taken keep the old list alive.
    auto next = std::make_shared<const Targets>(std::move(keyboards));
    const std::lock_guard lock(mutex_);
    targets_ = std::move(next);
}

void CAudioLightHub::OnSpectrumRecord(std::span<const std::int32_t> values) {
    if (values.empty()) {
        return;
    }
    const std::size_t n = std::min(values.size(), kSpectrumValues);
    std::array<std::int32_t, kBands> means{};
    std::shared_ptr<const Targets> targets;
    {
        const std::lock_guard lock(mutex_);
        for (std::size_t b = 0; b < kBands; ++b) {
            // 64 bits: a change can span the whole int32 range, four of them more still.
            std::int64_t sum = means_[b];
            for (std::size_t j = 0; j < kValuesSummed; ++j) {
                const std::size_t i = b * kValuesPerBand + j;
                if (i < n) {
                    sum += std::abs(std::int64_t{values[i]} - previous_[i]);
                }
            }
            // Example: a mean of 100 with changes 20, 30, 40 and 10 gives (100 + 100) / 4 = 50.
            means_[b] = static_cast<std::int32_t>(
                std::min<std::int64_t>(sum / 4, std::numeric_limits<std::int32_t>::max()));
        }
        // Only the n received values become the new previous ones, so the rest are compared
        // against older values next time.
        std::copy_n(values.begin(), n, previous_.begin());
        ++counts_.records;
        // Counted with or without a keyboard, so one plugged in later still gets every third.
        counter_ = (counter_ + 1) % kRecordsPerHandOver;
        // Returns while the guard still holds the lock and releases it on leaving; two of every
        // three records end here.
        if (counter_ != 0) {
            return;
        }
        means = means_;
        targets = targets_;
        counts_.spectraHanded += targets->size();
    }
    // Called outside the lock on a snapshot, so a target removed meanwhile by SetTargets still
    // receives this record.
    for (const std::shared_ptr<IAudioLightTarget>& target : *targets) {
        target->SetAudioSpectrum(means);
    }
}

void CAudioLightHub::OnAmbientRecord(std::span<const std::int32_t> values) {
    if (values.empty()) {
        return;
    }
    std::array<std::int32_t, kAmbientValues> ambient{};
    std::shared_ptr<const Targets> targets;
    {
        const std::lock_guard lock(mutex_);
        std::copy_n(values.begin(), std::min(values.size(), kAmbientValues), ambient_.begin());
        ambient = ambient_;
        targets = targets_;
        counts_.ambientHanded += targets->size();
    }
    for (const std::shared_ptr<IAudioLightTarget>& target : *targets) {
        target->SetAudioColour(ambient);
    }
}

void CAudioLightHub::SetBaseColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const std::lock_guard lock(mutex_);
    base_ = {red, green, blue};
}

void CAudioLightHub::OnCaptureLoudness(float loudness) {
    // NaN or infinite loudness counts as silence. Example: loudness 0.5 gives factor 0.625, so a
    // base red of 200 becomes lround(125) = 125.
    const float level = std::isfinite(loudness) ? std::clamp(loudness, 0.0f, 1.0f) : 0.0f;
    // Never fully dark: silence keeps a quarter of the colour so the keys stay readable.
    HandScaledBase(0.25f + 0.75f * level);
}

void CAudioLightHub::HandBaseColour() {
    HandScaledBase(1.0f);
}

void CAudioLightHub::HandScaledBase(float factor) {
    std::array<std::int32_t, kAmbientValues> ambient{};
    std::shared_ptr<const Targets> targets;
    {
        const std::lock_guard lock(mutex_);
        for (std::size_t c = 0; c < base_.size(); ++c) {
            // The factor is at most 1 here, so the scaled value stays within 0-255;
            // HandBaseColour's factor 1 makes both halves equal.
            ambient_[c] = static_cast<std::int32_t>(std::lround(base_[c] * factor));
            ambient_[c + base_.size()] = base_[c];
        }
        ambient = ambient_;
        targets = targets_;
        counts_.ambientHanded += targets->size();
    }
    for (const std::shared_ptr<IAudioLightTarget>& target : *targets) {
        target->SetAudioColour(ambient);
    }
}

CAudioLightHub::Counts CAudioLightHub::Statistics() const {
    const std::lock_guard lock(mutex_);
    return counts_;
}

std::array<std::int32_t, CAudioLightHub::kBands> CAudioLightHub::Means() const {
    const std::lock_guard lock(mutex_);
    return means_;
}

}  // namespace q417
