/*
 * Captures keyboard input for an ICaptureSink by installing an application-wide Qt event filter
 * while a capture runs, plus mouse buttons in macro modes. Install starts a capture and End stops
 * it, either on request or when EndsCapture sees the window hidden, deactivated, minimised or
 * destroyed, or the application leaving the active state. Key events become KeyboardHookRecord
 * messages through the native scan code, and button events become MouseHookRecord messages. Most
 * captured events are consumed so widgets never see them. Key releases wait briefly in
 * pendingRelease_ so an auto-repeat release/press pair can be folded away, and each delivery path
 * flushes that release first to keep the order.
 */
#include "ui/capture/CDeviceHook.h"

#include <QApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <string>

#include "input/NativeKeyCodes.h"
#include "platform/Trace.h"

namespace q417::ui {

namespace {

// Virtual keys of the lock keys, which keep working during a capture so their lights and the
// keyboard state stay true.
constexpr std::uint32_t kVkCapsLock = 0x14;
constexpr std::uint32_t kVkNumLock = 0x90;
constexpr std::uint32_t kVkScrollLock = 0x91;

// With a native record the virtual key decides; without one the Qt key code does.
bool IsLockKey(const QKeyEvent& key, const std::optional<KeyboardHookRecord>& record) {
    if (record) {
        const std::uint32_t vk = record->virtualKey;
        return vk == kVkCapsLock || vk == kVkNumLock || vk == kVkScrollLock;
    }
    // A shortcut check carries no native code; the Qt key tells.
    const int k = key.key();
    return k == Qt::Key_CapsLock || k == Qt::Key_NumLock || k == Qt::Key_ScrollLock;
}

// Codes below kXkbKeycodeOffset give no record. Other codes are shifted down by the offset to an
// evdev code before lookup, and the lookup itself may still return nothing.
std::optional<KeyboardHookRecord> RecordOf(const QKeyEvent& key) {
    const quint32 native = key.nativeScanCode();
    if (native < kXkbKeycodeOffset) {
        return std::nullopt;
    }
    return HookRecordOfEvdev(native - kXkbKeycodeOffset);
}

struct ButtonMessages {
    std::uint32_t down = 0;
    std::uint32_t up = 0;
    std::uint32_t mouseData = 0;
};

// Back and forward share the extra-button messages and differ only in mouseData, 1 or 2 in the
// high 16 bits (0x10000 or 0x20000). Other buttons yield no messages.
std::optional<ButtonMessages> MessagesOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return ButtonMessages{kMsgLeftDown, kMsgLeftUp, 0};
        case Qt::RightButton:
            return ButtonMessages{kMsgRightDown, kMsgRightUp, 0};
        case Qt::MiddleButton:
            return ButtonMessages{kMsgMiddleDown, kMsgMiddleUp, 0};
        case Qt::BackButton:
            return ButtonMessages{kMsgExtraDown, kMsgExtraUp, 1u << 16};
        case Qt::ForwardButton:
            return ButtonMessages{kMsgExtraDown, kMsgExtraUp, 2u << 16};
        default:
            return std::nullopt;
    }
}

// Only KeySingle is not a macro mode; mouse buttons and context menus are captured in every other
// mode.
bool IsMacroMode(CaptureMode mode) {
    return mode != CaptureMode::KeySingle;
}

}  // namespace

// Long enough for the press of a repeat pair to be read from the X connection, short enough not
// to move a recorded delay noticeably.
constexpr int kRepeatPairWaitMs = 25;

// The single-shot timer flushes a held key release once kRepeatPairWaitMs pass without the
// matching press.
CDeviceHook::CDeviceHook(QObject* parent) : QObject(parent) {
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setInterval(kRepeatPairWaitMs);
    connect(&releaseTimer_, &QTimer::timeout, this, &CDeviceHook::FlushRelease);
}

// The destructor does not call the sink back, and a held release is dropped.
CDeviceHook::~CDeviceHook() {
    End(false);
}

