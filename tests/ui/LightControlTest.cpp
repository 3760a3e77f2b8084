// The lighting editor control built from the real skin on Qt's offscreen platform: its layout,
// the effect list, showing records, the effect rules as the containers show them, the audio
// controls, and which of its changes reach the window as notifications.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSet>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lighting/AudioLightEditor.h"
#include "lighting/EffectLists.h"
#include "lighting/LightEditCommit.h"
#include "platform/Trace.h"
#include "ui/controls/CLightControlUI.h"
#include "ui/controls/RegisterControls.h"
#include "ui/dialogs/CColorPaletteUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/UiNotify.h"

namespace q417::ui {
namespace {

const QString kData = QStringLiteral(Q417_SOURCE_DATA_DIR);
const QString kSkin = kData + "skin/";

// Device kinds passed to SetDeviceKind and ApplyEffectRules; the keyboard and mouse tests below
// show the same effect number giving different group states and direction texts depending on the
// kind.
constexpr int kKeyboard = 1;
constexpr int kMouse = 2;

// Stands in for the device page's window: records every notification.
class NotifyHost : public QWidget, public INotifyUI {
public:
    // Copies every message into received in arrival order, so a test can check both the latest
    // message of a type and that none arrived at all.
    void Notify(TNotifyUI& msg) override { received.push_back(msg); }
    // Walks received from the newest entry backwards, so when a control has sent several messages
    // of one type the test sees the latest; returns nullptr when nothing matches. The pointer
    // points into the vector, so a later notification that grows it can move the element; tests
    // read it before causing more events.
    const TNotifyUI* Last(const char* type, const QString& sender) const {
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (it->Is(type) && it->SenderName() == sender) {
                return &*it;
            }
        }
        return nullptr;
    }
    std::vector<TNotifyUI> received;
};

// Collects the id of every Text element whose wording is not blank after trimming, so an entry
// that exists but holds only whitespace counts as missing. A file that cannot be opened gives an
// empty set, which makes every key check below fail instead of crashing.
QSet<QString> LanguageKeys(const QString& file) {
    QSet<QString> keys;
    QFile f(kSkin + file);
    if (!f.open(QIODevice::ReadOnly)) {
        return keys;
    }
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        // readElementText consumes the element through its end tag, so the loop resumes after it.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Text") {
            const QString id = xml.attributes().value("id").toString();
            if (!xml.readElementText().trimmed().isEmpty()) {
                keys.insert(id);
            }
        }
    }
    return keys;
}

class LightControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resource root is shared by every test in the process; saving it here lets TearDown
        // put it back, including after MissingLayoutLeavesTheDefaults points it at an empty
        // directory.
        savedRoot_ = CUiLoader::ResourceRoot();
        CUiLoader::SetResourceRoot(kSkin);
        RegisterControls();
        // English is loaded again for each test before the control is built, so a language switch
        // in one test (EffectListHidesInvisibleEffects loads lan_cn) does not carry into the next,
        // and the English wordings checked below resolve.
        ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage("lan_en.xml"));
        host_ = std::make_unique<NotifyHost>();
        host_->resize(760, 220);
        // Parented to the host, which the tests below treat as the receiver of the control's
        // notifications.
        control_ = new CLightControlUI(host_.get());
        control_->resize(760, 220);
    }
    void TearDown() override {
        // Resetting the host deletes the control with it before the resource root is restored.
        host_.reset();
        CUiLoader::SetResourceRoot(savedRoot_);
    }

    template <class T>
    T* Find(const QString& name) const {
        // findChild searches the whole child tree recursively and returns nullptr when no child
        // has both the name and the type.
        return control_->findChild<T*>(name);
    }
    // Shown as far as the control goes (the host window itself is not shown).
    bool Shown(const char* name) const {
        // isVisibleTo checks visibility only up to the control, so groups can be tested without
        // showing the host window; a missing widget counts as not shown.
        auto* w = Find<QWidget>(name);
        return w && w->isVisibleTo(control_);
    }
    bool Enabled(const char* name) const {
        // isEnabled is false when any ancestor is disabled, so a disabled group also reports its
        // children as disabled; a missing widget counts as disabled.
        auto* w = Find<QWidget>(name);
        return w && w->isEnabled();
    }
    void FillKeyboardList() {
        EffectLists lists;
        // Loads the keyboard effect names from the default light data; the tests rely on exactly
        // 31 of them, indexes 0 to 30.
        ReloadLightNameLists(lists, 0, (kData + "DefaultData/default_light.json").toStdString(), "",
                             "keyboard");
        ASSERT_EQ(lists.names.size(), 31u);
        QStringList names;
        for (const std::string& n : lists.names) {
            names << QString::fromStdString(n);
        }
        // Rows 0 and 19 are marked invisible so EffectListHidesInvisibleEffects can see them
        // hidden. The last two arguments set the brightness and speed slider maxima, as the slider
        // checks later show (4 here, then 3 and 2).
        lists.visible[19] = false;
        lists.visible[0] = false;
        control_->FillEffectList(names, lists.visible, 4, 4);
    }

    QString savedRoot_;
    std::unique_ptr<NotifyHost> host_;
    CLightControlUI* control_ = nullptr;  // owned by the host
};

