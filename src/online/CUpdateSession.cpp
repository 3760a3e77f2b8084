/*
 * Runs an update session: it builds one entry per update target, asks the update server about each
 * one, then downloads and installs the ticked entries, and after each change posts a snapshot of
 * its state to the observer on the event loop. Public calls add jobs (Check, Download, Install) to
 * jobs_ for a single worker thread; mutex_ guards all shared state, wake_ wakes the worker, and
 * idle_ lets WaitIdle see the queue drain. The worker does network and process work without
 * holding the lock, taking it only to read inputs and store results, and it reaches devices_ only
 * through OnOwner. Start must run before any job can be queued, and Stop joins the worker and
 * hands back a device left in firmware-update mode.
 */
#include "online/CUpdateSession.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "AppInfo.h"
#include "online/UpdateInstall.h"
#include "online/UpdateTimeRecord.h"
#include "platform/Folders.h"
#include "platform/Trace.h"

namespace q417 {

// One row of the session. target and answer come from the check; state, ticked and tickEnabled
// drive the view; localFile is set once a verified file is in place; ranInConfirmation is compared
// with confirmation_ by RunInstalls.
struct CUpdateSession::Entry {
    UpdateTarget target;
    UpdateAnswer answer;
    EntryState state = EntryState::NoUpdate;
    bool ticked = false;
    bool tickEnabled = false;
    int percent = 0;
    std::string failure;
    std::string note;
    std::string noteKey;
    std::string localFile;
    bool handedOver = false;
    int ranInConfirmation = -1;  // each file runs once per confirmation
};

// Maps an entry state to a text key for the UI; the final return only serves a value outside the
// enum.
const char* EntryStateTextKey(EntryState state) {
    switch (state) {
        case EntryState::NoUpdate:
            return "LessUpdateText";
        case EntryState::Available:
        case EntryState::AvailableAgain:
            return "NeedUpdateText";
        case EntryState::Waiting:
            return "DownloadWaitText";
        case EntryState::Downloading:
            return "DownloadIngText";
        case EntryState::Downloaded:
            return "DownloadOkText";
        case EntryState::Installing:
            return "UpdateIngText";
        case EntryState::Done:
            return "UpdateOkText";
        case EntryState::Failed:
            return "UpdateFailText";
    }
    return "LessUpdateText";
}

// Maps the overall state to a text key; the final return only serves a value outside the enum.
const char* OverallStateTextKey(OverallState state) {
    switch (state) {
        case OverallState::Checking:
            return "GetUpdateInfoText";
        case OverallState::HaveUpdate:
            return "HaveUpdateInfoText";
        case OverallState::NoInfo:
            return "NoUpdateInfoText";
        case OverallState::Updating:
            return "ISUpdateINGText";
        case OverallState::UpToDate:
            return "UpdateOkText";
    }
    return "NoUpdateInfoText";
}

CUpdateSession::CUpdateSession(EventLoop& loop, IUpdateDevices* devices,
                               UpdateSessionOptions options)
    : loop_(loop), devices_(devices), options_(std::move(options)) {
    // The configuration is read from disk only when the caller did not pass one.
    if (!options_.configGiven) {
        options_.config = LoadUpdateConfig();
    }
    // A CA file named in the HTTP options wins; otherwise the configuration's CA file is used,
    // which may also be empty.
    if (options_.http.caFile.empty()) {
        options_.http.caFile = options_.config.caFile;
    }
    if (options_.programVersion.empty()) {
        options_.programVersion = std::string(kProgramVersion);
    }
    if (options_.appImagePath.empty()) {
        // Without a path given by the caller, the APPIMAGE environment variable supplies the image
        // that ReplaceAppImage overwrites; if it is unset, the path stays empty and the
        // application cannot replace itself.
        if (const char* image = std::getenv("APPIMAGE")) {
            options_.appImagePath = image;
        }
    }
    // Reading the install mark is file I/O: done once, and only when the caller did not say.
    installKind_ = options_.installKind ? *options_.installKind : CurrentInstallKind();
    // The clock can be injected; by default it reads the wall-clock time, which is used for the
    // last-check date.
    if (!options_.now) {
        options_.now = [] { return std::time(nullptr); };
    }
}

// Stop runs first, so the worker is gone before the flag is cleared. Lambdas that Publish has
// already posted check this flag through a weak pointer and skip the observer once it is false.
CUpdateSession::~CUpdateSession() {
    Stop();
    alive_->store(false);
}

// Snapshots already posted read observer_ only when the event loop runs them, so they are
// delivered to the new observer too.
void CUpdateSession::SetObserver(Observer observer) {
    observer_ = std::move(observer);
}

// Runs once; a second call returns at once, even after Stop.
void CUpdateSession::Start() {
    if (started_) {
        return;
    }
    started_ = true;
    std::vector<PresentDevice> present;
    if (devices_) {
        present = devices_->PresentDevices();
    }
    TargetTableLoad table;
    if (options_.targets) {
        table.table = options_.targets;
    } else {
        table = LoadUpdateTargets();
    }
    // A failed table load is traced here, and its problem is also kept in targetsProblem_ for the
    // view.
    if (!table.table) {
        Trace("Update: " + table.problem);
    }
    const UpdateTargetTable rows = table.table.value_or(UpdateTargetTable{});
    std::vector<UpdateTarget> targets =
        BuildUpdateTargets(rows, present, installKind_, options_.programVersion);
    // When the table could not be loaded, every target's key is cleared.
    if (!table.table) {
        for (UpdateTarget& t : targets) {
            t.key.reset();
        }
    }
    if (options_.downloadFolder.empty()) {
        options_.downloadFolder = UpdateDownloadFolder();
    }
    if (options_.userDataFolder.empty()) {
        options_.userDataFolder = UserDataFolder();
    }
    // A session cut short (a crash, a power cut) may have left half files behind.
    if (DownloadFolderProblem(options_.downloadFolder).empty()) {
        // Done only when the folder passes its checks; otherwise DownloadEntry reports the
        // folder's problem later.
        RemoveStaleParts(options_.downloadFolder);
    }
    UpdateTimeRead date = ReadUpdateTime(options_.userDataFolder);
    bool queueCheck = false;
    {
        std::lock_guard lock(mutex_);
        targetsProblem_ = table.table ? std::string() : table.problem;
        configProblem_ = options_.config.problem;
        lastCheckDate_ = date.date.value_or("");
        if (!date.problem.empty()) {
            Trace("Update: " + date.problem);
        }
        for (const UpdateTarget& t : targets) {
            auto e = std::make_unique<Entry>();
            e->target = t;
            e->answer = DefaultAnswer(t);
            entries_.push_back(std::move(e));
        }
        // A check is queued only when the configuration is usable and the targets loaded.
        // Otherwise the state is NoInfo, and checkDone_ is true so SetOverallLocked does not wait
        // for a check that never comes.
        queueCheck = options_.config.Usable() && targetsProblem_.empty();
        overall_ = queueCheck ? OverallState::Checking : OverallState::NoInfo;
        checkDone_ = !queueCheck;
    }
    if (queueCheck) {
        // The worker exists only in this branch, so without it Queue drops every job, including
        // the downloads Confirm asks for.
        worker_ = std::jthread([this](std::stop_token stop) { WorkerLoop(stop); });
        Queue(Job::Check);
    } else {
        Publish();
    }
}

// Ignored before Start, after Stop, without a usable configuration or targets, while a row blocks
// closing, or while a job is running or queued.
void CUpdateSession::CheckAll() {
    {
        std::lock_guard lock(mutex_);
        // A check rewrites every row: not while a download or an install is under way.
        if (!started_ || stopped_ || !options_.config.Usable() || !targetsProblem_.empty() ||
            !CanCloseLocked() || running_ || !jobs_.empty()) {
            return;
        }
    }
    Queue(Job::Check);
}

// Drops the job after Stop or when no worker was started. Publish follows so the view's busy flag
// shows the queued job.
void CUpdateSession::Queue(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || !worker_.joinable()) {
            return;
        }
        jobs_.push_back(job);
    }
    wake_.notify_all();
    Publish();
}

