// The update session against the local HTTPS server: overall states and the last-check date,
// confirmations, downloads and their checks, each kind of install, closing and installer reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "TestServer.h"
#include "online/CUpdateSession.h"
#include "online/Sha256.h"
#include "online/UpdateTimeRecord.h"
#include "platform/HeadlessEventLoop.h"

namespace q417 {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;
using test::TestServer;

// The key that the mouse entry in Table() produces: its five members joined by underscores.
constexpr const char* kMouseKey = "Q417M_1_CABLE_MOUSE_1";

// Builds the key sent for the application under a given install kind. The third member becomes
// "Linux_" followed by the kind name, a dash and the architecture.
std::string AppKey(InstallKind kind) {
    return std::string("Q417_1_Linux_") + InstallKindName(kind) + "-" + ProgramArchitecture() +
           "_0";
}

// One application entry, plus one mouse whose vendor and product ids match the device FakeDevices
// reports.
UpdateTargetTable Table() {
    UpdateTargetTable t;
    t.application = {0, 0, 0, "ALL", "Q417", {"Q417", 1, "Linux", "", 0}};
    t.devices.push_back(
        {0x4A1D, 0x7101, 1, "Mouse", "Q417 Mouse", {"Q417M", 1, "CABLE", "MOUSE", 1}});
    return t;
}

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Hex SHA-256 of some bytes, computed with the program's own hasher, so the hashes the tests
// announce can be checked by the session.
std::string Sha(const std::string& bytes) {
    CSha256 h;
    h.Update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return h.FinalHex();
}

// Reports one mouse at entry 0 with firmware 0x0105. A test can unplug it through present, and
// each pause or resume of firmware updating is recorded under the mutex, which the test takes when
// reading pauses.
class FakeDevices : public IUpdateDevices {
public:
    std::vector<PresentDevice> PresentDevices() override {
        return {{0, 2, 0x4A1D, 0x7101, 0x0105, false, "mouse"}};
    }
    // Only entry 0 exists. present is atomic because a test flips it while the session is running.
    bool IsPresent(int entry) override { return entry == 0 && present; }
    void SetFirmwareUpdating(int entry, bool updating) override {
        std::lock_guard lock(mutex);
        pauses.emplace_back(entry, updating);
    }
    std::atomic<bool> present{true};
    std::mutex mutex;
    std::vector<std::pair<int, bool>> pauses;
};

// One session on its own owner loop, with scratch folders.
class Rig {
public:
    // The loop is started before anything is posted to it. A null server leaves no server
    // configured, and the session then sends no requests. The cache folder is created with mode
    // 0700.
    explicit Rig(const TestServer* server, InstallKind kind = InstallKind::AppImage) {
        loop.Start();
        options.configGiven = true;
        if (server) {
            options.config.server = server->ApiBase();
            options.config.caFile = TestServer::CaFile();
        }
        options.targets = Table();
        options.installKind = kind;
        options.programVersion = "1.0.2";
        options.downloadFolder = downloads.Path() + "cache/";
        std::filesystem::create_directory(options.downloadFolder);
        ::chmod(options.downloadFolder.c_str(), 0700);
        options.userDataFolder = data.Path();
        // A fixed clock makes the recorded check date predictable.
        options.now = [] { return std::time_t{1797000000}; };  // 2026-12-11
        // Bounds how long a transfer may crawl before it is abandoned; the download tests narrow
        // this further.
        options.http.lowSpeedTime = 3s;
    }
    // The session is destroyed on its own loop, and only then is the loop stopped with a
    // two-second limit, so the loop still exists while the session is torn down.
    ~Rig() {
        loop.PostAndWait([this] { session.reset(); });
        loop.Stop(2s);
    }
    // The session is built here, but the observer and Start are posted to the loop. WaitIdle then
    // waits for the checks to finish, so the views that follow are settled.
    void Start() {
        session = std::make_unique<CUpdateSession>(loop, &devices, options);
        loop.PostAndWait([this] {
            session->SetObserver([this](const UpdateSessionView& view) {
                ++events;
                // "Downloaded" is only ever shown for a file that is complete and in place.
                for (const UpdateEntryView& e : view.entries) {
                    // Counts every view that shows Downloaded while the file is missing or its
                    // ".part" file still exists; the tests expect this count to stay at zero.
                    if (e.state == EntryState::Downloaded &&
                        (!std::filesystem::exists(e.localFile) ||
                         std::filesystem::exists(e.localFile + ".part"))) {
                        ++earlyDownloaded;
                    }
                }
            });
            session->Start();
        });
        session->WaitIdle();
    }
    // Confirm runs on the loop, and WaitIdle then waits for the downloads and installs it started.
    void Confirm() {
        loop.PostAndWait([this] { session->Confirm(); });
        session->WaitIdle();
    }
    // Entries come in target order: the mouse first, then the application.
    UpdateEntryView Mouse() { return session->View().entries.at(0); }
    UpdateEntryView App() { return session->View().entries.at(1); }
    std::string Cache() const { return options.downloadFolder; }

