// q417ctl keyboard, keymap and the keyboard's custom colours (light custom, paint, fill): the
// keyboard page's settings and custom bar, run on the keyboard's command thread.
#include <json/json.h>

#include <ostream>
#include <string>

#include "cli/CliCommands.h"
#include "cli/DeviceSelect.h"
#include "cli/DeviceViews.h"
#include "cli/HexFormat.h"
#include "cli/KeyboardArgs.h"
#include "cli/LightEdit.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/KeyboardKeys.h"
#include "transport/CommandResult.h"

namespace q417::cli {
namespace {

// A refusal, shutdown or failed write exits 1. Bad words, a non-keyboard device or a value the
// keyboard rejects as out of range exits 2.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// After FindKeyboard, either code is set and the command must return it at once, or keyboard holds
// the selected device.
struct KeyboardTarget {
    SelectedDevice selected;
    std::shared_ptr<CTavrenixKeyboardDevice> keyboard;
    std::optional<int> code;
};

// Selects among keyboards only, then checks that the chosen device is a CTavrenixKeyboardDevice. A
// selection error code is passed through unchanged, and a failed cast becomes a usage failure
// naming the entry.
KeyboardTarget FindKeyboard(CliContext& ctx, const std::string& command) {
    KeyboardTarget t;
    t.selected = SelectDevice(ctx, command, kKeyboardOnly, kDeviceKindKeyboard);
    if (t.selected.code) {
        t.code = t.selected.code;
        return t;
    }
    t.keyboard = std::dynamic_pointer_cast<CTavrenixKeyboardDevice>(t.selected.device);
    if (!t.keyboard) {
        t.code = ctx.Fail(
            command + ": " + EntryLabel(t.selected.entry, t.selected.name) + " is not a keyboard",
            kExitUsage);
    }
    return t;
}

// kResultNoReply gets its own wording. Any other result r prints as CommandResultText(r) followed
// by r in brackets.
std::string ResultText(int result) {
    if (result == kResultNoReply) {
        return "the keyboard did not answer (switched off, out of range or unplugged)";
    }
    return std::string(CommandResultText(result)) + " (" + std::to_string(result) + ")";
}

// Codes are written as strings, 0x plus Hex2 of each byte, rather than as JSON numbers.
Json::Value CodeJson(const KeyboardKeyCode& c) {
    Json::Value j(Json::objectValue);
    j["type"] = "0x" + Hex2(c.type);
    j["p1"] = "0x" + Hex2(c.param1);
    j["p2"] = "0x" + Hex2(c.param2);
    return j;
}

std::string CodeText(const KeyboardKeyCode& c) {
    return Hex2(c.type) + " " + Hex2(c.param1) + " " + Hex2(c.param2);
}

// kNone marks a key with no place. JSON gets null and text gets "-"; any other place prints as its
// number.
Json::Value PlaceJson(std::uint8_t place) {
    return place == KeyboardSnapshot::kNone ? Json::Value(Json::nullValue) : Json::Value(place);
}

std::string PlaceText(std::uint8_t place) {
    return place == KeyboardSnapshot::kNone ? std::string("-") : std::to_string(place);
}

Json::Value IntList(const std::vector<int>& values) {
    Json::Value list(Json::arrayValue);
    for (int v : values) {
        list.append(v);
    }
    return list;
}

// The keyboard's settings after a show or an edit.
int PrintSettings(const CliContext& ctx, const KeyboardTarget& t, const DeviceSnapshot& snapshot,
                  std::optional<bool> written) {
    // The keyboard part is dereferenced unchecked; RunKeyboard calls this only after checking
    // snapshot.keyboard.
    const KeyboardSnapshot& k = *snapshot.keyboard;
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "keyboard";
        doc["entry"] = t.selected.entry;
        doc["settings"] = KeyboardSettingsJson(k.page);
        // A plain show has no written value: JSON reports false, while the text output leaves out
        // the written note.
        doc["written"] = written.value_or(false);
        ctx.PrintJson(doc);
        return 0;
    }
    *ctx.out << EntryLabel(t.selected.entry, t.selected.name) << ": ";
    // written false means the edit was kept in the profile but, as the message says, there was
    // nothing to send to the keyboard.
    if (written) {
        *ctx.out << (*written ? "written. " : "saved in the profile (nothing for the keyboard). ");
    }
    *ctx.out << KeyboardSettingsText(k.page) << '\n';
    return 0;
}

// --- light custom | paint | fill ---------------------------------------------------------------

// The group's colours with the LED each key lights.
int PrintCustom(const CliContext& ctx, const KeyboardTarget& t, const DeviceSnapshot& snapshot,
                const std::string& command, std::optional<int> result) {
    const KeyboardSnapshot& k = *snapshot.keyboard;
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = command;
        doc["entry"] = t.selected.entry;
        doc["group"] = k.customGroup;
        doc["effect"] = snapshot.light.effect;
        Json::Value keys(Json::arrayValue);
        // JSON lists every custom colour, with a null led both for keys marked kNone and for keys
        // beyond keyToLed. The text listing below prints only keys with an LED.
        for (std::size_t key = 0; key < k.customColours.size(); ++key) {
            const RgbaColor& c = k.customColours[key];
            Json::Value j(Json::objectValue);
            j["key"] = Json::UInt(key);
            j["led"] = key < k.keyToLed.size() ? PlaceJson(k.keyToLed[key]) : Json::Value();
            j["colour"] = ColourText(c.red, c.green, c.blue);
            keys.append(j);
        }
        doc["keys"] = keys;
        if (result) {
            doc["result"] = *result;
        }
        ctx.PrintJson(doc);
        return 0;
    }
    *ctx.out << EntryLabel(t.selected.entry, t.selected.name) << ": custom group " << k.customGroup
             << (result ? " (written)" : "")
             << (snapshot.light.effect == kKeyboardCustomEffect ? "" : "; shown in effect 20 only")
             << '\n';
    // Only the keys the keyboard has: those with an LED.
    for (std::size_t key = 0; key < k.customColours.size() && key < k.keyToLed.size(); ++key) {
        // Keys with no LED are skipped, so the text lists only keys the keyboard can light.
        if (k.keyToLed[key] == KeyboardSnapshot::kNone) {
            continue;
        }
        const RgbaColor& c = k.customColours[key];
        *ctx.out << "  key " << key << "  led " << int{k.keyToLed[key]} << "  "
                 << ColourText(c.red, c.green, c.blue) << '\n';
    }
    return 0;
}