// Out-of-range indexes and rows that cannot be ticked are ignored; nothing is published when the
// value does not change.
void CUpdateSession::SetTicked(int entry, bool ticked) {
    {
        std::lock_guard lock(mutex_);
        if (entry < 0 || static_cast<std::size_t>(entry) >= entries_.size()) {
            return;
        }
        Entry& e = *entries_[static_cast<std::size_t>(entry)];
        if (!e.tickEnabled || e.ticked == ticked) {
            return;
        }
        e.ticked = ticked;
    }
    Publish();
}

// confirmation_ grows on every call, even when nothing is picked, so each Confirm starts a round
// in which each downloaded file may be installed once. Ticked Failed rows are retried together
// with the available ones.
void CUpdateSession::Confirm() {
    bool any = false;
    {
        std::lock_guard lock(mutex_);
        ++confirmation_;
        for (auto& e : entries_) {
            if (e->ticked &&
                (e->state == EntryState::Available || e->state == EntryState::AvailableAgain ||
                 e->state == EntryState::Failed)) {
                e->state = EntryState::Waiting;
                e->failure.clear();
                e->percent = 0;
                any = true;
            }
        }
        if (any) {
            overall_ = OverallState::Updating;
        }
    }
    if (any) {
        Queue(Job::Download);
    }
    Publish();
}