TEST_F(LightControlTest, LayoutCarriesEveryNamedControlWithItsTexts) {
    // The groups that the effect rules switch on, off, shown or hidden in the tests below.
    const QStringList widgets = {"lighteffect_layout",
                                 "deng_color_layout",
                                 "colorpallet_layout",
                                 "deng_light_layout",
                                 "deng_speed_layout",
                                 "deng_fx_layout",
                                 "light_color_layout",
                                 "lightcustom_layout",
                                 "light_combo_ZZCCmodeSelectLayout",
                                 "light_combo_AudiomodeSelectLayout",
                                 "light_audiocolor_layout",
                                 "audiocolorpallet_layout"};
    for (const QString& name : widgets) {
        EXPECT_NE(Find<QWidget>(name), nullptr) << name.toStdString();
    }
    EXPECT_NE(Find<QStackedWidget>("light_color_tablayout"), nullptr);
    // Two colour pages: KeyboardRulesSwitchTheGroups expects page 1 for effect 29 and page 0 for
    // effect 2.
    EXPECT_EQ(Find<QStackedWidget>("light_color_tablayout")->count(), 2);
    for (const char* name : {"light_combo_modeSelect", "light_combo_ZZCCmodeSelect",
                             "light_combo_custommodeSelect", "light_combo_audiomodeSelect"}) {
        EXPECT_NE(Find<QComboBox>(name), nullptr) << name;
    }
    // The custom group combo holds ten items numbered from "1", so index 9 reads "10".
    EXPECT_EQ(Find<QComboBox>("light_combo_custommodeSelect")->count(), 10);
    EXPECT_EQ(Find<QComboBox>("light_combo_custommodeSelect")->itemText(9), "10");
    // ShowAudioLight selects the audio mode by index in this combo (mode 3 gives index 3), so it
    // needs an item for each mode.
    EXPECT_EQ(Find<QComboBox>("light_combo_audiomodeSelect")->count(), 7);
    for (const char* name : {"deng_Color_Pallet", "deng_audioColor_Pallet"}) {
        EXPECT_NE(Find<CColorPaletteUI>(name), nullptr) << name;
    }
    for (const char* name : {"deng_light_slider", "deng_speed_slider", "R_light_slider",
                             "G_light_slider", "B_light_slider"}) {
        EXPECT_NE(Find<QSlider>(name), nullptr) << name;
    }
    EXPECT_EQ(Find<QSlider>("G_light_slider")->maximum(), 255);
    QStringList buttons = {"deng_FXL_check",      "deng_FXR_check",          "deng_7color_check",
                           "deng_colordp_btn",    "custom_bright_color_btn", "custom_off_color_btn",
                           "deng_same_mode",      "deng_7audiocolor_check",  "audio_BkColor_check",
                           "audio_FgColor_check", "deng_audiocolordp_btn",   "Close_bkColor_btn",
                           "music_setting_btn",   "audio_capture_check"};
    // Each of the eight swatches must be opaque, all eight distinct (the set ends with 8 entries)
    // and each audio swatch the same as the light swatch at its index.
    QSet<quint32> swatchColours;
    for (int n = 0; n < 8; ++n) {
        buttons << QString("color_option_%1").arg(n) << QString("audiocolor_option_%1").arg(n);
        swatchColours.insert(control_->SwatchColour(n));
        // Colours are 0xAARRGGBB, so shifting by 24 leaves the alpha; 0xFF0AC81E >> 24 is 0xFF.
        EXPECT_EQ(control_->SwatchColour(n) >> 24, 0xFFu) << n;
        EXPECT_EQ(control_->AudioSwatchColour(n), control_->SwatchColour(n)) << n;
    }
    EXPECT_EQ(swatchColours.size(), 8);
    for (const QString& name : buttons) {
        EXPECT_NE(Find<QAbstractButton>(name), nullptr) << name.toStdString();
    }
    for (const char* name : {"deng_edit_R", "deng_edit_G", "deng_edit_B", "deng_audioedit_R",
                             "deng_audioedit_G", "deng_audioedit_B"}) {
        EXPECT_NE(Find<QLineEdit>(name), nullptr) << name;
    }
    for (const char* name : {"R_light_label", "G_light_label", "B_light_label"}) {
        EXPECT_NE(Find<QLabel>(name), nullptr) << name;
    }

    // Every text key of the layout has a wording in both languages.
    const QSet<QString> en = LanguageKeys("lan_en.xml");
    const QSet<QString> cn = LanguageKeys("lan_cn.xml");
    QStringList keys;
    // Keys come from each widget's textid and tooltipid properties and from its
    // semicolon-separated itemids; SkipEmptyParts drops empty pieces, so "a;;b" yields a and b.
    for (QWidget* w : control_->findChildren<QWidget*>()) {
        for (const char* p : {"textid", "tooltipid"}) {
            if (const QString k = w->property(p).toString(); !k.isEmpty()) {
                keys << k;
            }
        }
        keys << w->property("itemids").toString().split(';', Qt::SkipEmptyParts);
    }
    // These direction wordings are put on the direction buttons by code when the effect changes
    // (effect 3 shows "Clockwise"), so no widget property names them and they are added by hand.
    keys << "light_set_clockwise_text"
         << "light_set_anticlockwise_text"
         << "light_set_down_to_up_text"
         << "light_set_up_to_down_text"
         << "light_set_outside_to_inside_text"
         << "light_set_inside_to_outside_text";
    // Guards against a vacuous pass: if the properties were absent, the loop below would check
    // nothing.
    ASSERT_GT(keys.size(), 30);
    for (const QString& k : keys) {
        EXPECT_TRUE(en.contains(k)) << "lan_en.xml lacks " << k.toStdString();
        EXPECT_TRUE(cn.contains(k)) << "lan_cn.xml lacks " << k.toStdString();
    }
    EXPECT_EQ(Find<QAbstractButton>("deng_FXL_check")->text(), "Right to left");
}

