#pragma once
// The update download folder's files. Names from the server never escape the folder or collide:
// a local name is the server's name reduced to [A-Za-z0-9._-], 1-64 characters, no leading dot
// (else the target's key), with ".AppImage", ".deb" or no suffix; an updater's name never ends
// in ".part" or ".log", which the folder's own files use. A download goes to
// NAME.part (created exclusively, never through a symlink, mode 0600) and becomes NAME only
// after its checks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace q417 {

// A download's percent, 0-100: in 64 bits (no overflow above 21 MB) and 0 while the total is
// unknown (no division by zero).
int DownloadPercent(std::uint64_t total, std::uint64_t received);

// What the installed file is.
enum class UpdateFileKind { FirmwareUpdater, AppImage, Deb };

// The reduced name (without suffix); fallback (reduced the same way) when nothing usable is
// left; "update" when neither gives anything.
std::string ReduceFileName(std::string_view serverName, std::string_view fallback);
// ReduceFileName + the kind's suffix.
std::string LocalFileName(std::string_view serverName, std::string_view fallback,
                          UpdateFileKind kind);

// Empty when folder is a real folder (not a symlink) owned by this user with mode 0700;
// otherwise the reason downloads are refused.
std::string DownloadFolderProblem(const std::string& folder);
// Removes every "*.part" file of the folder (a session left them when it was cut short).
void RemoveStaleParts(const std::string& folder);

// A download in progress: NAME.part, removed on destruction unless committed.
class CPartFile {
public:
    CPartFile() = default;
    ~CPartFile();
    CPartFile(CPartFile&& other) noexcept;
    CPartFile& operator=(CPartFile&& other) noexcept;
    CPartFile(const CPartFile&) = delete;
    CPartFile& operator=(const CPartFile&) = delete;

    // Creates folder + name + ".part" with O_EXCL|O_NOFOLLOW, mode 0600 (a left-over .part is
    // removed first), open for reading too so that Commit can hash it. name must be a bare file
    // name. False with the reason.
    bool Create(const std::string& folder, const std::string& name, std::string* error);
    int Descriptor() const { return fd_; }
    const std::string& PartPath() const { return partPath_; }
    const std::string& FinalPath() const { return finalPath_; }

    struct Expectation {
        std::optional<std::uint64_t> size;  // the reply's "size"
        std::string sha256;                 // the reply's "sha256"; empty: not checked
        std::int64_t contentLength = -1;    // the GET's Content-Length
        std::uint64_t maxBytes = 512ull * 1024 * 1024;
    };
    // Flushes, checks the bytes written (not 0, at most maxBytes, equal to the Content-Length
    // and to size when given, the hash when given), closes and renames over the final name (a
    // symlink planted there is replaced, not followed). False with the reason; the .part is
    // then removed.
    bool Commit(const Expectation& expect, std::string* error);
    // Closes and removes the .part now (after a failed transfer); later calls do nothing.
    void Abandon() { Discard(); }

private:
    void Discard();
    int fd_ = -1;
    bool pending_ = false;  // the .part is ours and not yet renamed
    std::string partPath_;
    std::string finalPath_;
};

// True when path is a regular file of exactly the expected size and hash (a cached download
// that need not be fetched again); without a hash nothing counts as verified.
bool CachedFileMatches(const std::string& path, const CPartFile::Expectation& expect);

}  // namespace q417