bool CUpdateSession::CanClose() const {
    std::lock_guard lock(mutex_);
    return CanCloseLocked();
}

// Rows that are waiting, downloading or downloaded block closing; an installing row blocks it
// unless it was handed over to the package installer.
bool CUpdateSession::CanCloseLocked() const {
    for (const auto& e : entries_) {
        switch (e->state) {
            case EntryState::NoUpdate:
            case EntryState::Available:
            case EntryState::AvailableAgain:
            case EntryState::Done:
            case EntryState::Failed:
                break;
            case EntryState::Installing:
                if (!e->handedOver) {
                    return false;
                }
                break;
            default:
                return false;
        }
    }
    return true;
}

// Applies a report about the entry in installing_; reports arriving while nothing is installing
// are ignored. w 1 marks it Done, moves latestText into currentText, clears updaterFlag_ and
// installing_. w 2 marks it Failed only when updaterFlag_ is neither 0 nor 1. w 3 sets
// updaterFlag_ to -1, marks it Failed and clears installing_. w 4 stores l as the percent, clamped
// to 0..100. Any other w changes nothing and publishes nothing.
void CUpdateSession::InstallerReport(int w, int l) {
    {
        std::lock_guard lock(mutex_);
        if (installing_ < 0 || static_cast<std::size_t>(installing_) >= entries_.size()) {
            return;  // nothing is being installed: a stray report
        }
        Entry& e = *entries_[static_cast<std::size_t>(installing_)];
        switch (w) {
            case 1:
                e.answer.currentText = e.answer.latestText;
                e.answer.latestText.clear();
                e.state = EntryState::Done;
                e.ticked = false;
                e.tickEnabled = false;
                e.handedOver = false;
                updaterFlag_ = 0;
                installing_ = -1;
                break;
            case 2:
                if (updaterFlag_ != 0 && updaterFlag_ != 1) {
                    e.state = EntryState::Failed;
                    e.failure = "Update failed!";
                }
                break;
            case 3:
                updaterFlag_ = -1;
                e.state = EntryState::Failed;
                e.failure = "Update failed!";
                e.handedOver = false;
                installing_ = -1;
                break;
            case 4:
                e.percent = std::clamp(l, 0, 100);
                break;
            default:
                return;
        }
        SetOverallLocked();
    }
    Publish();
}

