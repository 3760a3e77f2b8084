// The update service's HTTPS client against the local test server (tests/online/): a 64 MiB
// download into a temporary file (MiB/s and how often progress was reported), and the check's
// round trip, six POSTs in a row as a check of six targets makes them. Then the same through
// the update session: a 64 MiB download paced by the server to last about two seconds, with the
// events reaching the owner's loop (goal: at most 20 progress events a second), and a check of
// six targets (goal: six round trips + 50 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "online/CHttpClient.h"
#include "online/CUpdateSession.h"
#include "platform/HeadlessEventLoop.h"
#include "tests/online/TestServer.h"

namespace {

using q417::CHttpClient;
using q417::HttpClientOptions;
using q417::test::TestServer;

// Compared with the byte count each download reports, so it must match the size given to both
// served files in Server()'s configuration.
constexpr std::uint64_t kDownloadBytes = 64ull * 1024 * 1024;
// The number of POSTs in one BM_SixChecks iteration; it also matches the five BenchDevices plus
// the application that BM_SessionCheckSixTargets expects.
constexpr int kChecks = 6;

// A function-local static, so the server starts on the first call and every benchmark in the
// process shares it until exit.
TestServer& Server() {
    static TestServer server(R"({"files": {"/files/big.bin": {"size": 67108864},
                                           "/files/slow.bin": {"size": 67108864,
                                                               "chunk_delay_ms": 2}},
                                 "updates": {"*": {"json": {"path": "https://127.0.0.1/f.bin",
                                                            "name": "KB", "version": "106"}}}})");
    return server;
}

// The session's server: every target is offered the 64 MiB file of Server().
TestServer& SessionServer() {
    // The configuration string is built at the first call by splicing in Server()'s URL for the
    // slow file, so Server() is always constructed before this server.
    static TestServer server(R"({"updates": {"*": {"json": {"path": ")" +
                             Server().Url("/files/slow.bin") +
                             R"(", "name": "KB", "version": "ffff"}}}})");
    return server;
}

// Trusting the test server's CA file lets the HTTPS exchanges with the local server pass
// certificate checks.
HttpClientOptions Options() {
    HttpClientOptions options;
    options.caFile = TestServer::CaFile();
    return options;
}

