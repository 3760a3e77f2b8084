// The keyboard's and the mouse pad's pages in the main window on the emulated bus: each kind
// gets its own page, the keyboard's settings and per-key colours reach the keyboard's memory,
// a burst of paint clicks loses no key, and the pad's page shows its lights.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <chrono>

#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMousePadDevice.h"
#include "emulator/KeyboardFirmware.h"
#include "ui/MainWindowFixture.h"
#include "ui/UiTestUtil.h"
#include "ui/controls/CDeviceKeyButtonUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/UiNotify.h"
#include "ui/main/CKeyboardPage.h"
#include "ui/main/CMousePadPage.h"

namespace q417::ui {
namespace {

using test::PumpUntil;

class KeyboardPadPagesTest : public test::MainWindowFixture {
protected:
    MainWndOptions Options() const override {
        MainWndOptions options = MainWindowFixture::Options();
        options.extraRowsFile = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/demo_rows.json";
        options.screenWidth = 1920;
        options.screenHeight = 1080;
        return options;
    }

    template <class Page>
    int WaitForEntry(Page* (CMainWnd::*pageOf)(int) const) {
        int found = -1;
        PumpUntil([&] {
            for (int e = 0; e < main_->EntryCount(); ++e) {
                Page* page = (main_.get()->*pageOf)(e);
                if (main_->IsEntryVisible(e) && page && page->Synchronised() &&
                    page->Snapshot()->open) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::shared_ptr<CTavrenixKeyboardDevice> KeyboardOf(int entry) {
        return std::dynamic_pointer_cast<CTavrenixKeyboardDevice>(
            main_->Manager().Entries()[static_cast<std::size_t>(entry)].device);
    }

    std::vector<std::uint8_t> KeyboardBytes(emu::DeviceId kb, bool pages, std::size_t at,
                                            std::size_t n) {
        std::vector<std::uint8_t> out;
        bus_->WithFirmware<emu::KeyboardFirmware>(kb, [&](emu::KeyboardFirmware& fw) {
            auto area = pages ? std::span<const std::uint8_t>(fw.Pages())
                              : std::span<const std::uint8_t>(fw.Memory());
            if (at + n <= area.size()) {
                out.assign(area.begin() + static_cast<std::ptrdiff_t>(at),
                           area.begin() + static_cast<std::ptrdiff_t>(at + n));
            }
        });
        return out;
    }

    std::uint8_t RecordByte(emu::DeviceId kb, std::size_t byte) {
        const auto p = KeyboardBytes(kb, false, 0, 1);
        const auto b = p.empty() ? p : KeyboardBytes(kb, false, 33u * p[0] + byte, 1);
        return b.empty() ? 0xEE : b[0];
    }

    // The light colour a page write left at key k's LED in group g, as "rrggbb".
    QString PageColourOfKey(emu::DeviceId kb, const KeyboardSnapshot& s, int g, int key) {
        const int led = s.keyToLed[static_cast<std::size_t>(key)];
        const auto c = KeyboardBytes(kb, true, 512u * g + 3u * led, 3);
        return c.size() == 3 ? QColor(c[0], c[1], c[2]).name().mid(1) : QString();
    }

    void SetEffect(CTavrenixKeyboardDevice& kb, int effect) {
        kb.Call([&] {
            LightState light = kb.GetLightSettings();
            light.effect = static_cast<std::uint8_t>(effect);
            kb.SetLightSettings(light);
            kb.SaveProfile();
            kb.LoadLightSettings();
            kb.WriteProfileRecord(0, 0, 1, 0, 0);
            kb.RefreshPanel();
            return 0;
        });
    }

    // Starts the window and shows the plugged keyboard's page.
    void ShowKeyboardPage(int* entry, CKeyboardPage** page) {
        Start();
        *entry = WaitForEntry(&CMainWnd::KeyboardPage);
        ASSERT_GE(*entry, 0);
        ASSERT_TRUE(main_->ShowEntryPage(*entry));
        *page = main_->KeyboardPage(*entry);
    }

    template <class T = QWidget>
    T* Control(IDevicePage* page, const QString& name) {
        return page->Widget()->findChild<T*>(name);
    }
};

TEST_F(KeyboardPadPagesTest, EachKindGetsItsOwnPageWithItsSettingsPages) {
    bus_->Plug(kKeyboardCableProduct);
    bus_->Plug(kMousePadProduct);
    Start();
    const int keyboard = WaitForEntry(&CMainWnd::KeyboardPage);
    const int pad = WaitForEntry(&CMainWnd::MousePadPage);
    ASSERT_GE(keyboard, 0);
    ASSERT_GE(pad, 0);
    EXPECT_EQ(main_->MousePage(keyboard), nullptr);
    // Lighting, the keyboard's settings, the key editor and the macro editor.
    EXPECT_EQ(main_->SettingsPageCount(keyboard), 4);
    EXPECT_EQ(main_->SettingsPageCount(pad), 0);
    EXPECT_TRUE(main_->EntrySynchronised(keyboard));
    EXPECT_TRUE(main_->EntrySynchronised(pad));

    // Every key of the picture's grid has its button; keys 126-131 stand in the grid too.
    CKeyboardPage* page = main_->KeyboardPage(keyboard);
    for (int key : {0, 64, 110, 126, 131}) {
        EXPECT_NE(Control<CDeviceKeyButtonUI>(page, QString("key_%1").arg(key)), nullptr) << key;
    }
    EXPECT_EQ(Control(page, "key_132"), nullptr);
    // The keyboard hides the recoil tab; the pad keeps only its lighting tab.
    EXPECT_TRUE(Control(page, "cursor_Op_tab")->isHidden());
    EXPECT_TRUE(Control(main_->MousePadPage(pad), "key_Op_tab")->isHidden());
    for (int n = 0; n < 15; ++n) {
        EXPECT_NE(Control(main_->MousePadPage(pad), QString("light_%1").arg(n)), nullptr) << n;
    }
}

TEST_F(KeyboardPadPagesTest, KeyboardSettingsGoToTheRecordOnlyForWhatTheKeyboardHolds) {
    const emu::DeviceId kb = bus_->Plug(kKeyboardCableProduct);
    int entry = -1;
    CKeyboardPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowKeyboardPage(&entry, &page));
    main_->ShowSettingsPage(entry, CKeyboardPage::kSettingsPage);

    auto* polling = Control<QAbstractButton>(page, "polling_rate_option_3");
    ASSERT_NE(polling, nullptr);
    polling->click();
    EXPECT_TRUE(PumpUntil([&] { return RecordByte(kb, 22) == 3; }));
    auto* winlock = Control<QAbstractButton>(page, "winlockflag_option");
    const bool wasLocked = RecordByte(kb, 21) != 0;
    winlock->click();
    EXPECT_TRUE(PumpUntil([&] { return (RecordByte(kb, 21) != 0) != wasLocked; }));
    ASSERT_TRUE(PumpUntil([&] { return page->EditsInFlight() == 0; }));

    // The delay is the profile's and the label's, never the keyboard's.
    const auto before = KeyboardBytes(kb, false, 0, 34 * 6);
    Control<QAbstractButton>(page, "repeat_delay_check_2")->click();
    EXPECT_TRUE(Control<QLabel>(page, "repeat_delay_time_label1")->text().endsWith("750ms"));
    ASSERT_TRUE(PumpUntil([&] {
        return page->EditsInFlight() == 0 &&
               page->Snapshot()->keyboard->settings.RepeatDelay() == 2;
    }));
    EXPECT_EQ(KeyboardBytes(kb, false, 0, 34 * 6), before);
}

TEST_F(KeyboardPadPagesTest, PaintClicksTintAtOnceAndABurstReachesThePageWhole) {
    const emu::DeviceId kb = bus_->Plug(kKeyboardCableProduct);
    int entry = -1;
    CKeyboardPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowKeyboardPage(&entry, &page));
    auto device = KeyboardOf(entry);

    // Outside the custom effect a click selects the key and paints nothing.
    auto* key64 = Control<CDeviceKeyButtonUI>(page, "key_64");
    ASSERT_NE(key64, nullptr);
    key64->click();
    EXPECT_EQ(page->SelectedKey(), 64);
    EXPECT_TRUE(key64->isChecked());
    EXPECT_FALSE(Control(page, "keyboard_custom_bar")->isEnabled());

    SetEffect(*device, kKeyboardCustomEffect);
    ASSERT_TRUE(PumpUntil([&] { return Control(page, "keyboard_custom_bar")->isEnabled(); }));
    auto* groups = Control<QComboBox>(page, "light_combo_custommodeSelect");
    groups->setCurrentIndex(2);
    ASSERT_TRUE(PumpUntil([&] {
        return page->EditsInFlight() == 0 && page->Snapshot()->keyboard->customGroup == 2;
    }));

    // The picker colour comes from the colour dialog.
    TNotifyUI pick{notify::kClick, Control(page, "custom_picker_color_btn")};
    ASSERT_TRUE(
        page->Handle(pick, [](QColor) { return std::optional<QColor>(QColor(255, 0, 0)); }));
    EXPECT_EQ(page->PickerColour(), QColor(255, 0, 0));

    // Three clicks while the first page write runs: the first tints at once, and every key is
    // on the keyboard in the end (the later two go out together).
    key64->click();
    EXPECT_EQ(key64->LightColour(), 0x0000FFu);
    Control<QAbstractButton>(page, "key_65")->click();
    Control<QAbstractButton>(page, "key_66")->click();
    const KeyboardSnapshot s = *page->Snapshot()->keyboard;
    for (int key : {64, 65, 66}) {
        ASSERT_NE(s.keyToLed[static_cast<std::size_t>(key)], KeyboardSnapshot::kNone) << key;
        EXPECT_TRUE(PumpUntil([&] { return PageColourOfKey(kb, s, 2, key) == "ff0000"; })) << key;
    }
    ASSERT_TRUE(PumpUntil([&] { return page->EditsInFlight() == 0; }));
    // A paint click keeps the selection where it was.
    EXPECT_TRUE(key64->isChecked());
    EXPECT_FALSE(Control<QAbstractButton>(page, "key_65")->isChecked());
}

TEST_F(KeyboardPadPagesTest, ThePadPageShowsItsLightAndItsSummary) {
    bus_->Plug(kMousePadProduct);
    Start();
    const int entry = WaitForEntry(&CMainWnd::MousePadPage);
    ASSERT_GE(entry, 0);
    ASSERT_TRUE(main_->ShowEntryPage(entry));
    main_->Activate();
    CMousePadPage* page = main_->MousePadPage(entry);
    EXPECT_FALSE(Control<QLabel>(page, "light_summary_label")->text().isEmpty());
    // The pad's light worker draws its lights; the picture follows.
    EXPECT_TRUE(PumpUntil([&] {
        for (int n = 0; n < 15; ++n) {
            auto* spot = Control<CDeviceKeyButtonUI>(page, QString("light_%1").arg(n));
            if (spot && spot->IsLightOn()) {
                return true;
            }
        }
        return false;
    }));
}

}  // namespace
}  // namespace q417::ui