// stopped_ and the cleared queue are set under the lock first, so no new job slips in. The worker
// is joined outside the lock because it needs mutex_ to finish. After the join, the device the
// worker left in update mode can be read without racing.
void CUpdateSession::Stop() {
    int paused = -1;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        jobs_.clear();
    }
    if (worker_.joinable()) {
        worker_.request_stop();
        wake_.notify_all();
        worker_.join();
    }
    {
        std::lock_guard lock(mutex_);
        // updatingEntry_ is still set when the worker stopped between entering and leaving
        // firmware-update mode.
        paused = updatingEntry_;
        updatingEntry_ = -1;
        running_ = false;
    }
    idle_.notify_all();
    // The worker could not hand this back to the owner while it was stopping.
    if (paused >= 0 && devices_) {
        if (loop_.IsLoopThread()) {
            devices_->SetFirmwareUpdating(paused, false);
        } else {
            // The device calls belong to the event loop's thread; PostAndWait runs the call there
            // and blocks until it is done.
            loop_.PostAndWait([this, paused] { devices_->SetFirmwareUpdating(paused, false); });
        }
    }
}

UpdateSessionView CUpdateSession::View() const {
    std::lock_guard lock(mutex_);
    return MakeViewLocked();
}

// Also returns once the session is stopped, so a caller cannot wait for a queue that Stop has
// cleared.
void CUpdateSession::WaitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stopped_ || (jobs_.empty() && !running_); });
}

// The caller holds mutex_. confirmShown becomes true as soon as any row is both ticked and
// tickable.
UpdateSessionView CUpdateSession::MakeViewLocked() const {
    UpdateSessionView v;
    v.overall = overall_;
    v.serverSet = options_.config.HasServer();
    v.configProblem = configProblem_;
    v.targetsProblem = targetsProblem_;
    v.lastCheckDate = lastCheckDate_;
    v.installing = installing_;
    v.checkDone = checkDone_;
    v.busy = running_ || !jobs_.empty();
    for (const auto& e : entries_) {
        UpdateEntryView r;
        r.name = e->answer.name;
        r.currentText = e->answer.currentText;
        r.latestText = e->answer.latestText;
        r.state = e->state;
        r.ticked = e->ticked;
        r.tickEnabled = e->tickEnabled;
        r.percent = e->percent;
        r.failure = e->failure;
        r.note = e->note;
        r.noteKey = e->noteKey;
        r.handedOver = e->handedOver;
        r.application = e->target.IsApplication();
        r.deviceEntry = e->target.deviceEntry;
        r.localFile = e->localFile;
        v.confirmShown = v.confirmShown || (e->ticked && e->tickEnabled);
        v.entries.push_back(std::move(r));
    }
    return v;
}

// The snapshot is taken under the lock, and the observer runs later on the event loop without it.
// The posted lambda holds only a weak pointer to alive_, so once the destructor has cleared the
// flag, the observer is skipped.
void CUpdateSession::Publish() {
    UpdateSessionView view;
    {
        std::lock_guard lock(mutex_);
        view = MakeViewLocked();
    }
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    loop_.Post([this, alive, view = std::move(view)] {
        auto flag = alive.lock();
        if (flag && flag->load() && observer_) {
            observer_(view);
        }
    });
}

// On the loop thread the call runs directly; otherwise PostAndWait's result is returned, and
// callers treat false as the session stopping.
bool CUpdateSession::OnOwner(std::function<void()> call, std::stop_token stop) {
    if (loop_.IsLoopThread()) {
        call();
        return true;
    }
    return loop_.PostAndWait(std::move(call), std::move(stop));
}