TEST_F(LightControlTest, EffectListHidesInvisibleEffects) {
    // Rows 0 and 19 are flagged invisible by the helper.
    FillKeyboardList();
    auto* combo = Find<QComboBox>("light_combo_modeSelect");
    ASSERT_EQ(combo->count(), 31);
    auto* view = qobject_cast<QListView*>(combo->view());
    ASSERT_NE(view, nullptr);
    // Invisible effects stay in the combo (count is still 31) and are only hidden as rows of its
    // popup list, so combo indexes keep matching effect numbers.
    EXPECT_TRUE(view->isRowHidden(0));
    EXPECT_TRUE(view->isRowHidden(19));
    EXPECT_FALSE(view->isRowHidden(1));
    EXPECT_FALSE(view->isRowHidden(30));
    EXPECT_EQ(combo->itemText(5), "Breathing");
    EXPECT_EQ(combo->itemData(5).toString(), "Breathing");
    // Each item carries its name as data as well as text, and a size hint 30 pixels high.
    EXPECT_EQ(combo->itemData(5, Qt::SizeHintRole).toSize().height(), 30);
    EXPECT_EQ(Find<QSlider>("deng_light_slider")->maximum(), 4);

    // A shorter list empties the old one; a language switch translates items that are keys.
    control_->FillEffectList({"light_audio_mode_3", "Static"}, {true}, 3, 2);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Rings");
    EXPECT_FALSE(view->isRowHidden(1));  // no flag: shown
    EXPECT_EQ(Find<QSlider>("deng_light_slider")->maximum(), 3);
    EXPECT_EQ(Find<QSlider>("deng_speed_slider")->maximum(), 2);
    // ReloadText re-reads the texts after the switch: the key-based item takes its lan_cn wording,
    // and "Static", having no key, stays unchanged.
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage("lan_cn.xml"));
    CResourceManager::GetInstance().ReloadText(control_);
    EXPECT_EQ(combo->itemText(0), QString::fromUtf8("光环"));
    EXPECT_EQ(combo->itemText(1), "Static");
}