    // The loop is declared first, so it is built before every other member and destroyed after
    // them.
    HeadlessEventLoop loop;
    FakeDevices devices;
    TempFolder downloads;
    TempFolder data;
    UpdateSessionOptions options;
    std::unique_ptr<CUpdateSession> session;
    std::atomic<int> events{0};
    std::atomic<int> earlyDownloaded{0};
};

// A scenario member answering a key with only a version; this is an up-to-date reply when the
// version matches the current one.
std::string UpToDate(const char* key, const char* version) {
    return std::string("\"") + key + R"(": {"json": {"version": ")" + version + R"("}})";
}

// The server offers 9999 for every key, but a rig with no server must send no requests and leave
// every row unticked.
TEST(UpdateSession, NoServerMeansNoNetworkAndNothingToTick) {
    TestServer server(R"({"updates": {"*": {"json": {"version": "9999"}}}})");
    Rig rig(nullptr);
    rig.Start();
    UpdateSessionView v = rig.session->View();
    EXPECT_FALSE(v.serverSet);
    EXPECT_EQ(v.overall, OverallState::NoInfo);
    ASSERT_EQ(v.entries.size(), 2u);
    for (const UpdateEntryView& e : v.entries) {
        EXPECT_EQ(e.state, EntryState::NoUpdate);
        EXPECT_FALSE(e.tickEnabled);
    }
    EXPECT_EQ(v.entries[0].currentText, "V0105");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(rig.session->CanClose());
}

TEST(UpdateSession, CheckSendsTheFormAndSetsTheOverallState) {
    TestServer server(std::string(R"({"updates": {)") + UpToDate(kMouseKey, "0105") + "," +
                      UpToDate(AppKey(InstallKind::AppImage).c_str(), "1.0.2") + "}}");
    Rig rig(&server);
    rig.Start();
    UpdateSessionView v = rig.session->View();
    EXPECT_EQ(v.overall, OverallState::UpToDate);
    EXPECT_EQ(v.entries[0].state, EntryState::Done);
    EXPECT_EQ(v.entries[1].state, EntryState::Done);
    // A fully answered check stores the date both in the view and in the record file.
    EXPECT_EQ(v.lastCheckDate, UpdateDateText(1797000000));
    EXPECT_EQ(ReadUpdateTime(rig.data.Path()).date, UpdateDateText(1797000000));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/api/updates");
    // The form body is app_key followed by the version as VersionField writes it: the mouse's
    // 0x0105 becomes "105" and the application's "1.0.2" becomes "102".
    EXPECT_EQ(requests[0].body, std::string("app_key=") + kMouseKey + "&version=105");
    EXPECT_EQ(requests[1].body, "app_key=" + AppKey(InstallKind::AppImage) + "&version=102");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].Header("Accept"), "application/prs.Zyrel.v1+json");

    // A build that cannot replace itself shows the program's row without asking for it.
    Rig other(&server, InstallKind::Other);
    other.Start();
    // This rig sends only the mouse's request, so the total grows from two to three.
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(other.App().state, EntryState::NoUpdate);
    EXPECT_FALSE(other.App().tickEnabled);
    EXPECT_EQ(other.App().noteKey, kNoteNotSelfKey);
    EXPECT_EQ(other.session->View().overall, OverallState::UpToDate);
}

