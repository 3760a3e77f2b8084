// The device manager with the keyboard, mouse pad and headset rows appended (the demo's rows):
// which device object and option row each kind gets, a keyboard reached through its receiver
// alone, a keyboard's own reset request, and a headset's interfaces coming and going.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "MouseDeviceFixture.h"
#include "devices/CDeviceManager.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "devices/DeviceTables.h"
#include "platform/HeadlessEventLoop.h"

namespace q417::test {
namespace {

// The option rows: exact rows first, a row of vendor and product 0 for anything else of its kind.
static_assert(FindOptionRow(0x4A1D, 0x7101, 2, 0) == 0);
// A vendor and product found in no exact row, with kind 2, falls through to row 1, the catch-all
// whose vendor and product are 0.
static_assert(FindOptionRow(0x1234, 0x5678, 2, 0) == 1);
static_assert(FindOptionRow(0x4A1D, 0x7401, 1, 0) == 2);
static_assert(FindOptionRow(0x4A1D, 0x7201, 3, 0) == 3);
static_assert(FindOptionRow(0x4A1D, 0x7299, 3, 0) == -1);  // no catch-all row for pads
// The vendor, product and kind that find row 2 above find nothing once the fourth argument is 1,
// so that argument also takes part in the match.
static_assert(FindOptionRow(0x4A1D, 0x7401, 1, 1) == -1);
// The headset's rows (the demo's) carry kind 7, which finds its own option row.
static_assert(FindOptionRow(0x5B2E, 0x7301, 7, 0) == 4);

// Reads a whole file as raw bytes, so the profile file can be compared before and after a reset.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Adds an event loop and a device manager to the mouse fixture, driven through the fixture's bus.
// The manager is made, used and destroyed only on the loop thread, so every read of its entries
// goes through OnLoop.
class DeviceManagerKindsTest : public MouseDeviceFixture {
protected:
    void SetUp() override {
        MouseDeviceFixture::SetUp();
        // The loop must be running before StartManager, which posts the manager's construction to
        // it and waits.
        ASSERT_TRUE(loop.Start());
    }
    // Undoes StartManager in reverse order: the bus stops calling the listener, the listener's
    // pointer is cleared, and the manager is destroyed on the loop thread before the loop stops.
    void TearDown() override {
        if (listener >= 0) {
            bus->RemoveChangeListener(listener);
        }
        // Cleared before the manager is destroyed, so a listener call still under way finds null
        // rather than a manager being torn down.
        live.store(nullptr);
        loop.PostAndWait([&] { manager.reset(); });
        loop.Stop(std::chrono::seconds(2));
        MouseDeviceFixture::TearDown();
    }
    void StartManager() {
        DeviceManagerOptions options;
        options.backend = bus;
        options.pollInterval = 100ms;
        options.extraRowsFile = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/demo_rows.json";
        options.deviceOptions.defaultDataFolder = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData";
        // Construction and Start both run on the loop thread; Start fills the warning text, which
        // the assertion prints if it fails.
        loop.PostAndWait([&] {
            manager = std::make_unique<CDeviceManager>(loop, options);
            std::string warning;
            ASSERT_TRUE(manager->Start(&warning)) << warning;
        });
        // Published only after Start has run, so the listener never reaches a manager that is not
        // yet started.
        live.store(manager.get());
        // Each change on the bus calls Wake on the live manager, if there is one; the returned id
        // lets TearDown remove this listener.
        listener = bus->AddChangeListener([this] {
            if (CDeviceManager* m = live.load()) {
                m->Wake();
            }
        });
    }
    // Runs fn on the loop thread and returns its result. The optional holds result types that have
    // no default constructor and is filled by the time PostAndWait returns.
    template <class Fn>
    auto OnLoop(Fn fn) {
        std::optional<std::invoke_result_t<Fn&>> result;
        loop.PostAndWait([&] { result = fn(); });
        return *result;
    }
    // The first visible entry of a selector kind, or -1.
    int VisibleEntryOfKind(int kind) {
        return OnLoop([&] {
            for (const SelectorEntry& e : manager->Entries()) {
                if (e.kind == kind && e.visible) {
                    // DeviceOf indexes Entries() with this value, so the tests take an entry's
                    // index to be its position in the list.
                    return e.index;
                }
            }
            return -1;
        });
    }
    bool WaitForEntry(int kind, int* entry) {
        // Polls for up to 5 s; each try overwrites *entry, so a timeout leaves it at -1.
        return Eventually([&] { return (*entry = VisibleEntryOfKind(kind)) >= 0; }, 5s);
    }
    std::shared_ptr<CTavrenixUSBDevice> DeviceOf(int entry) {
        // The shared pointer is copied out on the loop thread, so the device object stays alive
        // while the test calls it directly.
        return OnLoop([&] { return manager->Entries()[static_cast<std::size_t>(entry)].device; });
    }

