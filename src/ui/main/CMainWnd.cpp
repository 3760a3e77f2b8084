/*
 * Runs the program's main window: it loads the layout, starts the device manager, the tray and the
 * light services, and routes control notifications to the light handling, the profile actions or
 * the device page that holds the sender. CreateMain works in a fixed order: scaled style sheet,
 * saved language, layout, then the manager. Private state lives in Impl, including the views of
 * the device entries and the capture hook shared with the editors. The shutDown flag stops
 * notifications, screen-change scaling and tray-only closing. ShutDown tears down in order:
 * windows, tray, capture, queues, profile actions, lights, devices and the loop.
 */
#include "ui/main/CMainWnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

#include "devices/DeviceTables.h"
#include "platform/Folders.h"
#include "platform/LanguageList.h"
#include "platform/SettingsStore.h"
#include "platform/Trace.h"
#include "platform/UiThreadCheck.h"
#include "ui/controls/CDeviceOptionUI.h"
#include "ui/controls/CDeviceProfileUI.h"
#include "ui/controls/CMpDevicePowerUI.h"
#include "ui/dialogs/CAboutWnd.h"
#include "ui/dialogs/CColorSelectWnd.h"
#include "ui/dialogs/CMsgWnd.h"
#include "ui/dialogs/CSetWnd.h"
#include "ui/dialogs/CSkinFrame.h"
#include "ui/dialogs/CSkinSubject.h"
#include "ui/dialogs/SkinSettings.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CScreenFollower.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/DpiScale.h"
#include "ui/framework/IndexedName.h"
#include "ui/framework/Silent.h"
#include "ui/main/CMainWndImpl.h"
#include "ui/main/CProfileActions.h"
#include "ui/main/IDevicePage.h"

