// Synchronised lighting on the emulated mouse, keyboard and pad behind a running device manager:
// a start pauses every device and gives it the matching effect without touching the keyboard's
// zone mode and custom group, one shared colour reaches every device, and edits, an unplug and
// the end of it all while the worker draws (the thread-sanitizer build checks the hand-overs).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "MouseDeviceFixture.h"
#include "devices/CDeviceManager.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "devices/DeviceLightParticipant.h"
#include "emulator/MousePadFirmware.h"
#include "lighting/CSyncLightWorker.h"
#include "platform/HeadlessEventLoop.h"

namespace q417::test {
namespace {

class SyncLightDevicesTest : public MouseDeviceFixture, public IDeviceManagerObserver {
protected:
    void SetUp() override {
        MouseDeviceFixture::SetUp();
        ASSERT_TRUE(loop.Start());
    }
    void TearDown() override {
        if (listener >= 0) {
            bus->RemoveChangeListener(listener);
        }
        live.store(nullptr);
        loop.PostAndWait([&] {
            if (manager) {
                manager->SetObserver(nullptr);
            }
            // The worker lets go of the devices before the manager ends them.
            sync.reset();
            manager.reset();
        });
        loop.Stop(std::chrono::seconds(2));
        MouseDeviceFixture::TearDown();
    }

    template <class Fn>
    auto OnLoop(Fn fn) {
        std::optional<std::invoke_result_t<Fn&>> result;
        loop.PostAndWait([&] { result = fn(); });
        return *result;
    }
    template <class Fn>
    auto On(CTavrenixUSBDevice* device, Fn fn) {
        auto result = device->Call(std::move(fn));
        EXPECT_TRUE(result.has_value());
        return *result;
    }

    // Loop thread: the participants follow the entries, as the window hands them over.
    void OnManagerEvent(const DeviceManagerEvent& event) override {
        if (event.type == DeviceManagerEvent::Type::Synchronised) {
            std::lock_guard lock(mutex);
            ++syncs[event.entry];
        }
        if (event.type == DeviceManagerEvent::Type::EntriesChanged && sync) {
            sync->SetParticipants(DeviceLightParticipants(manager->Entries()));
        }
    }

    // The mouse, the keyboard and the pad, each synchronised once by the manager.
    void StartWithThreeDevices() {
        DeviceManagerOptions options;
        options.backend = bus;
        options.pollInterval = 100ms;
        options.showsPicture = true;
        options.extraRowsFile = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/demo_rows.json";
        options.deviceOptions.defaultDataFolder = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData";
        loop.PostAndWait([&] {
            manager = std::make_unique<CDeviceManager>(loop, options);
            manager->SetObserver(this);
            std::string warning;
            ASSERT_TRUE(manager->Start(&warning)) << warning;
        });
        live.store(manager.get());
        listener = bus->AddChangeListener([this] {
            if (CDeviceManager* m = live.load()) {
                m->Wake();
            }
        });
        mouseId = bus->PlugWiredMouse();
        keyboardId = bus->Plug(kKeyboardCableProduct);
        padId = bus->Plug(kMousePadProduct);
        ASSERT_TRUE(Eventually(
            [&] {
                auto entries = OnLoop([&] { return manager->Entries(); });
                int ready = 0;
                std::lock_guard lock(mutex);
                for (const SelectorEntry& e : entries) {
                    ready += e.visible && e.device && syncs[e.index] > 0 ? 1 : 0;
                }
                return ready == 3;
            },
            10s));
        for (const auto& p : sync->CurrentParticipants()) {
            CTavrenixUSBDevice* d = ParticipantDevice(*p);
            participants[d->Kind()] = p;
            devices[d->Kind()] = d;
        }
        ASSERT_EQ(participants.size(), 3u);
        mouse = devices[kDeviceKindMouse];
        keyboard = dynamic_cast<CTavrenixKeyboardDevice*>(devices[kDeviceKindKeyboard]);
        pad = devices[kDeviceKindMousePad];
        ASSERT_NE(keyboard, nullptr);
    }

    // What the command threads had queued (the applies of a start) has run.
    void Flush() {
        for (auto& [kind, d] : devices) {
            On(d, [] { return 0; });
        }
    }
    void SetLight(CTavrenixUSBDevice* d, const LightState& light) {
        On(d, [&] {
            d->SetLightSettings(light);
            d->SaveProfile();
            return d->LoadLightSettings();
        });
    }
    static bool AllKeysAre(const std::vector<KeyColour>& keys, KeyColour colour) {
        for (const KeyColour& k : keys) {
            if (k != colour) {
                return false;
            }
        }
        return !keys.empty();
    }

