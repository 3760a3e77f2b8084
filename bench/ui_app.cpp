// The desktop application on the demo devices, on Qt's offscreen platform, built the way q417
// builds itself (CApplicationShell), with a scratch data home.
//
//   startup_to_first_paint_ms  from entering main to the main window's first paint after the
//                              first device scan showed it                     goal <= 400 ms
//   rss_after_startup_mb       VmRSS once the devices are synchronised         goal <= 80 MB
//   cpu_tray_percent           share of one core over 10 s with the window hidden in the tray
//                                                                              goal <= 0.2 %
//   cpu_mouse_page_percent     the same with the mouse page shown and its picture animating
//                                                                              (reported)
//   keyboard_page_repaints     paints of the keyboard's picture in the custom effect after the
//                              first frame, over the CPU phase                 goal 0
//   cpu_keyboard_wave_percent  share of one core with the keyboard page shown in the column wave
//                              at speed 4 (every key changes on every light tick)
//   keyboard_wave_paints       paint events of the keyboard's picture panel in that phase, and of
//                              the key widgets above it (reported)
//   cpu_keyboard_page_percent  share of one core with the keyboard page shown in the custom
//                              effect                                          goal <= 0.2 %
//   paint_click_to_tint_ms     UI-thread time from a key click in the custom effect to the key
//                              repainted in its new colour (worst of 20)       goal <= 16 ms
// Usage: ui_app [seconds per CPU phase, default 10]
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "BenchUtil.h"
#include "UiBenchFolders.h"
#include "app/Startup.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "ui/controls/CDeviceKeyButtonUI.h"
#include "ui/demo/CEmulatorWnd.h"
#include "ui/main/CKeyboardPage.h"
#include "ui/main/CMainWnd.h"

namespace {

using Clock = std::chrono::steady_clock;

double RssMegabytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return -1;
}

// Notes the first paint of a visible window.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted &&
            static_cast<QWidget*>(watched)->isVisible()) {
            painted = true;
            at = Clock::now();
        }
        return false;
    }
    bool painted = false;
    Clock::time_point at;
};

void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU ticks (user + system) per thread, keyed by "tid name".
std::map<QString, long> ThreadTicks() {
    std::map<QString, long> ticks;
    for (const QString& tid :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/self/task/" + tid + "/stat");
        QFile comm("/proc/self/task/" + tid + "/comm");
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        // Fields after the ")" of the name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12) {
            ticks[tid + " " + QString::fromUtf8(comm.readAll().trimmed())] =
                f[11].toLong() + f[12].toLong();
        }
    }
    return ticks;
}

// The share of one core the process used over `seconds`; the busiest threads go to stderr.
double CpuPercentOver(int seconds) {
    const auto before = ThreadTicks();
    const double cpu0 = q417::bench::ProcessCpuSeconds();
    const auto t0 = Clock::now();
    RunFor(seconds * 1000);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double percent = 100.0 * (q417::bench::ProcessCpuSeconds() - cpu0) / wall;
    const long hz = ::sysconf(_SC_CLK_TCK);
    for (const auto& [thread, ticks] : ThreadTicks()) {
        const auto it = before.find(thread);
        const long used = ticks - (it == before.end() ? 0 : it->second);
        if (used > 0) {
            std::fprintf(stderr, "    thread %-28s %6.3f %%\n", thread.toUtf8().constData(),
                         100.0 * static_cast<double>(used) / static_cast<double>(hz) / wall);
        }
    }
    return percent;
}

// Counts the paints of a widget and its children.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
    void Watch(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>()) {
            w->installEventFilter(this);
        }
    }
    long paints = 0;
};