namespace q417::ui {

namespace {

// The design size: CreateMain sets it and resizes the window to it.
constexpr int kDesignWidth = 1000;
constexpr int kDesignHeight = 640;
constexpr int kTimerScale = 1011;     // apply the display scale after "windowinit"
constexpr int kTimerTrayMenu = 1032;  // open the tray menu
// The text ids SetLightControlLook gives the light button for on and off.
constexpr const char* kLightOnKey = "控制灯光";
constexpr const char* kLightOffKey = "不控制灯光";

// Page tabs and the function page each one selects.
struct PageTab {
    const char* name;
    int page;
};
// OnSelect matches a selected tab's name here and sends the page number to every device page.
constexpr PageTab kPageTabs[] = {
    {"deng_Op_tab", kLightingTab}, {"key_Op_tab", kKeysTab},     {"macro_Op_tab", kMacrosTab},
    {"system_Op_tab", 4},          {"cursor_Op_tab", 5},         {"6533_voice_Op_tab", 6},
    {"magic_Op_tab", 7},           {"shoot_Op_tab", kRecoilTab}, {"performance_Op_tab", 8},
    {"About_Op_tab", 9},           {"Virtual7.1_Op_tab", 10},
};

}  // namespace

CMainWnd::CMainWnd(MainWndOptions options)
    : CWindowBase(nullptr, Qt::Window | Qt::FramelessWindowHint),
      impl_(std::make_unique<Impl>()),
      options_(std::move(options)) {
    // The UI thread is marked before anything else; the destructor clears the mark last.
    MarkUiThread();
    setObjectName("MainWnd");
    setWindowTitle("Q417");
    impl_->entryGroup.setExclusive(true);
    // A context activation of the tray opens the menu through this single-shot 10 ms timer, at the
    // cursor's position when it fires.
    impl_->trayMenuTimer.setSingleShot(true);
    impl_->trayMenuTimer.setInterval(10);
    connect(&impl_->trayMenuTimer, &QTimer::timeout, this, [this] {
        if (impl_->trayMenu) {
            impl_->trayMenu->popup(QCursor::pos());
        }
    });
    // Single shot, 100 ms, started at the end of CreateMain, so the scale is applied again once
    // the window has settled.
    impl_->scaleTimer.setSingleShot(true);
    impl_->scaleTimer.setInterval(100);
    connect(&impl_->scaleTimer, &QTimer::timeout, this, [this] {
        ApplyDpiScale();
        update();
    });
    // Another monitor, or a new resolution of this one, may call for another scale. Queued: the
    // scale moves and resizes the window, which must not happen inside Qt's screen handling.
    connect(
        new CScreenFollower(this), &CScreenFollower::changed, this,
        [this] {
            if (!impl_->shutDown) {
                ApplyDpiScale();
            }
        },
        Qt::QueuedConnection);
}

CMainWnd::~CMainWnd() {
    // ShutDown returns at once when it already ran, so an earlier shutdown makes this call
    // harmless.
    ShutDown();
    // Its timers run on the window's loop, which goes before the window's own state.
    impl_->companionHub.reset();
    // The pages are children of the window, which Qt deletes after this object's own state; their
    // editors let go of the capture (part of that state) when they go, so they go first.
    for (EntryView& v : impl_->views) {
        // The views are device-page interfaces, deleted through their QObject. Clearing the
        // pointer makes later loops over views skip them.
        delete dynamic_cast<QObject*>(v.view);
        v.view = nullptr;
    }
    ClearUiThreadMark();
}

CDeviceManager& CMainWnd::Manager() {
    return *impl_->manager;
}

// --- Start-up --------------------------------------------------------------------------------

bool CMainWnd::CreateMain() {
    SetDesignSize({kDesignWidth, kDesignHeight});
    // The style sheet goes on before the controls exist, so each is styled once.
    QFile qss(CUiLoader::ResourcePath("style.qss"));
    if (qss.open(QIODevice::ReadOnly)) {
        impl_->baseStyleSheet = QString::fromUtf8(qss.readAll());
        // Without a primary screen the scale is taken for 1024 by 768. The dpi the sheet was
        // scaled for is kept, so ApplyDpiScale restyles only when the dpi changes.
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect full = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        const int dpi =
            ValidDpi(ScaleForScreen(full.width(), full.height()), "MAIN_WND DPI SET ERROR");
        qApp->setStyleSheet(ScaleStyleSheet(impl_->baseStyleSheet, dpi));
        impl_->styleSheetDpi = dpi;
    }
    // The saved language before the layout, so its controls get their texts once.
    impl_->languages = ReadLanguageList();
    // ApplyLanguage does nothing when the index equals the current one, and it refuses an index
    // outside the list.
    ApplyLanguage(
        static_cast<int>(SavedLanguageIndex(impl_->languages, SettingsStore::Language())));
    // A failed layout stops start-up before the manager, tray or services exist.
    if (!Create("XML_MAIN")) {
        return false;
    }
    const QIcon icon(CUiLoader::ResourcePath("common/logo.png"));
    setWindowIcon(icon);
    resize(kDesignWidth, kDesignHeight);

    // What "windowinit" does, before the window is first shown: the screen size for the device
    // pages, the device manager, and the scale once it settles.
    QScreen* primary = QGuiApplication::primaryScreen();
    // A size given in the options wins. Otherwise the primary screen's size is used, or 0 without
    // a screen.
    impl_->screenWidth = options_.screenWidth > 0 ? options_.screenWidth
                                                  : (primary ? primary->geometry().width() : 0);
    impl_->screenHeight = options_.screenHeight > 0 ? options_.screenHeight
                                                    : (primary ? primary->geometry().height() : 0);

    DeviceManagerOptions managerOptions;
    managerOptions.backend = options_.backend;
    managerOptions.useUdev = options_.useUdev;
    managerOptions.extraRowsFile = options_.extraRowsFile;
    // The devices announce changed light colours themselves; no polling picture timer.
    managerOptions.renderLights = false;
    managerOptions.showsPicture = true;
    managerOptions.screenWidth = impl_->screenWidth;
    managerOptions.screenHeight = impl_->screenHeight;
    // The manager runs on loop_ and reports to this window as its observer; the profile actions
    // and services are created after it, since they reach it through the window.
    impl_->manager = std::make_unique<CDeviceManager>(loop_, std::move(managerOptions));
    impl_->manager->SetObserver(this);
    impl_->profiles = std::make_unique<CProfileActions>(*this);
    StartCompanionHub();
    StartLightServices();
    std::string warning;
    // A failed start is only traced, and only when a warning text came back; the window goes on
    // starting either way.
    if (!impl_->manager->Start(&warning) && !warning.empty()) {
        Trace("main window: " + warning);
    }
    impl_->started = true;
    SyncEntries();
    ApplyDpiScale();
    impl_->scaleTimer.start();
    return true;
}

void CMainWnd::InitWindow() {
    impl_->selectLayout = FindControl("device_select_layout");
    SetUpEditorServices();
    impl_->deviceSwitch = FindControl<QStackedWidget>("device_switch");
    impl_->powerSwitch = FindControl<QStackedWidget>("device_power_switch");
    impl_->noDevice = FindControl("No_device_Link");
    if (QWidget* caption = FindControl("caption_layout")) {
        SetCaptionControl(caption);
    }
    // Windows that do not exist yet keep their buttons out of sight.
    for (const char* name :
         {"gamemodebtn", "cloudbtn", "smarteyesbtn", "maxbtn", "restorebtn", "network_btn"}) {
        if (QWidget* w = FindControl(name)) {
            w->hide();
        }
    }
    if (QWidget* settings = FindControl("setbtn")) {
        settings->show();
    }
    SetLightControlLook(true);
    ShowVersion();
    CSkinSubject::Instance().AddReceiver(this, [this](const SkinChangedParam& p) {
        QWidget* root = FindControl("root");
        if (!root) {
            return;
        }
        // A colour uses its low 24 bits as six hex digits: 0xFF336699 gives "#336699". An image
        // whose path resolves empty leaves the background as it was.
        if (p.useColor) {
            root->setStyleSheet(QString("#root{background-color:#%1;border-image:none;}")
                                    .arg(p.backgroundColor & 0xFFFFFFu, 6, 16, QChar('0')));
        } else {
            const QString path = ResolveSkinImage(p.backgroundImage);
            if (path.isEmpty()) {
                return;
            }
            root->setStyleSheet(QString("#root{border-image:url(%1);}").arg(path));
        }
    });
    // The saved skin is broadcast after the receiver is registered, so this window picks it up at
    // start.
    if (std::optional<SkinChangedParam> saved = ReadSavedSkin()) {
        CSkinSubject::Instance().Broadcast(*saved);
    }
    CreateTray();
}

void CMainWnd::CreateTray() {
    // Without a system tray, tray stays null and TrayAvailable is false, so closing the window
    // quits instead of hiding it.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    impl_->tray = new QSystemTrayIcon(QIcon(CUiLoader::ResourcePath("common/logo.png")), this);
    impl_->tray->setToolTip("Q417");
    impl_->trayMenu = std::make_unique<QMenu>();
    connect(impl_->tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A plain click toggles the window; a context click opens the menu through the
                // timer.
                if (reason == QSystemTrayIcon::Trigger) {
                    ToggleFromTray();
                } else if (reason == QSystemTrayIcon::Context) {
                    impl_->trayMenuTimer.start();
                }
            });
    RebuildTrayMenu();
    impl_->tray->show();
}