void BM_Download64MiB(benchmark::State& state) {
    TestServer& server = Server();
    CHttpClient client(Options());
    const std::string path = server.Folder() + "download.bin";
    std::uint64_t progressCalls = 0;
    double seconds = 0;
    for (auto _ : state) {
        // O_TRUNC empties the file left by the previous iteration, so each download starts writing
        // into an empty file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            state.SkipWithError("cannot create the download file");
            return;
        }
        std::uint64_t calls = 0;
        const auto start = std::chrono::steady_clock::now();
        // The callback ignores both counts and only tallies how often progress was reported.
        const q417::DownloadResult r = client.Download(
            server.Url("/files/big.bin"), fd, [&calls](std::uint64_t, std::uint64_t) { ++calls; });
        const auto end = std::chrono::steady_clock::now();
        ::close(fd);
        // A result that reports success but received fewer than 64 MiB also ends the benchmark.
        if (!r.Ok() || r.received != kDownloadBytes) {
            state.SkipWithError(("download failed: " + r.message).c_str());
            return;
        }
        const double s = std::chrono::duration<double>(end - start).count();
        // Manual time covers only the Download call, not opening or closing the file.
        state.SetIterationTime(s);
        seconds += s;
        progressCalls += calls;
    }
    const double n = static_cast<double>(state.iterations());
    // For example, five iterations taking 2.5 s in total give 5 × 64 / 2.5 = 128 MiB/s.
    state.counters["MiB_per_s"] = (n * 64.0) / seconds;
    state.counters["progress_calls"] = static_cast<double>(progressCalls) / n;
    state.SetBytesProcessed(static_cast<std::int64_t>(kDownloadBytes) * state.iterations());
    ::unlink(path.c_str());
}
BENCHMARK(BM_Download64MiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SixChecks(benchmark::State& state) {
    TestServer& server = Server();
    CHttpClient client(Options());
    const std::string url = server.ApiBase() + "updates";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kChecks; ++i) {
            const q417::HttpResult r =
                client.Post(url, {{"app_key", "KB_" + std::to_string(i)}, {"version", "105"}});
            if (!r.Ok()) {
                state.SkipWithError(("check failed: " + r.message).c_str());
                return;
            }
            benchmark::DoNotOptimize(r.body.data());
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    // For example, 10 iterations of six POSTs taking 0.6 s in total give 1000 × 0.6 / 60 = 10 ms
    // per round trip.
    state.counters["ms_per_round_trip"] =
        1000.0 * seconds / (kChecks * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SixChecks)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Five devices and the application: six targets.
class BenchDevices : public q417::IUpdateDevices {
public:
    explicit BenchDevices(int count) : count_(count) {}
    std::vector<q417::PresentDevice> PresentDevices() override {
        std::vector<q417::PresentDevice> list;
        for (int i = 0; i < count_; ++i) {
            // Each device gets its index as its first field and a product number of 0x7101 + i, so
            // the listed devices differ from one another.
            list.push_back({i, 1, 0x4A1D, static_cast<std::uint16_t>(0x7101 + i), 0x0105, false,
                            "device " + std::to_string(i)});
        }
        return list;
    }
    // Devices never report as absent, and firmware-updating notices are ignored, so the session's
    // view depends only on the server's answers.
    bool IsPresent(int) override { return true; }
    void SetFirmwareUpdating(int, bool) override {}

private:
    int count_;
};

q417::UpdateSessionOptions SessionOptions(const std::string& folder) {
    q417::UpdateSessionOptions o;
    o.configGiven = true;
    o.config.server = SessionServer().ApiBase();
    o.config.caFile = TestServer::CaFile();
    o.installKind = q417::InstallKind::AppImage;
    // Without installing, a successful download leaves the entry in Downloaded, the state
    // BM_SessionDownload64MiB checks.
    o.installAfterDownload = false;
    o.downloadFolder = folder + "cache/";
    std::filesystem::create_directories(o.downloadFolder);
    ::chmod(o.downloadFolder.c_str(), 0700);
    o.userDataFolder = folder;
    q417::UpdateTargetTable table;
    // The application is added to the target table beside the devices that BenchDevices supplies.
    table.application = {0, 0, 0, "ALL", "Q417", {"Q417", 1, "Linux", "", 0}};
    o.targets = table;
    return o;
}

void BM_SessionDownload64MiB(benchmark::State& state) {
    q417::test::TempFolder folder;
    std::uint64_t events = 0;
    double seconds = 0;
    for (auto _ : state) {
        // A new loop and session on each iteration keeps every run from starting with the previous
        // one's state.
        q417::HeadlessEventLoop loop;
        loop.Start();
        BenchDevices devices(1);
        auto session =
            std::make_unique<q417::CUpdateSession>(loop, &devices, SessionOptions(folder.Path()));
        std::atomic<std::uint64_t> seen{0};
        loop.PostAndWait([&] {
            // Progress events: the device's row downloading.
            session->SetObserver([&seen](const q417::UpdateSessionView& v) {
                // The counter is atomic because the observer runs on the loop's thread while the
                // benchmark thread reads it after WaitIdle.
                seen += v.entries.at(0).state == q417::EntryState::Downloading ? 1 : 0;
            });
            session->Start();
        });
        session->WaitIdle();
        // Events from the check phase are taken out here, so only events from the timed download
        // are counted.
        const std::uint64_t before = seen.load();
        const auto start = std::chrono::steady_clock::now();
        loop.PostAndWait([&] {
            session->SetTicked(1, false);  // the device only
            // Posted on the loop's thread; timing runs from just before this post until the
            // session is idle again.
            session->Confirm();
        });
        session->WaitIdle();
        const auto end = std::chrono::steady_clock::now();
        loop.PostAndWait([] {});  // the last events reach the loop
        const q417::UpdateSessionView view = session->View();
        if (view.entries.at(0).state != q417::EntryState::Downloaded) {
            state.SkipWithError(("download failed: " + view.entries[0].failure).c_str());
            return;
        }
        const double s = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(s);
        seconds += s;
        events += seen.load() - before;
        // The 64 MiB file is removed before the next iteration.
        std::filesystem::remove(view.entries[0].localFile);
        // The session is destroyed on the loop's thread, before that loop is stopped.
        loop.PostAndWait([&] { session.reset(); });
        loop.Stop(std::chrono::seconds(2));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["MiB_per_s_paced"] = (n * 64.0) / seconds;
    // For example, 40 download events over 2 s give 20 events a second, which is exactly the goal.
    state.counters["progress_events_per_s"] = static_cast<double>(events) / seconds;
}
BENCHMARK(BM_SessionDownload64MiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_SessionCheckSixTargets(benchmark::State& state) {
    q417::test::TempFolder folder;
    double seconds = 0;
    for (auto _ : state) {
        q417::HeadlessEventLoop loop;
        loop.Start();
        BenchDevices devices(5);
        auto session =
            std::make_unique<q417::CUpdateSession>(loop, &devices, SessionOptions(folder.Path()));
        // Timing includes posting Start and the whole check until the session is idle.
        const auto start = std::chrono::steady_clock::now();
        loop.PostAndWait([&] { session->Start(); });
        session->WaitIdle();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The check passes only if there are six entries and the session's overall state is
        // HaveUpdate.
        if (session->View().entries.size() != 6 ||
            session->View().overall != q417::OverallState::HaveUpdate) {
            state.SkipWithError("the check did not reach every target");
            return;
        }
        state.SetIterationTime(s);
        seconds += s;
        loop.PostAndWait([&] { session.reset(); });
        loop.Stop(std::chrono::seconds(2));
    }
    // The mean wall time of one whole check, in milliseconds.
    state.counters["ms_per_check"] = 1000.0 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SessionCheckSixTargets)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
