// The headset's page: its two panels' tick rules, every control name the main window routes
// found in the built page, and edits on the page reaching the stand-in audio library through
// the headset's command thread (a preset, a held slider, the duplicate-name box).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <charconv>
#include <optional>

#include "audio/CConfLib.h"
#include "devices/CTavrenixHS6533Device.h"
#include "emulator/conflib/StandInControl.h"
#include "ui/MainWindowFixture.h"
#include "ui/UiTestUtil.h"
#include "ui/controls/CMagicControlUI.h"
#include "ui/controls/CVoice6533ControlUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/UiNotify.h"
#include "ui/main/CHeadsetPage.h"

namespace q417::ui {
namespace {

using test::PumpUntil;

// Counts the notifications the panels raise (none may come from code).
int g_notifications = 0;
void CountNotification(const TNotifyUI& /*msg*/) {
    ++g_notifications;
}

class HeadsetPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterControls();
        // The layouts are part of the tree: one that cannot be found is a fault, not a skip.
        ASSERT_FALSE(CUiLoader::ResolveLayout(CVoice6533ControlUI::kLayout).isEmpty())
            << "the equaliser panel's layout is missing";
        g_notifications = 0;
        SetNotifyTap(&CountNotification);
    }
    void TearDown() override { SetNotifyTap(nullptr); }

    static std::vector<int> Ticked(const CVoice6533ControlUI& eq) {
        std::vector<int> out;
        for (int n = 1; n <= CVoice6533ControlUI::kPresets; ++n) {
            if (eq.PresetOption(n) && eq.PresetOption(n)->isChecked()) {
                out.push_back(n);
            }
        }
        return out;
    }
    static std::vector<int> Ticked(const CMagicControlUI& voice) {
        std::vector<int> out;
        for (int n = 1; n <= CMagicControlUI::kVoices; ++n) {
            if (voice.VoiceOption(n) && voice.VoiceOption(n)->isChecked()) {
                out.push_back(n);
            }
        }
        return out;
    }
};

TEST_F(HeadsetPanelsTest, EqualiserPresetTicksOneOptionAndOutOfRangeTicksNone) {
    CVoice6533ControlUI eq;
    eq.SelectPreset(2);
    EXPECT_EQ(Ticked(eq), std::vector<int>{2});
    eq.SelectPreset(13);
    EXPECT_EQ(Ticked(eq), std::vector<int>{13});
    EXPECT_EQ(eq.SelectedPreset(), 13);
    for (int outside : {0, 14, -1}) {
        eq.SelectPreset(5);
        eq.SelectPreset(outside);
        EXPECT_TRUE(Ticked(eq).empty()) << outside;
        EXPECT_EQ(eq.SelectedPreset(), 0) << outside;
    }
    EXPECT_EQ(g_notifications, 0);
}

TEST_F(HeadsetPanelsTest, EqualiserSlidersHoldTheirRangesAndAMissingBandReadsMinusOne) {
    CVoice6533ControlUI eq;
    for (int i = 0; i < CVoice6533ControlUI::kBands; ++i) {
        ASSERT_NE(eq.BandSlider(i), nullptr) << i;
        EXPECT_EQ(eq.BandSlider(i)->minimum(), -20) << i;
        EXPECT_EQ(eq.BandSlider(i)->maximum(), 20) << i;
    }
    eq.SetBand(3, -11);
    eq.SetBand(9, 35);  // clamped by the slider, as a value the page should never get
    EXPECT_EQ(eq.Band(3), -11);
    EXPECT_EQ(eq.Band(9), 20);
    EXPECT_EQ(eq.Band(10), -1);
    EXPECT_EQ(eq.Band(-1), -1);
    auto* figure = eq.findChild<QLabel*>("6533_eq_value_3");
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->text(), "-11");

    ASSERT_NE(eq.MicSlider(), nullptr);
    EXPECT_EQ(eq.MicSlider()->maximum(), 100);
    eq.SetMicLevel(37);
    eq.SetMicMuted(true);
    EXPECT_EQ(eq.MicSlider()->value(), 37);
    EXPECT_TRUE(eq.findChild<QAbstractButton*>("6533_MicIn_option")->isChecked());
    EXPECT_EQ(g_notifications, 0);
}

