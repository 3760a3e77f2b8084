// The settings window: where it opens, one at a time, its rows without a server, a row's name as
// plain text, the language switch, and the closing rule against a real download from the local
// test server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ui/MainWindowFixture.h"
#include "ui/UiTestUtil.h"
#include "ui/controls/CUpdateInfoListItemUI.h"
#include "ui/dialogs/CSetWnd.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/DpiScale.h"
#include "ui/framework/UiNotify.h"

#include "online/TestServer.h"

namespace q417::ui {
namespace {

using namespace std::chrono_literals;
using test::PumpUntil;

// The skin folder in the source tree; each test points the loader at it before any window or row
// is built.
const QString kSkin = QStringLiteral(Q417_SOURCE_DATA_DIR "skin/");

QString Text(const char* key) {
    return CResourceManager::GetInstance().Text(key);
}

// A missing control fails with its name. The ASSERT returns only from this helper, so the calling
// test goes on.
void Click(CWindowBase& window, const char* name) {
    auto* button = window.FindControl<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

class SettingsWindowTest : public test::MainWindowFixture {
protected:
    // Both variables are saved, then unset before the fixture builds the main window, so neither
    // the user's server nor the user's certificate file reaches the session. TearDown puts them
    // back.
    void SetUp() override {
        // Neither the user's server nor the user's settings may reach these windows.
        for (const char* name : {kUpdateServerEnv, kUpdateCaFileEnv}) {
            if (const char* value = std::getenv(name)) {
                // Values are copied into std::string because the pointer getenv returns need not
                // stay valid after unsetenv.
                savedEnv_.emplace_back(name, value);
            }
            ::unsetenv(name);
        }
        CUiLoader::SetResourceRoot(kSkin);
        MainWindowFixture::SetUp();
    }
    // The language is reset while the main window still exists. The resource manager is shared, so
    // it would otherwise keep the switched language for later tests.
    void TearDown() override {
        if (main_ && main_->LanguageIndex() != 0) {
            main_->ApplyLanguage(0);
        }
        MainWindowFixture::TearDown();
        ::unsetenv(kUpdateServerEnv);
        ::unsetenv(kUpdateCaFileEnv);
        // Both variables were cleared first, including any a test set, so only the saved values
        // are restored.
        for (const auto& [name, value] : savedEnv_) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    std::vector<std::pair<std::string, std::string>> savedEnv_;
};

// ---- the row

TEST(UpdateInfoListItemTest, EachStateShowsItsWordingAndOnlyItsParts) {
    // These tests build a row without the fixture, so they load the skin and the English language
    // themselves.
    CUiLoader::SetResourceRoot(kSkin);
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage("lan_en.xml"));
    QWidget host;
    CUpdateInfoListItemUI* row = CUpdateInfoListItemUI::Build(&host);
    ASSERT_NE(row, nullptr);
    // A new row has no state yet, so it reports -1.
    EXPECT_EQ(row->GetEntryState(), -1);
    EXPECT_EQ(row->height(), CUpdateInfoListItemUI::kRowHeight);
    auto* status = row->findChild<QLabel*>("update_status_text");
    auto* check = row->findChild<QAbstractButton*>("check_name_select");
    auto* value = row->findChild<QLabel*>("update_progress_value");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(check, nullptr);
    ASSERT_NE(value, nullptr);
    const auto shown = [row](const char* name) {
        return row->findChild<QWidget*>(name)->isVisibleTo(row);
    };

    // The wording key for each state, indexed by state; states 1 and 2 share one wording.
    const char* keys[] = {"LessUpdateText",   "NeedUpdateText",  "NeedUpdateText",
                          "DownloadWaitText", "DownloadIngText", "DownloadOkText",
                          "UpdateIngText",    "UpdateOkText",    "UpdateFailText"};
    // Counting down from 8 makes each state replace a different one. It ends at 0, where the tick
    // stays disabled even though it was just enabled.
    for (int state = 8; state >= 0; --state) {
        row->SetTickEnabled(true);
        row->SetEntryState(state);
        SCOPED_TRACE(state);
        EXPECT_EQ(row->GetEntryState(), state);
        EXPECT_EQ(status->text(), Text(keys[state]));
        EXPECT_NE(status->text(), QString(keys[state]));  // the language has a wording
        // Only state 4 shows the progress parts, and only state 7 shows the done mark.
        EXPECT_EQ(shown("update_status_ing"), state == 4);
        EXPECT_EQ(shown("update_progress_value"), state == 4);
        EXPECT_EQ(shown("update_status_ok"), state == 7);
        EXPECT_EQ(check->isEnabled(), state != 0);
    }

    row->SetEntryState(4);
    // Progress is shown as a percentage capped at 100: 42 gives "42%" and 250 gives "100%".
    row->SetProgress(42);
    EXPECT_EQ(value->text(), "42%");
    row->SetProgress(250);
    EXPECT_EQ(value->text(), "100%");
    row->ShowProgress(true);  // starts again at 0
    EXPECT_EQ(value->text(), "0%");

    // The latest version shows only when there is one.
    row->SetLatestText("V0106");
    EXPECT_TRUE(shown("updateRev"));
    EXPECT_EQ(row->GetLatestText(), "V0106");
    // An empty text hides the version part again.
    row->SetLatestText({});
    EXPECT_FALSE(shown("updateRev"));

    // The wording follows a language switch.
    row->SetEntryState(1);
    // Loading a language does not change a row already built; ReloadText redraws it. English is
    // loaded back afterwards so the next test starts from it.
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage("lan_cn.xml"));
    CResourceManager::GetInstance().ReloadText(row);
    EXPECT_EQ(status->text(), QString::fromUtf8("有可用更新"));
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage("lan_en.xml"));

