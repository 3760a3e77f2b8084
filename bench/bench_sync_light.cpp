// Synchronised lighting on the emulated mouse, keyboard and pad.
//
// BM_SyncLightCpu: the keyboard's multicolour breathing at speed 4 (a step every light tick)
// shared by all three devices for 10 s; "cpu_percent" is the whole process's CPU as a share of
// one core (the shared worker, and the devices' own light workers, paused meanwhile),
// "steps_per_s" the shared steps. Goal: at most 0.3 % of a core.
//
// BM_SyncLightIdleWakeups: the worker's wake-ups over 2 s with nobody synchronised: never
// started (arg 0), or after a synchronisation ended (arg 1), and the process's CPU meanwhile (the
// devices' own light workers animating again in the second case). Goal: 0 wake-ups.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BenchRig.h"
#include "BenchUtil.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "devices/DeviceLightParticipant.h"
#include "emulator/EmulatedHidBus.h"
#include "lighting/CSyncLightWorker.h"

namespace {

using namespace std::chrono_literals;
using q417::bench::PathOf;
using q417::bench::ProcessCpuSeconds;

struct Rig {
    // First member: the user data goes there while the devices live, and it outlives them.
    q417::bench::ScratchUserData scratch;
    std::shared_ptr<q417::emu::EmulatedHidBus> bus = std::make_shared<q417::emu::EmulatedHidBus>();
    std::vector<std::shared_ptr<q417::CTavrenixUSBDevice>> devices;
    std::shared_ptr<q417::ILightParticipant> keyboard;
    q417::CSyncLightWorker::Participants participants;

    ~Rig() {
        participants.clear();
        keyboard.reset();
        devices.clear();
    }

    // Each device on its cable, its command interface opened as the manager does, synchronised.
    bool Open() {
        q417::DeviceOptions options;
        options.backend = bus;
        auto mouse = std::make_shared<q417::CTavrenixMouseDevice>("mouse", options);
        auto kb = std::make_shared<q417::CTavrenixKeyboardDevice>("keyboard", options);
        auto pad = std::make_shared<q417::CTavrenixMousePadDevice>("pad", options);
        const struct {
            std::shared_ptr<q417::CTavrenixUSBDevice> device;
            q417::emu::DeviceId id;
            const char* collection;
        } plugged[] = {
            {mouse, bus->PlugWiredMouse(), "&col05"},
            {kb, bus->Plug(q417::kKeyboardCableProduct), "&col05"},
            {pad, bus->Plug(q417::kMousePadProduct), "&col01"},
        };
        for (const auto& p : plugged) {
            p.device->SetProfileId("bench");
            auto& hid = p.device->CommandChannel().InterfaceA();
            if (!hid.Open(PathOf(*bus, p.id, p.collection), true, true, true, false)) {
                return false;
            }
            p.device->CommandChannel().SetOpen(true);
            p.device->SetWireless(false);
            if (!p.device->Call([&] { return p.device->Synchronise(); })) {
                return false;
            }
            devices.push_back(p.device);
            participants.push_back(std::make_shared<q417::DeviceLightParticipant>(p.device));
        }
        keyboard = participants[1];
        // Multicolour breathing at speed 4 on the keyboard, the effect the others follow.
        auto ok = kb->Call([&] {
            kb->SetLightSettings(q417::LightState{5, 4, 4, 1, 1, 255, 80, 0});
            kb->SaveProfile();
            return kb->LoadLightSettings();
        });
        return ok.has_value();
    }

    // Until the devices' threads have run the applies of a start.
    void Flush() {
        for (const auto& d : devices) {
            d->Call([] { return 0; });
        }
    }
};

void BM_SyncLightCpu(benchmark::State& state) {
    Rig rig;
    if (!rig.Open()) {
        state.SkipWithError("cannot set up the emulated devices");
        return;
    }
    q417::CSyncLightWorker sync;
    sync.SetParticipants(rig.participants);
    if (sync.StartSameMode(rig.keyboard) != q417::CSyncLightWorker::StartResult::Started) {
        state.SkipWithError("the start was refused");
        return;
    }
    rig.Flush();
    std::this_thread::sleep_for(300ms);
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const std::uint64_t steps0 = sync.Steps();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = (ProcessCpuSeconds() - cpu0) / seconds * 100.0;
        state.counters["steps_per_s"] = static_cast<double>(sync.Steps() - steps0) / seconds;
        state.counters["synchronised"] = static_cast<double>(sync.Synchronised().size());
    }
}
BENCHMARK(BM_SyncLightCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SyncLightIdleWakeups(benchmark::State& state) {
    Rig rig;
    if (!rig.Open()) {
        state.SkipWithError("cannot set up the emulated devices");
        return;
    }
    q417::CSyncLightWorker sync;
    sync.SetParticipants(rig.participants);
    if (state.range(0) != 0) {
        sync.StartSameMode(rig.keyboard);
        rig.Flush();
        std::this_thread::sleep_for(200ms);
        sync.EndAll();
        rig.Flush();
    }
    std::this_thread::sleep_for(100ms);
    for (auto _ : state) {
        const std::uint64_t wakeups0 = sync.Wakeups();
        const double cpu0 = ProcessCpuSeconds();
        std::this_thread::sleep_for(2s);
        state.counters["wakeups"] = static_cast<double>(sync.Wakeups() - wakeups0);
        state.counters["cpu_percent"] = (ProcessCpuSeconds() - cpu0) / 2.0 * 100.0;
    }
}
BENCHMARK(BM_SyncLightIdleWakeups)
    ->ArgName("after_sync")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
