// libFuzzer target: arbitrary bytes as a server's file name and a target key. Whatever comes in,
// the local name must stay a plain file name inside the download folder: only [A-Za-z0-9._-],
// 1-64 characters before the suffix, no leading dot, never "." or "..".
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "online/UpdateFiles.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        abort();
    }
}

void CheckName(const std::string& name, std::string_view suffix) {
    Check(name.size() > suffix.size());
    Check(name.size() <= 64 + suffix.size());
    Check(name.ends_with(suffix));
    Check(name.front() != '.');
    Check(name != "." && name != "..");
    for (char c : name) {
        Check((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace q417;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first NUL (if any) separates the server's name from the fallback key.
    std::size_t split = bytes.find('\0');
    std::string_view server = bytes.substr(0, split);
    std::string_view fallback =
        split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);

    const std::string reduced = ReduceFileName(server, fallback);
    CheckName(reduced, "");
    // The reduction is stable: a reduced name reduces to itself.
    Check(ReduceFileName(reduced, "") == reduced);
    CheckName(LocalFileName(server, fallback, UpdateFileKind::AppImage), ".AppImage");
    CheckName(LocalFileName(server, fallback, UpdateFileKind::Deb), ".deb");
    const std::string updater = LocalFileName(server, fallback, UpdateFileKind::FirmwareUpdater);
    CheckName(updater, "");
    Check(!updater.ends_with(".part") && !updater.ends_with(".log"));
    Check(updater.size() == reduced.size());
    return 0;
}