TEST_F(LightControlTest, ShowLightShowsEveryField) {
    control_->SetDeviceKind(kKeyboard);
    FillKeyboardList();
    LightInfo light;
    // Each field set here is checked below through its own getter or widget.
    light.mode = 5;
    light.brightness = 3;
    light.speed = 1;
    light.direction = 1;
    light.multiColor = 1;
    light.red = 10, light.green = 200, light.blue = 30;
    light.zzccMode = 2;
    light.customGroup = 7;
    control_->ShowLight(light);
    EXPECT_EQ(control_->SelectedEffect(), 5);
    EXPECT_EQ(control_->Brightness(), 3);
    EXPECT_EQ(control_->Speed(), 1);
    EXPECT_EQ(control_->Direction(), 1);
    // Direction works the two checks as a pair: 1 checks FXL and clears FXR, and 0 does the
    // reverse further down.
    EXPECT_TRUE(Find<QAbstractButton>("deng_FXL_check")->isChecked());
    EXPECT_FALSE(Find<QAbstractButton>("deng_FXR_check")->isChecked());
    EXPECT_TRUE(control_->Multicolour());
    EXPECT_EQ(control_->RedText(), "10");
    EXPECT_EQ(control_->GreenText(), "200");
    EXPECT_EQ(control_->BlueText(), "30");
    EXPECT_EQ(control_->ZzccMode(), 2);
    EXPECT_EQ(control_->CustomGroup(), 7);
    // The swatch names the record's colour as #rrggbb: red 10 is 0a, green 200 is c8 and blue 30
    // is 1e, giving "#0ac81e".
    EXPECT_EQ(Find<QWidget>("deng_colordp_btn")->property("swatchColour").toString(), "#0ac81e");
    // The palette works in hue, saturation and value: the colour comes back within a step.
    const QColor shown(static_cast<QRgb>(control_->Colour()));
    EXPECT_NEAR(shown.red(), 10, 3);
    EXPECT_NEAR(shown.green(), 200, 3);
    EXPECT_NEAR(shown.blue(), 30, 3);
    // Whatever the palette rounds, the colour returned is fully opaque.
    EXPECT_EQ(control_->Colour() >> 24, 0xFFu);

    // A second record flips direction and multicolour and moves to effect 6, showing that
    // ShowLight replaces every field rather than only setting ones.
    light.direction = 0;
    light.multiColor = 0;
    light.mode = 6;
    control_->ShowLight(light);
    EXPECT_EQ(control_->Direction(), 0);
    EXPECT_TRUE(Find<QAbstractButton>("deng_FXR_check")->isChecked());
    EXPECT_FALSE(control_->Multicolour());
    EXPECT_EQ(control_->SelectedEffect(), 6);
    EXPECT_FALSE(Enabled("deng_speed_layout"));  // effect 6 has no speed
}

