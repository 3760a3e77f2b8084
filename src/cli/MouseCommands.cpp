// q417ctl's mouse commands on the running device manager: status, the page's edits, profile
// switch and device reset.
#include <json/json.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliSession.h"
#include "cli/DeviceSelect.h"
#include "cli/DeviceViews.h"
#include "cli/HexFormat.h"
#include "input/MacroBlock.h"
#include "platform/Folders.h"
#include "transport/CommandResult.h"
#include "transport/DeviceIdentity.h"

namespace q417::cli {
namespace {

// Exit codes of these commands: 1 for a failed command, 2 for bad usage, 3 when no supported
// device is found.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoDevice = 3;

// A profile switch or reset may write a macro block through the receiver (about half a minute).
constexpr auto kApplyBound = std::chrono::seconds(120);

// The whole text must be a decimal integer in [lo, hi]. from_chars rejects leading spaces and '+',
// the end check rejects trailing characters, and overflow sets ec. For example, "12x" gives
// nullopt and "007" gives 7.
std::optional<int> ParseInt(std::string_view text, int lo, int hi) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lo ||
        value > hi) {
        return std::nullopt;
    }
    return value;
}

// A stage as people type it (1-6, as the window shows it) to the mouse's index (0-5).
std::optional<int> ParseStage(std::string_view text) {
    // For example, "1" becomes stage 0. "0" and anything above kMouseStageCount give nullopt.
    std::optional<int> stage = ParseInt(text, 1, kMouseStageCount);
    return stage ? std::optional<int>(*stage - 1) : std::nullopt;
}

// Gives lower-case "#rrggbb", for example red 255, green 0, blue 16 gives "#ff0010". The buffer
// holds those seven characters and the terminating zero.
std::string Colour(const DpiStage& s) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", s.red, s.green, s.blue);
    return text;
}

// The session with detection settled, and the visible mouse. On failure `code` holds the exit
// code (the reason is printed).
struct MouseTarget {
    // Set even on failure, when SelectDevice returned one.
    CliSession* session = nullptr;
    // The manager's entry index of the mouse, or -1 when none was selected.
    int entry = -1;
    std::shared_ptr<CTavrenixMouseDevice> device;
    // Empty when a mouse was found. Otherwise it holds the exit code to return.
    std::optional<int> code;
};

// A missing session is a failure, and its code goes to *code. A session that does not settle in
// time only gets a warning and is used as it is.
CliSession* SettledSession(CliContext& ctx, int* code) {
    std::string error;
    CliSession* session = ctx.Session(&error);
    if (session == nullptr) {
        *code = ctx.Fail(error, kExitFailed);
        return nullptr;
    }
    if (!session->WaitSettled()) {
        *ctx.err << "q417ctl: warning: the devices did not settle in time; showing what is known\n";
    }
    return session;
}

// In demo mode the hint about q417ctl hid is left out.
int FailNoDevice(const CliContext& ctx) {
    return ctx.Fail(ctx.demo ? "no supported device found"
                             : "no supported device found (q417ctl hid shows every HID "
                               "interface and whether it can be opened)",
                    kExitNoDevice);
}

// The selection is limited to mice. A selected device that is not a CTavrenixMouseDevice is
// reported as no device found.
MouseTarget FindMouse(CliContext& ctx, const std::string& command) {
    MouseTarget t;
    SelectedDevice s = SelectDevice(ctx, command, kMouseOnly, kDeviceKindMouse);
    t.session = s.session;
    if (s.code) {
        t.code = s.code;
        return t;
    }
    t.entry = s.entry;
    t.device = std::dynamic_pointer_cast<CTavrenixMouseDevice>(s.device);
    if (!t.device) {
        t.code = FailNoDevice(ctx);
    }
    return t;
}

// A missing reply gets a plain explanation. Other results get the library's text followed by the
// numeric code.
std::string DeviceResultText(int result) {
    if (result == kResultNoReply) {
        return "the device did not answer (switched off, out of range or unplugged)";
    }
    return std::string(CommandResultText(result)) + " (" + std::to_string(result) + ")";
}

// --- status --------------------------------------------------------------------------------------

