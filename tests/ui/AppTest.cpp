// The program around the main window: options, the single instance (in this process and
// between q417 processes), a killed instance's leftovers, signals, sleep, fonts, the demo's
// Emulator window and the screenshot mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "app/CSignalWatch.h"
#include "app/CSingleInstance.h"
#include "app/FontLoader.h"
#include "app/QuietMessages.h"
#include "app/Startup.h"
#include "emulator/DemoBus.h"
#include "ui/demo/CEmulatorWnd.h"

namespace q417::ui {
namespace {

// Processes events until pred() holds or the bound passes.
template <class Pred>
bool PumpUntil(Pred pred, int boundMs = 10000) {
    // Checks pred before the time bound on every round, so a predicate that already holds returns
    // true even with a bound of 0; otherwise it gives up once more than boundMs has passed, e.g. a
    // bound of 2000 ends after about 2000 ms plus one round of up to 25 ms.
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > boundMs) {
            return false;
        }
        // Events are handled for at most 20 ms and the 5 ms sleep keeps the loop from spinning
        // when no events are pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

TEST(AppOptionsTest, ParsesOptionsAndRefusesMistakes) {
    // A bare --demo sets demo and leaves singleInstance on.
    ParsedArguments p = ParseArguments({"--demo"});
    EXPECT_TRUE(p.error.empty());
    EXPECT_TRUE(p.options.demo);
    EXPECT_TRUE(p.options.singleInstance);

    // The directory may follow as the next argument or, as checked below, after an equals sign.
    p = ParseArguments({"--screenshot", "/tmp/shots"});
    EXPECT_TRUE(p.error.empty());
    EXPECT_TRUE(p.options.demo) << "a picture run is a demo run";
    EXPECT_FALSE(p.options.singleInstance) << "it must not hand over to the user's instance";
    EXPECT_EQ(p.options.screenshotDir, "/tmp/shots");
    EXPECT_EQ(ParseArguments({"--screenshot=/x"}).options.screenshotDir, "/x");

    // A missing value, an empty value after "=", an unknown option beside a good one and a word
    // that is not an option each leave a non-empty error.
    EXPECT_FALSE(ParseArguments({"--screenshot"}).error.empty());
    EXPECT_FALSE(ParseArguments({"--screenshot="}).error.empty());
    EXPECT_FALSE(ParseArguments({"--demo", "--bogus"}).error.empty());
    EXPECT_FALSE(ParseArguments({"stray"}).error.empty());
    // Only help is checked here when both informational options are given together.
    EXPECT_TRUE(ParseArguments({"--version", "--help"}).options.help);
}

// The second start runs on another thread, as it would in another process: the first one's
// acknowledgement needs this thread's event loop.
CSingleInstance::Role ClaimOnThread(const QString& folder, bool* acked) {
    // done is atomic because the main thread polls it while the worker runs; role and *acked are
    // plain and are read only after join, which orders the worker's writes before the reads.
    std::atomic<bool> done{false};
    CSingleInstance::Role role = CSingleInstance::Role::First;
    std::thread t([&] {
        CSingleInstance second(folder);
        role = second.Claim(std::chrono::milliseconds(3000));
        *acked = second.Acknowledged();
        done = true;
    });
    // If this pump gives up after its 10000 ms default, join still waits for the worker, whose
    // Claim is bounded at 3000 ms.
    PumpUntil([&] { return done.load(); });
    t.join();
    return role;
}

// Two hand-overs in a row show the first instance keeps answering after serving one; the
// activation count must reach 1 and then 2.
TEST(SingleInstanceTest, SecondStartHandsOverAndIsAcknowledged) {
    QTemporaryDir dir;
    CSingleInstance first(dir.path());
    ASSERT_EQ(first.Claim(), CSingleInstance::Role::First);
    int activations = 0;
    QObject::connect(&first, &CSingleInstance::activationRequested, [&] { ++activations; });

    bool acked = false;
    EXPECT_EQ(ClaimOnThread(dir.path(), &acked), CSingleInstance::Role::HandedOver);
    EXPECT_TRUE(acked);
    EXPECT_TRUE(PumpUntil([&] { return activations == 1; }, 2000));
    EXPECT_EQ(ClaimOnThread(dir.path(), &acked), CSingleInstance::Role::HandedOver);
    EXPECT_TRUE(PumpUntil([&] { return activations == 2; }, 2000));
}

TEST(SingleInstanceTest, LeftoversOfAKilledInstanceAreReplaced) {
    QTemporaryDir dir;
    // Throwaway, unclaimed instances on the same folder only report where the lock and socket
    // live.
    const QString lockPath = CSingleInstance(dir.path()).LockPath();
    const QString socketPath = CSingleInstance(dir.path()).SocketPath();
    // A child takes the lock, leaves a bound socket file and dies without cleaning up.
    const pid_t child = ::fork();
    // fork returns 0 in the child, the child's pid in the parent and -1 on failure.
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath);
        lock.tryLock(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The zero-initialised address leaves the bytes after the copied name zero, so a name cut
        // to 100 bytes still ends in a terminator.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(socketPath);
        std::memcpy(addr.sun_path, p.constData(), std::min<std::size_t>(p.size(), 100));
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms the child died from SIGKILL and never reached _exit, so no cleanup of the lock or
    // socket file ran.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(QFileInfo::exists(lockPath));
    ASSERT_TRUE(QFileInfo::exists(socketPath));

    CSingleInstance next(dir.path());
    // The new instance must become First although a lock file and a bound socket file from a dead
    // process are still there.
    ASSERT_EQ(next.Claim(), CSingleInstance::Role::First);
    int activations = 0;
    QObject::connect(&next, &CSingleInstance::activationRequested, [&] { ++activations; });
    bool acked = false;
    // A successful hand-over proves the stale socket file was replaced by a listening server.
    EXPECT_EQ(ClaimOnThread(dir.path(), &acked), CSingleInstance::Role::HandedOver);
    EXPECT_TRUE(acked);
    EXPECT_TRUE(PumpUntil([&] { return activations == 1; }, 2000));
}

TEST(SingleInstanceTest, GarbageOnTheSocketActivatesNothing) {
    QTemporaryDir dir;
    CSingleInstance first(dir.path());
    ASSERT_EQ(first.Claim(), CSingleInstance::Role::First);
    int activations = 0;
    QObject::connect(&first, &CSingleInstance::activationRequested, [&] { ++activations; });
    // A raw client sends a line that is not the activation message; the instance is expected to
    // drop the connection and activate nothing.
    QLocalSocket s;
    s.connectToServer(first.SocketPath());
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write("hello\n");
    s.flush();
    // The client only reaches UnconnectedState once the server side closes the connection.
    EXPECT_TRUE(PumpUntil([&] { return s.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(activations, 0);
}

TEST(QuietMessagesTest, OnlyKnownPlatformChatterIsDropped) {
    // The same text is dropped with a null category as with "default", as the raise() case below
    // shows.
    EXPECT_TRUE(IsHarmlessQtMessage(QtWarningMsg, "default",
                                    "This plugin does not support propagateSizeHints()"));
    EXPECT_TRUE(IsHarmlessQtMessage(QtWarningMsg, nullptr, "This plugin does not support raise()"));
    EXPECT_TRUE(IsHarmlessQtMessage(QtWarningMsg, "default",
                                    "Qt: Session management error: None of the authentication "
                                    "protocols specified are supported"));
    // Real warnings pass: another text, the same text in another category, or a graver type.
    EXPECT_FALSE(IsHarmlessQtMessage(QtWarningMsg, "default",
                                     "QWidget::setLayout: Attempting to set QLayout"));
    // Extra words after a known text make it count as a real warning, so the match is on the whole
    // text, not a prefix.
    EXPECT_FALSE(IsHarmlessQtMessage(QtWarningMsg, "default",
                                     "This plugin does not support propagateSizeHints() now"));
    EXPECT_FALSE(
        IsHarmlessQtMessage(QtWarningMsg, "qt.qpa.xcb", "This plugin does not support raise()"));
    EXPECT_FALSE(IsHarmlessQtMessage(QtCriticalMsg, "default",
                                     "This plugin does not support propagateSizeHints()"));
}

TEST(SignalWatchTest, TermBecomesASignalAndTheOldHandlerComesBack) {
    // The SIGTERM disposition in force before the watch is saved so the test can check the watch
    // puts it back when destroyed.
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        CSignalWatch watch;
        ASSERT_TRUE(watch.Active());
        int got = 0;
        QObject::connect(&watch, &CSignalWatch::terminateRequested, [&](int s) { got = s; });
        ::raise(SIGTERM);
        EXPECT_TRUE(PumpUntil([&] { return got != 0; }, 2000));
        EXPECT_EQ(got, SIGTERM);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    // The destructor at the end of the inner block must restore the saved handler.
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(FontLoaderTest, LoadsWhatIsThereAndReleasesIt) {
    QTemporaryDir empty;
    {
        CFontLoader none;
        // An empty folder loads no fonts, yet a UI font family is still reported.
        EXPECT_EQ(none.Load({empty.path() + "/"}), 0);
        EXPECT_FALSE(CFontLoader::UiFontFamily().isEmpty());
    }
    const QString system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(system)) {
        GTEST_SKIP() << "no DejaVu font to stand in for ours";
    }
    QTemporaryDir dir;
    // A system font copied under the program's own file name stands in for its font; the zero-byte
    // file under another name cannot load, so Load should count exactly 1.
    ASSERT_TRUE(QFile::copy(system, dir.path() + "/MiSans-Light.ttf"));
    QFile(dir.path() + "/Halvex-Regular.otf").open(QIODevice::WriteOnly);  // empty: unusable
    int id = -1;
    {
        CFontLoader fonts;
        // Both folders are searched; the empty one adds nothing.
        EXPECT_EQ(fonts.Load({empty.path() + "/", dir.path() + "/"}), 1);
        ASSERT_EQ(fonts.Ids().size(), 1u);
        id = fonts.Ids()[0];
        EXPECT_FALSE(QFontDatabase::applicationFontFamilies(id).isEmpty());
    }
    // Once the loader is destroyed the id has no families left, which shows the loader removed its
    // application font.
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).isEmpty()) << "not released";
}

TEST(EmulatorWndTest, ButtonsDriveTheBus) {
    auto bus = emu::MakeDemoBus();
    CEmulatorWnd wnd(bus);
    const emu::DeviceId wired = wnd.DeviceAt(CEmulatorWnd::kWired);
    const emu::DeviceId receiver = wnd.DeviceAt(CEmulatorWnd::kReceiver);
    ASSERT_NE(wired, emu::kNoDevice);
    ASSERT_NE(receiver, emu::kNoDevice);
    // The second receiver's slot starts with no device; the wired mouse is the target while it is
    // plugged.
    EXPECT_EQ(wnd.DeviceAt(CEmulatorWnd::kReceiver2), emu::kNoDevice);
    EXPECT_EQ(wnd.TargetMouse(), wired);

    // Each press must change the wired mouse's profile or active DPI stage on the bus.
    const uint8_t profile = bus->CurrentProfile(wired).value();
    ASSERT_TRUE(wnd.PressProfileButton());
    EXPECT_NE(bus->CurrentProfile(wired).value(), profile);
    const uint8_t stage = bus->ActiveDpiStage(wired).value();
    ASSERT_TRUE(wnd.PressDpiButton());
    EXPECT_NE(bus->ActiveDpiStage(wired).value(), stage);

    // Cable out: the buttons act through the receiver; its mouse off: on nothing.
    ASSERT_TRUE(wnd.TogglePlug(CEmulatorWnd::kWired));
    EXPECT_FALSE(bus->IsPlugged(wired));
    EXPECT_EQ(wnd.TargetMouse(), receiver);
    ASSERT_TRUE(wnd.ToggleLink(CEmulatorWnd::kReceiver));
    EXPECT_EQ(bus->LinkUp(receiver), false);
    EXPECT_EQ(wnd.TargetMouse(), emu::kNoDevice);
    // With no target mouse the button press reports failure.
    EXPECT_FALSE(wnd.PressDpiButton());

    // Plugged again: a new device, as a real re-plug; the 0x7103 receiver comes and goes.
    ASSERT_TRUE(wnd.TogglePlug(CEmulatorWnd::kWired));
    // Plugging back in creates a new device id rather than reusing the old one.
    EXPECT_NE(wnd.DeviceAt(CEmulatorWnd::kWired), wired);
    EXPECT_TRUE(bus->IsPlugged(wnd.DeviceAt(CEmulatorWnd::kWired)));
    ASSERT_TRUE(wnd.TogglePlug(CEmulatorWnd::kReceiver2));
    EXPECT_EQ(bus->ProductOf(wnd.DeviceAt(CEmulatorWnd::kReceiver2)), emu::kReceiver2ProductId);

    // A change made elsewhere on the bus shows up too.
    bus->Unplug(wnd.DeviceAt(CEmulatorWnd::kReceiver2));
    // A change made directly on the bus reaches the window only through the event loop, so the
    // test pumps until the slot empties.
    EXPECT_TRUE(
        PumpUntil([&] { return wnd.DeviceAt(CEmulatorWnd::kReceiver2) == emu::kNoDevice; }, 2000));
}

// --- The q417 program itself ---------------------------------------------------------------

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program binary is looked for one folder above the test binary; without it every
        // program test is skipped.
        program = QCoreApplication::applicationDirPath() + "/../q417";
        if (!QFileInfo(program).isExecutable()) {
            GTEST_SKIP() << "q417 is not built next to the tests";
        }
        env = QProcessEnvironment::systemEnvironment();
        // Runtime, data and config folders are all redirected into the scratch folder so no test
        // run touches the user's files or instance.
        env.insert("XDG_RUNTIME_DIR", scratch.path() + "/run");
        env.insert("Q417_DATA_HOME", scratch.path() + "/data");
        env.insert("Q417_CONFIG_HOME", scratch.path() + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Never the user's session bus: a test instance must not take the program's name there.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + scratch.path() + "/no-bus");
        // The test hook makes the running instance end in order once it has been activated, which
        // ExpectHandOver relies on.
        env.insert(kExitAfterActivationEnv, "1");
        // The run folder must exist before the program places its lock and socket there; both
        // paths here assume the <run>/<instance name>.lock and .socket layout.
        QDir().mkpath(scratch.path() + "/run");
        const QString name = CSingleInstance::InstanceName();
        lockPath = scratch.path() + "/run/" + name + ".lock";
        socketPath = scratch.path() + "/run/" + name + ".socket";
    }
    std::unique_ptr<QProcess> Start(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(program, args);
        // EXPECT rather than ASSERT, so the process object is returned even when it failed to
        // start and the caller's own checks then fail.
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    // The first line of the lock file is its owner's pid.
    qint64 LockOwner() const {
        QFile f(lockPath);
        // A missing lock file gives -1; an unparsable first line gives 0 from toLongLong, which
        // matches no running process.
        return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : -1;
    }
    // Waits until p holds the lock and listens.
    bool WaitRunning(QProcess& p) {
        return PumpUntil(
            [&] {
                // A lock left by a killed process names another pid, so this waits for p itself to
                // hold the lock before probing the socket.
                if (LockOwner() != p.processId()) {
                    return false;
                }
                QLocalSocket probe;
                probe.connectToServer(socketPath);
                // Each probe waits at most 100 ms; the whole wait is bounded at 20 s.
                return probe.waitForConnected(100);
            },
            20000);
    }
    void ExpectHandOver(QProcess& first) {
        auto second = Start({"--demo"});
        // The second start must end by itself with code 0 after handing over.
        ASSERT_TRUE(second->waitForFinished(15000));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        // The first one got the activation: with the test hook it then ends in order.
        ASSERT_TRUE(first.waitForFinished(15000)) << "the running instance was not activated";
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0);
    }

