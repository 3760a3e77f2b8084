// Suspend and resume as logind announces them, against a stand-in logind on a private bus used
// as the system bus: the sleep delay is held while awake, let go only once the suspend handler
// says the devices took the change (or after the bound), and taken again at resume.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <vector>

#include "companion/PrivateBus.h"
#include "ui/UiTestUtil.h"
#include "ui/main/CSleepWatch.h"

namespace q417::ui::test {

using namespace std::chrono_literals;

// logind's Manager as far as the watch uses it: Inhibit hands out the write end of a pipe and
// keeps the read end, which reports a hang-up once every copy of the write end is closed.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override {
        for (const int fd : readEnds) {
            ::close(fd);
        }
    }
    bool Held(std::size_t which) const {
        pollfd p{readEnds.at(which), 0, 0};
        ::poll(&p, 1, 0);
        return (p.revents & (POLLHUP | POLLERR)) == 0;
    }

    std::vector<int> readEnds;
    QStringList calls;

public slots:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who,
                                                 const QString& why, const QString& mode) {
        calls << what + ' ' + who + ' ' + mode;
        (void)why;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return {};
        }
        readEnds.push_back(fds[0]);
        QDBusUnixFileDescriptor out(fds[1]);  // a copy goes out with the reply
        ::close(fds[1]);
        return out;
    }
};

namespace {

class SleepWatchBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.Start());
        logind = bus.Connect("fake-logind");
        ASSERT_TRUE(logind.isConnected());
        ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
        ASSERT_TRUE(logind.registerObject("/org/freedesktop/login1", &fake,
                                          QDBusConnection::ExportScriptableSlots));
    }
    void Announce(bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << sleeping;
        ASSERT_TRUE(logind.send(signal));
    }
    std::unique_ptr<CSleepWatch> MakeWatch(CSleepWatch::SuspendFn onSuspend) {
        auto watch = std::make_unique<CSleepWatch>(bus.Connect("watch"), std::move(onSuspend),
                                                   [this] { ++resumes; });
        EXPECT_TRUE(watch->Connected());
        EXPECT_TRUE(PumpUntil([&] { return watch->Inhibiting(); }, 3000ms));
        return watch;
    }

    PrivateBus bus;
    QDBusConnection logind{QString()};
    FakeLogind fake;
    int resumes = 0;
};

TEST_F(SleepWatchBus, TheDelayIsHeldUntilTheDevicesLetGoAndTakenAgainAtResume) {
    std::function<void()> release;
    int suspends = 0;
    auto watch = MakeWatch([&](std::function<void()> released) {
        ++suspends;
        release = std::move(released);
    });
    ASSERT_EQ(fake.readEnds.size(), 1U);
    EXPECT_EQ(fake.calls, QStringList{"sleep Q417 delay"});
    // Qt's own copies of the descriptor go with the reply: only ours holds the delay now.
    PumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(fake.Held(0));

    Announce(true);
    ASSERT_TRUE(PumpUntil([&] { return suspends == 1; }, 3000ms));
    PumpUntil([] { return false; }, 200ms);
    EXPECT_TRUE(fake.Held(0)) << "let go before the devices took the change";
    release();
    EXPECT_FALSE(fake.Held(0));
    EXPECT_FALSE(watch->Inhibiting());

    Announce(false);
    ASSERT_TRUE(PumpUntil([&] { return resumes == 1 && watch->Inhibiting(); }, 3000ms));
    ASSERT_EQ(fake.readEnds.size(), 2U);
    EXPECT_TRUE(fake.Held(1));
    // A late release from the sleep before must not drop the new delay.
    release();
    EXPECT_TRUE(fake.Held(1));
}

TEST_F(SleepWatchBus, ASuspendThatNeverAnswersLetsGoAfterTheBound) {
    auto watch = MakeWatch([](std::function<void()>) {});
    QElapsedTimer timer;
    timer.start();
    Announce(true);
    ASSERT_TRUE(PumpUntil([&] { return !fake.Held(0); }, 3000ms));
    EXPECT_GE(timer.elapsed(), CSleepWatch::kReleaseBound.count() - 100);
}

TEST(SleepWatchTest, SuspendAndResumeEachOnceAndInOrder) {
    QString calls;
    CSleepWatch watch(
        [&](std::function<void()> released) {
            calls += 'S';
            released();
        },
        [&] { calls += 'R'; });
    watch.OnPrepareForSleep(false);  // already awake
    watch.OnPrepareForSleep(true);
    watch.OnPrepareForSleep(true);
    watch.OnPrepareForSleep(false);
    EXPECT_EQ(calls, "SR");
}

}  // namespace
}  // namespace q417::ui::test

#include "SleepWatchTest.moc"
