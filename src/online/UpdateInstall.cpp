/*
 * Installs downloaded updates without a shell: it checks ELF headers against this build's
 * architecture, replaces an AppImage through a temporary copy and a rename, hands a file to
 * xdg-open, and runs a firmware updater while waiting for it. The file-local helpers close
 * descriptors and release posix_spawn objects in destructors, so every early return cleans up.
 * Each ELF check reads from the same open descriptor that is later copied or chmodded, so the
 * bytes checked and the bytes used come from one opened file. Both spawning functions reset the
 * child's signals through PrepareSignals, then poll waitpid with WNOHANG and treat a wait failure
 * other than EINTR as the child having been reaped elsewhere.
 */
#include "online/UpdateInstall.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace q417 {

namespace {

#if defined(__x86_64__)
// The e_machine value a header must carry; EM_NONE on other machines makes IsElfForThisMachine
// reject every file.
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#else
// No update program is offered for other machines.
constexpr std::uint16_t kMachine = EM_NONE;
#endif

// Bytes read from the start of a file: the size of a 64-bit ELF header, which also covers e_ident,
// e_type and e_machine of a 32-bit one; IsElfForThisMachine rejects anything shorter.
constexpr std::size_t kElfHeaderBytes = 64;

// posix_spawn functions return their error code instead of setting errno, so their callers pass
// the code in explicitly.
std::string Errno(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}
// Reads errno at call time, so it belongs directly after the failing call.
std::string Errno(const std::string& what) {
    return Errno(what, errno);
}

// Owns one descriptor, with -1 meaning none. Close may be called early so that its result can be
// checked, and after that the destructor does nothing.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Close() {
        int rc = 0;
        if (fd >= 0) {
            rc = ::close(fd);
            fd = -1;
        }
        return rc;
    }
};

// Destroys the attribute object on every return path; copying is deleted so that destroy runs
// exactly once per init.
struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { ::posix_spawnattr_init(&attr); }
    ~SpawnAttr() { ::posix_spawnattr_destroy(&attr); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// Same ownership rule as SpawnAttr, for the file actions that rearrange the child's descriptors.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// The child starts with no blocked signals and the default action for those we might ignore
// or catch (an ignored SIGPIPE would otherwise be inherited across exec).
int PrepareSignals(SpawnAttr& spawn, short extraFlags) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Each listed signal gets its default action in the child, whatever this process has set for
    // it.
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGCHLD}) {
        sigaddset(&defaults, sig);
    }
    // Each step runs only if the one before it succeeded, and the first nonzero code is returned
    // to the caller.
    int rc = ::posix_spawnattr_setsigmask(&spawn.attr, &none);
    if (rc == 0) {
        rc = ::posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    }
    if (rc == 0) {
        // Without POSIX_SPAWN_SETSIGMASK and POSIX_SPAWN_SETSIGDEF the two sets above are ignored;
        // extraFlags adds, for example, POSIX_SPAWN_SETSID.
        rc = ::posix_spawnattr_setflags(
            &spawn.attr, short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags));
    }
    return rc;
}

// Reads up to 64 bytes from offset 0 with pread, which leaves the descriptor's offset untouched.
// got ends below 64 for a shorter file; only a read error returns false, and EINTR is retried.
bool ReadHeader(int fd, std::array<unsigned char, kElfHeaderBytes>& header, std::size_t& got) {
    got = 0;
    while (got < header.size()) {
        ssize_t n = ::pread(fd, header.data() + got, header.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += std::size_t(n);
    }
    return true;
}

// Checks an open file: a regular file whose header fits this machine.
bool CheckElfDescriptor(int fd, bool withAppImageMagic, const std::string& path,
                        std::string* error) {
    // Stores the reason only when the caller asked for one, and always yields false so that each
    // check can return fail(...).
    auto fail = [&](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return false;
    };
    struct stat st {};
    // fstat on the descriptor checks the file that was actually opened, not whatever the path
    // names now.
    if (::fstat(fd, &st) != 0) {
        return fail(Errno("cannot check " + path));
    }
    // Callers open with O_NONBLOCK, so a FIFO or device at the path does not block the open, and
    // this check stops it before any read.
    if (!S_ISREG(st.st_mode)) {
        return fail(path + " is not a regular file");
    }
    std::array<unsigned char, kElfHeaderBytes> header{};
    std::size_t got = 0;
    if (!ReadHeader(fd, header, got)) {
        return fail(Errno("cannot read " + path));
    }
    // Only the bytes actually read are passed, so a file shorter than 64 bytes fails the size test
    // inside.
    if (!IsElfForThisMachine(std::span(header.data(), got), withAppImageMagic)) {
        return fail(path + (withAppImageMagic ? " is not an AppImage for this computer"
                                              : " is not a program for this computer"));
    }
    return true;
}

// A relative path is joined to the current folder, so "fw/upd" in /home/u gives "/home/u/fw/upd".
// If getcwd fails, the path comes back unchanged and still relative.
std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    std::array<char, PATH_MAX> cwd{};
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        return path;
    }
    return std::string(cwd.data()) + "/" + path;
}

