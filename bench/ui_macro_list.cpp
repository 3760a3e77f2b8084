// The macro page with a large macro: the desktop application on the demo devices (offscreen,
// scratch data home), the mouse's macro tab shown, a macro of 4000 events next to an empty one.
//
//   open      choosing the 4000-event macro in the library list until its first paint: the event
//             file read on the device's thread, the list model filled and the list painted
//             (goal <= 150 ms)
//   record    one key event recorded into a macro of 3999 rows: the recorder, the model's row
//             insert and the list's layout and paint, all UI thread time (goal <= 2 ms)
//
// Prints the figures of each repetition's median and worst; nothing is asserted.
// Usage: ui_macro_list [repetitions]
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QListView>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "UiBenchFolders.h"
#include "UiBenchShell.h"
#include "app/Startup.h"
#include "devices/CTavrenixMouseDevice.h"
#include "ui/controls/CMacroControlUI.h"
#include "ui/demo/CEmulatorWnd.h"
#include "ui/framework/CWindowBase.h"
#include "ui/main/CMacroEditorPart.h"
#include "ui/main/CMainWnd.h"
#include "ui/main/CMousePage.h"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// Pumps the event loop in slices of at most 5 ms until done() holds or the bound passes, then
// checks done() once more, so a condition met during the last slice still counts as success.
// Several callers ignore the result and check the state they need afterwards.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    while (!done() && Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Gives main one line for each failure: the reason goes to stderr and the 1 becomes the exit code.
int Fail(const char* why) {
    std::fprintf(stderr, "ui_macro_list: %s\n", why);
    return 1;
}

struct Figures {
    double median = 0;
    double worst = 0;
};