void CMainWnd::RebuildTrayMenu() {
    if (!impl_->trayMenu) {
        return;
    }
    const CResourceManager& text = CResourceManager::GetInstance();
    QMenu& menu = *impl_->trayMenu;
    // The menu is cleared and rebuilt, so its texts and the language check marks follow
    // ApplyLanguage, which calls this.
    menu.clear();
    QAction* settings = menu.addAction(text.Text("setwnd_menu"));
    settings->setObjectName("setwnd_menu");
    connect(settings, &QAction::triggered, this, [this] { ShowSettings(*this, false); });
    QAction* about = menu.addAction(text.Text("about_menu"));
    about->setObjectName("about_menu");
    connect(about, &QAction::triggered, this, [this] { ShowAbout(this, Dpi()); });
    QMenu* languages = menu.addMenu(text.Text("language_menu"));
    languages->setObjectName("language_menu");
    for (std::size_t i = 0; i < impl_->languages.size(); ++i) {
        QAction* a = languages->addAction(QString::fromStdString(impl_->languages[i].name));
        a->setCheckable(true);
        a->setChecked(static_cast<int>(i) == impl_->languageIndex);
        connect(a, &QAction::triggered, this, [this, i] { ApplyLanguage(static_cast<int>(i)); });
    }
    menu.addSeparator();
    QAction* exit = menu.addAction(text.Text("exit"));
    exit->setObjectName("exit");
    // Open dialogs are closed before the quit request goes out.
    connect(exit, &QAction::triggered, this, [this] {
        CloseChildWindows();
        emit quitRequested();
    });
}

