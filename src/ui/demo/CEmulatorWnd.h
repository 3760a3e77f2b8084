#pragma once
// The demo's "Emulator" window: stands in for the user's hands on the hardware. Built from the
// bus's list of what can be plugged in and of its physical devices, it plugs and unplugs cables
// and receivers, switches a receiver's device on and off, and presses the devices' own buttons
// (the firmware changes its memory and announces it, as the real one does): the mouse's DPI and
// profile buttons, the keyboard's profile, Windows-lock and reset buttons and any of its keys,
// the pad's mode and profile buttons. Below the keyboard's buttons a strip of swatches shows
// the last whole colour frame the host streamed to it, with the whole and broken frame counts;
// the headset's two light targets (0x22, 0x44) show their last whole frames the same way.
#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "emulator/EmulatedHidBus.h"

namespace q417::ui {

class CStreamSwatches;

class CEmulatorWnd : public QWidget {
    Q_OBJECT
public:
    explicit CEmulatorWnd(std::shared_ptr<emu::EmulatedHidBus> bus, QWidget* parent = nullptr);
    ~CEmulatorWnd() override;

    // Rows of the plug list, in the bus's catalogue order (the demo bus lists the wired mouse,
    // the receivers 0x7102 and 0x7103, the keyboard's cable and receiver, then the pad).
    using Plug = int;
    static constexpr Plug kWired = 0;
    static constexpr Plug kReceiver = 1;
    static constexpr Plug kReceiver2 = 2;
    static constexpr Plug kKeyboard = 3;
    static constexpr Plug kKeyboardReceiver = 4;
    static constexpr Plug kPad = 5;
    static constexpr Plug kHeadset = 6;
    int PlugCount() const { return static_cast<int>(rows_.size()); }

    // The actions behind the buttons (the tests and the screenshot mode call them too).
    bool TogglePlug(Plug plug);
    bool ToggleLink(Plug plug);
    // The connection through which the main mouse is reached: its cable, else a receiver whose
    // link is up; kNoDevice when out of reach.
    emu::DeviceId TargetMouse() const;
    // Presses one of a physical device's buttons ("dpi", "profile" on the mouse).
    bool PressButton(emu::FirmwareId firmware, const std::string& button);
    bool PressDpiButton();
    bool PressProfileButton();
    // The main keyboard's "profile", "winlock" or "reset"; a key by its position.
    bool PressKeyboardButton(const std::string& button);
    bool PressKey(int position);
    // The main pad's "mode" or "profile".
    bool PressPadButton(const std::string& button);

    emu::DeviceId DeviceAt(Plug plug) const;
    QString StatusText() const;
    // The keyboard's stream as shown: the counts line and the swatch of one LED position
    // (nullopt out of range or without a keyboard group).
    QString StreamText() const;
    std::optional<QColor> StreamSwatch(int led) const;
    // The headset's lights as shown: the counts line and one light of a target (0: 0x22,
    // 1: 0x44); nullopt out of range or without a headset group.
    QString HeadsetText() const;
    std::optional<QColor> HeadsetSwatch(int target, int light) const;

public slots:
    // Re-reads the bus (it changes from the buttons and from elsewhere).
    void Refresh();
    // Re-reads the keyboard's stream and the headset's lights; the swatches repaint only when a
    // new whole frame came.
    void RefreshStream();

protected:
    // The stream is polled only while the window is shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        emu::PlugOption option;
        emu::DeviceId device = emu::kNoDevice;
        QLabel* state = nullptr;
        QPushButton* plug = nullptr;
        QPushButton* link = nullptr;
    };
    struct DeviceButtons {
        emu::FirmwareId firmware = emu::FirmwareId::None;
        std::string kind;
        QLabel* target = nullptr;
        std::vector<QPushButton*> buttons;
        QSpinBox* keyPosition = nullptr;  // the keyboard's: which key "key" presses
        // The keyboard's stream: its counts, its swatches and the whole frames they show.
        QLabel* streamState = nullptr;
        CStreamSwatches* swatches = nullptr;
        std::optional<uint32_t> shownFrames;
        // The headset's: one strip per light target and the whole frames they show.
        std::array<CStreamSwatches*, 2> headsetStrips{};
        std::optional<std::array<uint64_t, 2>> shownHeadsetFrames;
    };
    void AddStreamStrip(DeviceButtons& group);
    void AddHeadsetStrips(DeviceButtons& group);
    const DeviceButtons* KeyboardGroup() const;
    const DeviceButtons* HeadsetGroup() const;
    void RefreshHeadset(DeviceButtons& group);
    void AddDeviceGroup(const emu::PlugOption& option);
    // The state line of one device group, as its firmware has it now.
    QString StateText(const DeviceButtons& group, bool viaCable) const;
    void FindDevices();
    // Through which connection the physical device is reached now (none: out of reach).
    std::optional<emu::PluggedDevice> Reaching(emu::FirmwareId firmware) const;
    void SetStatus(const QString& text);

    std::shared_ptr<emu::EmulatedHidBus> bus_;
    int listener_ = -1;
    std::vector<Row> rows_;
    std::vector<DeviceButtons> devices_;
    QLabel* status_ = nullptr;
    // Frames arrive without any bus change, so the shown window looks for them now and then.
    QTimer streamPoll_;
};

}  // namespace q417::ui
