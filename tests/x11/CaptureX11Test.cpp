// The key capture on a real X server (Xvfb, started by xvfb-run): keys typed by xdotool through
// XTEST reach our window as X11 key events and are recorded into a macro. A key held for a second
// makes the server auto-repeat; the recording still has one down and one up for it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "input/MacroEventRow.h"
#include "input/MacroRecordKeyTables.h"
#include "input/MacroRecorder.h"
#include "platform/Clock.h"
#include "ui/capture/CDeviceHook.h"

namespace q417::ui {
namespace {

bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs xdotool with the Qt loop running, so X events are read while it types.
bool Xdotool(const QStringList& args, int timeoutMs = 15000) {
    QProcess p;
    p.start("xdotool", args);
    if (!p.waitForStarted(5000)) {
        ADD_FAILURE() << "xdotool does not start";
        return false;
    }
    const bool done = PumpUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (!done) {
        p.kill();
        p.waitForFinished(2000);
        ADD_FAILURE() << "xdotool " << args.join(' ').toStdString() << " timed out";
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "xdotool " << args.join(' ').toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Feeds the capture into a macro recorder, as the macro editor does.
class RecorderSink : public ICaptureSink {
public:
    explicit RecorderSink(MacroRecorder& recorder) : recorder_(recorder) {}
    void OnCaptureKey(CaptureMode mode, std::uint32_t message,
                      const KeyboardHookRecord& record) override {
        recorder_.OnKeyEvent(mode, message, record);
    }
    void OnCaptureMouse(CaptureMode mode, std::uint32_t message,
                        const MouseHookRecord& record) override {
        recorder_.OnMouseEvent(mode, message, record);
        mice.push_back(record);
    }
    void OnCaptureEnded(CaptureMode) override {
        recorder_.StopRecording();
        ended = true;
    }
    bool ended = false;
    std::vector<MouseHookRecord> mice;

private:
    MacroRecorder& recorder_;
};

// Counts the auto-repeated key events Qt delivers, to know the held key really repeated.
class RepeatCounter : public QObject {
public:
    int repeats = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(e)->isAutoRepeat()) {
            ++repeats;
        }
        return false;
    }
};

TEST(CaptureX11Test, XdotoolKeysAreRecordedWithTheirRows) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* stop = new QPushButton("stop", &window);
    layout->addWidget(edit);
    layout->addWidget(stop);
    int stopClicks = 0;
    QObject::connect(stop, &QPushButton::clicked, [&] { ++stopClicks; });
    window.resize(320, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Without a window manager nobody hands out the focus: take it, and tell the server too.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, 3000)) {
        ASSERT_TRUE(Xdotool({"windowfocus", "--sync", QString::number(window.winId())}));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    }
    edit->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return edit->hasFocus(); }, 5000));

    MacroRecorder recorder(SteadyClock::Instance(), KeyAssignmentKeyTables());
    ASSERT_TRUE(recorder.StartRecording(TimingRule::Record, CaptureMode::Append));
    RecorderSink sink(recorder);
    CDeviceHook hook;
    hook.SetActingWidget(stop);
    const QPoint stopTopLeft = stop->mapToGlobal(QPoint(0, 0));
    recorder.SetStopButtonRect(ScreenRect{stopTopLeft.x(), stopTopLeft.y(),
                                          stopTopLeft.x() + stop->width(),
                                          stopTopLeft.y() + stop->height()});
    ASSERT_TRUE(hook.Install(4, &sink, &window));
    // Sees the events before the hook does (the last filter installed runs first).
    RepeatCounter repeats;
    qApp->installEventFilter(&repeats);

    ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "a"}));
    // Right Shift by its keycode: for the keysym Shift_R xdotool also presses Left Shift.
    ASSERT_TRUE(Xdotool({"key", "62"}));
    ASSERT_TRUE(Xdotool({"key", "KP_Enter"}));
    ASSERT_TRUE(Xdotool({"keydown", "b", "sleep", "1.2", "keyup", "b"}));
    // A right click on the edit is recorded at the pointer's position; a left click on the stop
    // button acts and is dropped by its rectangle, both in the same global frame.
    const QPoint editPoint = edit->mapToGlobal(QPoint(10, 5));
    const QPoint stopPoint = stop->mapToGlobal(stop->rect().center());
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", QString::number(editPoint.x()),
                         QString::number(editPoint.y()), "click", "3"}));
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", QString::number(stopPoint.x()),
                         QString::number(stopPoint.y()), "click", "1"}));
    PumpUntil([&] { return stopClicks > 0; }, 3000);
    PumpUntil([] { return false; }, 300);  // the last events arrive
    EXPECT_EQ(stopClicks, 1);
    ASSERT_EQ(sink.mice.size(), 4u);
    EXPECT_EQ(sink.mice[0].x, editPoint.x());
    EXPECT_EQ(sink.mice[0].y, editPoint.y());
    EXPECT_EQ(sink.mice[2].x, stopPoint.x());
    EXPECT_EQ(sink.mice[2].y, stopPoint.y());

    EXPECT_TRUE(hook.Active()) << "the capture ended early (focus lost?)";
    hook.Uninstall();
    EXPECT_TRUE(sink.ended);
    qApp->removeEventFilter(&repeats);
    EXPECT_TRUE(edit->text().isEmpty()) << edit->text().toStdString();
    EXPECT_GT(repeats.repeats, 0) << "the held key did not auto-repeat";

    struct Want {
        bool down;
        std::uint8_t type;
        std::uint8_t button;
    };
    const std::vector<Want> want{
        {true, kEventKey, 0x04},         {false, kEventKey, 0x04},          // A
        {true, kEventModifier, 0x20},    {false, kEventModifier, 0x20},     // Right Shift
        {true, kEventKey, 0x58},         {false, kEventKey, 0x58},          // keypad Enter
        {true, kEventKey, 0x05},         {false, kEventKey, 0x05},          // B, held
        {true, kEventMouseButton, 0x02}, {false, kEventMouseButton, 0x02},  // right click
    };
    const std::vector<MacroEvent> events = recorder.Events();
    std::string got;
    for (const MacroEvent& e : events) {
        got += (e.down ? "down " : "up ") + std::to_string(e.type) + "/" +
               std::to_string(e.button) + "; ";
    }
    ASSERT_EQ(events.size(), want.size()) << got;
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].down, want[i].down);
        EXPECT_EQ(events[i].type, want[i].type);
        EXPECT_EQ(events[i].button, want[i].button);
    }
    // The held key's down carries the time it was held.
    EXPECT_GE(events[6].delay, 900);
}

}  // namespace
}  // namespace q417::ui

int main(int argc, char** argv) {
    // This test needs the real X11 platform, whatever the environment asks for.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
