#pragma once
// The settings window's update area as a model, also driven by q417ctl: the targets, the
// server's answers, each entry's state and the overall state. One worker thread runs the queued
// jobs (check every target, download the ticked entries, install the downloaded ones); the
// observer hears of every change on the owner's loop, progress at most 20 times a second.
// Controls change only there; the worker never touches them.
//
// Entry states: 0 no update (greyed), 1 and 2 update available, 3 waiting for download,
// 4 downloading, 5 downloaded, 6 installing (or handed to the package installer), 7 up to date or
// installed, 8 failed. Overall: 0 checking, 1 updates available, 2 no update information,
// 3 updating, 4 up to date (with the date of the last check).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "online/CHttpClient.h"
#include "online/UpdateConfig.h"
#include "online/UpdateFiles.h"
#include "online/UpdateReply.h"
#include "online/UpdateTargets.h"
#include "platform/EventLoop.h"

namespace q417 {

enum class EntryState : int {
    NoUpdate = 0,
    Available = 1,
    AvailableAgain = 2,
    Waiting = 3,
    Downloading = 4,
    Downloaded = 5,
    Installing = 6,
    Done = 7,
    Failed = 8,
};
enum class OverallState : int {
    Checking = 0,
    HaveUpdate = 1,
    NoInfo = 2,
    Updating = 3,
    UpToDate = 4
};

// The language keys of the states.
const char* EntryStateTextKey(EntryState state);
const char* OverallStateTextKey(OverallState state);
inline constexpr const char* kNoServerTextKey = "NoUpdateServerText";
// The language keys of an entry's note.
inline constexpr const char* kNoteRestartKey = "UpdateRestartText";
inline constexpr const char* kNoteInstallerKey = "UpdateInstallerOpenedText";
inline constexpr const char* kNoteNotSelfKey = "UpdateNotSelfText";

// What the devices offer the session. Every call runs on the owner's loop.
class IUpdateDevices {
public:
    virtual ~IUpdateDevices() = default;
    virtual std::vector<PresentDevice> PresentDevices() = 0;
    // The entry's device is still there (and reached the same way).
    virtual bool IsPresent(int entry) = 0;
    // While a firmware updater runs: the device's light traffic pauses, its page takes no edits.
    virtual void SetFirmwareUpdating(int entry, bool updating) = 0;
};

struct UpdateEntryView {
    std::string name;  // plain text
    std::string currentText;
    std::string latestText;
    EntryState state = EntryState::NoUpdate;
    bool ticked = false;
    bool tickEnabled = false;
    int percent = 0;
    std::string failure;      // why, in state 8 or after a failed check
    std::string note;         // what to do next after an install ("restart Q417 to use it")
    std::string noteKey;      // the note's language key (kNote...), for the window
    bool handedOver = false;  // state 6: the package installer has it; closing is allowed
    bool application = false;
    int deviceEntry = -1;
    std::string localFile;  // the downloaded file, once there
};

struct UpdateSessionView {
    std::vector<UpdateEntryView> entries;
    OverallState overall = OverallState::Checking;
    bool serverSet = false;
    std::string configProblem;   // a bad server or CA file: the message
    std::string targetsProblem;  // a damaged UpdateTargets.json: the message
    std::string lastCheckDate;   // shown with state 4
    int installing = -1;         // the entry being installed
    bool confirmShown = false;   // "update_fw_and_ap": some entry is ticked
    bool checkDone = false;      // the last check has finished (whatever its outcome)
    bool busy = false;           // a job runs or waits
};

struct UpdateSessionOptions {
    UpdateConfig config;  // default: LoadUpdateConfig() at Start
    bool configGiven = false;
    HttpClientOptions http;      // caFile and userAgent are filled from config when empty
    std::string downloadFolder;  // default: UpdateDownloadFolder()
    std::string userDataFolder;  // default: UserDataFolder() (for updatetime.config)
    std::optional<UpdateTargetTable> targets;  // default: LoadUpdateTargets()
    std::optional<InstallKind> installKind;    // default: CurrentInstallKind()
    std::string appImagePath;                  // default: $APPIMAGE
    std::string programVersion;                // default: the build's version
    // After a download the install starts on its own (the window); q417ctl's "download" does not.
    bool installAfterDownload = true;
    // The gap between progress reports reaching the observer.
    std::chrono::milliseconds progressInterval{50};
    std::function<std::time_t()> now;  // default: time(nullptr)
};

class CUpdateSession {
public:
    using Observer = std::function<void(const UpdateSessionView&)>;

