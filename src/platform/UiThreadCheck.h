#pragma once
// Profiles, macro and recoil files are read and written on the devices' command threads, never on
// the UI thread, so a large file never stalls the window. The window marks its thread; in debug
// builds the file functions check the mark and stop the program at a violation, so the UI tests
// catch one at once.
#include <string_view>

namespace q417 {

// The calling thread is the UI thread (the main window calls it when it is created).
void MarkUiThread();
// No thread is the UI thread any more (the window is gone).
void ClearUiThreadMark();
bool OnUiThread();

// Debug builds: aborts with a message naming the file when called on the UI thread outside a
// UiThreadFileAccess scope. Release builds: nothing.
void ExpectNotUiThread(std::string_view what, std::string_view path);

// Marks file access that may run on the UI thread: the small settings files read where they are
// needed (settings.ini, the language list, colour presets, the audio styles, the update records,
// the identification rows) and the profile list, which its owner's loop keeps.
class UiThreadFileAccess {
public:
    UiThreadFileAccess();
    ~UiThreadFileAccess();
    UiThreadFileAccess(const UiThreadFileAccess&) = delete;
    UiThreadFileAccess& operator=(const UiThreadFileAccess&) = delete;
};

}  // namespace q417
