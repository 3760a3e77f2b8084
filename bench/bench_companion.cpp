// The companion bus under load: the demo application answers on a private session bus (its own
// dbus-daemon, never the user's) while a companion program on another thread calls it.
//
//   round_trip   GameStart answered, sequential calls: median and 90th percentile (goal: median
//                <= 2 ms; the reply never waits for the device)
//   burst        1000 GameStart in one second (one per millisecond): the most game applies of
//                the shown device running or waiting at any time (goal <= 2: one running, one
//                waiting) and the UI thread's worst gap between two ticks of a 1 ms timer (goal
//                <= 16 ms, one frame at 60 Hz)
//
// Figures only, no verdict. Usage: bench_companion
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "UiBenchFolders.h"
#include "UiBenchShell.h"
#include "devices/CCompanionHub.h"
#include "ui/companion/CCompanionBus.h"
#include "ui/main/CMainWnd.h"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kRoundTrips = 300;
constexpr int kBurstCalls = 1000;
constexpr int kGameEffect = 2;

// The companion program: its own connection, blocking calls, on a thread of its own.
class Companion : public QThread {
public:
    explicit Companion(QString address) : address_(std::move(address)) {}
    std::vector<double> roundTrips;  // ms
    std::atomic<bool> bursting{false};
    int refused = 0;
    int errors = 0;

protected:
    void run() override {
        QDBusConnection bus = QDBusConnection::connectToBus(address_, "bench-companion");
        const QDBusMessage call =
            QDBusMessage::createMethodCall(q417::ui::CCompanionBus::ServiceName(),
                                           q417::ui::CCompanionBus::ObjectPath(),
                                           q417::ui::CCompanionBus::InterfaceName(), "GameStart")
            << 0 << kGameEffect;
        auto once = [&] {
            const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
            if (reply.type() != QDBusMessage::ReplyMessage) {
                ++errors;
            } else if (!reply.arguments().value(0).toBool()) {
                ++refused;
            }
        };
        for (int i = 0; i < kRoundTrips; ++i) {
            const auto start = Clock::now();
            once();
            roundTrips.push_back(Millis(Clock::now() - start).count());
        }
        bursting = true;
        const auto begin = Clock::now();
        for (int i = 0; i < kBurstCalls; ++i) {
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(i));
            once();
        }
        bursting = false;
        QDBusConnection::disconnectFromBus("bench-companion");
    }

private:
    QString address_;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const QString daemonPath = QStandardPaths::findExecutable("dbus-daemon");
    if (daemonPath.isEmpty()) {
        std::fprintf(stderr, "bench_companion: dbus-daemon is not installed\n");
        return 1;
    }
    QTemporaryDir busDir;
    QProcess daemon;
    daemon.start(daemonPath, {"--session", "--nofork", "--print-address",
                              "--address=unix:path=" + busDir.path() + "/bus"});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_companion: the private bus did not start\n");
        return 1;
    }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    // The application takes its name on the session bus: this one.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);

    q417::bench::UiBenchFolders folders;
    QApplication app(argc, argv);
    int code = 0;
    {
        q417::ui::CApplicationShell shell(q417::bench::DemoShellOptions());
        q417::ui::CMainWnd* main = q417::bench::StartDemoShell(shell);
        if (main == nullptr || main->CompanionHub() == nullptr) {
            std::fprintf(stderr, "bench_companion: the demo did not start\n");
            return 1;
        }
        // Until the shown device's page shows what it reported.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 &&
               (main->ShownEntry() < 0 || !main->EntrySynchronised(main->ShownEntry()))) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        const int entry = main->ShownEntry();
        if (entry < 0) {
            std::fprintf(stderr, "bench_companion: no device shown\n");
            return 1;
        }
        q417::CCompanionHub& hub = *main->CompanionHub();

        Companion companion(address);
        int worstInFlight = 0;
        Clock::duration worstGap{};
        auto last = Clock::now();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            if (companion.bursting) {
                worstGap = std::max(worstGap, now - last);
                worstInFlight = std::max(worstInFlight, hub.GameAppliesInFlight(entry));
            }
            last = now;
        });
        QEventLoop loop;
        QObject::connect(&companion, &QThread::finished, &loop, &QEventLoop::quit);
        tick.start();
        companion.start();
        loop.exec();
        tick.stop();

        std::printf(
            "round_trip   GameStart, %d sequential calls: median %.3f ms, p90 %.3f ms "
            "(goal: median <= 2 ms)\n",
            kRoundTrips, Percentile(companion.roundTrips, 0.5),
            Percentile(companion.roundTrips, 0.9));
        std::printf(
            "burst        %d GameStart in one second: most game applies in flight on the "
            "shown device %d (goal <= 2: one running, one waiting)\n",
            kBurstCalls, worstInFlight);
        std::printf("burst        UI thread's worst gap %.2f ms (goal <= 16 ms)\n",
                    Millis(worstGap).count());
        std::printf("calls        %d refused (device busy), %d errors; %d applies submitted\n",
                    companion.refused, companion.errors, hub.GameAppliesSubmitted());
        code = companion.errors == 0 ? 0 : 1;
        shell.ShutDown();
    }
    daemon.terminate();
    daemon.waitForFinished(3000);
    return code;
}
