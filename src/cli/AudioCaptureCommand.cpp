// q417ctl light capture [MS]: the desktop capture run for MS ms, whatever settings.ini says, to
// see what the audio-reactive light would get: spectra made, the band means handed on (every
// third record) and their peaks, and the loudness. Nothing is handed to a device.
#include <json/json.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "audio/CAudioLightSource.h"
#include "audio/CDesktopAudioCapture.h"
#include "cli/CliCommands.h"
#include "lighting/CAudioLightHub.h"

namespace q417::cli {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kDefaultMs = 3000;
// One hour in milliseconds.
constexpr int kLongestMs = 3'600'000;
// A reachable server answers within milliseconds; this leaves room for a busy one.
constexpr std::chrono::milliseconds kConnectBound{2000};

constexpr const char* kUsage = "usage: light capture [MS] (1-3600000, default 3000)";

// Stands in for the keyboards: keeps each band's highest mean handed.
class BandPeaks : public IAudioLightTarget {
public:
    void SetAudioSpectrum(std::span<const std::int32_t> values) override {
        std::lock_guard lock(mutex_);
        // Values beyond kBands are ignored. Since peaks_ starts at zero, a band that only ever got
        // negative values reports 0.
        for (std::size_t b = 0; b < peaks_.size() && b < values.size(); ++b) {
            peaks_[b] = std::max(peaks_[b], values[b]);
        }
    }
    // The colour record is not needed for the report, so it is dropped.
    void SetAudioColour(std::span<const std::int32_t>) override {}
    std::array<std::int32_t, CAudioLightHub::kBands> Peaks() const {
        std::lock_guard lock(mutex_);
        return peaks_;
    }

private:
    mutable std::mutex mutex_;
    std::array<std::int32_t, CAudioLightHub::kBands> peaks_{};
};

std::string Fixed2(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

}  // namespace

int RunLightCapture(CliContext& ctx, CliArgs args) {
    int ms = kDefaultMs;
    // Any second argument is a usage error.
    if (args.size() > 1) {
        return ctx.Fail(kUsage, kExitUsage);
    }
    if (args.size() == 1) {
        const std::string& text = args[0];
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
        // The whole argument must be digits in range: "3000ms", "0" and "+5" all fail with the
        // usage text.
        if (ec != std::errc() || end != text.data() + text.size() || ms < 1 || ms > kLongestMs) {
            return ctx.Fail(kUsage, kExitUsage);
        }
    }

    CAudioLightHub hub;
    auto peaks = std::make_shared<BandPeaks>();
    // The target must be set before the capture starts, or early records would reach no one. The
    // capture feeds the source, which feeds the hub, and destruction runs in reverse order.
    hub.SetTargets({peaks});
    CAudioLightSource source(hub);
    CDesktopAudioCapture capture(source);
    if (!capture.Start()) {
        // Start failing means nothing is running, so only lastError is reported.
        return ctx.Fail("light capture: " + capture.Statistics().lastError, kExitFailed);
    }
    // Waits at most kConnectBound. Any settled state other than Capturing is a failure, and the
    // capture is stopped before returning.
    if (capture.WaitUntilSettled(kConnectBound) != AudioCaptureState::Capturing) {
        const std::string why = capture.Statistics().lastError;
        capture.Stop();
        return ctx.Fail("light capture: no sound server to capture from (PulseAudio or PipeWire)" +
                            (why.empty() ? std::string() : ": " + why),
                        kExitFailed);
    }
    // This thread only sleeps, while the capture does its work on its own threads.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    capture.Stop();

    // The statistics, the hub counts and the peaks are taken after Stop.
    const AudioCaptureStatistics stats = capture.Statistics();
    const CAudioLightHub::Counts counts = hub.Statistics();
    const std::array<std::int32_t, CAudioLightHub::kBands> bandPeaks = peaks->Peaks();
    // In JSON mode the counters go out as Json::UInt64, and no plain text is printed.
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "light capture";
        doc["ms"] = ms;
        doc["spectra"] = Json::UInt64(stats.spectraMade);
        doc["handed"] = Json::UInt64(counts.spectraHanded);
        Json::Value bands(Json::arrayValue);
        for (std::int32_t v : bandPeaks) {
            bands.append(v);
        }
        doc["bandPeaks"] = bands;
        doc["loudness"] = source.Loudness();
        doc["peakLoudness"] = source.PeakLoudness();
        doc["samples"] = Json::UInt64(stats.samplesRead);
        doc["dropped"] = Json::UInt64(stats.samplesDropped);
        doc["reconnects"] = Json::UInt64(stats.reconnects);
        ctx.PrintJson(doc);
        return 0;
    }
    *ctx.out << "light capture: " << ms << " ms of the default output: " << stats.spectraMade
             << " spectra made, " << counts.spectraHanded << " records handed\n";
    *ctx.out << "  band peaks:";
    // The peaks are printed in band order, separated by spaces.
    for (std::int32_t v : bandPeaks) {
        *ctx.out << ' ' << v;
    }
    *ctx.out << "\n  loudness: " << Fixed2(source.Loudness()) << " (peak "
             << Fixed2(source.PeakLoudness()) << ")\n";
    *ctx.out << "  samples: " << stats.samplesRead << " read, " << stats.samplesDropped
             << " dropped; reconnects: " << stats.reconnects << '\n';
    return 0;
}

}  // namespace q417::cli
