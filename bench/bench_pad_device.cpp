// The mouse pad device on the emulated bus.
//
// BM_PadLightCpu: CPU time of the whole process over 10 s of wall time while one pad object
// animates its picture and its notification worker waits for a report; "cpu_percent" is that time
// as a share of one core. Arg 1: wave at speed 4 (a step every pass of two light ticks) with all
// 15 lights breathing from the profile's light list (a pass every two ticks). Arg 0: static
// without light-list effects: the picture is still, and the worker parks.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "BenchRig.h"
#include "BenchUtil.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "emulator/EmulatedHidBus.h"
#include "platform/FileIo.h"
#include "platform/Folders.h"
#include "profiles/CJsonFile.h"

namespace {

using q417::bench::PathOf;

using namespace std::chrono_literals;
using q417::emu::EmulatedHidBus;

constexpr const char* kProfileId = "bench";

// The shipped template with every light-list entry set to `mode` (5: no effect of its own).
bool WriteProfile(int mode) {
    q417::CJsonFile::DocumentState state{};
    Json::Value doc = q417::CJsonFile::ReadDocument(
        q417::WithTrailingSlash(q417::DefaultDataFolder()) + "MousePad.Json", state);
    if (state != q417::CJsonFile::DocumentState::Ok) {
        return false;
    }
    Json::Value& list = doc["Device"][0]["LightList"];
    for (Json::Value& entry : list) {
        entry["LEDREGMode"] = mode;
        entry["LEDSpeed"] = 4;
        entry["LEDBrightness"] = 4;
    }
    const std::string folder = q417::DeviceFolder("MousePad");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return q417::WriteFileAtomically(q417::WithTrailingSlash(folder) + kProfileId + ".Json",
                                     doc.toStyledString());
}

struct Rig {
    // First member: the user data goes there while the devices live, and it outlives them.
    q417::bench::ScratchUserData scratch;
    Rig() {
        q417::DeviceOptions options;
        options.backend = bus;
        pad = std::make_unique<q417::CTavrenixMousePadDevice>("pad", options);
        pad->SetProfileId(kProfileId);
        id = bus->Plug(q417::emu::kMousePadProductId);
    }
    ~Rig() { pad.reset(); }
    bool Open() {
        auto& hid = pad->CommandChannel().InterfaceA();
        if (!hid.Open(PathOf(*bus, id, "&col01"), true, true, true, false)) {
            return false;
        }
        pad->CommandChannel().SetOpen(true);
        pad->SetWireless(false);
        return pad->OpenNotificationInterface(PathOf(*bus, id, "&col02"),
                                              q417::kDeviceKindMousePad);
    }
    std::shared_ptr<EmulatedHidBus> bus = std::make_shared<EmulatedHidBus>();
    std::unique_ptr<q417::CTavrenixMousePadDevice> pad;
    q417::emu::DeviceId id = q417::emu::kNoDevice;
};

using q417::bench::ProcessCpuSeconds;

void BM_PadLightCpu(benchmark::State& state) {
    const bool animated = state.range(0) != 0;
    Rig rig;
    if (!WriteProfile(animated ? 0 : 5) || !rig.Open()) {
        state.SkipWithError("cannot set up the emulated pad");
        return;
    }
    q417::LightState light{};
    light.effect = animated ? 0 : 3;  // wave, or static
    light.speed = 4;
    light.brightness = 4;
    light.multiColour = 1;
    light.red = 255;
    auto ok = rig.pad->Call([&] {
        rig.pad->Synchronise();
        rig.pad->SetLightSettings(light);
        rig.pad->SaveProfile();
        return rig.pad->LoadLightSettings();
    });
    if (!ok || *ok != 1) {
        state.SkipWithError("the pad did not take its light settings");
        return;
    }
    std::this_thread::sleep_for(200ms);
    for (auto _ : state) {
        double cpu0 = ProcessCpuSeconds();
        auto steps0 = rig.pad->LightStepsRun();
        std::this_thread::sleep_for(10s);
        double cpu = ProcessCpuSeconds() - cpu0;
        state.counters["cpu_percent"] = cpu / 10.0 * 100.0;
        state.counters["steps_per_s"] =
            static_cast<double>(rig.pad->LightStepsRun() - steps0) / 10.0;
    }
}
BENCHMARK(BM_PadLightCpu)
    ->ArgName("animated")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
