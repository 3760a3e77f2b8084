/*
 * A gtest fixture that gives each test a fresh emulated HID bus and a mouse pad device bound to
 * it, with user data redirected into a temporary folder that SetUp makes and TearDown removes.
 * Tests call MakeDevice or Connect first, then run device methods on the device's own thread
 * through Run. They reach the pad's firmware memory through Memory, Record and Poke, and check its
 * traffic through Frames. Profile files land in the redirected folder, where ProfilePath and
 * ProfileBytes read them back.
 */
#pragma once
// A mouse pad device object wired to the emulated bus, with its profile files in a temporary
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MouseDeviceFixture.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "emulator/EmuTestUtil.h"
#include "emulator/EmulatedHidBus.h"
#include "emulator/MousePadFirmware.h"
#include "platform/FileIo.h"
#include "platform/Folders.h"

namespace q417::test {

class MousePadDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/q417-pad-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The device's profile files then go into this test's own folder, not the real user data
        // folder.
        FolderRedirects redirects;
        redirects.userData = folder_;
        SetFolderRedirects(redirects);
    }

    void TearDown() override {
        // The device is destroyed while the redirect still points at the temporary folder; only
        // then are the redirect cleared and the folder removed, with errors ignored.
        device.reset();
        SetFolderRedirects({});
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    void MakeDevice(DeviceOptions options = {}) {
        // The backend is always replaced by this fixture's bus, so callers can set other options,
        // such as a clock, but never another backend.
        options.backend = bus;
        device = std::make_unique<CTavrenixMousePadDevice>("pad", options);
        device->SetProfileId("2024_05_01_10_00_00_001");
    }

    // Plugs the pad and opens its command interface the way the device manager does.
    void Connect() {
        // A device made earlier with MakeDevice is kept, so a test can choose its options before
        // connecting.
        if (!device) {
            MakeDevice();
        }
        // Plugs the pad directly by its product id rather than through a cable, and remembers its
        // bus id for later path and log lookups.
        emuId = bus->Plug(emu::kMousePadProductId);
        CReportChannel& channel = device->CommandChannel();
        ASSERT_TRUE(channel.InterfaceA().Open(emu::test::PathWith(*bus, emuId, "&col01"), true,
                                              true, true, false));
        channel.SetOpen(true);
        device->SetWireless(false);
        channel.SetPacing({1ms, 1ms});
    }

    // Opens the second collection's path as the pad's notification interface; button presses and
    // raised notifications reach the device only after this returns true.
    bool OpenNotifications() {
        return device->OpenNotificationInterface(emu::test::PathWith(*bus, emuId, "&col02"),
                                                 kDeviceKindMousePad);
    }

    template <class Fn>
    auto Run(Fn fn) {
        // A call that yields no value is recorded as a test failure.
        auto result = device->Call(std::move(fn));
        EXPECT_TRUE(result.has_value());
        return *result;
    }

    // Device memory from offset, as the pad holds it.
    std::vector<uint8_t> Memory(std::size_t offset, std::size_t length) {
        // The requested range must lie inside the firmware's memory.
        std::vector<uint8_t> out;
        bus->WithFirmware<emu::MousePadFirmware>(emuId, [&](emu::MousePadFirmware& f) {
            auto m = f.Memory();
            out.assign(m.begin() + static_cast<std::ptrdiff_t>(offset),
                       m.begin() + static_cast<std::ptrdiff_t>(offset + length));
        });
        return out;
    }
    // Slots are 33 bytes apart but 34 are read, so neighbouring records overlap: Record(2) spans
    // bytes 66 to 99, and Record(0)[0] is byte 0, the current profile number.
    std::vector<uint8_t> Record(int p) { return Memory(static_cast<std::size_t>(p) * 33, 34); }
    void Poke(std::size_t offset, uint8_t value) {
        // Writes straight into firmware memory, not through the device's command channel.
        bus->WithFirmware<emu::MousePadFirmware>(
            emuId, [&](emu::MousePadFirmware& f) { f.Memory()[offset] = value; });
    }
    void SelectProfileOnPad(uint8_t p) {
        // Fails the test if the firmware refuses the profile number.
        bus->WithFirmware<emu::MousePadFirmware>(
            emuId, [&](emu::MousePadFirmware& f) { ASSERT_TRUE(f.SelectProfile(p)); });
    }

    // The frames of one command code in the log, as (length, offset).
    std::vector<std::pair<int, int>> Frames(uint8_t code) {
        // Entries stay in log order, so tests can compare whole read or write sequences such as
        // {1, 0} then {34, 66}.
        std::vector<std::pair<int, int>> out;
        for (const emu::CommandLogEntry& e : bus->CommandLog(emuId)) {
            if (e.code == code) {
                out.emplace_back(e.length, e.offset);
            }
        }
        return out;
    }

    std::string ProfilePath() {
        return WithTrailingSlash(DeviceFolder("MousePad")) + "2024_05_01_10_00_00_001.Json";
    }
    std::string ProfileBytes() {
        // Any status other than Ok yields an empty string, so a missing file and an empty one look
        // alike.
        FileReadResult r = ReadWholeFile(ProfilePath());
        return r.status == ReadStatus::Ok ? r.data : std::string();
    }

    std::shared_ptr<emu::EmulatedHidBus> bus = std::make_shared<emu::EmulatedHidBus>();
    std::unique_ptr<CTavrenixMousePadDevice> device;
    emu::DeviceId emuId = emu::kNoDevice;

private:
    std::string folder_;
};

}  // namespace q417::test
