// q417ctl macro: the macro library of the mouse (or, with --device, the keyboard): its device
// folder. With the device present the commands run on its own library object on its thread, so its
// key page and name lists follow at once; without one they work on the folder's files directly.
#include <json/json.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "cli/HexFormat.h"
#include "cli/InputCommands.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "input/KeyTables.h"
#include "input/MacroLibrary.h"
#include "platform/Folders.h"
#include "profiles/CProfileList.h"
#include "transport/CommandResult.h"

namespace q417::cli {
namespace {

// The usage text that RunMacro prints, with kInputExitUsage, when the subcommand is unknown, the
// argument count is wrong for it, or the INDEX of rename or delete does not parse.
constexpr const char* kUsage =
    "usage: macro list | add [NAME] | rename INDEX NAME | delete INDEX | import FILE | "
    "export NAME FILE | show NAME";

// What one macro command produces: the exit code, the JSON document (without "ok" and
// "command") and the text lines.
struct MacroReply {
    // kInputExitOk means success. Any other value makes RunMacro print only `error` through
    // ctx.Fail, and it drops doc and text.
    int code = kInputExitOk;
    std::string error;
    // Starts as an empty object so each subcommand adds only its own members. RunMacro adds "ok",
    // "command", "device" and "entry" only for JSON output.
    Json::Value doc{Json::objectValue};
    std::string text;
};

// The doc and text stay empty. RunMacro puts "macro SUB: " in front of the error when it reports
// it.
MacroReply Failure(const std::string& error, int code = kInputExitFailed) {
    MacroReply r;
    r.code = code;
    r.error = error;
    return r;
}

// The macro a NAME argument means: the name in any letter case, else an index.
int FindMacro(const CMacroLibrary& library, const std::string& nameOrIndex) {
    // The name lookup comes first, so a macro named "3" is found by name even when a macro 3 also
    // exists. A number counts only below Count(): with two macros, "5" parses but 5 >= 2, so the
    // result stays -1.
    int index = library.IndexOfName(nameOrIndex);
    if (index < 0) {
        if (std::optional<int> i = ParseHexOrDecimal(nameOrIndex, 0, kMaxMacros - 1);
            i && *i < library.Count()) {
            index = *i;
        }
    }
    return index;
}

// Unknown types keep their number, for example type 9 gives "type-9".
std::string EventTypeName(uint8_t type) {
    switch (type) {
        case kEventMouseButton:
            return "button";
        case kEventMoveHorizontal:
            return "move-x";
        case kEventMoveVertical:
            return "move-y";
        case kEventModifier:
            return "modifier";
        case kEventKey:
            return "key";
        default:
            return "type-" + std::to_string(type);
    }
}

// The name of what an event presses: a mouse button, a modifier or a key; empty otherwise.
std::string EventTarget(const MacroEvent& e) {
    // Mouse buttons: the first row of kMouseButtonTable whose param1 equals the event's button
    // byte.
    if (e.type == kEventMouseButton) {
        for (const KeyTableRow& row : kMouseButtonTable) {
            if (row.param1 == e.button) {
                return EnglishKeyText(row.nameKey);
            }
        }
    } else if (e.type == kEventModifier || e.type == kEventKey) {
        for (const KeyTableRow& row : kKeyCodeTable) {
            // Only keyboard-key rows are searched. A modifier row has the code in param1 and 0 in
            // param2, and an ordinary key the reverse, so the same byte names different things
            // depending on the event type.
            if (row.type != keytype::kKeyboardKey) {
                continue;
            }
            if ((e.type == kEventModifier && row.param1 == e.button && row.param2 == 0) ||
                (e.type == kEventKey && row.param1 == 0 && row.param2 == e.button)) {
                return EnglishKeyText(row.nameKey);
            }
        }
    }
    // When nothing matches, or for movement events, the result is empty and callers leave out the
    // "target" member.
    return {};
}

// The index must satisfy 0 <= index < Count(), because Entries() is indexed without a check. An
// empty `events` gives a JSON null, meaning the count is unknown.
Json::Value EntryJson(const CMacroLibrary& library, int index, std::optional<std::size_t> events) {
    const MacroLibraryEntry& e = library.Entries()[static_cast<std::size_t>(index)];
    Json::Value j(Json::objectValue);
    j["index"] = index;
    j["name"] = e.name;
    j["id"] = e.id;
    if (events) {
        j["events"] = Json::UInt64(*events);
    } else {
        j["events"] = Json::nullValue;
    }
    return j;
}

// Each macro's event file is loaded to count its events. Done and TooManyEvents both keep the
// count. Any other result leaves it empty, which shows as a JSON null and as "events unreadable".
MacroReply List(CMacroLibrary& library) {
    MacroReply r;
    Json::Value macros(Json::arrayValue);
    r.doc["folder"] = library.Folder();
    // An empty library still gives a "folder" member and an empty "macros" array, plus a one-line
    // message.
    r.text = library.Count() == 0 ? "no macros in " + library.Folder() + "\n" : "";
    for (int i = 0; i < library.Count(); ++i) {
        MacroEventFile file;
        std::optional<std::size_t> count;
        const MacroResult loaded = library.LoadEvents(i, file);
        if (loaded == MacroResult::Done || loaded == MacroResult::TooManyEvents) {
            count = file.events.size();
        }
        macros.append(EntryJson(library, i, count));
        const bool over = loaded == MacroResult::TooManyEvents;
        if (over) {
            // The last element of the array is the entry appended just above, so the error goes
            // onto the right macro.
            macros[macros.size() - 1]["error"] = MacroResultText(loaded);
        }
        r.text += std::to_string(i) + "  " + library.Entries()[static_cast<std::size_t>(i)].name +
                  "  (" + (count ? std::to_string(*count) + " events" : "events unreadable") +
                  (over ? ", more than the 4000 one macro can hold" : "") + ")\n";
    }
    r.doc["macros"] = macros;
    return r;
}

MacroReply Show(CMacroLibrary& library, const std::string& name) {
    const int index = FindMacro(library, name);
    if (index < 0) {
        return Failure("no macro '" + name + "' (q417ctl macro list)");
    }
    MacroEventFile file;
    // Unlike List, Show needs a complete load: TooManyEvents is a failure here.
    if (MacroResult res = library.LoadEvents(index, file); res != MacroResult::Done) {
        return Failure(MacroResultText(res));
    }
    MacroReply r;
    // The entry object replaces the empty doc, and the event list is added to it at the end.
    r.doc = EntryJson(library, index, file.events.size());
    Json::Value events(Json::arrayValue);
    r.text = std::to_string(index) + "  " +
             library.Entries()[static_cast<std::size_t>(index)].name + ", " +
             std::to_string(file.events.size()) + " events\n";
    for (std::size_t k = 0; k < file.events.size(); ++k) {
        const MacroEvent& e = file.events[k];
        Json::Value j(Json::objectValue);
        j["action"] = e.down ? "down" : "up";
        j["type"] = e.type;
        j["button"] = e.button;
        j["delay"] = e.delay;
        const std::string target = EventTarget(e);
        if (!target.empty()) {
            j["target"] = target;
        }
        events.append(j);
        // Each event line reads, for example, "  0  down key 0x" followed by the Hex2 form of the
        // button byte, then the target name in brackets when there is one, and ", then 20 ms" for
        // a delay of 20.
        r.text += "  " + std::to_string(k) + "  " + (e.down ? "down " : "up   ") +
                  EventTypeName(e.type) + " 0x" + Hex2(e.button) +
                  (target.empty() ? "" : " (" + target + ")") + ", then " +
                  std::to_string(e.delay) + " ms\n";
    }
    r.doc["eventList"] = events;
    return r;
}

MacroReply Add(CMacroLibrary& library, const std::optional<std::string>& wanted) {
    if (wanted) {
        // Checked first so a clash leaves no "macro_N" behind.
        if (CProfileList::IsBlank(*wanted)) {
            return Failure(MacroResultText(MacroResult::NameBlank));
        }
        if (library.IndexOfName(*wanted) >= 0) {
            return Failure("the name '" + *wanted + "' is already in use");
        }
    }
    // AddMacro gives the new macro a generated name and writes it here. A successful rename below
    // replaces it with the stored form of the wanted name.
    std::string name;
    if (MacroResult res = library.AddMacro(&name); res != MacroResult::Done) {
        return Failure(MacroResultText(res));
    }
    // The new macro is taken to be the last entry of the library.
    const int index = library.Count() - 1;
    if (wanted) {
        if (MacroResult res = library.RenameMacro(index, *wanted, &name);
            res != MacroResult::Done) {
            // The macro stays in the library under its generated name, and the message gives both
            // that name and the reason.
            return Failure("macro " + std::to_string(index) + " was added as '" + name +
                           "' but could not be renamed: " + MacroResultText(res));
        }
    }
    MacroReply r;
    // A new macro has no events, so 0 is reported without loading its file.
    r.doc = EntryJson(library, index, 0);
    r.text = "added macro " + std::to_string(index) + " '" + name + "'\n";
    return r;
}

MacroReply Rename(CMacroLibrary& library, int index, const std::string& name) {
    std::string stored;
    // RenameMacro checks the index itself, and NoSelection is reported as a missing macro.
    // `stored` receives the name as the library keeps it, and the text shows that form.
    if (MacroResult res = library.RenameMacro(index, name, &stored); res != MacroResult::Done) {
        return Failure(res == MacroResult::NoSelection
                           ? "no macro " + std::to_string(index) + " (q417ctl macro list)"
                           : MacroResultText(res));
    }
    MacroReply r;
    // Renaming loads no events, so the null "events" member is dropped rather than shown as
    // unknown.
    r.doc = EntryJson(library, index, std::nullopt);
    r.doc.removeMember("events");
    r.text = "renamed macro " + std::to_string(index) + " to '" + stored + "'\n";
    return r;
}

MacroReply Delete(CMacroLibrary& library, int index, InputDevice* device) {
    // Only the upper bound is checked here, because RunMacro's parse already rejects negative
    // indexes.
    if (index >= library.Count()) {
        return Failure("no macro " + std::to_string(index) + " (q417ctl macro list)");
    }
    // The name is copied before DeleteMacro removes the entry it comes from.
    const std::string name = library.Entries()[static_cast<std::size_t>(index)].name;
    // Every profile of the device gets its macro codes renumbered, so the list is read here.
    const bool keyboard = device != nullptr && device->keyboard != nullptr;
    CProfileList profiles;
    profiles.SetKind(keyboard ? kDeviceKindKeyboard : kDeviceKindMouse);
    // The profiles are in the library's folder. The second argument is a file in the default data
    // folder named after the kind, for example "mouse.Json".
    profiles.SetFolders(library.Folder(),
                        DefaultDataFolder() + (keyboard ? "keyboard" : "mouse") + ".Json");
    MacroDeleteOutcome outcome;
    if (MacroResult res = library.DeleteMacro(index, profiles, &outcome);
        res != MacroResult::Done) {
        return Failure(MacroResultText(res));
    }
    bool reloaded = false;
    std::optional<int> written;
    int excess = 0;
    if (device != nullptr) {
        CTavrenixUSBDevice& d = *device->device;
        // Reloading is needed only when the device's own profile was renumbered: either the
        // current profile changed or the device's profile id is among the changed ones.
        const bool mine =
            outcome.currentProfileChanged ||
            std::find(outcome.changedProfileIds.begin(), outcome.changedProfileIds.end(),
                      d.ProfileId()) != outcome.changedProfileIds.end();
        if (mine) {
            // The device's key entries follow the renumbered document, and the device itself
            // still plays the old numbers: its macros and key table go out again (the mouse
            // keeps them pending until it is reached).
            d.LoadFromProfile();
            reloaded = true;
            if (CTavrenixMouseDevice* mouse = device->mouse) {
                mouse->MarkKeysPending();
                written = mouse->WriteKeysAndMacros(&excess);
            } else {
                // A positive return is the number of events that do not fit, and 0 means the
                // macros were written. The key table is written only after the macros succeed. Any
                // other result is reported as no reply with no excess.
                const int macros = d.WriteMacros(d.CollectUsedMacros());
                excess = macros > 0 ? macros : 0;
                written = macros == 0 ? d.WriteCurrentKeyTable(0) : kResultNoReply;
            }
        }
        // The panel is refreshed after every delete on a device, whether or not its keys were
        // reloaded.
        d.RefreshPanel();
    }
    MacroReply r;
    r.doc["index"] = index;
    r.doc["name"] = name;
    Json::Value changed(Json::arrayValue);
    for (const std::string& id : outcome.changedProfileIds) {
        changed.append(id);
    }
    Json::Value skipped(Json::arrayValue);
    for (const std::string& id : outcome.skippedProfileIds) {
        skipped.append(id);
    }
    r.doc["changedProfiles"] = changed;
    r.doc["skippedProfiles"] = skipped;
    r.doc["keysReloaded"] = reloaded;
    r.text = "deleted macro " + std::to_string(index) + " '" + name + "'";
    if (!outcome.changedProfileIds.empty()) {
        r.text += "; key codes renumbered in " + std::to_string(outcome.changedProfileIds.size()) +
                  " profile" + (outcome.changedProfileIds.size() == 1 ? "" : "s");
    }
    r.text += "\n";
    // "keysWritten" appears only when the device's keys were reloaded and written.
    if (written) {
        r.doc["keysWritten"] = *written == kResultOk;
        if (*written == kResultOk) {
            r.text += "the device's macros and key table were written again\n";
        } else if (excess > 0) {
            r.text += "warning: the macros do not fit the device; remove " +
                      std::to_string(excess) + " events and apply again\n";
        } else {
            // `device` is non-null here, because `written` is set only inside the device branch
            // above.
            r.text += device->mouse != nullptr
                          ? "warning: the mouse did not answer; its macros and key table are "
                            "written when it is reached again\n"
                          : "warning: the keyboard did not answer; its macros and key table "
                            "were not written (q417ctl apply)\n";
        }
    }
    for (const std::string& id : outcome.skippedProfileIds) {
        r.text += "warning: profile " + id + " could not be read and was left as it is\n";
    }
    return r;
}

MacroReply Import(CMacroLibrary& library, const std::string& path) {
    std::string name;
    MacroFileCheck check = MacroFileCheck::Ok;
    // `check` matters only when the result is ImportFileInvalid, where it adds the file's specific
    // problem to the message.
    if (MacroResult res = library.ImportMacro(path, &name, &check); res != MacroResult::Done) {
        std::string why = MacroResultText(res);
        if (res == MacroResult::ImportFileInvalid) {
            why += std::string(": ") + MacroFileCheckText(check);
        }
        return Failure(path + ": " + why);
    }
    // The imported macro is found again by the name ImportMacro stored. If that lookup fails, the
    // doc holds only "file".
    const int index = library.IndexOfName(name);
    MacroReply r;
    if (index >= 0) {
        MacroEventFile file;
        std::optional<std::size_t> count;
        // Only a complete load gives a count; otherwise "events" is null.
        if (library.LoadEvents(index, file) == MacroResult::Done) {
            count = file.events.size();
        }
        r.doc = EntryJson(library, index, count);
    }
    r.doc["file"] = path;
    r.text = "imported " + path + " as macro " + std::to_string(index) + " '" + name + "'\n";
    return r;
}

MacroReply Export(CMacroLibrary& library, const std::string& name, const std::string& path) {
    const int index = FindMacro(library, name);
    if (index < 0) {
        return Failure("no macro '" + name + "' (q417ctl macro list)");
    }
    if (MacroResult res = library.ExportMacro(index, path); res != MacroResult::Done) {
        return Failure(path + ": " + MacroResultText(res));
    }
    MacroReply r;
    // Exporting loads no events, so the null "events" member is removed, as in Rename.
    r.doc = EntryJson(library, index, std::nullopt);
    r.doc.removeMember("events");
    r.doc["file"] = path;
    r.text = "exported macro " + std::to_string(index) + " '" +
             library.Entries()[static_cast<std::size_t>(index)].name + "' to " + path + "\n";
    return r;
}

}  // namespace

int RunMacro(CliContext& ctx, CliArgs args) {
    if (args.empty()) {
        return ctx.Fail(kUsage, kInputExitUsage);
    }
    const std::string& sub = args[0];
    // `n` counts the arguments after the subcommand word.
    const std::size_t n = args.size() - 1;
    std::optional<int> index;
    if (sub == "rename" || sub == "delete") {
        // Only rename and delete take an INDEX, limited to 0..kMaxMacros-1. A value outside that
        // range is a usage error rather than "no macro".
        index = n >= 1 ? ParseHexOrDecimal(args[1], 0, kMaxMacros - 1) : std::nullopt;
    }
    // The argument counts allowed: list takes 0, add 0 or 1, rename 2, delete 1, import 1, export
    // 2 and show 1. Any other subcommand fails.
    const bool usageOk = (sub == "list" && n == 0) || (sub == "add" && n <= 1) ||
                         (sub == "rename" && n == 2 && index) ||
                         (sub == "delete" && n == 1 && index) || (sub == "import" && n == 1) ||
                         (sub == "export" && n == 2) || (sub == "show" && n == 1);
    if (!usageOk) {
        return ctx.Fail(kUsage, kInputExitUsage);
    }

    // The library is loaded again before every command, so each one works on the folder's current
    // files. `device` is null when no device was found.
    auto run = [&](CMacroLibrary& library, InputDevice* device) -> MacroReply {
        if (MacroResult res = library.LoadLibrary(); res != MacroResult::Done) {
            return Failure(std::string(MacroResultText(res)) + ": " + library.LibraryPath());
        }
        MacroReply r;
        if (sub == "list") {
            r = List(library);
        } else if (sub == "show") {
            r = Show(library, args[1]);
        } else if (sub == "add") {
            r = Add(library, n == 1 ? std::optional<std::string>(args[1]) : std::nullopt);
        } else if (sub == "rename") {
            r = Rename(library, *index, args[2]);
        } else if (sub == "delete") {
            r = Delete(library, *index, device);
        } else if (sub == "import") {
            r = Import(library, args[1]);
        } else {
            r = Export(library, args[1], args[2]);
        }
        // list, show and export leave the library unchanged, so only the other commands refresh
        // the key page.
        if (device != nullptr && sub != "list" && sub != "show" && sub != "export") {
            device->device->RefreshPanel();  // the key page's macro names
        }
        return r;
    };

    InputDevice d = FindInputDevice(ctx, "macro", false);
    // A set code means FindInputDevice has already reported the failure.
    if (d.code) {
        return *d.code;
    }
    MacroReply reply;
    if (d.device) {
        // The lambda runs on the device's thread. An empty result means the device was shutting
        // down and never ran it.
        std::optional<MacroReply> r = d.device->Call([&] {
            // The name lists are reloaded first, so run() sees the library folder that this call
            // sets.
            d.device->ReloadNameLists();  // sets the library's folder
            return run(d.Macros(), &d);
        });
        if (!r) {
            return ctx.Fail("macro: the device is shutting down", kInputExitFailed);
        }
        reply = std::move(*r);
    } else {
        // Without a device, the mouse's folder is always used, and Delete gets a null device, so
        // no device is written.
        const std::string folder = DeviceFolder("mouse");
        if (folder.empty()) {
            return ctx.Fail("macro: the mouse's folder cannot be made", kInputExitFailed);
        }
        CMacroLibrary library(folder, kDeviceKindMouse);
        reply = run(library, nullptr);
    }
    if (reply.code != kInputExitOk) {
        return ctx.Fail("macro " + sub + ": " + reply.error, reply.code);
    }
    if (ctx.json) {
        reply.doc["ok"] = true;
        reply.doc["command"] = "macro " + sub;
        // Tells JSON readers whether the command ran on a connected device's library. "entry" is
        // added only in that case.
        reply.doc["device"] = d.device != nullptr;
        if (d.device) {
            reply.doc["entry"] = d.entry;
        }
        ctx.PrintJson(reply.doc);
    } else {
        *ctx.out << reply.text;
    }
    return kInputExitOk;
}

}  // namespace q417::cli
