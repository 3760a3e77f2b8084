/*
 * Runs update_server.py as a child process for one test and reads back what it received.
 * TestCertificates runs make_test_ca.sh the first time a server or CA path is asked for, into a
 * folder that lives until program exit. Each TestServer writes its scenario JSON into its own
 * TempFolder, starts the server with stdout on a pipe and waits for the port line. Url and ApiBase
 * build addresses from that port, Requests parses the JSON-lines request log, and the destructor
 * terminates the child.
 */
#pragma once
// Test helper: a local HTTPS update server (tests/online/update_server.py) with certificates
// made once per process by tests/online/make_test_ca.sh. Needs Q417_ONLINE_TOOLS_DIR, openssl
// and python3; any failure to start throws, so a test without them fails instead of passing.
#include <fcntl.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace q417::test {

// Callers append script names to this value with no separator, so it must end with a path
// separator.
inline std::string OnlineToolsDir() {
#ifdef Q417_ONLINE_TOOLS_DIR
    return Q417_ONLINE_TOOLS_DIR;
#else
    throw std::runtime_error("Q417_ONLINE_TOOLS_DIR is not defined for this program");
#endif
}

// A fresh folder under the temp folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "q417-online-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        // The trailing '/' lets callers append file names directly, as in Path() +
        // "scenario.json".
        path_ = pattern + "/";
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Starts argv[0] (looked up in PATH) with stdout to outFd (-1: inherited) and stderr to errPath.
inline pid_t SpawnProgram(const std::vector<std::string>& args, int outFd,
                          const std::string& errPath) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        // posix_spawnp takes non-const char pointers but does not modify them; args must outlive
        // the call.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        // dup2 onto stdout gives the child a copy without O_CLOEXEC, so it survives exec, while
        // the original close-on-exec pipe descriptors do not.
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    }
    // The file is opened in the child. The parent reads it back only to explain a failure.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    return pid;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Streaming rdbuf copies the whole file. A file that cannot be opened yields an empty string
    // instead of an exception.
    text << in.rdbuf();
    return text.str();
}

// The certificates of tests/online/make_test_ca.sh, made once per process.
class TestCertificates {
public:
    static const TestCertificates& Get() {
        // A function-local static is initialised once even when several threads call Get together.
        // It is destroyed, removing its folder, at program exit.
        static const TestCertificates certificates;
        return certificates;
    }
    std::string File(std::string_view name) const { return folder_.Path() + std::string(name); }

private:
    TestCertificates() {
        const std::string err = folder_.Path() + "make_test_ca.err";
        const pid_t pid = SpawnProgram(
            {"/bin/sh", OnlineToolsDir() + "make_test_ca.sh", folder_.Path() + "certs"}, -1, err);
        int status = 0;
        // Retries waitpid only when a signal interrupted it, so status ends up holding the
        // script's real exit.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Anything other than a normal exit with code 0 fails, and the script's stderr goes into
        // the exception text.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("make_test_ca.sh failed: " + ReadText(err));
        }
    }
    TempFolder folder_;
};

enum class ServerCert {
    Good,       // server.pem: localhost and 127.0.0.1, signed by CaFile()
    OtherCa,    // other-server.pem: the right names, signed by OtherCaFile()
    WrongName,  // wrongname.pem: signed by CaFile(), for wrong.example only
};

struct LoggedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names as the client sent them
    std::string body;

    // The header's value whatever the case of its name; empty when absent.
    std::string Header(std::string_view name) const {
        // Compares lengths first, then letter by letter ignoring case, and returns the first match
        // in the map's key order.
        for (const auto& [k, v] : headers) {
            if (k.size() == name.size() &&
                std::equal(k.begin(), k.end(), name.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                return v;
            }
        }
        return {};
    }
};

