/*
 * Decides whether an update server address and a CA bundle can be used, and loads and stores them.
 * ServerUrlProblem checks a URL in layers: first character and scheme checks on the whole string,
 * then AuthorityProblem (a bracketed IPv6 address or a host name, then an optional port) and
 * PathProblem on what follows the scheme. Each layer returns an empty string on success or a
 * single message, and the first message wins. LoadUpdateConfig takes each value from the
 * environment before settings.ini, runs the matching check, and gathers the failures into
 * config.problem, each with its source. StoreUpdateServer runs the same URL check before any
 * write.
 */
#include "online/UpdateConfig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/SettingsStore.h"

namespace q417 {
namespace {

constexpr std::string_view kScheme = "https://";
constexpr std::string_view kApiSuffix = "/api/";

bool IsAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Returns empty when text parses as an address of the given family. The buffer is sized for IPv6,
// which also holds an IPv4 result.
std::string IpProblem(std::string_view text, int family) {
    // inet_pton wants a terminated string; an IPv6 zone ("%eth0") is not accepted.
    const std::string copy(text);
    unsigned char buffer[sizeof(in6_addr)];
    if (::inet_pton(family, copy.c_str(), buffer) != 1) {
        return family == AF_INET6 ? "\"" + copy + "\" is not an IPv6 address"
                                  : "\"" + copy + "\" is not an IPv4 address";
    }
    return {};
}

// A DNS name of letters, digits and hyphens, or a dotted IPv4 address. A name whose last label
// is numeric would be read as an IPv4 address by URL parsers, so it must be one.
std::string HostNameProblem(std::string_view host) {
    if (host.empty()) {
        return "no host name";
    }
    if (host.size() > 253) {
        return "the host name is longer than 253 characters";
    }
    std::string_view lastLabel;
    std::size_t start = 0;
    // Walks the dot-separated labels, and the last label (no dot after it) ends the loop. "a..b",
    // ".a" and "a." each meet an empty label and are refused.
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view label = host.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty()) {
            return "the host name has an empty label";
        }
        if (label.size() > 63) {
            return "a label of the host name is longer than 63 characters";
        }
        for (char c : label) {
            if (!IsAlpha(c) && !IsDigit(c) && c != '-') {
                return std::string("the host name holds the character '") + c + "'";
            }
        }
        if (label.front() == '-' || label.back() == '-') {
            return "a label of the host name starts or ends with '-'";
        }
        lastLabel = label;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    bool numeric = true;
    for (char c : lastLabel) {
        numeric = numeric && IsDigit(c);
    }
    return numeric ? IpProblem(host, AF_INET) : std::string();
}

std::string PortProblem(std::string_view port) {
    if (port.empty()) {
        return "an empty port after ':'";
    }
    unsigned long value = 0;
    for (char c : port) {
        if (!IsDigit(c)) {
            return "the port \"" + std::string(port) + "\" is not a number";
        }
        // The limit is tested after every digit, so a long run of digits stops at the first value
        // above 65535 and cannot overflow. "70000" fails at its fifth digit, and leading zeros are
        // accepted ("0080" is port 80).
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) {
            return "the port " + std::string(port) + " is above 65535";
        }
    }
    if (value == 0) {
        return "the port 0 cannot be used";
    }
    return {};
}

std::string AuthorityProblem(std::string_view authority) {
    std::string_view port;
    bool hasPort = false;
    // A leading '[' selects the IPv6 form: the address lies between the brackets, and only ":port"
    // may follow the ']'.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return "an IPv6 address without its closing ']'";
        }
        if (std::string problem = IpProblem(authority.substr(1, close - 1), AF_INET6);
            !problem.empty()) {
            return problem;
        }
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return "characters after the IPv6 address";
            }
            hasPort = true;
            port = rest.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        if (std::string problem = HostNameProblem(authority.substr(0, colon)); !problem.empty()) {
            return problem;
        }
        if (colon != std::string_view::npos) {
            hasPort = true;
            port = authority.substr(colon + 1);
        }
    }
    return hasPort ? PortProblem(port) : std::string();
}

// The path: RFC 3986 path characters with well-formed %XX escapes, no "." or ".." segment (they
// would be folded away and point somewhere else than written).
std::string PathProblem(std::string_view path) {
    constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:/";
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '%') {
            // A '%' needs two hex digits after it. In "/a%2" the '%' is at index 2 and i + 2
            // equals the size, so it is refused; a valid escape is skipped as a whole.
            if (i + 2 >= path.size() || !IsHex(path[i + 1]) || !IsHex(path[i + 2])) {
                return "a '%' that does not start a %XX escape";
            }
            i += 2;
        } else if (!IsAlpha(c) && !IsDigit(c) && kAllowed.find(c) == std::string_view::npos) {
            return std::string("the path holds the character '") + c + "'";
        }
    }
    // The path always starts with the '/' that ServerUrlProblem split on, so segments are read
    // from index 1, each up to the next '/' or the end. "/api/../x/api/" is refused for its ".."
    // segment.
    std::size_t start = 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") {
            return "the path holds a \".\" or \"..\" segment";
        }
        start = end + 1;
    }
    // Example: "/v1/api/" passes, and "/api" fails because it is shorter than "/api/".
    if (path.size() < kApiSuffix.size() ||
        path.substr(path.size() - kApiSuffix.size()) != kApiSuffix) {
        return "the path does not end in \"/api/\"";
    }
    return {};
}