    // loop: the owner's loop, where the observer and IUpdateDevices are called; it and devices
    // (may be null: the application only) must outlive the session.
    CUpdateSession(EventLoop& loop, IUpdateDevices* devices, UpdateSessionOptions options = {});
    ~CUpdateSession();
    CUpdateSession(const CUpdateSession&) = delete;
    CUpdateSession& operator=(const CUpdateSession&) = delete;

    void SetObserver(Observer observer);
    // On the owner's loop: builds the targets, removes stale .part files, reads the last-check
    // date and, with a usable server, queues the check. Without one every entry stays in state 0
    // and nothing goes on the network.
    void Start();
    // Queues another check of every target; refused while a job runs or an entry is busy.
    void CheckAll();
    // The entry's box (only an enabled box changes).
    void SetTicked(int entry, bool ticked);
    // "update_OK_btn": every ticked entry in 1, 2 or 8 goes to 3 and the downloads start.
    void Confirm();
    // The window may close: every entry is in 0, 1, 2, 7 or 8, or was handed to the package
    // installer.
    bool CanClose() const;
    // A report of the running installer: w 1 finished, 2 failed (after a started updater), 3
    // failed, 4 progress l (clamped 0-100). Ignored while no entry is being installed.
    void InstallerReport(int w, int l);
    // Stops the worker (aborting a transfer) and joins it; later calls do nothing.
    void Stop();

    UpdateSessionView View() const;
    // Blocks the calling thread (not the owner's loop) until the queue is empty and no job runs.
    void WaitIdle();

private:
    struct Entry;
    enum class Job { Check, Download, Install };

    void Queue(Job job);
    void WorkerLoop(std::stop_token stop);
    void RunCheck(std::stop_token stop);
    void RunDownloads(std::stop_token stop);
    void RunInstalls(std::stop_token stop);
    bool DownloadEntry(std::size_t index, std::stop_token stop);
    void InstallEntry(std::size_t index, std::stop_token stop);
    void Publish();
    bool CanCloseLocked() const;
    UpdateSessionView MakeViewLocked() const;
    void SetOverallLocked();
    // Runs call on the owner's loop and waits; false when the loop or the session is stopping.
    bool OnOwner(std::function<void()> call, std::stop_token stop);
    std::string LocalNameFor(std::size_t index) const;
    UpdateFileKind FileKindOf(const UpdateTarget& target) const;

    EventLoop& loop_;
    IUpdateDevices* devices_;
    UpdateSessionOptions options_;
    InstallKind installKind_ = InstallKind::Other;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    bool running_ = false;
    std::vector<std::unique_ptr<Entry>> entries_;
    OverallState overall_ = OverallState::Checking;
    std::string configProblem_;
    std::string targetsProblem_;
    std::string lastCheckDate_;
    bool checkDone_ = false;
    bool checkFailures_ = false;
    int installing_ = -1;
    int updaterFlag_ = 0;  // -1 after an installer reported a failure
    int confirmation_ = 0;
    int updatingEntry_ = -1;  // the device whose traffic is paused for its updater
    Observer observer_;
    std::condition_variable_any idle_;
    std::chrono::steady_clock::time_point lastProgress_{};
    bool started_ = false;
    bool stopped_ = false;
    std::jthread worker_;
};

}  // namespace q417
