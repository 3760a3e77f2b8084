// The companion messages on a private session bus: the application's records reach the
// audio-light hub, a wrong signature is refused, the companion is known while its name has an
// owner, and what is sent to it (style colour, sliders, the shut-down sequence) arrives in order
// and within the time-out. Without the companion hub only the audio members answer; the live
// interface is the one data/dbus describes. Without a bus everything is a no-op said once.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "companion/InterfaceXml.h"
#include "companion/LightSignalRecorder.h"
#include "companion/PrivateBus.h"
#include "lighting/CAudioLightHub.h"
#include "platform/Trace.h"
#include "ui/UiTestUtil.h"
#include "ui/companion/CCompanionBus.h"

namespace q417::ui {
namespace {

using test::PrivateBus;
using test::PumpUntil;

// What the companion received, as "Member a b c" lines.
struct CompanionLog {
    // Guards calls, which the companion thread appends to while the test thread reads them.
    std::mutex mutex;
    std::vector<std::string> calls;
    // Set to false by the test to make the companion stop replying, so that callers wait out their
    // time-out.
    std::atomic<bool> answer{true};

    // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> Calls() {
        const std::lock_guard lock(mutex);
        return calls;
    }
};

class FakeCompanion : public QDBusVirtualObject {
public:
    explicit FakeCompanion(CompanionLog& log) : log_(log) {}
    QString introspect(const QString&) const override { return {}; }
    // Handles only calls on the companion interface and returns false for any other, leaving them
    // unhandled. It logs the member followed by each argument through toInt, so StyleColour(10, 1,
    // 200) becomes "StyleColour 10 1 200". It replies only while answer is set.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != CCompanionBus::CompanionInterfaceName()) {
            return false;
        }
        std::string line = message.member().toStdString();
        for (const QVariant& arg : message.arguments()) {
            line += ' ' + std::to_string(arg.toInt());
        }
        {
            const std::lock_guard lock(log_.mutex);
            log_.calls.push_back(line);
        }
        if (log_.answer) {
            connection.send(message.createReply());
        }
        return true;
    }

private:
    CompanionLog& log_;
};

// The companion answers on a thread of its own, as a separate program would: the application
// waits for its replies on the UI thread.
class CompanionThread : public QThread {
public:
    CompanionThread(QDBusConnection connection, CompanionLog& log)
        : connection_(std::move(connection)), log_(log) {}
    // Stops the event loop and joins the thread, so run() unregisters the object before the log it
    // refers to can go away.
    ~CompanionThread() override {
        quit();
        wait();
    }
    // Blocks on the semaphore until run() has tried to register the object on the new thread. It
    // claims the service name only when that registration worked, so a false result means the
    // companion is not reachable.
    bool Register() {
        start();
        ready_.acquire();
        return registered_ && connection_.registerService(CCompanionBus::CompanionServiceName());
    }
    void Unregister() { connection_.unregisterService(CCompanionBus::CompanionServiceName()); }

protected:
    // The virtual object lives on this thread's stack, so calls to it are handled here while the
    // test thread waits for replies. It is unregistered after exec() returns and before the object
    // is destroyed.
    void run() override {
        FakeCompanion companion(log_);
        registered_ = connection_.registerVirtualObject(CCompanionBus::ObjectPath(), &companion);
        ready_.release();
        exec();
        connection_.unregisterObject(CCompanionBus::ObjectPath());
    }

private:
    QDBusConnection connection_;
    CompanionLog& log_;
    QSemaphore ready_;
    std::atomic<bool> registered_{false};
};

// Counts what the hub hands the keyboards. The counters are atomic so the test thread can read
// them whichever thread the hub calls from.
class CountingKeyboard : public IAudioLightTarget {
public:
    void SetAudioSpectrum(std::span<const std::int32_t>) override { ++spectra; }
    void SetAudioColour(std::span<const std::int32_t> values) override {
        ++colours;
        // An empty colour record is kept as -1, the same value as "never called".
        firstAmbient = values.empty() ? -1 : values[0];
    }
    std::atomic<int> spectra{0};
    std::atomic<int> colours{0};
    std::atomic<int> firstAmbient{-1};
};

