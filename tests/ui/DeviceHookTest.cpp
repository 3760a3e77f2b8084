// The capture adapter on the offscreen platform, fed with key events that carry X11 keycodes
// (Linux code + 8) and with mouse events, as the platform would deliver them.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "ui/UiTestUtil.h"
#include "ui/capture/CDeviceHook.h"

namespace q417::ui {
namespace {

// X11 keycodes of the keys used here.
constexpr quint32 kXA = 38;         // A
// S drives the suspended check and the release that is still held when the capture ends; its
// expected scan code is 0x1F.
constexpr quint32 kXS = 39;         // S
// Caps Lock is the lock key that the capture lets through to the widget while still recording its
// down and up.
constexpr quint32 kXCapsLock = 66;  // Caps Lock
// Right Shift is expected to come out with flags 1, while the plain letters carry flags 0.
constexpr quint32 kXRShift = 62;    // Right Shift

// One recorded sink call, flattened so that a whole sequence of calls compares with one EXPECT_EQ;
// the defaulted comparison checks all four fields.
struct Got {
    char kind;  // 'k' key, 'm' mouse
    std::uint32_t message;
    std::uint32_t a;  // key: scan code; mouse: x
    std::uint32_t b;  // key: flags; mouse: mouseData
    bool operator==(const Got&) const = default;
};

// Records every callback of the capture in arrival order; the tests compare got against expected
// vectors and ended against the modes that were installed.
class Sink : public ICaptureSink {
public:
    void OnCaptureKey(CaptureMode, std::uint32_t message, const KeyboardHookRecord& r) override {
        got.push_back({'k', message, r.scanCode, r.flags});
    }
    void OnCaptureMouse(CaptureMode, std::uint32_t message, const MouseHookRecord& r) override {
        // The x coordinate is cast to unsigned so mouse records fit the same fields as keys; y has
        // no slot in Got, so only the latest one is kept in lastY.
        got.push_back({'m', message, static_cast<std::uint32_t>(r.x), r.mouseData});
        lastY = r.y;
    }
    // Modes are stored as int so they compare directly with the literal modes passed to Install.
    void OnCaptureEnded(CaptureMode mode) override { ended.push_back(static_cast<int>(mode)); }

    std::vector<Got> got;
    std::vector<int> ended;
    int lastY = 0;
};

// Counts the events of a type that reach a widget (object filters run after the application's).
class Reached : public QObject {
public:
    // The filter is installed in the constructor, so it counts only events that arrive after the
    // Reached object is created.
    Reached(QObject* target, QEvent::Type type) : type_(type) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type_) {
            ++count;
        }
        // Returning false never consumes the event, so counting does not change what the widget
        // receives.
        return false;
    }

private:
    QEvent::Type type_;
};