TEST_F(LightControlTest, KeyboardRulesSwitchTheGroups) {
    control_->SetDeviceKind(kKeyboard);
    FillKeyboardList();

    // Effect 17 hides the speed group, shows the ZZCC mode combo and disables the colour layout;
    // effect 1 reverses all three.
    control_->SelectEffect(17);
    EXPECT_FALSE(Shown("deng_speed_layout"));
    EXPECT_TRUE(Shown("light_combo_ZZCCmodeSelectLayout"));
    EXPECT_FALSE(Enabled("light_color_layout"));
    control_->SelectEffect(1);
    EXPECT_TRUE(Shown("deng_speed_layout"));
    EXPECT_TRUE(Enabled("deng_speed_layout"));
    EXPECT_FALSE(Shown("light_combo_ZZCCmodeSelectLayout"));
    EXPECT_TRUE(Enabled("light_color_layout"));
    EXPECT_TRUE(Enabled("deng_color_layout"));
    EXPECT_EQ(Find<QAbstractButton>("deng_FXL_check")->text(), "Right to left");

    // The direction texts follow the effect: effect 1 shows "Right to left", effect 3 switches
    // both buttons to the rotation wording.
    control_->SelectEffect(3);
    EXPECT_EQ(Find<QAbstractButton>("deng_FXL_check")->text(), "Clockwise");
    EXPECT_EQ(Find<QAbstractButton>("deng_FXR_check")->text(), "Anticlockwise");

    // Effect 20 shows the custom layout with colours enabled but disables the seven-colour check.
    control_->SelectEffect(20);
    EXPECT_TRUE(Shown("lightcustom_layout"));
    EXPECT_FALSE(Shown("deng_speed_layout"));
    EXPECT_TRUE(Enabled("deng_color_layout"));
    EXPECT_FALSE(Enabled("deng_7color_check"));

    // Audio effect 29 shows the audio mode combo and switches the colour tab to page 1; effect 2
    // returns it to page 0 and hides both the audio and the custom groups.
    control_->SelectEffect(29);
    EXPECT_TRUE(Shown("light_combo_AudiomodeSelectLayout"));
    EXPECT_EQ(Find<QStackedWidget>("light_color_tablayout")->currentIndex(), 1);
    control_->SelectEffect(2);
    EXPECT_FALSE(Shown("light_combo_AudiomodeSelectLayout"));
    EXPECT_FALSE(Shown("lightcustom_layout"));
    EXPECT_EQ(Find<QStackedWidget>("light_color_tablayout")->currentIndex(), 0);

    // Past the table: everything but the effect combo is off.
    control_->ApplyEffectRules(kKeyboard, 31);
    EXPECT_TRUE(Enabled("lighteffect_layout"));
    for (const char* name : {"deng_7color_check", "deng_color_layout", "colorpallet_layout",
                             "deng_fx_layout", "deng_light_layout", "deng_speed_layout"}) {
        EXPECT_FALSE(Enabled(name)) << name;
    }
}

TEST_F(LightControlTest, MouseEffectThreeEnablesOnlyTheColour) {
    control_->SetDeviceKind(kMouse);
    // An empty visibility vector leaves every row shown, since a row without a flag is shown.
    control_->FillEffectList({"a", "b", "c", "d", "e"}, {}, 4, 4);
    control_->SelectEffect(3);
    EXPECT_TRUE(Enabled("deng_color_layout"));
    EXPECT_TRUE(Enabled("colorpallet_layout"));
    EXPECT_FALSE(Enabled("deng_7color_check"));
    EXPECT_FALSE(Enabled("deng_speed_layout"));
    EXPECT_FALSE(Enabled("deng_fx_layout"));
    EXPECT_TRUE(Enabled("deng_light_layout"));
    // The mouse gives effect 3 vertical direction wording even though the direction group is
    // disabled.
    EXPECT_EQ(Find<QAbstractButton>("deng_FXL_check")->text(), "Bottom to top");
}