class CompanionBusTest : public ::testing::Test {
protected:
    // Every test here starts its own bus daemon. The counting keyboard is the hub's only target.
    void SetUp() override {
        ASSERT_TRUE(bus_.Start());
        hub_.SetTargets({keyboard_});
    }

    // A call to the application from a companion's connection; the reply, once it came.
    QDBusMessage CallApp(QDBusConnection& from, const QString& member, const QVariant& arg) {
        // One argument is appended. CallAndWait gives back the reply message or the error message,
        // so callers check type() or errorName().
        QDBusMessage call = QDBusMessage::createMethodCall(CCompanionBus::ServiceName(),
                                                           CCompanionBus::ObjectPath(),
                                                           CCompanionBus::InterfaceName(), member);
        call << arg;
        return test::CallAndWait(from, call);
    }

    PrivateBus bus_;
    CAudioLightHub hub_;
    std::shared_ptr<CountingKeyboard> keyboard_ = std::make_shared<CountingKeyboard>();
};

// Fills kSpectrumValues entries with level times (i mod 7); level 2 gives 0, 2, 4, … 12, 0, 2 ….
// Each level from 1 up has nonzero entries, so each record counts.
QList<int> Spectrum(int level) {
    QList<int> values(static_cast<qsizetype>(CAudioLightHub::kSpectrumValues), 0);
    for (qsizetype i = 0; i < values.size(); ++i) {
        values[i] = level * static_cast<int>(i % 7);
    }
    return values;
}

TEST_F(CompanionBusTest, RecordsReachTheHubAndAWrongSignatureIsRefused) {
    CCompanionBus app(hub_);
    ASSERT_TRUE(app.Start(bus_.Connect("app")));
    QDBusConnection companion = bus_.Connect("companion");

    // Every third spectrum record hands the band means to the keyboards.
    for (int level = 1; level <= 3; ++level) {
        const QDBusMessage reply =
            CallApp(companion, "AudioSpectrum", QVariant::fromValue(Spectrum(level)));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    // The hub counts all three records, yet the keyboard sees one spectrum after the third.
    EXPECT_EQ(hub_.Statistics().records, 3u);
    EXPECT_EQ(keyboard_->spectra, 1);

    EXPECT_EQ(CallApp(companion, "AudioColour", QVariant::fromValue(QList<int>{10, 20, 30})).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(keyboard_->colours, 1);
    // The first of the three colour values, 10, reaches the keyboard.
    EXPECT_EQ(keyboard_->firstAmbient, 10);

    // Empty records and wrong signatures change nothing; the wrong ones get an error.
    EXPECT_EQ(CallApp(companion, "AudioSpectrum", QVariant::fromValue(QList<int>{})).type(),
              QDBusMessage::ReplyMessage);
    // A string where a list of ints is expected is an error reply.
    EXPECT_EQ(CallApp(companion, "AudioSpectrum", QString("loud")).type(),
              QDBusMessage::ErrorMessage);
    // A list of unsigned ints has a different D-Bus signature from the expected list of ints and
    // is refused.
    EXPECT_EQ(CallApp(companion, "AudioColour", QVariant::fromValue(QList<uint>{1u})).type(),
              QDBusMessage::ErrorMessage);
    EXPECT_EQ(CallApp(companion, "Shout", 1).type(), QDBusMessage::ErrorMessage);
    // The empty spectrum got a reply but was not counted, so the count is still 3 and the colour
    // count is unchanged.
    EXPECT_EQ(hub_.Statistics().records, 3u);
    EXPECT_EQ(keyboard_->colours, 1);

    // The name is the application's: a second start on the same bus does not get it.
    CCompanionBus second(hub_);
    // The service name is already owned by the first connection, so Start fails for the second.
    EXPECT_FALSE(second.Start(bus_.Connect("second")));
}

TEST_F(CompanionBusTest, TheCompanionGetsTheColourSlidersAndShutDownWhileItIsThere) {
    CCompanionBus app(hub_);
    std::vector<bool> changes;
    // Records every change in companion presence. The test expects exactly one true (found) and
    // one false (gone).
    QObject::connect(&app, &CCompanionBus::companionChanged,
                     [&](bool known) { changes.push_back(known); });
    ASSERT_TRUE(app.Start(bus_.Connect("app")));
    EXPECT_FALSE(app.CompanionKnown());

    CompanionLog log;
    app.SendStyleColour(1, 1, 1);  // no companion yet: nothing goes anywhere
    CompanionThread companion(bus_.Connect("companion"), log);
    ASSERT_TRUE(companion.Register());
    // PumpUntil runs events until the application has seen the companion's name get an owner.
    ASSERT_TRUE(PumpUntil([&] { return app.CompanionKnown(); }));

    app.SendStyleColour(10, 0, 200);
    app.SendSliderValue(CCompanionBus::kControlGreenSlider, 99);
    // Value 3 is not a slider, so nothing is sent for it and only two calls are waited for.
    app.SendSliderValue(3, 1);  // not a slider
    ASSERT_TRUE(PumpUntil([&] { return log.Calls().size() >= 2; }));

    QElapsedTimer timer;
    timer.start();
    // The shut-down sends three Control calls in order. With a companion that answers, the whole
    // sequence ends within one time-out.
    app.SendShutdown();
    EXPECT_LT(timer.elapsed(), CCompanionBus::kCallTimeout.count());
    // The green slider arrives as control 7 and the non-slider call is absent. The three shut-down
    // controls follow, each with value 0.
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"StyleColour 10 1 200", "Control 7 99",
                                                     "Control 2 0", "Control 4 0", "Control 5 0"}));

    // A companion that never answers holds the shut-down for the time-out, not longer.
    log.answer = false;
    timer.restart();
    app.SendShutdown();
    // All three calls still arrive (the log reaches 8 lines), yet the total stays under one
    // time-out plus 500 ms. So the sequence does not spend a whole time-out on each unanswered
    // call. The 100 ms slack below allows for timer resolution.
    EXPECT_GE(timer.elapsed(), CCompanionBus::kCallTimeout.count() - 100);
    EXPECT_LT(timer.elapsed(), CCompanionBus::kCallTimeout.count() + 500);
    ASSERT_TRUE(PumpUntil([&] { return log.Calls().size() == 8; }));

    // Dropping the name is how the application learns the companion has gone.
    companion.Unregister();
    ASSERT_TRUE(PumpUntil([&] { return !app.CompanionKnown(); }));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    app.SendStyleColour(5, 5, 5);
    // Waits and pumps events so that any message wrongly sent after the companion left would have
    // time to arrive in the log.
    QThread::msleep(100);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(log.Calls().size(), 8u);
}