struct EntryStatus {
    // The copy has its device pointer reset, so the status keeps no shared ownership of the
    // device.
    SelectorEntry entry;  // without its device
    std::string listName;
    std::string listId;
    // -1 when the entry has no profile list; text output then shows profile 0.
    int listIndex = -1;
    bool open = false;
    bool wireless = false;
    std::uint16_t productId = 0;    // of the interface in use (the receiver's own product)
    std::optional<bool> link;       // receiver only
    // A result of the read, such as kResultOk, when the device was asked.
    std::optional<int> readResult;  // empty when the mouse was not asked (link down)
    // Empty when the entry has no device or the device thread did not run the call.
    std::optional<DeviceSnapshot> snapshot;
    EffectLists lists;
};

// Works in two steps. The entry and its profile list position are copied on the manager's loop.
// The device's own state is then read on the device's thread, so neither is touched from this
// thread.
EntryStatus ReadEntry(CliSession& session, int index) {
    EntryStatus s;
    std::shared_ptr<CTavrenixUSBDevice> device;
    session.OnLoop([&] {
        const SelectorEntry& e = session.Manager().Entries()[static_cast<std::size_t>(index)];
        s.entry = e;
        s.entry.device.reset();
        device = e.device;
        if (CProfileList* list = session.Manager().ProfileListFor(index)) {
            s.listId = list->GetCurrentId();
            s.listIndex = list->GetCurSel();
            // listName stays empty when the selection lies outside the list.
            if (s.listIndex >= 0 && s.listIndex < list->GetCount()) {
                s.listName = list->Entries()[static_cast<std::size_t>(s.listIndex)].name;
            }
        }
        return 0;
    });
    // An entry without a device reports only its identity fields.
    if (!device) {
        return s;
    }
    // Read on the device's thread: what the mouse holds now, not what was last shown.
    auto snapshot = device->Call([&] {
        s.open = device->CommandChannel().IsOpen() != 0;
        s.wireless = device->IsWireless();
        if (s.open) {
            CReportChannel& channel = device->CommandChannel();
            // Over the receiver the product id comes from InterfaceB, and on a cable from
            // InterfaceA.
            s.productId =
                (s.wireless ? channel.InterfaceB() : channel.InterfaceA()).Attributes().productId;
            if (s.wireless) {
                s.link = device->CheckLink() == 1;
            }
            // A receiver whose link is down is not asked, so readResult stays empty and the
            // snapshot shows the profile's values.
            if (!s.wireless || *s.link) {
                s.readResult = device->ReloadFromDevice();
            }
        }
        // Taken even when the channel is closed, so the status still shows the profile's lights
        // and settings.
        s.lists = device->LightLists();
        return device->MakeSnapshot();
    });
    s.snapshot = std::move(snapshot);
    return s;
}

// The polling-rate code the page shows (the receiver 0x7103 keeps its own setting).
int PollingCode(const MouseSnapshot& m) {
    // Returns the page's option index, not a rate in hertz.
    return m.page.pollingOption;
}

