/*
 * Tests installing a downloaded update: checking that a file is an ELF program for the running
 * machine, replacing an AppImage in place, passing a .deb to the desktop opener, and running a
 * firmware updater. The reference header is the test binary's own, read from /proc/self/exe, so
 * the expected machine, class and byte order are those of the build that runs the tests. The
 * AppImage variant only adds marker bytes to that header. FakeOpener swaps PATH for the length of
 * one block, and UpdateInstallRunTest copies the helper named by Q417_TEST_UPDATER into an
 * UpdateData folder, steering it through files such as updater-exit-code and updater-sleep-ms and
 * reading back its updater-marker.
 */
#include "online/UpdateInstall.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace q417 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    ::chmod(path.c_str(), mode);
}

// The first 64 bytes cover a 64-bit ELF header; the check needs all of them, and 63 are refused.
std::vector<unsigned char> OwnHeader() {
    std::string bytes = ReadFile("/proc/self/exe").substr(0, 64);
    return {bytes.begin(), bytes.end()};
}

// Writes 'A', 'I' and 2 into e_ident bytes 8 to 10, where the AppImage check looks for them.
std::string WithAppImageMagic(std::string elf) {
    elf[8] = 'A';
    elf[9] = 'I';
    elf[10] = 0x02;
    return elf;
}

class UpdateInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "q417-install-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    // Directories a test made read-only are set back to 0700, skipping links, because remove_all
    // could not delete their contents otherwise.
    void TearDown() override {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(root_, ec)) {
            if (entry.is_directory() && !entry.is_symlink()) {
                ::chmod(entry.path().c_str(), 0700);
            }
        }
        fs::remove_all(root_, ec);
    }
    std::set<std::string> Listing(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string root_;
};

// With the appImage flag the marker is required, so the plain header passes only without the flag
// and the marked one only with it.
TEST_F(UpdateInstallTest, ElfHeaderMustFitThisMachine) {
    std::vector<unsigned char> own = OwnHeader();
    ASSERT_EQ(own.size(), 64u);
    EXPECT_TRUE(IsElfForThisMachine(own, false));
    EXPECT_FALSE(IsElfForThisMachine(own, true));
    std::string magic = WithAppImageMagic(std::string(own.begin(), own.end()));
    std::vector<unsigned char> appImage(magic.begin(), magic.end());
    EXPECT_TRUE(IsElfForThisMachine(appImage, true));

    EXPECT_FALSE(IsElfForThisMachine(std::span(own).first(63), false));
    // Changes one byte in a copy of the header and checks the copy again with the appImage flag
    // off.
    auto patched = [&](std::size_t at, unsigned char value) {
        std::vector<unsigned char> copy = own;
        copy[at] = value;
        return IsElfForThisMachine(copy, false);
    };
    // e_machine's low byte: another architecture (EM_PPC64 = 21, EM_RISCV = 243).
    const std::size_t machineLow = own[EI_DATA] == ELFDATA2LSB ? 18 : 19;
    EXPECT_FALSE(patched(machineLow, 21));
    EXPECT_FALSE(patched(machineLow, 243));
    EXPECT_FALSE(patched(EI_CLASS, sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64));
    EXPECT_FALSE(patched(EI_DATA, own[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB));
    // Changing the first byte of the ELF magic must also be refused.
    EXPECT_FALSE(patched(0, 0x7e));
    // e_type ET_REL (1): an object file cannot be run.
    EXPECT_FALSE(patched(own[EI_DATA] == ELFDATA2LSB ? 16 : 17, ET_REL));

    const std::string script = root_ + "/script";
    // The 64 '#' make the script longer than a header, so it fails on its content and not on its
    // length.
    WriteFile(script, "#!/bin/sh\nexit 0\n" + std::string(64, '#'), 0700);
    std::string error;
    EXPECT_FALSE(FileIsElfForThisMachine(script, false, &error));
    EXPECT_NE(error, "");
    const std::string copy = root_ + "/copy";
    // Only the first 4096 bytes of the binary are copied, which is enough for a check that reads
    // the header; a link to this same copy is still refused.
    WriteFile(copy, ReadFile("/proc/self/exe").substr(0, 4096));
    EXPECT_TRUE(FileIsElfForThisMachine(copy, false, &error)) << error;
    ASSERT_EQ(::symlink(copy.c_str(), (root_ + "/link").c_str()), 0);
    EXPECT_FALSE(FileIsElfForThisMachine(root_ + "/link", false, &error));
}

// The new file, written at 0600, ends with the old image's mode 0755. A descriptor opened before
// the swap still reads the old 15 bytes, so the new image took over the path rather than being
// written into the old file, and no temporary file is left beside it.
TEST_F(UpdateInstallTest, AppImageIsReplacedAtomically) {
    const std::string folder = root_ + "/apps";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string image = folder + "/Q417.AppImage";
    WriteFile(image, "old image bytes", 0755);
    const std::string fresh = root_ + "/new.AppImage";
    const std::string freshBytes = WithAppImageMagic(ReadFile("/proc/self/exe"));
    WriteFile(fresh, freshBytes, 0600);

    int running = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    InstallResult result = ReplaceAppImage(fresh, image);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(ReadFile(image), freshBytes);
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    std::string old(64, '\0');
    // pread at offset 0 returns 15, the length of "old image bytes", so the old contents are still
    // whole.
    ASSERT_EQ(::pread(running, old.data(), old.size(), 0), 15);
    EXPECT_EQ(old.substr(0, 15), "old image bytes");
    ::close(running);
    EXPECT_EQ(Listing(folder), std::set<std::string>{"Q417.AppImage"});

    // Through a link: the image it names is replaced, the link stays.
    const std::string link = root_ + "/q417";
    ASSERT_EQ(::symlink(image.c_str(), link.c_str()), 0);
    WriteFile(image, "old again", 0755);
    result = ReplaceAppImage(fresh, link);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(image), freshBytes);
}

