#pragma once
// Key and mouse capture for the key editor and the macro recorder. Only input to our own window
// is captured (no keyboard or pointer grab, which Wayland does not offer and which on X11 would
// take the desktop from the user): one application event filter turns Qt's key and mouse events
// into the records the recorders know (set-1 scan codes through the key tables, Windows message
// numbers, global pointer positions) and hands them to the sink of the running capture.
//
// While a capture runs every key event is consumed (ShortcutOverride too, so no shortcut,
// mnemonic or Tab move fires) except Caps, Num and Scroll Lock; auto-repeated events are dropped;
// the focus widget has input methods off. In the macro modes mouse presses on the window are
// recorded and not acted on, except on the acting widget (the stop button).
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <set>

#include "input/MacroRecordInput.h"

namespace q417::ui {

class ICaptureSink {
public:
    virtual ~ICaptureSink() = default;
    // A key press (kMsgKeyDown) or release (kMsgKeyUp) of a key the tables know.
    virtual void OnCaptureKey(CaptureMode mode, std::uint32_t message,
                              const KeyboardHookRecord& record) = 0;
    // A mouse button down or up (0x201-0x20C) in modes 4-32; x and y are global.
    virtual void OnCaptureMouse(CaptureMode mode, std::uint32_t message,
                                const MouseHookRecord& record) = 0;
    // The capture ended: Uninstall, a new capture replacing it, or the window going away (hidden,
    // minimised, deactivated). Called once per capture, after the hook is already removed, so the
    // sink may save or start another capture from here.
    virtual void OnCaptureEnded(CaptureMode mode) = 0;
};

class CDeviceHook : public QObject {
    Q_OBJECT
public:
    explicit CDeviceHook(QObject* parent = nullptr);
    ~CDeviceHook() override;
    CDeviceHook(const CDeviceHook&) = delete;
    CDeviceHook& operator=(const CDeviceHook&) = delete;

    // Starts a capture in mode 1, 4, 8, 16 or 32 for `window` (the top-level window whose
    // input is taken; its hiding, minimising or deactivation ends the capture). A running capture
    // is removed first (its sink is told). False, and nothing changes, for any other mode or a
    // null sink.
    bool Install(int mode, ICaptureSink* sink, QWidget* window);
    // Ends the running capture (its sink is told); nothing when none runs.
    void Uninstall();
    // The sink goes away: its capture ends without telling it.
    void Forget(ICaptureSink* sink);

    bool Active() const { return mode_.has_value(); }
    std::optional<CaptureMode> Mode() const { return mode_; }
    ICaptureSink* Sink() const { return sink_; }

    // A widget that still acts on its left clicks during a mouse capture (the stop button); the
    // click is also delivered to the sink, which drops it by the button's rectangle.
    void SetActingWidget(QWidget* widget) { acting_ = widget; }
    // Between a suspend notice and the resume nothing is delivered.
    void SetSuspended(bool suspended) { suspended_ = suspended; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void End(bool tellSink);
    bool FilterKey(QObject* watched, QEvent* event);
    bool FilterMouse(QObject* watched, QEvent* event);
    // True when the event ends the capture (the window hidden, minimised or deactivated).
    bool EndsCapture(QObject* watched, QEvent* event) const;
    void TurnInputMethodOff(QWidget* widget);
    void RestoreInputMethod();
    // Delivers the key release held back to tell it from an X11 auto-repeat pair.
    void FlushRelease();
    void DeliverKey(std::uint32_t message, const KeyboardHookRecord& record);

    std::optional<CaptureMode> mode_;
    ICaptureSink* sink_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<QWidget> acting_;
    QPointer<QWidget> imeOff_;  // the widget whose input methods we turned off
    bool imeWasEnabled_ = false;
    bool hadWindow_ = false;
    bool suspended_ = false;
    // Keys (Linux codes) and buttons whose down was delivered: a second down (a repeat the
    // platform did not flag, or the double-click event after its press) and an up without its
    // down (a key or button pressed before the capture began) are not delivered.
    std::set<std::uint32_t> keysDown_;
    std::set<int> buttonsDown_;
    // X11 without detectable auto-repeat sends a release and a press with one timestamp for each
    // repeat; when Qt reads the release before the press has arrived it cannot flag them. A
    // release with a timestamp waits a moment for such a press, and the pair is dropped.
    struct PendingRelease {
        std::uint32_t evdev = 0;
        quint64 timestamp = 0;
        KeyboardHookRecord record;
    };
    std::optional<PendingRelease> pendingRelease_;
    QTimer releaseTimer_;
};

}  // namespace q417::ui