// Without a snapshot only identity and connection are reported. "link" is null except for an open
// receiver.
Json::Value EntryJson(const EntryStatus& s) {
    Json::Value j(Json::objectValue);
    j["index"] = s.entry.index;
    j["name"] = s.entry.name;
    j["kind"] = s.entry.kind;
    j["visible"] = s.entry.visible;
    j["selected"] = s.entry.selected;
    j["open"] = s.open;
    j["connection"] = !s.open ? "none" : (s.wireless ? "receiver" : "cable");
    j["link"] = s.link ? Json::Value(*s.link ? "up" : "down") : Json::Value(Json::nullValue);
    if (!s.snapshot) {
        return j;
    }
    const DeviceSnapshot& snap = *s.snapshot;
    if (s.open) {
        j["productId"] = "0x" + Hex4(s.productId);
        if (s.readResult) {
            j["readResult"] = *s.readResult;
        }
    }
    Json::Value profile(Json::objectValue);
    profile["index"] = s.listIndex;
    profile["name"] = s.listName;
    profile["id"] = s.listId;
    // The device slot comes from the first part present, in the order mouse, keyboard, pad.
    if (snap.mouse) {
        profile["deviceSlot"] = snap.mouse->currentProfile;
    } else if (snap.keyboard) {
        profile["deviceSlot"] = snap.keyboard->currentProfile;
    } else if (snap.pad) {
        profile["deviceSlot"] = snap.pad->currentProfile;
    }
    j["profile"] = profile;
    if (snap.mouse || snap.keyboard || snap.pad) {
        j["light"] = LightJson(snap, s.lists);
    }
    if (snap.keyboard) {
        j["settings"] = KeyboardSettingsJson(snap.keyboard->page);
        j["keyPositions"] = snap.keyboard->keyPositions;
    }
    if (!snap.mouse) {
        return j;
    }
    const MouseSnapshot& m = *snap.mouse;
    Json::Value stages(Json::arrayValue);
    // Only present stages are listed. "stage" is the index from 0. "stored" and "colour" fall back
    // to 0 and "" when the profile holds no stage at that index.
    for (std::size_t i = 0; i < m.page.stages.size(); ++i) {
        const DpiStageView& v = m.page.stages[i];
        if (!v.present) {
            continue;
        }
        Json::Value st(Json::objectValue);
        st["stage"] = Json::UInt(i);
        st["enabled"] = v.enableChecked;
        st["active"] = static_cast<int>(i) == m.activeStage;
        st["dpi"] = v.dpi;
        st["stored"] = i < m.stages.size() ? m.stages[i].dpiX : 0;
        st["colour"] = i < m.stages.size() ? Colour(m.stages[i]) : std::string();
        stages.append(st);
    }
    Json::Value dpi(Json::objectValue);
    dpi["active"] = m.activeStage;
    dpi["stages"] = stages;
    j["dpi"] = dpi;
    j["polling"] = PollingCode(m);
    j["liftOff"] = m.page.liftOffOption;
    j["calibration"] = m.page.linearCalibrationOption;
    return j;
}

// The present stages as " *1:400 2:800(off) ...": counted from 1, * the one in use.
void PrintStages(std::ostream& os, const MouseSnapshot& m) {
    for (std::size_t i = 0; i < m.page.stages.size(); ++i) {
        const DpiStageView& v = m.page.stages[i];
        if (v.present) {
            os << ' ' << (static_cast<int>(i) == m.activeStage ? "*" : "") << i + 1 << ':' << v.dpi
               << (v.enableChecked ? "" : "(off)");
        }
    }
}

// Dereferences the snapshot whenever the channel is open. That holds because `open` is set only
// inside the device call that also returns the snapshot.
void PrintEntry(std::ostream& os, const EntryStatus& s) {
    // Entries are counted from 1 here, as --device takes them; JSON keeps the index.
    os << "entry " << s.entry.index + 1 << ": " << s.entry.name << ", "
       << (s.entry.visible ? "shown" : "hidden") << (s.entry.selected ? ", selected" : "") << '\n';
    if (!s.open) {
        os << "  connection:  none\n";
        return;
    }
    const DeviceSnapshot& snap = *s.snapshot;
    os << "  connection:  " << (s.wireless ? "receiver" : "cable") << " (product 0x"
       << Hex4(s.productId) << ")\n";
    if (s.link) {
        os << "  link:        " << (*s.link ? "up" : "down (mouse off or out of range)") << '\n';
    }
    // Shown only when a read was attempted and failed. The values printed below then come from the
    // profile.
    if (s.readResult && *s.readResult != kResultOk) {
        os << "  read:        failed: " << DeviceResultText(*s.readResult)
           << " (showing the profile)\n";
    }
    // Stages and profiles are counted from 1 in the text, as in the window; JSON keeps indexes.
    os << "  profile:     " << s.listIndex + 1 << " '" << s.listName << "' (" << s.listId << ")";
    if (snap.mouse) {
        os << ", device slot " << snap.mouse->currentProfile + 1;
    } else if (snap.keyboard) {
        os << ", device slot " << snap.keyboard->currentProfile + 1;
    } else if (snap.pad) {
        os << ", device slot " << snap.pad->currentProfile + 1;
    }
    os << '\n';
    if (snap.keyboard) {
        os << "  settings:    " << KeyboardSettingsText(snap.keyboard->page) << '\n';
    }
    // Headsets also get a light line in text, unlike EntryJson, which reports light only for
    // mouse, keyboard and pad.
    if (snap.mouse || snap.keyboard || snap.pad || snap.headset) {
        os << "  light:       " << LightText(snap, s.lists) << '\n';
    }
    if (snap.headset) {
        os << "  audio:       library " << snap.headset->library.description
           << " (q417ctl headset shows the settings)\n";
    }
    if (!snap.mouse) {
        return;
    }
    const MouseSnapshot& m = *snap.mouse;
    os << "  DPI stages: ";
    PrintStages(os, m);
    os << '\n';
    os << "  polling:     code " << PollingCode(m) << '\n';
    os << "  lift-off:    " << m.page.liftOffOption << '\n';
    os << "  calibration: " << m.page.linearCalibrationOption << '\n';
}