TEST_F(HeadsetPanelsTest, CustomRowTakesNamesAndSelectionWithoutNotifying) {
    CVoice6533ControlUI eq;
    eq.SetCustomLayoutEnabled(true);
    EXPECT_TRUE(eq.CustomLayoutEnabled());
    eq.SetCustomNames({"Night", "Day"}, 1);
    ASSERT_NE(eq.NameCombo(), nullptr);
    EXPECT_EQ(eq.NameCombo()->count(), 2);
    EXPECT_EQ(eq.CustomSelection(), 1);
    eq.SetCustomNames({"Night"}, 4);  // a selection past the list selects none
    EXPECT_EQ(eq.CustomSelection(), -1);
    eq.findChild<QLineEdit*>("custom_eq_name_edit")->setText("  Evening ");
    EXPECT_EQ(eq.NewName(), "Evening");
    eq.SetEqualiserEnabled(false);
    EXPECT_FALSE(eq.CustomLayoutEnabled());
    EXPECT_EQ(g_notifications, 0);
}

TEST_F(HeadsetPanelsTest, VoiceChangerShowsOneVoiceAndItsSwitchGatesTheVoices) {
    CMagicControlUI voice;
    ASSERT_NE(voice.EnableOption(), nullptr);
    voice.SetVoiceChangerOn(true);
    EXPECT_TRUE(voice.VoiceChangerOn());
    EXPECT_TRUE(voice.VoiceLayoutEnabled());
    voice.ShowVoice(3);
    EXPECT_EQ(Ticked(voice), std::vector<int>{3});
    voice.ShowVoice(0);
    EXPECT_TRUE(Ticked(voice).empty());
    voice.ShowVoice(2);
    voice.ShowVoice(5);  // above the four voices: kept as none
    EXPECT_TRUE(Ticked(voice).empty());
    EXPECT_EQ(voice.Voice(), 0);
    voice.SetVoiceChangerOn(false);
    EXPECT_FALSE(voice.VoiceLayoutEnabled());
    EXPECT_EQ(g_notifications, 0);
}

// --- The page in the main window ---------------------------------------------------------------

// The stand-in library the program's loader finds beside this test program.
std::optional<emu::StandInControl> StandIn() {
    for (const std::string& path : CConfLib::CandidatePaths(CConfLib::ExecutableFolder())) {
        if (auto control = emu::StandInControl::Open(path)) {
            return control;
        }
    }
    return std::nullopt;
}

class HeadsetPageTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        standIn_ = StandIn();
        ASSERT_TRUE(standIn_.has_value()) << "no stand-in library beside the test program";
        standIn_->Reset();
        standIn_->SetPresent(true);
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        if (standIn_) {
            standIn_->Reset();
        }
    }

    MainWndOptions Options() const override {
        MainWndOptions options = MainWindowFixture::Options();
        options.extraRowsFile = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/demo_rows.json";
        options.screenWidth = 1920;
        options.screenHeight = 1080;
        return options;
    }

    // Plugs the headset, starts the window and waits for the page to show the library ready.
    CHeadsetPage* ShowHeadset() {
        bus_->Plug(emu::kHeadsetProductId);
        Start();
        CHeadsetPage* page = nullptr;
        PumpUntil([&] {
            for (int e = 0; e < main_->EntryCount(); ++e) {
                CHeadsetPage* p = main_->HeadsetPage(e);
                if (main_->IsEntryVisible(e) && p && p->Synchronised() &&
                    p->Snapshot()->headset->audio.available) {
                    entry_ = e;
                    page = p;
                    return true;
                }
            }
            return false;
        });
        if (page) {
            main_->ShowEntryPage(entry_);
            // The arrival's synchronisation (on a 50 ms timer after the set-up that made the page
            // ready) loads the profile and applies its equaliser again: a band moved before it
            // ran would be put back, as it is for a user who moves one that early. Let it run.
            QTest::qWait(400);
            auto device = main_->Manager().Entries()[static_cast<std::size_t>(entry_)].device;
            device->Call([] { return 0; });
            QCoreApplication::processEvents();
        }
        return page;
    }

    template <class T = QWidget>
    T* Control(CHeadsetPage* page, const QString& name) {
        return page->Widget()->findChild<T*>(name);
    }

    std::optional<std::string> Render(const std::string& property) const {
        return standIn_->Peek(0, 0, property);
    }

    std::optional<emu::StandInControl> standIn_;
    int entry_ = -1;
};