    // The row height is scaled with the rest of the window.
    ApplyDpi(row, 144);
    EXPECT_EQ(row->maximumHeight(), Scaled(CUpdateInfoListItemUI::kRowHeight, 144));
}

TEST(UpdateInfoListItemTest, ServerTextsShowAsWrittenAndTheBoxNotifies) {
    CUiLoader::SetResourceRoot(kSkin);
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage("lan_en.xml"));
    // The host records the wParam of each select-changed notification, which here is the tick's
    // new value.
    struct Host : QWidget, INotifyUI {
        void Notify(TNotifyUI& msg) override {
            if (msg.Is(notify::kSelectChanged)) {
                ticks.push_back(msg.wParam);
            }
        }
        std::vector<int> ticks;
    } host;
    CUpdateInfoListItemUI* row = CUpdateInfoListItemUI::Build(&host);
    ASSERT_NE(row, nullptr);
    auto* check = row->findChild<QAbstractButton*>("check_name_select");
    ASSERT_NE(check, nullptr);

    // Markup in a component name is shown literally on the check and escaped in its tool tip, so
    // it is not rendered.
    row->SetComponentName("<img src=x>");
    EXPECT_EQ(check->text(), "<img src=x>");
    EXPECT_FALSE(check->toolTip().contains("<img"));
    EXPECT_TRUE(check->toolTip().contains("&lt;img src=x&gt;"));
    // '&' is no shortcut mark: it is shown, not swallowed.
    row->SetComponentName("R&D <b>");
    EXPECT_EQ(row->GetComponentName(), "R&D <b>");
    // The button text doubles '&', while GetComponentName returns the name as it was given.
    EXPECT_EQ(check->text(), "R&&D <b>");
    row->SetCurrentText("<i>V1</i>");
    // The current version label is plain text, so markup shows as written.
    EXPECT_EQ(row->findChild<QLabel*>("OldRev")->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->findChild<QLabel*>("OldRev")->text(), "<i>V1</i>");

    // A failure reason with markup is escaped inside the tool tip.
    row->SetEntryState(8);
    row->SetFailureText("<img src=x> 404");
    const QString tip = row->findChild<QLabel*>("update_status_text")->toolTip();
    EXPECT_TRUE(tip.contains("&lt;img src=x&gt; 404")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("<img"));
    // Leaving the failure state clears the tip.
    row->SetEntryState(1);
    EXPECT_TRUE(row->findChild<QLabel*>("update_status_text")->toolTip().isEmpty());
    // A note (what an install asks of the user) is the tip while there is no failure.
    row->SetNoteText("Restart <Q417>");
    EXPECT_TRUE(
        row->findChild<QLabel*>("update_status_text")->toolTip().contains("Restart &lt;Q417&gt;"));
    // With both a note and a failure set, the tip contains the failure reason.
    row->SetFailureText("gone");
    EXPECT_TRUE(row->findChild<QLabel*>("update_status_text")->toolTip().contains("gone"));
    // With both cleared, the tip is empty.
    row->SetNoteText({});
    row->SetFailureText({});
    EXPECT_TRUE(row->findChild<QLabel*>("update_status_text")->toolTip().isEmpty());