// --- edits ---------------------------------------------------------------------------------------

// Runs one of the page's edits on the mouse's thread and reports the stage list and settings the
// mouse now has. `refused` explains a kResultBadArgument (nothing changed).
int RunEdit(CliContext& ctx, const std::string& command, Json::Value request,
            const std::function<int(CTavrenixMouseDevice&)>& edit,
            const std::function<std::string(const MouseSnapshot&)>& refused) {
    // The mouse is found before anything runs. Its failure code is returned as is, because the
    // reason is already printed.
    MouseTarget t = FindMouse(ctx, command);
    if (t.code) {
        return *t.code;
    }
    CTavrenixMouseDevice& mouse = *t.device;
    struct Outcome {
        int result = 0;
        bool saved = true;
        std::optional<std::string> precheck;
        DeviceSnapshot snapshot;
    };
    // The check, the edit and both snapshots all run in one call on the mouse's thread, so the
    // precheck sees the same state that the edit changes.
    auto outcome = mouse.Call([&] {
        Outcome o;
        o.snapshot = mouse.MakeSnapshot();
        if (o.snapshot.mouse) {
            // A non-empty reason stops the edit before anything is written or saved, and it is
            // reported as kResultBadArgument.
            std::string why = refused(*o.snapshot.mouse);
            if (!why.empty()) {
                o.precheck = why;
                o.result = kResultBadArgument;
                return o;
            }
        }
        o.result = edit(mouse);
        o.saved = mouse.LastSaveSucceeded();
        // The snapshot is taken again after the edit, so the report shows the mouse's new values.
        o.snapshot = mouse.MakeSnapshot();
        return o;
    });
    if (!outcome) {
        return ctx.Fail(command + ": the device is shutting down", kExitFailed);
    }
    // A kResultBadArgument without a precheck came from the edit itself, and the generic text is
    // used.
    if (outcome->result == kResultBadArgument) {
        return ctx.Fail(command + ": " + outcome->precheck.value_or("refused by the mouse"),
                        kExitFailed);
    }
    // A failed save is only a warning. The edit's result alone decides the exit code.
    if (!outcome->saved) {
        *ctx.err
            << "q417ctl: warning: the profile file could not be saved; the old file was kept\n";
    }
    // When the write fails but the save worked, the change is kept in the profile and goes to the
    // mouse later.
    if (outcome->result != kResultOk) {
        return ctx.Fail(command +
                            ": writing the mouse failed: " + DeviceResultText(outcome->result) +
                            (outcome->saved ? "; the change is saved in the profile and goes to "
                                              "the mouse when it is reached again"
                                            : ""),
                        kExitFailed);
    }
    // A minimal status, just enough for EntryJson to build the dpi, polling, lift-off and
    // calibration members copied below.
    EntryStatus s;
    s.entry.index = t.entry;
    s.open = true;
    s.wireless = outcome->snapshot.wireless;
    s.snapshot = outcome->snapshot;
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = command;
        // The request's members (stage, value, code or on) go into the reply first, so readers see
        // what was asked next to the result.
        for (const std::string& key : request.getMemberNames()) {
            doc[key] = request[key];
        }
        doc["result"] = outcome->result;
        Json::Value state = EntryJson(s);
        doc["entry"] = t.entry;
        doc["dpi"] = state["dpi"];
        doc["polling"] = state["polling"];
        doc["liftOff"] = state["liftOff"];
        doc["calibration"] = state["calibration"];
        ctx.PrintJson(doc);
    } else if (outcome->snapshot.mouse) {
        const MouseSnapshot& m = *outcome->snapshot.mouse;
        *ctx.out << command << ": written.";
        *ctx.out << " DPI stages:";
        PrintStages(*ctx.out, m);
        *ctx.out << "; polling " << PollingCode(m) << ", lift-off " << m.page.liftOffOption
                 << ", calibration " << m.page.linearCalibrationOption << '\n';
    }
    return 0;
}

