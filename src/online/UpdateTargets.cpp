/*
 * Builds the list of update targets: one for each present device plus one for the program itself,
 * matched against a JSON table from the installed data folder. ParseUpdateTargets validates the
 * whole table and stops at the first bad row, naming the member; LoadUpdateTargets reads the file
 * and puts its path in front of any problem. BuildUpdateTargets copies a row's category, name,
 * kind and key onto each device whose vendor and product ids match. For the program target,
 * CurrentInstallKind and ProgramArchitecture make up the key's third text.
 */
#include "online/UpdateTargets.h"

#include "platform/UiThreadCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <limits>

#include "platform/FileIo.h"
#include "platform/Folders.h"
#include "profiles/CJsonFile.h"

namespace q417 {
namespace {

// A limit in bytes, which equals characters for the printable ASCII that GoodText allows.
inline constexpr std::size_t kMaxFieldChars = 64;

// Texts of the table go into a form value and onto the screen: printable ASCII, and no '_' in
// key texts, which would make two different keys read the same once joined.
bool GoodText(const Json::Value& v, bool keyText) {
    if (!v.isString()) {
        return false;
    }
    const std::string s = v.asString();
    if (s.empty() || s.size() > kMaxFieldChars) {
        return false;
    }
    for (unsigned char c : s) {
        // '&' and '=' also separate form fields, so a key text containing them could alter the
        // form body.
        if (c < 0x20 || c > 0x7E || (keyText && (c == '_' || c == '&' || c == '='))) {
            return false;
        }
    }
    return true;
}

// Accepts only JSON integers from 0 to INT_MAX, and refuses booleans explicitly.
bool GoodInt(const Json::Value& v, int& out) {
    if (!v.isInt() || v.isBool()) {
        return false;
    }
    if (v.asInt() < 0) {
        return false;
    }
    out = v.asInt();
    return true;
}

// "0x4A1D" or 18973.
bool GoodId(const Json::Value& v, std::uint16_t& out) {
    if (v.isString()) {
        std::string s = v.asString();
        if (s.size() < 3 || s.size() > 6 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) {
            return false;
        }
        unsigned value = 0;
        auto [p, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), value, 16);
        if (ec != std::errc{} || p != s.data() + s.size() || value > 0xFFFF) {
            return false;
        }
        out = static_cast<std::uint16_t>(value);
        return true;
    }
    int value = 0;
    if (!GoodInt(v, value) || value > 0xFFFF) {
        return false;
    }
    out = static_cast<std::uint16_t>(value);
    return true;
}

// Reads one row; the first fault names the member.
bool ReadRow(const Json::Value& item, bool application, UpdateTargetRow& row, std::string& why) {
    if (!item.isObject()) {
        why = "not an object";
        return false;
    }
    if (!GoodText(item["category"], false)) {
        why = "\"category\" is not a text of 1-64 printable characters";
        return false;
    }
    if (!GoodText(item["name"], false)) {
        why = "\"name\" is not a text of 1-64 printable characters";
        return false;
    }
    row.category = item["category"].asString();
    row.name = item["name"].asString();
    // Device rows need ids and a kind; the application row is recognised only by the category
    // "ALL", which device rows may not use.
    if (!application) {
        if (!GoodId(item["vendorId"], row.vendorId) || !GoodId(item["productId"], row.productId)) {
            why = "\"vendorId\" or \"productId\" is not a 16-bit number";
            return false;
        }
        if (!GoodInt(item["kind"], row.kind) || row.kind > 255) {
            why = "\"kind\" is not a number 0-255";
            return false;
        }
        if (row.category == "ALL") {
            why = "a device may not use the application's category \"ALL\"";
            return false;
        }
    } else if (row.category != "ALL") {
        why = "the application's category must be \"ALL\"";
        return false;
    }
    const Json::Value& key = item["key"];
    // The application's key is [text1, number1, text2, number2]; a device key has text3 before
    // number2.
    const Json::ArrayIndex fields = application ? 4 : 5;
    if (!key.isArray() || key.size() != fields) {
        why = application ? "\"key\" is not [text, number, text, number]"
                          : "\"key\" is not [text, number, text, text, number]";
        return false;
    }
    UpdateKey& k = row.key;
    // Fields are copied only after their checks pass, but on failure the row may already hold its
    // category and name.
    bool ok = GoodText(key[0], true) && GoodInt(key[1], k.number1) && GoodText(key[2], true);
    if (ok) {
        k.text1 = key[0].asString();
        k.text2 = key[2].asString();
        if (application) {
            ok = GoodInt(key[3], k.number2);
        } else {
            ok = GoodText(key[3], true) && GoodInt(key[4], k.number2);
            if (ok) {
                k.text3 = key[3].asString();
            }
        }
    }
    if (!ok) {
        why = "a member of \"key\" has the wrong type or is out of range";
        return false;
    }
    return true;
}

}  // namespace

const char* InstallKindName(InstallKind kind) {
    switch (kind) {
        case InstallKind::AppImage:
            return "appimage";
        case InstallKind::Deb:
            return "deb";
        case InstallKind::Other:
            break;
    }
    return "other";
}

