// The lighting editor in the main window on the emulated bus: every device page hosts it, its
// changes reach the device's record, a drag keeps one write in flight, and "deng_same_mode"
// follows the number of devices shown and starts synchronised lighting.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include "devices/CCompanionHub.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "transport/Commands.h"
#include "ui/MainWindowFixture.h"
#include "ui/UiTestUtil.h"
#include "ui/controls/CLightControlUI.h"
#include "ui/framework/UiNotify.h"
#include "ui/main/CKeyboardPage.h"
#include "ui/main/CLightServices.h"
#include "ui/main/CMousePadPage.h"

namespace q417::ui {
namespace {

using test::PumpUntil;

class LightingWindowTest : public test::MainWindowFixture {
protected:
    MainWndOptions Options() const override {
        MainWndOptions options = MainWindowFixture::Options();
        // Extra rows and a 1920x1080 screen are set for every test of this fixture.
        options.extraRowsFile = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/demo_rows.json";
        options.screenWidth = 1920;
        options.screenHeight = 1080;
        return options;
    }

    // The first visible entry of a kind whose page shows its device's state.
    int WaitForKind(int kind) {
        // Scans entries in order and returns the first visible one whose page is synchronised with
        // an open device of the kind, or -1 if PumpUntil gives up first.
        int found = -1;
        PumpUntil([&] {
            for (int e = 0; e < main_->EntryCount(); ++e) {
                IDevicePage* page = main_->Page(e);
                if (main_->IsEntryVisible(e) && page && page->Synchronised() &&
                    page->Snapshot()->open && page->Snapshot()->kind == kind) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::shared_ptr<CTavrenixUSBDevice> DeviceOf(int entry) {
        // Uses the page's entry number as the index into the manager's entries.
        return main_->Manager().Entries()[static_cast<std::size_t>(entry)].device;
    }

    template <class T = QWidget>
    T* Control(int entry, const QString& name) {
        return main_->Page(entry)->Widget()->findChild<T*>(name);
    }

    // Sends a notification as the control would.
    void Send(QWidget* control, const char* type, int wParam = 0) {
        // ASSERT inside a helper returns only from the helper, so a missing control fails the test
        // while its body carries on.
        ASSERT_NE(control, nullptr);
        SendNotify(control, QString::fromLatin1(type), wParam);
    }

    bool Idle(int entry) {
        // A page that is not a CDevicePageBase counts as busy.
        auto* page = dynamic_cast<CDevicePageBase*>(main_->Page(entry));
        return page && page->EditsInFlight() == 0;
    }

    int RecordWrites(emu::DeviceId id) {
        int n = 0;
        // Counts only memory writes in the bus log, the cost of sending a record.
        for (const emu::CommandLogEntry& e : bus_->CommandLog(id)) {
            n += e.code == kCmdWriteMemory ? 1 : 0;
        }
        return n;
    }
};

TEST_F(LightingWindowTest, EveryPageHostsTheEditorAndTheMouseGainsItsLightingTab) {
    bus_->Plug(kMouseCableProduct);
    bus_->Plug(kKeyboardCableProduct);
    bus_->Plug(kMousePadProduct);
    Start();
    const int mouse = WaitForKind(kDeviceKindMouse);
    const int keyboard = WaitForKind(kDeviceKindKeyboard);
    const int pad = WaitForKind(kDeviceKindMousePad);
    ASSERT_GE(mouse, 0);
    ASSERT_GE(keyboard, 0);
    ASSERT_GE(pad, 0);
    // Each page's editor must come to show the effect held in its device's snapshot.
    for (int e : {mouse, keyboard, pad}) {
        CLightControlUI* editor = main_->Page(e)->LightControl();
        ASSERT_NE(editor, nullptr) << e;
        // The effect list is the device's, and the editor shows the device's effect.
        EXPECT_TRUE(PumpUntil([&] {
            return editor->SelectedEffect() == main_->Page(e)->Snapshot()->light.effect;
        })) << e;
    }
    ASSERT_TRUE(main_->ShowEntryPage(mouse));
    // The mouse page has a lighting tab button; showing the lighting page shows the editor and
    // hides the mouse settings layout.
    auto* tab = Control<QAbstractButton>(mouse, "deng_Op_tab");
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->isHidden());
    ASSERT_TRUE(main_->ShowLightingPage(mouse));
    EXPECT_FALSE(main_->Page(mouse)->LightControl()->isHidden());
    EXPECT_TRUE(Control(mouse, "mouse_device_seting_layout")->isHidden());
    // Another tab brings the performance settings back.
    main_->Page(mouse)->SelectPage(8);
    EXPECT_TRUE(main_->Page(mouse)->LightControl()->isHidden());
    EXPECT_FALSE(Control(mouse, "mouse_device_seting_layout")->isHidden());
}

TEST_F(LightingWindowTest, ATypedComponentIsClampedShownAndWritten) {
    bus_->Plug(kMouseCableProduct);
    Start();
    const int mouse = WaitForKind(kDeviceKindMouse);
    ASSERT_GE(mouse, 0);
    ASSERT_TRUE(main_->ShowLightingPage(mouse));
    auto* green = Control<QLineEdit>(mouse, "deng_edit_G");
    ASSERT_NE(green, nullptr);
    // The kill-focus path clamps at once, "300" showing "255", before the record reaches the
    // device with multicolour cleared and the green byte at 0xFF.
    green->setText("300");
    Send(green, notify::kKillFocus);
    EXPECT_EQ(green->text(), "255");
    ASSERT_TRUE(
        PumpUntil([&] { return Idle(mouse) && DeviceOf(mouse)->GetLightSettings().green == 255; }));
    EXPECT_EQ(DeviceOf(mouse)->GetLightSettings().multiColour, 0);
    EXPECT_EQ(main_->Page(mouse)->LightControl()->Colour() & 0x00FF00u, 0x00FF00u);
    // Letters and a sign never wrap into a byte.
    green->setText("-5");
    Send(green, notify::kKillFocus);
    EXPECT_EQ(green->text(), "0");
    EXPECT_TRUE(
        PumpUntil([&] { return Idle(mouse) && DeviceOf(mouse)->GetLightSettings().green == 0; }));
}

TEST_F(LightingWindowTest, ASliderDragKeepsOneWriteInFlight) {
    const emu::DeviceId id = bus_->Plug(kMouseCableProduct);
    Start();
    const int mouse = WaitForKind(kDeviceKindMouse);
    ASSERT_GE(mouse, 0);
    ASSERT_TRUE(main_->ShowLightingPage(mouse));
    auto* brightness = Control<QSlider>(mouse, "deng_light_slider");
    ASSERT_NE(brightness, nullptr);

    // What one change costs on the wire.
    ASSERT_TRUE(PumpUntil([&] { return Idle(mouse); }));
    bus_->ClearCommandLog(id);
    Send(brightness, notify::kValueChanged, 1);
    ASSERT_TRUE(PumpUntil(
        [&] { return Idle(mouse) && DeviceOf(mouse)->GetLightSettings().brightness == 1; }));
    const int one = RecordWrites(id);
    ASSERT_GT(one, 0);

    // A drag of 100 steps: the last value wins, and at most three records go out.
    bus_->ClearCommandLog(id);
    // 100 move steps cycling 0 to 4, then a final 3; however many moves arrive, the writes stay
    // within three single changes.
    for (int i = 0; i < 100; ++i) {
        Send(brightness, notify::kMoveValueChanged, i % 5);
    }
    Send(brightness, notify::kValueChanged, 3);
    ASSERT_TRUE(PumpUntil(
        [&] { return Idle(mouse) && DeviceOf(mouse)->GetLightSettings().brightness == 3; }));
    EXPECT_LE(RecordWrites(id), 3 * one);
}

TEST_F(LightingWindowTest, SameModeFollowsTheShownDevicesAndKeepsThemInStep) {
    const emu::DeviceId keyboardId = bus_->Plug(kKeyboardCableProduct);
    Start();
    const int keyboard = WaitForKind(kDeviceKindKeyboard);
    ASSERT_GE(keyboard, 0);
    ASSERT_TRUE(main_->ShowEntryPage(keyboard));
    CLightControlUI* editor = main_->Page(keyboard)->LightControl();
    ASSERT_NE(editor, nullptr);
    auto* same = Control<QAbstractButton>(keyboard, "deng_same_mode");
    ASSERT_NE(same, nullptr);

    // Effect 4 (colour cycle) has a counterpart on every kind, but one device is alone.
    Send(Control(keyboard, "light_combo_modeSelect"), notify::kItemSelect, 4);
    ASSERT_TRUE(PumpUntil(
        [&] { return Idle(keyboard) && DeviceOf(keyboard)->GetLightSettings().effect == 4; }));
    EXPECT_FALSE(editor->SameModeAllowed());
    EXPECT_TRUE(same->isHidden());

    // A second device shown: the button appears on the keyboard at effect 4.
    const emu::DeviceId mouseId = bus_->Plug(kMouseCableProduct);
    const int mouse = WaitForKind(kDeviceKindMouse);
    ASSERT_GE(mouse, 0);
    ASSERT_TRUE(PumpUntil([&] { return editor->SameModeAllowed(); }));
    EXPECT_FALSE(same->isHidden());

    Send(same, notify::kClick);
    // The mouse takes the colour cycle's counterpart and both devices rest their own light.
    EXPECT_TRUE(PumpUntil([&] {
        return DeviceOf(mouse)->GetLightSettings().effect == 1 &&
               DeviceOf(mouse)->CommandChannel().LightPaused() &&
               DeviceOf(keyboard)->CommandChannel().LightPaused();
    }));
    EXPECT_TRUE(main_->LightServices()->Sync().AnySynchronised());

    // The mouse goes: fewer than two devices, and the keyboard runs its own light again.
    bus_->Unplug(mouseId);
    EXPECT_TRUE(PumpUntil([&] { return !editor->SameModeAllowed(); }));
    EXPECT_TRUE(PumpUntil([&] { return !DeviceOf(keyboard)->CommandChannel().LightPaused(); }));
    EXPECT_TRUE(same->isHidden());
    (void)keyboardId;
}

TEST_F(LightingWindowTest, AnEffectWithoutCounterpartStartsNothing) {
    bus_->Plug(kKeyboardCableProduct);
    bus_->Plug(kMouseCableProduct);
    Start();
    const int keyboard = WaitForKind(kDeviceKindKeyboard);
    const int mouse = WaitForKind(kDeviceKindMouse);
    ASSERT_GE(keyboard, 0);
    ASSERT_GE(mouse, 0);
    ASSERT_TRUE(main_->ShowEntryPage(keyboard));
    // Effect 7 has no counterpart on the mouse, so the click below must change nothing.
    Send(Control(keyboard, "light_combo_modeSelect"), notify::kItemSelect, 7);
    ASSERT_TRUE(PumpUntil(
        [&] { return Idle(keyboard) && DeviceOf(keyboard)->GetLightSettings().effect == 7; }));
    const LightState mouseBefore = DeviceOf(mouse)->GetLightSettings();
    Send(Control(keyboard, "deng_same_mode"), notify::kClick);
    // An always-false condition makes PumpUntil simply pump events for 200 ms; its result is
    // ignored.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(DeviceOf(mouse)->GetLightSettings(), mouseBefore);
    EXPECT_FALSE(DeviceOf(mouse)->CommandChannel().LightPaused());
    EXPECT_FALSE(main_->LightServices()->Sync().AnySynchronised());
}

TEST_F(LightingWindowTest, AmbientLightShowsTheStyleColourThenTheSliders) {
    bus_->Plug(kKeyboardCableProduct);
    Start();
    const int keyboard = WaitForKind(kDeviceKindKeyboard);
    ASSERT_GE(keyboard, 0);
    // True when any key's colour equals the given red, green and blue exactly.
    auto hasColour = [&](int r, int g, int b) {
        for (const KeyColour& c : DeviceOf(keyboard)->KeyColours()) {
            if (c.red == r && c.green == g && c.blue == b) {
                return true;
            }
        }
        return false;
    };
    // No companion and no sound: effect 30 shows the current style's colour (the template's
    // first style), not black.
    Send(Control(keyboard, "light_combo_modeSelect"), notify::kItemSelect, kKeyboardAmbientEffect);
    const AudioStyleColour style = main_->LightServices()->Style().CurrentColour();
    EXPECT_TRUE(PumpUntil([&] { return hasColour(style.red, style.green, style.blue); }));
    // Moved sliders replace the style's colour.
    Send(Control(keyboard, "R_light_slider"), notify::kValueChanged, 10);
    Send(Control(keyboard, "G_light_slider"), notify::kValueChanged, 20);
    Send(Control(keyboard, "B_light_slider"), notify::kValueChanged, 30);
    EXPECT_TRUE(PumpUntil([&] { return hasColour(10, 20, 30); }));
}

TEST_F(LightingWindowTest, OnlyAKeyboardsResetResetsTheAudioStyles) {
    bus_->Plug(kMouseCableProduct);
    bus_->Plug(kKeyboardCableProduct);
    Start();
    const int mouse = WaitForKind(kDeviceKindMouse);
    const int keyboard = WaitForKind(kDeviceKindKeyboard);
    ASSERT_GE(mouse, 0);
    ASSERT_GE(keyboard, 0);
    CLightServices* light = main_->LightServices();
    // A style stored with index 2 and a new name; only a keyboard's reset must restore index 0 and
    // the name.
    AudioStyle mine = light->Style();
    mine.index = 2;
    mine.names[2] = "Mine";
    light->StoreStyle(mine);
    // Only keyboards draw with the styles: a mouse's reset leaves them.
    main_->OnDeviceReset(mouse);
    EXPECT_EQ(light->Style().names[2], "Mine");
    main_->OnDeviceReset(keyboard);
    EXPECT_NE(light->Style().names[2], "Mine");
    EXPECT_EQ(light->Style().index, 0);
}

TEST_F(LightingWindowTest, TheAudioSlidersShowTheirValueInEveryEditor) {
    bus_->Plug(kKeyboardCableProduct);
    bus_->Plug(kMousePadProduct);
    Start();
    const int keyboard = WaitForKind(kDeviceKindKeyboard);
    const int pad = WaitForKind(kDeviceKindMousePad);
    ASSERT_GE(keyboard, 0);
    ASSERT_GE(pad, 0);
    // The G slider is index 1; its value is kept by the light services and shown in the pad's
    // editor as "G 77".
    Send(Control(keyboard, "G_light_slider"), notify::kValueChanged, 77);
    EXPECT_EQ(main_->LightServices()->LightSlider(1), 77);
    EXPECT_EQ(main_->Page(pad)->LightControl()->LightSliders()[1], 77);
    auto* label = Control<QLabel>(pad, "G_light_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "G 77");
}

}  // namespace
}  // namespace q417::ui

namespace q417::ui {
namespace {

class GameLightWindowTest : public test::MainWindowFixture {};

// The user's own light choice wins over a game effect waiting to be undone, and the window's
// light-control button is the hub's: a click while a companion holds the lighting takes it back.
TEST_F(GameLightWindowTest, AUserLightEditEndsThePendingRestoreAndTheButtonClearsHolds) {
    bus_->PlugWiredMouse();
    Start();
    CMousePage* page = WaitForMousePage();
    ASSERT_NE(page, nullptr);
    const int mouse = page->Entry();
    CCompanionHub* hub = main_->CompanionHub();
    ASSERT_NE(hub, nullptr);
    auto device = main_->Manager().Entries()[static_cast<std::size_t>(mouse)].device;
    // The game effect is applied and a restore is pending; a user effect choice then ends that
    // pending restore.
    ASSERT_TRUE(PumpUntil([&] { return hub->Game(0, 3) == GameLightResult::Applied; }));
    EXPECT_TRUE(hub->RestorePending(mouse));
    ASSERT_TRUE(PumpUntil([&] { return device->GetLightSettings().effect == 3; }));

    SendNotify(page->Widget()->findChild<QWidget*>("light_combo_modeSelect"),
               QString::fromLatin1(notify::kItemSelect), 5);
    EXPECT_FALSE(hub->RestorePending(mouse));
    EXPECT_TRUE(PumpUntil([&] { return device->GetLightSettings().effect == 5; }));

    // While a holder has taken the lighting the device's control is 0 and the button reads "off";
    // the click clears all holds, the button reads "on" and the device returns to 1.
    EXPECT_TRUE(hub->TakeLightControl(":1.42"));
    ASSERT_TRUE(PumpUntil([&] { return device->LightControl() == 0; }));
    auto* button = main_->FindControl<QAbstractButton>("control_light_status");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("lighting").toString(), "off");
    SendNotify(button, QString::fromLatin1(notify::kClick));
    EXPECT_TRUE(hub->LightControl());
    EXPECT_EQ(hub->HolderCount(), 0U);
    EXPECT_EQ(button->property("lighting").toString(), "on");
    EXPECT_TRUE(PumpUntil([&] { return device->LightControl() == 1; }));
}

}  // namespace
}  // namespace q417::ui