// The precheck for edits that need none: an empty reason lets the edit run.
std::string NoCheck(const MouseSnapshot&) {
    return {};
}

// Exactly one argument, 0 or 1, is accepted. `offset` selects the setting, for example "lod 1"
// calls EditSetting(kSilentAltitude, 1). Capturing `value` by reference works because RunEdit
// finishes before this function returns.
int OnOffSetting(CliContext& ctx, CliArgs args, const std::string& command, std::size_t offset) {
    std::optional<int> value = args.size() == 1 ? ParseInt(args[0], 0, 1) : std::nullopt;
    if (!value) {
        return ctx.Fail("usage: " + command + " 0|1", kExitUsage);
    }
    Json::Value request(Json::objectValue);
    request["value"] = *value;
    return RunEdit(
        ctx, command, request,
        [&](CTavrenixMouseDevice& m) {
            return m.EditSetting(offset, static_cast<std::uint16_t>(*value));
        },
        NoCheck);
}

// --- profile switch and reset --------------------------------------------------------------------

// The English texts of the two messages an apply can end with.
std::string ApplyMessage(const ProfileApplyResult& r) {
    // Only these three keys have texts. Any other key gives an empty string.
    if (r.messageKey == "message_text_7") {
        return "no device is connected: the macros and the key table were not written";
    }
    if (r.messageKey == "message_text_16") {
        // messageNumber is the count of events over the limit, for example 12 gives "too large for
        // the mouse by 12 events".
        return "the macros are too large for the mouse by " + std::to_string(r.messageNumber) +
               " events: remove some and apply again (the key table was not written)";
    }
    if (r.messageKey == kMessageResetFailed) {
        return std::string(ResetResultText(static_cast<ResetResult>(r.resetResult))) +
               " (the template in " + DefaultDataFolder() + "): the profile was left as it was";
    }
    return {};
}