bool CMainWnd::TrayAvailable() const {
    return impl_->tray != nullptr;
}

// --- The profile actions' host ---------------------------------------------------------------

CDeviceProfileUI* CMainWnd::ProfileControl(int entry) {
    IDevicePage* page = Page(entry);
    return page ? page->ProfileControl() : nullptr;
}

int CMainWnd::AskUser(const QString& textKey, bool question) {
    // question is passed on as 1 or 0; the answer is whatever ShowMessage returns.
    return ShowMessage(this, QString(), textKey, Dpi(), 0, question ? 1 : 0);
}

void CMainWnd::ShowMessageText(const QString& text) {
    q417::ui::ShowMessageText(this, text, Dpi());
}

namespace {
CMainWnd::FileDialogHook& FileDialogHookStorage() {
    // One hook shared by every window. While it is set it answers both dialogs, getting the filter
    // and true for a save; an empty function means the real dialogs.
    static CMainWnd::FileDialogHook hook;
    return hook;
}
}  // namespace

void CMainWnd::SetFileDialogHook(FileDialogHook hook) {
    FileDialogHookStorage() = std::move(hook);
}

QString CMainWnd::OpenFileName(const QString& filter) {
    if (const FileDialogHook& hook = FileDialogHookStorage()) {
        return hook(filter, false);
    }
    return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
}

QString CMainWnd::SaveFileName(const QString& filter) {
    if (const FileDialogHook& hook = FileDialogHookStorage()) {
        return hook(filter, true);
    }
    return QFileDialog::getSaveFileName(this, QString(), QString(), filter);
}

void CMainWnd::SetUpEditorServices() {
    EditorServices& s = impl_->editorServices;
    s.hook = &impl_->hook;
    s.window = this;
    s.ask = [this](const QString& textKey, bool question) { return AskUser(textKey, question); };
    s.showText = [this](const QString& text) { ShowMessageText(text); };
    s.openFile = [this](const QString& filter) { return OpenFileName(filter); };
    s.saveFile = [this](const QString& filter) { return SaveFileName(filter); };
    // Used by the macro editor during a recording: it disables the device selector and every
    // page's profile control, and enables them again on unlock.
    s.lockSelection = [this](bool locked) {
        if (impl_->selectLayout) {
            impl_->selectLayout->setEnabled(!locked);
        }
        for (EntryView& v : impl_->views) {
            if (v.view) {
                if (CDeviceProfileUI* profile = v.view->ProfileControl()) {
                    profile->setEnabled(!locked);
                }
            }
        }
    };
    s.lightEdited = [this](int entry) { LightEdited(entry); };
}

CDeviceHook& CMainWnd::Hook() {
    return impl_->hook;
}

void CMainWnd::SetEntryBusy(int entry, bool busy) {
    // An entry outside views is ignored. The busy flag is stored on the entry even when it has no
    // view.
    if (entry < 0 || static_cast<std::size_t>(entry) >= impl_->views.size()) {
        return;
    }
    EntryView& v = impl_->views[static_cast<std::size_t>(entry)];
    v.busy = busy;
    if (v.view) {
        v.view->SetBusy(busy);
    }
}

void CMainWnd::ReloadAllProfileControls() {
    for (EntryView& v : impl_->views) {
        if (CDeviceProfileUI* profile = v.view ? v.view->ProfileControl() : nullptr) {
            profile->Reload();
        }
    }
}

// --- Notifications ---------------------------------------------------------------------------

void CMainWnd::Notify(TNotifyUI& msg) {
    // Timer notifications are never traced; others are traced by type and sender name.
    if (!msg.Is(notify::kTimer) && TraceEnabled()) {
        Trace(msg.sType.toStdString() + " " + msg.SenderName().toStdString());
    }
    // Notifications are dropped until the window is awake and after ShutDown began.
    if (!impl_->awake || impl_->shutDown) {
        return;
    }
    const QString name = msg.SenderName();
    // Light notifications are handled first. Then clicks and selections go to their handlers, and
    // everything else goes to the profile actions, then to the page that holds the sender.
    if (HandleLightNotify(msg, name)) {
        return;
    }
    if (msg.Is(notify::kClick)) {
        OnClick(msg, name);
    } else if (msg.Is(notify::kSelectChanged)) {
        OnSelect(msg, name);
    } else if (impl_->profiles && impl_->profiles->Handle(msg)) {
        return;
    } else if (IDevicePage* page = PageOf(msg.pSender)) {
        page->Handle(msg, [this](QColor initial) { return ChooseColour(this, initial, Dpi()); });
    }
}