TEST_F(CompanionBusTest, ABusThatGoesAwayIsSaidOnceAndNothingElseHappens) {
    std::vector<std::string> lines;
    // Every trace line is collected so the test can count how often the bus's loss is reported.
    SetTraceSink([&](std::string_view line) { lines.emplace_back(line); });
    CCompanionBus app(hub_);
    ASSERT_TRUE(app.Start(bus_.Connect("app")));
    bus_.StopDaemon();
    // Once the daemon is stopped, the application must notice the lost connection within 5 s and
    // report itself as not running.
    EXPECT_TRUE(PumpUntil([&] { return !app.Running(); }, std::chrono::milliseconds(5000)));
    app.SendStyleColour(1, 2, 3);
    app.SendShutdown();
    app.Stop();
    // The sink is removed before the lines are counted, so nothing writes to the vector during the
    // count.
    SetTraceSink({});
    int said = 0;
    for (const std::string& line : lines) {
        said += line.find("the session bus went away") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(said, 1);
}

// The connection name was never opened, so both starts fail. The calls that follow must add no
// second "messages are off" line.
TEST(CompanionBusWithoutBus, EverythingIsANoOpSaidOnce) {
    std::vector<std::string> lines;
    SetTraceSink([&](std::string_view line) { lines.emplace_back(line); });
    CAudioLightHub hub;
    CCompanionBus app(hub);
    EXPECT_FALSE(app.Start(QDBusConnection(QStringLiteral("q417-no-such-connection"))));
    EXPECT_FALSE(app.Start(QDBusConnection(QStringLiteral("q417-no-such-connection"))));
    app.SendStyleColour(1, 2, 3);
    app.SendSliderValue(CCompanionBus::kControlRedSlider, 4);
    app.SendShutdown();
    SetTraceSink({});
    EXPECT_FALSE(app.Running());
    EXPECT_FALSE(app.CompanionKnown());
    int said = 0;
    for (const std::string& line : lines) {
        said += line.find("companion messages are off") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(said, 1);
}

}  // namespace
}  // namespace q417::ui