TEST(UpdateSession, FailedTargetsGiveNoInformationAndKeepTheDate) {
    // The mouse's reply is an error page; the application is up to date.
    TestServer some(std::string(R"({"updates": {")") + kMouseKey +
                    R"(": {"status": 500, "json": {"version": "0200"}},)" +
                    UpToDate(AppKey(InstallKind::AppImage).c_str(), "1.0.2") + "}}");
    Rig rig(&some);
    rig.Start();
    UpdateSessionView v = rig.session->View();
    // A single failed target makes the overall state NoInfo, even though the application is up to
    // date, and the date is neither shown nor saved.
    EXPECT_EQ(v.overall, OverallState::NoInfo);
    EXPECT_EQ(v.entries[0].state, EntryState::NoUpdate);
    EXPECT_NE(v.entries[0].failure.find("500"), std::string::npos);
    EXPECT_TRUE(v.lastCheckDate.empty());
    EXPECT_FALSE(ReadUpdateTime(rig.data.Path()).date);

    TestServer none(R"({"updates": {}})");  // every key: 404
    Rig all(&none);
    all.Start();
    EXPECT_EQ(all.session->View().overall, OverallState::NoInfo);
    EXPECT_FALSE(all.Mouse().failure.empty());
    EXPECT_FALSE(all.App().failure.empty());
}

