// The desktop audio capture's cost while a test tone plays.
//
// BM_CaptureCpu: a private PulseAudio server (null output "q417test") plays a pulsed 1 kHz
// tone; the capture records its monitor and runs the analysis and the hub as the desktop
// application does. "cpu_percent" is the share of one core this process used over 8 s of wall
// time (goal ≤ 0.5 %), with the wake-ups per second of libpulse's loop thread (one per block the
// server sends, so the player's latency sets it: 20 ms, as a game or a browser asks, and pacat's
// default of about 2 s) and of the consumer thread that runs the analysis. The server and the
// player are other processes and not counted. Skipped,
// with the reason, when pulseaudio is not installed or its server does not start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "BenchUtil.h"
#include "audio/CAudioLightSource.h"
#include "audio/CDesktopAudioCapture.h"
#include "lighting/CAudioLightHub.h"
#include "tests/audio/PrivatePulseServer.h"

namespace {

using namespace std::chrono_literals;
using q417::bench::ProcessCpuSeconds;
using q417::testing::PrivatePulseServer;

constexpr auto kWindow = 8s;

// Context switches so far of this process's threads named `name` (each one a wake-up).
long ThreadSwitches(const std::string& name) {
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (!std::getline(comm, line) || line != name) {
            continue;
        }
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:")) {
                total += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

void BM_CaptureCpu(benchmark::State& state) {
    if (auto why = PrivatePulseServer::Unavailable()) {
        state.SkipWithError(("cannot measure: " + *why).c_str());
        return;
    }
    PrivatePulseServer server;
    std::string error;
    if (!server.Start(&error)) {
        state.SkipWithError(("cannot measure: " + error).c_str());
        return;
    }
    q417::CAudioLightHub hub;
    hub.SetBaseColour(255, 128, 0);
    q417::CAudioLightSource source(hub);
    q417::AudioCaptureOptions options;
    options.server = server.Address();
    q417::CDesktopAudioCapture capture(source, options);
    const std::string tone = server.WriteTone("tone.raw", 16, 1000, 0.5f, 0.2);
    if (!capture.Start() || !capture.WaitForState(q417::AudioCaptureState::Capturing, 3000ms)) {
        state.SkipWithError(
            ("cannot measure: the capture did not start: " + capture.Statistics().lastError)
                .c_str());
        return;
    }
    auto player = server.Play(tone, PrivatePulseServer::kSink, static_cast<int>(state.range(0)));
    // The null output hands its first block over only after about 2 s; then the player's
    // short latency sets the pace.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (source.SpectraMade() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(500ms);
    for (auto _ : state) {
        const q417::AudioCaptureStatistics before = capture.Statistics();
        const long loop0 = ThreadSwitches("q417-audio");
        const long feed0 = ThreadSwitches("q417-audio-feed");
        const double cpu0 = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = ProcessCpuSeconds() - cpu0;
        const q417::AudioCaptureStatistics after = capture.Statistics();
        state.counters["cpu_percent"] = cpu / seconds * 100.0;
        state.counters["samples_per_s"] =
            static_cast<double>(after.samplesRead - before.samplesRead) / seconds;
        state.counters["spectra_per_s"] =
            static_cast<double>(after.spectraMade - before.spectraMade) / seconds;
        state.counters["loop_wakeups_per_s"] =
            static_cast<double>(ThreadSwitches("q417-audio") - loop0) / seconds;
        state.counters["feed_wakeups_per_s"] =
            static_cast<double>(ThreadSwitches("q417-audio-feed") - feed0) / seconds;
        state.counters["dropped"] = static_cast<double>(after.samplesDropped);
        state.SetLabel(after.spectraMade > before.spectraMade ? "goal cpu_percent <= 0.5"
                                                              : "no sound arrived");
    }
    capture.Stop();
}
BENCHMARK(BM_CaptureCpu)
    ->ArgName("player_latency_ms")
    ->Arg(20)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