// Precedence: any active row gives Updating, then any tickable row gives HaveUpdate, then a failed
// or unfinished check gives NoInfo, and otherwise UpToDate. For example, a handed-over Installing
// row and a Failed row that cannot be ticked leave the state UpToDate after a clean check.
void CUpdateSession::SetOverallLocked() {
    bool updating = false;
    bool available = false;
    for (const auto& e : entries_) {
        switch (e->state) {
            case EntryState::Waiting:
            case EntryState::Downloading:
            case EntryState::Downloaded:
                updating = true;
                break;
            case EntryState::Installing:
                updating = updating || !e->handedOver;
                break;
            case EntryState::Available:
            case EntryState::AvailableAgain:
            case EntryState::Failed:
                available = available || e->tickEnabled;
                break;
            default:
                break;
        }
    }
    if (updating) {
        overall_ = OverallState::Updating;
    } else if (available) {
        overall_ = OverallState::HaveUpdate;
    } else if (checkFailures_ || !checkDone_) {
        overall_ = OverallState::NoInfo;
    } else {
        overall_ = OverallState::UpToDate;
    }
}

// --- The worker ---------------------------------------------------------------------------------

void CUpdateSession::WorkerLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        Job job = Job::Check;
        {
            std::unique_lock lock(mutex_);
            // running_ is cleared and idle_ notified only when the queue is empty before the
            // worker sleeps; a wait ended by the stop token returns false and ends the loop.
            if (jobs_.empty()) {
                running_ = false;
                idle_.notify_all();
            }
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) {
                break;
            }
            job = jobs_.front();
            jobs_.pop_front();
            running_ = true;
        }
        switch (job) {
            case Job::Check:
                RunCheck(stop);
                break;
            case Job::Download:
                RunDownloads(stop);
                break;
            case Job::Install:
                RunInstalls(stop);
                break;
        }
        {
            std::lock_guard lock(mutex_);
            // running_ stays true while more jobs wait, so WaitIdle does not wake between two
            // jobs.
            running_ = !jobs_.empty();
        }
        idle_.notify_all();
        Publish();
    }
    // Runs on the way out after a stop, so WaitIdle never sees a stale running_.
    std::lock_guard lock(mutex_);
    running_ = false;
    idle_.notify_all();
}

// Targets are copied under the lock, and the requests then run without it. A stop returns before
// any answer is stored, leaving the rows unchanged and the state Checking.
void CUpdateSession::RunCheck(std::stop_token stop) {
    std::vector<UpdateTarget> targets;
    {
        std::lock_guard lock(mutex_);
        overall_ = OverallState::Checking;
        checkDone_ = false;
        for (const auto& e : entries_) {
            targets.push_back(e->target);
        }
    }
    Publish();
    CHttpClient client(options_.http);
    const std::string url = options_.config.server + "updates";
    std::vector<UpdateAnswer> answers;
    std::vector<bool> asked;
    // answers and asked each get one item per target in entries_ order, so index i below matches
    // entry i.
    for (const UpdateTarget& t : targets) {
        // Another build than an AppImage or the package cannot replace itself: shown, not asked.
        if (t.IsApplication() && installKind_ == InstallKind::Other) {
            answers.push_back(DefaultAnswer(t));
            asked.push_back(false);
            continue;
        }
        // One POST per target in sequence; a failed request becomes a failed answer through
        // InterpretReply rather than ending the check.
        HttpResult result = client.Post(
            url, {{"app_key", ApplicationKey(t.key)}, {"version", VersionField(t)}}, stop);
        if (stop.stop_requested()) {
            return;
        }
        answers.push_back(InterpretReply(t, result));
        asked.push_back(true);
        if (answers.back().failed) {
            Trace("Update: " + t.name + ": " + answers.back().failure);
        }
    }
    bool failures = false;
    {
        std::lock_guard lock(mutex_);
        // Both bounds are checked, so a shorter answers list would leave the later rows untouched.
        for (std::size_t i = 0; i < entries_.size() && i < answers.size(); ++i) {
            Entry& e = *entries_[i];
            e.answer = answers[i];
            e.failure = answers[i].failed ? answers[i].failure : std::string();
            e.note.clear();
            e.noteKey.clear();
            e.handedOver = false;
            e.percent = 0;
            if (!asked[i]) {
                e.state = EntryState::NoUpdate;
                e.note = "this build does not update itself (the AppImage and the package do)";
                e.noteKey = kNoteNotSelfKey;
            } else if (answers[i].failed) {
                failures = true;
                e.state = EntryState::NoUpdate;
            } else {
                // Only the kAnswerUpdate status makes a row Available; any other answer that did
                // not fail counts as Done.
                e.state =
                    answers[i].status == kAnswerUpdate ? EntryState::Available : EntryState::Done;
            }
            // Only Available rows can be ticked, and they start ticked, so a plain Confirm takes
            // every offered update.
            e.tickEnabled = e.state == EntryState::Available;
            e.ticked = e.tickEnabled;
        }
        checkDone_ = true;
        checkFailures_ = failures;
        SetOverallLocked();
        if (!failures) {
            // Only a check that reached every target moves the date.
            lastCheckDate_ = UpdateDateText(options_.now());
            std::string error;
            if (!WriteUpdateTime(options_.userDataFolder, lastCheckDate_, &error)) {
                Trace("Update: the last-check date could not be written: " + error);
            }
        }
    }
}

