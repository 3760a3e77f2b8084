#pragma once
// Where update requests go and which certificates vouch for that server.
//
//   UPDATE_SERVER   settings.ini key: the update API's base address, https://host[:port]/.../api/
//                   (Q417_UPDATE_SERVER in the environment wins, for tests)
//   UPDATE_CA_FILE  settings.ini key: a PEM bundle that replaces the system's trust store for
//                   these requests only (Q417_UPDATE_CA_FILE wins)
//
// There is no default server: nothing goes on the network until the user names one.
#include <optional>
#include <string>
#include <string_view>

namespace q417 {

inline constexpr const char* kUpdateServerKey = "UPDATE_SERVER";
inline constexpr const char* kUpdateCaFileKey = "UPDATE_CA_FILE";
inline constexpr const char* kUpdateServerEnv = "Q417_UPDATE_SERVER";
inline constexpr const char* kUpdateCaFileEnv = "Q417_UPDATE_CA_FILE";

// Empty when url is an acceptable server base address: "https://", a host (name, IPv4 or
// [IPv6]) with an optional port 1-65535, a path ending in "/api/", no user info, query, fragment,
// white space or control characters. Otherwise one line saying what is wrong.
std::string ServerUrlProblem(std::string_view url);

struct UpdateConfig {
    std::string server;  // empty: no server is set
    std::string caFile;  // empty: the system's trust store
    // Set when the configured server or CA file cannot be used: the message to show. The
    // configuration then counts as unusable and no request is made.
    std::string problem;

    bool HasServer() const { return !server.empty(); }
    bool Usable() const { return HasServer() && problem.empty(); }
};

// Reads the environment and settings.ini. A server that fails ServerUrlProblem, or a CA file
// that cannot be read, leaves `problem` set (never a silent fallback to no verification).
UpdateConfig LoadUpdateConfig();

// Sets (a checked URL) or clears (nullopt) UPDATE_SERVER in settings.ini, keeping every other
// line. False with the reason when the URL is refused or the write fails; the file is then
// unchanged.
bool StoreUpdateServer(const std::optional<std::string>& url, std::string* error = nullptr);

}  // namespace q417
