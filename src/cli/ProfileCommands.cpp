// q417ctl profile: the profile list and documents of one device kind, without any device; switch
// and, with a mouse present, reset go through the device manager.
#include <charconv>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/DeviceSelect.h"
#include "platform/FileIo.h"
#include "platform/Folders.h"
#include "profiles/CProfileList.h"

namespace q417::cli {
namespace {

// Pairs a kind's folder name, which also names its template file, with the kind number that
// CProfileList and the device code use.
struct KindInfo {
    std::string_view folderName;  // device folder and template name
    int kind;                     // device kind number of the list
};

// The first entry, mouse, is the kind used when neither --kind nor --device names one; the kind
// numbers are distinct, so the reverse lookup in RunProfile finds at most one entry.
constexpr KindInfo kKinds[] = {
    {"mouse", 2},
    {"keyboard", 1},
    {"MousePad", 3},
    {"HD", 7},
};

// Returns the first table entry whose folder name CProfileList::SameName judges equal to the given
// word, or nullopt when none matches.
std::optional<KindInfo> FindKind(std::string_view name) {
    for (const KindInfo& k : kKinds) {
        if (CProfileList::SameName(k.folderName, name)) {
            return k;
        }
    }
    return std::nullopt;
}

// A profile's position as people type it (from 1, as the window shows the list) to the list's
// index (from 0).
std::optional<int> ParsePosition(std::string_view text) {
    // from_chars must consume the whole text and give at least 1, so "3" becomes index 2, while
    // "", "0", "-1", "3x" and out-of-range numbers all give nullopt.
    int value = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1) {
        return std::nullopt;
    }
    return value - 1;
}

struct ProfileArgs {
    std::string sub;
    KindInfo kind = kKinds[0];
    bool kindGiven = false;
    std::optional<std::string> indexText;
    std::vector<std::string> positional;
};

// Parses "SUB [--kind K] [--index N] [ARG]" with the options anywhere after SUB; after "--" every
// word is a plain argument (a profile named "--x"). Returns an error text, empty on success.
std::string ParseArgs(CliContext& ctx, CliArgs args, ProfileArgs& out) {
    // Once set, every later word is stored as an argument, including a second "--".
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a == "--") {
            // The first "--" only switches option parsing off and is not stored itself; later
            // words fill the sub-command first if it is still empty, then the plain arguments.
            if (optionsEnded) {
                (out.sub.empty() ? out.sub : out.positional.emplace_back()) = a;
            }
            optionsEnded = true;
            continue;
        }
        // Reads an option's value either from "--kind=VALUE" or from the next word; in the second
        // case i moves past that word so the loop does not parse it again, and "--kind=" gives an
        // empty value.
        auto value = [&](std::string_view option, std::string& v) -> std::string {
            if (a.size() > option.size() && a.starts_with(option) && a[option.size()] == '=') {
                v = a.substr(option.size() + 1);
                return {};
            }
            // The next word is taken as the value even when it starts with "--".
            if (i + 1 >= args.size()) {
                return std::string(option) + " needs a value";
            }
            v = args[++i];
            return {};
        };
        // A later --kind replaces an earlier one; kindGiven lets RunProfile tell an explicit kind
        // from the mouse default.
        if (a == "--kind" || a.starts_with("--kind=")) {
            std::string v;
            if (std::string e = value("--kind", v); !e.empty()) {
                return e;
            }
            std::optional<KindInfo> kind = FindKind(v);
            if (!kind) {
                return "unknown kind '" + v + "' (mouse, keyboard, MousePad or HD)";
            }
            out.kind = *kind;
            out.kindGiven = true;
        } else if (a == "--index" || a.starts_with("--index=")) {
            std::string v;
            if (std::string e = value("--index", v); !e.empty()) {
                return e;
            }
            // Only the text is kept here; it is checked against the list's size after the list is
            // loaded.
            out.indexText = v;
        } else if (a == "--json") {
            ctx.json = true;
        } else if (a.starts_with("--") && a.size() > 2) {
            return "unknown option " + a + " for profile";
        } else if (out.sub.empty()) {
            out.sub = a;
        } else {
            out.positional.push_back(a);
        }
    }
    return {};
}

// Gives an empty name when the id is not in the list, which the delete report relies on after the
// entry is gone.
std::string NameOf(const CProfileList& list, const std::string& id) {
    int index = list.IndexOfId(id);
    return index < 0 ? std::string() : list.Entries()[static_cast<std::size_t>(index)].name;
}