    // SetTicked tells the window; ShowTicked (the model's own value) does not.
    row->SetTickEnabled(true);
    row->SetTicked(true);
    EXPECT_TRUE(row->IsTicked());
    row->ShowTicked(false);
    EXPECT_FALSE(row->IsTicked());
    // Exactly one notification arrives, with wParam 1, from SetTicked(true); ShowTicked(false)
    // changed the tick without a notification.
    EXPECT_EQ(host.ticks, std::vector<int>{1});
}

// ---- the window

TEST_F(SettingsWindowTest, OpensBesideTheMainWindowOnceAndCentredFromTheMenu) {
    bus_->PlugWiredMouse();
    Start();
    ASSERT_NE(WaitForMousePage(), nullptr);
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The test needs two screens, the second at 144 dpi. The next lines move the main window there
    // and wait for its dpi to follow.
    ASSERT_EQ(screens.size(), 2);
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    main_->windowHandle()->setScreen(screens[1]);
    ASSERT_TRUE(PumpUntil([&] { return main_->Dpi() == 144; }, 2000ms));
    auto* setbtn = main_->FindControl<QAbstractButton>("setbtn");
    ASSERT_NE(setbtn, nullptr);
    EXPECT_TRUE(setbtn->isVisibleTo(main_.get()));

    int opened = 0;
    QRect geometry;
    int dpi = 0;
    // The hook is called for each window shown modally. For the settings window it counts the
    // opening and records the frame and dpi while the window is open; it returns 0 for every
    // window.
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        if (w.objectName() != "SetWnd") {
            return 0;
        }
        ++opened;
        geometry = w.frameGeometry();
        dpi = w.Dpi();
        // The tray menu asks again while it is open: no second window.
        ShowSettings(*main_, false);
        return 0;
    });
    setbtn->click();
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(dpi, 144);
    // The window's 630 by 500 design size is scaled for 144 dpi.
    EXPECT_EQ(geometry.size(), QSize(Scaled(630, 144), Scaled(500, 144)));
    const QRect frame = main_->frameGeometry();
    // Opened from the button, the window sits 30 design pixels in from the main window's right
    // edge and 60 below its top, both scaled.
    EXPECT_EQ(geometry.x(), frame.x() + frame.width() - geometry.width() - Scaled(30, 144));
    EXPECT_EQ(geometry.y(), frame.y() + Scaled(60, 144));

    // Closed, it opens again; the menu's way is centred on the main window.
    ShowSettings(*main_, false);
    ASSERT_EQ(opened, 2);
    // The centres may differ by up to 2 pixels in total, which allows for rounding.
    EXPECT_LE((geometry.center() - frame.center()).manhattanLength(), 2);
}

TEST_F(SettingsWindowTest, WithoutAServerEveryRowIsIdleAndTheWindowSaysSo) {
    bus_->PlugWiredMouse();
    Start();
    ASSERT_NE(WaitForMousePage(), nullptr);
    bool ran = false;
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        auto* wnd = dynamic_cast<CSetWnd*>(&w);
        if (!wnd) {
            return 0;
        }
        ran = true;
        // One row per device and the application's last.
        EXPECT_TRUE(PumpUntil([&] { return wnd->RowCount() == 2; }, 3000ms));
        EXPECT_EQ(wnd->RowCount(), 2);
        for (int i = 0; i < wnd->RowCount(); ++i) {
            CUpdateInfoListItemUI* row = wnd->Row(i);
            // No server is set, since SetUp cleared it, so each row is in state 0 with its tick
            // disabled, yet still has a name.
            EXPECT_EQ(row->GetEntryState(), 0) << i;
            EXPECT_FALSE(row->IsTickEnabled()) << i;
            EXPECT_FALSE(row->GetComponentName().isEmpty()) << i;
        }
        EXPECT_TRUE(wnd->LastView().entries.back().application);
        EXPECT_FALSE(wnd->LastView().serverSet);
        // The language is at index 0, English in this skin, so the literal wording matches.
        EXPECT_EQ(wnd->StatusText(), "No update server is set");
        EXPECT_TRUE(wnd->FindControl("update_fw_and_ap")->isHidden());
        EXPECT_TRUE(wnd->FindControl("update_status_ring")->isHidden());
        // Nothing runs: the window closes at once, and closing never ends the program.
        EXPECT_FALSE(wnd->testAttribute(Qt::WA_QuitOnClose));
        // With nothing running, "later" closes the window at once.
        Click(*wnd, "laterbtn");
        EXPECT_TRUE(wnd->CloseAccepted());
        return 0;
    });
    ShowSettings(*main_, true);
    EXPECT_TRUE(ran);
}

