#pragma once
// The components that can be updated: every present device and the application. What the server
// needs to tell them apart (the application key) comes from the default data folder's
// "UpdateTargets.json":
//
//   { "application": { "category": "ALL", "name": "Q417",
//                      "key": ["Q417", 1, "Linux", 0] },
//     "devices": [ { "vendorId": "0x4A1D", "productId": "0x7101", "kind": 1,
//                    "category": "Mouse", "name": "Q417 Mouse",
//                    "key": ["Q417M", 1, "CABLE", "MOUSE", 1] }, ... ] }
//
// A device key has three texts and two integers (text, integer, text, text, integer). The
// application's key gives four of them (text, integer, text, integer); its third text is the
// install kind and architecture ("appimage-x86_64"), so the server can answer with the matching
// file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q417 {

inline constexpr const char* kUpdateTargetsFile = "UpdateTargets.json";

// How this build of the program is installed; decides how the application updates itself.
enum class InstallKind { Other, AppImage, Deb };
const char* InstallKindName(InstallKind kind);  // "other", "appimage", "deb"
// The build's kind: Deb for a package build; AppImage when $APPIMAGE names a writable regular
// file; Other otherwise.
InstallKind CurrentInstallKind();
// The architecture the server is told ("x86_64", "aarch64", ...).
const char* ProgramArchitecture();

struct UpdateKey {
    std::string text1;
    int number1 = 0;
    std::string text2;
    std::string text3;
    int number2 = 0;
};
// "%s_%d_%s_%s_%d"; "NULL" for a target without key data.
std::string ApplicationKey(const std::optional<UpdateKey>& key);

// One row of the table.
struct UpdateTargetRow {
    std::uint16_t vendorId = 0;  // devices only
    std::uint16_t productId = 0;
    int kind = 0;
    std::string category;
    std::string name;
    UpdateKey key;
};

struct UpdateTargetTable {
    UpdateTargetRow application;
    std::vector<UpdateTargetRow> devices;
};

struct TargetTableLoad {
    std::optional<UpdateTargetTable> table;  // nullopt when the file is unusable
    std::string problem;                     // why; the file was kept aside when it was damaged
};
// Validates every member (types, ranges, texts of 1-64 printable characters without '_'
// ambiguity) and refuses the whole file on the first fault.
TargetTableLoad ParseUpdateTargets(std::string_view json);
// The default data folder's file. A file that exists but fails to parse is reported, never used.
TargetTableLoad LoadUpdateTargets();

// A device present now, as the device manager sees it.
struct PresentDevice {
    int entry = -1;  // the selector entry
    int kind = 0;    // the device kind (1 keyboard, 3 pad, 7 headset, 0 mouse ...)
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;  // of the command interface in use (the receiver's through one)
    std::uint16_t version = 0;    // bcdDevice of that interface
    bool throughReceiver = false;
    std::string name;  // the entry's name
};

// One updatable component.
struct UpdateTarget {
    bool hexVersion = true;  // firmware number, compared and shown in hexadecimal
    int kind = 0;            // 2: through the receiver
    std::uint64_t version = 0;
    std::string category;  // "ALL" for the application
    std::string name;
    std::string versionText;  // the application's version as shown ("1.0.2")
    std::optional<UpdateKey> key;
    int deviceEntry = -1;  // -1 for the application
    bool IsApplication() const { return category == "ALL"; }
};

// The project version with its dots removed, read as a decimal number (1.0.2 -> 102);
// nullopt when the text is not digits and dots.
std::optional<std::uint64_t> DecimalVersion(std::string_view dotted);

// One target per present device (a row of the table matching its vendor and product, or a
// target without key data named after the device), then the application's.
std::vector<UpdateTarget> BuildUpdateTargets(const UpdateTargetTable& table,
                                             const std::vector<PresentDevice>& devices,
                                             InstallKind installKind,
                                             std::string_view programVersion);

}  // namespace q417