// Each test gets a fresh, active window with a focused line edit, a second button and a stop
// button that is set as the hook's acting widget.
class DeviceHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        edit_ = new QLineEdit(window_.get());
        other_ = new QPushButton("other", window_.get());
        stop_ = new QPushButton("stop", window_.get());
        layout->addWidget(edit_);
        layout->addWidget(other_);
        layout->addWidget(stop_);
        window_->resize(300, 200);
        window_->show();
        window_->activateWindow();
        // Focus, shortcuts and the deactivation test need a window that is really active on the
        // offscreen platform, not just shown.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        edit_->setFocus();
        // Focus can arrive through the event loop, so the loop is pumped until the edit reports
        // it.
        ASSERT_TRUE(test::PumpUntil([&] { return edit_->hasFocus(); }));
        // The stop button is the one widget whose left click still acts while the mouse is
        // captured, as the end of MouseButtonsAreRecordedNotActedOn checks.
        hook_.SetActingWidget(stop_);
    }

    static void Key(QWidget* to, QEvent::Type type, quint32 xkeycode, int qtKey,
                    bool repeat = false, const QString& text = {}, quint64 timestamp = 0) {
        // The X11 keycode goes in as the native scan code, with native virtual key and native
        // modifiers 0; passing 0 or a value below 8 models a key without a usable code.
        QKeyEvent e(type, qtKey, Qt::NoModifier, xkeycode, 0, 0, text, repeat);
        // The timestamp matters only in the unflagged repeat test, where a release and the press
        // after it share one timestamp.
        e.setTimestamp(timestamp);
        // sendEvent delivers synchronously through the application's filters, so the sink shows
        // the effect of each call as soon as it returns.
        QApplication::sendEvent(to, &e);
    }
    static void Mouse(QWidget* to, QEvent::Type type, Qt::MouseButton button,
                      QPoint local = {5, 5}) {
        // A release reports no button still held, while a press or a double click reports its own
        // button, as Qt gives the state for a single button.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        // The global position is derived from the local one, so the test can compute the expected
        // x the same way with mapToGlobal.
        QMouseEvent e(type, local, to->mapToGlobal(QPointF(local)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    }

    CDeviceHook hook_;
    Sink sink_;
    std::unique_ptr<QWidget> window_;
    QLineEdit* edit_ = nullptr;
    QPushButton* other_ = nullptr;
    QPushButton* stop_ = nullptr;
};

TEST_F(DeviceHookTest, HeldKeyGivesOneDownAndOneUpAndNothingReachesTheWidget) {
    // Under mode 4, keys are captured and consumed on this window.
    ASSERT_TRUE(hook_.Install(4, &sink_, window_.get()));
    Key(edit_, QEvent::KeyPress, kXA, Qt::Key_A, false, "a");
    // Three release and press pairs that are flagged as autorepeat must add nothing to the single
    // down of the first press.
    for (int i = 0; i < 3; ++i) {
        Key(edit_, QEvent::KeyRelease, kXA, Qt::Key_A, true, "a");
        Key(edit_, QEvent::KeyPress, kXA, Qt::Key_A, true, "a");
    }
    // Only this final unflagged release produces the up.
    Key(edit_, QEvent::KeyRelease, kXA, Qt::Key_A, false, "a");
    Key(edit_, QEvent::KeyPress, kXRShift, Qt::Key_Shift);
    Key(edit_, QEvent::KeyRelease, kXRShift, Qt::Key_Shift);
    // No native code, and a code below 8: ignored, still consumed.
    Key(edit_, QEvent::KeyPress, 0, Qt::Key_B, false, "b");
    Key(edit_, QEvent::KeyPress, 5, Qt::Key_C, false, "c");
    // A gives scan code 0x1E with flags 0 and Right Shift gives 0x36 with flags 1; the two keys
    // with no usable code add nothing.
    const std::vector<Got> want{{'k', kMsgKeyDown, 0x1E, 0},
                                {'k', kMsgKeyUp, 0x1E, 0},
                                {'k', kMsgKeyDown, 0x36, 1},
                                {'k', kMsgKeyUp, 0x36, 1}};
    EXPECT_EQ(sink_.got, want);
    // The edit stays empty, so none of the typed letters reached it.
    EXPECT_TRUE(edit_->text().isEmpty());

    // Suspended: consumed, not delivered.
    hook_.SetSuspended(true);
    Key(edit_, QEvent::KeyPress, kXS, Qt::Key_S, false, "s");
    Key(edit_, QEvent::KeyRelease, kXS, Qt::Key_S, false, "s");
    hook_.SetSuspended(false);
    EXPECT_EQ(sink_.got.size(), 4u);

    // Uninstall tells the sink the installed mode has ended; after that, keys reach the edit again
    // and the sink hears nothing.
    hook_.Uninstall();
    EXPECT_EQ(sink_.ended, std::vector<int>{4});
    Key(edit_, QEvent::KeyPress, kXA, Qt::Key_A, false, "a");
    EXPECT_EQ(edit_->text(), "a");
    EXPECT_EQ(sink_.got.size(), 4u);
}

// X11 without detectable repeat: each repeat is a release and a press with one timestamp, which
// Qt cannot always flag.
TEST_F(DeviceHookTest, UnflaggedRepeatPairsAreDropped) {
    ASSERT_TRUE(hook_.Install(4, &sink_, window_.get()));
    // Every repeat release shares its timestamp with the press that follows it; the adapter drops
    // that pair even though neither event carries the repeat flag.
    Key(edit_, QEvent::KeyPress, kXA, Qt::Key_A, false, "a", 1000);
    for (quint64 t : {1500u, 1540u, 1580u}) {
        Key(edit_, QEvent::KeyRelease, kXA, Qt::Key_A, false, "a", t);
        Key(edit_, QEvent::KeyPress, kXA, Qt::Key_A, false, "a", t);
    }
    // This release at 1600 has no press with the same timestamp, so it is a real up.
    Key(edit_, QEvent::KeyRelease, kXA, Qt::Key_A, false, "a", 1600);
    // A real second press soon after: its own down, after the first up.
    Key(edit_, QEvent::KeyPress, kXA, Qt::Key_A, false, "a", 1601);
    Key(edit_, QEvent::KeyRelease, kXA, Qt::Key_A, false, "a", 1700);
    // A release is held back until it is clear that no matching press follows, so the last up may
    // arrive only after the event loop runs.
    ASSERT_TRUE(test::PumpUntil([&] { return sink_.got.size() >= 4; }));
    const std::vector<Got> want{{'k', kMsgKeyDown, 0x1E, 0},
                                {'k', kMsgKeyUp, 0x1E, 0},
                                {'k', kMsgKeyDown, 0x1E, 0},
                                {'k', kMsgKeyUp, 0x1E, 0}};
    EXPECT_EQ(sink_.got, want);
    // A release still waiting is delivered before the capture ends.
    Key(edit_, QEvent::KeyPress, kXS, Qt::Key_S, false, "s", 1800);
    Key(edit_, QEvent::KeyRelease, kXS, Qt::Key_S, false, "s", 1900);
    hook_.Uninstall();
    ASSERT_EQ(sink_.got.size(), 6u);
    // The sixth record is S's up with scan code 0x1F, which shows that Uninstall sends the held
    // release before ending.
    EXPECT_EQ(sink_.got[5], (Got{'k', kMsgKeyUp, 0x1F, 0}));
}

TEST_F(DeviceHookTest, LockKeysReachTheWidgetShortcutsDoNot) {
    int fired = 0;
    // Ctrl+S is used to check that window shortcuts are blocked during the capture.
    QShortcut shortcut(QKeySequence("Ctrl+S"), window_.get());
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++fired; });
    QTest::keyClick(edit_, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(fired, 1);  // the shortcut works without a capture

    // Key presses that reach the edit are counted only from here on, so the uncaptured Ctrl+S
    // above is not included.
    Reached presses(edit_, QEvent::KeyPress);
    ASSERT_TRUE(hook_.Install(1, &sink_, window_.get()));
    // Under mode 1, neither the shortcut nor the Tab focus move happens, and the edit keeps focus.
    QTest::keyClick(edit_, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(edit_, Qt::Key_Tab);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(edit_->hasFocus());
    Key(edit_, QEvent::KeyPress, kXA, Qt::Key_A, false, "a");
    // A plain letter is consumed before the widget sees it.
    EXPECT_EQ(presses.count, 0);
    Key(edit_, QEvent::KeyPress, kXCapsLock, Qt::Key_CapsLock);
    Key(edit_, QEvent::KeyRelease, kXCapsLock, Qt::Key_CapsLock);
    // Only the Caps Lock press reaches the edit, which brings the count to exactly 1, while the
    // capture still records its down and up with scan code 0x3A.
    EXPECT_EQ(presses.count, 1);
    // The QTest clicks carry no native scan code, so only A and Caps Lock appear in the sink.
    const std::vector<Got> want{
        {'k', kMsgKeyDown, 0x1E, 0}, {'k', kMsgKeyDown, 0x3A, 0}, {'k', kMsgKeyUp, 0x3A, 0}};
    EXPECT_EQ(sink_.got, want);
}

TEST_F(DeviceHookTest, InputMethodsOffDuringCapture) {
    // The input method attribute is switched off for the focused edit while capturing and is
    // restored on Uninstall.
    ASSERT_TRUE(edit_->testAttribute(Qt::WA_InputMethodEnabled));
    ASSERT_TRUE(hook_.Install(1, &sink_, window_.get()));
    EXPECT_FALSE(edit_->testAttribute(Qt::WA_InputMethodEnabled));
    hook_.Uninstall();
    EXPECT_TRUE(edit_->testAttribute(Qt::WA_InputMethodEnabled));
}

TEST_F(DeviceHookTest, MouseButtonsAreRecordedNotActedOn) {
    int otherClicks = 0;
    QObject::connect(other_, &QPushButton::clicked, [&] { ++otherClicks; });
    // Under mode 8, mouse buttons on the window are captured.
    ASSERT_TRUE(hook_.Install(8, &sink_, window_.get()));
    // Mouse sends at local (5, 5), so the recorded x is that point's global x; the standard
    // buttons carry mouseData 0.
    const auto x = static_cast<std::uint32_t>(other_->mapToGlobal(QPoint(5, 5)).x());
    // A double click as Qt 6 delivers it: press, release, press, double click, release.
    Mouse(other_, QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(other_, QEvent::MouseButtonRelease, Qt::LeftButton);
    // The second press and its double click together yield a single down, so the left button shows
    // as two down and up pairs.
    Mouse(other_, QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(other_, QEvent::MouseButtonDblClick, Qt::LeftButton);
    Mouse(other_, QEvent::MouseButtonRelease, Qt::LeftButton);
    // Without its press, a double click still counts as the down.
    Mouse(other_, QEvent::MouseButtonDblClick, Qt::RightButton);
    Mouse(other_, QEvent::MouseButtonRelease, Qt::RightButton);
    Mouse(other_, QEvent::MouseButtonPress, Qt::MiddleButton);
    Mouse(other_, QEvent::MouseButtonRelease, Qt::MiddleButton);
    // Back and Forward both map to the extra button messages and are told apart by mouseData, 1 <<
    // 16 for Back and 2 << 16 for Forward, in the same interleaved order as sent.
    Mouse(other_, QEvent::MouseButtonPress, Qt::BackButton);
    Mouse(other_, QEvent::MouseButtonPress, Qt::ForwardButton);
    Mouse(other_, QEvent::MouseButtonRelease, Qt::BackButton);
    Mouse(other_, QEvent::MouseButtonRelease, Qt::ForwardButton);
    // ExtraButton4 has no message, so nothing is recorded for it.
    Mouse(other_, QEvent::MouseButtonPress, Qt::ExtraButton4);  // not delivered
    const std::vector<Got> want{
        {'m', kMsgLeftDown, x, 0},         {'m', kMsgLeftUp, x, 0},
        {'m', kMsgLeftDown, x, 0},         {'m', kMsgLeftUp, x, 0},
        {'m', kMsgRightDown, x, 0},        {'m', kMsgRightUp, x, 0},
        {'m', kMsgMiddleDown, x, 0},       {'m', kMsgMiddleUp, x, 0},
        {'m', kMsgExtraDown, x, 1u << 16}, {'m', kMsgExtraDown, x, 2u << 16},
        {'m', kMsgExtraUp, x, 1u << 16},   {'m', kMsgExtraUp, x, 2u << 16},
    };
    EXPECT_EQ(sink_.got, want);
    EXPECT_EQ(sink_.lastY, other_->mapToGlobal(QPoint(5, 5)).y());
    // The press and the release were taken, so the other button never emitted clicked.
    EXPECT_EQ(otherClicks, 0);
    // The window's context menu event for a right press is taken as well.
    Reached menus(edit_, QEvent::ContextMenu);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5),
                           edit_->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit_, &menu);
    EXPECT_EQ(menus.count, 0);

    // The stop button acts on its left click only; both clicks are delivered.
    sink_.got.clear();
    int stopClicks = 0;
    QObject::connect(stop_, &QPushButton::clicked, [&] { ++stopClicks; });
    Reached stopPresses(stop_, QEvent::MouseButtonPress);
    // A right click on the stop button is recorded, but its press never reaches the button.
    QTest::mouseClick(stop_, Qt::RightButton);
    EXPECT_EQ(stopPresses.count, 0);
    QTest::mouseClick(stop_, Qt::LeftButton);
    // The left press reaches the stop button, so it emits clicked, and its down and up are still
    // recorded at indexes 2 and 3.
    EXPECT_EQ(stopPresses.count, 1);
    EXPECT_EQ(stopClicks, 1);
    ASSERT_EQ(sink_.got.size(), 4u);
    EXPECT_EQ(sink_.got[0].message, kMsgRightDown);
    EXPECT_EQ(sink_.got[2].message, kMsgLeftDown);
    EXPECT_EQ(sink_.got[3].message, kMsgLeftUp);
}

TEST_F(DeviceHookTest, ModesReplacementAndEnding) {
    Sink other;
    for (int mode : {0, 2, 3, 5, 64}) {
        // Modes outside the accepted set are refused, and the failure message names the mode.
        EXPECT_FALSE(hook_.Install(mode, &sink_, window_.get())) << mode;
    }
    // A null sink is refused too, and none of the refused calls leaves a capture active.
    EXPECT_FALSE(hook_.Install(4, nullptr, window_.get()));
    EXPECT_FALSE(hook_.Active());

    // The key editor's mode leaves the mouse alone.
    int otherClicks = 0;
    QObject::connect(other_, &QPushButton::clicked, [&] { ++otherClicks; });
    ASSERT_TRUE(hook_.Install(1, &sink_, window_.get()));
    // In mode 1 the click reaches the button, and the sink records nothing for the mouse.
    QTest::mouseClick(other_, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1);
    EXPECT_TRUE(sink_.got.empty());

    // Installing over a running capture ends the old one through its own sink with its mode, and
    // then the new sink takes over.
    ASSERT_TRUE(hook_.Install(16, &other, window_.get()));
    EXPECT_EQ(sink_.ended, std::vector<int>{1});
    EXPECT_EQ(hook_.Sink(), &other);
    // Forget acts only on the running sink; forgetting it stops the capture without calling
    // OnCaptureEnded, so other.ended stays empty.
    hook_.Forget(&sink_);  // not the running one: nothing happens
    EXPECT_TRUE(hook_.Active());
    hook_.Forget(&other);
    EXPECT_FALSE(hook_.Active());
    EXPECT_TRUE(other.ended.empty());

    // Hiding and minimising the window end the capture.
    ASSERT_TRUE(hook_.Install(32, &other, window_.get()));
    // Hiding ends the capture at once and reports its mode.
    window_->hide();
    EXPECT_EQ(other.ended, std::vector<int>{32});
    EXPECT_FALSE(hook_.Active());
    window_->show();
    ASSERT_TRUE(hook_.Install(4, &other, window_.get()));
    // Minimising is noticed through the event loop, so the test pumps until the hook is inactive.
    window_->showMinimized();
    EXPECT_TRUE(test::PumpUntil([&] { return !hook_.Active(); }));
    EXPECT_EQ(other.ended, (std::vector<int>{32, 4}));

    // A capture running when the hook goes away ends without a call into its sink.
    Sink last;
    {
        // This hook is destroyed at the end of the scope while its capture is still installed on
        // the window.
        CDeviceHook hook;
        ASSERT_TRUE(hook.Install(4, &last, window_.get()));
    }
    // Destruction ends the capture without calling OnCaptureEnded.
    EXPECT_TRUE(last.ended.empty());
}

TEST_F(DeviceHookTest, DeactivationEndsTheCapture) {
    ASSERT_TRUE(hook_.Install(4, &sink_, window_.get()));
    QWidget second;
    second.resize(100, 100);
    second.show();
    // Activating another window deactivates the captured one.
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    // Deactivation arrives through the event loop, so the test pumps until the hook reports that
    // it is inactive.
    EXPECT_TRUE(test::PumpUntil([&] { return !hook_.Active(); }));
    EXPECT_EQ(sink_.ended, std::vector<int>{4});
}

}  // namespace
}  // namespace q417::ui