TEST_F(SettingsWindowTest, TheLanguageComboIsTheMainWindowsAndSwitchesEveryText) {
    // No mouse is plugged here, so the application's row is the only one.
    Start();
    bool ran = false;
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        auto* wnd = dynamic_cast<CSetWnd*>(&w);
        if (!wnd) {
            return 0;
        }
        ran = true;
        auto* combo = wnd->FindControl<QComboBox>("Language_combox_info");
        EXPECT_TRUE(PumpUntil([&] { return wnd->RowCount() == 1; }, 3000ms));
        // A missing combo or row ends the check early rather than letting the code below use it.
        if (!combo || wnd->RowCount() != 1) {
            ADD_FAILURE() << "no combo or no row";
            return 0;
        }
        const auto& languages = main_->Languages();
        EXPECT_EQ(combo->count(), static_cast<int>(languages.size()));
        // At least two languages are needed for the switch below.
        if (combo->count() < 2 || combo->count() != static_cast<int>(languages.size())) {
            ADD_FAILURE() << "the combo lacks the languages";
            return 0;
        }
        // The combo's items are the main window's languages, in the same order.
        for (int i = 0; i < combo->count(); ++i) {
            EXPECT_EQ(combo->itemText(i),
                      QString::fromStdString(languages[static_cast<std::size_t>(i)].name));
        }
        EXPECT_EQ(combo->currentIndex(), main_->LanguageIndex());
        auto* title = wnd->FindControl<QLabel>("setwnd_title");
        const QString englishTitle = title->text();

        // Changing the combo switches the main window's language at once, and every text of the
        // settings window follows: title, status and rows.
        combo->setCurrentIndex(1);  // as the user picks it
        EXPECT_EQ(main_->LanguageIndex(), 1);
        EXPECT_EQ(wnd->StatusText(), QString::fromUtf8("未设置更新服务器"));
        EXPECT_EQ(wnd->Row(0)->findChild<QLabel*>("update_status_text")->text(),
                  QString::fromUtf8("无需更新"));
        EXPECT_NE(title->text(), englishTitle);

        // The language in force again: nothing happens.
        SendNotify(combo, notify::kItemSelect, 1);
        EXPECT_EQ(main_->LanguageIndex(), 1);

        // Switching back restores the English status and the original title.
        combo->setCurrentIndex(0);
        EXPECT_EQ(wnd->StatusText(), "No update server is set");
        EXPECT_EQ(title->text(), englishTitle);
        return 0;
    });
    ShowSettings(*main_, false);
    EXPECT_TRUE(ran);
}

// ---- against the local update server

constexpr const char* kMouseKey = "Q417M_1_CABLE_MOUSE_1";

// Reports one present mouse whose first two ids match the device target in ServerOptions. Every
// slot counts as present, and the updating flag is ignored.
class FakeDevices : public IUpdateDevices {
public:
    std::vector<PresentDevice> PresentDevices() override {
        return {{0, 2, 0x4A1D, 0x7101, 0x0105, false, "mouse"}};
    }
    bool IsPresent(int) override { return true; }
    void SetFirmwareUpdating(int, bool) override {}
};

// Points a session at the test server and its CA file, with a fixed target table of the
// application and one mouse device. programVersion 1.0.2 equals what Scenario's "*" entry answers,
// so the application row comes out up to date.
UpdateSessionOptions ServerOptions(const q417::test::TestServer& api, const std::string& folder) {
    UpdateSessionOptions options;
    options.configGiven = true;
    options.config.server = api.ApiBase();
    options.config.caFile = q417::test::TestServer::CaFile();
    UpdateTargetTable table;
    table.application = {0, 0, 0, "ALL", "Q417", {"Q417", 1, "Linux", "", 0}};
    table.devices.push_back(
        {0x4A1D, 0x7101, 1, "Mouse", "Q417 Mouse", {"Q417M", 1, "CABLE", "MOUSE", 1}});
    options.targets = table;
    options.installKind = InstallKind::AppImage;
    options.programVersion = "1.0.2";
    // folder must end with a separator, because "cache/" is appended to it directly.
    options.downloadFolder = folder + "cache/";
    std::filesystem::create_directories(options.downloadFolder);
    // The download folder is made owner-only before the session uses it.
    std::filesystem::permissions(options.downloadFolder, std::filesystem::perms::owner_all);
    options.userDataFolder = folder;
    return options;
}