TEST_F(HeadsetPageTest, PageCarriesEveryRoutedControlAndTheHeadsetTabs) {
    CHeadsetPage* page = ShowHeadset();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(main_->SettingsPageCount(entry_), CHeadsetPage::kPageCount);
    QStringList names{
        "hs6533_device_key_light", "DeviceProfileItem",      "LightControlItem",
        "MagicControlItem",        "Voice6533ControlItem",   "custom_eq_option_layout",
        "custom_eq_name_combo",    "custom_eq_name_edit",    "hs_EQ_btn_save",
        "hs_EQ_btn_delete",        "6533_MicIn_option",      "6533_MicIn_slider",
        "6533_MicMoniter_option",  "6533_MicMoniter_slider", "magic_enable_option",
        "magic_option_layout",     "virtual_surround_value"};
    for (int i = 0; i <= 12; ++i) {
        names << QString("light_%1").arg(i);
    }
    for (int n = 1; n <= 13; ++n) {
        names << QString("6533_eq_option_%1").arg(n);
    }
    for (int i = 0; i <= 9; ++i) {
        names << QString("6533_eq_hz_slider_%1").arg(i);
    }
    for (int n = 1; n <= 4; ++n) {
        names << QString("magic_option_%1").arg(n);
    }
    for (const QString& name : names) {
        EXPECT_NE(Control(page, name), nullptr) << name.toStdString();
    }
    EXPECT_EQ(Control(page, "light_13"), nullptr);
    EXPECT_EQ(page->Picture().SpotCount(), 13);
    // Kind 7: the headset's three tabs instead of keys, macros, settings and recoil.
    for (const char* shown : {"6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"}) {
        EXPECT_FALSE(Control(page, shown)->isHidden()) << shown;
    }
    for (const char* hidden : {"key_Op_tab", "macro_Op_tab", "system_Op_tab", "cursor_Op_tab"}) {
        EXPECT_TRUE(Control(page, hidden)->isHidden()) << hidden;
    }
    // A tab shows its function page.
    Control<QAbstractButton>(page, "magic_Op_tab")->click();
    EXPECT_EQ(page->SettingsPageShown(), CHeadsetPage::kVoicePage);
    EXPECT_EQ(Control<QStackedWidget>(page, "hs6533_function_switch")->currentIndex(),
              CHeadsetPage::kVoicePage);
    EXPECT_TRUE(Control<QAbstractButton>(page, "magic_Op_tab")->isChecked());
    EXPECT_FALSE(Control<QAbstractButton>(page, "deng_Op_tab")->isChecked());
}

TEST_F(HeadsetPageTest, PresetAndVoiceEditsReachTheLibraryThroughTheCommandThread) {
    CHeadsetPage* page = ShowHeadset();
    ASSERT_NE(page, nullptr);
    main_->ShowSettingsPage(entry_, CHeadsetPage::kEqualiserPage);
    Control<QAbstractButton>(page, "6533_eq_option_2")->click();
    ASSERT_TRUE(PumpUntil([&] {
        return page->EditsInFlight() == 0 && page->Snapshot()->headset->page.eqOption == 2;
    }));
    const std::vector<std::string> preset2{"7", "11", "6", "-3", "-11", "-1", "6", "13", "6", "13"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Render("EQ_Slider" + std::to_string(i + 1)), preset2[static_cast<std::size_t>(i)])
            << i;
    }
    EXPECT_EQ(Render("Enable_EQ_GFX"), "1");
    EXPECT_EQ(page->Equaliser()->Band(4), -11);
    EXPECT_FALSE(page->Equaliser()->CustomLayoutEnabled());

    // A band moved under a built-in preset: the page shows the custom preset, only that band
    // changes on the headset.
    page->Equaliser()->BandSlider(4)->setValue(3);
    ASSERT_TRUE(PumpUntil([&] {
        return page->EditsInFlight() == 0 && page->Snapshot()->headset->page.eqOption == 13;
    }));
    EXPECT_EQ(Render("EQ_Slider5"), "3");
    EXPECT_EQ(Render("EQ_Slider6"), "-1");
    EXPECT_EQ(page->Equaliser()->SelectedPreset(), 13);
    EXPECT_TRUE(page->Equaliser()->CustomLayoutEnabled());

    // Voice 3 goes out as 2; unticking the chosen voice keeps it chosen.
    Control<QAbstractButton>(page, "magic_enable_option")->click();
    ASSERT_TRUE(PumpUntil([&] { return page->VoiceChanger()->VoiceLayoutEnabled(); }));
    Control<QAbstractButton>(page, "magic_option_3")->click();
    ASSERT_TRUE(PumpUntil([&] {
        return page->EditsInFlight() == 0 && page->Snapshot()->headset->page.voiceOption == 3;
    }));
    EXPECT_EQ(standIn_->Peek(1, 0, "MagicVoice_Selection"), "2");
    Control<QAbstractButton>(page, "magic_option_3")->click();
    EXPECT_TRUE(Control<QAbstractButton>(page, "magic_option_3")->isChecked());
}