// Every non-application target gets a firmware updater; the application gets a Deb file only for a
// Deb install and an AppImage file otherwise.
UpdateFileKind CUpdateSession::FileKindOf(const UpdateTarget& target) const {
    if (!target.IsApplication()) {
        return UpdateFileKind::FirmwareUpdater;
    }
    return installKind_ == InstallKind::Deb ? UpdateFileKind::Deb : UpdateFileKind::AppImage;
}

// Called with mutex_ held. Only earlier rows are compared, so the first row keeps its plain name.
// For example, if rows 0 and 2 reduce to the same name, row 2 gets the first 56 characters of its
// reduced name plus "-2", with "update" as the key.
std::string CUpdateSession::LocalNameFor(std::size_t index) const {
    const Entry& e = *entries_[index];
    const UpdateFileKind kind = FileKindOf(e.target);
    std::string name = LocalFileName(e.answer.name, ApplicationKey(e.target.key), kind);
    // Two targets never share a file: a later one with the same reduced name gets its index.
    for (std::size_t j = 0; j < index; ++j) {
        const Entry& other = *entries_[j];
        if (LocalFileName(other.answer.name, ApplicationKey(other.target.key),
                          FileKindOf(other.target)) == name) {
            std::string base = ReduceFileName(e.answer.name, ApplicationKey(e.target.key));
            base = base.substr(0, 56) + "-" + std::to_string(index);
            name = LocalFileName(base, "update", kind);
            break;
        }
    }
    return name;
}

// Downloads one ticked Waiting row at a time, in entries_ order. The row is marked Downloading
// under the lock before it is published, so the view shows the current row.
void CUpdateSession::RunDownloads(std::stop_token stop) {
    for (;;) {
        std::size_t index = 0;
        bool found = false;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                if (entries_[i]->ticked && entries_[i]->state == EntryState::Waiting) {
                    index = i;
                    found = true;
                    entries_[i]->state = EntryState::Downloading;
                    entries_[i]->percent = 0;
                    overall_ = OverallState::Updating;
                    break;
                }
            }
        }
        if (!found || stop.stop_requested()) {
            break;
        }
        Publish();
        DownloadEntry(index, stop);
        // After a stop, the loop returns without recomputing the overall state or starting
        // installs.
        if (stop.stop_requested()) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            SetOverallLocked();
        }
        Publish();
    }
    // With installAfterDownload set, installing runs in this same job, straight after the last
    // download.
    if (options_.installAfterDownload && !stop.stop_requested()) {
        RunInstalls(stop);
    }
    std::lock_guard lock(mutex_);
    SetOverallLocked();
}