InstallKind CurrentInstallKind() {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    // The Debian package's tree carries a mark written when it was packaged.
    FileReadResult mark = ReadWholeFile(DataFolder() + "install-kind", 64);
    // At most 64 bytes are read, and any content starting with "deb" counts. The mark takes
    // priority over $APPIMAGE.
    if (mark.status == ReadStatus::Ok && mark.data.starts_with("deb")) {
        return InstallKind::Deb;
    }
    if (const char* image = std::getenv("APPIMAGE"); image && *image == '/') {
        struct stat st {};
        // stat follows links, so a link to a regular, writable image also counts as an AppImage
        // install.
        if (::stat(image, &st) == 0 && S_ISREG(st.st_mode) && ::access(image, W_OK) == 0) {
            return InstallKind::AppImage;
        }
    }
    return InstallKind::Other;
}

// Names this build's architecture for the program's key; other machines get "unknown".
const char* ProgramArchitecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7l";
#else
    return "unknown";
#endif
}

// Joins the five key fields with '_': "X", 3, "Y", "appimage-x86_64", 7 gives
// "X_3_Y_appimage-x86_64_7". No key gives "NULL".
std::string ApplicationKey(const std::optional<UpdateKey>& key) {
    if (!key) {
        return "NULL";
    }
    return key->text1 + "_" + std::to_string(key->number1) + "_" + key->text2 + "_" + key->text3 +
           "_" + std::to_string(key->number2);
}

TargetTableLoad ParseUpdateTargets(std::string_view json) {
    TargetTableLoad load;
    Json::Value root;
    std::string errors;
    Json::CharReaderBuilder builder;
    bool parsed = false;
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        parsed = reader->parse(json.data(), json.data() + json.size(), &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (!parsed || !root.isObject()) {
        load.problem = "not a JSON object";
        return load;
    }
    UpdateTargetTable table;
    std::string why;
    // The application row is required; the table fails without it.
    if (!ReadRow(root["application"], true, table.application, why)) {
        load.problem = "\"application\": " + why;
        return load;
    }
    const Json::Value& devices = root["devices"];
    if (!devices.isArray()) {
        load.problem = "\"devices\" is not an array";
        return load;
    }
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
        UpdateTargetRow row;
        if (!ReadRow(devices[i], false, row, why)) {
            load.problem = "\"devices\"[" + std::to_string(i) + "]: " + why;
            return load;
        }
        // Checked against every earlier row, so two rows for one vendor and product pair make the
        // whole table unusable.
        for (const UpdateTargetRow& other : table.devices) {
            if (other.vendorId == row.vendorId && other.productId == row.productId) {
                load.problem =
                    "\"devices\"[" + std::to_string(i) + "]: a second row for one product";
                return load;
            }
        }
        table.devices.push_back(std::move(row));
    }
    // table is set only when every row passed, and problem stays empty in that case.
    load.table = std::move(table);
    return load;
}

TargetTableLoad LoadUpdateTargets() {
    UiThreadFileAccess uiThreadFiles;  // a small file kept where it is used
    const std::string path = DefaultDataFolder() + kUpdateTargetsFile;
    // A table larger than 1 MiB is not read in full and is reported as unreadable or fails to
    // parse, depending on ReadWholeFile.
    FileReadResult read = ReadWholeFile(path, 1024 * 1024);
    TargetTableLoad load;
    if (read.status != ReadStatus::Ok) {
        load.problem =
            path + ": " + (read.status == ReadStatus::Missing ? "missing" : "unreadable");
        return load;
    }
    load = ParseUpdateTargets(read.data);
    if (!load.table) {
        // A file of the installed tree: reported, never used and never rewritten by us.
        load.problem = path + ": " + load.problem;
    }
    return load;
}

// "2.10.1" gives 2101. An empty text, lone dots or any other character give nullopt, as does a
// value beyond 64 bits.
std::optional<std::uint64_t> DecimalVersion(std::string_view dotted) {
    std::string digits;
    for (char c : dotted) {
        if (c == '.') {
            continue;
        }
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        digits += c;
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (ec != std::errc{} || p != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<UpdateTarget> BuildUpdateTargets(const UpdateTargetTable& table,
                                             const std::vector<PresentDevice>& devices,
                                             InstallKind installKind,
                                             std::string_view programVersion) {
    std::vector<UpdateTarget> targets;
    for (const PresentDevice& d : devices) {
        UpdateTarget t;
        // Device versions are formatted and parsed in hexadecimal.
        t.hexVersion = true;
        t.version = d.version;
        t.deviceEntry = d.entry;
        t.name = d.name;
        t.kind = d.kind;
        // The first row with matching ids wins. An unmatched device keeps its own name and kind,
        // gets the category "DEVICE" and has no key.
        for (const UpdateTargetRow& row : table.devices) {
            if (row.vendorId == d.vendorId && row.productId == d.productId) {
                t.kind = row.kind;
                t.category = row.category;
                t.name = row.name;
                t.key = row.key;
                break;
            }
        }
        // A device reached through a receiver is always kind 2, even when the table gives another
        // kind.
        if (d.throughReceiver) {
            t.kind = 2;
        }
        if (t.category.empty()) {
            t.category = "DEVICE";
        }
        targets.push_back(std::move(t));
    }
    UpdateTarget app;
    app.hexVersion = false;
    app.category = "ALL";
    app.name = table.application.name;
    app.versionText = std::string(programVersion);
    // A program version that is not dotted decimal becomes 0, so any server version above 0 reads
    // as newer.
    app.version = DecimalVersion(programVersion).value_or(0);
    UpdateKey key = table.application.key;
    // The server tells the builds apart by the third text: "appimage-x86_64", "deb-aarch64" ...
    key.text3 = std::string(InstallKindName(installKind)) + "-" + ProgramArchitecture();
    app.key = key;
    targets.push_back(std::move(app));
    return targets;
}

}  // namespace q417
