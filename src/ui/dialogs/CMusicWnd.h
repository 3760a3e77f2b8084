#pragma once
// The audio-light style window: tabs "audio_select_tab1" ... "audio_select_tab4" choose the style
// being edited, "audio_r_slider", "audio_g_slider" and "audio_b_slider" set its colour, the
// edits "audio_edit_name1" ... "audio_edit_name4" name the four styles (an emptied edit gets
// the default name "第一组" ... "第四组", shown and kept). "okbtn" closes with 1 and hands the
// edited styles back, the chosen tab as the style in use; "closebtn" (and Escape) with 0.
#include <QString>
#include <array>
#include <optional>

#include "lighting/CAudioStyles.h"
#include "ui/dialogs/CDialogBase.h"
#include "ui/framework/DpiScale.h"

class QAbstractSlider;
class QLabel;
class QLineEdit;
class QPushButton;

namespace q417::ui {

class CMusicWnd : public CDialogBase {
    Q_OBJECT
public:
    // The window starts on style.index; empty names are shown (and kept) as the default names.
    explicit CMusicWnd(const AudioStyle& style, QWidget* owner = nullptr);
    ~CMusicWnd() override;

    // Builds "music.xml"; false when the skin lacks it.
    bool Build();
    // Builds, scales to dpi, centres on the owner and runs modally: the edited styles when
    // "okbtn" closed the window; nothing when it was closed otherwise, could not be built, or
    // another style window is open (that one is raised instead).
    std::optional<AudioStyle> Exec(int dpi = kBaseDpi);
    static bool IsOpen();

    // The styles as edited so far, index = the tab chosen.
    const AudioStyle& Style() const { return style_; }

    void Notify(TNotifyUI& msg) override;

private:
    void SelectStyle(int index);
    void ShowColour();
    void SetComponent(int component, int value);
    // The edit's text as style `index`'s name; an empty one becomes the default name.
    void TakeName(int index);

    AudioStyle style_;
    std::array<QPushButton*, kAudioStyleCount> tabs_{};
    std::array<QLineEdit*, kAudioStyleCount> names_{};
    std::array<QAbstractSlider*, 3> sliders_{};
    std::array<QLabel*, 3> values_{};
    QLabel* preview_ = nullptr;
};

}  // namespace q417::ui