// The index must be a valid list position; the JSON index is the list's zero-based index, unlike
// the one-based numbers printed as text.
Json::Value EntryJson(const CProfileList& list, int index) {
    Json::Value e(Json::objectValue);
    const ProfileListEntry& entry = list.Entries()[static_cast<std::size_t>(index)];
    e["index"] = index;
    e["name"] = entry.name;
    e["id"] = entry.id;
    e["selected"] = index == list.GetCurSel();
    return e;
}

Json::Value ListJson(const CProfileList& list, std::string_view kind) {
    Json::Value doc(Json::objectValue);
    doc["ok"] = true;
    doc["kind"] = std::string(kind);
    doc["folder"] = list.DeviceFolderPath();
    // In JSON, "selected" is the zero-based index from GetCurSel.
    doc["selected"] = list.GetCurSel();
    Json::Value& profiles = doc["profiles"];
    profiles = Json::Value(Json::arrayValue);
    for (int i = 0; i < list.GetCount(); ++i) {
        profiles.append(EntryJson(list, i));
    }
    return doc;
}

void PrintList(const CliContext& ctx, const CProfileList& list, std::string_view kind) {
    if (ctx.json) {
        ctx.PrintJson(ListJson(list, kind));
        return;
    }
    *ctx.out << kind << " profiles in " << list.DeviceFolderPath() << ":\n";
    // Each row shows the one-based position, marked "* " when it is the current selection, e.g. "*
    // 1  Default  (id)".
    for (int i = 0; i < list.GetCount(); ++i) {
        const ProfileListEntry& e = list.Entries()[static_cast<std::size_t>(i)];
        *ctx.out << (i == list.GetCurSel() ? "* " : "  ") << i + 1 << "  " << e.name << "  ("
                 << e.id << ")\n";
    }
}

// Reports the profile an operation made or changed: one JSON line, or one line of text.
int ReportEntry(const CliContext& ctx, const CProfileList& list, std::string_view command,
                std::string_view kind, const std::string& id, std::string_view verb) {
    // The id is looked up after the operation, so the report shows the entry's current position;
    // when the id is not found, JSON leaves out "profile" and the text line shows only the id.
    int index = list.IndexOfId(id);
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = std::string(command);
        doc["kind"] = std::string(kind);
        doc["selected"] = list.GetCurSel();
        doc["count"] = list.GetCount();
        if (index >= 0) {
            doc["profile"] = EntryJson(list, index);
        }
        ctx.PrintJson(doc);
        return 0;
    }
    if (index >= 0) {
        *ctx.out << verb << ' ' << index + 1 << " '"
                 << list.Entries()[static_cast<std::size_t>(index)].name << "' (" << id << ")\n";
    } else {
        *ctx.out << verb << " (" << id << ")\n";
    }
    return 0;
}

}  // namespace

