/*
 * Gives each test a fresh folder under /tmp as the user-data redirect, so every profile file a
 * keyboard object writes lands there and is removed on tear-down. Keyboard objects live in
 * `devices`; the first one made is the default for kb(), Run and ConnectCable. Connect opens a
 * device's command interface on the shared emulated bus, after which Run passes calls to the
 * device's Call, and Record, Page and Frames read the firmware and command log of `emuId` back.
 * ConnectCable or Connect therefore has to run before the helpers that read `emuId` or the
 * wireless flag.
 */
#pragma once
// A keyboard device object wired to the emulated bus, with its profile files in a temporary
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MouseDeviceFixture.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "emulator/KeyboardFirmware.h"

namespace q417::test {

class KeyboardDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so after the call `pattern` holds the created
        // folder's name; a null result stops the test before any redirect is set.
        char pattern[] = "/tmp/q417-keyboard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        FolderRedirects redirects;
        redirects.userData = folder_;
        SetFolderRedirects(redirects);
    }

    void TearDown() override {
        // Devices are destroyed first, while the redirect still points at the temporary folder;
        // the error_code form of remove_all keeps a failed removal from throwing.
        devices.clear();
        SetFolderRedirects({});
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Each call appends another object, so only the first one made is what kb() and the defaulted
    // helpers use.
    CTavrenixKeyboardDevice& MakeDevice(const std::string& profileId = "kb_profile") {
        DeviceOptions options;
        options.backend = bus;
        devices.push_back(std::make_unique<CTavrenixKeyboardDevice>("keyboard", options));
        devices.back()->SetProfileId(profileId);
        return *devices.back();
    }

    // Opens the command interface of `id` the way the device manager does.
    void Connect(CTavrenixKeyboardDevice& kb, emu::DeviceId id, bool wireless) {
        CReportChannel& channel = kb.CommandChannel();
        // A wireless keyboard is reached through the channel's second interface, a cabled one
        // through its first.
        CHidInterface& hid = wireless ? channel.InterfaceB() : channel.InterfaceA();
        ASSERT_TRUE(hid.Open(emu::test::PathWith(*bus, id, "&col05"), true, true, true, false));
        channel.SetOpen(true);
        // OpenNotifications later picks the notification kind from this flag, so Connect has to
        // run first.
        kb.SetWireless(wireless);
        channel.SetPacing({1ms, 1ms});
    }

    // The notification path differs from the command path only in its suffix, on the same emulated
    // device.
    bool OpenNotifications(CTavrenixKeyboardDevice& kb, emu::DeviceId id) {
        return kb.OpenNotificationInterface(
            emu::test::PathWith(*bus, id, "&mi_01&col03"),
            kb.IsWireless() ? kKindKeyboardReceiver : kKindKeyboardCable);
    }

    // The main keyboard by cable, as `kb` (made when absent).
    void ConnectCable() {
        // A device is made only when none exists; each call plugs a new cable keyboard and
        // overwrites `emuId`.
        if (devices.empty()) {
            MakeDevice();
        }
        emuId = bus->Plug(kKeyboardCableProduct);
        ASSERT_NE(emuId, emu::kNoDevice);
        Connect(*devices.front(), emuId, false);
    }

    CTavrenixKeyboardDevice& kb() { return *devices.front(); }

    template <class Fn>
    auto Run(Fn fn, CTavrenixKeyboardDevice* on = nullptr) {
        // With no `on` the first device runs `fn`; a Call that returns nothing is recorded as a
        // non-fatal failure.
        auto result = (on != nullptr ? on : devices.front().get())->Call(std::move(fn));
        EXPECT_TRUE(result.has_value());
        return *result;
    }

    template <class Fn>
    void WithKeyboard(Fn fn, emu::DeviceId id = emu::kNoDevice) {
        // The test stops if WithFirmware reports false for that id; the lambda is wrapped because
        // WithFirmware takes a std::function.
        ASSERT_TRUE(bus->WithFirmware<emu::KeyboardFirmware>(
            id == emu::kNoDevice ? emuId : id, std::function<void(emu::KeyboardFirmware&)>(fn)));
    }

    // Copies record `p` out, so the test can compare it after the firmware has changed again.
    std::vector<uint8_t> Record(int p) {
        std::vector<uint8_t> r;
        WithKeyboard([&](emu::KeyboardFirmware& f) {
            auto rec = f.Record(static_cast<std::size_t>(p));
            r.assign(rec.begin(), rec.end());
        });
        return r;
    }

    std::vector<uint8_t> Page(int g) {
        std::vector<uint8_t> r;
        WithKeyboard([&](emu::KeyboardFirmware& f) {
            auto page = f.Page(static_cast<std::size_t>(g));
            r.assign(page.begin(), page.end());
        });
        return r;
    }

    // Frames of the log with that command code.
    std::vector<emu::CommandLogEntry> Frames(uint8_t code) {
        std::vector<emu::CommandLogEntry> out;
        // Only `emuId`'s log is searched, so frames sent to a second keyboard are not counted.
        for (const auto& e : bus->CommandLog(emuId)) {
            if (e.code == code) {
                out.push_back(e);
            }
        }
        return out;
    }

    std::string ProfileFile(CTavrenixKeyboardDevice& on) {
        // The label is used as the profile file's path; a file that cannot be opened reads as an
        // empty string.
        const std::string path = Run([&] { return on.GetProfileLabel(); }, &on);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The same bus is both the backend handed to every device and the handle tests use to plug
    // devices and inject faults.
    std::shared_ptr<emu::EmulatedHidBus> bus = std::make_shared<emu::EmulatedHidBus>();
    std::vector<std::unique_ptr<CTavrenixKeyboardDevice>> devices;
    emu::DeviceId emuId = emu::kNoDevice;

private:
    std::string folder_;
};

}  // namespace q417::test