std::optional<ProfileApplyResult> WaitApply(
    CliSession& session, const std::function<void(std::function<void(ProfileApplyResult)>)>& run) {
    // The promise is shared with the callback, so a callback that fires after the wait has timed
    // out still has a live promise to set.
    auto promise = std::make_shared<std::promise<ProfileApplyResult>>();
    std::future<ProfileApplyResult> future = promise->get_future();
    // The lambda only starts the apply. The result arrives later through the callback.
    session.OnLoop([&] {
        run([promise](ProfileApplyResult r) { promise->set_value(r); });
        return 0;
    });
    // Waits at most kApplyBound, and a timeout gives nullopt even if the apply finishes
    // afterwards.
    if (future.wait_for(kApplyBound) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

// Reports an apply; 0 when everything was written.
int ReportApply(CliContext& ctx, const std::string& command, const ProfileApplyResult& r,
                Json::Value doc, const std::string& doneText) {
    // The checks run in order and the first match is the reason. For example, a failed profile
    // list result is reported even when the record write also failed.
    std::string failure;
    if (!r.ran) {
        failure = "the device did not run it (shutting down)";
    } else if (r.listResult != static_cast<int>(ProfileListResult::Done)) {
        failure = ProfileListResultText(static_cast<ProfileListResult>(r.listResult));
    } else if (!r.messageKey.empty()) {
        failure = ApplyMessage(r);
    } else if (r.macroResult == kMacrosCut || r.keyTableResult == kResultCut) {
        // Never "done": the mouse holds part of the macros or key table.
        failure =
            "cut short because the device was stopping: the macros and the key table were "
            "only partly written";
    } else if (r.recordResult != kResultOk) {
        failure = "writing the profile record failed: " + DeviceResultText(r.recordResult);
    } else if (r.keyTableResult != 0 && r.keyTableResult != kResultOk) {
        failure = "writing the key table failed: " + DeviceResultText(r.keyTableResult);
    }
    if (!failure.empty()) {
        // With JSON the failure document goes to the output, and the error line still goes to the
        // error stream.
        if (ctx.json) {
            doc["ok"] = false;
            doc["command"] = command;
            doc["error"] = failure;
            doc["recordResult"] = r.recordResult;
            doc["macroResult"] = r.macroResult;
            doc["keyTableResult"] = r.keyTableResult;
            if (!r.messageKey.empty()) {
                doc["messageKey"] = r.messageKey;
                doc["message"] = ApplyMessage(r);
            }
            ctx.PrintJson(doc);
        }
        *ctx.err << "q417ctl: " << command << ": " << failure << '\n';
        return kExitFailed;
    }
    if (ctx.json) {
        doc["ok"] = true;
        doc["command"] = command;
        doc["recordResult"] = r.recordResult;
        doc["macroResult"] = r.macroResult;
        doc["keyTableResult"] = r.keyTableResult;
        ctx.PrintJson(doc);
    } else {
        *ctx.out << doneText << '\n';
    }
    return 0;
}

}  // namespace

int RunStatus(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("status takes no arguments", kExitUsage);
    }
    int code = 0;
    CliSession* session = SettledSession(ctx, &code);
    if (session == nullptr) {
        return code;
    }
    // The entry count is read on the manager's loop. Each entry is then read on its own.
    const std::size_t count = session->OnLoop([&] { return session->Manager().Entries().size(); });
    // With --device only that entry is shown.
    std::optional<int> only;
    if (ctx.device) {
        // With --device, an invalid selection ends the command with SelectDevice's code.
        SelectedDevice chosen = SelectDevice(ctx, "status", kAllKinds, kSelectedEntry);
        if (chosen.code) {
            return *chosen.code;
        }
        only = chosen.entry;
    }
    std::vector<EntryStatus> entries;
    // A receiver whose mouse is off keeps its entry hidden but is still a device to report.
    bool anyDevice = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (only && *only != static_cast<int>(i)) {
            continue;
        }
        entries.push_back(ReadEntry(*session, static_cast<int>(i)));
        // An entry counts as a device when it is shown or its channel is open.
        anyDevice = anyDevice || entries.back().entry.visible || entries.back().open;
    }
    // Reported only after every entry has been read, so a receiver with its mouse off still counts
    // through its open channel.
    if (!anyDevice) {
        return FailNoDevice(ctx);
    }
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "status";
        Json::Value list(Json::arrayValue);
        for (const EntryStatus& s : entries) {
            list.append(EntryJson(s));
        }
        doc["entries"] = list;
        ctx.PrintJson(doc);
    } else {
        for (const EntryStatus& s : entries) {
            PrintEntry(*ctx.out, s);
        }
    }
    return 0;
}

int RunDpi(CliContext& ctx, CliArgs args) {
    // Both arguments are required. For example, "dpi 2 1600" gives stage index 1 and value 1600,
    // and the request records the index from 0.
    std::optional<int> stage = args.size() == 2 ? ParseStage(args[0]) : std::nullopt;
    std::optional<int> dpi = args.size() == 2 ? ParseInt(args[1], kMinDpi, kMaxDpi) : std::nullopt;
    if (!stage || !dpi) {
        return ctx.Fail("usage: dpi STAGE VALUE (stage 1-6, value 50-26000)", kExitUsage);
    }
    Json::Value request(Json::objectValue);
    request["stage"] = *stage;
    request["value"] = *dpi;
    return RunEdit(
        ctx, "dpi", request, [&](CTavrenixMouseDevice& m) { return m.EditStageDpi(*stage, *dpi); },
        NoCheck);
}

