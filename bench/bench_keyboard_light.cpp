// The keyboard's light engine and its colour stream.
//
// BM_KeyboardFrame: one 170-key frame of an effect (arg 0: effect; arg 1: audio mode for effect
// 29, which gets a new varied spectrum before every frame). Goal: at most 20 µs a frame.
//
// BM_AmbientStream: effect 30 at speed 4 on the emulated keyboard (1 ms latency per exchange),
// a new ambient colour 60 times a second for 10 s; "cpu_percent" is the whole process's CPU
// (light worker, stream worker and the emulated keyboard answering in the same process) as a
// share of one core, "frames_per_s" the whole frames the keyboard took. Arg: 0 cable, 1 receiver.
// Goal: light and stream threads at most 2 % of a core.
//
// BM_StepLateness: effect 1 at speed 4 for 10 s: how long after the start of its tick each step
// ran (p50, p99, max in ms). Goals: p99 ≤ 1 ms, max ≤ 5 ms.
//
// BM_AudioStreamInterval: effect 29 streaming on the cable for 10 s with a new spectrum every
// 10 ms: the p99 deviation of the interval between two frames from 31.25 ms. Goal: ≤ 2 ms.
//
// BM_IdleWakeups: the light worker's wake-ups per second after the first frame in effect 6
// (arg 0) and in effect 29 without any spectrum (arg 1). Goal: 0.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchRig.h"
#include "BenchUtil.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "emulator/EmulatedHidBus.h"
#include "emulator/KeyboardFirmware.h"
#include "lighting/CKeyboardLightEngine.h"
#include "platform/Folders.h"

namespace {

using q417::bench::PathOf;

using namespace std::chrono_literals;
using q417::emu::EmulatedHidBus;

void BM_KeyboardFrame(benchmark::State& state) {
    const int effect = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    q417::CLightEngine engine(q417::kKeyboardLedCount);
    q417::CKeyboardLightEngine kb(engine);
    kb.SetRandom([x = 0x12345678u]() mutable {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    });
    engine.SetLight(q417::LightState{static_cast<std::uint8_t>(effect), 4, 4, 1, 1, 255, 80, 0});
    q417::AudioLightInfo audio{};
    audio.audioMode = static_cast<std::uint8_t>(mode);
    audio.fgRed = 255;
    audio.bkBlue = 255;
    audio.sevenColorFlags = 1;
    kb.SetAudioLight(audio);
    kb.PrepareEffect(effect);
    // Something for the reacting effects to show.
    for (int p = 0; p < 120; p += 7) {
        kb.DispatchReaction(p, 1);
    }
    std::array<std::int32_t, 25> bands{};
    std::uint32_t n = 0;
    std::uint32_t now = 0;
    for (auto _ : state) {
        if (effect == 29) {
            for (std::size_t b = 0; b < bands.size(); ++b) {
                bands[b] = static_cast<std::int32_t>((n * 37 + b * 211) % 2001);
            }
            kb.SetAudioSpectrum(bands);
        }
        kb.Step(effect, now);
        now += 16;
        ++n;
        benchmark::DoNotOptimize(engine.KeyColours().data());
    }
}

void FrameArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"effect", "mode"});
    for (int e = 1; e <= 30; ++e) {
        if (e == 19) {
            continue;
        }
        if (e == 29) {
            for (int m = 0; m <= 6; ++m) {
                b->Args({e, m});
            }
            continue;
        }
        b->Args({e, 0});
    }
}
BENCHMARK(BM_KeyboardFrame)->Apply(FrameArgs)->Unit(benchmark::kMicrosecond);

struct Rig {
    // First member: the user data goes there while the devices live, and it outlives them.
    q417::bench::ScratchUserData scratch;
    explicit Rig(bool receiver) {
        q417::DeviceOptions options;
        options.backend = bus;
        kb = std::make_unique<q417::CTavrenixKeyboardDevice>("keyboard", options);
        kb->SetProfileId("bench");
        if (receiver) {
            bus->Plug(q417::kKeyboardCableProduct);  // the keyboard the receiver reaches
            id = bus->PlugReceiver(q417::kKeyboardReceiverProduct, true);
        } else {
            id = bus->Plug(q417::kKeyboardCableProduct);
        }
        bus->SetLatency(id, 1000us);
        wireless = receiver;
    }
    ~Rig() { kb.reset(); }
    bool Open(int effect, int speed) {
        q417::CReportChannel& channel = kb->CommandChannel();
        auto& hid = wireless ? channel.InterfaceB() : channel.InterfaceA();
        if (!hid.Open(PathOf(*bus, id, "&col05"), true, true, true, false)) {
            return false;
        }
        channel.SetOpen(true);
        kb->SetWireless(wireless);
        auto ok = kb->Call([&] {
            kb->Synchronise();
            q417::LightState light = kb->GetLightSettings();
            light.effect = static_cast<std::uint8_t>(effect);
            light.speed = static_cast<std::uint8_t>(speed);
            light.brightness = 4;
            kb->SetLightSettings(light);
            kb->SaveProfile();
            kb->LoadLightSettings();
            return kb->WriteProfileRecord(0, 0, 1, 0, 0);
        });
        return ok && *ok == 1;
    }
    std::uint32_t WholeFrames() {
        std::uint32_t frames = 0;
        bus->WithFirmware<q417::emu::KeyboardFirmware>(
            id, std::function<void(q417::emu::KeyboardFirmware&)>(
                    [&](q417::emu::KeyboardFirmware& f) { frames = f.StreamFrames(); }));
        return frames;
    }
    std::shared_ptr<EmulatedHidBus> bus = std::make_shared<EmulatedHidBus>();
    std::unique_ptr<q417::CTavrenixKeyboardDevice> kb;
    q417::emu::DeviceId id = q417::emu::kNoDevice;
    bool wireless = false;
};