// Gathered inside the keyboard's Call. A non-empty refused means nothing was attempted, result is
// the keyboard's status, saved comes from LastSaveSucceeded, and snapshot is the state afterwards,
// used for printing.
struct CustomOutcome {
    int result = kResultOk;
    std::string refused;  // set: nothing changed (exit 1)
    bool noLed = false;   // the painted key has no LED: saved, not on the keyboard
    bool saved = true;
    DeviceSnapshot snapshot;
};

}  // namespace

// Parses the words for sub first, so usage errors exit 2 before any device is selected; any sub
// other than custom or paint is parsed as fill. A single Call does the check and the change. The
// outcome is then reported in order: shutdown, refusal, save warning, write failure, missing-LED
// warning, then the listing.
int RunKeyboardLight(CliContext& ctx, const std::string& sub, CliArgs args) {
    const std::string command = "light " + sub;
    std::optional<int> group;
    std::optional<int> key;
    std::optional<std::array<std::uint8_t, 3>> colour;
    bool off = false;
    if (sub == "custom") {
        // The assignment inside the condition stores the group while checking it. No word shows
        // the current group, one word must be 0-9, and more words are a usage error. For example,
        // "light custom 3" sets group to 3, while "light custom 12" fails.
        if (args.size() > 1 || (args.size() == 1 && !(group = ParseCustomGroup(args[0])))) {
            return ctx.Fail("usage: light custom [GROUP] (GROUP 0-9)", kExitUsage);
        }
    } else if (sub == "paint") {
        if (args.size() != 2 || !(key = ParseLogicalKey(args[0])) ||
            !(colour = ParseColour(args[1]))) {
            return ctx.Fail("usage: light paint KEY RRGGBB (KEY 0-169, colour in hex)", kExitUsage);
        }
    } else {
        // off is only the exact single word off; any other single word must parse as a colour.
        // "light fill" with no word fails the size check.
        off = args.size() == 1 && args[0] == "off";
        if (args.size() != 1 || (!off && !(colour = ParseColour(args[0])))) {
            return ctx.Fail("usage: light fill RRGGBB|off", kExitUsage);
        }
    }
    KeyboardTarget t = FindKeyboard(ctx, command);
    if (t.code) {
        return *t.code;
    }
    CTavrenixKeyboardDevice& kb = *t.keyboard;
    // Only "light custom" with no group is a pure show. It skips the custom-effect check and
    // prints no written marker.
    const bool show = sub == "custom" && !group;
    // The effect check, the change, the save flag and the snapshot are all taken inside one Call,
    // in that order. An empty return is reported as the keyboard shutting down.
    std::optional<CustomOutcome> outcome = kb.Call([&] {
        CustomOutcome o;
        // The custom bar of the page is there in the custom effect only.
        if (!show && kb.GetLightSettings().effect != kKeyboardCustomEffect) {
            o.refused = "the keyboard is not in the custom effect (light set effect 20 first)";
        } else if (sub == "custom" && group) {
            o.result = kb.ChooseCustomGroup(*group);
        } else if (sub == "paint") {
            // Checked before painting: a key without an LED is still painted, and it is only
            // warned about after a successful write.
            o.noLed = !kb.Maps().LedOf(static_cast<std::size_t>(*key));
            // The picker colour is set first because PaintKey and SetAllKeys take no colour
            // argument.
            kb.SetPickerColour((*colour)[0], (*colour)[1], (*colour)[2]);
            o.result = kb.PaintKey(*key);
        } else if (sub == "fill") {
            if (colour) {
                kb.SetPickerColour((*colour)[0], (*colour)[1], (*colour)[2]);
            }
            // fill off passes false and leaves the picker colour as it was.
            o.result = kb.SetAllKeys(!off);
        }
        // Read after the change, so it covers any save the change made.
        o.saved = kb.LastSaveSucceeded();
        o.snapshot = kb.MakeSnapshot();
        return o;
    });
    if (!outcome) {
        return ctx.Fail(command + ": the keyboard is shutting down", kExitFailed);
    }
    if (!outcome->refused.empty()) {
        return ctx.Fail(command + ": " + outcome->refused, kExitFailed);
    }
    // A failed save is only a warning; the write result alone decides the exit code.
    if (!outcome->saved) {
        *ctx.err
            << "q417ctl: warning: the profile file could not be saved; the old file was kept\n";
    }
    if (outcome->result != kResultOk) {
        return ctx.Fail(command + ": writing the keyboard failed: " + ResultText(outcome->result),
                        kExitFailed);
    }
    // This warning comes only after the write succeeded, since the key's colour went to the
    // profile regardless.
    if (outcome->noLed) {
        *ctx.err << "q417ctl: warning: key " << *key
                 << " has no LED on this keyboard: its colour is saved in the profile only\n";
    }
    // A show passes no result, so no written marker appears. Otherwise the result here can only be
    // kResultOk, since any other result returned above.
    return PrintCustom(ctx, t, outcome->snapshot, command,
                       show ? std::nullopt : std::optional<int>(outcome->result));
}

