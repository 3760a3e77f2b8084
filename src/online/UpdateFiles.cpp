/*
 * Turns server-supplied names into local file names, checks the download folder, and carries one
 * download from NAME.part to NAME. DownloadFolderProblem and RemoveStaleParts act on the folder.
 * In CPartFile, Create opens the part file, bytes are written through Descriptor(), and Commit
 * checks the size and hash before renaming the part to its final name. Abandon, a failed Commit
 * and destruction all remove the part, and pending_ decides whether Discard unlinks it.
 * CachedFileMatches applies the same size and hash rules to a file already at its final name.
 */
#include "online/UpdateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "online/Sha256.h"
#include "platform/FileIo.h"

namespace q417 {

namespace {

constexpr std::size_t kMaxNameLength = 64;
constexpr std::string_view kPartSuffix = ".part";

bool AllowedNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Keeps the allowed characters, skips dots until a first character has been kept, and stops once
// 64 are kept. "../../evil.sh" gives "evil.sh", and "..." gives an empty string.
std::string Reduce(std::string_view name) {
    std::string kept;
    for (char c : name) {
        if (AllowedNameChar(c) && !(kept.empty() && c == '.')) {
            kept.push_back(c);
            if (kept.size() == kMaxNameLength) {
                break;
            }
        }
    }
    return kept;
}

// Reads errno when it is called, so each caller calls it right after the failing call.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// lstat and friends follow a symlink when the path ends in '/'.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// An empty folder means the current one. This way the paths always contain a '/', which Commit's
// SyncFolder step relies on.
std::string WithTrailingSlash(const std::string& folder) {
    if (folder.empty()) {
        return "./";
    }
    return folder.back() == '/' ? folder : folder + "/";
}

// Owns one descriptor and closes it at scope exit. Copying is deleted so that the descriptor is
// never closed twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// The hex digest of the first size bytes of fd, read with pread (the file position stays).
std::optional<std::string> HashDescriptor(int fd, std::uint64_t size) {
    CSha256 sha;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    std::uint64_t at = 0;
    // Reads at most 64 KiB per call at offset at and retries on EINTR. An error, or an end of file
    // before size bytes (n == 0), gives nullopt rather than the digest of fewer bytes.
    while (at < size) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(chunk.size(), size - at));
        ssize_t n = ::pread(fd, chunk.data(), want, off_t(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        sha.Update(std::span(chunk.data(), std::size_t(n)));
        at += std::uint64_t(n);
    }
    return sha.FinalHex();
}

bool IsSha256Hex(std::string_view text) {
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

// Compares without case, because FinalHex is lower-case while the server's hash may use upper-case
// digits.
bool SameHex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Flushes the directory so that the rename made in it reaches the disk. A failure here is ignored
// and does not undo the rename.
void SyncFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) {
        ::fsync(dir.fd);
    }
}

}  // namespace

std::string ReduceFileName(std::string_view serverName, std::string_view fallback) {
    std::string name = Reduce(serverName);
    if (name.empty()) {
        name = Reduce(fallback);
    }
    if (name.empty()) {
        name = "update";
    }
    return name;
}

int DownloadPercent(std::uint64_t total, std::uint64_t received) {
    if (total == 0) {
        return 0;
    }
    // Received is capped at total. Example: a total of 200 with 50 received gives 25.
    if (received >= total) {
        return 100;
    }
    // received x 100 needs more than 64 bits near the top of the range.
    return static_cast<int>(static_cast<unsigned __int128>(received) * 100 / total);
}

std::string LocalFileName(std::string_view serverName, std::string_view fallback,
                          UpdateFileKind kind) {
    std::string name = ReduceFileName(serverName, fallback);
    switch (kind) {
        case UpdateFileKind::AppImage:
            name += ".AppImage";
            break;
        case UpdateFileKind::Deb:
            name += ".deb";
            break;
        case UpdateFileKind::FirmwareUpdater:
            // The folder's own files end in ".part" (downloads under way) and ".log" (an
            // updater's output): a download never takes such a name.
            for (std::string_view reserved : {".part", ".log"}) {
                // Only the suffix's dot becomes '-': "flash.part" becomes "flash-part", and
                // "run.log" becomes "run-log".
                if (name.ends_with(reserved)) {
                    name[name.size() - reserved.size()] = '-';
                }
            }
            break;
    }
    return name;
}