// The keyboard page in the custom effect: repaints and CPU while nothing changes, then the
// UI-thread time of paint clicks.
void MeasureKeyboardPage(q417::ui::CMainWnd& main, int seconds) {
    int entry = -1;
    for (int e = 0; e < main.EntryCount() && entry < 0; ++e) {
        if (main.IsEntryVisible(e) && main.KeyboardPage(e) != nullptr) {
            entry = e;
        }
    }
    if (entry < 0) {
        std::printf("keyboard_page_repaints     (no keyboard)\n");
        return;
    }
    auto keyboard = std::dynamic_pointer_cast<q417::CTavrenixKeyboardDevice>(
        main.Manager().Entries()[static_cast<std::size_t>(entry)].device);
    // First the whole keyboard animating: the column wave at its fastest, every key changing
    // on every tick.
    keyboard->Call([&] {
        q417::LightState light = keyboard->GetLightSettings();
        light.effect = 1;
        light.speed = 4;
        light.multiColour = 1;
        keyboard->SetLightSettings(light);
        return 0;
    });
    main.ShowEntryPage(entry);
    RunFor(1000);
    QWidget* picture =
        main.KeyboardPage(entry)->Widget()->findChild<QWidget*>("keyboard_device_key_light");
    PaintCounter panelPaints;
    PaintCounter keyPaints;
    picture->installEventFilter(&panelPaints);
    for (QWidget* w : picture->findChildren<QWidget*>()) {
        w->installEventFilter(&keyPaints);
    }
    const double waveCpu = CpuPercentOver(seconds);
    std::printf("cpu_keyboard_wave_percent  %8.3f   (reported, %d s)\n", waveCpu, seconds);
    std::printf("keyboard_wave_paints       %8ld   (panel; widgets above it: %ld)\n",
                panelPaints.paints, keyPaints.paints);
    picture->removeEventFilter(&panelPaints);
    for (QWidget* w : picture->findChildren<QWidget*>()) {
        w->removeEventFilter(&keyPaints);
    }

    keyboard->Call([&] {
        q417::LightState light = keyboard->GetLightSettings();
        light.effect = q417::kKeyboardCustomEffect;
        keyboard->SetLightSettings(light);
        keyboard->SaveProfile();
        keyboard->LoadLightSettings();
        keyboard->WriteProfileRecord(0, 0, 1, 0, 0);
        keyboard->RefreshPanel();
        return 0;
    });
    main.ShowEntryPage(entry);
    q417::ui::CKeyboardPage* page = main.KeyboardPage(entry);
    RunFor(1000);  // the first frame of the custom colours
    PaintCounter counter;
    counter.Watch(page->Widget()->findChild<QWidget*>("keyboard_device_key_light"));
    const double cpu = CpuPercentOver(seconds);
    std::printf("keyboard_page_repaints     %8ld   (goal 0, %d s)\n", counter.paints, seconds);
    std::printf("cpu_keyboard_page_percent  %8.3f   (goal <= 0.2, %d s)\n", cpu, seconds);

    double worst = 0;
    for (int i = 0; i < 20; ++i) {
        auto* key =
            page->Widget()->findChild<q417::ui::CDeviceKeyButtonUI*>(QString("key_%1").arg(22 + i));
        if (key == nullptr) {
            continue;
        }
        QElapsedTimer t;
        t.start();
        key->click();
        key->repaint();
        worst = std::max(worst, static_cast<double>(t.nsecsElapsed()) / 1e6);
        RunFor(50);
    }
    std::printf("paint_click_to_tint_ms     %8.3f   (goal <= 16, worst of 20)\n", worst);
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    q417::bench::UiBenchFolders folders;

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName("q417");
    QApplication::setQuitOnLastWindowClosed(false);

    q417::ui::AppOptions options;
    options.demo = true;
    options.singleInstance = false;
    q417::ui::CApplicationShell shell(options);
    FirstPaint paint;
    if (shell.Start() != q417::ui::CApplicationShell::StartResult::Running) {
        std::fprintf(stderr, "ui_app: the application did not start\n");
        return 1;
    }
    q417::ui::CMainWnd* main = shell.MainWindow();
    main->installEventFilter(&paint);
    if (shell.EmulatorWindow() != nullptr) {
        shell.EmulatorWindow()->hide();  // not part of a normal start
    }
    QElapsedTimer bound;
    bound.start();
    while (!paint.painted && bound.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (!paint.painted) {
        std::fprintf(stderr, "ui_app: the main window was not painted within 10 s\n");
        return 1;
    }
    const double startupMs = std::chrono::duration<double, std::milli>(paint.at - start).count();
    std::printf("startup_to_first_paint_ms  %8.1f   (goal <= 400)\n", startupMs);

    RunFor(2000);  // devices synchronised, pages filled
    std::printf("rss_after_startup_mb       %8.1f   (goal <= 80)\n", RssMegabytes());

    main->HideToTray();
    RunFor(500);
    std::printf("cpu_tray_percent           %8.3f   (goal <= 0.2, %d s)\n", CpuPercentOver(seconds),
                seconds);

    main->Activate();
    for (int e = 0; e < main->EntryCount(); ++e) {
        if (main->IsEntryVisible(e)) {
            main->ShowEntryPage(e);
            break;
        }
    }
    RunFor(500);
    std::printf("cpu_mouse_page_percent     %8.3f   (reported, %d s)\n", CpuPercentOver(seconds),
                seconds);
    MeasureKeyboardPage(*main, seconds);
    std::fflush(stdout);
    shell.ShutDown();
    return 0;
}