// A server offering the mouse an update whose file is `file` (a scenario member).
std::string MouseUpdate(const std::string& file, const std::string& extra = "") {
    // Offers the mouse version 0106, with its file at @URL@/files/fw. extra goes inside that JSON
    // object, the application stays up to date, and `file` is the description of what the file
    // route serves.
    return std::string(R"({"updates": {")") + kMouseKey +
           R"(": {"json": {"version": "0106", "name": "Mouse firmware", "path": "@URL@/files/fw")" +
           extra + R"(}},)" + UpToDate(AppKey(InstallKind::AppImage).c_str(), "1.0.2") +
           R"(}, "files": {"/files/fw": )" + file + "}}";
}

// The download addresses of a scenario, on the server at port.
std::string WithUrl(std::string scenario, int port) {
    // Replaces every @URL@ in turn; 5 is the length of "@URL@".
    const std::string url = "https://127.0.0.1:" + std::to_string(port);
    for (std::size_t at; (at = scenario.find("@URL@")) != std::string::npos;) {
        scenario.replace(at, 5, url);
    }
    return scenario;
}

// The scenario names the files server's address: the API server is a second one, started
// once the first one's port is known.
struct FilesAndApi {
    // files is declared first, so it is constructed first and its port is ready for api's
    // scenario.
    explicit FilesAndApi(const std::string& scenario)
        : files(scenario), api(WithUrl(scenario, files.Port())) {}
    TestServer files;
    TestServer api;
};

TEST(UpdateSession, FirmwareUpdaterRunsOnceAndTheRowEndsUpToDate) {
    const std::string updater = ReadAll(Q417_TEST_UPDATER);
    ASSERT_FALSE(updater.empty());
    // The announced hash and size match the served updater, so both download checks pass.
    FilesAndApi servers(MouseUpdate(
        R"({"path": ")" + std::string(Q417_TEST_UPDATER) + R"("})",
        R"(, "sha256": ")" + Sha(updater) + R"(", "size": )" + std::to_string(updater.size())));
    Rig rig(&servers.api);
    rig.Start();
    UpdateEntryView m = rig.Mouse();
    ASSERT_EQ(m.state, EntryState::Available) << m.failure;
    EXPECT_TRUE(m.ticked);
    EXPECT_TRUE(rig.session->View().confirmShown);
    EXPECT_EQ(rig.session->View().overall, OverallState::HaveUpdate);
    rig.Confirm();
    m = rig.Mouse();
    EXPECT_EQ(m.state, EntryState::Done) << m.failure;
    EXPECT_EQ(m.currentText, "V0106");
    // The marker file in the cache shows the updater ran, and holds a single line.
    EXPECT_EQ(ReadAll(rig.Cache() + "updater-marker"), "ran\n");
    struct stat st {};
    ASSERT_EQ(::stat(m.localFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(m.localFile, rig.Cache() + "Mousefirmware");  // "Mouse firmware" reduced
    {
        std::lock_guard lock(rig.devices.mutex);
        // The device is paused for the firmware update and then resumed, in exactly that order.
        EXPECT_EQ(rig.devices.pauses, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));
    }
    EXPECT_EQ(rig.earlyDownloaded, 0);
    // Confirming again runs nothing a second time.
    rig.Confirm();
    EXPECT_EQ(ReadAll(rig.Cache() + "updater-marker"), "ran\n");
    EXPECT_TRUE(rig.session->CanClose());
}

TEST(UpdateSession, AFailingUpdaterOrAMissingDeviceEndsInFailure) {
    // No hash or size is announced, so the download is accepted without those checks.
    FilesAndApi servers(MouseUpdate(R"({"path": ")" + std::string(Q417_TEST_UPDATER) + R"("})"));
    {
        Rig rig(&servers.api);
        // With updater-exit-code set to 3 in the cache, the confirmed update must end Failed and
        // the current version must stay V0105.
        std::ofstream(rig.Cache() + "updater-exit-code") << "3";
        rig.Start();
        rig.Confirm();
        EXPECT_EQ(rig.Mouse().state, EntryState::Failed);
        EXPECT_NE(rig.Mouse().failure.find("Update failed!"), std::string::npos);
        EXPECT_EQ(rig.Mouse().currentText, "V0105");
    }
    {
        Rig rig(&servers.api);
        rig.Start();
        rig.devices.present = false;  // unplugged since the check
        rig.Confirm();
        EXPECT_EQ(rig.Mouse().state, EntryState::Failed);
        EXPECT_EQ(rig.Mouse().failure, "device not connected");
        // The device check comes before the updater runs, so no marker exists.
        EXPECT_FALSE(std::filesystem::exists(rig.Cache() + "updater-marker"));
        // A failed entry can be confirmed again.
        rig.devices.present = true;
        rig.Confirm();
        EXPECT_EQ(rig.Mouse().state, EntryState::Done) << rig.Mouse().failure;
    }
}

// Each broken download must end Failed, leave the cache folder empty, and still allow closing.
TEST(UpdateSession, BadDownloadsLeaveNoFile) {
    struct Case {
        const char* what;
        std::string file;
        std::string extra;
    };
    const Case cases[] = {
        {"empty", R"({"data": ""})", ""},
        {"shorter than announced", R"({"data": "abcdef", "content_length": 10})", ""},
        {"wrong hash", R"({"data": "abcdef"})", R"(, "sha256": ")" + std::string(64, '0') + "\""},
        {"size differs", R"({"data": "abcdef"})", R"(, "size": 7)"},
        {"stalls", R"({"size": 100000, "stall_after": 1000})", ""},
        {"missing", R"({"status": 404, "data": "no"})", ""},
    };
    for (const Case& c : cases) {
        FilesAndApi servers(MouseUpdate(c.file, c.extra));
        Rig rig(&servers.api);
        // Transfers slower than 1000 bytes per second for one second are abandoned; the stalling
        // file relies on this.
        rig.options.http.lowSpeedBytes = 1000;
        rig.options.http.lowSpeedTime = 1s;
        rig.Start();
        ASSERT_EQ(rig.Mouse().state, EntryState::Available) << c.what;
        rig.Confirm();
        EXPECT_EQ(rig.Mouse().state, EntryState::Failed) << c.what;
        EXPECT_FALSE(rig.Mouse().failure.empty()) << c.what;
        std::vector<std::string> left;
        // Collects whatever is left in the cache so that the first leftover name can be printed on
        // failure.
        for (const auto& f : std::filesystem::directory_iterator(rig.Cache())) {
            left.push_back(f.path().filename().string());
        }
        EXPECT_TRUE(left.empty()) << c.what << ": " << (left.empty() ? "" : left[0]);
        EXPECT_TRUE(rig.session->CanClose()) << c.what;
    }
}

TEST(UpdateSession, ClosingIsRefusedWhileDownloadingAndAStopIsQuick) {
    // A four-megabyte file sent in delayed chunks, so the download is still running when the state
    // is inspected.
    FilesAndApi servers(MouseUpdate(R"({"size": 4194304, "chunk_delay_ms": 200})"));
    Rig rig(&servers.api);
    rig.Start();
    // Confirm is posted without WaitIdle, so the test can watch the download while it is in
    // progress.
    rig.loop.PostAndWait([&] { rig.session->Confirm(); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Polls the mouse row every 5 ms until it shows Downloading, for at most ten seconds.
    while (rig.Mouse().state != EntryState::Downloading &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(rig.Mouse().state, EntryState::Downloading);
    EXPECT_FALSE(rig.session->CanClose());
    EXPECT_EQ(rig.session->View().overall, OverallState::Updating);
    // Asking again changes nothing; the download goes on.
    EXPECT_FALSE(rig.session->CanClose());
    EXPECT_EQ(rig.Mouse().state, EntryState::Downloading);
    const auto start = std::chrono::steady_clock::now();
    // Stop is called from the test thread during the download and must return in under a second.
    rig.session->Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1s);
    std::printf("stop during a download: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_FALSE(std::filesystem::exists(rig.Cache() + "Mouse-firmware.part"));
}

TEST(UpdateSession, ThePackageGoesToTheDesktopsOpenerAndDoesNotBlockClosing) {
    // A fake xdg-open, placed first on PATH, appends each argument it receives to the args file.
    TempFolder bin;
    const std::string record = bin.Path() + "args";
    {
        std::ofstream s(bin.Path() + "xdg-open");
        s << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << record << "'; done\n";
    }
    ::chmod((bin.Path() + "xdg-open").c_str(), 0755);
    const std::string savedPath = ::getenv("PATH");
    ::setenv("PATH", (bin.Path() + ":" + savedPath).c_str(), 1);

    const std::string appKey = AppKey(InstallKind::Deb);
    // The package is offered as 1.0.3 under the name "../../q417 1.0.3", and its file is
    // "!<arch>\n" repeated 100 times.
    const std::string scenario =
        std::string(R"({"updates": {)") + UpToDate(kMouseKey, "0105") + ",\"" + appKey +
        R"(": {"json": {"version": "1.0.3", "name": "../../q417 1.0.3", "path": "@URL@/files/deb"}}},
        "files": {"/files/deb": {"data": "!<arch>\n", "repeat": 100}}})";
    FilesAndApi servers(scenario);
    Rig rig(&servers.api, InstallKind::Deb);
    rig.Start();
    ASSERT_EQ(rig.App().state, EntryState::Available) << rig.App().failure;
    // No entry is being installed yet: a report is ignored.
    rig.loop.PostAndWait([&] { rig.session->InstallerReport(1, 0); });
    EXPECT_EQ(rig.App().state, EntryState::Available);
    rig.Confirm();
    UpdateEntryView app = rig.App();
    // The package is handed to the desktop opener. The row stays Installing with the installer
    // note, and closing is still allowed.
    EXPECT_EQ(app.state, EntryState::Installing);
    EXPECT_TRUE(app.handedOver);
    EXPECT_EQ(app.noteKey, kNoteInstallerKey);
    EXPECT_TRUE(rig.session->CanClose());
    // "../../q417 1.0.3" reduced: it stays inside the folder.
    EXPECT_EQ(app.localFile, rig.Cache() + "q4171.0.3.deb");
    // The opener received exactly one argument: the local file path.
    EXPECT_EQ(ReadAll(record), app.localFile + "\n");
    // A report of 4 with 250 shows 100 percent; a later report of 1 completes the row, which then
    // shows the dotted version after a V.
    rig.loop.PostAndWait([&] { rig.session->InstallerReport(4, 250); });
    EXPECT_EQ(rig.App().percent, 100);
    rig.loop.PostAndWait([&] { rig.session->InstallerReport(1, 0); });
    EXPECT_EQ(rig.App().state, EntryState::Done);
    EXPECT_EQ(rig.App().currentText, "V1.0.3");
    ::setenv("PATH", savedPath.c_str(), 1);
}

// The test updater with bytes 8 to 10 set to 'A', 'I' and 2 is served as the new image; the old
// file at the target must end up holding exactly these bytes.
TEST(UpdateSession, TheAppImageIsReplacedInPlace) {
    std::string image = ReadAll(Q417_TEST_UPDATER);
    ASSERT_GT(image.size(), 16u);
    image[8] = 'A';
    image[9] = 'I';
    image[10] = 2;
    TempFolder staging;
    std::ofstream(staging.Path() + "new.AppImage", std::ios::binary) << image;
    TempFolder installed;
    const std::string target = installed.Path() + "Q417.AppImage";
    std::ofstream(target, std::ios::binary) << "old image";
    const std::string appKey = AppKey(InstallKind::AppImage);
    const std::string scenario = std::string(R"({"updates": {)") + UpToDate(kMouseKey, "0105") +
                                 ",\"" + appKey +
                                 R"(": {"json": {"version": "1.1.0", "path": "@URL@/files/app"}}},
        "files": {"/files/app": {"path": ")" +
                                 staging.Path() + R"(new.AppImage"}}})";
    FilesAndApi servers(scenario);
    Rig rig(&servers.api);
    // Set before Start, so the session replaces this file instead of any other.
    rig.options.appImagePath = target;
    rig.Start();
    ASSERT_EQ(rig.App().state, EntryState::Available) << rig.App().failure;
    rig.Confirm();
    EXPECT_EQ(rig.App().state, EntryState::Done) << rig.App().failure;
    EXPECT_EQ(rig.App().note, "restart Q417 to use it");
    EXPECT_EQ(rig.App().noteKey, kNoteRestartKey);
    EXPECT_EQ(ReadAll(target), image);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The replaced image keeps mode 0755.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace q417
