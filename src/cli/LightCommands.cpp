// q417ctl light: the light setting of any device (show, set) as the lighting editor changes it,
// the keyboard's custom colour groups (custom, paint, fill) and, in LightStreamCommands.cpp, the
// engine's colours and the keyboard's direct modes (frame, audio, feed).
#include <json/json.h>

#include <ostream>
#include <string>

#include "cli/CliCommands.h"
#include "cli/DeviceSelect.h"
#include "cli/DeviceViews.h"
#include "cli/HexFormat.h"
#include "cli/LightEdit.h"
#include "transport/CommandResult.h"

namespace q417::cli {
namespace {

// Exit codes: 1 when the device fails or is shutting down, 2 for bad arguments or a refused
// change.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Printed whole, with the usage code, when the subcommand is missing or unknown.
constexpr const char* kUsage =
    "usage: light show | light set [effect N] [brightness 0-4] [speed 0-4] [direction 0|1] "
    "[multicolour 0|1] [colour RRGGBB] [zzcc 0-255] [group 0-9] | light custom [GROUP] | "
    "light paint KEY RRGGBB | "
    "light fill RRGGBB|off | light frame | "
    "light audio [MODE] [--fg RRGGBB] [--bg RRGGBB] [--wheel on|off] | "
    "light feed bands V... [--count N] [--every MS] | "
    "light feed ambient R G B [X Y Z] [--count N] [--every MS] | "
    "light feed spectrum V... [--count N] [--every MS] | light sync [on|off] | "
    "light style [INDEX [NAME] [RRGGBB]] | light capture [MS]";

// kResultNoReply gets a sentence of its own; any other code gets CommandResultText's text with the
// number after it, e.g. text (3).
std::string ResultText(int result) {
    if (result == kResultNoReply) {
        return "the device did not answer (switched off, out of range or unplugged)";
    }
    return std::string(CommandResultText(result)) + " (" + std::to_string(result) + ")";
}

// Shared by show and set; a result present means a write happened, which adds written. to the text
// and a result field to the JSON. JSON always carries the record list, even an empty one, while
// text prints the record line only when there is one. Always returns 0.
int PrintLight(const CliContext& ctx, const std::string& command, const SelectedDevice& target,
               const LightView& view, std::optional<int> result) {
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = command;
        doc["entry"] = target.entry;
        doc["kind"] = target.kind;
        doc["light"] = LightJson(view.snapshot, view.lists);
        doc["record"] = ByteListJson(LastRecordBytes(view.snapshot));
        if (result) {
            doc["result"] = *result;
        }
        ctx.PrintJson(doc);
        return 0;
    }
    *ctx.out << EntryLabel(target.entry, target.name) << (result ? ": written. " : ": ")
             << LightText(view.snapshot, view.lists) << '\n';
    const std::span<const std::uint8_t> record = LastRecordBytes(view.snapshot);
    if (!record.empty()) {
        *ctx.out << "  record: " << HexBytes(record) << '\n';
    }
    return 0;
}

// Takes no arguments; ReadLightView reads snapshot and effect lists on the device's thread and
// gives nullopt only when that thread no longer runs work.
int RunShow(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("usage: light show", kExitUsage);
    }
    // kSelectedEntry is passed as the default kind here, unlike light frame, which may prefer a
    // keyboard.
    SelectedDevice t = SelectDevice(ctx, "light", kLightKinds, kSelectedEntry);
    if (t.code) {
        return *t.code;
    }
    std::optional<LightView> view = ReadLightView(*t.device);
    if (!view) {
        return ctx.Fail("light: the device is shutting down", kExitFailed);
    }
    return PrintLight(ctx, "light show", t, *view, std::nullopt);
}

// Parses the pairs before choosing a device, so a usage mistake fails without one. The outcome is
// checked in order: not run, refused (nothing changed, usage code), failed save (only a warning),
// then the write result.
int RunSet(CliContext& ctx, CliArgs args) {
    std::string why;
    const std::optional<LightChange> change = ParseLightChange(args, &why);
    if (!change) {
        return ctx.Fail("light set: " + why, kExitUsage);
    }
    SelectedDevice t = SelectDevice(ctx, "light", kLightKinds, kSelectedEntry);
    if (t.code) {
        return *t.code;
    }
    const LightEditOutcome o = EditLight(*t.device, *change);
    if (!o.ran) {
        return ctx.Fail("light set: the device is shutting down", kExitFailed);
    }
    if (!o.refused.empty()) {
        return ctx.Fail("light set: " + o.refused, kExitUsage);
    }
    if (!o.saved) {
        *ctx.err
            << "q417ctl: warning: the profile file could not be saved; the old file was kept\n";
    }
    // A failed write can still leave a saved profile behind, so the message says so when the save
    // worked.
    if (o.result != kResultOk) {
        return ctx.Fail("light set: writing the device failed: " + ResultText(o.result) +
                            (o.saved ? "; the change is saved in the profile" : ""),
                        kExitFailed);
    }
    // o.result equals kResultOk here, so that is the result printed.
    return PrintLight(ctx, "light set", t, o.view, o.result);
}

}  // namespace

// Dispatches on the first word and hands the remaining arguments on via subspan(1); each known
// subcommand's handler result is returned unchanged.
int RunLight(CliContext& ctx, CliArgs args) {
    if (args.empty()) {
        return ctx.Fail(kUsage, kExitUsage);
    }
    const std::string& sub = args[0];
    if (sub == "show") {
        return RunShow(ctx, args.subspan(1));
    }
    if (sub == "set") {
        return RunSet(ctx, args.subspan(1));
    }
    if (sub == "custom" || sub == "paint" || sub == "fill") {
        return RunKeyboardLight(ctx, sub, args.subspan(1));
    }
    if (sub == "frame" || sub == "audio" || sub == "feed") {
        return RunLightStream(ctx, sub, args.subspan(1));
    }
    if (sub == "capture") {
        return RunLightCapture(ctx, args.subspan(1));
    }
    if (sub == "style") {
        return RunAudioStyle(ctx, args.subspan(1));
    }
    if (sub == "sync") {
        return RunLightSync(ctx, args.subspan(1));
    }
    return ctx.Fail(kUsage, kExitUsage);
}

}  // namespace q417::cli
