// q417ctl keys, assign and apply: the mouse's key assignments as the key page shows and edits them,
// and the apply action that writes the used macros and the key table. Also the helpers the macro
// and recoil commands share (finding the mouse, numbers, English texts, the progress line).
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliSession.h"
#include "cli/DeviceSelect.h"
#include "cli/DeviceViews.h"
#include "cli/HexFormat.h"
#include "cli/InputCommands.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "input/KeyAssignmentApply.h"
#include "input/KeyListText.h"
#include "input/KeyTables.h"
#include "transport/CommandResult.h"

namespace q417::cli {

// --- Shared helpers ------------------------------------------------------------------------------

std::optional<int> ParseHexOrDecimal(std::string_view text, int lo, int hi) {
    // The hex form needs at least one digit after "0x". "0x" alone takes the decimal path, and
    // from_chars stops at 'x', so stop != end rejects it. Example: "0x1f" gives 31, and "31" gives
    // 31. The value is parsed as long long and range-checked before it is narrowed to int.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    long long value = 0;
    auto [stop, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    if (begin == end || ec != std::errc() || stop != end || value < lo || value > hi) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

namespace {

// One row of the language-key table: the key as the key list names it, and its English text.
struct EnglishText {
    std::string_view key;
    std::string_view text;
};

// The language keys the mouse's key list can show. Keyboard key names are mostly the key's own
// name after the prefix; the ones that are not are listed here too.
constexpr std::array kEnglishTexts{
    EnglishText{"mouse_key_left", "Left button"},
    EnglishText{"mouse_key_middle", "Middle button"},
    EnglishText{"mouse_key_right", "Right button"},
    EnglishText{"mouse_key_back", "Back"},
    EnglishText{"mouse_key_forward", "Forward"},
    EnglishText{"mouse_key_DPI_loop", "DPI cycle"},
    EnglishText{"mouse_key_DPI_add", "DPI up"},
    EnglishText{"mouse_key_DPI_sub", "DPI down"},
    EnglishText{"mouse_key_M8_key", "M8 key"},
    EnglishText{"mouse_key_fire_key", "Fire key"},
    EnglishText{"mouse_key_left_Swing", "Tilt left"},
    EnglishText{"mouse_key_right_Swing", "Tilt right"},
    EnglishText{"mouse_key_up_Swing", "Scroll up"},
    EnglishText{"mouse_key_down_Swing", "Scroll down"},
    EnglishText{"mouse_key_report_loop", "Report rate cycle"},
    EnglishText{"mouse_key_DPI_shift", "DPI shift"},
    EnglishText{"mouse_key_smart_key", "Smart key"},
    EnglishText{"show_window", "Show window"},
    EnglishText{"close_text", "Disabled"},
    EnglishText{"media_text", "Media player"},
    EnglishText{"media_play", "Play/Pause"},
    EnglishText{"media_stop", "Stop"},
    EnglishText{"media_prev", "Previous track"},
    EnglishText{"media_next", "Next track"},
    EnglishText{"media_vol_sub", "Volume down"},
    EnglishText{"media_vol_add", "Volume up"},
    EnglishText{"media_mute", "Mute"},
    EnglishText{"web_text", "Browser home"},
    EnglishText{"web_refresh", "Browser refresh"},
    EnglishText{"wed_stop", "Browser stop"},
    EnglishText{"wed_back", "Browser back"},
    EnglishText{"wed_forward", "Browser forward"},
    EnglishText{"wed_favorite", "Browser favourites"},
    EnglishText{"web_search", "Browser search"},
    EnglishText{"media_mypc", "My computer"},
    EnglishText{"media_calc", "Calculator"},
    EnglishText{"media_mail", "Mail"},
    EnglishText{"system_power", "Power"},
    EnglishText{"system_sleep", "Sleep"},
    EnglishText{"system_wake_up", "Wake up"},
    EnglishText{"custem_open", "Open"},
    EnglishText{"custem_new", "New"},
    EnglishText{"custem_undo", "Undo"},
    EnglishText{"custem_save", "Save"},
    EnglishText{"custem_copy", "Copy"},
    EnglishText{"custem_cut", "Cut"},
    EnglishText{"custem_paste", "Paste"},
    EnglishText{"custem_find", "Find"},
    EnglishText{"custem_select_all", "Select all"},
    EnglishText{"custem_narrow", "Zoom out"},
    EnglishText{"custem_magnify", "Zoom in"},
    EnglishText{"gun_1_txt", "Recoil 1"},
    EnglishText{"gun_2_txt", "Recoil 2"},
    EnglishText{"gun_3_txt", "Recoil 3"},
    EnglishText{"gun_4_txt", "Recoil 4"},
    EnglishText{"keyboard_key_GM", "Game mode"},
    EnglishText{"keyboard_key_FN", "Fn"},
    EnglishText{"keyboard_key_LCtrl", "Left Ctrl"},
    EnglishText{"keyboard_key_LShift", "Left Shift"},
    EnglishText{"keyboard_key_LAlt", "Left Alt"},
    EnglishText{"keyboard_key_LWin", "Left Win"},
    EnglishText{"keyboard_key_RCtrl", "Right Ctrl"},
    EnglishText{"keyboard_key_RShift", "Right Shift"},
    EnglishText{"keyboard_key_RAlt", "Right Alt"},
    EnglishText{"keyboard_key_RWin", "Right Win"},
    EnglishText{"keyboard_key_xiegang", "\\"},
    EnglishText{"keyboard_key_<", ","},
    EnglishText{"keyboard_key_Caplk", "Caps Lock"},
    EnglishText{"keyboard_key_Print Scr", "Print Screen"},
    EnglishText{"keyboard_key_Browaer Home", "Browser Home"},
    EnglishText{"keyboard_key_Browser ForWard", "Browser Forward"},
};

// Keyboard keys missing from kEnglishTexts are shown as their key with this prefix removed.
constexpr std::string_view kKeyboardKeyPrefix = "keyboard_key_";

}  // namespace

// Lookup order: exact table entry, then the prefix removed, then the key unchanged. Example:
// "keyboard_key_Caplk" gives "Caps Lock" from the table, "keyboard_key_Esc" gives "Esc", and
// "keyboard_key_" alone is returned as it is because nothing follows the prefix.
std::string EnglishKeyText(std::string_view languageKey) {
    for (const EnglishText& t : kEnglishTexts) {
        if (t.key == languageKey) {
            return std::string(t.text);
        }
    }
    if (languageKey.size() > kKeyboardKeyPrefix.size() &&
        languageKey.starts_with(kKeyboardKeyPrefix)) {
        return std::string(languageKey.substr(kKeyboardKeyPrefix.size()));
    }
    return std::string(languageKey);
}

// The device is null when the selection is not this mouse class. code is copied as it is, so
// callers check code before device.
InputMouse FindInputMouse(CliContext& ctx, const std::string& command, bool requireDevice) {
    InputMouse m;
    SelectedDevice s = SelectDevice(ctx, command, kMouseOnly, kDeviceKindMouse, requireDevice);
    m.session = s.session;
    m.code = s.code;
    m.device = std::dynamic_pointer_cast<CTavrenixMouseDevice>(s.device);
    return m;
}

// The selection accepts any kind in kKeyKinds, and then each class is tried.
InputDevice FindInputDevice(CliContext& ctx, const std::string& command, bool requireDevice) {
    InputDevice d;
    SelectedDevice s = SelectDevice(ctx, command, kKeyKinds, kDeviceKindMouse, requireDevice);
    d.session = s.session;
    d.code = s.code;
    d.entry = s.entry;
    d.device = s.device;
    d.mouse = dynamic_cast<CTavrenixMouseDevice*>(s.device.get());
    d.keyboard = dynamic_cast<CTavrenixKeyboardDevice*>(s.device.get());
    // A found device that is neither a mouse nor a keyboard is refused with exit code 2. The
    // device is dropped so callers see only the code.
    if (d.device && d.mouse == nullptr && d.keyboard == nullptr) {
        d.code = ctx.Fail(command + ": " + EntryLabel(s.entry, s.name) + " has no keys", 2);
        d.device.reset();
    }
    return d;
}

// Requires a found device: it reads through mouse, or keyboard when mouse is null.
CMacroLibrary& InputDevice::Macros() {
    return mouse != nullptr ? mouse->Macros() : keyboard->Macros();
}

std::string InputDevice::FolderName() const {
    return keyboard != nullptr ? "keyboard" : "mouse";
}

// Enabled only when the error stream is the real std::cerr and stderr is a terminal. Redirected
// output or any other stream gets no progress line.
ProgressLine ProgressLine::ForContext(const CliContext& ctx) {
    const bool terminal = ctx.err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    return ProgressLine(ctx.err, terminal);
}

// Example: "writing macros", 12, 40 gives "writing macros: 12/40 frames".
std::string ProgressText(std::string_view label, std::size_t done, std::size_t total) {
    return std::string(label) + ": " + std::to_string(done) + "/" + std::to_string(total) +
           " frames";
}

void ProgressLine::Update(std::size_t done, std::size_t total) {
    if (!enabled_ || stream_ == nullptr) {
        return;
    }
    // Trailing blanks wipe what a longer earlier label left on the line.
    *stream_ << '\r' << ProgressText(label_, done, total) << "    " << std::flush;
    // Records that the line holds text, so Finish knows it must end it.
    shown_ = true;
}

// Resets shown_, so a second Finish writes nothing.
void ProgressLine::Finish() {
    if (shown_ && stream_ != nullptr) {
        *stream_ << '\n' << std::flush;
        shown_ = false;
    }
}

// --- keys, assign, apply -------------------------------------------------------------------------

namespace {

// Each byte is written as "0x" followed by two hex digits, as text rather than a JSON number.
Json::Value CodeJson(const KeyAssignment& code) {
    Json::Value j(Json::objectValue);
    j["type"] = "0x" + Hex2(code.type);
    j["p1"] = "0x" + Hex2(code.param1);
    j["p2"] = "0x" + Hex2(code.param2);
    return j;
}

std::string CodeText(const KeyAssignment& code) {
    return Hex2(code.type) + " " + Hex2(code.param1) + " " + Hex2(code.param2);
}

// The translation callback RenderKeyText uses to turn language keys into English.
std::string Translate(std::string_view key) {
    return EnglishKeyText(key);
}

// What the key page of the device shows now: its key entries (the mouse's buttons 0-10, the
// keyboard's logical keys) and the macro names.
struct KeysView {
    // Copies of the profile's key entries, taken on the command thread.
    std::vector<KeyAssignmentEntry> entries;
    std::vector<std::string> macroNames;
    KeyDeviceKind kind = KeyDeviceKind::Mouse;
    // How many entries are shown: the smaller of the profile's entry count and the kind's limit.
    std::size_t count = 0;                      // keys shown
    // Filled only for a keyboard, where 255 marks a key with no place in the key table.
    std::array<std::uint8_t, 170> positions{};  // keyboard: key-table position, 255 none
};

// Matches the size of positions, so every shown keyboard index can index it.
constexpr std::size_t kKeyboardKeyCount = 170;

// Returns nullopt when the device's command thread would not run the lambda.
std::optional<KeysView> ReadKeys(InputDevice& d) {
    return d.device->Call([&] {
        // Sets the device folder (the profile may have switched) and reads the macro library.
        d.device->ReloadNameLists();
        KeysView v;
        v.macroNames = d.Macros().MacroNames();
        if (d.mouse != nullptr) {
            v.entries = d.mouse->KeyEntries();
            // The mouse shows at most kMouseKeyButtonCount buttons even when the profile holds
            // more entries.
            v.count = std::min(v.entries.size(), static_cast<std::size_t>(kMouseKeyButtonCount));
        } else {
            v.kind = KeyDeviceKind::Keyboard;
            v.entries = d.keyboard->KeyEntries();
            v.count = std::min(v.entries.size(), kKeyboardKeyCount);
            v.positions = d.keyboard->Maps().keyToTable;
        }
        return v;
    });
}

// Type names accepted by assign besides a number.
struct TypeName {
    std::string_view name;
    std::uint8_t type;
};
// "disable" and "none" give the same type. Any word not listed here falls back to a number.
constexpr std::array kTypeNames{
    TypeName{"disable", keytype::kNone},        TypeName{"none", keytype::kNone},
    TypeName{"mouse", keytype::kMouseButton},   TypeName{"swing", keytype::kHorizontalSwing},
    TypeName{"wheel", keytype::kVerticalSwing}, TypeName{"dpi", keytype::kDpi},
    TypeName{"fire", keytype::kFire},           TypeName{"key", keytype::kKeyboardKey},
    TypeName{"media", keytype::kMedia},         TypeName{"system", keytype::kSystem},
    TypeName{"macro", keytype::kMacro},         TypeName{"macro-count", keytype::kMacroCounted},
    TypeName{"recoil", keytype::kRecoil},
};

constexpr const char* kAssignUsage =
    "usage: assign BUTTON TYPE [P1 [P2]] | assign BUTTON default (BUTTON 0-10, a keyboard's "
    "logical key 0-169; TYPE, P1, P2 0-255 in decimal or 0x hex; TYPE also disable, mouse, "
    "swing, wheel, dpi, fire, key, media, system, macro, macro-count, recoil)";

// Names come first, then a number from 0 to 255 in decimal or 0x hex. Whether that number is a
// real function type is checked later, by FindKeyType.
std::optional<std::uint8_t> ParseType(std::string_view text) {
    for (const TypeName& t : kTypeNames) {
        if (t.name == text) {
            return t.type;
        }
    }
    if (std::optional<int> v = ParseHexOrDecimal(text, 0, 255)) {
        return static_cast<std::uint8_t>(*v);
    }
    return std::nullopt;
}

// Only mouse buttons inside kMouseKeyNameTable get a title. Keyboard keys, and any mouse index
// past the table, show as "key N".
std::string ButtonTitle(std::size_t button, KeyDeviceKind kind) {
    return kind == KeyDeviceKind::Mouse && button < kMouseKeyNameTable.size()
               ? EnglishKeyText(kMouseKeyNameTable[button])
               : "key " + std::to_string(button);
}

// The index field is called "button" for a mouse and "key" for a keyboard, matching the array name
// RunKeys uses.
Json::Value ButtonJson(std::size_t button, const KeyAssignmentEntry& entry,
                       const std::vector<std::string>& macroNames, KeyDeviceKind kind) {
    Json::Value j(Json::objectValue);
    j[kind == KeyDeviceKind::Mouse ? "button" : "key"] = Json::UInt(button);
    j["title"] = ButtonTitle(button, kind);
    j["current"] = CodeJson(entry.current);
    j["default"] = CodeJson(entry.defaults);
    j["changed"] = entry.Changed();
    j["text"] = RenderKeyText(DescribeKeyCode(entry.current, kind, macroNames), Translate);
    return j;
}

}  // namespace

int RunKeys(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("usage: keys", kInputExitUsage);
    }
    InputDevice d = FindInputDevice(ctx, "keys", true);
    if (d.code) {
        return *d.code;
    }
    std::optional<KeysView> view = ReadKeys(d);
    if (!view) {
        return ctx.Fail("keys: the device is shutting down", kInputExitFailed);
    }
    const bool keyboard = view->kind == KeyDeviceKind::Keyboard;
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "keys";
        doc["entry"] = d.entry;
        Json::Value buttons(Json::arrayValue);
        for (std::size_t b = 0; b < view->count; ++b) {
            Json::Value j = ButtonJson(b, view->entries[b], view->macroNames, view->kind);
            if (keyboard) {
                // 255 means the key has no place in the keyboard's key table; it becomes JSON
                // null.
                j["position"] = view->positions[b] == 255 ? Json::Value(Json::nullValue)
                                                          : Json::Value(view->positions[b]);
            }
            buttons.append(j);
        }
        doc[keyboard ? "keys" : "buttons"] = buttons;
        ctx.PrintJson(doc);
        return kInputExitOk;
    }
    for (std::size_t b = 0; b < view->count; ++b) {
        const KeyAssignmentEntry& e = view->entries[b];
        std::string title = ButtonTitle(b, view->kind);
        // Titles are padded to at least 14 characters so the code columns line up.
        title.resize(std::max<std::size_t>(title.size(), 14), ' ');
        *ctx.out << (b < 10 ? " " : "") << (keyboard && b < 100 ? " " : "") << b << "  " << title
                 << "  " << CodeText(e.current) << "  "
                 << RenderKeyText(DescribeKeyCode(e.current, view->kind, view->macroNames),
                                  Translate)
                 << "  (default " << CodeText(e.defaults) << (e.Changed() ? ", changed" : "")
                 << (keyboard && view->positions[b] == 255 ? ", not on this keyboard" : "")
                 << ")\n";
    }
    // A profile without entries prints this line rather than nothing.
    if (view->count == 0) {
        *ctx.out << "the device's profile has no keys\n";
    }
    return kInputExitOk;
}

int RunAssign(CliContext& ctx, CliArgs args) {
    // Two to four words: the button, a type or "default", and up to two parameters.
    if (args.size() < 2 || args.size() > 4) {
        return ctx.Fail(kAssignUsage, kInputExitUsage);
    }
    // The upper bound fits a keyboard's 170 keys. A mouse is narrowed to its button count once the
    // device is known.
    std::optional<int> button =
        ParseHexOrDecimal(args[0], 0, static_cast<int>(kKeyboardKeyCount) - 1);
    const bool toDefault = args[1] == "default";
    // default needs no type, so 0 only fills the slot; the entry's defaults are used instead.
    std::optional<std::uint8_t> type = toDefault ? std::uint8_t{0} : ParseType(args[1]);
    // Omitted parameters default to 0. A typed parameter outside 0-255 turns into nullopt and
    // fails the check below.
    std::optional<int> p1 = args.size() > 2 ? ParseHexOrDecimal(args[2], 0, 255) : 0;
    std::optional<int> p2 = args.size() > 3 ? ParseHexOrDecimal(args[3], 0, 255) : 0;
    // "default" must stand alone: "assign 3 default 1" is a usage error.
    if (!button || !type || !p1 || !p2 || (toDefault && args.size() != 2)) {
        return ctx.Fail(kAssignUsage, kInputExitUsage);
    }
    if (!toDefault && !FindKeyType(*type)) {
        return ctx.Fail("assign: 0x" + Hex2(*type) + " is not a function type", kInputExitUsage);
    }
    // For recoil, P1 picks the sequence, and it must index kRecoilNameKeys.
    if (!toDefault && *type == keytype::kRecoil &&
        *p1 >= static_cast<int>(kRecoilNameKeys.size())) {
        return ctx.Fail("assign: recoil sequences are 0-3", kInputExitUsage);
    }
    InputDevice d = FindInputDevice(ctx, "assign", true);
    if (d.code) {
        return *d.code;
    }
    const KeyDeviceKind kind =
        d.keyboard != nullptr ? KeyDeviceKind::Keyboard : KeyDeviceKind::Mouse;
    // The button is checked against the device kind only after the device is found.
    if (kind == KeyDeviceKind::Mouse && *button >= kMouseKeyButtonCount) {
        return ctx.Fail(kAssignUsage, kInputExitUsage);
    }
    const auto key = static_cast<std::size_t>(*button);
    // What the command thread hands back. refused stops the command; otherwise saved, the edited
    // entry and the macro names after the store are used for output.
    struct Outcome {
        std::string refused;
        std::optional<SaveResult> saved;
        KeyAssignmentEntry entry{};
        std::vector<std::string> macroNames;
        bool placed = true;
    };
    std::optional<Outcome> outcome = d.device->Call([&] {
        Outcome o;
        // The profile may have switched, so the lists are reloaded before the entries are read.
        d.device->ReloadNameLists();
        const std::vector<KeyAssignmentEntry>& entries =
            d.mouse != nullptr ? d.mouse->KeyEntries() : d.keyboard->KeyEntries();
        if (key >= entries.size()) {
            o.refused = "the profile has no " + std::string(d.mouse ? "button " : "key ") +
                        std::to_string(key);
            return o;
        }
        // The copy is edited, and only StoreKeyAssignment changes the profile.
        o.entry = entries[key];
        if (toDefault) {
            o.entry.current = o.entry.defaults;
        } else {
            o.entry.current.type = *type;
            o.entry.current.param1 = static_cast<std::uint8_t>(*p1);
            o.entry.current.param2 = static_cast<std::uint8_t>(*p2);
        }
        // The stored code always carries its own key index with spare zeroed, whatever it held
        // before.
        o.entry.current.keyIndex = static_cast<std::uint16_t>(key);
        o.entry.current.spare = 0;
        // The code of the left mouse button, which the check below compares the new code against.
        const KeyAssignment left{0, keytype::kMouseButton, 0x01, 0x00, 0};
        // The key page never lets the mouse's last left button go; the command line keeps that.
        if (d.mouse != nullptr && IsOnlyLeftButton(entries, key) &&
            !o.entry.current.SameCode(left)) {
            o.refused = "button " + std::to_string(key) +
                        " holds the only left button; give another button the left button first";
            return o;
        }
        // A macro assignment's P1 must index an existing macro. Example: with 3 macros, "assign 4
        // macro 3" is refused, while "macro 2" is accepted.
        const int macros = d.Macros().Count();
        if ((o.entry.current.type == keytype::kMacro ||
             o.entry.current.type == keytype::kMacroCounted) &&
            o.entry.current.param1 >= macros) {
            o.refused = "there is no macro " + std::to_string(o.entry.current.param1) + " (the " +
                        "library has " + std::to_string(macros) + "; q417ctl macro list)";
            return o;
        }
        o.saved = d.mouse != nullptr ? d.mouse->StoreKeyAssignment(key, o.entry)
                                     : d.keyboard->StoreKeyAssignment(key, o.entry);
        o.macroNames = d.Macros().MacroNames();
        // A mouse key always counts as placed. A keyboard key counts only when the keyboard's maps
        // give it a table position.
        o.placed = d.keyboard == nullptr || d.keyboard->Maps().TableOf(key).has_value();
        return o;
    });
    if (!outcome) {
        return ctx.Fail("assign: the device is shutting down", kInputExitFailed);
    }
    if (!outcome->refused.empty()) {
        return ctx.Fail("assign: " + outcome->refused, kInputExitFailed);
    }
    // A failed save means the old profile file was kept. Nothing is printed as stored.
    if (!outcome->saved || *outcome->saved == SaveResult::Failed) {
        return ctx.Fail("assign: the profile file could not be written; the old file was kept",
                        kInputExitFailed);
    }
    // With no key list, the command only warns. It still succeeds, and the JSON reports saved as
    // false.
    if (*outcome->saved == SaveResult::NoKeyList) {
        *ctx.err << "q417ctl: warning: the profile has no key list; the change was not saved\n";
    }
    // The assignment is saved, but apply will skip this key; that is told here ahead of time.
    if (!outcome->placed) {
        *ctx.err << "q417ctl: warning: key " << key
                 << " is not in the keyboard's key table: saved, but apply cannot write it\n";
    }
    const std::string text = RenderKeyText(
        DescribeKeyCode(outcome->entry.current, kind, outcome->macroNames), Translate);
    if (ctx.json) {
        Json::Value doc = ButtonJson(key, outcome->entry, outcome->macroNames, kind);
        doc["ok"] = true;
        doc["command"] = "assign";
        doc["saved"] = *outcome->saved == SaveResult::Written;
        ctx.PrintJson(doc);
    } else {
        *ctx.out << (kind == KeyDeviceKind::Mouse ? "button " : "key ") << key << " ("
                 << ButtonTitle(key, kind) << "): " << CodeText(outcome->entry.current)
                 << (text.empty() ? "" : " " + text)
                 << "; saved in the profile, q417ctl apply writes it to the device\n";
    }
    return kInputExitOk;
}

namespace {

// The apply action's view of the device: its own operations, with the progress line told which
// write is running.
class DeviceApplyTarget final : public KeyApplyTarget {
public:
    // Passed to ApplyKeyAssignments. It forwards each step to the device and changes the progress
    // label before each write, so the progress counts show under the right label.
    DeviceApplyTarget(CTavrenixUSBDevice& device, ProgressLine& line)
        : device_(device), line_(line) {}