// "/a/b" gives "/a". A slash at index 0 ("/b") and a text with no slash both give "/".
std::string FolderOf(const std::string& absolutePath) {
    std::size_t slash = absolutePath.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/")
                                                    : absolutePath.substr(0, slash);
}

// fsync on the folder makes the rename inside it durable. Failures are ignored because the rename
// has already taken effect.
void SyncFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) {
        ::fsync(dir.fd);
    }
}

// Loops over partial writes, shrinking the span by the amount written. EINTR is retried, and a
// zero-byte write is reported as EIO so that the caller's Errno has a reason.
bool WriteAll(int fd, std::span<const unsigned char> data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data = data.subspan(std::size_t(n));
    }
    return true;
}

// Removes the temporary copy unless it was renamed into place.
struct TempFile {
    // Stays empty until mkostemp succeeds, so nothing is unlinked before a file exists.
    std::string path;
    // Set after the rename, when the path no longer names a temporary copy.
    bool keep = false;
    ~TempFile() {
        if (!path.empty() && !keep) {
            ::unlink(path.c_str());
        }
    }
};

}  // namespace

bool IsElfForThisMachine(std::span<const unsigned char> header, bool withAppImageMagic) {
    if (header.size() < kElfHeaderBytes || kMachine == EM_NONE) {
        return false;
    }
    if (header[EI_MAG0] != ELFMAG0 || header[EI_MAG1] != ELFMAG1 || header[EI_MAG2] != ELFMAG2 ||
        header[EI_MAG3] != ELFMAG3) {
        return false;
    }
    // The class follows the pointer width of this build, so a 32-bit build accepts only 32-bit ELF
    // files.
    const unsigned char wantClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (header[EI_CLASS] != wantClass) {
        return false;
    }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const bool little = true;
#else
    const bool little = false;
#endif
    if (header[EI_DATA] != (little ? ELFDATA2LSB : ELFDATA2MSB)) {
        return false;
    }
    // e_type and e_machine follow e_ident in both classes, in the file's byte order.
    auto half = [&](std::size_t at) {
        return little ? std::uint16_t(header[at] | header[at + 1] << 8)
                      : std::uint16_t(header[at] << 8 | header[at + 1]);
    };
    // EI_NIDENT is 16, so e_type is bytes 16-17 and e_machine bytes 18-19. In a little-endian
    // x86_64 header, bytes 0x3E 0x00 at offset 18 give 62, which is EM_X86_64.
    const std::uint16_t type = half(EI_NIDENT);
    const std::uint16_t machine = half(EI_NIDENT + 2);
    // ET_DYN admits position-independent executables as well as shared objects.
    if (machine != kMachine || (type != ET_EXEC && type != ET_DYN)) {
        return false;
    }
    // Offsets 8-10 lie in e_ident's padding, where the AppImage type-2 format places 'A', 'I', 2.
    if (withAppImageMagic && (header[8] != 'A' || header[9] != 'I' || header[10] != 0x02)) {
        return false;
    }
    return true;
}

bool FileIsElfForThisMachine(const std::string& path, bool withAppImageMagic, std::string* error) {
    // O_NOFOLLOW makes the open fail on a symbolic link; O_NONBLOCK keeps a FIFO at this path from
    // blocking it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0) {
        if (error != nullptr) {
            *error = Errno("cannot open " + path);
        }
        return false;
    }
    return CheckElfDescriptor(fd.fd, withAppImageMagic, path, error);
}