IDevicePage* CMainWnd::PageOf(QWidget* control) const {
    for (const EntryView& v : impl_->views) {
        // The page widget itself or any of its descendants matches; the first entry that matches
        // wins.
        if (v.page && control && (v.page == control || v.page->isAncestorOf(control))) {
            return v.view;
        }
    }
    return nullptr;
}

void CMainWnd::OnClick(TNotifyUI& msg, const QString& name) {
    const auto is = [&](const char* n) { return name.compare(n, Qt::CaseInsensitive) == 0; };
    if (is("closebtn")) {
        HideToTray();
    } else if (is("nodevice_ok_btn")) {
        // As the close button: a hidden window without a tray could never come back.
        HideToTray();
    } else if (is("control_light_status")) {
        if (impl_->companionHub) {
            impl_->companionHub->ToggleByUser();
        }
    } else if (is("minbtn")) {
        showMinimized();
    } else if (is("maxbtn")) {
        showMaximized();
    } else if (is("restorebtn")) {
        showNormal();
    } else if (is("setbtn")) {
        ShowSettings(*this, true);
    } else if (is("skinbtn")) {
        if (!impl_->skinFrame) {
            impl_->skinFrame = new CSkinFrame(this);
        }
        impl_->skinFrame->OpenAt(msg.pSender);
    } else if (is("device_select_prev")) {
        impl_->manager->SelectPrevious();
        SyncEntries();
    } else if (is("device_select_next")) {
        impl_->manager->SelectNext();
        SyncEntries();
    } else if (impl_->profiles && impl_->profiles->Handle(msg)) {
        return;
    } else if (IDevicePage* page = PageOf(msg.pSender)) {
        page->Handle(msg, [this](QColor initial) { return ChooseColour(this, initial, Dpi()); });
    }
}

void CMainWnd::OnSelect(TNotifyUI& msg, const QString& name) {
    if (name == "device_select") {
        // A nonzero wParam means the option became selected. The entry is the one whose option
        // widget contains the sender.
        if (msg.wParam != 0) {
            for (std::size_t i = 0; i < impl_->views.size(); ++i) {
                CDeviceOptionUI* option = impl_->views[i].option;
                if (option && option->isAncestorOf(msg.pSender)) {
                    impl_->manager->ShowEntry(static_cast<int>(i), true, true);
                    SyncEntries();
                    break;
                }
            }
        }
        return;
    }
    if (name == "synchro_device_select") {
        // Synchronised lighting keeps the tick; the shared effect comes with its worker.
        return;
    }
    for (const PageTab& tab : kPageTabs) {
        if (name == tab.name) {
            // The tab switches every device's page at once, and only while some entry is shown.
            if (msg.wParam != 0 && ShownEntry() >= 0) {
                for (EntryView& v : impl_->views) {
                    if (v.view) {
                        v.view->SelectPage(tab.page);
                    }
                }
            }
            return;
        }
    }
    if (IDevicePage* page = PageOf(msg.pSender)) {
        page->Handle(msg, [this](QColor initial) { return ChooseColour(this, initial, Dpi()); });
    }
}

// --- Window, tray, activation ----------------------------------------------------------------

void CMainWnd::Activate() {
    if (impl_->shutDown) {
        return;
    }
    if (impl_->noDevice && impl_->manager) {
        // The no-device notice is shown exactly when the manager has no visible entry.
        impl_->noDevice->setVisible(!impl_->manager->AnyEntryVisible());
    }
    ApplyDpiScale();
    showNormal();
    raise();
    activateWindow();
    FocusShownPage();
    MarkWindowHidden(false);
    update();
}