// Only modes 1, 4, 8, 16 and 32 are accepted; any other value returns false and leaves a running
// capture alone. An earlier capture is ended first, with its sink told, before the new one starts
// with empty key and button sets.
bool CDeviceHook::Install(int mode, ICaptureSink* sink, QWidget* window) {
    if (sink == nullptr || qApp == nullptr) {
        return false;
    }
    switch (mode) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 32:
            break;
        default:
            return false;
    }
    End(true);
    mode_ = static_cast<CaptureMode>(mode);
    sink_ = sink;
    window_ = window;
    hadWindow_ = window != nullptr;
    keysDown_.clear();
    buttonsDown_.clear();
    TurnInputMethodOff(QApplication::focusWidget());
    qApp->installEventFilter(this);
    return true;
}

void CDeviceHook::Uninstall() {
    End(true);
}

// Ends the capture without calling back into the sink, and only if it is the current one.
void CDeviceHook::Forget(ICaptureSink* sink) {
    if (sink != nullptr && sink == sink_) {
        End(false);
    }
}

// When the sink is told, a held key release is delivered first, so the sink sees that key-up
// before OnCaptureEnded. Mode and sink are saved before the state is reset, and OnCaptureEnded is
// the last step, when the hook is already idle.
void CDeviceHook::End(bool tellSink) {
    if (!mode_) {
        return;
    }
    if (tellSink) {
        FlushRelease();
        if (!mode_) {
            return;  // the sink ended the capture from the release
        }
    }
    releaseTimer_.stop();
    pendingRelease_.reset();
    const CaptureMode mode = *mode_;
    ICaptureSink* sink = sink_;
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
    RestoreInputMethod();
    mode_.reset();
    sink_ = nullptr;
    window_.clear();
    hadWindow_ = false;
    keysDown_.clear();
    buttonsDown_.clear();
    if (tellSink && sink) {
        sink->OnCaptureEnded(mode);
    }
}

// Restores any earlier widget first, so at most one widget has its input method switched off;
// imeWasEnabled_ records whether anything needs restoring.
void CDeviceHook::TurnInputMethodOff(QWidget* widget) {
    RestoreInputMethod();
    if (widget == nullptr) {
        return;
    }
    imeOff_ = widget;
    imeWasEnabled_ = widget->testAttribute(Qt::WA_InputMethodEnabled);
    if (imeWasEnabled_) {
        widget->setAttribute(Qt::WA_InputMethodEnabled, false);
        // The platform input context drops any composition and stops seeing the keys.
        if (QInputMethod* im = QGuiApplication::inputMethod()) {
            im->reset();
            im->update(Qt::ImEnabled);
        }
    }
}

void CDeviceHook::RestoreInputMethod() {
    QWidget* widget = imeOff_.data();
    imeOff_.clear();
    if (widget != nullptr && imeWasEnabled_) {
        widget->setAttribute(Qt::WA_InputMethodEnabled, true);
        if (QInputMethod* im = QGuiApplication::inputMethod()) {
            im->update(Qt::ImEnabled);
        }
    }
    imeWasEnabled_ = false;
}

// hadWindow_ tells a capture started without a window from one whose window has since been
// destroyed. Hide and deactivation end the capture only for the capture window itself, and a state
// change ends it only once that window is minimised.
bool CDeviceHook::EndsCapture(QObject* watched, QEvent* event) const {
    if (hadWindow_ && window_.isNull()) {
        return true;  // the window was destroyed
    }
    switch (event->type()) {
        case QEvent::ApplicationStateChange:
            return static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
                   Qt::ApplicationActive;
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            return window_ && watched == window_.data();
        case QEvent::WindowStateChange:
            return window_ && watched == window_.data() && window_->isMinimized();
        default:
            return false;
    }
}

// When a capture ends, the event still returns false so it reaches its target as usual.
bool CDeviceHook::eventFilter(QObject* watched, QEvent* event) {
    if (!mode_) {
        return false;
    }
    if (EndsCapture(watched, event)) {
        End(true);
        return false;
    }
    switch (event->type()) {
        case QEvent::FocusIn:
            // Input methods stay off for whichever widget has the focus.
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget != nullptr && widget == QApplication::focusWidget() &&
                widget != imeOff_.data()) {
                TurnInputMethodOff(widget);
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return FilterKey(watched, event);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return FilterMouse(watched, event);
        case QEvent::ContextMenu:
            // The window sends it for the right press itself, whether or not the press was taken.
            return IsMacroMode(*mode_) && qobject_cast<QWidget*>(watched) != nullptr;
        default:
            return false;
    }
}