    HeadlessEventLoop loop;
    std::unique_ptr<CDeviceManager> manager;
    // Atomic because the bus listener reads it while TearDown clears it.
    std::atomic<CDeviceManager*> live{nullptr};
    // -1 means no listener was added, so TearDown has nothing to remove.
    int listener = -1;
};

TEST_F(DeviceManagerKindsTest, KeyboardAndPadGetTheirOwnObjectsRowsAndLightCounts) {
    StartManager();
    // Both devices go onto the bus before either entry is awaited, and each kind must then show
    // its own visible entry.
    ASSERT_NE(bus->Plug(kKeyboardCableProduct), emu::kNoDevice);
    ASSERT_NE(bus->Plug(kMousePadProduct), emu::kNoDevice);
    int keyboard = -1;
    int pad = -1;
    ASSERT_TRUE(WaitForEntry(kDeviceKindKeyboard, &keyboard));
    ASSERT_TRUE(WaitForEntry(kDeviceKindMousePad, &pad));

    auto kb = DeviceOf(keyboard);
    // The cast checks that the manager built the keyboard's own class rather than a plain device.
    ASSERT_NE(dynamic_cast<CTavrenixKeyboardDevice*>(kb.get()), nullptr);
    EXPECT_EQ(kb->KeyColours().size(), kKeyboardLedCount);
    // The keyboard takes option row 2 and the pad below takes row 3, the exact rows checked in the
    // static_asserts for their products.
    EXPECT_EQ(OnLoop([&] { return manager->Entries()[std::size_t(keyboard)].optionRow; }), 2);
    EXPECT_EQ(kb->DeviceName(), "keyboard");

    auto p = DeviceOf(pad);
    ASSERT_NE(dynamic_cast<CTavrenixMousePadDevice*>(p.get()), nullptr);
    EXPECT_EQ(p->KeyColours().size(), kMousePadLedCount);
    EXPECT_EQ(OnLoop([&] { return manager->Entries()[std::size_t(pad)].optionRow; }), 3);
}

TEST_F(DeviceManagerKindsTest, KeyboardOnItsReceiverAloneIsTheKeyboardOfItsCable) {
    StartManager();
    ASSERT_NE(bus->Plug(kKeyboardReceiverProduct), emu::kNoDevice);
    int entry = -1;
    ASSERT_TRUE(WaitForEntry(kDeviceKindKeyboard, &entry));
    auto kb = DeviceOf(entry);
    ASSERT_NE(dynamic_cast<CTavrenixKeyboardDevice*>(kb.get()), nullptr);
    // With only the receiver present, the keyboard reports itself wireless.
    EXPECT_TRUE(Eventually([&] { return kb->IsWireless(); }));
    // The entry stands for the keyboard, so the cable plugged later takes the same entry.
    ASSERT_NE(bus->Plug(kKeyboardCableProduct), emu::kNoDevice);
    // kb is the object fetched before the cable came, so its turning wired shows that the cable
    // joined the existing device instead of making a new one.
    EXPECT_TRUE(Eventually([&] { return !kb->IsWireless(); }, 5s));
    // Counts keyboard entries whether visible or not; a separate entry for the cable would make
    // this 2.
    EXPECT_EQ(OnLoop([&] {
                  int n = 0;
                  for (const SelectorEntry& e : manager->Entries()) {
                      n += e.kind == kDeviceKindKeyboard ? 1 : 0;
                  }
                  return n;
              }),
              1);
}

TEST_F(DeviceManagerKindsTest, TheKeyboardsResetKeyResetsItsProfileFileFromTheTemplate) {
    StartManager();
    const emu::DeviceId cable = bus->Plug(kKeyboardCableProduct);
    ASSERT_NE(cable, emu::kNoDevice);
    int entry = -1;
    ASSERT_TRUE(WaitForEntry(kDeviceKindKeyboard, &entry));
    auto* kb = dynamic_cast<CTavrenixKeyboardDevice*>(DeviceOf(entry).get());
    ASSERT_NE(kb, nullptr);
    // The edit is made only once the keyboard's light worker runs, waiting up to 5 s for it.
    ASSERT_TRUE(Eventually([&] { return kb->LightWorkerRunning(); }, 5s));

    // A setting the template does not hold, saved in the profile.
    CTavrenixKeyboardDevice::SettingsEdit edit;
    edit.repeat = 29;
    // Call returns an optional; value_or(0) turns a call that did not run into a failure, and 1 is
    // the success that EditSettings reports.
    ASSERT_EQ(kb->Call([&] { return kb->EditSettings(edit); }).value_or(0), 1);
    // The profile label serves as the path of the profile file read below.
    const std::string path = *kb->Call([&] { return kb->GetProfileLabel(); });
    ASSERT_EQ(kb->Call([&] { return int(kb->GetKeyboardSettings().Repeat()); }).value_or(0), 29);
    // The file's bytes with repeat 29 saved, to be compared after the reset.
    const std::string edited = ReadAll(path);

    // Presses the cable's emulated reset button; a returned value means the bus took the press.
    ASSERT_TRUE(bus->PressButton(cable, "reset").has_value());
    EXPECT_TRUE(Eventually(
        [&] { return kb->Call([&] { return int(kb->GetKeyboardSettings().Repeat()); }) != 29; },
        5s));
    // The reset rewrote the file on disk, not only the settings held in memory.
    EXPECT_NE(ReadAll(path), edited);
    // The request flag is cleared once the reset has been handled.
    EXPECT_FALSE(*kb->Call([&] { return kb->ResetRequested(); }));
}

TEST_F(DeviceManagerKindsTest, AHeadsetComingAndGoingBesideThePadLeavesThePadAlone) {
    StartManager();
    ASSERT_NE(bus->Plug(kMousePadProduct), emu::kNoDevice);
    // The headset is plugged right after the pad; the pad's entry is awaited first and must
    // outlast every headset change below.
    emu::DeviceId headset = bus->Plug(emu::kHeadsetProductId);
    ASSERT_NE(headset, emu::kNoDevice);
    int pad = -1;
    ASSERT_TRUE(WaitForEntry(kDeviceKindMousePad, &pad));
    // The slots of the headset's rows (kind 7) that the handled events left occupied.
    auto headsetSlotsShown = [&] {
        return OnLoop([&] {
            int n = 0;
            for (std::size_t i = 0; i < manager->Slots().Size(); ++i) {
                // A slot counts only when its row is of the headset's kind and the manager shows a
                // path in it.
                n +=
                    manager->Slots().Row(i)->kind == kKindHeadset && !manager->ShownPath(i).empty();
            }
            return n;
        });
    };
    // Whatever the manager makes of kind 7, it is the headset's own option row and nothing else.
    auto entriesFitTheirKinds = [&] {
        return OnLoop([&] {
            int pads = 0;
            bool fit = true;
            for (const SelectorEntry& e : manager->Entries()) {
                pads += e.kind == kDeviceKindMousePad;
                if (e.kind == kDeviceKindHeadset) {
                    // Every headset entry must use option row 4, the row the static_assert finds
                    // for kind 7, and carry the name HD.
                    fit = fit && e.optionRow == 4 && e.name == "HD";
                }
            }
            // Exactly one pad entry, whatever the headset did.
            return fit && pads == 1;
        });
    };
    // Two headset slots shown means both of its interfaces are handled.
    ASSERT_TRUE(Eventually([&] { return headsetSlotsShown() == 2; }, 5s));
    EXPECT_TRUE(entriesFitTheirKinds());

    // Two rounds of unplug and replug: each time the headset's slots drop to 0 and return to 2,
    // while the pad keeps the same entry index.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(bus->Unplug(headset));
        ASSERT_TRUE(Eventually([&] { return headsetSlotsShown() == 0; }, 5s));
        EXPECT_EQ(VisibleEntryOfKind(kDeviceKindMousePad), pad);
        // A replug gives a new id, which the next round unplugs.
        headset = bus->Plug(emu::kHeadsetProductId);
        ASSERT_NE(headset, emu::kNoDevice);
        ASSERT_TRUE(Eventually([&] { return headsetSlotsShown() == 2; }, 5s));
        EXPECT_TRUE(entriesFitTheirKinds());
    }
    // The pad still answers: its synchronisation runs on.
    auto p = DeviceOf(pad);
    // The pad's entry is still visible after all the headset rounds.
    EXPECT_EQ(OnLoop([&] { return manager->Entries()[std::size_t(pad)].visible; }), true);
    EXPECT_TRUE(Eventually([&] { return p->CommandChannel().IsOpen() != 0; }));
}

}  // namespace
}  // namespace q417::test