class TestServer {
public:
    explicit TestServer(const std::string& scenarioJson, ServerCert cert = ServerCert::Good) {
        const TestCertificates& certs = TestCertificates::Get();
        // Each ServerCert picks a .pem and .key pair sharing one base name under certs/.
        const char* pair = cert == ServerCert::Good      ? "certs/server"
                           : cert == ServerCert::OtherCa ? "certs/other-server"
                                                         : "certs/wrongname";
        const std::string scenario = folder_.Path() + "scenario.json";
        std::ofstream(scenario, std::ios::binary) << scenarioJson;
        logPath_ = folder_.Path() + "requests.log";
        errPath_ = folder_.Path() + "server.err";
        // Creates the log empty before the server starts, so Requests finds a file even when no
        // request ever arrives.
        std::ofstream(logPath_).flush();

        int fds[2];
        // Both ends are close-on-exec, so the server inherits only the stdout copy set up in
        // SpawnProgram.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot create a pipe");
        }
        // If spawning throws, both pipe ends are closed here, because the destructor does not run
        // when a constructor throws.
        try {
            pid_ = SpawnProgram({"python3", OnlineToolsDir() + "update_server.py", "--cert",
                                 certs.File(std::string(pair) + ".pem"), "--key",
                                 certs.File(std::string(pair) + ".key"), "--scenario", scenario,
                                 "--log", logPath_, "--port", "0"},
                                fds[1], errPath_);
        } catch (...) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw;
        }
        ::close(fds[1]);
        // With the parent's write end closed, the server's exit removes the last writer. ReadPort
        // then sees end of file instead of waiting out its deadline.
        stdout_ = fds[0];
        port_ = ReadPort();
        // Zero or below means a timeout, an early exit or unparsable text. The child is stopped
        // and its stderr goes into the error.
        if (port_ <= 0) {
            Stop();
            throw std::runtime_error("update_server.py did not start: " + ReadText(errPath_));
        }
    }
    ~TestServer() { Stop(); }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return port_; }
    // path with or without its leading '/'.
    std::string Url(std::string_view path) const {
        std::string url = "https://127.0.0.1:" + std::to_string(port_);
        // Adds the '/' only when it is missing, so "files/x" and "/files/x" both give the same
        // address.
        if (path.empty() || path.front() != '/') {
            url += '/';
        }
        return url + std::string(path);
    }
    std::string ApiBase() const { return Url("/v1/api/"); }
    static std::string CaFile() { return TestCertificates::Get().File("certs/ca.pem"); }
    static std::string OtherCaFile() { return TestCertificates::Get().File("certs/other-ca.pem"); }
    // A scratch folder that lives as long as the server.
    const std::string& Folder() const { return folder_.Path(); }

    std::vector<LoggedRequest> Requests() const {
        std::vector<LoggedRequest> requests;
        // The log is reread on every call, with one JSON object per line, so the result holds
        // every request logged so far.
        std::istringstream lines(ReadText(logPath_));
        std::string line;
        Json::CharReaderBuilder builder;
        while (std::getline(lines, line)) {
            Json::Value root;
            std::string errors;
            std::istringstream in(line);
            // A line that is not valid JSON throws instead of being skipped, so a malformed log
            // cannot quietly lower the count.
            if (!Json::parseFromStream(builder, in, &root, &errors)) {
                throw std::runtime_error("bad request log line: " + line);
            }
            LoggedRequest r;
            r.method = root["method"].asString();
            r.path = root["path"].asString();
            r.body = root["body"].asString();
            for (const std::string& name : root["headers"].getMemberNames()) {
                r.headers[name] = root["headers"][name].asString();
            }
            requests.push_back(std::move(r));
        }
        return requests;
    }

private:
    int ReadPort() {
        std::string text;
        // One 20-second deadline covers all reads; each poll waits only for the time left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Reads until a newline has arrived; any bytes after it from the same read are ignored.
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{stdout_, POLLIN, 0};
            // No time left, a poll timeout and a poll error all count as failure to start.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return -1;
            }
            char buffer[64];
            const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n <= 0) {
                return -1;  // the server ended before printing its port
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        try {
            // stoi skips leading whitespace and stops at the newline, so "44321\n" gives 44321.
            // Text without a leading number throws and becomes -1.
            return std::stoi(text);
        } catch (const std::exception&) {
            return -1;
        }
    }

    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            // Resetting pid_ and stdout_ makes a second call to Stop do nothing.
            pid_ = -1;
        }
        if (stdout_ >= 0) {
            ::close(stdout_);
            stdout_ = -1;
        }
    }

    TempFolder folder_;
    std::string logPath_;
    std::string errPath_;
    // Stays -1 until the spawn succeeds; Stop checks it before sending a signal.
    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = -1;
};

}  // namespace q417::test
