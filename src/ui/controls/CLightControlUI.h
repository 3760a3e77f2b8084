#pragma once
// The lighting editor every device page hosts: effect, brightness, speed, direction and colour
// controls, for keyboards the ZZCC and custom-group combos and the audio-light controls. It only
// shows: the device's light settings are the truth, and every change the user makes reaches the
// page's window as a notification of the child control (the window stores it in the device and
// shows the result here again). Values set through these operations raise no notification.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "lighting/AudioLightEditor.h"
#include "lighting/LightEditorRules.h"
#include "profiles/ProfileRecords.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QStackedWidget;

namespace q417::ui {

class CColorPaletteUI;

class CLightControlUI : public QWidget {
    Q_OBJECT
public:
    // The layout the control builds as its content.
    static constexpr const char* kLayout = "XML\\CustomControlXML\\LightControl.xml";

    explicit CLightControlUI(QWidget* parent = nullptr);

    // Device kind (1 keyboard, 2 mouse, 3 mouse pad, 4, 5, 6, 7 headset): picks the effect rules.
    void SetDeviceKind(int kind) { kind_ = kind; }
    int DeviceKind() const { return kind_; }

    // Refills the effect combo: one item per name (the name is a text key, shown translated, and
    // the item's data), hidden where `visible` holds false; sets the sliders' maxima.
    void FillEffectList(const QStringList& names, const std::vector<bool>& visible,
                        int maxBrightness, int maxSpeed);
    // Shows a light record in every control, then applies the effect rules of its effect.
    void ShowLight(const LightInfo& light);
    // Selects effect item i and applies its rules. SelectedEffect: -1 when none is selected.
    void SelectEffect(int index);
    int SelectedEffect() const;
    // Shows, hides, enables and disables the control groups for an effect of a device kind.
    void ApplyEffectRules(int kind, int effect);
    // Whether "deng_same_mode" may show at all (two or more devices shown); re-applies the rules.
    void SetSameModeAllowed(bool allowed);
    bool SameModeAllowed() const { return sameModeAllowed_; }
    // "deng_same_mode" shows checked while the device takes part in synchronised lighting.
    void SetSameModeChecked(bool on);

    // One control each. A missing control: setters do nothing, getters give 0 (Colour:
    // 0xFF000000, CustomGroup: -1).
    void SetBrightness(int value);
    int Brightness() const;
    void SetSpeed(int value);
    int Speed() const;
    void SetRedText(const QString& text);
    QString RedText() const;
    void SetGreenText(const QString& text);
    QString GreenText() const;
    void SetBlueText(const QString& text);
    QString BlueText() const;
    void SetMulticolour(bool on);
    bool Multicolour() const;
    // d != 0 selects "deng_FXL_check", 0 "deng_FXR_check". Direction: 1 while FXL is selected.
    void SetDirection(int direction);
    int Direction() const;
    // Selects the colour (ARGB) in the palette and paints "deng_colordp_btn" with it.
    void SetColour(std::uint32_t argb);
    std::uint32_t Colour() const;
    // The colour of swatch "color_option_" + n (ARGB), 0 when there is none.
    std::uint32_t SwatchColour(int n) const;
    void SetZzccMode(int mode);
    int ZzccMode() const;
    void SetCustomGroup(int group);
    int CustomGroup() const;

    // Audio-light controls. ShowAudioLight keeps the record as the one ReadAudioLight starts
    // from; ReadAudioLight reads the controls over it, keeps and returns the result.
    void ShowAudioLight(const AudioLightInfo& record);
    AudioLightInfo ReadAudioLight(bool takeColour);
    // What the audio controls show; none when one of them is missing.
    std::optional<AudioEditorControls> AudioControls() const;
    // Colour of swatch "audiocolor_option_" + n (0 when missing) and of the audio palette
    // (0xFF000000 when missing), ARGB.
    std::uint32_t AudioSwatchColour(int n) const;
    std::uint32_t AudioPaletteColour() const;
    // Text of "deng_audioedit_R", "_G" or "_B" for i = 0, 1, 2; empty otherwise.
    QString AudioComponentText(int i) const;
    // "R_light_slider", "G_light_slider", "B_light_slider" (0-255) and their "R %d" labels.
    void SetLightSliders(int red, int green, int blue);
    std::array<int, 3> LightSliders() const;
    // "audio_capture_check": the companion program captures the desktop's sound.
    void SetAudioCapture(bool on);
    bool AudioCapture() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls, looked up once after the layout is built; any of them may be missing.
    struct Controls {
        QPointer<QComboBox> effect, zzcc, customGroup, audioMode;
        QPointer<QSlider> brightness, speed;
        std::array<QPointer<QSlider>, 3> lightSliders;
        std::array<QPointer<QLabel>, 3> lightLabels;
        QPointer<QAbstractButton> fxLeft, fxRight, multicolour, sameMode, colourPreview;
        QPointer<QAbstractButton> audioBackground, audioForeground, audioMulticolour;
        QPointer<QAbstractButton> audioPreview, audioCapture;
        QPointer<CColorPaletteUI> palette, audioPalette;
        std::array<QPointer<QLineEdit>, 3> edits, audioEdits;
        QPointer<QStackedWidget> colourTabs;
    };

    void FindControls();
    static void PrepareEdits(const std::array<QPointer<QLineEdit>, 3>& edits);
    void ShowLightSliderValue(int index);
    // The groups' state as shown now, the start for rules that leave some groups alone.
    LightEditorState ShownState() const;
    void ApplyState(const LightEditorState& state);
    static void ApplyGroup(QWidget* group, const EditorControlState& state);

    QPointer<QWidget> content_;
    Controls c_;
    // The containers the effect and audio rules switch, in the order of kGroupNames.
    std::array<QPointer<QWidget>, 12> groups_;
    int kind_ = 0;
    bool sameModeAllowed_ = false;
    bool sameModeRule_ = false;  // the last rule's own value for "deng_same_mode"
    AudioLightInfo audio_;
};

}  // namespace q417::ui