// Each refused candidate, an ELF without the marker, a text page or a missing file, leaves the old
// image and no extra file; a directory or an absent target is refused as well.
TEST_F(UpdateInstallTest, RefusedAppImageLeavesTheOldOne) {
    const std::string folder = root_ + "/apps";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string image = folder + "/Q417.AppImage";
    WriteFile(image, "old image bytes", 0755);

    const std::string plain = root_ + "/plain";
    WriteFile(plain, ReadFile("/proc/self/exe"));  // ELF, but no AppImage magic
    const std::string text = root_ + "/text";
    WriteFile(text, "<html>captive portal</html>" + std::string(100, ' '));
    for (const std::string& candidate : {plain, text, root_ + "/missing"}) {
        InstallResult result = ReplaceAppImage(candidate, image);
        EXPECT_FALSE(result.ok) << candidate;
        EXPECT_NE(result.message, "") << candidate;
        EXPECT_EQ(ReadFile(image), "old image bytes") << candidate;
        EXPECT_EQ(Listing(folder), std::set<std::string>{"Q417.AppImage"}) << candidate;
    }
    const std::string fresh = root_ + "/new.AppImage";
    WriteFile(fresh, WithAppImageMagic(ReadFile("/proc/self/exe")));
    EXPECT_FALSE(ReplaceAppImage(fresh, folder).ok);
    EXPECT_FALSE(ReplaceAppImage(fresh, folder + "/absent").ok);

    // A read-only folder stops an ordinary user; root writes regardless.
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    InstallResult result = ReplaceAppImage(fresh, image);
    ::chmod(folder.c_str(), 0700);
    // For an ordinary user the call must fail with a message about the folder and leave the old
    // image and the listing unchanged.
    if (::geteuid() == 0) {
        EXPECT_TRUE(result.ok) << result.message;
    } else {
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find("cannot write beside"), std::string::npos) << result.message;
        EXPECT_EQ(ReadFile(image), "old image bytes");
        EXPECT_EQ(Listing(folder), std::set<std::string>{"Q417.AppImage"});
    }
}

// Puts a fake xdg-open first on PATH for the test's duration.
class FakeOpener {
public:
    // The script appends its argument count and then each argument on its own line to record_,
    // then exits with the given code; putting bin first on PATH makes it the first xdg-open found.
    FakeOpener(const std::string& folder, int exitCode) : record_(folder + "/opener-args") {
        const std::string bin = folder + "/bin";
        ::mkdir(bin.c_str(), 0700);
        WriteFile(bin + "/xdg-open",
                  "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> '" +
                      record_ + "'\nexit " + std::to_string(exitCode) + "\n",
                  0700);
        const char* path = ::getenv("PATH");
        saved_ = path != nullptr ? path : "";
        ::setenv("PATH", (bin + ":" + saved_).c_str(), 1);
    }
    // Puts back the PATH value saved by the constructor.
    ~FakeOpener() { ::setenv("PATH", saved_.c_str(), 1); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;
    std::string Recorded() const { return ReadFile(record_); }

private:
    std::string record_;
    std::string saved_;
};

// The file name holds spaces, a semicolon and $HOME, so a record of "1" and the name unchanged
// shows it reached the opener as one argument with nothing expanded. A relative path is refused
// before the opener runs, so the record does not grow.
TEST_F(UpdateInstallTest, DebIsHandedToTheDesktopOpener) {
    const std::string deb = root_ + "/q417 1.1;rm -rf $HOME.deb";
    WriteFile(deb, "package");
    {
        FakeOpener opener(root_, 0);
        InstallResult result = OpenWithDesktop(deb);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(opener.Recorded(), "1\n" + deb + "\n");
        EXPECT_FALSE(OpenWithDesktop("relative.deb").ok);
        EXPECT_EQ(opener.Recorded(), "1\n" + deb + "\n");
    }
    {
        // Passing root_/bin gives this opener its own bin folder and record file, apart from those
        // of the first one.
        FakeOpener opener(root_ + "/bin", 4);
        InstallResult result = OpenWithDesktop(deb);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find("exit code 4"), std::string::npos) << result.message;
    }
    // With PATH holding only an empty folder no opener can be found, and that must come back as a
    // failure with a message.
    const char* path = ::getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    const std::string empty = root_ + "/empty";
    ::mkdir(empty.c_str(), 0700);
    ::setenv("PATH", empty.c_str(), 1);
    InstallResult missing = OpenWithDesktop(deb);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.message, "");
}