    std::vector<int> CollectUsedMacros() override {
        // The list is kept so RunApply can report which macros were written.
        used_ = device_.CollectUsedMacros();
        return used_;
    }
    int WriteMacros(const std::vector<int>& usedMacros) override {
        line_.SetLabel("writing macros");
        return device_.WriteMacros(usedMacros);
    }
    int WriteCurrentKeyTable(int profileIndex) override {
        line_.SetLabel("writing key table");
        return device_.WriteCurrentKeyTable(profileIndex);
    }
    const std::vector<int>& Used() const { return used_; }

private:
    CTavrenixUSBDevice& device_;
    ProgressLine& line_;
    std::vector<int> used_;
};

// English texts of the apply action's two messages.
constexpr std::string_view kNoDeviceText = "No device is connected";
// FormatCountMessage fills %d with the result's count: the number of events that would have to be
// removed.
constexpr std::string_view kTooLargeText =
    "The macros do not fit into the device's memory: remove at least %d events and apply again";
constexpr std::string_view kCutText =
    "cut short because q417ctl is stopping: the device holds only part of the macros and key "
    "table; apply again";

}  // namespace

int RunApply(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("usage: apply", kInputExitUsage);
    }
    InputDevice d = FindInputDevice(ctx, "apply", true);
    if (d.code) {
        return *d.code;
    }
    CTavrenixUSBDevice& device = *d.device;
    // Created before the submission. The write steps change its label, and the progress callback
    // updates it.
    ProgressLine line = ProgressLine::ForContext(ctx);
    struct Outcome {
        KeyApplyResult result;
        std::vector<int> used;
        std::vector<int> unplaced;  // keys without a place in the device's key table
    };
    std::optional<Outcome> outcome = device.Commands().SubmitAndWait(
        [&](CommandContext& context) {
            device.ReloadNameLists();
            // Each transfer step's done/total counts go to this submission's context, and from
            // there to the second lambda below.
            device.SetTransferProgress([&context](std::size_t done, std::size_t total) {
                context.ReportProgress(static_cast<int>(done), static_cast<int>(total));
            });
            DeviceApplyTarget target(device, line);
            Outcome o{ApplyKeyAssignments(target), target.Used(), {}};
            // The callback is cleared once apply ends, so later transfers no longer report through
            // this submission's context.
            device.SetTransferProgress({});
            // A key is found in the table by its factory code when the table is read; one whose
            // code was changed by an earlier apply is not found again and is not written.
            if (d.mouse != nullptr) {
                // Checks only the buttons the commands show. A button without a position in the
                // key layout was not written by this apply.
                const std::size_t buttons = std::min(
                    d.mouse->KeyEntries().size(), static_cast<std::size_t>(kMouseKeyButtonCount));
                for (std::size_t k = 0; k < buttons; ++k) {
                    if (!d.mouse->KeyLayout().PositionOf(k)) {
                        o.unplaced.push_back(static_cast<int>(k));
                    }
                }
            } else {
                o.unplaced = UnplacedKeys(d.keyboard->Maps());
            }
            // The panel is refreshed only after both the macros and the key table were written.
            if (o.result.outcome == KeyApplyOutcome::Written) {
                device.RefreshPanel();
            }
            return o;
        },
        [&](int done, int total) {
            line.Update(static_cast<std::size_t>(done), static_cast<std::size_t>(total));
        });
    // Ends the progress line before any message, so a message does not land on the same line as
    // the progress text.
    line.Finish();
    if (!outcome) {
        return ctx.Fail("apply: the device is shutting down", kInputExitFailed);
    }
    const KeyApplyResult& r = outcome->result;
    const bool keyboard = d.keyboard != nullptr;
    // Built before the outcome is known, so failures and successes report the same fields.
    Json::Value doc(Json::objectValue);
    doc["command"] = "apply";
    doc["entry"] = d.entry;
    doc["macroResult"] = r.macroResult;
    doc["keyTableResult"] = r.keyTableResult;
    Json::Value used(Json::arrayValue);
    for (int u : outcome->used) {
        used.append(u);
    }
    doc["usedMacros"] = used;
    Json::Value unplaced(Json::arrayValue);
    for (int k : outcome->unplaced) {
        unplaced.append(k);
    }
    doc[keyboard ? "unplacedKeys" : "unplacedButtons"] = unplaced;
    std::string failure;
    // Every outcome that is not Written fails with 1, except NoDevice, which uses exit code 3.
    int code = kInputExitFailed;
    switch (r.outcome) {
        case KeyApplyOutcome::Written:
            break;
        case KeyApplyOutcome::NoDevice:
            failure = std::string(kNoDeviceText);
            code = kInputExitNoDevice;
            break;
        case KeyApplyOutcome::TooLarge:
            failure = FormatCountMessage(kTooLargeText, r.count);
            doc["count"] = r.count;
            break;
        case KeyApplyOutcome::KeyTableFailed:
            failure = "the macros were written but the key table was not (result " +
                      std::to_string(r.keyTableResult) + ")";
            break;
        case KeyApplyOutcome::Cut:
            failure = std::string(kCutText);
            break;
    }
    // In JSON mode a failure prints the document with ok false on stdout. The message goes to
    // stderr in both modes.
    if (!failure.empty()) {
        if (ctx.json) {
            doc["ok"] = false;
            doc["error"] = failure;
            if (!r.messageKey.empty()) {
                doc["messageKey"] = r.messageKey;
            }
            ctx.PrintJson(doc);
        }
        *ctx.err << "q417ctl: apply: " << failure << '\n';
        return code;
    }
    // Only a full write warns about unplaced keys; after a failed write they would add nothing.
    if (r.outcome == KeyApplyOutcome::Written && !outcome->unplaced.empty()) {
        *ctx.err << "q417ctl: warning: apply: " << (keyboard ? "key" : "button");
        for (int k : outcome->unplaced) {
            *ctx.err << ' ' << k;
        }
        *ctx.err << " not written: the " << (keyboard ? "keyboard" : "mouse")
                 << "'s key table read at start-up did not show where (its factory code was "
                    "not found there)\n";
    }
    if (ctx.json) {
        doc["ok"] = true;
        ctx.PrintJson(doc);
    } else {
        *ctx.out << "apply: " << outcome->used.size() << " macro"
                 << (outcome->used.size() == 1 ? "" : "s") << " and the key table written\n";
    }
    return kInputExitOk;
}

}  // namespace q417::cli