std::string DownloadFolderProblem(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(folder);
    struct stat st {};
    // lstat reports a symlink as such instead of following it. An empty path skips the call, so
    // errno is tested only after a real lstat failure.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        if (path.empty() || errno == ENOENT) {
            return "the download folder " + folder + " does not exist";
        }
        return Errno("cannot check the download folder " + folder);
    }
    if (S_ISLNK(st.st_mode)) {
        return "the download folder " + folder + " is a symbolic link";
    }
    if (!S_ISDIR(st.st_mode)) {
        return "the download folder " + folder + " is not a folder";
    }
    if (st.st_uid != ::geteuid()) {
        return "the download folder " + folder + " belongs to another user";
    }
    // Only the permission bits: a set-group-ID inherited from the parent is harmless.
    const unsigned mode = st.st_mode & 0777;
    if (mode != 0700) {
        std::array<char, 16> text{};
        std::snprintf(text.data(), text.size(), "%04o", mode);
        return "the download folder " + folder + " has mode " + text.data() + ", not 0700";
    }
    return {};
}

void RemoveStaleParts(const std::string& folder) {
    // O_NOFOLLOW refuses a folder that is a symlink. A folder that cannot be opened ends the call
    // without any message.
    Fd dirFd(::open(WithoutTrailingSlash(folder).c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dirFd.fd < 0) {
        return;
    }
    // fdopendir takes the descriptor over; keep ours for unlinkat.
    DIR* dir = ::fdopendir(::dup(dirFd.fd));
    if (dir == nullptr) {
        return;
    }
    // Names are gathered and the stream closed before any unlink, so removals do not disturb the
    // readdir walk. A bare ".part" does not match, because the name must be longer than the
    // suffix.
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name.size() > kPartSuffix.size() && name.ends_with(kPartSuffix)) {
            stale.emplace_back(name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : stale) {
        struct stat st {};
        if (::fstatat(dirFd.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        // fstatat does not follow a symlink, so the link itself is removed and never its target.
        // Folders and other kinds of entries are left in place.
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            ::unlinkat(dirFd.fd, name.c_str(), 0);
        }
    }
}

CPartFile::~CPartFile() {
    Discard();
}

// The source is left with fd -1 and pending_ false, so its destructor neither closes nor unlinks
// anything.
CPartFile::CPartFile(CPartFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      pending_(std::exchange(other.pending_, false)),
      partPath_(std::move(other.partPath_)),
      finalPath_(std::move(other.finalPath_)) {}

CPartFile& CPartFile::operator=(CPartFile&& other) noexcept {
    if (this != &other) {
        // The part file this object holds is removed before the other object's is taken over.
        Discard();
        fd_ = std::exchange(other.fd_, -1);
        pending_ = std::exchange(other.pending_, false);
        partPath_ = std::move(other.partPath_);
        finalPath_ = std::move(other.finalPath_);
    }
    return *this;
}

// Resets fd_ to -1 and pending_ to false, so a second call, such as the destructor after Abandon,
// does nothing.
void CPartFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (pending_) {
        ::unlink(partPath_.c_str());
        pending_ = false;
    }
}

bool CPartFile::Create(const std::string& folder, const std::string& name, std::string* error) {
    // An earlier download of this object is discarded and both paths are cleared, so a failed
    // Create keeps no paths from the previous file.
    Discard();
    partPath_.clear();
    finalPath_.clear();
    if (!IsBareFileName(name)) {
        SetError(error, "refusing the file name \"" + name + "\"");
        return false;
    }
    const std::string dir = WithTrailingSlash(folder);
    std::string part = dir + name + std::string(kPartSuffix);
    // unlink never follows a symlink: whatever was left at NAME.part goes, not its target.
    if (::unlink(part.c_str()) != 0 && errno != ENOENT) {
        SetError(error, Errno("cannot remove the old " + part));
        return false;
    }
    // With O_EXCL and O_NOFOLLOW the open fails if anything, a symlink included, has appeared at
    // the name since the unlink.
    int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, Errno("cannot create " + part));
        return false;
    }
    // The umask may only have taken bits away; make the mode exact.
    ::fchmod(fd, 0600);
    fd_ = fd;
    // pending_ is set only after a successful open, so Discard never unlinks a part that this
    // object did not create.
    pending_ = true;
    partPath_ = std::move(part);
    finalPath_ = dir + name;
    return true;
}