// The mouse has an update whose file trickles in; the application's answer is `appVersion`.
std::string Scenario(const std::string& fileUrl, const char* mouseVersion) {
    // The mouse's key gets mouseVersion, a name with markup and a path of fileUrl plus
    // "/files/fw"; every other entry answers 1.0.2. The file is 4 MiB sent with a 200 ms pause per
    // chunk, so a download stays in progress long enough to be observed.
    return std::string(R"({"updates": {")") + kMouseKey + R"(": {"json": {"version": ")" +
           mouseVersion + R"(", "name": "Mouse <b>firmware</b>", "path": ")" + fileUrl +
           R"(/files/fw"}}, "*": {"json": {"version": "1.0.2"}}},
           "files": {"/files/fw": {"size": 4194304, "chunk_delay_ms": 200}}})";
}

TEST_F(SettingsWindowTest, ClosingIsRefusedWhileARowDownloadsAndTheTickReachesTheSession) {
    Start();
    // Two servers are used: one only serves the file, and the other answers the update query with
    // a path on the first one's port.
    q417::test::TestServer files(Scenario("", "0106"));
    q417::test::TestServer api(
        Scenario("https://127.0.0.1:" + std::to_string(files.Port()), "0106"));
    FakeDevices devices;
    CSetWnd wnd(*main_, &devices, ServerOptions(api, api.Folder()));
    ASSERT_TRUE(wnd.Build());
    wnd.show();
    // The rows come from the session's answer: the mouse's row first, in state 1, and the
    // application's second.
    ASSERT_TRUE(PumpUntil([&] { return wnd.RowCount() == 2 && wnd.Row(0)->GetEntryState() == 1; }));
    // Shown with its rows, the layout keeps the design size.
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(wnd.size(), QSize(CSetWnd::kDesignWidth, CSetWnd::kDesignHeight));
    CUpdateInfoListItemUI* mouse = wnd.Row(0);
    EXPECT_EQ(mouse->GetComponentName(), "Mouse <b>firmware</b>");
    // The latest version is shown as "V" followed by the server's version.
    EXPECT_EQ(mouse->GetLatestText(), "V0106");
    EXPECT_TRUE(mouse->IsTicked());
    EXPECT_EQ(wnd.Row(1)->GetEntryState(), 7);
    EXPECT_EQ(wnd.StatusText(), Text("HaveUpdateInfoText"));
    auto* confirm = wnd.FindControl<QAbstractButton>("update_fw_and_ap");
    ASSERT_TRUE(confirm->isVisibleTo(&wnd) && confirm->isEnabled());

    // Unticked, the session hears it and nothing is left to confirm.
    mouse->SetTicked(false);
    ASSERT_TRUE(PumpUntil([&] { return !wnd.LastView().entries[0].ticked; }, 2000ms));
    EXPECT_TRUE(confirm->isHidden());
    mouse->SetTicked(true);
    ASSERT_TRUE(PumpUntil([&] { return confirm->isVisibleTo(&wnd); }, 2000ms));

    auto* pages = wnd.FindControl<QStackedWidget>("get_update_tab_layout");
    // Confirm switches to the second page; OK returns to the first and starts the work. The row
    // then shows state 4 with its progress parts.
    Click(wnd, "update_fw_and_ap");
    EXPECT_EQ(pages->currentIndex(), 1);
    Click(wnd, "update_OK_btn");
    EXPECT_EQ(pages->currentIndex(), 0);
    ASSERT_TRUE(PumpUntil([&] { return mouse->GetEntryState() == 4; }, 10000ms));
    EXPECT_TRUE(mouse->findChild<QWidget*>("update_status_ing")->isVisibleTo(mouse));
    EXPECT_EQ(wnd.StatusText(), Text("ISUpdateINGText"));

    // Every way of closing is refused and the download goes on.
    Click(wnd, "closebtn");
    Click(wnd, "laterbtn");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&wnd, &escape);
    QCloseEvent managerClose;
    QApplication::sendEvent(&wnd, &managerClose);
    EXPECT_FALSE(managerClose.isAccepted());
    EXPECT_FALSE(wnd.CloseAccepted());
    EXPECT_TRUE(wnd.isVisible());
    // After another 300 ms of events, the row is still downloading.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(mouse->GetEntryState(), 4);
}