// The precheck refuses a stage the profile lacks or one that is switched off, so EditActiveStage
// only runs on an enabled stage.
int RunDpiActive(CliContext& ctx, CliArgs args) {
    std::optional<int> stage = args.size() == 1 ? ParseStage(args[0]) : std::nullopt;
    if (!stage) {
        return ctx.Fail("usage: dpi-active STAGE (1-6)", kExitUsage);
    }
    Json::Value request(Json::objectValue);
    request["stage"] = *stage;
    return RunEdit(
        ctx, "dpi-active", request,
        [&](CTavrenixMouseDevice& m) { return m.EditActiveStage(*stage); },
        [&](const MouseSnapshot& m) -> std::string {
            const auto s = static_cast<std::size_t>(*stage);
            if (s >= m.stages.size()) {
                return "the profile has no stage " + std::to_string(*stage + 1);
            }
            if (m.stages[s].active == 0) {
                return "stage " + std::to_string(*stage + 1) + " is switched off (dpi-enable " +
                       std::to_string(*stage + 1) + " on)";
            }
            return {};
        });
}

int RunDpiEnable(CliContext& ctx, CliArgs args) {
    std::optional<int> stage = args.size() == 2 ? ParseStage(args[0]) : std::nullopt;
    // `on` is read before validation. Arguments other than "on" and "off" are rejected just below.
    const bool on = args.size() == 2 && args[1] == "on";
    if (!stage || args.size() != 2 || (args[1] != "on" && args[1] != "off")) {
        return ctx.Fail("usage: dpi-enable STAGE on|off (stage 1-6)", kExitUsage);
    }
    Json::Value request(Json::objectValue);
    request["stage"] = *stage;
    request["on"] = on;
    return RunEdit(
        ctx, "dpi-enable", request,
        [&](CTavrenixMouseDevice& m) { return m.EditStageEnabled(*stage, on); },
        [&](const MouseSnapshot& m) -> std::string {
            const auto s = static_cast<std::size_t>(*stage);
            if (s >= m.stages.size()) {
                return "the profile has no stage " + std::to_string(*stage + 1);
            }
            // The active stage cannot be switched off. For example, with stages 1 and 3 enabled
            // and stage 1 active, "dpi-enable 1 off" is refused.
            if (!on && *stage == m.activeStage) {
                return "stage " + std::to_string(*stage + 1) +
                       " is in use; make another stage active first";
            }
            // When an enabled stage is switched off, at least one other must stay enabled. In the
            // example above, "dpi-enable 3 off" counts two enabled stages and is allowed.
            if (!on && m.stages[s].active != 0) {
                int enabled = 0;
                for (const DpiStage& st : m.stages) {
                    enabled += st.active != 0 ? 1 : 0;
                }
                if (enabled <= 1) {
                    return "the last enabled stage cannot be switched off";
                }
            }
            return {};
        });
}

int RunPolling(CliContext& ctx, CliArgs args) {
    // Codes run from 0 to kPollingOptionCount - 1. Whether the high codes are allowed is decided
    // from the page, in the precheck.
    std::optional<int> code =
        args.size() == 1 ? ParseInt(args[0], 0, kPollingOptionCount - 1) : std::nullopt;
    if (!code) {
        return ctx.Fail("usage: polling CODE (0-5)", kExitUsage);
    }
    Json::Value request(Json::objectValue);
    request["code"] = *code;
    return RunEdit(
        ctx, "polling", request, [&](CTavrenixMouseDevice& m) { return m.EditPollingRate(*code); },
        [&](const MouseSnapshot& m) -> std::string {
            // The page offers codes 4 and 5 only through the receiver 0x7103.
            if (*code >= 4 && !m.page.highPollingOptionsVisible) {
                return "polling codes 4 and 5 exist only through the receiver 0x7103";
            }
            return {};
        });
}

int RunLiftOff(CliContext& ctx, CliArgs args) {
    return OnOffSetting(ctx, args, "lod", MouseSystemStages::kSilentAltitude);
}

int RunCalibration(CliContext& ctx, CliArgs args) {
    return OnOffSetting(ctx, args, "calibration", MouseSystemStages::kLinearCalibration);
}