InstallResult ReplaceAppImage(const std::string& newFile, const std::string& appImagePath) {
    InstallResult result;
    auto fail = [&](std::string why) {
        result.ok = false;
        result.message = std::move(why);
        return result;
    };
    struct stat st {};
    // lstat sees a link as a link rather than as the file it points to.
    if (::lstat(appImagePath.c_str(), &st) != 0) {
        return fail(Errno("cannot find the AppImage " + appImagePath));
    }
    // A launcher may start the image through a link: the image it points to is replaced, and
    // the link keeps working.
    std::string target = appImagePath;
    if (S_ISLNK(st.st_mode)) {
        std::array<char, PATH_MAX> resolved{};
        // realpath resolves every level of links; the second lstat then checks the final file,
        // which is the one that gets replaced.
        if (::realpath(appImagePath.c_str(), resolved.data()) == nullptr) {
            return fail(Errno("cannot resolve the AppImage link " + appImagePath));
        }
        target = resolved.data();
        if (::lstat(target.c_str(), &st) != 0) {
            return fail(Errno("cannot find the AppImage " + target));
        }
    }
    if (!S_ISREG(st.st_mode)) {
        return fail("the AppImage " + target + " is not a regular file");
    }
    // A relative appImagePath is anchored to the current folder, so that the folder and base name
    // below come from a full path.
    target = AbsolutePath(target);

    // The bytes checked are the bytes copied: one descriptor for both.
    Fd source(::open(newFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (source.fd < 0) {
        return fail(Errno("cannot open " + newFile));
    }
    std::string problem;
    if (!CheckElfDescriptor(source.fd, true, newFile, &problem)) {
        return fail(problem);
    }

    const std::string folder = FolderOf(target);
    // The base name follows the last slash: /opt/App.AppImage gives folder /opt and base
    // App.AppImage.
    const std::string base = target.substr(target.find_last_of('/') + 1);
    TempFile temp;
    // The copy sits in the same folder so the rename stays on one file system. For
    // /opt/App.AppImage the pattern is /opt/.App.AppImage.new-XXXXXX; for a file in / the empty
    // prefix avoids a double slash.
    std::string pattern = (folder == "/" ? std::string() : folder) + "/." + base + ".new-XXXXXX";
    // mkostemp rewrites the six X characters inside pattern and creates the file exclusively, with
    // mode 0600 until the fchmod below.
    Fd out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.fd < 0) {
        return fail(Errno("cannot write beside " + target));
    }
    // Recorded only once the file exists; from here on, any failing return unlinks the partial
    // copy.
    temp.path = pattern;

    std::array<unsigned char, 64 * 1024> chunk{};
    off_t at = 0;
    // Copies by explicit offset from the descriptor that was checked, so the copied bytes are the
    // checked file's bytes. EINTR retries the same offset.
    for (;;) {
        ssize_t n = ::pread(source.fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(Errno("cannot read " + newFile));
        }
        if (n == 0) {
            break;
        }
        if (!WriteAll(out.fd, std::span(chunk.data(), std::size_t(n)))) {
            return fail(Errno("cannot write " + temp.path));
        }
        at += n;
    }
    // The data reaches disk before the rename, so the name is never switched to a copy whose
    // content was not yet written.
    if (::fsync(out.fd) != 0) {
        return fail(Errno("cannot write " + temp.path));
    }
    if (::fchmod(out.fd, 0755) != 0) {
        return fail(Errno("cannot make " + temp.path + " executable"));
    }
    // Close's result is checked as well, because it can report a write error of its own.
    if (out.Close() != 0) {
        return fail(Errno("cannot write " + temp.path));
    }
    // rename swaps the name in one step, and a running process keeps its open old file.
    if (::rename(temp.path.c_str(), target.c_str()) != 0) {
        return fail(Errno("cannot replace " + target));
    }
    temp.keep = true;
    SyncFolder(folder);
    result.ok = true;
    return result;
}

InstallResult OpenWithDesktop(const std::string& absoluteFile) {
    InstallResult result;
    // An empty or relative path is refused before anything is started.
    if (absoluteFile.empty() || absoluteFile.front() != '/') {
        result.message = "not an absolute path: " + absoluteFile;
        return result;
    }
    SpawnAttr spawn;
    SpawnActions actions;
    // No extra flags: the opener stays in this session, unlike the updater. Its stdin is
    // /dev/null, so it cannot read from our terminal.
    int rc = PrepareSignals(spawn, 0);
    if (rc == 0) {
        rc = ::posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null",
                                                O_RDONLY, 0);
    }
    if (rc != 0) {
        result.message = Errno("cannot prepare xdg-open", rc);
        return result;
    }
    std::string program = "xdg-open";
    std::string argument = absoluteFile;
    // posix_spawnp takes non-const char* arguments, so the local strings provide writable storage;
    // they outlive the call.
    std::array<char*, 3> argv{program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, program.c_str(), &actions.actions, &spawn.attr, argv.data(), environ);
    if (rc != 0) {
        result.message = Errno("cannot start xdg-open", rc);
        return result;
    }
    // xdg-open hands the file to the desktop and returns; waiting for it (briefly) reaps it and
    // tells whether it found an application.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        int status = 0;
        // WNOHANG lets the loop check the deadline. With a 20 ms sleep per pass, that is about 250
        // checks over the five seconds.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Only exit status 0 counts as opened; a nonzero exit or a signal leaves ok false and
            // carries the reason.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                result.ok = true;
            } else if (WIFEXITED(status)) {
                result.message = "xdg-open could not open the file (exit code " +
                                 std::to_string(WEXITSTATUS(status)) + ")";
            } else {
                result.message = "xdg-open ended by signal " + std::to_string(WTERMSIG(status));
            }
            return result;
        }
        if (done < 0 && errno != EINTR) {
            // Reaped elsewhere (SIGCHLD ignored): it did start.
            result.ok = true;
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Left running; it becomes a zombie only if it ends before we do.
            result.ok = true;
            result.message = "xdg-open is still running";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

UpdaterRun RunFirmwareUpdater(const std::string& file, const std::string& logFile,
                              std::stop_token stop) {
    UpdaterRun run;
    // Made absolute because the same path is given to posix_spawn and its folder becomes the
    // child's working folder.
    const std::string path = AbsolutePath(file);
    {
        // The check and the chmod act on one descriptor, so the file made executable is the file
        // that passed the ELF check; it is closed at the end of the block, before the spawn.
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (fd.fd < 0) {
            run.message = Errno("cannot open " + path);
            return run;
        }
        if (!CheckElfDescriptor(fd.fd, false, path, &run.message)) {
            return run;
        }
        // 0700 makes the file executable by its owner only.
        if (::fchmod(fd.fd, 0700) != 0) {
            run.message = Errno("cannot make " + path + " executable");
            return run;
        }
    }
    // O_TRUNC starts each run with an empty log, and O_NOFOLLOW refuses a link at the log path.
    // O_CLOEXEC does not keep the log from the child, because the dup2 actions give it copies on
    // descriptors 1 and 2.
    Fd log(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (log.fd < 0) {
        run.message = Errno("cannot create the log " + logFile);
        return run;
    }

    SpawnAttr spawn;
    SpawnActions actions;
    // A session of its own: a Ctrl-C in our terminal does not reach the updater.
    int rc = PrepareSignals(spawn, POSIX_SPAWN_SETSID);
    // The log goes to 1 and 2 before stdin is replaced, in case the log landed on descriptor 0.
    if (rc == 0) {
        rc = ::posix_spawn_file_actions_adddup2(&actions.actions, log.fd, STDOUT_FILENO);
    }
    if (rc == 0) {
        rc = ::posix_spawn_file_actions_adddup2(&actions.actions, log.fd, STDERR_FILENO);
    }
    if (rc == 0) {
        rc = ::posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null",
                                                O_RDONLY, 0);
    }
    const std::string folder = FolderOf(path);
    if (rc == 0) {
        // The updater starts in its own folder, so relative paths it uses resolve beside it.
        rc = ::posix_spawn_file_actions_addchdir_np(&actions.actions, folder.c_str());
    }
    if (rc != 0) {
        run.message = Errno("cannot prepare the updater", rc);
        return run;
    }
    std::string program = path;
    std::array<char*, 2> argv{program.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn with the full path and no PATH search runs exactly the checked file.
    rc = ::posix_spawn(&pid, path.c_str(), &actions.actions, &spawn.attr, argv.data(), environ);
    if (rc != 0) {
        run.message = Errno("cannot start " + path, rc);
        return run;
    }
    // From here on, every return reports started, even when the wait ends early.
    run.started = true;
    // The parent's copy of the log is no longer needed, because the child holds its own on
    // descriptors 1 and 2.
    log.Close();

    // The pidfd wakes us as soon as the updater ends; without one we poll.
    Fd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.finished = true;
            // An exit(3) gives exitCode 3 and a message, and exit(0) leaves the message empty; a
            // signal gives -1 and a message naming the signal.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (run.exitCode != 0) {
                run.message =
                    WIFEXITED(status)
                        ? "the updater ended with exit code " + std::to_string(run.exitCode)
                        : "the updater ended by signal " + std::to_string(WTERMSIG(status));
            }
            return run;
        }
        if (done < 0 && errno != EINTR) {
            // Reaped elsewhere (SIGCHLD ignored): it has ended, its status is lost.
            run.finished = true;
            run.message = "the updater's exit status is unknown";
            return run;
        }
        if (stop.stop_requested()) {
            // Never killed: it may be writing the device's flash. It stays our child; if it ends
            // before we do it remains a zombie until we exit, which is harmless.
            run.message = "stopped waiting; the updater keeps running";
            return run;
        }
        // poll returns when the process ends or after 50 ms, so a stop request is noticed within
        // about 50 ms.
        if (pidfd.fd >= 0) {
            pollfd pfd{pidfd.fd, POLLIN, 0};
            ::poll(&pfd, 1, 50);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

}  // namespace q417