TEST_F(LightControlTest, SameModeButtonNeedsTheAllowanceAndTheRule) {
    control_->SetDeviceKind(kKeyboard);
    FillKeyboardList();
    control_->SelectEffect(4);
    // The button needs both the allowance and an effect that has a synchronised form; the
    // allowance starts off.
    EXPECT_FALSE(Shown("deng_same_mode"));  // one device shown
    control_->SetSameModeAllowed(true);
    EXPECT_TRUE(Shown("deng_same_mode"));
    control_->SelectEffect(1);
    EXPECT_FALSE(Shown("deng_same_mode"));  // effect 1 has no synchronised form
    control_->SelectEffect(4);
    // Checking is independent of showing: withdrawing the allowance hides the button even while it
    // is checked.
    control_->SetSameModeChecked(true);
    EXPECT_TRUE(Find<QAbstractButton>("deng_same_mode")->isChecked());
    control_->SetSameModeAllowed(false);
    EXPECT_FALSE(Shown("deng_same_mode"));
}

TEST_F(LightControlTest, TypedComponentShowsTheStoredValue) {
    auto* edit = Find<QLineEdit>("deng_edit_G");
    ASSERT_NE(edit, nullptr);
    // Digits only, three at most.
    QTest::keyClicks(edit, "3a0-09");
    EXPECT_EQ(edit->text(), "300");

    // The window's commit path: the record keeps 255 and the edit shows it.
    LightInfo light;
    light.multiColor = 1;
    // CommitLightEdit clamps 300 to 255 in the record, clears multiColor and returns the text to
    // show; the control is then updated from the record the way the window does it.
    LightEdit typed{.field = LightEditField::TypedGreen,
                    .text = control_->GreenText().toStdString()};
    const LightEditEffect effect = CommitLightEdit(light, typed);
    control_->SetGreenText(QString::fromStdString(effect.shownText));
    // Green sits in bits 8 to 15: 0xFF000000 | (255 << 8) is 0xFF00FF00.
    control_->SetColour(0xFF000000u | (light.green << 8));
    EXPECT_EQ(light.green, 255);
    EXPECT_EQ(light.multiColor, 0);
    EXPECT_EQ(control_->GreenText(), "255");
    EXPECT_EQ((control_->Colour() >> 8) & 0xFF, 255u);

    // The audio edit: "999" stores 255, and showing the stored record replaces the typed text.
    AudioLightInfo audio;
    // colorTypeFlags 1 selects the foreground layer, so component 2 of the audio edits is the
    // foreground blue.
    audio.colorTypeFlags = 1;
    audio.sevenColorFlags = 1;
    control_->ShowAudioLight(audio);
    auto* blue = Find<QLineEdit>("deng_audioedit_B");
    blue->clear();
    // "999" fits the three-digit limit; ParseTypedComponent clamps it to 255 and
    // SetEditedAudioComponent stores it as foreground blue and clears sevenColorFlags.
    QTest::keyClicks(blue, "999");
    const AudioLightInfo stored =
        SetEditedAudioComponent(control_->ReadAudioLight(false), 2,
                                ParseTypedComponent(control_->AudioComponentText(2).toStdString()));
    EXPECT_EQ(stored.fgBlue, 255);
    EXPECT_EQ(stored.sevenColorFlags, 0);
    // Showing the stored record replaces the typed "999" with "255" and clears the seven-colour
    // check.
    control_->ShowAudioLight(stored);
    EXPECT_EQ(control_->AudioComponentText(2), "255");
    EXPECT_FALSE(Find<QAbstractButton>("deng_7audiocolor_check")->isChecked());
}

