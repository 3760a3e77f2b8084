/*
 * Turns the HTTP result of one update check into an UpdateAnswer, and formats the version texts
 * sent and shown for a target. InterpretReply starts from DefaultAnswer and rejects non-Ok
 * outcomes, replies that are not JSON objects, a missing or non-string "version" and ill-typed
 * optional members. Only then does it fill the answer. Every rejection goes through Failed, which
 * marks the answer failed and sets its status to up to date. Versions are compared as integers
 * from ParseServerVersion, and each server text shown on screen passes through PlainDisplayText
 * first.
 */
#include "online/UpdateReply.h"

#include <json/json.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>

namespace q417 {
namespace {

// The cap counts characters, meaning whole UTF-8 sequences, not bytes, so up to 256 bytes can come
// out.
inline constexpr std::size_t kMaxShownChars = 64;

// Lower-case hexadecimal padded with zeros to at least width digits: 0x1A gives "001a" with width
// 4 and "1a" with width 1.
std::string Hex(std::uint64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llx", width, static_cast<unsigned long long>(v));
    return buf;
}

// Takes the answer by value so that the default name and current text stay filled for display. The
// status is reset so that a failed check never reads as an update.
UpdateAnswer Failed(UpdateAnswer answer, std::string why) {
    answer.failed = true;
    answer.failure = std::move(why);
    answer.status = kAnswerUpToDate;
    return answer;
}

// A member that must be a text when present.
bool OptionalText(const Json::Value& root, const char* name, std::string& out) {
    // An absent member reads as null through operator[], so a missing member and an explicit null
    // are both accepted and leave out untouched.
    const Json::Value& v = root[name];
    if (v.isNull()) {
        return true;
    }
    if (!v.isString()) {
        return false;
    }
    out = v.asString();
    return true;
}

// Exactly 64 hex digits of either case are accepted; the caller folds the case.
bool IsHex64(const std::string& s) {
    if (s.size() != 64) {
        return false;
    }
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string VersionField(const UpdateTarget& target) {
    // Firmware version 0x1A goes into the form as "1a"; the application's 103 goes in as "103".
    return target.hexVersion ? Hex(target.version, 1) : std::to_string(target.version);
}

std::string CurrentVersionText(const UpdateTarget& target) {
    // Firmware version 0x1A shows as "V001a"; an application with no version text and version 103
    // shows as "V0103".
    if (target.hexVersion) {
        return "V" + Hex(target.version, 4);
    }
    if (!target.versionText.empty()) {
        return "V" + PlainDisplayText(target.versionText);
    }
    return "V0" + std::to_string(target.version);
}

UpdateAnswer DefaultAnswer(const UpdateTarget& target) {
    UpdateAnswer a;
    a.status = kAnswerUpToDate;
    // The program's row is named after the program (the table's name); "AP" only without one.
    a.name = PlainDisplayText(target.name);
    if (a.name.empty()) {
        // A device target without a table name falls back to its category, for example "DEVICE".
        a.name = target.IsApplication() ? "AP" : target.category;
    }
    a.currentText = CurrentVersionText(target);
    return a;
}

std::optional<std::uint64_t> ParseServerVersion(const UpdateTarget& target, std::string_view text) {
    std::string digits;
    for (char c : text) {
        // A dotted version ("1.0.3") reads as our own does: the dots removed.
        if (c == '.' && !target.hexVersion) {
            continue;
        }
        // Any other character, including a sign or a space, makes the whole text not a version;
        // for firmware, a dot is such a character.
        const bool ok = target.hexVersion ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                          : (c >= '0' && c <= '9');
        if (!ok) {
            return std::nullopt;
        }
        digits += c;
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // "1.0.3" becomes the digits "103" and the value 103; firmware "1A2" becomes 418.
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   target.hexVersion ? 16 : 10);
    if (ec != std::errc{} || p != digits.data() + digits.size()) {
        return std::nullopt;  // above 64 bits
    }
    return value;
}

std::string PlainDisplayText(std::string_view text) {
    std::string out;
    std::size_t chars = 0;
    // Walks the text byte by byte and stops at 64 kept characters. Each kept ASCII byte or whole
    // sequence counts once; dropped bytes are not counted.
    for (std::size_t i = 0; i < text.size() && chars < kMaxShownChars;) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        // The expected length comes from the lead byte; 0x80 to 0xC1 cannot start a sequence and
        // are skipped one byte at a time.
        if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0x80) {
            ++i;  // a stray continuation or an invalid lead byte
            continue;
        }
        if (len == 1) {
            // Drops C0 controls below 0x20 and DEL, so tab and newline are removed too.
            if (c >= 0x20 && c != 0x7F) {
                out += static_cast<char>(c);
                ++chars;
            }
            ++i;
            continue;
        }
        // A truncated or broken sequence loses only its lead byte, and the following bytes are
        // then judged on their own.
        bool whole = i + len <= text.size();
        for (std::size_t k = 1; whole && k < len; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!whole) {
            ++i;
            continue;
        }
        // C1 controls (U+0080-U+009F) are controls too.
        const bool c1 = len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (!c1) {
            out.append(text.substr(i, len));
            ++chars;
        }
        i += len;
    }
    return out;
}

UpdateAnswer InterpretReply(const UpdateTarget& target, const HttpResult& result) {
    UpdateAnswer answer = DefaultAnswer(target);
    // Only HttpOutcome::Ok goes on to parsing. An HTTP error, an oversized reply or a transport
    // failure becomes a failure, never up to date.
    switch (result.outcome) {
        case HttpOutcome::Ok:
            break;
        case HttpOutcome::HttpStatus:
            return Failed(std::move(answer),
                          "the server answered HTTP " + std::to_string(result.status));
        case HttpOutcome::TooLarge:
            return Failed(std::move(answer), "the server's reply is too large");
        default:
            return Failed(std::move(answer), result.message.empty()
                                                 ? HttpOutcomeName(result.outcome)
                                                 : result.message);
    }
    Json::Value root;
    std::string errors;
    bool parsed = false;
    // The reader may throw on malformed input; the catch turns that into an ordinary parse
    // failure.
    try {
        Json::CharReaderBuilder builder;
        // A duplicate key is a parse error, so a reply cannot carry two "version" members.
        builder["rejectDupKeys"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        parsed = reader->parse(result.body.data(), result.body.data() + result.body.size(), &root,
                               &errors);
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (!parsed || !root.isObject()) {
        return Failed(std::move(answer), "the server's reply is not a JSON object");
    }
    const Json::Value& version = root["version"];
    if (!version.isString()) {
        return Failed(std::move(answer), "the server's reply has no version text");
    }
    const std::optional<std::uint64_t> server = ParseServerVersion(target, version.asString());
    if (!server) {
        return Failed(std::move(answer), "the server's version is not a number");
    }
    std::string name;
    std::string versionName;
    std::string path;
    std::string sha;
    if (!OptionalText(root, "name", name) || !OptionalText(root, "version_name", versionName) ||
        !OptionalText(root, "path", path) || !OptionalText(root, "sha256", sha)) {
        return Failed(std::move(answer), "a member of the server's reply has the wrong type");
    }
    const Json::Value& deviceId = root["device_id"];
    if (!deviceId.isNull()) {
        // Booleans are refused explicitly. An integral value above the int64 range is accepted but
        // stored as 0.
        if (!deviceId.isIntegral() || deviceId.isBool()) {
            return Failed(std::move(answer), "\"device_id\" is not a number");
        }
        answer.deviceId = deviceId.isInt64() ? deviceId.asInt64() : 0;
    }
    const Json::Value& size = root["size"];
    if (!size.isNull()) {
        // Negative, fractional and boolean sizes all fail here.
        if (!size.isUInt64() || size.isBool()) {
            return Failed(std::move(answer), "\"size\" is not a byte count");
        }
        answer.size = size.asUInt64();
    }
    if (!sha.empty()) {
        if (!IsHex64(sha)) {
            return Failed(std::move(answer), "\"sha256\" is not a SHA-256 hash");
        }
        // Folded to lower case, so digits written A-F and a-f give one stored form.
        for (char& c : sha) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        answer.sha256 = sha;
    }
    answer.serverVersion = *server;
    // A reply without a name still says whether there is an update; the name defaults.
    if (!name.empty()) {
        std::string shown = PlainDisplayText(name);
        if (!shown.empty()) {
            answer.name = std::move(shown);
        }
    }
    answer.versionName = PlainDisplayText(versionName);
    // Firmware shows the server's own version text after "V". The application shows the cleaned
    // version_name, or "V" plus the version text when that name is empty.
    answer.latestText =
        target.hexVersion ? "V" + PlainDisplayText(version.asString()) : answer.versionName;
    if (!target.hexVersion && answer.latestText.empty()) {
        answer.latestText = "V" + PlainDisplayText(version.asString());
    }
    answer.path = path;
    // Only a strictly newer version is an update. Current 103 against "1.0.4" (104) gives
    // kAnswerUpdate; against "1.0.3" the answer is up to date.
    answer.status = target.version < *server ? kAnswerUpdate : kAnswerUpToDate;
    // The failed answer still carries every parsed field, including the server version.
    if (answer.status == kAnswerUpdate && answer.path.empty()) {
        return Failed(std::move(answer), "the server offers an update without a download address");
    }
    return answer;
}

}  // namespace q417