using q417::bench::ProcessCpuSeconds;

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

void BM_AmbientStream(benchmark::State& state) {
    Rig rig(state.range(0) != 0);
    if (!rig.Open(30, 4)) {
        state.SkipWithError("cannot set up the emulated keyboard");
        return;
    }
    std::this_thread::sleep_for(300ms);
    for (auto _ : state) {
        const std::uint32_t frames0 = rig.WholeFrames();
        const double cpu0 = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 600; ++i) {
            const std::array<std::int32_t, 3> colour{i % 256, (i * 3) % 256, 255 - i % 256};
            rig.kb->SetAudioColour(colour);
            std::this_thread::sleep_until(start + i * 16667us);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = (ProcessCpuSeconds() - cpu0) / seconds * 100.0;
        state.counters["frames_per_s"] = static_cast<double>(rig.WholeFrames() - frames0) / seconds;
    }
}
BENCHMARK(BM_AmbientStream)
    ->ArgName("receiver")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_StepLateness(benchmark::State& state) {
    Rig rig(false);
    std::mutex mutex;
    std::vector<double> lateMs;
    lateMs.reserve(2000);
    bool recording = false;
    rig.kb->SetLightStepProbe([&](q417::Clock::Duration late) {
        std::lock_guard lock(mutex);
        if (recording) {
            lateMs.push_back(std::chrono::duration<double, std::milli>(late).count());
        }
    });
    if (!rig.Open(1, 4)) {
        state.SkipWithError("cannot set up the emulated keyboard");
        return;
    }
    std::this_thread::sleep_for(300ms);
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            recording = true;
        }
        std::this_thread::sleep_for(10s);
        std::lock_guard lock(mutex);
        recording = false;
        state.counters["steps"] = static_cast<double>(lateMs.size());
        state.counters["p50_ms"] = Percentile(lateMs, 0.50);
        state.counters["p99_ms"] = Percentile(lateMs, 0.99);
        state.counters["max_ms"] =
            lateMs.empty() ? 0 : *std::max_element(lateMs.begin(), lateMs.end());
    }
}
BENCHMARK(BM_StepLateness)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AudioStreamInterval(benchmark::State& state) {
    Rig rig(false);
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> sent;
    sent.reserve(1000);
    bool recording = false;
    rig.kb->SetStreamSentProbe([&] {
        std::lock_guard lock(mutex);
        if (recording) {
            sent.push_back(std::chrono::steady_clock::now());
        }
    });
    if (!rig.Open(29, 4)) {
        state.SkipWithError("cannot set up the emulated keyboard");
        return;
    }
    std::this_thread::sleep_for(300ms);
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            recording = true;
        }
        std::array<std::int32_t, 25> bands{};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) {
            bands.fill(500 + (i * 97) % 1500);  // never silence: every frame changes colours
            rig.kb->SetAudioSpectrum(bands);
            std::this_thread::sleep_until(start + i * 10ms);
        }
        std::lock_guard lock(mutex);
        recording = false;
        std::vector<double> deviation;
        for (std::size_t i = 1; i < sent.size(); ++i) {
            const double ms =
                std::chrono::duration<double, std::milli>(sent[i] - sent[i - 1]).count();
            deviation.push_back(std::abs(ms - 31.25));
        }
        state.counters["frames"] = static_cast<double>(sent.size());
        state.counters["p50_dev_ms"] = Percentile(deviation, 0.50);
        state.counters["p99_dev_ms"] = Percentile(deviation, 0.99);
    }
}
BENCHMARK(BM_AudioStreamInterval)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleWakeups(benchmark::State& state) {
    Rig rig(false);
    const bool audio = state.range(0) != 0;
    if (!rig.Open(audio ? 29 : 6, 4)) {
        state.SkipWithError("cannot set up the emulated keyboard");
        return;
    }
    std::this_thread::sleep_for(1s);  // the first frames, and the silent frame after them
    for (auto _ : state) {
        const std::uint64_t w0 = rig.kb->LightWakeups();
        std::this_thread::sleep_for(5s);
        state.counters["wakeups_per_s"] = static_cast<double>(rig.kb->LightWakeups() - w0) / 5.0;
    }
}
BENCHMARK(BM_IdleWakeups)
    ->ArgName("silent_audio")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