// The row's inputs are copied under the lock, and the download runs without it. Returns false
// after a failure, which the fail lambda records in the row.
bool CUpdateSession::DownloadEntry(std::size_t index, std::stop_token stop) {
    std::string path;
    std::string name;
    CPartFile::Expectation expect;
    {
        std::lock_guard lock(mutex_);
        Entry& e = *entries_[index];
        path = e.answer.path;
        name = LocalNameFor(index);
        expect.size = e.answer.size;
        expect.sha256 = e.answer.sha256;
        expect.maxBytes = options_.http.maxDownloadBytes;
    }
    auto fail = [&](std::string why) {
        std::lock_guard lock(mutex_);
        Entry& e = *entries_[index];
        e.state = EntryState::Failed;
        e.failure = std::move(why);
        e.percent = 0;
        Trace("Update: download of " + e.answer.name + " failed: " + e.failure);
        return false;
    };
    // The folder is checked again for each download, since it may have changed since Start.
    const std::string folderProblem = DownloadFolderProblem(options_.downloadFolder);
    if (!folderProblem.empty()) {
        return fail("downloads are refused: " + folderProblem);
    }
    const std::string finalPath = options_.downloadFolder + name;
    // A file fetched before whose size and hash still match need not come again.
    if (CachedFileMatches(finalPath, expect)) {
        std::lock_guard lock(mutex_);
        Entry& e = *entries_[index];
        e.localFile = finalPath;
        e.state = EntryState::Downloaded;
        e.percent = 100;
        return true;
    }
    // The bytes go into a part file, and Commit checks them against expect before the file takes
    // its final name.
    CPartFile part;
    std::string error;
    if (!part.Create(options_.downloadFolder, name, &error)) {
        return fail(error);
    }
    CHttpClient client(options_.http);
    // Runs on the worker thread from inside Download. The percent is stored on every change, but
    // Publish runs at most once per progressInterval; lastProgress_ is shared by all rows.
    auto progress = [this, index](std::uint64_t total, std::uint64_t received) {
        const int percent = DownloadPercent(total, received);
        bool publish = false;
        {
            std::lock_guard lock(mutex_);
            Entry& e = *entries_[index];
            if (e.percent != percent) {
                e.percent = percent;
                const auto now = std::chrono::steady_clock::now();
                if (now - lastProgress_ >= options_.progressInterval) {
                    lastProgress_ = now;
                    publish = true;
                }
            }
        }
        if (publish) {
            Publish();
        }
    };
    DownloadResult result = client.Download(path, part.Descriptor(), progress, stop);
    if (!result.Ok()) {
        // Falls back to the outcome's label when the client gave no text.
        return fail(result.message.empty() ? HttpOutcomeName(result.outcome) : result.message);
    }
    // The server's Content-Length is only known after the transfer, so it joins the expectation
    // here, before Commit.
    expect.contentLength = result.contentLength;
    if (!part.Commit(expect, &error)) {
        return fail(error);
    }
    std::lock_guard lock(mutex_);
    Entry& e = *entries_[index];
    e.localFile = part.FinalPath();
    // Downloaded only now: closed, checked and in place.
    e.state = EntryState::Downloaded;
    e.percent = 100;
    return true;
}

// Installs ticked Downloaded rows one by one. Each row is marked with the current confirmation
// before it runs, so this loop cannot pick it again in the same round, whatever state InstallEntry
// leaves it in.
void CUpdateSession::RunInstalls(std::stop_token stop) {
    for (;;) {
        std::size_t index = 0;
        bool found = false;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                Entry& e = *entries_[i];
                if (e.ticked && e.state == EntryState::Downloaded &&
                    e.ranInConfirmation != confirmation_) {
                    index = i;
                    found = true;
                    e.ranInConfirmation = confirmation_;
                    break;
                }
            }
        }
        if (!found || stop.stop_requested()) {
            return;
        }
        InstallEntry(index, stop);
        {
            std::lock_guard lock(mutex_);
            SetOverallLocked();
        }
        Publish();
    }
}

