// The headset device on the emulated bus with the stand-in audio library.
//
// BM_HeadsetLightCpu: CPU time of the whole process over 10 s of wall time while one headset
// animates and its frames are written to the emulated headset; "cpu_percent" is that time as a
// share of one core (goal <= 0.3 %), "reports_per_s" the output reports the headset received.
// animated 1: colour cycle at speed 4; animated 0: static, measured after its first frame (goal
// 0 reports a second). wire 1: each report takes the emulated bus's latency, which the emulator
// models with a timed wait per report (a real SET_REPORT blocks in the kernel instead); wire 0:
// no latency, the program's own work.
// BM_HeadsetMicDrag: a 100-step drag of the microphone slider, one step a millisecond, as the
// page posts it, then its release: "profile_writes" is how often the profile file was replaced
// (goal <= 2), "level_sets" the library's level sets, and "calls_after_end" the library calls
// that still came once the device had taken the release (goal 0).
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "BenchRig.h"
#include "BenchUtil.h"
#include "audio/CConfLib.h"
#include "devices/CTavrenixHS6533Device.h"
#include "emulator/EmulatedHidBus.h"
#include "emulator/HeadsetFirmware.h"
#include "emulator/conflib/StandInControl.h"
#include "lighting/MousePadLightSteps.h"
#include "platform/Folders.h"

namespace {

using namespace std::chrono_literals;
using q417::bench::PathOf;
using q417::bench::ProcessCpuSeconds;
using q417::emu::EmulatedHidBus;

struct Rig {
    // First member: the user data goes there while the device lives, and it outlives it.
    q417::bench::ScratchUserData scratch;
    Rig() {
        std::string error;
        standIn = q417::emu::StandInControl::Open(Q417_STANDIN_CONFLIB, &error);
        if (standIn) {
            standIn->Reset();
            standIn->SetPresent(true);
        }
        q417::DeviceOptions options;
        options.backend = bus;
        options.defaultDataFolder = Q417_SOURCE_DATA_DIR "DefaultData";
        headset = std::make_unique<q417::CTavrenixHS6533Device>("HD", options);
        headset->SetProfileId("bench");
        headset->SetLibraryFactory([] {
            return std::make_shared<q417::CConfLib>(std::vector<std::string>{Q417_STANDIN_CONFLIB});
        });
        id = bus->Plug(q417::emu::kHeadsetProductId);
    }
    ~Rig() {
        headset.reset();
        if (standIn) {
            standIn->Reset();
        }
    }
    // Opens the command interface as the device manager does.
    bool Open() {
        if (!standIn) {
            return false;
        }
        auto& channel = headset->CommandChannel();
        auto ok = headset->Call([&] {
            if (!channel.InterfaceA().Open(PathOf(*bus, id, "&mi_03&col02"), true, true, true,
                                           false)) {
                return false;
            }
            channel.SetOpen(true);
            headset->CommandInterfaceOpened();
            return headset->Synchronise() >= 0;
        });
        return ok && *ok;
    }
    std::uint64_t Reports() {
        std::uint64_t n = 0;
        bus->WithFirmware<q417::emu::HeadsetFirmware>(
            id, [&](q417::emu::HeadsetFirmware& h) { n = h.Counts().setReports; });
        return n;
    }

    std::shared_ptr<EmulatedHidBus> bus = std::make_shared<EmulatedHidBus>();
    std::optional<q417::emu::StandInControl> standIn;
    std::unique_ptr<q417::CTavrenixHS6533Device> headset;
    q417::emu::DeviceId id = q417::emu::kNoDevice;
};

void BM_HeadsetLightCpu(benchmark::State& state) {
    const bool animated = state.range(0) != 0;
    Rig rig;
    // Arg 2 of the animated case: the emulated wire takes no time, so the figure is the
    // program's own work without the emulator's sleep and wake-up per report.
    if (state.range(1) == 0) {
        rig.bus->SetLatency(rig.id, std::chrono::microseconds(0));
    }
    if (!rig.Open()) {
        state.SkipWithError("cannot set up the emulated headset and the stand-in library");
        return;
    }
    q417::LightState light{};
    light.effect = animated ? q417::kPadColourCycle : q417::kPadStatic;
    light.speed = 4;
    light.brightness = 4;
    light.red = 255;
    light.green = 255;
    light.blue = 255;
    auto ok = rig.headset->Call([&] {
        rig.headset->SetLightSettings(light);
        rig.headset->SaveProfile();
        return rig.headset->LoadLightSettings();
    });
    if (!ok) {
        state.SkipWithError("the headset did not take its light settings");
        return;
    }
    std::this_thread::sleep_for(500ms);  // the first frame of a static light goes out here
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const std::uint64_t reports0 = rig.Reports();
        std::this_thread::sleep_for(10s);
        state.counters["cpu_percent"] = (ProcessCpuSeconds() - cpu0) / 10.0 * 100.0;
        state.counters["reports_per_s"] = static_cast<double>(rig.Reports() - reports0) / 10.0;
    }
}
BENCHMARK(BM_HeadsetLightCpu)
    ->ArgNames({"animated", "wire"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Counts the files renamed into one folder (every profile save replaces its file that way).
class RenameCounter {
public:
    explicit RenameCounter(const std::string& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) {
            ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
        }
    }
    ~RenameCounter() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RenameCounter(const RenameCounter&) = delete;
    RenameCounter& operator=(const RenameCounter&) = delete;
    bool Valid() const { return fd_ >= 0; }
    int Take() {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                return count;
            }
            for (ssize_t at = 0; at < n;) {
                inotify_event event{};
                std::memcpy(&event, buffer + at, sizeof event);
                count += (event.mask & IN_MOVED_TO) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
        }
    }

private:
    int fd_;
};

std::size_t LevelSets(const q417::emu::StandInControl& standIn) {
    std::size_t sets = 0;
    for (const StandIn_Call& c : standIn.CallLog()) {
        sets += c.set == 1 && std::strcmp(c.property, "VolumeScalarControl") == 0;
    }
    return sets;
}

void BM_HeadsetMicDrag(benchmark::State& state) {
    Rig rig;
    if (!rig.Open()) {
        state.SkipWithError("cannot set up the emulated headset and the stand-in library");
        return;
    }
    // The profile's own folder: every save renames a new file into it.
    const std::string folder =
        std::filesystem::path(rig.headset->Profile().GetProfilePath()).parent_path().string();
    RenameCounter renames(folder);
    if (!renames.Valid()) {
        state.SkipWithError("inotify is not available");
        return;
    }
    using Channel = q417::CHeadsetAudio::Channel;
    for (auto _ : state) {
        renames.Take();
        rig.standIn->ClearCallLog();
        for (int v = 1; v <= 100; ++v) {
            rig.headset->PostLevel(Channel::Mic, v, true);
            std::this_thread::sleep_for(1ms);
        }
        rig.headset->PostLevel(Channel::Mic, 37, false);
        // The release taken: whatever the library gets from here on was queued by the drag.
        rig.headset->Call([] { return 0; });
        const std::size_t callsAtEnd = rig.standIn->CallLog().size();
        std::this_thread::sleep_for(300ms);
        state.counters["profile_writes"] = renames.Take();
        state.counters["level_sets"] = static_cast<double>(LevelSets(*rig.standIn));
        state.counters["calls_after_end"] =
            static_cast<double>(rig.standIn->CallLog().size() - callsAtEnd);
    }
}
BENCHMARK(BM_HeadsetMicDrag)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
