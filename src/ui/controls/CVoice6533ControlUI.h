#pragma once
// The headset's equaliser and microphone panel: thirteen preset options (13 is the custom
// preset), ten band sliders, the custom preset row, and the microphone and monitor rows (a mute
// tick and a level slider each). It only shows what it is told; every child is looked up by
// name inside the panel, and nothing set from code raises a notification.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace q417::ui {

class CVoice6533ControlUI : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kLayout = "XML\\CustomControlXML\\Voice6533Control.xml";
    static constexpr int kPresets = 13;
    static constexpr int kBands = 10;
    static constexpr int kCustomPreset = 13;

    explicit CVoice6533ControlUI(QWidget* parent = nullptr);

    void SetDeviceKind(int kind) { kind_ = kind; }
    int DeviceKind() const { return kind_; }

    // Ticks "6533_eq_option_" + n and unticks the other twelve; outside 1-13 all stay unticked
    // and the selection is 0.
    void SelectPreset(int n);
    int SelectedPreset() const { return preset_; }
    // Band i's slider (0-9), without notification; a missing slider reads as -1.
    void SetBand(int i, int gain);
    int Band(int i) const;
    std::array<int, kBands> Bands() const;
    void SetCustomLayoutEnabled(bool enabled);
    bool CustomLayoutEnabled() const;
    // The custom preset names and the selected one (-1: none).
    void SetCustomNames(const QStringList& names, int selection);
    int CustomSelection() const;
    // The name typed for a new custom preset, trimmed.
    QString NewName() const;
    void ClearNewName();

    void SetMicMuted(bool muted);
    void SetMicLevel(int level);
    void SetMonitorMuted(bool muted);
    void SetMonitorLevel(int level);
    // An endpoint that was not chosen leaves its controls unusable.
    void SetEqualiserEnabled(bool enabled);
    void SetMicrophoneEnabled(bool enabled);

    QAbstractButton* PresetOption(int n) const;
    QSlider* BandSlider(int i) const;
    QSlider* MicSlider() const { return micSlider_; }
    QSlider* MonitorSlider() const { return monitorSlider_; }
    QComboBox* NameCombo() const { return combo_; }

private:
    template <class T>
    T* Child(const QString& name) const;
    static void SetLevel(QSlider* slider, QLabel* value, int level);

    QPointer<QWidget> content_;
    int kind_ = 0;
    int preset_ = 0;
    std::array<QPointer<QAbstractButton>, kPresets> options_{};
    std::array<QPointer<QSlider>, kBands> bands_{};
    std::array<QPointer<QLabel>, kBands> bandValues_{};
    QPointer<QWidget> customLayout_;
    QPointer<QComboBox> combo_;
    QPointer<QLineEdit> nameEdit_;
    QPointer<QAbstractButton> micOption_;
    QPointer<QSlider> micSlider_;
    QPointer<QLabel> micValue_;
    QPointer<QAbstractButton> monitorOption_;
    QPointer<QSlider> monitorSlider_;
    QPointer<QLabel> monitorValue_;
};

}  // namespace q417::ui
