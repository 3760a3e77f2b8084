/*
 * POSIX file helpers. They provide a bounded whole-file reader that sorts failures into Missing,
 * Error or TooLarge. They also provide an atomic writer, which writes a hidden temporary beside
 * the target, syncs it and renames it over the target. Two checks cover regular files and
 * single-component names. Both I/O functions first call ExpectNotUiThread with the path.
 */
#include "platform/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/UiThreadCheck.h"

namespace q417 {
namespace {

// It reads errno when called, so callers build the message before close or unlink can change
// errno.
std::string ErrnoText(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Closes a descriptor on every path out of a function.
struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    ExpectNotUiThread("reading", path);
    FileReadResult result;
    // O_CLOEXEC keeps the descriptor out of child processes; the guard closes it on every return
    // below.
    FdGuard guard{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (guard.fd < 0) {
        // ENOENT, or ENOTDIR (a path component is not a folder), counts as Missing, so callers can
        // tell an absent file from an unreadable one.
        result.status =
            (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
        result.error = ErrnoText("cannot open", path);
        return result;
    }
    struct stat st {};
    // Opening a directory read-only succeeds, so it is refused here; if fstat itself fails,
    // reading goes ahead.
    if (::fstat(guard.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        result.status = ReadStatus::Error;
        result.error = "not a file: " + path;
        return result;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(guard.fd, buf, sizeof buf);
        if (n < 0) {
            // An interrupted read is retried rather than reported.
            if (errno == EINTR) {
                continue;
            }
            result.status = ReadStatus::Error;
            result.error = ErrnoText("cannot read", path);
            result.data.clear();
            return result;
        }
        if (n == 0) {
            break;
        }
        // The check runs before appending, so data never exceeds maxBytes. With maxBytes 100000,
        // two full reads give 65536 + 65536 = 131072, which exceeds the limit, so the result is
        // TooLarge with no data. A file of exactly maxBytes passes.
        if (result.data.size() + static_cast<std::size_t>(n) > maxBytes) {
            result.status = ReadStatus::TooLarge;
            result.error = "file too large: " + path;
            result.data.clear();
            return result;
        }
        result.data.append(buf, static_cast<std::size_t>(n));
    }
    result.status = ReadStatus::Ok;
    return result;
}

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error) {
    ExpectNotUiThread("writing", path);
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // "a/b.json" gives dir "a" and base "b.json", so the temporary is "a/.b.json.tmp<n>". A path
    // without '/' uses ".". Keeping the temporary in the same folder lets rename replace the
    // target in one step.
    std::size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device rd;
    std::string tmp = dir + "/." + base + ".tmp" + std::to_string(rd());

    // O_EXCL refuses to reuse an existing file; the random suffix keeps concurrent writers apart.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(ErrnoText("cannot create", tmp));
    }
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // write may accept fewer bytes than asked, so the loop advances by what was written.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::string why = ErrnoText("cannot write", tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(why);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data is synced before the rename, so the new file is complete on disk before it replaces
    // the old one. Each failure here removes the temporary and leaves the target as it was.
    if (::fsync(fd) != 0) {
        std::string why = ErrnoText("cannot flush", tmp);
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(why);
    }
    if (::close(fd) != 0) {
        std::string why = ErrnoText("cannot close", tmp);
        ::unlink(tmp.c_str());
        return fail(why);
    }
    // Readers see either the whole old file or the whole new one.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string why = ErrnoText("cannot replace", path);
        ::unlink(tmp.c_str());
        return fail(why);
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // Only regular files count; stat follows links, so a link to a regular file counts too.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsBareFileName(std::string_view name) {
    // Empty, ".", "..", any '/', '\\' or NUL, and any ".." inside the name are all refused, so
    // "a..b" fails as well.
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') {
            return false;
        }
    }
    return name.find("..") == std::string_view::npos;
}

}  // namespace q417
