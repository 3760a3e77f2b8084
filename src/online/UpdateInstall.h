#pragma once
// Running what was downloaded. Never sudo, pkexec, dpkg or apt, never a shell.
//
//   AppImage   the new image must be an ELF of our architecture with the AppImage type-2 magic;
//              it is copied beside $APPIMAGE to a temporary file, fsynced, made 0755 and renamed
//              over it (the running program keeps its open file).
//   deb        handed to the desktop's opener, `xdg-open FILE` (its package installer).
//   firmware   an updater program (ELF of our architecture) made 0700 and run with no
//              arguments, cwd the download folder, stdin /dev/null, stdout and stderr to a log
//              there, in a session of its own (a Ctrl-C of ours does not reach it); waited for.
#include <chrono>
#include <span>
#include <stop_token>
#include <string>

namespace q417 {

struct InstallResult {
    bool ok = false;
    std::string message;  // why it failed
};

// Checks the ELF header: class and machine of this process's architecture, executable or
// shared object. withAppImageMagic also wants "AI\x02" at offset 8.
bool IsElfForThisMachine(std::span<const unsigned char> header, bool withAppImageMagic);
bool FileIsElfForThisMachine(const std::string& path, bool withAppImageMagic,
                             std::string* error = nullptr);

// Replaces appImagePath with newFile's bytes atomically. On failure the old file is intact.
InstallResult ReplaceAppImage(const std::string& newFile, const std::string& appImagePath);

// Starts `xdg-open absoluteFile` (found on PATH) and does not wait for the installer. False when
// the opener cannot be started.
InstallResult OpenWithDesktop(const std::string& absoluteFile);

struct UpdaterRun {
    bool started = false;
    bool finished = false;  // false when the wait was stopped (the updater keeps running)
    int exitCode = -1;      // the exit status; -1 when it ended by a signal
    std::string message;
};
// Runs the firmware updater and waits for it, or until stop is requested (the updater is never
// killed by us: it may be writing the device's flash).
UpdaterRun RunFirmwareUpdater(const std::string& file, const std::string& logFile,
                              std::stop_token stop);

}  // namespace q417
