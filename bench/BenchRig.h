#pragma once
// Pieces the device benchmarks share: a scratch user-data folder for the profiles a bench writes,
// and the path of one of an emulated device's interfaces.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "emulator/EmulatedHidBus.h"
#include "platform/Folders.h"

namespace q417::bench {

// A fresh folder under /tmp that the user data is redirected to while it lives.
class ScratchUserData {
public:
    ScratchUserData() {
        char pattern[] = "/tmp/q417-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            folder_ = pattern;
            FolderRedirects r;
            r.userData = folder_;
            SetFolderRedirects(r);
        }
    }
    ~ScratchUserData() {
        SetFolderRedirects({});
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    ScratchUserData(const ScratchUserData&) = delete;
    ScratchUserData& operator=(const ScratchUserData&) = delete;
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

// The first path of the device's interfaces that contains `needle` ("&col05"); empty if none.
inline std::string PathOf(emu::EmulatedHidBus& bus, emu::DeviceId id, const char* needle) {
    for (const std::string& p : bus.PathsOf(id)) {
        if (p.find(needle) != std::string::npos) {
            return p;
        }
    }
    return {};
}

}  // namespace q417::bench
