/*
 * Tests the download side of updates: how names sent by a server become local file names, the
 * checks a download folder must pass, removal of stale .part files, and the CPartFile life cycle
 * from Create through writing to its Descriptor to Commit or Abandon. Each fixture instance makes
 * its own temporary root holding a dl/ folder at mode 0700, which most tests write into and
 * TearDown deletes. An Expectation holds what the server announced (size, Content-Length, SHA-256,
 * a byte limit), and both Commit and CachedFileMatches take the same struct. The last test checks
 * DownloadPercent's rounding and its range near the 64-bit limit.
 */
#include "online/UpdateFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "online/Sha256.h"

namespace q417 {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class UpdateFilesTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place and returns null on failure, so on success the pattern
    // string holds the real path. The chmod sets the mode to exactly 0700 whatever the umask
    // removed, because DownloadFolderProblem requires that mode.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "q417-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ + "/dl/";
        ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
        ::chmod(folder_.c_str(), 0700);
    }
    // Gives dl/ back its owner permissions first so remove_all can descend into it whatever mode a
    // failed test left; errors go into the error_code and are ignored.
    void TearDown() override {
        ::chmod(folder_.c_str(), 0700);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static void WriteFile(const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // One write call; it counts as success only if every byte went out in that single call.
    static bool WriteAll(int fd, const std::string& data) {
        return ::write(fd, data.data(), data.size()) == ssize_t(data.size());
    }
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // Returns the digest as hex text; the commit test uppercases it to show that the comparison
    // ignores letter case.
    static std::string Hash(const std::string& data) {
        CSha256 sha;
        sha.Update({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
        return sha.FinalHex();
    }

    std::string root_;
    std::string folder_;
};

// A reduced name must have 1 to 64 characters before a suffix of the given length, must not start
// with a dot, and may use only letters, digits, dot, underscore and hyphen; with suffixLength 4
// for ".deb" the bounds become 5 and 68.
void ExpectSafeName(const std::string& name, std::size_t suffixLength) {
    ASSERT_GE(name.size(), 1u + suffixLength) << name;
    EXPECT_LE(name.size(), 64u + suffixLength) << name;
    EXPECT_NE(name.front(), '.') << name;
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    for (char c : name) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')
            << name;
    }
}

// Traced from these cases: characters outside the allowed set, such as '/' and ' ', are dropped,
// then leading dots go, then the result is cut to 64, so "/.hidden/../a b" becomes ".hidden..ab"
// and then "hidden..ab". An empty result takes the fallback, reduced the same way, and "update"
// when that is empty too.
TEST_F(UpdateFilesTest, ServerNamesAreReducedToSafeLocalNames) {
    EXPECT_EQ(ReduceFileName("../../x", "key"), "x");
    EXPECT_EQ(ReduceFileName("..", "key"), "key");
    EXPECT_EQ(ReduceFileName("", "key"), "key");
    EXPECT_EQ(ReduceFileName("/.hidden/../a b", "key"), "hidden..ab");
    EXPECT_EQ(ReduceFileName("NO_LINK_SERVER", "key"), "NO_LINK_SERVER");
    // The non-ASCII bytes are dropped, which leaves ".bin", and then its leading dot goes.
    EXPECT_EQ(ReduceFileName("\xc3\xa9.bin", "key"), "bin");
    EXPECT_EQ(ReduceFileName(std::string(300, 'n'), "key"), std::string(64, 'n'));
    // The cut counts the characters kept after the leading dots went.
    EXPECT_EQ(ReduceFileName(std::string(10, '.') + std::string(70, 'a'), "k"),
              std::string(64, 'a'));
    // The fallback is reduced like a server name: "../Q417M_1" becomes "..Q417M_1" and then loses
    // its leading dots.
    EXPECT_EQ(ReduceFileName("///", "../Q417M_1"), "Q417M_1");
    EXPECT_EQ(ReduceFileName("..", "../.."), "update");
    // LocalFileName appends ".AppImage" or ".deb" by kind, and nothing for a firmware updater.
    EXPECT_EQ(LocalFileName("Q417-2.0", "k", UpdateFileKind::AppImage), "Q417-2.0.AppImage");
    EXPECT_EQ(LocalFileName("q417_2.0_amd64", "k", UpdateFileKind::Deb), "q417_2.0_amd64.deb");
    EXPECT_EQ(LocalFileName("fw.bin", "k", UpdateFileKind::FirmwareUpdater), "fw.bin");
    EXPECT_EQ(LocalFileName("..", "", UpdateFileKind::FirmwareUpdater), "update");
    // Names the folder's own files use are not taken by a download.
    EXPECT_EQ(LocalFileName("fw.part", "k", UpdateFileKind::FirmwareUpdater), "fw-part");
    EXPECT_EQ(LocalFileName("fw.log", "k", UpdateFileKind::FirmwareUpdater), "fw-log");

    // The fixed seed gives the same 2000 inputs on every run. The s suffix keeps the NUL inside
    // the alphabet, which mixes separators, dots, whitespace, a NUL and a high byte.
    std::mt19937 random(7);
    const std::string alphabet = "./\\\0aZ9_-~ \n\xff"s;
    for (int i = 0; i < 2000; ++i) {
        std::string server(random() % 90, '\0');
        std::string fallback(random() % 6, '\0');
        for (char& c : server) {
            c = alphabet[random() % alphabet.size()];
        }
        for (char& c : fallback) {
            c = alphabet[random() % alphabet.size()];
        }
        ExpectSafeName(ReduceFileName(server, fallback), 0);
        ExpectSafeName(LocalFileName(server, fallback, UpdateFileKind::Deb), 4);
        // Stops at the first input that breaks a rule and prints it, instead of repeating failures
        // for the rest of the loop.
        if (HasFailure()) {
            FAIL() << "server name \"" << server << "\" fallback \"" << fallback << "\"";
        }
    }
}

// The folder must exist, be a directory not reached through a symbolic link, have mode exactly
// 0700 and belong to the current user; each problem comes back as text that the test searches for.
TEST_F(UpdateFilesTest, DownloadFolderMustBeOursAndPrivate) {
    EXPECT_EQ(DownloadFolderProblem(folder_), "");

    ASSERT_EQ(::symlink(folder_.c_str(), (root_ + "/link").c_str()), 0);
    EXPECT_NE(DownloadFolderProblem(root_ + "/link").find("symbolic link"), std::string::npos);
    // A trailing slash must not make the check follow the link.
    EXPECT_NE(DownloadFolderProblem(root_ + "/link/").find("symbolic link"), std::string::npos);

    EXPECT_NE(DownloadFolderProblem(root_ + "/missing/").find("does not exist"), std::string::npos);
    WriteFile(root_ + "/file", "x");
    ::chmod((root_ + "/file").c_str(), 0700);
    // A regular file is refused even at mode 0700.
    EXPECT_NE(DownloadFolderProblem(root_ + "/file"), "");

    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    EXPECT_NE(DownloadFolderProblem(folder_).find("has mode 0755, not 0700"), std::string::npos);
    ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);

    // Changing the owner needs root, so only a root run hands dl/ to uid 65534 and then back to 0.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
        EXPECT_NE(DownloadFolderProblem(folder_).find("another user"), std::string::npos);
        ASSERT_EQ(::chown(folder_.c_str(), 0, 0), 0);
    } else {
        // The root folder belongs to root, never to a test user.
        EXPECT_NE(DownloadFolderProblem("/").find("another user"), std::string::npos);
    }
}

