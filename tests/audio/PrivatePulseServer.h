#pragma once
// A private PulseAudio server for the capture's tests and bench: one null sink "q417test"
// (the default output), a native socket in a scratch folder that allows anonymous clients, and
// a scratch HOME and XDG_RUNTIME_DIR, so the user's own sound server is never touched. Works as
// root too: -n skips the system configuration and --use-pid-file=no keeps it out of /run.
// The programs it runs (pulseaudio, pactl, pacat) get the scratch environment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace q417::testing {

// A child process, ended (SIGTERM, then SIGKILL after a second) and reaped when dropped.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            End();
            pid_ = std::exchange(other.pid_, -1);
        }
        return *this;
    }
    ~ChildProcess() { End(); }

    bool Running() const { return pid_ > 0; }
    // Exit status when it ended within `timeout` (the process is then reaped), else nullopt.
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || r < 0) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= until) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    void End() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        if (!Wait(std::chrono::milliseconds(1000))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

class PrivatePulseServer {
public:
    static constexpr const char* kSink = "q417test";

    // Why the server tests cannot run here; nullopt when they can.
    static std::optional<std::string> Unavailable() {
        for (const char* tool : {"pulseaudio", "pactl", "pacat"}) {
            if (!OnPath(tool)) {
                return std::string(tool) +
                       " is not installed (Debian: pulseaudio, pulseaudio-utils)";
            }
        }
        return std::nullopt;
    }

    PrivatePulseServer() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "q417-pulse-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
            std::filesystem::create_directories(folder_ + "/home");
            std::filesystem::create_directories(folder_ + "/runtime");
            std::filesystem::permissions(folder_ + "/runtime", std::filesystem::perms::owner_all);
        }
    }
    ~PrivatePulseServer() {
        Stop();
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // Starts the server (again, after Stop) and waits until its socket accepts a client.
    bool Start(std::string* error) {
        if (folder_.empty()) {
            *error = "cannot create a scratch folder";
            return false;
        }
        std::filesystem::remove(SocketPath());
        server_ = Spawn(
            {"pulseaudio", "-n", "--daemonize=no", "--system=false", "--use-pid-file=no",
             "--exit-idle-time=-1", "--disallow-exit", "--log-target=stderr", "--log-level=error",
             std::string("-Lmodule-null-sink sink_name=") + kSink + " rate=48000",
             "-Lmodule-native-protocol-unix socket=" + SocketPath() + " auth-anonymous=1"},
            folder_ + "/server.log");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            if (Accepts()) {
                return true;
            }
            if (server_.Wait(std::chrono::milliseconds(20))) {
                *error = "pulseaudio exited at start-up: " + Log();
                return false;
            }
        }
        *error = "pulseaudio did not open its socket within 5 s: " + Log();
        server_.End();
        return false;
    }
    void Stop() { server_.End(); }

    std::string Address() const { return "unix:" + SocketPath(); }
    const std::string& Folder() const { return folder_; }

    // Runs pactl against the server; its exit status (-1 when it did not end within 5 s).
    int Pactl(std::vector<std::string> args) {
        args.insert(args.begin(), "pactl");
        ChildProcess p = Spawn(args, folder_ + "/pactl.log");
        return p.Wait(std::chrono::seconds(5)).value_or(-1);
    }

    // Plays a raw file of native float32 stereo 48 kHz into `sink`, asking for `latencyMs` of
    // buffering (0: pacat's own default of about 2 s). A short latency, as a game or a browser
    // asks for, makes the output render in small blocks and hand them to its monitor at once.
    ChildProcess Play(const std::string& file, const std::string& sink = kSink,
                      int latencyMs = 20) {
        std::vector<std::string> args{
            "pacat",        "--playback",   "--raw",           "--format=float32ne",
            "--rate=48000", "--channels=2", "--device=" + sink};
        if (latencyMs > 0) {
            args.push_back("--latency-msec=" + std::to_string(latencyMs));
        }
        args.push_back(file);
        return Spawn(args, folder_ + "/pacat.log");
    }

    // Writes `seconds` of a sine of `hz` at `amplitude` (both channels) into the scratch
    // folder; with `pulsePeriod` > 0 the tone is on for half of every period and off for the
    // other half, so its spectrum keeps changing. Returns the file's path.
    std::string WriteTone(const std::string& name, double seconds, double hz, float amplitude,
                          double pulsePeriod = 0) const {
        const std::string path = folder_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        const auto frames = static_cast<std::size_t>(seconds * 48000);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / 48000;
            const bool on = pulsePeriod <= 0 || std::fmod(t, pulsePeriod) < pulsePeriod / 2;
            const float v =
                on ? amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * t)) : 0.0f;
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
        return path;
    }

    std::string Log() const {
        std::ifstream in(folder_ + "/server.log");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.empty() ? "(no output)" : text;
    }

private:
    static bool OnPath(const std::string& tool) {
        const char* path = std::getenv("PATH");
        std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= dirs.size()) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos) {
                end = dirs.size();
            }
            if (::access((dirs.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) {
                return true;
            }
            start = end + 1;
        }
        return false;
    }

    std::string SocketPath() const { return folder_ + "/native"; }

    bool Accepts() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, SocketPath().c_str(), sizeof addr.sun_path - 1);
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    ChildProcess Spawn(const std::vector<std::string>& args, const std::string& log) const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key != "HOME" && key != "XDG_RUNTIME_DIR" && key != "PULSE_SERVER" &&
                key != "PULSE_RUNTIME_PATH" && key != "DBUS_SESSION_BUS_ADDRESS") {
                env.push_back(entry);
            }
        }
        env.push_back("HOME=" + folder_ + "/home");
        env.push_back("XDG_RUNTIME_DIR=" + folder_ + "/runtime");
        env.push_back("PULSE_RUNTIME_PATH=" + folder_ + "/runtime/pulse");
        env.push_back("PULSE_SERVER=" + Address());
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argsCopy = args;
        std::vector<char*> argv;
        for (std::string& a : argsCopy) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return ChildProcess(rc == 0 ? pid : -1);
    }

    std::string folder_;
    ChildProcess server_;
};

}  // namespace q417::testing
