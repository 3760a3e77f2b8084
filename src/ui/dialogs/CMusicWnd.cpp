/*
 * The audio-light style dialog: it works on a normalised copy of the given style, fills empty
 * names with defaults, and Build finds its tabs, name edits, RGB sliders, value labels and preview
 * by object name in "music.xml". Exec lets only one such window run at a time through a shared
 * guarded pointer, and returns the edited copy only when "okbtn" finished it with 1. Notify sends
 * tab clicks to SelectStyle, edit focus loss or Return to TakeName, and slider moves to
 * SetComponent. Each change is written into style_ and redrawn by ShowColour.
 */
#include "ui/dialogs/CMusicWnd.h"

#include <QAbstractSlider>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "ui/framework/Silent.h"

namespace q417::ui {
namespace {

constexpr std::array<const char*, 3> kSliderNames{"audio_r_slider", "audio_g_slider",
                                                  "audio_b_slider"};
constexpr std::array<const char*, 3> kValueNames{"audio_r_value", "audio_g_value", "audio_b_value"};

// The one style window open now (null when none).
QPointer<CMusicWnd>& OpenWindow() {
    // QPointer clears itself when the window is destroyed, so IsOpen stays right even if a window
    // dies before Exec resets this.
    static QPointer<CMusicWnd> open;
    return open;
}

QString TabName(int index) {
    // Object names count from 1: index 0 gives "audio_select_tab1".
    return QStringLiteral("audio_select_tab%1").arg(index + 1);
}

QString NameEditName(int index) {
    return QStringLiteral("audio_edit_name%1").arg(index + 1);
}

// Component 0, 1, 2: red, green, blue.
std::uint8_t& Component(AudioStyleColour& colour, int component) {
    // Any component other than 0 or 1 picks blue.
    return component == 0 ? colour.red : component == 1 ? colour.green : colour.blue;
}

std::uint8_t Component(const AudioStyleColour& colour, int component) {
    return component == 0 ? colour.red : component == 1 ? colour.green : colour.blue;
}

}  // namespace

CMusicWnd::CMusicWnd(const AudioStyle& style, QWidget* owner)
    : CDialogBase(owner), style_(NormalisedAudioStyle(style)) {
    setObjectName("MusicWnd");
    setWindowTitle("MusicWnd");
    // Defaults are filled in here, before Build, so the edits show them and Exec hands them back.
    for (int i = 0; i < kAudioStyleCount; ++i) {
        std::string& name = style_.names[static_cast<std::size_t>(i)];
        if (name.empty()) {
            name = DefaultAudioStyleName(i);
        }
    }
}

CMusicWnd::~CMusicWnd() = default;

bool CMusicWnd::IsOpen() {
    return !OpenWindow().isNull();
}

bool CMusicWnd::Build() {
    if (!Create("music.xml")) {
        return false;
    }
    if (auto* caption = FindControl<QWidget>("music_caption")) {
        SetCaptionControl(caption);
    }
    for (int i = 0; i < kAudioStyleCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        tabs_[slot] = FindControl<QPushButton>(TabName(i));
        if (tabs_[slot]) {
            tabs_[slot]->setCheckable(true);
        }
        names_[slot] = FindControl<QLineEdit>(NameEditName(i));
        if (names_[slot]) {
            names_[slot]->setMaxLength(static_cast<int>(kAudioStyleNameMaxChars));
            SilentSetText(names_[slot], QString::fromStdString(style_.names[slot]));
        }
    }
    // Sliders and value labels pair by position with the name tables: 0 red, 1 green, 2 blue.
    for (std::size_t c = 0; c < sliders_.size(); ++c) {
        sliders_[c] = FindControl<QAbstractSlider>(kSliderNames[c]);
        SilentSetRange(sliders_[c], 0, 255);
        values_[c] = FindControl<QLabel>(kValueNames[c]);
    }
    preview_ = FindControl<QLabel>("audio_colour_preview");
    // Checks the starting tab and loads its colour into the sliders, labels and preview.
    SelectStyle(style_.index);
    return true;
}

std::optional<AudioStyle> CMusicWnd::Exec(int dpi) {
    // A second Exec while a window is open only brings that window forward and returns nothing.
    if (QPointer<CMusicWnd>& open = OpenWindow(); open) {
        open->raise();
        open->activateWindow();
        return std::nullopt;
    }
    // A non-null Root means the skin is already built, so a repeated Exec does not build again.
    if (!Root() && !Build()) {
        return std::nullopt;
    }
    OpenWindow() = this;
    SetDpi(ValidDpi(dpi, "MUSIC_WND DPI SET ERROR"));
    // Runs after SetDpi because the preview's stylesheet sizes are scaled by Dpi().
    ShowColour();  // the preview's corner radius follows the scale
    AttachToOwner();
    CentreOnOwner();
    const int code = ShowModal();
    // Cleared before the result is judged, so a cancelled window does not block the next one.
    OpenWindow() = nullptr;
    if (code != 1) {
        return std::nullopt;
    }
    return style_;
}

void CMusicWnd::SelectStyle(int index) {
    // An out-of-range index is ignored and keeps the current tab and colour.
    if (index < 0 || index >= kAudioStyleCount) {
        return;
    }
    style_.index = index;
    for (int i = 0; i < kAudioStyleCount; ++i) {
        SilentSetChecked(tabs_[static_cast<std::size_t>(i)], i == index);
    }
    AudioStyleColour& colour = style_.colours[static_cast<std::size_t>(index)];
    for (std::size_t c = 0; c < sliders_.size(); ++c) {
        SilentSetValue(sliders_[c], Component(colour, static_cast<int>(c)));
    }
    ShowColour();
}

void CMusicWnd::ShowColour() {
    const AudioStyleColour& colour = style_.CurrentColour();
    for (std::size_t c = 0; c < values_.size(); ++c) {
        if (values_[c]) {
            values_[c]->setText(QString::number(Component(colour, static_cast<int>(c))));
        }
    }
    if (preview_) {
        // For example, (255, 128, 0) gives "#ff8000", and the tooltip shows "#FF8000".
        const QString hex = QColor(colour.red, colour.green, colour.blue).name(QColor::HexRgb);
        preview_->setStyleSheet(
            ScaleStyleSheet(QStringLiteral("QLabel { background-color: %1; border: 1px solid "
                                           "rgba(255,255,255,40); border-radius: 6px; }")
                                .arg(hex),
                            Dpi()));
        preview_->setToolTip(hex.toUpper());
    }
}

void CMusicWnd::SetComponent(int component, int value) {
    AudioStyleColour& colour = style_.colours[static_cast<std::size_t>(style_.index)];
    // Clamping before narrowing stores 300 as 255 and -5 as 0, where a bare cast would wrap.
    Component(colour, component) = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    ShowColour();
}

void CMusicWnd::TakeName(int index) {
    const auto slot = static_cast<std::size_t>(index);
    QLineEdit* edit = names_[slot];
    if (!edit) {
        return;
    }
    // The edit is rewritten with the kept name, so it shows exactly what Exec will return.
    std::string name = CleanAudioStyleName(edit->text().toStdString());
    if (name.empty()) {
        name = DefaultAudioStyleName(index);
    }
    style_.names[slot] = name;
    SilentSetText(edit, QString::fromStdString(name));
}

void CMusicWnd::Notify(TNotifyUI& msg) {
    if (HandleWindowButton(msg)) {
        return;
    }
    for (int i = 0; i < kAudioStyleCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        // The null check stops a control missing from the skin from matching a null sender.
        if (tabs_[slot] && msg.pSender == tabs_[slot]) {
            if (msg.Is(notify::kClick)) {
                SelectStyle(i);  // also checks the tab again when the click unchecked it
            }
            return;
        }
        if (names_[slot] && msg.pSender == names_[slot]) {
            if (msg.Is(notify::kKillFocus) || msg.Is(notify::kReturn)) {
                TakeName(i);
            }
            return;
        }
    }
    for (std::size_t c = 0; c < sliders_.size(); ++c) {
        if (sliders_[c] && msg.pSender == sliders_[c]) {
            if (msg.Is(notify::kValueChanged) || msg.Is(notify::kMoveValueChanged)) {
                // wParam carries the slider's new value.
                SetComponent(static_cast<int>(c), msg.wParam);
            }
            return;
        }
    }
    if (msg.Is(notify::kClick) && NameIs(msg, "okbtn")) {
        // A name still being typed counts as left: what the window shows is what it hands back.
        for (int i = 0; i < kAudioStyleCount; ++i) {
            TakeName(i);
        }
        Finish(1);
    }
}

}  // namespace q417::ui