int RunProfileSwitch(CliContext& ctx, const std::string& target, int kind) {
    // SelectDevice takes a list of kinds. Here it holds only the requested one.
    const std::array<int, 1> kinds{kind};
    SelectedDevice t = SelectDevice(ctx, "profile switch", kinds, kind);
    if (t.code) {
        return *t.code;
    }
    CliSession& session = *t.session;
    const std::string device = KindWord(kind);
    // An all-digit argument is a position counted from 1; anything else (or a position past the
    // end) a name.
    int index = -1;
    std::string name;
    std::string id;
    std::string error;
    // The profile is looked up on the manager's loop, and only the error, index, name and id come
    // back out.
    session.OnLoop([&] {
        CProfileList* list = session.Manager().ProfileListFor(t.entry);
        if (list == nullptr || list->GetCount() == 0) {
            error = "the " + device + " has no profile list";
            return 0;
        }
        // With three profiles, "2" gives index 1, while "5" is past the end and is looked up as a
        // name. SameName decides whether a name matches.
        if (std::optional<int> i = ParseInt(target, 1, 1 << 30); i && *i <= list->GetCount()) {
            index = *i - 1;
        } else {
            for (int k = 0; k < list->GetCount(); ++k) {
                if (CProfileList::SameName(list->Entries()[static_cast<std::size_t>(k)].name,
                                           target)) {
                    index = k;
                    break;
                }
            }
        }
        if (index < 0) {
            error = "no profile '" + target + "' (the list has " +
                    std::to_string(list->GetCount()) + "; q417ctl profile list)";
            return 0;
        }
        name = list->Entries()[static_cast<std::size_t>(index)].name;
        id = list->Entries()[static_cast<std::size_t>(index)].id;
        return 0;
    });
    if (!error.empty()) {
        return ctx.Fail("profile switch: " + error, kExitFailed);
    }
    const int entry = t.entry;
    // SwitchProfile reports through the callback, and WaitApply blocks until it does or
    // kApplyBound passes.
    std::optional<ProfileApplyResult> r =
        WaitApply(session, [&](std::function<void(ProfileApplyResult)> done) {
            session.Manager().SwitchProfile(entry, index, std::move(done));
        });
    if (!r) {
        return ctx.Fail("profile switch: the " + device + " did not finish in time", kExitFailed);
    }
    Json::Value doc(Json::objectValue);
    doc["entry"] = entry;
    doc["index"] = index;
    doc["name"] = name;
    doc["id"] = id;
    return ReportApply(
        ctx, "profile switch", *r, doc,
        "switched to profile " + std::to_string(index + 1) + " '" + name + "' (" + id + ")");
}

// nullopt means no device was selected and nothing was done. Otherwise the value is the exit code.
std::optional<int> RunProfileDeviceReset(CliContext& ctx, int kind) {
    const std::array<int, 1> kinds{kind};
    SelectedDevice t = SelectDevice(ctx, "profile reset", kinds, kind, false);
    if (t.code) {
        return t.code;
    }
    if (!t.device) {
        return std::nullopt;
    }
    CliSession* session = t.session;
    const std::optional<int> entry = t.entry;
    const std::string device = KindWord(kind);
    std::string name;
    std::string id;
    session->OnLoop([&] {
        // The current profile's id is always shown. The name stays empty when that id is not in
        // the list.
        if (CProfileList* list = session->Manager().ProfileListFor(*entry)) {
            id = list->GetCurrentId();
            int i = list->IndexOfId(id);
            if (i >= 0) {
                name = list->Entries()[static_cast<std::size_t>(i)].name;
            }
        }
        return 0;
    });
    std::optional<ProfileApplyResult> r =
        WaitApply(*session, [&](std::function<void(ProfileApplyResult)> done) {
            // The reset runs on the manager's loop and reports through the same callback path as a
            // profile switch.
            session->Manager().ResetDevice(*entry, true, std::move(done));
        });
    if (!r) {
        return ctx.Fail("profile reset: the " + device + " did not finish in time", kExitFailed);
    }
    Json::Value doc(Json::objectValue);
    doc["entry"] = *entry;
    doc["device"] = true;
    doc["name"] = name;
    doc["id"] = id;
    return ReportApply(
        ctx, "profile reset", *r, doc,
        "reset profile '" + name + "' (" + id + ") to the template and wrote it to the " + device);
}

}  // namespace q417::cli