class UpdateInstallRunTest : public UpdateInstallTest {
protected:
    // The helper is copied at mode 0600, so a passing run shows that RunFirmwareUpdater made it
    // executable, as the 0700 check below requires.
    void SetUp() override {
        UpdateInstallTest::SetUp();
        folder_ = root_ + "/UpdateData";
        ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
        updater_ = folder_ + "/fw-updater";
        WriteFile(updater_, ReadFile(Q417_TEST_UPDATER), 0600);
    }
    // One line per run of the helper; 0 when the marker file does not exist yet, since ReadFile
    // then returns an empty string.
    int MarkerLines() const {
        std::string marker = ReadFile(folder_ + "/updater-marker");
        return int(std::count(marker.begin(), marker.end(), '\n'));
    }
    std::string folder_;
    std::string updater_;
};

// Exit code 3 comes from the file the helper reads; a single "ran" line in folder_ shows exactly
// one run there, and the log must hold both the helper's stdout and its stderr, with argc=1
// showing that no arguments were passed.
TEST_F(UpdateInstallRunTest, RunsOnceInItsFolderWithALog) {
    WriteFile(folder_ + "/updater-exit-code", "3");
    const std::string log = folder_ + "/update.log";
    UpdaterRun run = RunFirmwareUpdater(updater_, log, {});
    ASSERT_TRUE(run.started) << run.message;
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(ReadFile(folder_ + "/updater-marker"), "ran\n");
    const std::string logText = ReadFile(log);
    EXPECT_NE(logText.find("updater stdout argc=1"), std::string::npos) << logText;
    EXPECT_NE(logText.find("updater stderr"), std::string::npos) << logText;
    struct stat st {};
    ASSERT_EQ(::stat(updater_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    ::unlink((folder_ + "/updater-exit-code").c_str());
    run = RunFirmwareUpdater(updater_, log, {});
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(MarkerLines(), 2);
    // The first and last positions are equal only if "argc=1" appears once, so the second run
    // replaced the log rather than appending to it.
    EXPECT_EQ(ReadFile(log).find("argc=1"), ReadFile(log).rfind("argc=1"));  // truncated
}

// The helper sleeps 1500 ms. A stop request after 300 ms must make RunFirmwareUpdater return
// within 200 ms with finished false, while the updater keeps running and writes its marker later.
TEST_F(UpdateInstallRunTest, StoppedWaitLeavesTheUpdaterRunning) {
    WriteFile(folder_ + "/updater-sleep-ms", "1500");
    std::stop_source stop;
    Clock::time_point requested{};
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // requested is read only after join, which makes this write visible to the test thread.
        requested = Clock::now();
        stop.request_stop();
    });
    UpdaterRun run = RunFirmwareUpdater(updater_, folder_ + "/update.log", stop.get_token());
    const Clock::time_point returned = Clock::now();
    stopper.join();
    ASSERT_TRUE(run.started) << run.message;
    EXPECT_FALSE(run.finished);
    EXPECT_LT(returned - requested, std::chrono::milliseconds(200));
    EXPECT_EQ(MarkerLines(), 0);

    // Polls for up to 10 seconds so the still-running updater can finish its sleep and write
    // exactly one marker line.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (MarkerLines() == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(MarkerLines(), 1);
}

// A shell script, even an executable one, and a link to the real helper are both refused before
// anything starts.
TEST_F(UpdateInstallRunTest, OnlyAProgramForThisMachineRuns) {
    const std::string script = folder_ + "/fw-script";
    WriteFile(script, "#!/bin/sh\necho ran >> updater-marker\n" + std::string(64, '#') + "\n",
              0700);
    UpdaterRun run = RunFirmwareUpdater(script, folder_ + "/update.log", {});
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.message, "");
    ASSERT_EQ(::symlink(updater_.c_str(), (folder_ + "/link").c_str()), 0);
    EXPECT_FALSE(RunFirmwareUpdater(folder_ + "/link", folder_ + "/update.log", {}).started);
    // The pause gives any process that was started anyway time to write the marker, so a count of
    // 0 means none ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(MarkerLines(), 0);
}

}  // namespace
}  // namespace q417
