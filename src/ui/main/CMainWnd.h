#pragma once
// The main window: the hub of the desktop application. It builds the "XML_MAIN" layout, owns
// the device manager (on the UI thread's loop) and renders its entries, pages and power
// indicators, turns every notification into a device operation or an editor call, and runs
// the tray icon, activation, suspend/resume, language, display scale and skin.
#include <QPointer>
#include <QSystemTrayIcon>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/CDeviceManager.h"
#include "platform/LanguageList.h"
#include "transport/HidBackend.h"
#include "ui/framework/CWindowBase.h"
#include "ui/framework/QtEventLoop.h"
#include "ui/main/IProfileActionsHost.h"

namespace q417 {
class CCompanionHub;
}

namespace q417::ui {

class CMousePage;
class CKeyboardPage;
class CMousePadPage;
class CHeadsetPage;
class IDevicePage;
class CProfileActions;
class CMpDevicePowerUI;
class CDeviceOptionUI;
class CLightServices;
class ICompanionLink;
class CDeviceHook;

struct MainWndOptions {
    std::shared_ptr<IHidBackend> backend = DefaultHidBackend();
    bool useUdev = true;
    std::string extraRowsFile;
    // Screen size handed to the device pages; 0: the primary screen's.
    int screenWidth = 0;
    int screenHeight = 0;
    // How long a companion's game effect stays on a device (tests shorten it).
    std::chrono::milliseconds gameRestoreDelay{5000};
};

class CMainWnd : public CWindowBase, public IDeviceManagerObserver, public IProfileActionsHost {
    Q_OBJECT
public:
    explicit CMainWnd(MainWndOptions options);
    ~CMainWnd() override;

    // Builds "XML_MAIN" and starts the device manager; false when the skin cannot be loaded.
    bool CreateMain();
    // The activation another start of the program hands over: show, restore, raise.
    void Activate();
    // Orderly, bounded shut-down: the manager and every device stop (writes in flight finish
    // or are cut at their bound), the tray icon goes. Safe to call twice.
    void ShutDown();

    CDeviceManager& Manager() override;
    EventLoop& UiLoop() { return loop_; }

    // Pages, for the screenshot mode and the tests.
    int EntryCount() const;
    bool IsEntryVisible(int entry) const;
    bool ShowEntryPage(int entry);
    int SettingsPageCount(int entry) const;
    void ShowSettingsPage(int entry, int page);
    // The entry's Lighting tab (false: no such page or no editor on it).
    bool ShowLightingPage(int entry);
    IDevicePage* Page(int entry) const;
    CMousePage* MousePage(int entry) const;
    CKeyboardPage* KeyboardPage(int entry) const;
    CMousePadPage* MousePadPage(int entry) const;
    CHeadsetPage* HeadsetPage(int entry) const;
    bool TrayAvailable() const;
    // The entry is visible and its page shows what the device reported.
    bool EntrySynchronised(int entry) const;

    // Language index I of "Language.config" (false: the same index, or not available).
    bool ApplyLanguage(int index);
    int LanguageIndex() const;
    // The languages offered, in the order of their indexes.
    const std::vector<LanguageEntry>& Languages() const;
    // The display scale from the monitor that holds the window, applied to the whole window.
    void ApplyDpiScale();
    // "closebtn": into the tray (minimised when there is no tray); the tray icon's click.
    void HideToTray();
    void ToggleFromTray();
    bool LightControlOn() const;

    // The machine suspends / resumes (logind): devices are told the host lets the lighting go;
    // lightReleased runs once every device has taken that (the sleep may then go on).
    void OnSuspend(std::function<void()> lightReleased = {});
    void OnResume();

    // IProfileActionsHost
    int ShownEntry() const override;
    CDeviceProfileUI* ProfileControl(int entry) override;
    int AskUser(const QString& textKey, bool question) override;
    void ShowMessageText(const QString& text) override;
    QString OpenFileName(const QString& filter) override;
    // Answers the file dialogs instead of a user (tests); an empty hook restores the dialogs.
    using FileDialogHook = std::function<QString(const QString& filter, bool save)>;
    static void SetFileDialogHook(FileDialogHook hook);
    // The key and macro capture of the window.
    CDeviceHook& Hook();
    QString SaveFileName(const QString& filter) override;
    void SetEntryBusy(int entry, bool busy) override;
    void ReloadAllProfileControls() override;
    void OnDeviceReset(int entry) override;

    // Lighting across devices (synchronised lighting, audio sources and styles); null before
    // CreateMain and after ShutDown.
    CLightServices* LightServices() const;
    // What companion programs may do (game light, light control, installer reports); null
    // before CreateMain and after ShutDown. The window forwards device states, busy marks,
    // light edits and profile changes to it, and shows its light control on the button.
    CCompanionHub* CompanionHub() const;
    // The start of the shut-down for companions: calls are refused from now on, and pending
    // game-light restores are submitted and waited for (each device's queue runs out).
    void FinishCompanionWork();
    // The companion program's link (the application's D-Bus side); not owned.
    void SetCompanionLink(ICompanionLink* link);
    void CompanionChanged(bool known);

    // The update badge of "setbtn" (an update is waiting); the settings window clears it once
    // everything is up to date.
    bool HasUpdateBadge() const;

public slots:
    void SetUpdateBadge(bool on);

signals:
    // "exit" from the tray menu: the application runs the orderly shut-down and quits with 0.
    void quitRequested();
    // The effective light control changed (the button, a companion's hold, start-up).
    void lightControlChanged(bool controlled);

protected:
    void InitWindow() override;
    void Notify(TNotifyUI& msg) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetUpEditorServices();
    // IDeviceManagerObserver
    void OnManagerEvent(const DeviceManagerEvent& event) override;
    void OnDeviceState(int entry, const DeviceSnapshot& snapshot) override;
    void OnLightColoursChanged(int entry) override;

    struct EntryView;
    struct Impl;

    void CreateTray();
    void RebuildTrayMenu();
    void BuildEntryView(int entry);
    void SyncEntries();
    IDevicePage* PageOf(QWidget* control) const;
    const EntryView* ViewOf(int entry) const;
    // The page of the entry's device kind over its built layout.
    void MakeEntryPage(int entry, EntryView& view);
    void OnClick(TNotifyUI& msg, const QString& name);
    void OnSelect(TNotifyUI& msg, const QString& name);
    void CloseChildWindows();
    void SetLightControlLook(bool on);
    void ShowVersion();
    void MarkWindowHidden(bool hidden);
    void ShowPicturesOfShownEntry();
    void FocusShownPage();
    // The companion hub over the manager: game light, light control, installer reports.
    void StartCompanionHub();
    // Waits until every device's command thread ran what was submitted to it.
    void DrainDeviceQueues();
    // The user changed an entry's light: a game effect's pending restore no longer applies.
    void LightEdited(int entry);
    // The editors' controls that act across devices: same mode, the audio sliders, the style
    // dialog, the desktop capture switch. False for anything else.
    bool HandleLightNotify(TNotifyUI& msg, const QString& name);
    void StartLightServices();
    void FollowLightEntries();
    void ShowLightSliders();
    void OpenStyleDialog();

    std::unique_ptr<Impl> impl_;
    MainWndOptions options_;
    QtEventLoop loop_;
};

}  // namespace q417::ui