// Every key but the lock keys is consumed, including auto-repeats and keys missing from the
// tables, neither of which is delivered. Holding A gives a release and a press with the same
// timestamp; the press finds the held release and cancels it, so the sink sees one key-down. The
// real release is held for kRepeatPairWaitMs, then delivered by the timer.
bool CDeviceHook::FilterKey(QObject* /*watched*/, QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<KeyboardHookRecord> record = RecordOf(*key);
    const bool consume = !IsLockKey(*key, record);
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override keeps the shortcut map from firing; the key press that follows
        // is consumed below.
        if (consume) {
            event->accept();
        }
        return consume;
    }
    if (key->isAutoRepeat()) {
        return consume;
    }
    const bool press = event->type() == QEvent::KeyPress;
    if (!record) {
        Trace(std::string("capture: key ") + (press ? "press" : "release") + " with native code " +
              std::to_string(key->nativeScanCode()) + " not in the key tables, ignored");
        return consume;
    }
    const std::uint32_t evdev = key->nativeScanCode() - kXkbKeycodeOffset;
    if (press) {
        if (pendingRelease_ && pendingRelease_->evdev == evdev &&
            pendingRelease_->timestamp == key->timestamp()) {
            // The second half of an auto-repeat pair: the key is still held.
            releaseTimer_.stop();
            pendingRelease_.reset();
            keysDown_.insert(evdev);
            return consume;
        }
        // A held release of another key is delivered first to keep the order of events; the sink
        // may end the capture from it, hence the mode check.
        FlushRelease();
        if (!mode_) {
            return consume;
        }
        // The lock keys pass on through the widget chain; each physical event is delivered once.
        if (!keysDown_.insert(evdev).second) {
            return consume;
        }
        DeliverKey(kMsgKeyDown, *record);
        return consume;
    }
    // A release of a key never recorded as down is ignored.
    if (keysDown_.erase(evdev) == 0) {
        return consume;
    }
    FlushRelease();
    if (!mode_) {
        return consume;
    }
    // Without a timestamp no repeat pair can be recognised, so the release goes out at once.
    if (key->timestamp() != 0) {
        pendingRelease_ = PendingRelease{evdev, key->timestamp(), *record};
        releaseTimer_.start();
        return consume;
    }
    DeliverKey(kMsgKeyUp, *record);
    return consume;
}

// While suspended_ is set, keys are still consumed but not delivered.
void CDeviceHook::DeliverKey(std::uint32_t message, const KeyboardHookRecord& record) {
    if (mode_ && !suspended_ && sink_ != nullptr) {
        sink_->OnCaptureKey(*mode_, message, record);
    }
}

void CDeviceHook::FlushRelease() {
    if (!pendingRelease_) {
        return;
    }
    releaseTimer_.stop();
    const KeyboardHookRecord record = pendingRelease_->record;
    pendingRelease_.reset();
    DeliverKey(kMsgKeyUp, record);
}

// A left press or release on acting_, or on a widget inside it, is let through to the widget but
// is still reported to the sink. buttonsDown_ drops a second down without a release and a release
// of a button that is not down.
bool CDeviceHook::FilterMouse(QObject* watched, QEvent* event) {
    if (!IsMacroMode(*mode_)) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        // The window-level event reaches its widget next; it is handled there, where the target
        // is known.
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::MouseButton button = mouse->button();
    const bool acts = button == Qt::LeftButton && acting_ &&
                      (widget == acting_.data() || acting_->isAncestorOf(widget));
    const bool consume = !acts;
    const std::optional<ButtonMessages> messages = MessagesOf(button);
    if (!messages) {
        return consume;
    }
    const bool down = event->type() != QEvent::MouseButtonRelease;
    const int key = static_cast<int>(button);
    if (down) {
        if (!buttonsDown_.insert(key).second) {
            return consume;
        }
    } else if (buttonsDown_.erase(key) == 0) {
        return consume;
    }
    // A held key release goes out before the mouse message so the sink sees them in order.
    FlushRelease();
    if (mode_ && !suspended_ && sink_ != nullptr) {
        const QPoint global = mouse->globalPosition().toPoint();
        MouseHookRecord record;
        record.x = global.x();
        record.y = global.y();
        record.mouseData = messages->mouseData;
        sink_->OnCaptureMouse(*mode_, down ? messages->down : messages->up, record);
    }
    return consume;
}

}  // namespace q417::ui
