#pragma once
// The date of the last update check that reached every target: the user data folder's
// "updatetime.config", { "updatelasttime": { "value": "2026-12-14" } } with the date written
// "%d-%d-%d" (no leading zeros). Written atomically; a damaged file is renamed aside.
#include <ctime>
#include <optional>
#include <string>

namespace q417 {

inline constexpr const char* kUpdateTimeFile = "updatetime.config";

// "%d-%d-%d" of the local date of t.
std::string UpdateDateText(std::time_t t);

struct UpdateTimeRead {
    std::optional<std::string> date;  // nullopt: none stored (or the file was damaged)
    std::string problem;              // set when a damaged file was kept aside
};
UpdateTimeRead ReadUpdateTime(const std::string& folder);
bool WriteUpdateTime(const std::string& folder, const std::string& date,
                     std::string* error = nullptr);

}  // namespace q417
