// keycode CODE...: what the key capture makes of an X11/Wayland keycode (Linux code + 8, as xev
// prints it), without any device: the hook record, the key table row and the macro event.
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/InputCommands.h"
#include "input/KeyTables.h"
#include "input/MacroEventRow.h"
#include "input/NativeKeyCodes.h"

namespace q417::cli {

namespace {

// Upper bound handed to ParseHexOrDecimal, matching the 0-65535 in the error text; codes below the
// XKB offset still parse here and are turned away by Describe.
constexpr int kMaxKeycode = 0xFFFF;

// One keycode traced through the tables: filled only by Describe, then read by ViewJson and
// PrintView, which both index kKeyCodeTable with row.
struct KeycodeView {
    int keycode = 0;
    std::uint32_t evdev = 0;
    KeyboardHookRecord record;
    std::size_t row = 0;
    MacroEvent event;  // the down event the recorder stores
};

// Prints 0x, then uppercase hex padded with zeros to at least width digits: Hex(0x1D, 2) gives
// 0x1D, Hex(0x5, 2) gives 0x05, and a wider value is not cut.
std::string Hex(std::uint32_t value, int width) {
    std::ostringstream os;
    os << "0x" << std::uppercase << std::hex << std::setw(width) << std::setfill('0') << value;
    return os.str();
}

// Gives nullopt for a keycode below the offset, where the unsigned subtraction would wrap, and for
// an evdev code that lacks either a hook record or a key table row.
std::optional<KeycodeView> Describe(int keycode) {
    if (keycode < static_cast<int>(kXkbKeycodeOffset)) {
        return std::nullopt;
    }
    KeycodeView v;
    v.keycode = keycode;
    // With the offset of 8 that the file's header names, keycode 38 becomes evdev 30.
    v.evdev = static_cast<std::uint32_t>(keycode) - kXkbKeycodeOffset;
    std::optional<KeyboardHookRecord> record = HookRecordOfEvdev(v.evdev);
    std::optional<std::size_t> row = ScanRowOfEvdev(v.evdev);
    if (!record || !row) {
        return std::nullopt;
    }
    v.record = *record;
    v.row = *row;
    // As the recorder stores a key: ordinary keys by usage, modifiers by their bit.
    const KeyTableRow& code = kKeyCodeTable[v.row];
    v.event.down = true;
    // A non-zero param2 marks an ordinary key and is stored as the button; zero marks a modifier
    // row, whose param1 is stored instead.
    if (code.param2 != 0) {
        v.event.type = kEventKey;
        v.event.button = code.param2;
    } else {
        v.event.type = kEventModifier;
        v.event.button = code.param1;
    }
    return v;
}

Json::Value ViewJson(const KeycodeView& v) {
    const std::string_view nameKey = kKeyCodeTable[v.row].nameKey;
    Json::Value j(Json::objectValue);
    j["keycode"] = v.keycode;
    j["evdev"] = v.evdev;
    j["scanCode"] = Hex(v.record.scanCode, 2);
    j["extended"] = v.record.Extended();
    j["virtualKey"] = Hex(v.record.virtualKey, 2);
    j["row"] = static_cast<Json::UInt>(v.row);
    j["nameKey"] = std::string(nameKey);
    j["name"] = EnglishKeyText(nameKey);
    Json::Value event(Json::objectValue);
    event["Type"] = v.event.type;
    event["Button"] = v.event.button;
    j["macroEvent"] = event;
    return j;
}

void PrintView(std::ostream& os, const KeycodeView& v) {
    const std::string_view nameKey = kKeyCodeTable[v.row].nameKey;
    os << "keycode " << v.keycode << ": evdev " << v.evdev << ", scan " << Hex(v.record.scanCode, 2)
       << (v.record.Extended() ? " extended" : "") << ", vk " << Hex(v.record.virtualKey, 2)
       << ", row " << v.row << ", " << nameKey << " (" << EnglishKeyText(nameKey)
       << "), records Type " << int{v.event.type} << " Button " << int{v.event.button} << '\n';
}

}  // namespace

// Parses every argument before any lookup, so a malformed one fails with the usage code before
// anything is described; then describes each code in argument order.
int RunKeycode(CliContext& ctx, CliArgs args) {
    if (args.empty()) {
        return ctx.Fail("keycode needs at least one keycode (as xev shows it)", kInputExitUsage);
    }
    std::vector<int> codes;
    for (const std::string& a : args) {
        std::optional<int> code = ParseHexOrDecimal(a, 0, kMaxKeycode);
        if (!code) {
            return ctx.Fail("keycode '" + a + "': not a number (0-65535, decimal or 0x hex)",
                            kInputExitUsage);
        }
        codes.push_back(*code);
    }
    std::vector<KeycodeView> views;
    std::string unknown;
    // Unknown codes are gathered rather than failing at the first, so one message names them all,
    // e.g. 5, 7; no key is printed when any code is unknown.
    for (int code : codes) {
        if (std::optional<KeycodeView> v = Describe(code)) {
            views.push_back(*v);
        } else {
            unknown += (unknown.empty() ? "" : ", ") + std::to_string(code);
        }
    }
    if (!unknown.empty()) {
        return ctx.Fail("keycode " + unknown + ": no key of the key tables", kInputExitFailed);
    }
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "keycode";
        Json::Value keys(Json::arrayValue);
        for (const KeycodeView& v : views) {
            keys.append(ViewJson(v));
        }
        doc["keys"] = keys;
        ctx.PrintJson(doc);
    } else {
        for (const KeycodeView& v : views) {
            PrintView(*ctx.out, v);
        }
    }
    return kInputExitOk;
}

}  // namespace q417::cli
