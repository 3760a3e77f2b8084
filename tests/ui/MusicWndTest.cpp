// The audio-light style window: it opens on the current style, the tabs, sliders and name edits
// edit the styles, "okbtn" hands them back and "closebtn" nothing, an emptied name gets its
// default, and only one window opens at a time. Answered through the modal hook.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "ui/dialogs/CMusicWnd.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/UiNotify.h"

namespace q417::ui {
namespace {

class MusicWndTest : public ::testing::Test {
protected:
    // Language strings are loaded so controls get their texts. TearDown clears the hook, so no
    // later test calls a lambda whose captured locals are gone.
    void SetUp() override {
        ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage("lan_en.xml"));
    }
    void TearDown() override { CWindowBase::SetModalHook({}); }
};

// The current style is index 1, so tab 2 is checked and the sliders show 200,100,50. The empty
// third name exercises its default, and the fourth colour is left default.
AudioStyle Current() {
    AudioStyle s;
    s.index = 1;
    s.names = {"Calm", "Party", "", "Night"};
    s.colours = {AudioStyleColour{1, 2, 3}, AudioStyleColour{200, 100, 50},
                 AudioStyleColour{7, 8, 9}, AudioStyleColour{}};
    return s;
}

// A missing control records a failure and returns null. Click and SliderValue then do nothing or
// give -1.
template <class T>
T* Find(CWindowBase& w, const QString& name) {
    T* control = w.FindControl<T>(name);
    EXPECT_NE(control, nullptr) << name.toStdString();
    return control;
}

void Click(CWindowBase& w, const QString& name) {
    if (auto* button = Find<QPushButton>(w, name)) {
        button->click();
    }
}

int SliderValue(CWindowBase& w, const char* name) {
    auto* slider = Find<QAbstractSlider>(w, name);
    return slider ? slider->value() : -1;
}

TEST_F(MusicWndTest, OpensOnTheCurrentStyleAndHandsBackTheEditedOne) {
    bool tabChecked = false;
    int red = -1, green = -1, blue = -1;
    QString emptyNameShown;
    QSize size;
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        size = w.size();
        tabChecked = Find<QPushButton>(w, "audio_select_tab2")->isChecked() &&
                     !Find<QPushButton>(w, "audio_select_tab1")->isChecked();
        red = SliderValue(w, "audio_r_slider");
        green = SliderValue(w, "audio_g_slider");
        blue = SliderValue(w, "audio_b_slider");
        emptyNameShown = Find<QLineEdit>(w, "audio_edit_name3")->text();

        // Style 4 chosen and coloured, style 1 renamed.
        Click(w, "audio_select_tab4");
        EXPECT_EQ(SliderValue(w, "audio_r_slider"), 0);
        Find<QAbstractSlider>(w, "audio_r_slider")->setValue(10);
        Find<QAbstractSlider>(w, "audio_g_slider")->setValue(0);
        Find<QAbstractSlider>(w, "audio_b_slider")->setValue(200);
        auto* name = Find<QLineEdit>(w, "audio_edit_name1");
        // Leading spaces and the newline are dropped when focus leaves, giving "Chill".
        name->setText("  Chill\n");
        SendNotify(name, notify::kKillFocus);
        Click(w, "okbtn");
        return static_cast<CDialogBase&>(w).Result();
    });
    CMusicWnd wnd(Current());
    const std::optional<AudioStyle> edited = wnd.Exec(144);

    // 369*144/96 is 553 and 276*144/96 is 414 in integer arithmetic, the base size scaled to 144
    // dpi.
    EXPECT_EQ(size, QSize(369 * 144 / 96, 276 * 144 / 96));
    EXPECT_TRUE(tabChecked);
    EXPECT_EQ(red, 200);
    EXPECT_EQ(green, 100);
    EXPECT_EQ(blue, 50);
    EXPECT_EQ(emptyNameShown, QStringLiteral("第三组"));
    ASSERT_TRUE(edited.has_value());
    // The handed-back style has index 3, the chosen fourth tab. Only the edited entries change.
    EXPECT_EQ(edited->index, 3);
    EXPECT_EQ(edited->colours[3], (AudioStyleColour{10, 0, 200}));
    EXPECT_EQ(edited->colours[1], (AudioStyleColour{200, 100, 50}));
    EXPECT_EQ(edited->names[0], "Chill");
    EXPECT_EQ(edited->names[2], "第三组");
    EXPECT_FALSE(CMusicWnd::IsOpen());
}

TEST_F(MusicWndTest, EmptiedNameGetsItsDefaultAndCloseHandsBackNothing) {
    QString shown;
    std::string stored;
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        auto* name = Find<QLineEdit>(w, "audio_edit_name3");
        // An emptied name is replaced when focus leaves, both in the edit and in the stored style,
        // even though it started as "Focus".
        name->setText("");
        SendNotify(name, notify::kKillFocus);
        shown = name->text();
        stored = static_cast<CMusicWnd&>(w).Style().names[2];
        // Clicking the chosen tab again leaves it chosen.
        Click(w, "audio_select_tab2");
        EXPECT_TRUE(Find<QPushButton>(w, "audio_select_tab2")->isChecked());
        Click(w, "closebtn");
        return static_cast<CDialogBase&>(w).Result();
    });
    AudioStyle named = Current();
    named.names[2] = "Focus";
    CMusicWnd wnd(named);
    // closebtn hands back no style.
    EXPECT_FALSE(wnd.Exec().has_value());
    EXPECT_EQ(shown, QStringLiteral("第三组"));
    EXPECT_EQ(stored, "第三组");
}

TEST_F(MusicWndTest, OnlyOneWindowOpensAtATime) {
    int hooks = 0;
    bool secondRefused = false;
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        ++hooks;
        EXPECT_TRUE(CMusicWnd::IsOpen());
        // A second window opened while the first is open returns nothing without reaching the
        // hook, so the hook count stays at 1.
        CMusicWnd second(Current());
        secondRefused = !second.Exec().has_value();
        Click(w, "okbtn");
        return static_cast<CDialogBase&>(w).Result();
    });
    CMusicWnd wnd(Current());
    EXPECT_TRUE(wnd.Exec().has_value());
    EXPECT_EQ(hooks, 1);
    EXPECT_TRUE(secondRefused);
    EXPECT_FALSE(CMusicWnd::IsOpen());
}

}  // namespace
}  // namespace q417::ui