void CMainWnd::FocusShownPage() {
    QWidget* page = impl_->deviceSwitch ? impl_->deviceSwitch->currentWidget() : nullptr;
    if (!page || !page->isVisible()) {
        return;
    }
    // A window without a focus of its own gets it in its first tab stop, the editable profile
    // combo box, with the name selected: the page takes it instead. A focus the user placed
    // elsewhere stays.
    QWidget* focus = focusWidget();
    bool inCombo = false;
    // Walks up from the focused widget to the window, looking for a combo box among its ancestors.
    for (QWidget* w = focus; w && w != this && !inCombo; w = w->parentWidget()) {
        inCombo = qobject_cast<QComboBox*>(w) != nullptr;
    }
    if (focus == nullptr || inCombo) {
        page->setFocus(Qt::OtherFocusReason);
    }
}

void CMainWnd::MarkWindowHidden(bool hidden) {
    impl_->windowHidden = hidden;
    ShowPicturesOfShownEntry();
}

void CMainWnd::ShowPicturesOfShownEntry() {
    if (!impl_->manager) {
        return;
    }
    // Only the page on screen shows a picture: every other device's light worker may sleep
    // (unless its light feeds the device), so a hidden window or another device's page costs
    // no animation.
    const int shown = impl_->windowHidden ? -1 : ShownEntry();
    for (const SelectorEntry& e : impl_->manager->Entries()) {
        e.device->SetWindowHidden(e.index != shown);
    }
}

void CMainWnd::HideToTray() {
    CloseChildWindows();
    // Either way the window counts as hidden, so no device shows a picture.
    if (TrayAvailable()) {
        hide();
        MarkWindowHidden(true);
    } else {
        // Without a tray a hidden window could never come back.
        showMinimized();
        MarkWindowHidden(true);
    }
}

void CMainWnd::ToggleFromTray() {
    if (impl_->noDevice && impl_->manager && !impl_->manager->AnyEntryVisible()) {
        impl_->noDevice->show();
    }
    // A visible, unminimised window hides; a hidden or minimised one comes back through Activate.
    if (isVisible() && !isMinimized()) {
        CloseChildWindows();
        hide();
        MarkWindowHidden(true);
    } else {
        CloseChildWindows();
        Activate();
    }
}

void CMainWnd::CloseChildWindows() {
    if (impl_->skinFrame) {
        impl_->skinFrame->close();
    }
    // Every other top-level window of this framework that is in a modal loop is closed with result
    // 0.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        auto* child = qobject_cast<CWindowBase*>(w);
        if (child && child != this && child->InModalLoop()) {
            child->Close(0);
        }
    }
}

void CMainWnd::closeEvent(QCloseEvent* event) {
    if (impl_->shutDown) {
        event->accept();
        return;
    }
    // The window manager's close button behaves like ours: the program stays in the tray.
    event->ignore();
    if (TrayAvailable()) {
        HideToTray();
    } else {
        emit quitRequested();
    }
}

void CMainWnd::changeEvent(QEvent* event) {
    CWindowBase::changeEvent(event);
    // A minimised window shows no picture either.
    if (event->type() == QEvent::WindowStateChange && !impl_->shutDown) {
        // The window counts as hidden while it is minimised or not visible.
        MarkWindowHidden(isMinimized() || !isVisible());
    }
}

void CMainWnd::SetLightControlLook(bool on) {
    auto* light = FindControl<QAbstractButton>("control_light_status");
    if (!light) {
        return;
    }
    CResourceManager::GetInstance().SetTextId(light, on ? kLightOnKey : kLightOffKey);
    light->setProperty("lighting", on ? "on" : "off");
    light->setIcon(QIcon(CUiLoader::ResourcePath(on ? "common/caption/light_on.png"
                                                    : "common/caption/light_off.png")));
    // Unpolish and polish make the style sheet read the new property.
    light->style()->unpolish(light);
    light->style()->polish(light);
}

void CMainWnd::ShowVersion() {
    if (auto* label = FindControl<QLabel>("software_ver_label")) {
        label->setText(CResourceManager::GetInstance()
                           .Text("software_ver_text")
                           .arg(QCoreApplication::applicationVersion()));
    }
}

// --- Language and scale ----------------------------------------------------------------------

int CMainWnd::LanguageIndex() const {
    return impl_->languageIndex;
}

const std::vector<LanguageEntry>& CMainWnd::Languages() const {
    return impl_->languages;
}

bool CMainWnd::HasUpdateBadge() const {
    const QWidget* settings = FindControl("setbtn");
    return settings && settings->property("updateBadge").toBool();
}