namespace q417::ui {
namespace {

using test::AppCall;
using test::CallAndWait;
using test::PrivateBus;
using test::PumpUntil;

// Gives an empty string when the file cannot be opened, which the isEmpty check below turns into a
// failure.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The application is built from the audio hub alone here, with no companion hub and no keyboard
// target.
class CompanionServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus_.Start()); }
    PrivateBus bus_;
    CAudioLightHub audio_;
};

// Compares the members on the running service's introspection with those the interface file
// describes.
TEST_F(CompanionServiceTest, TheLiveInterfaceIsTheOneInDataDbus) {
    CCompanionBus app(audio_);
    ASSERT_TRUE(app.Start(bus_.Connect("app")));
    QDBusConnection client = bus_.Connect("client");
    const QDBusMessage reply =
        CallAndWait(client, QDBusMessage::createMethodCall(CCompanionBus::ServiceName(), "/",
                                                           "org.freedesktop.DBus.Introspectable",
                                                           "Introspect"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString live = reply.arguments().value(0).toString();

    const QString file = ReadText(Q417_COMPANION_XML);
    ASSERT_FALSE(file.isEmpty());
    const QStringList described = test::InterfaceMembers(file, CCompanionBus::InterfaceName());
    // The fixed count of 14 keeps the comparison below from passing when both parses come back
    // empty.
    EXPECT_EQ(described.size(), 14) << described.join('\n').toStdString();
    EXPECT_TRUE(described.contains("method GameStart in i mode, in i effect, out b applied"));
    EXPECT_TRUE(described.contains("method GetSupportedDevices out a(uuu) devices"));
    EXPECT_EQ(test::InterfaceMembers(live, CCompanionBus::InterfaceName()), described)
        << live.toStdString();
}

TEST_F(CompanionServiceTest, WithoutTheCompanionHubOnlyTheAudioMembersAnswer) {
    QDBusConnection client = bus_.Connect("client");
    // The recorder listens before the application starts, so its single announcement cannot be
    // missed.
    test::LightSignalRecorder announced;
    ASSERT_TRUE(announced.Listen(client));
    CCompanionBus app(audio_);
    ASSERT_TRUE(app.Start(bus_.Connect("app")));
    // Registered, the application says once whether it drives the lighting.
    EXPECT_TRUE(PumpUntil([&] { return !announced.seen.empty(); }));
    EXPECT_EQ(announced.seen, std::vector<bool>{true});

    EXPECT_EQ(
        CallAndWait(client, AppCall("AudioColour", {QVariant::fromValue(QList<int>{1})})).type(),
        QDBusMessage::ReplyMessage);
    // Each member that needs the companion hub answers Failed when there is none.
    for (const QDBusMessage& call :
         {AppCall("GameStart", {0, 1}), AppCall("TakeLightControl"), AppCall("Quit"),
          AppCall("ReportInstallProgress", {4, 50}), AppCall("GetSupportedDeviceRecord")}) {
        const QDBusMessage reply = CallAndWait(client, call);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.Failed")
            << call.member().toStdString();
    }
    // Properties.Get wraps the value in a QDBusVariant, which is unwrapped before reading the
    // bool.
    QDBusMessage get = QDBusMessage::createMethodCall(CCompanionBus::ServiceName(), "/",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << CCompanionBus::InterfaceName() << QStringLiteral("LightControl");
    const QDBusMessage value = CallAndWait(client, get);
    ASSERT_EQ(value.type(), QDBusMessage::ReplyMessage) << value.errorMessage().toStdString();
    EXPECT_TRUE(value.arguments().value(0).value<QDBusVariant>().variant().toBool());

    // Stopped: the name is gone, callers learn there is no such service.
    app.Stop();
    // After Stop the bus itself answers ServiceUnknown, since no connection owns the name.
    EXPECT_EQ(CallAndWait(client, AppCall("AudioColour", {QVariant::fromValue(QList<int>{1})}))
                  .errorName(),
              "org.freedesktop.DBus.Error.ServiceUnknown");
}

}  // namespace
}  // namespace q417::ui
