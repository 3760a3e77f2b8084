// The Emulator window's keyboard and mouse pad: plugging, the keyboard receiver's link, and the
// buttons, through the window's own widgets where the user would click.
#include <gtest/gtest.h>

#include <QColor>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include "emulator/DemoBus.h"
#include "emulator/HeadsetFirmware.h"
#include "emulator/KeyboardFirmware.h"
#include "emulator/MousePadFirmware.h"
#include "ui/demo/CEmulatorWnd.h"

namespace q417::ui {
namespace {

TEST(EmulatorWndDevices, KeyboardAndPadButtonsDriveTheirFirmware) {
    auto bus = emu::MakeDemoBus();
    CEmulatorWnd wnd(bus);
    // The keyboard row starts with the wired keyboard plugged and its receiver row empty, so every
    // button below reaches the keyboard over the cable.
    ASSERT_EQ(wnd.PlugCount(), 7);  // the headset is the last plug
    const emu::DeviceId keyboard = wnd.DeviceAt(CEmulatorWnd::kKeyboard);
    ASSERT_NE(keyboard, emu::kNoDevice);
    EXPECT_EQ(bus->ProductOf(keyboard), emu::kWiredKeyboardProductId);
    EXPECT_EQ(wnd.DeviceAt(CEmulatorWnd::kKeyboardReceiver), emu::kNoDevice);
    ASSERT_NE(wnd.DeviceAt(CEmulatorWnd::kPad), emu::kNoDevice);

    auto* winlock = wnd.findChild<QPushButton*>("emu_keyboard_winlock_btn");
    auto* profile = wnd.findChild<QPushButton*>("emu_keyboard_profile_btn");
    auto* key = wnd.findChild<QPushButton*>("emu_keyboard_key_btn");
    auto* position = wnd.findChild<QSpinBox*>("emu_keyboard_key_position");
    auto* mode = wnd.findChild<QPushButton*>("emu_pad_mode_btn");
    ASSERT_TRUE(winlock && profile && key && position && mode);
    ASSERT_NE(wnd.findChild<QPushButton*>("emu_keyboard_reset_btn"), nullptr);
    ASSERT_NE(wnd.findChild<QPushButton*>("emu_pad_profile_btn"), nullptr);
    // The mouse's buttons keep their names.
    ASSERT_NE(wnd.findChild<QPushButton*>("emu_dpi_btn"), nullptr);

    // current starts at 9, a value no read below expects, so a readKeyboard call whose callback
    // never ran fails the checks instead of passing on the initial value.
    uint8_t lock = 0;
    uint8_t current = 9;
    auto readKeyboard = [&] {
        bus->WithFirmware<emu::KeyboardFirmware>(bus->MainKeyboard(),
                                                 [&](emu::KeyboardFirmware& k) {
                                                     current = k.CurrentProfile();
                                                     lock = k.Record(current)[emu::kbrec::kWinLock];
                                                 });
    };
    // Profile is clicked before winlock, so the lock is written into the record of the profile
    // just selected, which readKeyboard then reads.
    profile->click();
    winlock->click();
    readKeyboard();
    EXPECT_EQ(current, 1);
    EXPECT_EQ(lock, 1);
    // With the key position at 64, the status line must carry both figures after the key press.
    position->setValue(64);
    key->click();
    EXPECT_TRUE(wnd.StatusText().contains("0x0540")) << wnd.StatusText().toStdString();
    EXPECT_TRUE(wnd.StatusText().contains("0x0640")) << wnd.StatusText().toStdString();
    // The reset restores profile 0 and clears that record's lock byte, checked through the same
    // record lookup.
    EXPECT_TRUE(wnd.PressKeyboardButton(std::string(emu::kKeyboardResetButton)));
    readKeyboard();
    EXPECT_EQ(current, 0);
    EXPECT_EQ(lock, 0);

    uint8_t effect = 0;
    auto padEffect = [&] {
        bus->WithFirmware<emu::MousePadFirmware>(
            bus->MainPad(), [&](emu::MousePadFirmware& p) { effect = p.Record(0)[1]; });
        return effect;
    };
    const uint8_t before = padEffect();
    mode->click();
    // Each mode click advances the effect by one and wraps after 8, so an effect of 8 becomes 0.
    EXPECT_EQ(padEffect(), (before + 1) % 9);
}

TEST(EmulatorWndDevices, KeyboardReceiverPlugsAndItsLinkDecidesWhetherTheKeyboardIsReached) {
    auto bus = emu::MakeDemoBus();
    CEmulatorWnd wnd(bus);
    // The keyboard starts plugged, so this toggle pulls the cable.
    ASSERT_TRUE(wnd.TogglePlug(CEmulatorWnd::kKeyboard));  // cable out
    EXPECT_FALSE(wnd.PressKey(3));                         // nothing reaches it
    ASSERT_TRUE(wnd.TogglePlug(CEmulatorWnd::kKeyboardReceiver));
    const emu::DeviceId receiver = wnd.DeviceAt(CEmulatorWnd::kKeyboardReceiver);
    // The receiver shares the main keyboard's firmware, which is why key presses reach the
    // keyboard again once it is plugged.
    EXPECT_EQ(bus->FirmwareOf(receiver), bus->MainKeyboard());
    EXPECT_EQ(bus->LinkUp(receiver), true);
    EXPECT_TRUE(wnd.PressKey(3));
    // With the link dropped, the keyboard's buttons are disabled and button presses are refused,
    // while the receiver itself stays plugged.
    ASSERT_TRUE(wnd.ToggleLink(CEmulatorWnd::kKeyboardReceiver));
    EXPECT_EQ(bus->LinkUp(receiver), false);
    auto* winlock = wnd.findChild<QPushButton*>("emu_keyboard_winlock_btn");
    ASSERT_NE(winlock, nullptr);
    EXPECT_FALSE(winlock->isEnabled());
    EXPECT_FALSE(wnd.PressKeyboardButton("profile"));
    // The mouse's receiver row keeps its own link.
    EXPECT_EQ(bus->LinkUp(wnd.DeviceAt(CEmulatorWnd::kReceiver)), true);
    // The pad starts plugged, so this toggle unplugs it and its buttons then have nothing to
    // reach.
    ASSERT_TRUE(wnd.TogglePlug(CEmulatorWnd::kPad));
    EXPECT_FALSE(wnd.PressPadButton("mode"));
}

TEST(EmulatorWndDevices, HeadsetRowPlugsAndItsStripsShowEachTargetsLastWholeFrame) {
    auto bus = emu::MakeDemoBus();
    CEmulatorWnd wnd(bus);
    ASSERT_NE(wnd.DeviceAt(CEmulatorWnd::kHeadset), emu::kNoDevice);
    EXPECT_EQ(bus->ProductOf(wnd.DeviceAt(CEmulatorWnd::kHeadset)), emu::kHeadsetProductId);
    ASSERT_NE(wnd.findChild<QWidget*>("emu_headset_22"), nullptr);
    ASSERT_NE(wnd.findChild<QWidget*>("emu_headset_44"), nullptr);
    // Before any frame arrives, target 0's lights read black. Light 13 and target 2 are out of
    // range and read nullopt, so each target has lights 0 to 12.
    wnd.RefreshStream();
    EXPECT_EQ(wnd.HeadsetSwatch(0, 12), QColor(0, 0, 0));  // unlit until a frame comes
    EXPECT_EQ(wnd.HeadsetSwatch(1, 13), std::nullopt);
    EXPECT_EQ(wnd.HeadsetSwatch(2, 0), std::nullopt);

    // A whole frame on 0x22 only (red 200 on lights 0-6, blue 90 on 7-12): 0x44 stays as it was.
    auto write = [&](uint8_t target, uint8_t reg, uint8_t value) {
        // The report layout is: byte 0 is 0xFF, byte 1 the target, byte 2 the register, and bytes
        // 4 to 10 carry the value for seven lights.
        std::vector<uint8_t> report(17, 0);
        report[0] = 0xFF;
        report[1] = target;
        report[2] = reg;
        std::fill(report.begin() + 4, report.begin() + 11, value);
        bus->WithFirmware<emu::HeadsetFirmware>(bus->MainHeadset(), [&](emu::HeadsetFirmware& h) {
            h.OutputReport(0, 1, report, emu::OutputPath::SetReport);
        });
    };
    // Six registers are written, 0xAA through 0xAF. Only the first and last carry a value, and the
    // loop ends when reg reaches 0xB0.
    for (uint8_t reg = 0xAA; reg <= 0xAF; ++reg) {
        write(0x22, reg, reg == 0xAA ? 200 : reg == 0xAF ? 90 : 0);
    }
    wnd.RefreshStream();
    EXPECT_EQ(wnd.HeadsetSwatch(0, 0), QColor(200, 0, 0));
    EXPECT_EQ(wnd.HeadsetSwatch(0, 12), QColor(0, 0, 90));
    EXPECT_EQ(wnd.HeadsetSwatch(1, 0), QColor(0, 0, 0));
    // The counts line: whole frames on 0x22 and 0x44, then the reports received.
    QStringList figures;
    // Word boundaries keep hex labels such as 0x22 from matching, since x and the digits are all
    // word characters, so only the plain counts are collected.
    const QRegularExpression number("\\b\\d+\\b");
    for (auto it = number.globalMatch(wnd.HeadsetText()); it.hasNext();) {
        figures << it.next().captured();
    }
    // The six writes form one whole frame on 0x22 and none on 0x44.
    EXPECT_EQ(figures, (QStringList{"1", "0", "6"})) << wnd.HeadsetText().toStdString();

    // The first toggle unplugs the headset and the second plugs it back in, giving the row a new
    // device.
    ASSERT_TRUE(wnd.TogglePlug(CEmulatorWnd::kHeadset));
    EXPECT_EQ(wnd.DeviceAt(CEmulatorWnd::kHeadset), emu::kNoDevice);
    ASSERT_TRUE(wnd.TogglePlug(CEmulatorWnd::kHeadset));
    EXPECT_NE(wnd.DeviceAt(CEmulatorWnd::kHeadset), emu::kNoDevice);
}

}  // namespace
}  // namespace q417::ui