// All pairs are parsed before a device is selected. With no pairs, the Call only takes a snapshot.
// Otherwise it copies the request into a SettingsEdit, lets EditSettings set written, and reads
// the save flag.
int RunKeyboard(CliContext& ctx, CliArgs args) {
    std::string why;
    const std::optional<KeyboardSettingsRequest> request = ParseKeyboardSettings(args, &why);
    if (!request) {
        return ctx.Fail("keyboard: " + why, kExitUsage);
    }
    KeyboardTarget t = FindKeyboard(ctx, "keyboard");
    if (t.code) {
        return *t.code;
    }
    CTavrenixKeyboardDevice& kb = *t.keyboard;
    struct Outcome {
        int result = kResultOk;
        bool written = false;
        bool saved = true;
        DeviceSnapshot snapshot;
    };
    std::optional<Outcome> outcome = kb.Call([&] {
        Outcome o;
        // An empty request leaves result at kResultOk and saved at true, so a plain show never
        // warns or fails on those.
        if (!request->Empty()) {
            CTavrenixKeyboardDevice::SettingsEdit edit;
            edit.repeat = request->repeat;
            edit.delay = request->delay;
            edit.sixKey = request->sixKey;
            edit.winLock = request->winLock;
            edit.wLock = request->wLock;
            edit.polling = request->polling;
            o.result = kb.EditSettings(edit, &o.written);
            o.saved = kb.LastSaveSucceeded();
        }
        o.snapshot = kb.MakeSnapshot();
        return o;
    });
    // A snapshot without a keyboard part also counts as shutdown, because PrintSettings
    // dereferences that part.
    if (!outcome || !outcome->snapshot.keyboard) {
        return ctx.Fail("keyboard: the keyboard is shutting down", kExitFailed);
    }
    // A range rejection by the keyboard object is treated as a usage error (exit 2), not as a
    // write failure.
    if (outcome->result == kResultBadArgument) {
        return ctx.Fail("keyboard: a value is out of range", kExitUsage);
    }
    if (!outcome->saved) {
        *ctx.err
            << "q417ctl: warning: the profile file could not be saved; the old file was kept\n";
    }
    // Any other failure exits 1, and the message says the profile kept the change only when the
    // save flag is set.
    if (outcome->result != kResultOk) {
        return ctx.Fail("keyboard: writing the keyboard failed: " + ResultText(outcome->result) +
                            (outcome->saved ? "; the change is saved in the profile" : ""),
                        kExitFailed);
    }
    // A plain show passes nullopt, so no written note is printed.
    return PrintSettings(ctx, t, outcome->snapshot,
                         request->Empty() ? std::nullopt : std::optional<bool>(outcome->written));
}