// Takes the vector by value so sorting leaves the caller's copy alone. The median is the element
// at size/2, so with an even count it is the upper middle value: {1, 2, 3, 9} gives median 3 and
// worst 9. An empty vector gives zeros.
Figures Summarise(std::vector<double> ms) {
    if (ms.empty()) {
        return {};
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and the max clamps that to at least one
    // repetition.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    q417::bench::UiBenchFolders folders;

    // Only the program name is passed to Qt, so the repetitions argument is never read as a Qt
    // option.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    q417::ui::CApplicationShell shell(q417::bench::DemoShellOptions());
    q417::ui::CMainWnd* main = q417::bench::StartDemoShell(shell);
    if (main == nullptr) {
        return Fail("the application did not start");
    }

    int entry = -1;
    // Because the loop stops at the first match, the lowest-index mouse that is already
    // synchronised is chosen, even if others sync later.
    RunUntil(
        [&] {
            const auto& entries = main->Manager().Entries();
            for (std::size_t e = 0; e < entries.size() && entry < 0; ++e) {
                if (std::dynamic_pointer_cast<q417::CTavrenixMouseDevice>(entries[e].device) &&
                    main->EntrySynchronised(static_cast<int>(e))) {
                    entry = static_cast<int>(e);
                }
            }
            return entry >= 0;
        },
        std::chrono::seconds(10));
    if (entry < 0) {
        return Fail("no mouse was synchronised within 10 s");
    }
    main->ShowEntryPage(entry);
    auto mouse = std::dynamic_pointer_cast<q417::CTavrenixMouseDevice>(
        main->Manager().Entries()[static_cast<std::size_t>(entry)].device);
    q417::ui::CMousePage* page = main->MousePage(entry);
    if (!mouse || page == nullptr || page->MacroEditor() == nullptr) {
        return Fail("the mouse has no macro page");
    }

    // An empty macro and one of 4000 events, made on the device's thread.
    std::vector<q417::MacroEvent> events;
    // The first field alternates between true and false. The third cycles through 4..29 and
    // changes every second event, so i=0 and i=52 both give 4. The fourth is i mod 500.
    for (int i = 0; i < 4000; ++i) {
        events.push_back({i % 2 == 0, 10, static_cast<uint8_t>(4 + (i / 2) % 26),
                          static_cast<uint16_t>(i % 500)});
    }
    // Both macros are added on the device's thread. Only the last one, at Count()-1, is filled, so
    // the one before it stays empty. An empty optional and a false result both count as failure.
    const std::optional<bool> made = mouse->Call([&] {
        q417::CMacroLibrary& library = mouse->Macros();
        mouse->ReloadNameLists();
        const bool ok =
            library.AddMacro() == q417::MacroResult::Done &&
            library.AddMacro() == q417::MacroResult::Done &&
            library.SaveMacro(library.Count() - 1, std::span<const q417::MacroEvent>(events)) ==
                q417::MacroResult::Done;
        mouse->ReloadNameLists();
        mouse->RefreshPanel();
        return ok;
    });
    if (!made || !*made) {
        return Fail("the macros could not be made");
    }

    page->SelectPage(3);
    q417::ui::CMacroEditorPart* part = page->MacroEditor();
    q417::ui::CMacroControlUI* control = part->Control();
    if (control == nullptr || control->NameList() == nullptr || control->EventList() == nullptr) {
        return Fail("the macro editor has no controls");
    }
    QListView* list = control->EventList();
    QListWidget* names = control->NameList();
    // Two names are the least the benchmark needs, and waiting for no pending requests keeps a
    // late load from landing inside the first measure.
    if (!RunUntil([&] { return names->count() >= 2 && part->PendingRequests() == 0; },
                  std::chrono::seconds(10))) {
        return Fail("the library was not shown");
    }
    // This relies on the name list keeping the library's order: the 4000-event macro was added
    // last, and the empty one just before it.
    const int big = names->count() - 1;
    const int small = big - 1;

    // ---- open ----
    std::vector<double> open;
    // Selecting the empty macro first forces every repetition to do a full load of the large one,
    // rather than find its rows already in the model.
    for (int r = 0; r < repetitions; ++r) {
        names->setCurrentRow(small);
        RunUntil([&] { return part->EventsLoaded() && part->PendingRequests() == 0; },
                 std::chrono::seconds(10));
        bool painted = false;
        Clock::time_point done;
        // The first paint after the model was filled ends the measure.
        QMetaObject::Connection c =
            QObject::connect(control->Model(), &QAbstractItemModel::modelReset, list, [&] {
                if (part->EventsLoaded()) {
                    QTimer::singleShot(0, list, [&] {
                        list->viewport()->repaint();
                        done = Clock::now();
                        painted = true;
                    });
                }
            });
        const auto start = Clock::now();
        names->setCurrentRow(big);
        RunUntil([&] { return painted; }, std::chrono::seconds(10));
        QObject::disconnect(c);
        if (!painted || list->model()->rowCount() != 4000) {
            return Fail("the large macro did not open");
        }
        open.push_back(Millis(done - start).count());
    }

    // ---- record one event into 3999 rows ----
    auto* start = control->Control<QAbstractButton>("macro_btn_starredio");
    auto* stop = control->Control<QAbstractButton>("macro_btn_stopredio");
    auto* remove = control->Control<QAbstractButton>("macro_btn_delete");
    std::vector<double> record;
    std::vector<double> paint;
    std::vector<double> handler;
    for (int r = 0; r < repetitions; ++r) {
        // Each repetition deletes the first row (4000 to 3999) and then records one event (back to
        // 4000). This way every run starts from the same size.
        list->setCurrentIndex(list->model()->index(0, 0));
        remove->click();
        RunUntil([&] { return part->PendingRequests() == 0; }, std::chrono::seconds(10));
        if (list->model()->rowCount() != 3999) {
            return Fail("the row was not deleted");
        }
        start->click();
        if (!part->Recording()) {
            return Fail("the recording did not start");
        }
        // Drains the work posted by the start click so that it falls outside the timed span.
        QCoreApplication::processEvents();
        const auto begin = Clock::now();
        // The key code cycles through 0x10..0x19 across repetitions. The handler share covers only
        // this call and the paint share covers only the repaint. The posted events delivered in
        // between count only in the total, so the two shares can add up to less than it.
        part->OnCaptureKey(q417::CaptureMode::Append, q417::kMsgKeyDown,
                           {0, static_cast<uint32_t>(0x10 + r % 10), 0});
        const auto recorded = Clock::now();
        QCoreApplication::sendPostedEvents();
        const auto painting = Clock::now();
        handler.push_back(Millis(recorded - begin).count());
        list->viewport()->repaint();
        const auto end = Clock::now();
        paint.push_back(Millis(end - painting).count());
        if (list->model()->rowCount() != 4000) {
            return Fail("the event was not recorded");
        }
        record.push_back(Millis(end - begin).count());
        // Waiting here keeps the stop's device requests out of the next repetition's delete.
        stop->click();
        RunUntil([&] { return part->PendingRequests() == 0; }, std::chrono::seconds(10));
    }

    // All four series hold one value per repetition. The open figures come from the first loop and
    // the others from the second.
    const Figures o = Summarise(open);
    const Figures w = Summarise(record);
    const Figures p = Summarise(paint);
    const Figures h = Summarise(handler);
    std::printf("open 4000-event macro       median %7.2f ms  worst %7.2f ms  (goal <= 150)\n",
                o.median, o.worst);
    std::printf("record 1 event, 3999 rows   median %7.3f ms  worst %7.3f ms  (goal <= 2)\n",
                w.median, w.worst);
    std::printf("  of which the recorder and model   median %7.3f ms  worst %7.3f ms\n", h.median,
                h.worst);
    std::printf("  of which the list's paint median %7.3f ms  worst %7.3f ms\n", p.median, p.worst);
    std::printf("repetitions: %d\n", repetitions);
    std::fflush(stdout);
    shell.ShutDown();
    return 0;
}