int RunProfile(CliContext& ctx, CliArgs args) {
    ProfileArgs pa;
    if (std::string error = ParseArgs(ctx, args, pa); !error.empty()) {
        return ctx.Fail(error, 2);
    }
    // Each sub-command is paired with the exact number of plain arguments it requires.
    static constexpr std::pair<std::string_view, std::size_t> kSubs[] = {
        {"list", 0},   {"add", 0},    {"copy", 0},   {"rename", 1}, {"delete", 0},
        {"select", 1}, {"import", 1}, {"export", 1}, {"reset", 0},  {"switch", 1},
    };
    const std::pair<std::string_view, std::size_t>* sub = nullptr;
    // Names are unique, so at most one entry matches even though the loop does not stop early.
    for (const auto& s : kSubs) {
        if (s.first == pa.sub) {
            sub = &s;
        }
    }
    if (sub == nullptr) {
        return ctx.Fail(pa.sub.empty()
                            ? std::string("profile needs a sub-command (see q417ctl --help)")
                            : "unknown profile sub-command '" + pa.sub + "'",
                        2);
    }
    // For example, "profile rename" with no new name, or "profile list extra", fails here with
    // exit code 2.
    if (pa.positional.size() != sub->second) {
        return ctx.Fail(
            "profile " + pa.sub +
                (sub->second == 0 ? " takes no argument" : " takes exactly one argument"),
            2);
    }
    // Sub-commands that do not act on an existing profile reject --index; switch rejects it
    // further down, after the device is resolved.
    if (pa.indexText &&
        (pa.sub == "list" || pa.sub == "add" || pa.sub == "select" || pa.sub == "import")) {
        return ctx.Fail("--index does not apply to profile " + pa.sub, 2);
    }
    // --device names the device, and so the kind whose profiles are meant.
    if (ctx.device) {
        // If the device has an entry, SelectDevice determines the kind and may end the command
        // with its own exit code.
        int kind = ctx.device->kind;
        if (ctx.device->entry) {
            SelectedDevice chosen = SelectDevice(ctx, "profile", kAllKinds, kSelectedEntry);
            if (chosen.code) {
                return *chosen.code;
            }
            kind = chosen.kind;
        }
        const KindInfo* found = nullptr;
        // Maps the device's kind number back to a table entry; a kind not in the table, or one
        // that conflicts with an explicit --kind, is an error.
        for (const KindInfo& k : kKinds) {
            found = k.kind == kind ? &k : found;
        }
        if (found == nullptr || (pa.kindGiven && pa.kind.kind != kind)) {
            return ctx.Fail("--device " + ctx.device->text + " is a " + KindWord(kind) +
                                (pa.kindGiven ? ", not of --kind " + std::string(pa.kind.folderName)
                                              : std::string(" without profiles")),
                            2);
        }
        pa.kind = *found;
    }
    // Switch is handed to RunProfileSwitch with the raw INDEX|NAME text before any profile list is
    // loaded here.
    if (pa.sub == "switch") {
        if (pa.indexText) {
            return ctx.Fail("profile switch takes INDEX|NAME", 2);
        }
        return RunProfileSwitch(ctx, pa.positional[0], pa.kind.kind);
    }
    // The device reset acts on the device's current profile; without that device (or for
    // another profile) only the file goes back to the template.
    if (pa.sub == "reset" && !pa.indexText) {
        // A returned code ends the command; nullopt falls through to resetting the profile file
        // against the template below.
        if (std::optional<int> code = RunProfileDeviceReset(ctx, pa.kind.kind)) {
            return *code;
        }
    }

    const std::string kind(pa.kind.folderName);
    std::string folder = DeviceFolder(kind);
    // The template is named after the kind, e.g. "mouse.Json" in the default data folder; a
    // missing template only triggers a warning, and any failure it causes is reported by the list
    // operations.
    std::string templatePath = DefaultDataFolder() + kind + ".Json";
    if (!FileExists(templatePath)) {
        *ctx.err << "q417ctl: warning: no profile template " << templatePath << '\n';
    }
    CProfileList list;
    list.SetKind(pa.kind.kind);
    list.SetFolders(folder, templatePath);
    // SetKind and SetFolders must be called before Initialise, and every list call below depends
    // on Initialise having returned Done.
    if (ProfileListResult r = list.Initialise(); r != ProfileListResult::Done) {
        return ctx.Fail(std::string(ProfileListResultText(r)) + ": " + list.ListFilePath());
    }
    // Initialise may recover from an unreadable or partly unusable list; these paths are only
    // reported as warnings and the command continues.
    if (!list.KeptAsidePath().empty()) {
        *ctx.err << "q417ctl: warning: the unreadable profile list was kept as "
                 << list.KeptAsidePath() << " and a new list started\n";
    }
    if (!list.PrunedCopyPath().empty()) {
        *ctx.err << "q417ctl: warning: unusable entries were left out of the profile list; the "
                    "old list was kept as "
                 << list.PrunedCopyPath() << '\n';
    }

    // The profile an operation acts on: --index N, else the selected one.
    std::string targetId = list.GetCurrentId();
    // The one-based --index is checked against the loaded list: with 3 profiles, "--index 4" gives
    // index 3, which is not below 3, so it fails with "the list has 1-3".
    if (pa.indexText) {
        std::optional<int> index = ParsePosition(*pa.indexText);
        if (!index || *index >= list.GetCount()) {
            return ctx.Fail("no profile " + *pa.indexText + " (the list has 1-" +
                            std::to_string(list.GetCount()) + ")");
        }
        targetId = list.Entries()[static_cast<std::size_t>(*index)].id;
    }
    // Builds the failure message from the sub-command, the result text and, when given, the name
    // or file involved.
    auto fail = [&](ProfileListResult r, const std::string& what) {
        return ctx.Fail(pa.sub + ": " + ProfileListResultText(r) +
                        (what.empty() ? "" : ": " + what));
    };

    if (pa.sub == "list") {
        PrintList(ctx, list, kind);
        return 0;
    }
    if (pa.sub == "add") {
        std::string id;
        // AddProfile reports the new profile's id through the pointer, and that id is used to find
        // the entry for the report.
        ProfileListResult r = list.AddProfile(&id);
        return r == ProfileListResult::Done ? ReportEntry(ctx, list, pa.sub, kind, id, "added")
                                            : fail(r, {});
    }
    if (pa.sub == "copy") {
        std::string id;
        // The target is copied and the report shows the new copy's id, not the source.
        ProfileListResult r = list.CopyProfile(targetId, &id);
        return r == ProfileListResult::Done ? ReportEntry(ctx, list, pa.sub, kind, id, "copied to")
                                            : fail(r, {});
    }
    if (pa.sub == "rename") {
        // The new name is the one plain argument; it is quoted in the error if the list rejects
        // it.
        ProfileListResult r = list.RenameProfile(targetId, pa.positional[0]);
        return r == ProfileListResult::Done
                   ? ReportEntry(ctx, list, pa.sub, kind, targetId, "renamed")
                   : fail(r, "'" + pa.positional[0] + "'");
    }
    if (pa.sub == "delete") {
        // The name is read before deleting because NameOf can no longer find the id afterwards.
        const std::string name = NameOf(list, targetId);
        ProfileListResult r = list.DeleteProfile(targetId);
        if (r != ProfileListResult::Done) {
            return fail(r, {});
        }
        // Both outputs report the selection after the delete, which the list may have moved; the
        // text form shows it one-based.
        if (ctx.json) {
            Json::Value doc(Json::objectValue);
            doc["ok"] = true;
            doc["command"] = "delete";
            doc["kind"] = kind;
            doc["deleted"] = Json::Value(Json::objectValue);
            doc["deleted"]["name"] = name;
            doc["deleted"]["id"] = targetId;
            doc["selected"] = list.GetCurSel();
            doc["count"] = list.GetCount();
            ctx.PrintJson(doc);
        } else {
            *ctx.out << "deleted '" << name << "' (" << targetId << "); selected "
                     << list.GetCurSel() + 1 << " '" << NameOf(list, list.GetCurrentId()) << "'\n";
        }
        return 0;
    }
    if (pa.sub == "select") {
        // Select takes its position as the plain argument rather than --index, using the same
        // one-based check as --index.
        std::optional<int> index = ParsePosition(pa.positional[0]);
        if (!index || *index >= list.GetCount()) {
            return ctx.Fail("no profile " + pa.positional[0] + " (the list has 1-" +
                            std::to_string(list.GetCount()) + ")");
        }
        ProfileListResult r = list.Select(*index);
        return r == ProfileListResult::Done
                   ? ReportEntry(ctx, list, pa.sub, kind, list.GetCurrentId(), "selected")
                   : fail(r, {});
    }
    if (pa.sub == "import") {
        const std::string& file = pa.positional[0];
        // Existence is checked first so that a missing file gives a plain "no such file" message
        // rather than a list result.
        if (!FileExists(file)) {
            return ctx.Fail("import: no such file: " + file);
        }
        std::string id;
        ProfileListResult r = list.ImportProfile(file, &id);
        return r == ProfileListResult::Done
                   ? ReportEntry(ctx, list, pa.sub, kind, id, "imported as")
                   : fail(r, file);
    }
    if (pa.sub == "export") {
        const std::string& file = pa.positional[0];
        // The exported profile is the --index target or the selected one; the file is the plain
        // argument.
        ProfileListResult r = list.ExportProfile(targetId, file);
        if (r != ProfileListResult::Done) {
            return fail(r, file);
        }
        if (ctx.json) {
            Json::Value doc(Json::objectValue);
            doc["ok"] = true;
            doc["command"] = "export";
            doc["kind"] = kind;
            if (int index = list.IndexOfId(targetId); index >= 0) {
                doc["profile"] = EntryJson(list, index);
            }
            doc["file"] = file;
            ctx.PrintJson(doc);
        } else {
            *ctx.out << "exported '" << NameOf(list, targetId) << "' to " << file << '\n';
        }
        return 0;
    }
    // reset
    ProfileListResult r = list.ResetProfileFile(targetId);
    return r == ProfileListResult::Done ? ReportEntry(ctx, list, pa.sub, kind, targetId, "reset")
                                        : fail(r, templatePath);
}

}  // namespace q417::cli
