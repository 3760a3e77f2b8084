// The keyboard device through its receiver on the emulated bus, with the real pauses and 1 ms
// report latency.
//
// BM_KeyboardSynchronise: a full Synchronise (information block, key table, attributes, profile
// load, current record). BM_KeyboardPageWrite: one custom colour page (effect 20) written with
// the write guard. The counter "ratio" divides the time by the floor: every frame's pause after
// its write plus its latency, plus the 10 ms before each transaction's end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "BenchRig.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "emulator/EmulatedHidBus.h"
#include "platform/Folders.h"

namespace {

using q417::bench::PathOf;

using namespace std::chrono_literals;
using q417::emu::EmulatedHidBus;

constexpr auto kLatency = 1ms;

struct Rig {
    // First member: the user data goes there while the devices live, and it outlives them.
    q417::bench::ScratchUserData scratch;
    Rig() {
        q417::DeviceOptions options;
        options.backend = bus;
        keyboard = std::make_unique<q417::CTavrenixKeyboardDevice>("keyboard", options);
        keyboard->SetProfileId("bench");
        id = bus->PlugReceiver(q417::kKeyboardReceiverProduct, true);
        bus->SetLatency(id, kLatency);
    }
    ~Rig() { keyboard.reset(); }
    bool Open() {
        auto& hid = keyboard->CommandChannel().InterfaceB();
        if (id == q417::emu::kNoDevice ||
            !hid.Open(PathOf(*bus, id, "&col05"), true, true, true, false)) {
            return false;
        }
        keyboard->CommandChannel().SetOpen(true);
        keyboard->SetWireless(true);
        return true;
    }
    // What the frames of the last operation must take at least.
    double FloorSeconds() const {
        const auto pacing = keyboard->CommandChannel().Pacing();
        double floor = 0;
        for (const auto& e : bus->CommandLog(id)) {
            floor += std::chrono::duration<double>(pacing.writePause + kLatency).count();
            if (e.code == 0x02) {
                floor += std::chrono::duration<double>(pacing.endDelay).count();
            }
        }
        return floor;
    }
    std::shared_ptr<EmulatedHidBus> bus = std::make_shared<EmulatedHidBus>();
    std::unique_ptr<q417::CTavrenixKeyboardDevice> keyboard;
    q417::emu::DeviceId id = q417::emu::kNoDevice;
};

template <class Operation>
void Measure(benchmark::State& state, Rig& rig, Operation operation) {
    double total = 0;
    double floor = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        rig.bus->ClearCommandLog(rig.id);
        const auto start = std::chrono::steady_clock::now();
        auto result = rig.keyboard->Call(operation);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result || *result != 1) {
            state.SkipWithError("the operation failed");
            return;
        }
        frames = rig.bus->CommandLog(rig.id).size();
        floor += rig.FloorSeconds();
        total += elapsed;
        state.SetIterationTime(elapsed);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["ratio"] = total / floor;
}

void BM_KeyboardSynchronise(benchmark::State& state) {
    Rig rig;
    if (!rig.Open()) {
        state.SkipWithError("cannot open the emulated keyboard's receiver");
        return;
    }
    Measure(state, rig, [&] { return rig.keyboard->Synchronise(); });
}
BENCHMARK(BM_KeyboardSynchronise)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_KeyboardPageWrite(benchmark::State& state) {
    Rig rig;
    if (!rig.Open()) {
        state.SkipWithError("cannot open the emulated keyboard's receiver");
        return;
    }
    auto ready = rig.keyboard->Call([&] {
        if (rig.keyboard->Synchronise() != 1) {
            return 0;
        }
        q417::LightState light = rig.keyboard->GetLightSettings();
        light.effect = q417::kKeyboardCustomEffect;
        rig.keyboard->SetLightSettings(light);
        // The first write of a group reads its page; the measured ones do not.
        return rig.keyboard->WriteCustomGroup();
    });
    if (!ready || *ready != 1) {
        state.SkipWithError("cannot prepare the custom effect");
        return;
    }
    Measure(state, rig, [&] { return rig.keyboard->WriteCustomGroup(); });
}
BENCHMARK(BM_KeyboardPageWrite)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