void CMainWnd::SetUpdateBadge(bool on) {
    QWidget* settings = FindControl("setbtn");
    // An unchanged value leaves the style alone.
    if (!settings || settings->property("updateBadge").toBool() == on) {
        return;
    }
    // The style sheet draws the badge from the property.
    settings->setProperty("updateBadge", on);
    settings->style()->unpolish(settings);
    settings->style()->polish(settings);
}

bool CMainWnd::ApplyLanguage(int index) {
    // Returns false without work for the current index. The list is read again on each change, and
    // an out-of-range index or a failed load keeps the current language.
    if (index == impl_->languageIndex) {
        return false;
    }
    impl_->languages = ReadLanguageList();
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->languages.size()) {
        Trace("main window: no language " + std::to_string(index));
        return false;
    }
    const LanguageEntry& entry = impl_->languages[static_cast<std::size_t>(index)];
    CResourceManager& text = CResourceManager::GetInstance();
    if (!text.LoadLanguage(QString::fromStdString(entry.file))) {
        return false;
    }
    impl_->languageIndex = index;
    // One face for every language; the system's sans font stands in when it is missing.
    QFont font("MiSans Normal");
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    text.SetLanguage(QString::fromStdString(entry.name));
    text.ReloadAllText();
    std::string error;
    // A language that cannot be stored is only traced; it still applies for this run.
    if (!SettingsStore::SetLanguage(entry.id, &error)) {
        Trace("main window: language not stored: " + error);
    }
    // Each device option's name is set again from its tooltip text id in the new language.
    for (std::size_t i = 0; i < impl_->views.size(); ++i) {
        const EntryView& v = impl_->views[i];
        if (v.option) {
            v.option->SetNameText(text.Text(v.option->TooltipKey()));
        }
    }
    ShowVersion();
    RebuildTrayMenu();
    update();
    return true;
}

void CMainWnd::ApplyDpiScale() {
    // Whether the window was on screen is recorded first, because moving and restyling may show
    // it; the end of this method hides it again.
    const bool wasShown = isVisible() && !isMinimized();
    // The window's own monitor is used, or else the primary one, or 1024 by 768 when there is
    // none.
    QScreen* monitor = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect full = monitor ? monitor->geometry() : QRect(0, 0, 1024, 768);
    const int dpi = ValidDpi(ScaleForScreen(full.width(), full.height()), "MAIN_WND DPI SET ERROR");
    if (dpi != impl_->styleSheetDpi && !impl_->baseStyleSheet.isEmpty()) {
        qApp->setStyleSheet(ScaleStyleSheet(impl_->baseStyleSheet, dpi));
        impl_->styleSheetDpi = dpi;
    }
    SetDpi(dpi);
    if (monitor) {
        const QRect area = monitor->availableGeometry();
        // Centres the window on the monitor's available area. Example: an area centred at (960,
        // 520) and a 1000 by 640 window give a top-left of (460, 200).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    if (!wasShown && isVisible()) {
        hide();
    }
}

// --- Shut-down -------------------------------------------------------------------------------

void CMainWnd::ShutDown() {
    // Runs once; later calls, including the destructor's, return at once.
    if (impl_->shutDown) {
        return;
    }
    impl_->shutDown = true;
    hide();
    // A download in flight would keep the settings window open: the end of the program cuts it.
    CloseSettingsForShutDown();
    CloseChildWindows();
    if (impl_->tray) {
        impl_->tray->hide();
    }
    impl_->scaleTimer.stop();
    impl_->trayMenuTimer.stop();
    // A recording ends like its stop button, and its save reaches the device's thread before the
    // devices stop; so do game effects still shown going back to the users' own.
    impl_->hook.Uninstall();
    if (impl_->companionHub) {
        impl_->companionHub->BeginShutDown();
    }
    // The queues are drained after the hook is uninstalled and the companion hub begins its
    // shutdown, so the work they queued reaches the devices.
    DrainDeviceQueues();
    impl_->profiles.reset();
    // Synchronised lighting and the capture stop before the devices they drive.
    impl_->light.reset();
    if (impl_->manager) {
        // Bounded: each device's command thread finishes the write in flight or is cut at its
        // bound, every worker is joined.
        impl_->manager->Stop();
    }
    // The loop quits last, after every device and worker has stopped.
    loop_.Quit();
}

}  // namespace q417::ui