bool CPartFile::Commit(const Expectation& expect, std::string* error) {
    // fail discards before reporting, so every failed Commit removes the part. pending_ stays true
    // until the rename succeeds, so this unlink still reaches it.
    auto fail = [&](std::string why) {
        Discard();
        SetError(error, std::move(why));
        return false;
    };
    if (fd_ < 0 || !pending_) {
        return fail("no download is in progress");
    }
    // The file is flushed before fstat and hashing, so the size and the digest describe what is on
    // disk.
    if (::fsync(fd_) != 0) {
        return fail(Errno("cannot write " + partPath_));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return fail(Errno("cannot check " + partPath_));
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (size == 0) {
        return fail("the server sent an empty file");
    }
    if (size > expect.maxBytes) {
        return fail("the file is larger than " + std::to_string(expect.maxBytes) + " bytes");
    }
    // A contentLength of -1 means no Content-Length was given. Example: 900 bytes against an
    // announced 1000 reports "shorter than announced (900 of 1000 bytes)".
    if (expect.contentLength >= 0 && size != std::uint64_t(expect.contentLength)) {
        return fail(std::string("the file is ") +
                    (size < std::uint64_t(expect.contentLength) ? "shorter" : "longer") +
                    " than announced (" + std::to_string(size) + " of " +
                    std::to_string(expect.contentLength) + " bytes)");
    }
    if (expect.size && size != *expect.size) {
        return fail("the file has " + std::to_string(size) + " bytes, the server announced " +
                    std::to_string(*expect.size));
    }
    if (!expect.sha256.empty()) {
        if (!IsSha256Hex(expect.sha256)) {
            return fail("the server's hash is not a SHA-256");
        }
        // Hashing reads with pread, so the descriptor's write position does not matter.
        std::optional<std::string> digest = HashDescriptor(fd_, size);
        if (!digest) {
            return fail(Errno("cannot read " + partPath_));
        }
        if (!SameHex(*digest, expect.sha256)) {
            return fail("the file's SHA-256 does not match the server's");
        }
    }
    // fd_ is cleared before close, so if the close or the rename fails, Discard unlinks the part
    // without closing the descriptor a second time.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        return fail(Errno("cannot write " + partPath_));
    }
    // rename replaces whatever is at the final name, a symlink included, without following it.
    if (::rename(partPath_.c_str(), finalPath_.c_str()) != 0) {
        return fail(Errno("cannot rename " + partPath_));
    }
    // The part name no longer exists. Clearing pending_ keeps the destructor from unlinking
    // whatever later takes that name.
    pending_ = false;
    std::size_t slash = finalPath_.find_last_of('/');
    // finalPath_ always contains a '/' from WithTrailingSlash. "/dl/app.deb" syncs "/dl", and a
    // file directly under "/" has its slash at index 0 and syncs "/".
    SyncFolder(finalPath_.substr(0, slash == 0 ? 1 : slash));
    return true;
}

bool CachedFileMatches(const std::string& path, const CPartFile::Expectation& expect) {
    // Without a valid hash nothing counts as verified, so the result is false even when the size
    // fits.
    if (!IsSha256Hex(expect.sha256)) {
        return false;
    }
    // O_NOFOLLOW makes the open fail when path is a symlink. O_NONBLOCK keeps a FIFO from blocking
    // the open, and the S_ISREG test below then refuses it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        return false;
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (size > expect.maxBytes) {
        return false;
    }
    if (expect.size && size != *expect.size) {
        return false;
    }
    if (expect.contentLength >= 0 && size != std::uint64_t(expect.contentLength)) {
        return false;
    }
    std::optional<std::string> digest = HashDescriptor(fd.fd, size);
    return digest && SameHex(*digest, expect.sha256);
}

}  // namespace q417