    HeadlessEventLoop loop;
    std::unique_ptr<CDeviceManager> manager;
    std::unique_ptr<CSyncLightWorker> sync = std::make_unique<CSyncLightWorker>();
    std::atomic<CDeviceManager*> live{nullptr};
    int listener = -1;
    std::mutex mutex;
    std::map<int, int> syncs;
    emu::DeviceId mouseId = emu::kNoDevice;
    emu::DeviceId keyboardId = emu::kNoDevice;
    emu::DeviceId padId = emu::kNoDevice;
    std::map<int, std::shared_ptr<ILightParticipant>> participants;
    std::map<int, CTavrenixUSBDevice*> devices;
    CTavrenixUSBDevice* mouse = nullptr;
    CTavrenixKeyboardDevice* keyboard = nullptr;
    CTavrenixUSBDevice* pad = nullptr;
};

TEST_F(SyncLightDevicesTest,
       AStartPausesEveryDeviceKeepsTheKeyboardsZoneAndGroupAndLightsAllAlike) {
    StartWithThreeDevices();
    // The keyboard's own bytes beyond the light: zone mode 3 and custom group 2.
    On(keyboard, [&] {
        keyboard->SetZzccMode(3);
        return keyboard->ChooseCustomGroup(2);
    });
    // The pad moved to another profile on its own: its write reads that record first.
    bus->WithFirmware<emu::MousePadFirmware>(
        bus->MainPad(), [](emu::MousePadFirmware& f) { ASSERT_TRUE(f.SelectProfile(2)); });
    SetLight(mouse, LightState{2, 3, 4, 1, 0, 250, 100, 0});  // the mouse's breathing

    ASSERT_EQ(sync->StartSameMode(participants[kDeviceKindMouse]),
              CSyncLightWorker::StartResult::Started);
    Flush();
    const std::map<int, std::uint8_t> effects = {
        {kDeviceKindMouse, 2}, {kDeviceKindKeyboard, 5}, {kDeviceKindMousePad, 2}};
    for (auto& [kind, d] : devices) {
        EXPECT_TRUE(d->CommandChannel().LightPaused()) << kind;
        EXPECT_EQ(d->GetLightSettings(), (LightState{effects.at(kind), 3, 4, 1, 0, 250, 100, 0}))
            << kind;
    }
    const LightInfo info = On(keyboard, [&] { return keyboard->Profile().GetLightInfo(); });
    EXPECT_EQ(info.mode, 5);
    EXPECT_EQ(info.zzccMode, 3);
    EXPECT_EQ(info.customGroup, 2);
    const KeyboardRecord record = On(keyboard, [&] { return keyboard->LastRecord(); });
    EXPECT_EQ(record.bytes[KeyboardRecord::kZzcc], 3);
    EXPECT_EQ(record.bytes[KeyboardRecord::kCustomGroup], 2);

    // One colour on every light of all three at some moment, and the breath moves.
    std::set<std::uint8_t> alphas;
    ASSERT_TRUE(Eventually(
        [&] {
            const auto m = mouse->KeyColours();
            const KeyColour c = m.front();
            if (AllKeysAre(m, c) && AllKeysAre(pad->KeyColours(), c) &&
                AllKeysAre(keyboard->KeyColours(), c) && c.red == 250 && c.green == 100) {
                alphas.insert(c.alpha);
            }
            return alphas.size() >= 3;
        },
        5s));
}

TEST_F(SyncLightDevicesTest, EditsAndAnUnplugWhileTheWorkerDrawsThenEndAllGivesBackEveryLight) {
    StartWithThreeDevices();
    SetLight(keyboard, LightState{4, 4, 4, 1, 0, 0, 0, 0});  // the keyboard's colour cycle
    ASSERT_EQ(sync->StartSameMode(participants[kDeviceKindKeyboard]),
              CSyncLightWorker::StartResult::Started);
    Flush();
    ASSERT_TRUE(Eventually([&] { return sync->Synchronised().size() == 3; }));
    {
        std::vector<std::jthread> threads;
        // The editor on the mouse: its own light again, the change applied on its thread.
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                participants.at(kDeviceKindMouse)->SetLightPaused(false);
                SetLight(mouse, LightState{1, static_cast<std::uint8_t>(i % 5), 4, 1, 0, 9, 9, 9});
            }
        });
        // The keyboard's page reads it meanwhile: it stays synchronised.
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                On(keyboard, [&] { return keyboard->MakeSnapshot().light.effect; });
            }
        });
        threads.emplace_back([&] { ASSERT_TRUE(bus->Unplug(padId)); });
    }
    // The pad is gone from the participants once the manager has seen it go.
    ASSERT_TRUE(Eventually([&] { return sync->CurrentParticipants().size() == 2; }, 5s));
    EXPECT_FALSE(participants[kDeviceKindMouse]->LightPaused());
    const std::uint64_t mouseSteps = mouse->LightStepsRun();
    EXPECT_TRUE(Eventually([&] { return mouse->LightStepsRun() > mouseSteps; }));
    EXPECT_TRUE(keyboard->CommandChannel().LightPaused());
    EXPECT_TRUE(sync->AnySynchronised());
    // Back again, the pad reads its record, which ends its pause: it shows its own light.
    const int syncsBefore = [&] {
        std::lock_guard lock(mutex);
        int n = 0;
        for (auto& [entry, count] : syncs) {
            n += count;
        }
        return n;
    }();
    ASSERT_NE(bus->PlugCable(bus->MainPad()), emu::kNoDevice);
    ASSERT_TRUE(Eventually(
        [&] {
            std::lock_guard lock(mutex);
            int n = 0;
            for (auto& [entry, count] : syncs) {
                n += count;
            }
            return n > syncsBefore && sync->CurrentParticipants().size() == 3;
        },
        5s));
    EXPECT_FALSE(pad->CommandChannel().LightPaused());

    sync->EndAll();
    Flush();
    for (auto& [kind, d] : devices) {
        EXPECT_FALSE(d->CommandChannel().LightPaused()) << kind;
    }
    EXPECT_FALSE(sync->AnySynchronised());
    // The keyboard draws its own colour cycle again.
    const std::uint64_t keyboardSteps = keyboard->LightStepsRun();
    EXPECT_TRUE(Eventually([&] { return keyboard->LightStepsRun() > keyboardSteps + 2; }));
}

}  // namespace
}  // namespace q417::test