// Takes no words. It snapshots the keyboard in one Call and prints, for each key, its default
// code, current code, table position and LED. It then lists the keys whose default code has no
// table place.
int RunKeymap(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("usage: keymap", kExitUsage);
    }
    KeyboardTarget t = FindKeyboard(ctx, "keymap");
    if (t.code) {
        return *t.code;
    }
    std::optional<DeviceSnapshot> snapshot =
        t.keyboard->Call([&] { return t.keyboard->MakeSnapshot(); });
    if (!snapshot || !snapshot->keyboard) {
        return ctx.Fail("keymap: the keyboard is shutting down", kExitFailed);
    }
    const KeyboardSnapshot& k = *snapshot->keyboard;
    const auto& defaults = KeyboardKeyDefaults();
    // The current code: the profile's assignment of the key, else its default.
    auto current = [&](std::size_t key) {
        // keys may be shorter than the defaults list; a missing entry falls back to the key's
        // default code.
        if (key < k.keys.size()) {
            const KeyAssignment& a = k.keys[key].current;
            return KeyboardKeyCode{a.type, a.param1, a.param2};
        }
        return defaults[key];
    };
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "keymap";
        doc["entry"] = t.selected.entry;
        doc["keyPositions"] = k.keyPositions;
        Json::Value keys(Json::arrayValue);
        // The loop runs over the defaults list and indexes keyToTable and keyToLed with the same
        // key. Both maps must therefore have an entry for each default key.
        for (std::size_t key = 0; key < defaults.size(); ++key) {
            Json::Value j(Json::objectValue);
            j["key"] = Json::UInt(key);
            j["code"] = CodeJson(defaults[key]);
            j["current"] = CodeJson(current(key));
            j["position"] = PlaceJson(k.keyToTable[key]);
            j["led"] = PlaceJson(k.keyToLed[key]);
            keys.append(j);
        }
        doc["keys"] = keys;
        doc["unplaced"] = IntList(k.unplacedKeys);
        ctx.PrintJson(doc);
        return 0;
    }
    *ctx.out << EntryLabel(t.selected.entry, t.selected.name) << ": " << k.keyPositions
             << " key positions\nkey  default   current   position  led\n";
    for (std::size_t key = 0; key < defaults.size(); ++key) {
        // snprintf cuts a row longer than the buffer to fit, rather than writing past it.
        char line[96];
        std::snprintf(line, sizeof line, "%-3zu  %s  %s  %-8s  %s\n", key,
                      CodeText(defaults[key]).c_str(), CodeText(current(key)).c_str(),
                      PlaceText(k.keyToTable[key]).c_str(), PlaceText(k.keyToLed[key]).c_str());
        *ctx.out << line;
    }
    // The text line appears only when some key is unplaced, while JSON always carries the list,
    // possibly empty.
    if (!k.unplacedKeys.empty()) {
        *ctx.out << "unplaced (their default code is not in the keyboard's table):";
        for (int key : k.unplacedKeys) {
            *ctx.out << ' ' << key;
        }
        *ctx.out << '\n';
    }
    return 0;
}

}  // namespace q417::cli
