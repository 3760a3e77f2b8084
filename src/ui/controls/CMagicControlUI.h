#pragma once
// The headset's voice changer panel: the switch and the four voices, which can be chosen only
// while the switch is on. It only shows what it is told; every child is looked up by name
// inside the panel, and nothing set from code raises a notification.
#include <QPointer>
#include <QWidget>
#include <array>

class QAbstractButton;

namespace q417::ui {

class CMagicControlUI : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kLayout = "XML\\CustomControlXML\\MagicControl.xml";
    static constexpr int kVoices = 4;

    explicit CMagicControlUI(QWidget* parent = nullptr);

    void SetDeviceKind(int kind) { kind_ = kind; }
    int DeviceKind() const { return kind_; }

    // Ticks or unticks "magic_enable_option"; the voices can be chosen only while it is on.
    void SetVoiceChangerOn(bool on);
    bool VoiceChangerOn() const;
    // The voices' row on its own (the device's page rules say when it can be used).
    void SetVoiceLayoutEnabled(bool enabled);
    bool VoiceLayoutEnabled() const;
    // Ticks "magic_option_" + n and unticks the other voices; 0 leaves all unticked, and a
    // value above 4 is kept as 0.
    void ShowVoice(int n);
    int Voice() const { return voice_; }
    // The library's capture endpoint was not chosen: nothing here can be used.
    void SetAvailable(bool available);

    QAbstractButton* VoiceOption(int n) const;
    QAbstractButton* EnableOption() const { return enable_; }

private:
    QPointer<QWidget> content_;
    int kind_ = 0;
    int voice_ = 0;
    QPointer<QAbstractButton> enable_;
    QPointer<QWidget> optionLayout_;
    std::array<QPointer<QAbstractButton>, kVoices> voices_{};
};

}  // namespace q417::ui
