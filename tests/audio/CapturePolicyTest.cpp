// When the desktop capture runs: a keyboard in a direct audio or ambient effect, the setting not
// "off", no companion; and how settings.ini's AUDIO_CAPTURE is read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/CapturePolicy.h"
#include "platform/SettingsStore.h"

namespace q417 {
namespace {

namespace fs = std::filesystem;

// The first argument is a list of effect numbers, and one qualifying entry is enough: {5, 29}
// passes on its 29. The neighbours 28 and 31 do not pass, and neither does an empty list. Clearing
// the second flag or setting the third turns every answer off.
TEST(CapturePolicy, RunsOnlyForAKeyboardInEffect29Or30WithoutACompanion) {
    const std::vector<int> audio{5, 29};
    const std::vector<int> ambient{30};
    const std::vector<int> other{1, 20, 28, 31};
    const std::vector<int> none;
    EXPECT_TRUE(ShouldRunDesktopCapture(audio, true, false));
    EXPECT_TRUE(ShouldRunDesktopCapture(ambient, true, false));
    EXPECT_FALSE(ShouldRunDesktopCapture(other, true, false));
    EXPECT_FALSE(ShouldRunDesktopCapture(none, true, false));
    EXPECT_FALSE(ShouldRunDesktopCapture(audio, false, false));
    EXPECT_FALSE(ShouldRunDesktopCapture(audio, true, true));
}

// Case is ignored but length is not, so "offf" and the empty string leave capture on, as does an
// absent value.
TEST(CapturePolicy, OnlyOffInAnyCaseTurnsTheSettingOff) {
    EXPECT_TRUE(AudioCaptureSettingOn(std::nullopt));
    EXPECT_TRUE(AudioCaptureSettingOn("on"));
    EXPECT_TRUE(AudioCaptureSettingOn(""));
    EXPECT_TRUE(AudioCaptureSettingOn("offf"));
    EXPECT_FALSE(AudioCaptureSettingOn("off"));
    EXPECT_FALSE(AudioCaptureSettingOn("OFF"));
    EXPECT_FALSE(AudioCaptureSettingOn("Off"));
}

// mkdtemp fills in the XXXXXX in place, so pattern becomes the new folder's path. Redirecting
// SettingsStore there keeps the real settings.ini untouched.
TEST(CapturePolicy, ReadsTheSettingFromSettingsIni) {
    std::string pattern = (fs::temp_directory_path() / "q417-capture-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    SettingsStore::SetFolderRedirect(pattern);
    EXPECT_TRUE(AudioCaptureSettingOn());  // no file: on
    // Other keys are skipped and spaces around '=' are accepted, so this file turns capture off.
    // Write then replaces the value and turns it back on. The redirect is cleared before the
    // folder is removed.
    std::ofstream(pattern + "/settings.ini") << "LANGUAGE=1033\nAUDIO_CAPTURE = off\n";
    EXPECT_FALSE(AudioCaptureSettingOn());
    ASSERT_TRUE(SettingsStore::Write(kAudioCaptureKey, "on"));
    EXPECT_TRUE(AudioCaptureSettingOn());
    SettingsStore::SetFolderRedirect(std::nullopt);
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace q417