TEST_F(SettingsWindowTest, TheProgramsEndCutsADownloadTheWindowWouldNotCloseFor) {
    // The server and its certificates as a user names them, for the window the button opens.
    const std::string everything =
        R"({"updates": {"*": {"json": {"version": "9999", "path": "@/files/fw"}}},
            "files": {"/files/fw": {"size": 4194304, "chunk_delay_ms": 200}}})";
    q417::test::TestServer files(everything);
    std::string withUrl = everything;
    // The api server needs the file server's URL, which is known only once that server has a port,
    // so '@' is replaced with it.
    withUrl.replace(withUrl.find('@'), 1, "https://127.0.0.1:" + std::to_string(files.Port()));
    q417::test::TestServer api(withUrl);
    ::setenv(kUpdateServerEnv, api.ApiBase().c_str(), 1);
    ::setenv(kUpdateCaFileEnv, q417::test::TestServer::CaFile().c_str(), 1);
    // With the variables set, the window ShowSettings builds talks to these servers; TearDown
    // clears them again.
    bus_->PlugWiredMouse();
    Start();
    ASSERT_NE(WaitForMousePage(), nullptr);
    bool ran = false;
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        auto* wnd = dynamic_cast<CSetWnd*>(&w);
        if (!wnd) {
            return 0;
        }
        ran = true;
        const auto downloading = [wnd] {
            for (const UpdateEntryView& e : wnd->LastView().entries) {
                if (e.state == EntryState::Downloading) {
                    return true;
                }
            }
            return false;
        };
        // The test waits until the session offers confirmation, then confirms and starts.
        EXPECT_TRUE(PumpUntil([&] { return wnd->LastView().confirmShown; }));
        Click(*wnd, "update_fw_and_ap");
        Click(*wnd, "update_OK_btn");
        EXPECT_TRUE(PumpUntil(downloading, 10000ms));
        // The close button is refused while a download runs.
        Click(*wnd, "closebtn");
        EXPECT_FALSE(wnd->CloseAccepted());
        const auto start = std::chrono::steady_clock::now();
        // Shutting the program down closes the window anyway, within two seconds, so the download
        // is cut rather than waited for.
        main_->ShutDown();
        EXPECT_TRUE(wnd->CloseAccepted());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        return 0;
    });
    ShowSettings(*main_, true);
    EXPECT_TRUE(ran);
}

TEST_F(SettingsWindowTest, UpToDateShowsTheDateClearsTheBadgeAndFollowsTheLanguage) {
    Start();
    // The mouse is answered with 0105 instead of 0106, and with that answer the session reaches
    // UpToDate.
    q417::test::TestServer api(Scenario("https://127.0.0.1:1", "0105"));
    FakeDevices devices;
    // The badge is set first so that its clearing can be seen.
    main_->SetUpdateBadge(true);
    ASSERT_TRUE(main_->HasUpdateBadge());
    CSetWnd wnd(*main_, &devices, ServerOptions(api, api.Folder()));
    ASSERT_TRUE(wnd.Build());
    wnd.show();
    ASSERT_TRUE(PumpUntil([&] { return wnd.LastView().overall == OverallState::UpToDate; }));
    const std::string date = wnd.LastView().lastCheckDate;
    ASSERT_FALSE(date.empty());
    // The status is the up-to-date wording, a space, then the session's last check date.
    EXPECT_EQ(wnd.StatusText(), Text("UpdateOkText") + ' ' + QString::fromStdString(date));
    EXPECT_FALSE(main_->HasUpdateBadge());
    EXPECT_FALSE(wnd.FindControl("update_status_image")->isHidden());
    EXPECT_TRUE(wnd.FindControl("update_status_ring")->isHidden());

    // Switching the language through the combo's notification re-words the status and keeps the
    // date.
    SendNotify(wnd.FindControl("Language_combox_info"), notify::kItemSelect, 1);
    EXPECT_EQ(wnd.StatusText(), QString::fromUtf8("已是最新 ") + QString::fromStdString(date));
    // With nothing running, a close request is accepted.
    EXPECT_TRUE(wnd.RequestClose());
}

}  // namespace
}  // namespace q417::ui
