#pragma once
// The main window's own state, shared by the files that implement it (start-up and shell,
// device entries and pages).
#include <QButtonGroup>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <vector>

#include "devices/CCompanionHub.h"
#include "platform/LanguageList.h"
#include "ui/capture/CDeviceHook.h"
#include "ui/dialogs/CSkinFrame.h"
#include "ui/main/CLightServices.h"
#include "ui/main/CMainWnd.h"
#include "ui/main/IEditorPart.h"

namespace q417::ui {

class IDevicePage;

struct CMainWnd::EntryView {
    CDeviceOptionUI* option = nullptr;
    CMpDevicePowerUI* power = nullptr;
    QWidget* page = nullptr;
    // The page of the device's kind (owned by the window).
    IDevicePage* view = nullptr;
    bool busy = false;
};

struct CMainWnd::Impl {
    std::unique_ptr<CDeviceManager> manager;
    std::vector<EntryView> views;
    std::unique_ptr<CProfileActions> profiles;
    std::unique_ptr<CLightServices> light;
    std::unique_ptr<CCompanionHub> companionHub;
    ICompanionLink* companion = nullptr;
    bool styleDialogOpen = false;
    QButtonGroup entryGroup;
    QPointer<QSystemTrayIcon> tray;
    std::unique_ptr<QMenu> trayMenu;
    QPointer<QMenu> languageMenu;
    QTimer trayMenuTimer;
    QTimer scaleTimer;
    std::vector<LanguageEntry> languages;
    QString baseStyleSheet;
    int styleSheetDpi = 0;
    int languageIndex = -1;
    bool awake = true;
    bool shutDown = false;
    bool started = false;
    bool windowHidden = false;  // the window is in the tray or minimised
    int screenWidth = 0;
    int screenHeight = 0;
    QPointer<QWidget> selectLayout;
    QPointer<QStackedWidget> deviceSwitch;
    QPointer<QStackedWidget> powerSwitch;
    QPointer<QWidget> noDevice;
    QPointer<CSkinFrame> skinFrame;
    // The key and macro capture, and what the editors of every page get of the window.
    CDeviceHook hook;
    EditorServices editorServices;
    int capturedEntry = -1;  // the entry shown when the last sync ran
};

}  // namespace q417::ui
