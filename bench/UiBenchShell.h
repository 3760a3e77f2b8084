#pragma once
// The demo application as the UI benches run it: no single-instance hand-over, message boxes
// answered "yes" at once (as the user would), the Emulator window hidden (it is not part of a
// normal start).
#include <QApplication>

#include "app/Startup.h"
#include "ui/demo/CEmulatorWnd.h"
#include "ui/framework/CWindowBase.h"
#include "ui/main/CMainWnd.h"

namespace q417::bench {

// The shell's options; the QApplication (which must exist) is named as the program names itself,
// before the shell is made.
inline ui::AppOptions DemoShellOptions() {
    QApplication::setApplicationName("q417");
    QApplication::setQuitOnLastWindowClosed(false);
    ui::AppOptions options;
    options.demo = true;
    options.singleInstance = false;
    return options;
}

// Starts the shell; its main window, or null when it did not start.
inline ui::CMainWnd* StartDemoShell(ui::CApplicationShell& shell) {
    ui::CWindowBase::SetModalHook([](ui::CWindowBase&) { return 1; });
    if (shell.Start() != ui::CApplicationShell::StartResult::Running) {
        return nullptr;
    }
    if (shell.EmulatorWindow() != nullptr) {
        shell.EmulatorWindow()->hide();
    }
    return shell.MainWindow();
}

}  // namespace q417::bench