TEST_F(HeadsetPageTest, HeldMicSliderSendsItsNewestLevelAndTheReleaseKeepsIt) {
    CHeadsetPage* page = ShowHeadset();
    ASSERT_NE(page, nullptr);
    QSlider* mic = page->Equaliser()->MicSlider();
    ASSERT_NE(mic, nullptr);
    mic->setSliderDown(true);
    for (int level = 10; level <= 60; level += 5) {
        mic->setValue(level);
        SendNotify(mic, notify::kMoveValueChanged, level);
    }
    // However many moves, one write per control is on its way at a time.
    EXPECT_LE(page->EditsInFlight(), 1);
    // A snapshot while the slider is held leaves it where the user has it.
    PumpUntil([&] { return page->EditsInFlight() == 0; });
    EXPECT_EQ(mic->value(), 60);
    mic->setSliderDown(false);  // the release raises the final value
    ASSERT_TRUE(PumpUntil([&] {
        return page->EditsInFlight() == 0 &&
               page->Snapshot()->headset->audio.settings.micInValue == 60;
    }));
    EXPECT_EQ(page->Snapshot()->headset->page.micSlider, 60);
    const std::optional<std::string> scalar = standIn_->Peek(1, 0, "VolumeScalarControl");
    ASSERT_TRUE(scalar.has_value());
    double value = -1;
    std::from_chars(scalar->data(), scalar->data() + scalar->size(), value);
    EXPECT_NEAR(value, 0.6, 1e-4);
}

TEST_F(HeadsetPageTest, SavingUnderAnExistingNameInAnyCaseShowsTheNameBox) {
    CHeadsetPage* page = ShowHeadset();
    ASSERT_NE(page, nullptr);
    main_->ShowSettingsPage(entry_, CHeadsetPage::kEqualiserPage);
    // A moved band opens the custom row.
    page->Equaliser()->BandSlider(0)->setValue(-4);
    ASSERT_TRUE(PumpUntil([&] { return page->Equaliser()->CustomLayoutEnabled(); }));
    auto* name = Control<QLineEdit>(page, "custom_eq_name_edit");
    auto* save = Control<QAbstractButton>(page, "hs_EQ_btn_save");
    name->setText("Night");
    save->click();
    ASSERT_TRUE(PumpUntil([&] { return page->Equaliser()->NameCombo()->count() == 1; }));
    EXPECT_TRUE(name->text().isEmpty());  // a saved name leaves the field for the next one
    EXPECT_TRUE(messages_.empty());

    name->setText("NIGHT");
    save->click();
    ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }));
    EXPECT_EQ(messages_.front(), CResourceManager::GetInstance().Text("message_text_5"));
    EXPECT_EQ(page->Equaliser()->NameCombo()->count(), 1);
    EXPECT_EQ(page->Snapshot()->headset->audio.customNames, std::vector<std::string>{"Night"});

    // A second name is saved and chosen; choosing the first in the list and deleting it leave
    // the second.
    name->setText("Day");
    save->click();
    ASSERT_TRUE(PumpUntil([&] { return page->Equaliser()->NameCombo()->count() == 2; }));
    EXPECT_EQ(page->Equaliser()->CustomSelection(), 1);
    page->Equaliser()->NameCombo()->setCurrentIndex(0);
    ASSERT_TRUE(PumpUntil([&] {
        return page->EditsInFlight() == 0 && page->Snapshot()->headset->page.customSelection == 0;
    }));
    Control<QAbstractButton>(page, "hs_EQ_btn_delete")->click();
    ASSERT_TRUE(PumpUntil([&] {
        return page->EditsInFlight() == 0 &&
               page->Snapshot()->headset->audio.customNames == std::vector<std::string>{"Day"};
    }));
    EXPECT_EQ(page->Equaliser()->NameCombo()->count(), 1);
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(HeadsetPageTest, ASetUpNoticeIsShownOnceHoweverManyRefreshesCarryIt) {
    // The capture endpoint's feature list comes back as junk: the set-up leaves its notice.
    standIn_->SetAnswerFault("GetSupportFeature", StandIn_AnswerJunk);
    CHeadsetPage* page = ShowHeadset();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }));
    EXPECT_EQ(messages_, std::vector<QString>{"UpdateAPOAvailable failed!"});
    // Later refreshes of the same set-up carry the notice again; the box does not come back.
    Control<QAbstractButton>(page, "6533_eq_option_3")->click();
    ASSERT_TRUE(PumpUntil([&] {
        return page->EditsInFlight() == 0 && page->Snapshot()->headset->page.eqOption == 3;
    }));
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(messages_.size(), 1u);
}

}  // namespace
}  // namespace q417::ui