TEST_F(LightControlTest, AudioRecordShowsItsEditedColour) {
    AudioLightInfo audio;
    audio.audioMode = 3;
    audio.bkRed = 0x11, audio.bkGreen = 0x22, audio.bkBlue = 0x33;
    audio.fgRed = 0xaa, audio.fgGreen = 0xbb, audio.fgBlue = 0xcc;
    audio.sevenColorFlags = 1;
    // colorTypeFlags 0 selects the background layer; with audio mode 3 the colour groups and the
    // seven-colour check are disabled.
    audio.colorTypeFlags = 0;
    control_->ShowAudioLight(audio);
    EXPECT_EQ(Find<QComboBox>("light_combo_audiomodeSelect")->currentIndex(), 3);
    EXPECT_FALSE(Enabled("light_audiocolor_layout"));
    EXPECT_FALSE(Enabled("audiocolorpallet_layout"));
    EXPECT_TRUE(Find<QAbstractButton>("audio_BkColor_check")->isChecked());
    EXPECT_FALSE(Find<QAbstractButton>("audio_FgColor_check")->isChecked());
    EXPECT_FALSE(Enabled("deng_7audiocolor_check"));
    // Component 0 shows the background red, 0x11 = 17, and the swatch shows the background colour
    // 11 22 33.
    EXPECT_EQ(control_->AudioComponentText(0), "17");
    EXPECT_EQ(Find<QWidget>("deng_audiocolordp_btn")->property("swatchColour").toString(),
              "#112233");

    audio.audioMode = 0;
    audio.colorTypeFlags = 1;
    // With mode 0 and the foreground layer the colour groups enable and the seven-colour check
    // follows sevenColorFlags.
    control_->ShowAudioLight(audio);
    EXPECT_TRUE(Enabled("light_audiocolor_layout"));
    EXPECT_TRUE(Enabled("audiocolorpallet_layout"));
    EXPECT_TRUE(Find<QAbstractButton>("audio_FgColor_check")->isChecked());
    EXPECT_FALSE(Find<QAbstractButton>("audio_BkColor_check")->isChecked());
    EXPECT_TRUE(Enabled("deng_7audiocolor_check"));
    EXPECT_TRUE(Find<QAbstractButton>("deng_7audiocolor_check")->isChecked());
    // Component 2 now shows the foreground blue, 0xcc = 204.
    EXPECT_EQ(control_->AudioComponentText(2), "204");

    // Reading back with the colour takes the preview's colour into the foreground.
    const AudioLightInfo read = control_->ReadAudioLight(true);
    // The preview's colour taken into the foreground equals fgRed, fgGreen and fgBlue, so the read
    // record matches the shown one field for field.
    EXPECT_EQ(read, audio);

    // SetLightSliders sets the R, G and B sliders in order, and each label reads its letter, a
    // space and the value.
    control_->SetLightSliders(5, 128, 255);
    EXPECT_EQ(Find<QLabel>("G_light_label")->text(), "G 128");
    EXPECT_EQ(control_->LightSliders(), (std::array<int, 3>{5, 128, 255}));
}

TEST_F(LightControlTest, ValuesFromCodeRaiseNothing) {
    // Every setter and Show method is called in turn; none may send a notification to the host.
    control_->SetDeviceKind(kKeyboard);
    FillKeyboardList();
    LightInfo light;
    light.mode = 29;
    light.direction = 1;
    control_->ShowLight(light);
    light.mode = 5;
    light.direction = 0;
    control_->ShowLight(light);
    control_->SelectEffect(17);
    control_->SetSameModeAllowed(true);
    control_->SetSameModeChecked(true);
    control_->SetBrightness(2);
    control_->SetSpeed(3);
    control_->SetRedText("1");
    control_->SetMulticolour(true);
    control_->SetDirection(1);
    control_->SetColour(0xFF123456u);
    control_->SetZzccMode(1);
    control_->SetCustomGroup(4);
    AudioLightInfo audio;
    audio.colorTypeFlags = 1;
    audio.audioMode = 4;
    control_->ShowAudioLight(audio);
    audio.colorTypeFlags = 0;
    control_->ShowAudioLight(audio);
    control_->SetLightSliders(1, 2, 3);
    control_->SetAudioCapture(true);
    control_->FillEffectList({"x", "y"}, {true, false}, 4, 4);
    // gtest evaluates the streamed message only when the expectation fails, so front() is read
    // only when received is non-empty, and it names the first stray message.
    EXPECT_TRUE(host_->received.empty()) << host_->received.front().sType.toStdString() << " of "
                                         << host_->received.front().SenderName().toStdString();
}