    QTemporaryDir scratch;
    QString program;
    QProcessEnvironment env;
    QString lockPath;
    QString socketPath;
};

TEST_F(ProgramTest, SecondProcessHandsOverAndBothEndWithZero) {
    auto first = Start({"--demo"});
    ASSERT_TRUE(WaitRunning(*first));
    ExpectHandOver(*first);
    // An orderly exit after activation removes the lock file.
    EXPECT_FALSE(QFileInfo::exists(lockPath));
}

TEST_F(ProgramTest, NextStartWorksAfterAKilledInstance) {
    auto killed = Start({"--demo"});
    ASSERT_TRUE(WaitRunning(*killed));
    killed->kill();  // SIGKILL: lock and socket stay behind
    ASSERT_TRUE(killed->waitForFinished(5000));
    ASSERT_TRUE(QFileInfo::exists(lockPath));

    auto first = Start({"--demo"});
    // The stale lock from the SIGKILLed process must be taken over by the new start.
    ASSERT_TRUE(WaitRunning(*first)) << "the stale lock was not taken over";
    ExpectHandOver(*first);
}

TEST_F(ProgramTest, SigtermEndsInOrderWithZero) {
    auto first = Start({"--demo"});
    ASSERT_TRUE(WaitRunning(*first));
    // terminate sends SIGTERM; the program must turn it into a normal exit with code 0 and remove
    // its socket file.
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(15000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(socketPath));
}

TEST_F(ProgramTest, ScreenshotModeWritesPicturesAndEnds) {
    const QString shots = scratch.path() + "/shots";
    auto p = Start({"--screenshot", shots});
    // The picture run is given up to 60 s to finish on its own.
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0);
    const QStringList files = QDir(shots).entryList({"*.png"}, QDir::Files);
    const QString out = QString::fromLocal8Bit(p->readAllStandardOutput());
    EXPECT_TRUE(files.contains("q417-emulator.png")) << out.toStdString();
    // The emulator picture plus at least one more is required; each file must be named on standard
    // output and be larger than 1000 bytes.
    EXPECT_GE(files.size(), 2) << "no device page pictured: " << out.toStdString();
    for (const QString& f : files) {
        EXPECT_TRUE(out.contains(f)) << f.toStdString();
        EXPECT_GT(QFileInfo(shots + "/" + f).size(), 1000) << f.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(lockPath)) << "a picture run must not claim the instance";
    // The offscreen platform's chatter about what it does not implement stays out of a run.
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    // The offscreen platform's known chatter must be filtered out of standard error.
    EXPECT_FALSE(err.contains("This plugin does not support")) << err.toStdString();
}

