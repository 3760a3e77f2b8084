#pragma once
// What the server's reply to one update check means, as a pure function of the target and the
// HTTP result. A reply counts only when it is a 2xx JSON object with a usable "version": an error
// page, a captive portal or an ill-typed member is a failure, never "up to date".
#include <cstdint>
#include <optional>
#include <string>

#include "online/CHttpClient.h"
#include "online/UpdateTargets.h"

namespace q417 {

inline constexpr int kAnswerUpdate = 1;    // a newer version exists
inline constexpr int kAnswerUpToDate = 7;  // the component is up to date

struct UpdateAnswer {
    bool failed = false;
    std::string failure;  // why, when failed
    int status = kAnswerUpToDate;
    std::int64_t deviceId = 0;
    std::string name;  // plain text: control characters removed, at most 64 characters
    std::string currentText;
    std::string versionName;
    std::string latestText;
    std::string path;                   // the download address, as given
    std::optional<std::uint64_t> size;  // "size", enforced on download when present
    std::string sha256;                 // "sha256" (64 lower-case hex), enforced when present
    std::uint64_t serverVersion = 0;
};

// The form body's version value: hexadecimal digits for a firmware target, decimal otherwise.
std::string VersionField(const UpdateTarget& target);
// "V%04x" of the version for a firmware target; "V0%d" then the version text for the
// application (the text wins when there is one).
std::string CurrentVersionText(const UpdateTarget& target);
// The answer before any reply: up to date, the target's display name (the application's from
// the table, "AP" when it has none), the current text.
UpdateAnswer DefaultAnswer(const UpdateTarget& target);
// The server's version text read in the target's base: hexadecimal digits for firmware;
// decimal digits (dots removed first) for the application. nullopt: not a version.
std::optional<std::uint64_t> ParseServerVersion(const UpdateTarget& target, std::string_view text);
// Texts from a server shown as plain text: control characters removed, at most 64 characters
// (UTF-8 sequences kept whole).
std::string PlainDisplayText(std::string_view text);

UpdateAnswer InterpretReply(const UpdateTarget& target, const HttpResult& result);

}  // namespace q417