TEST_F(LightControlTest, UserChangesReachTheWindow) {
    control_->SetDeviceKind(kKeyboard);
    FillKeyboardList();
    control_->SelectEffect(1);
    // The host must be shown and exposed so key, mouse and focus events reach the widgets.
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));

    // Changing the combo widget itself, unlike the control's SelectEffect, is reported as
    // kItemSelect with the new index in wParam.
    Find<QComboBox>("light_combo_modeSelect")->setCurrentIndex(6);
    const TNotifyUI* msg = host_->Last(notify::kItemSelect, "light_combo_modeSelect");
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->wParam, 6);

    control_->SelectEffect(1);
    auto* slider = Find<QSlider>("deng_light_slider");
    // SetBrightness is silent, so the only brightness message is the key step from 1 to 2.
    control_->SetBrightness(1);
    QTest::keyClick(slider, Qt::Key_Right);
    msg = host_->Last(notify::kValueChanged, "deng_light_slider");
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->wParam, 2);

    // Clicking the FXR check reports kSelectChanged with wParam 1.
    QTest::mouseClick(Find<QAbstractButton>("deng_FXR_check"), Qt::LeftButton);
    msg = host_->Last(notify::kSelectChanged, "deng_FXR_check");
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->wParam, 1);

    QTest::mouseClick(Find<QAbstractButton>("color_option_3"), Qt::LeftButton);
    EXPECT_NE(host_->Last(notify::kClick, "color_option_3"), nullptr);

    auto* palette = Find<CColorPaletteUI>("deng_Color_Pallet");
    // A press and release inside the palette reports a colour change.
    QTest::mousePress(palette, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseRelease(palette, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_NE(host_->Last(notify::kColorChanged, "deng_Color_Pallet"), nullptr);

    auto* edit = Find<QLineEdit>("deng_edit_B");
    // Focus changes need an active window; moving focus from the B edit to the R edit reports
    // kKillFocus from the B edit.
    host_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get()));
    edit->setFocus();
    Find<QWidget>("deng_edit_R")->setFocus();
    EXPECT_NE(host_->Last(notify::kKillFocus, "deng_edit_B"), nullptr);
}

TEST_F(LightControlTest, MissingLayoutLeavesTheDefaults) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // An empty directory as root means the layout file is missing, so the control has none of its
    // named children.
    CUiLoader::SetResourceRoot(empty.path() + "/");
    std::vector<std::string> traces;
    // The sink captures traces by reference; it is cleared below before any checks and before
    // traces leaves scope.
    SetTraceSink([&](std::string_view line) { traces.emplace_back(line); });
    CLightControlUI bare;
    bare.SetDeviceKind(kKeyboard);
    bare.ShowLight(LightInfo{});
    // Without children the getters return fixed defaults: no effect (-1), opaque black, a zero
    // swatch, no custom group (-1) and brightness 0.
    EXPECT_EQ(bare.SelectedEffect(), -1);
    EXPECT_EQ(bare.Colour(), 0xFF000000u);
    EXPECT_EQ(bare.SwatchColour(0), 0u);
    EXPECT_EQ(bare.CustomGroup(), -1);
    EXPECT_EQ(bare.Brightness(), 0);
    AudioLightInfo audio;
    audio.audioMode = 6;
    bare.ShowAudioLight(audio);
    // With no audio widgets the record shown is returned unchanged, and each missing-control path
    // writes a trace line checked below.
    EXPECT_EQ(bare.ReadAudioLight(true), audio);
    EXPECT_EQ(bare.AudioPaletteColour(), 0xFF000000u);
    SetTraceSink({});
    auto traced = [&](const char* text) {
        return std::find(traces.begin(), traces.end(), text) != traces.end();
    };
    EXPECT_TRUE(traced(" SetAudioLightInfo control is NULL"));
    EXPECT_TRUE(traced("GetAudioLightInfo control is NULL"));
    EXPECT_TRUE(traced("GetLightAudioColor control is NULL"));
}

}  // namespace
}  // namespace q417::ui
