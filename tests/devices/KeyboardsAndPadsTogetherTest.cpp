// Two keyboards and two mouse pads at once, each with its command thread, light worker and
// notification worker: buttons pressed on every device and edits made from several threads
// land on the device they belong to (the thread-sanitizer build checks the hand-overs).
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "KeyboardDeviceFixture.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "emulator/EmuTestUtil.h"
#include "emulator/MousePadFirmware.h"

namespace q417::test {
namespace {

using namespace std::chrono_literals;

class KeyboardsAndPads : public KeyboardDeviceFixture {
protected:
    void TearDown() override {
        pads.clear();
        KeyboardDeviceFixture::TearDown();
    }

    struct Pad {
        std::unique_ptr<CTavrenixMousePadDevice> device;
        emu::DeviceId id = emu::kNoDevice;
    };

    void AddPad(const std::string& profileId, bool mainPad) {
        DeviceOptions options;
        options.backend = bus;
        Pad pad;
        pad.device = std::make_unique<CTavrenixMousePadDevice>("pad", options);
        pad.device->SetProfileId(profileId);
        pad.id = mainPad ? bus->Plug(emu::kMousePadProductId) : bus->PlugCable(bus->AddPad());
        ASSERT_NE(pad.id, emu::kNoDevice);
        CReportChannel& channel = pad.device->CommandChannel();
        ASSERT_TRUE(channel.InterfaceA().Open(emu::test::PathWith(*bus, pad.id, "&col01"), true,
                                              true, true, false));
        channel.SetOpen(true);
        channel.SetPacing({1ms, 1ms});
        ASSERT_TRUE(pad.device->OpenNotificationInterface(
            emu::test::PathWith(*bus, pad.id, "&col02"), kDeviceKindMousePad));
        pads.push_back(std::move(pad));
    }

    std::uint8_t PadEffectCode(const Pad& pad) {
        std::uint8_t code = 0xEE;
        bus->WithFirmware<emu::MousePadFirmware>(pad.id, [&](emu::MousePadFirmware& f) {
            const std::uint8_t p = f.Memory()[0];
            code = f.Memory()[33u * p + 1];
        });
        return code;
    }

    std::vector<Pad> pads;
};

TEST_F(KeyboardsAndPads, EachDeviceFollowsItsOwnButtonsAndEditsWhileAllRunAtOnce) {
    ConnectCable();
    CTavrenixKeyboardDevice& second = MakeDevice("second");
    const emu::DeviceId secondId = bus->PlugCable(bus->AddKeyboard());
    ASSERT_NE(secondId, emu::kNoDevice);
    Connect(second, secondId, false);
    AddPad("pad_one", true);
    AddPad("pad_two", false);
    ASSERT_EQ(pads.size(), 2u);

    const std::vector<std::pair<CTavrenixKeyboardDevice*, emu::DeviceId>> keyboards{
        {&kb(), emuId}, {&second, secondId}};
    for (auto [k, id] : keyboards) {
        ASSERT_EQ(Run([k] { return k->Synchronise(); }, k), kResultOk);
        ASSERT_TRUE(OpenNotifications(*k, id));
    }
    for (Pad& pad : pads) {
        ASSERT_EQ(pad.device->Call([&] { return pad.device->Synchronise(); }).value_or(0),
                  kResultOk);
    }

    // Every device at once: edits from threads of their own, the devices' own buttons pressed.
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < keyboards.size(); ++i) {
            threads.emplace_back([&, i] {
                auto [k, id] = keyboards[i];
                CTavrenixKeyboardDevice::SettingsEdit edit;
                edit.polling = static_cast<int>(i) + 1;
                EXPECT_EQ(k->Call([&] { return k->EditSettings(edit); }).value_or(0), kResultOk);
                bus->PressButton(id, "key 3");
            });
        }
        for (Pad& pad : pads) {
            threads.emplace_back([&] { bus->PressButton(pad.id, "mode"); });
        }
    }
    // After the edits: a lock toggled on the keyboard while its record is being written would
    // be written over by the host's image (the keyboard has no finer write than the record).
    bus->PressButton(secondId, emu::kKeyboardWinLockButton);

    // Each keyboard holds its own polling code; only the second one's lock was toggled.
    for (std::size_t i = 0; i < keyboards.size(); ++i) {
        auto [k, id] = keyboards[i];
        std::vector<std::uint8_t> record;
        WithKeyboard(
            [&](emu::KeyboardFirmware& f) {
                auto r = f.Record(f.Memory()[0]);
                record.assign(r.begin(), r.end());
            },
            id);
        ASSERT_EQ(record.size(), 34u);
        EXPECT_EQ(record[22], i + 1) << "keyboard " << i;
    }
    EXPECT_TRUE(Eventually(
        [&] { return Run([&] { return second.GetKeyboardSettings().WinFlag(); }, &second) == 1; }));
    EXPECT_EQ(Run([&] { return kb().GetKeyboardSettings().WinFlag(); }), 0);
    // Each pad re-reads its own record after its mode button (half a second later).
    for (Pad& pad : pads) {
        const std::uint8_t code = PadEffectCode(pad);
        EXPECT_TRUE(Eventually(
            [&] {
                // The pad's effect codes are the host's effect indexes.
                auto summary = pad.device->Call([&] { return pad.device->Summary(); });
                return summary && summary->effect == code;
            },
            3s));
    }
    for (Pad& pad : pads) {
        EXPECT_TRUE(pad.device->LightWorkerRunning());
    }
    // All of them stop with their workers running.
    pads.clear();
    devices.clear();
}

}  // namespace
}  // namespace q417::test
