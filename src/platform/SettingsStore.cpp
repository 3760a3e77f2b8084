/*
 * Keeps one-line key=value settings in a file inside a per-user folder, and stores the language id
 * through them. Folder picks the folder in this order: a redirect from SetFolderRedirect, then
 * Q417_CONFIG_HOME, then a Q417 folder under XDG_CONFIG_HOME or under HOME/.config. Only lines
 * before the first section header count: Read stops at that header. Write replaces the first
 * matching line or inserts a new one just above the header, keeping every other line. Write reads
 * the whole file, edits its lines and hands the text to WriteFileAtomically.
 */
#include "platform/SettingsStore.h"

#include "platform/UiThreadCheck.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/FileIo.h"
#include "platform/Folders.h"
#include "platform/LanguageList.h"

namespace q417 {
namespace {

std::mutex& RedirectMutex() {
    static std::mutex m;
    return m;
}

// An engaged but empty redirect counts as no redirect in Folder.
std::optional<std::string>& Redirect() {
    static std::optional<std::string> folder;
    return folder;
}

std::string ConfigBase() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only absolute paths count: an empty or relative XDG_CONFIG_HOME falls back to HOME, and then
    // to /tmp, each followed by ".config/".
    if (xdg != nullptr && xdg[0] == '/') {
        return WithTrailingSlash(xdg);
    }
    const char* home = std::getenv("HOME");
    return WithTrailingSlash(home != nullptr && home[0] == '/' ? home : "/tmp") + ".config/";
}

// Letters, digits, '_' and '.' only, so a key can never hold '=', blanks, '[' or a line break that
// would confuse ValueOf or IsSection.
bool ValidKey(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    // Trailing '\r' is also trimmed, so files with CRLF line endings read the same.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// "a\n\nb" gives {"a", "", "b"}; a final '\n' adds no empty line, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool IsSection(std::string_view line) {
    line = Trim(line);
    // Any line starting with '[' once blanks are trimmed counts as a section header.
    return !line.empty() && line.front() == '[';
}

// The value when line is "key=value" for this key.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view key) {
    // The line splits at the first '=', so "k = a=b" has key "k" and value "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)) != key) {
        return std::nullopt;
    }
    return Trim(line.substr(eq + 1));
}

}  // namespace

std::string SettingsStore::Folder() {
    {
        std::lock_guard lock(RedirectMutex());
        // The lock covers only the redirect; getenv and the fallback run outside it.
        if (Redirect() && !Redirect()->empty()) {
            return WithTrailingSlash(*Redirect());
        }
    }
    const char* env = std::getenv("Q417_CONFIG_HOME");
    if (env != nullptr && *env != '\0') {
        return WithTrailingSlash(env);
    }
    return ConfigBase() + "Q417/";
}

std::string SettingsStore::FilePath() {
    return Folder() + kSettingsFileName;
}

void SettingsStore::SetFolderRedirect(std::optional<std::string> folder) {
    std::lock_guard lock(RedirectMutex());
    Redirect() = std::move(folder);
}

std::optional<std::string> SettingsStore::Read(std::string_view key) {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    FileReadResult read = ReadWholeFile(FilePath());
    // A missing or unreadable file gives nullopt, just as an absent key does.
    if (read.status != ReadStatus::Ok || !ValidKey(key)) {
        return std::nullopt;
    }
    for (const std::string& line : SplitLines(read.data)) {
        if (IsSection(line)) {
            // The first matching line wins; later duplicates are never read.
            break;
        }
        if (auto value = ValueOf(line, key)) {
            return std::string(*value);
        }
    }
    return std::nullopt;
}

bool SettingsStore::Write(std::string_view key, std::string_view value, std::string* error) {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    // The explicit length 3 keeps the NUL in the set; the literal alone would end before it.
    if (!ValidKey(key) || value.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
        if (error != nullptr) {
            *error = "settings: a key or value that does not fit on one line";
        }
        return false;
    }
    const std::string folder = Folder();
    // 0700 gives only the owner access to any folder that gets created.
    if (!MakeFolders(folder, 0700)) {
        if (error != nullptr) {
            *error = "settings: cannot create " + folder;
        }
        return false;
    }
    const std::string path = folder + kSettingsFileName;
    FileReadResult read = ReadWholeFile(path);
    if (read.status != ReadStatus::Ok && read.status != ReadStatus::Missing) {
        // Rewriting a file we cannot read would lose the keys it holds.
        if (error != nullptr) {
            *error = "settings: cannot read " + path + ": " + read.error;
        }
        return false;
    }
    std::vector<std::string> lines = SplitLines(read.data);
    const std::string newLine = std::string(key) + "=" + std::string(value);
    bool replaced = false;
    // With no header, firstSection stays at lines.size() and the new line is appended. Example:
    // {"a=1", "[x]", "k=2"} with key k gives {"a=1", "k=v", "[x]", "k=2"}.
    std::size_t firstSection = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsSection(lines[i])) {
            firstSection = i;
            break;
        }
        if (ValueOf(lines[i], key)) {
            lines[i] = newLine;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(firstSection), newLine);
    }
    // Each line gets a '\n', so the file always ends with a newline.
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return WriteFileAtomically(path, text, error);
}

std::optional<int> SettingsStore::Language() {
    std::optional<std::string> text = Read(kLanguageKey);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    int value = 0;
    const char* end = text->data() + text->size();
    // The whole text must be consumed: "12abc" and "+5" are both rejected. Read has already
    // trimmed blanks.
    auto [stop, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || stop != end || value < 0 || value > kMaxLanguageId) {
        return std::nullopt;
    }
    return value;
}

bool SettingsStore::SetLanguage(int id, std::string* error) {
    // This is the same range that Language() accepts, so any id written here reads back.
    if (id < 0 || id > kMaxLanguageId) {
        if (error != nullptr) {
            *error = "settings: language id out of range";
        }
        return false;
    }
    return Write(kLanguageKey, std::to_string(id), error);
}

}  // namespace q417