// installing_ is set under the lock before any work, so InstallerReport applies to this row. The
// finish lambda records the outcome; with handedOver it keeps the row Installing and installing_
// set, and otherwise it clears installing_.
void CUpdateSession::InstallEntry(std::size_t index, std::stop_token stop) {
    UpdateTarget target;
    std::string file;
    {
        std::lock_guard lock(mutex_);
        Entry& e = *entries_[index];
        target = e.target;
        file = e.localFile;
        e.state = EntryState::Installing;
        e.percent = 0;
        installing_ = static_cast<int>(index);
        overall_ = OverallState::Updating;
    }
    Publish();
    auto finish = [&](bool ok, std::string text, const char* noteKey = "",
                      bool handedOver = false) {
        std::lock_guard lock(mutex_);
        Entry& e = *entries_[index];
        // A note key is kept only on success; a failure clears it.
        e.noteKey = ok ? noteKey : "";
        if (handedOver) {
            // The package installer has it; the next check shows the outcome.
            e.handedOver = true;
            e.note = std::move(text);
            return;
        }
        installing_ = -1;
        if (ok) {
            e.state = EntryState::Done;
            e.answer.currentText = e.answer.latestText;
            e.answer.latestText.clear();
            e.ticked = false;
            e.tickEnabled = false;
            e.note = std::move(text);
            e.failure.clear();
        } else {
            e.state = EntryState::Failed;
            e.failure = std::move(text);
            Trace("Update: installing " + e.answer.name + " failed: " + e.failure);
        }
    };
    if (target.IsApplication()) {
        // For a Deb install, success only means the desktop opened the package; the row is handed
        // over, and the next check shows the result.
        if (installKind_ == InstallKind::Deb) {
            InstallResult r = OpenWithDesktop(file);
            if (r.ok) {
                finish(true, "the package installer was opened", kNoteInstallerKey, true);
            } else {
                finish(false, r.message);
            }
            return;
        }
        // Replacing the AppImage needs a known image path; without one, the row fails below.
        if (installKind_ == InstallKind::AppImage && !options_.appImagePath.empty()) {
            InstallResult r = ReplaceAppImage(file, options_.appImagePath);
            finish(r.ok, r.ok ? "restart Q417 to use it" : r.message, kNoteRestartKey);
            return;
        }
        finish(false, "this build cannot replace itself");
        return;
    }
    bool present = false;
    const int device = target.deviceEntry;
    // The presence check runs on the owner's thread. Without devices_, present stays false and the
    // row fails as not connected.
    if (devices_) {
        if (!OnOwner([&] { present = devices_->IsPresent(device); }, stop)) {
            return;
        }
    }
    if (!present) {
        finish(false, "device not connected");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Set before entering update mode, so Stop can hand the device back even if the call below
        // is cut short.
        updatingEntry_ = device;
    }
    if (!OnOwner([&] { devices_->SetFirmwareUpdating(device, true); }, stop)) {
        return;  // stopping: Stop() hands the device back
    }
    // The updater's log is written next to the downloaded file.
    UpdaterRun run = RunFirmwareUpdater(file, file + ".log", stop);
    if (!run.finished) {
        if (!run.started) {
            // An updater that never started is recorded as a failure here, and the code still
            // falls through to take the device out of update mode.
            finish(false, run.message.empty() ? "Update failed!" : "Update failed! " + run.message);
        } else {
            return;  // the session is stopping; the updater goes on by itself
        }
    }
    // updatingEntry_ is cleared only when the device was handed back; otherwise Stop does it.
    if (OnOwner([&] { devices_->SetFirmwareUpdating(device, false); }, stop)) {
        std::lock_guard lock(mutex_);
        updatingEntry_ = -1;
    }
    if (run.finished) {
        // Exit status 0 counts as success; any other status is shown in the failure text.
        finish(run.exitCode == 0, run.exitCode == 0 ? std::string()
                                                    : "Update failed! (exit status " +
                                                          std::to_string(run.exitCode) + ")");
    }
}

}  // namespace q417