// An unset variable and an empty one both give an empty string, and LoadUpdateConfig treats both
// as not set.
std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Empty when path names a regular file this process can open for reading.
std::string CaFileProblem(const std::string& path) {
    // The file is opened rather than only stat'ed so that read permission is tested. O_NONBLOCK
    // keeps the open of a FIFO from waiting for a writer, and the fstat then rejects the FIFO as
    // not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return "cannot read \"" + path + "\": " + std::strerror(errno);
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        return "\"" + path + "\" is not a regular file";
    }
    return {};
}

// Joins the messages with "; ", so a bad server and a bad CA file both appear in the one message
// shown.
void AddProblem(std::string& problems, const std::string& problem) {
    if (!problems.empty()) {
        problems += "; ";
    }
    problems += problem;
}

}  // namespace

std::string ServerUrlProblem(std::string_view url) {
    if (url.empty()) {
        return "the address is empty";
    }
    // This check runs first, so every later check sees only printable ASCII. Each byte is cast to
    // unsigned so that bytes of 0x80 and above compare as large values rather than negative ones.
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            return "the address holds white space or a control character";
        }
        if (byte >= 0x80) {
            return "the address holds a non-ASCII character (write a host name in its xn-- form)";
        }
    }
    if (!StartsWithNoCase(url, kScheme)) {
        return "the address does not start with \"https://\"";
    }
    if (url.find('@') != std::string_view::npos) {
        return "the address holds user information ('@')";
    }
    if (url.find('?') != std::string_view::npos) {
        return "the address holds a query ('?')";
    }
    if (url.find('#') != std::string_view::npos) {
        return "the address holds a fragment ('#')";
    }
    if (url.find('\\') != std::string_view::npos) {
        return "the address holds a '\\'";
    }
    const std::string_view rest = url.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return "the address has no path (it must end in \"/api/\")";
    }
    if (std::string problem = AuthorityProblem(rest.substr(0, slash)); !problem.empty()) {
        return problem;
    }
    return PathProblem(rest.substr(slash));
}

UpdateConfig LoadUpdateConfig() {
    UpdateConfig config;
    const std::string settingsPath = SettingsStore::FilePath();

    // An empty value counts as not set: that is how StoreUpdateServer clears the key.
    std::string source;
    // The environment wins over settings.ini. source records which of them supplied the value, so
    // a message names where to fix it, such as "Q417_UPDATE_SERVER: the port 0 cannot be used".
    if (std::string env = Getenv(kUpdateServerEnv); !env.empty()) {
        config.server = std::move(env);
        source = kUpdateServerEnv;
    } else if (std::optional<std::string> stored = SettingsStore::Read(kUpdateServerKey)) {
        config.server = std::move(*stored);
        source = std::string(kUpdateServerKey) + " in " + settingsPath;
    }
    // A stored empty value leaves server empty, so no check runs and the config simply has no
    // server.
    if (config.HasServer()) {
        if (std::string problem = ServerUrlProblem(config.server); !problem.empty()) {
            AddProblem(config.problem, source + ": " + problem);
        }
    }

    // source is reused for the CA file. It is overwritten only when a CA file value is found and
    // is read only when caFile is non-empty, so the server's source never labels a CA message.
    if (std::string env = Getenv(kUpdateCaFileEnv); !env.empty()) {
        config.caFile = std::move(env);
        source = kUpdateCaFileEnv;
    } else if (std::optional<std::string> stored = SettingsStore::Read(kUpdateCaFileKey)) {
        config.caFile = std::move(*stored);
        source = std::string(kUpdateCaFileKey) + " in " + settingsPath;
    }
    if (!config.caFile.empty()) {
        if (std::string problem = CaFileProblem(config.caFile); !problem.empty()) {
            AddProblem(config.problem, source + ": " + problem);
        }
    }
    return config;
}

bool StoreUpdateServer(const std::optional<std::string>& url, std::string* error) {
    if (url) {
        // The URL is checked before SettingsStore::Write is reached, so a refused address never
        // touches the file, and error gets the key and the reason.
        if (std::string problem = ServerUrlProblem(*url); !problem.empty()) {
            if (error != nullptr) {
                *error = std::string(kUpdateServerKey) + ": " + problem;
            }
            return false;
        }
        return SettingsStore::Write(kUpdateServerKey, *url, error);
    }
    // The store cannot remove a key; an empty value reads as "not set". A file without the key
    // is left alone.
    std::optional<std::string> stored = SettingsStore::Read(kUpdateServerKey);
    // A key that is already empty also needs no write, and the call returns true.
    if (!stored || stored->empty()) {
        return true;
    }
    return SettingsStore::Write(kUpdateServerKey, "", error);
}

}  // namespace q417