// RemoveStaleParts deletes the regular a.part and the link b.part itself, while the file the link
// names keeps its text; c.AppImage lacks the suffix and d.part is a directory, so both stay.
TEST_F(UpdateFilesTest, StalePartsGoWithoutFollowingLinks) {
    const std::string victim = root_ + "/victim.part";
    WriteFile(victim, "keep");
    WriteFile(folder_ + "a.part", "left over");
    ASSERT_EQ(::symlink(victim.c_str(), (folder_ + "b.part").c_str()), 0);
    WriteFile(folder_ + "c.AppImage", "kept");
    ASSERT_EQ(::mkdir((folder_ + "d.part").c_str(), 0700), 0);

    RemoveStaleParts(folder_);
    EXPECT_EQ(Listing(), (std::set<std::string>{"c.AppImage", "d.part"}));
    EXPECT_EQ(ReadFile(victim), "keep");
}

// Create starts afresh over a leftover fw.part. Commit checks the size, the Content-Length and an
// uppercase SHA-256 against the bytes written, after which the bytes are in "fw" at mode 0600 and
// nothing else is left in the folder.
TEST_F(UpdateFilesTest, CommittedDownloadHasExactBytesAndPrivateMode) {
    WriteFile(folder_ + "fw.part", "an old interrupted download");
    CPartFile part;
    std::string error;
    ASSERT_TRUE(part.Create(folder_, "fw", &error)) << error;
    EXPECT_EQ(part.PartPath(), folder_ + "fw.part");
    // The s suffix keeps the embedded NUL, so the size and hash checks cover the bytes after it.
    const std::string data = "firmware bytes\n\x00\x01 end"s + std::string(100000, 'z');
    ASSERT_TRUE(WriteAll(part.Descriptor(), data));

    CPartFile::Expectation expect;
    expect.size = data.size();
    expect.contentLength = std::int64_t(data.size());
    expect.sha256 = Hash(data);
    for (char& c : expect.sha256) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    ASSERT_TRUE(part.Commit(expect, &error)) << error;
    EXPECT_EQ(ReadFile(folder_ + "fw"), data);
    struct stat st {};
    ASSERT_EQ(::lstat((folder_ + "fw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Listing(), std::set<std::string>{"fw"});

    // The committed object no longer owns the .part name: a new download of the same name
    // survives its destruction.
    {
        CPartFile next;
        ASSERT_TRUE(next.Create(folder_, "fw", &error)) << error;
        // Replacing the committed object must not remove the new fw.part, which belongs to next.
        part = CPartFile();
        EXPECT_TRUE(fs::exists(folder_ + "fw.part"));
    }
    // next leaves scope uncommitted, so destroying it removes its .part.
    EXPECT_FALSE(fs::exists(folder_ + "fw.part"));
}

// Links planted at both the .part name and the final name are replaced rather than followed: the
// victim keeps its text, and pkg.deb ends up as a regular file holding the new bytes.
TEST_F(UpdateFilesTest, PlantedLinksAreNeverWrittenThrough) {
    const std::string victim = root_ + "/victim";
    WriteFile(victim, "precious");
    ASSERT_EQ(::symlink(victim.c_str(), (folder_ + "pkg.deb.part").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (folder_ + "pkg.deb").c_str()), 0);

    CPartFile part;
    std::string error;
    ASSERT_TRUE(part.Create(folder_, "pkg.deb", &error)) << error;
    ASSERT_TRUE(WriteAll(part.Descriptor(), "package"));
    ASSERT_TRUE(part.Commit({}, &error)) << error;

    EXPECT_EQ(ReadFile(victim), "precious");
    struct stat st {};
    ASSERT_EQ(::lstat((folder_ + "pkg.deb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(folder_ + "pkg.deb"), "package");

    // Names that are empty, dot entries or contain a slash are refused, so no .part is made
    // outside the folder.
    for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
        EXPECT_FALSE(part.Create(folder_, name, &error)) << name;
    }
    EXPECT_FALSE(fs::exists(root_ + "/escape.part"));
}

// Each failing Commit must give its reason, remove the .part so the folder is empty, and close the
// descriptor, which then reads -1.
TEST_F(UpdateFilesTest, FailedChecksLeaveNothingBehind) {
    const std::string data = "0123456789";
    struct Case {
        const char* what;
        std::string written;
        CPartFile::Expectation expect;
        const char* reason;
    };
    std::vector<Case> cases;
    // An empty file is refused even when no expectation is set.
    cases.push_back({"empty", "", {}, "empty file"});
    // Ten bytes are written in each of the following cases: maxBytes 9 is one too small,
    // Content-Length 11 and 9 are one off in either direction, and size 12 differs.
    CPartFile::Expectation tooLarge;
    tooLarge.maxBytes = 9;
    cases.push_back({"too large", data, tooLarge, "larger"});
    CPartFile::Expectation shortBody;
    shortBody.contentLength = 11;
    cases.push_back({"short", data, shortBody, "shorter than announced"});
    CPartFile::Expectation longBody;
    longBody.contentLength = 9;
    cases.push_back({"long", data, longBody, "longer than announced"});
    CPartFile::Expectation size;
    size.size = 12;
    cases.push_back({"size", data, size, "announced"});
    CPartFile::Expectation wrongHash;
    wrongHash.sha256 = Hash(data + "x");
    cases.push_back({"wrong hash", data, wrongHash, "SHA-256 does not match"});
    CPartFile::Expectation notHash;
    // Has the length of a real digest (4 + 60 = 64 characters) but is not hex, so it must fail as
    // "not a SHA-256" rather than as a mismatch.
    notHash.sha256 = "md5:" + Hash(data).substr(4);
    cases.push_back({"not a hash", data, notHash, "not a SHA-256"});

    for (const Case& c : cases) {
        CPartFile part;
        std::string error;
        ASSERT_TRUE(part.Create(folder_, "fw", &error)) << error;
        ASSERT_TRUE(WriteAll(part.Descriptor(), c.written));
        EXPECT_FALSE(part.Commit(c.expect, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(Listing().empty()) << c.what;
        EXPECT_EQ(part.Descriptor(), -1) << c.what;
    }

    // An uncommitted download disappears with its object, or at once when abandoned.
    {
        CPartFile part;
        std::string error;
        ASSERT_TRUE(part.Create(folder_, "a", &error)) << error;
        // The move hands ownership to moved, so a.part stays while moved lives and is gone once
        // the block ends.
        CPartFile moved = std::move(part);
        EXPECT_TRUE(fs::exists(folder_ + "a.part"));
        CPartFile other;
        ASSERT_TRUE(other.Create(folder_, "b", &error)) << error;
        // Abandon removes the .part at once, and a later Commit on the abandoned object fails.
        other.Abandon();
        EXPECT_FALSE(fs::exists(folder_ + "b.part"));
        EXPECT_FALSE(other.Commit({}, &error));
        // Abandoned means no longer ours: a later download of the same name stays.
        CPartFile again;
        ASSERT_TRUE(again.Create(folder_, "b", &error)) << error;
        other = CPartFile();
        EXPECT_TRUE(fs::exists(folder_ + "b.part"));
    }
    EXPECT_TRUE(Listing().empty());
}

// A cached file counts only when a SHA-256 is given to check, when every announced value fits its
// bytes, and when the path exists and is not a link.
TEST_F(UpdateFilesTest, CachedFileCountsOnlyWhenVerified) {
    const std::string data = "cached installer";
    const std::string path = folder_ + "app.AppImage";
    WriteFile(path, data);
    CPartFile::Expectation expect;
    expect.size = data.size();
    expect.sha256 = Hash(data);
    EXPECT_TRUE(CachedFileMatches(path, expect));

    CPartFile::Expectation noHash = expect;
    noHash.sha256.clear();
    EXPECT_FALSE(CachedFileMatches(path, noHash));
    CPartFile::Expectation otherSize = expect;
    otherSize.size = data.size() + 1;
    EXPECT_FALSE(CachedFileMatches(path, otherSize));
    CPartFile::Expectation otherLength = expect;
    otherLength.contentLength = 3;
    EXPECT_FALSE(CachedFileMatches(path, otherLength));
    CPartFile::Expectation otherHash = expect;
    otherHash.sha256 = Hash("something else");
    EXPECT_FALSE(CachedFileMatches(path, otherHash));

    ASSERT_EQ(::symlink(path.c_str(), (folder_ + "link").c_str()), 0);
    EXPECT_FALSE(CachedFileMatches(folder_ + "link", expect));
    EXPECT_FALSE(CachedFileMatches(folder_ + "missing", expect));
}

}  // namespace
}  // namespace q417

namespace q417 {
namespace {

// DownloadPercent takes the total first and the received count second, rounds down and caps the
// result at 100.
TEST(DownloadPercent, StaysInRangeWithoutOverflow) {
    EXPECT_EQ(DownloadPercent(0, 0), 0);  // no total yet: no division by zero
    EXPECT_EQ(DownloadPercent(0, 5000), 0);
    EXPECT_EQ(DownloadPercent(200, 100), 50);
    EXPECT_EQ(DownloadPercent(100, 150), 100);  // a server sending more than it said
    // 300 MB: received x 100 overflows 32 bits, and near the top 64 bits too.
    EXPECT_EQ(DownloadPercent(300'000'000, 150'000'000), 50);
    // Received 2^64 − 2 of 2^64 − 1 is just under the whole, so rounding down gives 99; ~0ull / 4
    // is 2^62 − 1 after integer division, just under a quarter of the total, so the result is 24.
    EXPECT_EQ(DownloadPercent(~0ull, ~0ull - 1), 99);
    EXPECT_EQ(DownloadPercent(~0ull, ~0ull / 4), 24);
}

}  // namespace
}  // namespace q417