TEST_F(ProgramTest, TheDemoKeepsItsProfilesOutOfTheUsersFolder) {
    EXPECT_NE(UsageText().find("demo/"), std::string::npos);
    EXPECT_NE(UsageText().find("Q417_DATA_HOME"), std::string::npos);
    // With Q417_DATA_HOME removed the data folder falls under XDG_DATA_HOME, as the Q417 path
    // below assumes.
    env.remove("Q417_DATA_HOME");
    env.insert("XDG_DATA_HOME", scratch.path() + "/xdg");
    const QString user = scratch.path() + "/xdg/Q417";
    auto demo = Start({"--demo"});
    ASSERT_TRUE(WaitRunning(*demo));
    EXPECT_TRUE(
        PumpUntil([&] { return QFileInfo::exists(user + "/demo/mouse/ProfileList.ini"); }, 20000));
    demo->terminate();
    ASSERT_TRUE(demo->waitForFinished(15000));
    // The user's data folder may hold only the demo subfolder after the run, so demo profiles
    // never mix with the user's own.
    EXPECT_EQ(QDir(user).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"demo"});
}

TEST_F(ProgramTest, UsageErrorsAndInformation) {
    auto p = Start({"--version"});
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(p->readAllStandardOutput().startsWith("q417 "));
    // Reassigning p destroys the finished --version process before the next start.
    p = Start({"--nonsense"});
    ASSERT_TRUE(p->waitForFinished(10000));
    // An unknown option ends with code 2 and names the offending argument on standard error.
    EXPECT_EQ(p->exitCode(), 2);
    EXPECT_TRUE(p->readAllStandardError().contains("--nonsense"));
}

}  // namespace
}  // namespace q417::ui
