// q417ctl light sync [on|off]: synchronised lighting, as the lighting editor's "same mode" button
// starts it: every shown device takes the equivalent of one device's effect and the session's
// shared engine animates them all in step.
#include <json/json.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliSession.h"
#include "cli/DeviceSelect.h"
#include "cli/DeviceViews.h"
#include "devices/CDeviceManager.h"
#include "devices/DeviceLightParticipant.h"
#include "lighting/SyncLightSteps.h"

namespace q417::cli {
namespace {

// 1 is the exit code for a command that failed; 2 is for bad arguments and comes with kUsage.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kUsage = "usage: light sync [on|off]";

// Names for the shared parameters' type in both outputs. "?" is only reached for a value outside
// the listed enumerators.
const char* TypeName(SyncLightType type) {
    switch (type) {
        case SyncLightType::Breathing:
            return "breathing";
        case SyncLightType::Static:
            return "static";
        case SyncLightType::Flash:
            return "flash";
        case SyncLightType::ColourCycle:
            return "colour cycle";
        case SyncLightType::Off:
            return "off";
    }
    return "?";
}

// The effect indices a kind takes part with, for the refusal's message.
std::string RowText(int kind) {
    // Joins the row with ", ", so a row {0, 3, 5} gives "0, 3, 5". A kind with no row gives an
    // empty string.
    std::string text;
    if (const auto row = SyncEffectRow(kind)) {
        for (std::uint8_t e : *row) {
            text += (text.empty() ? "" : ", ") + std::to_string(e);
        }
    }
    return text;
}

// entry stays -1 and name stays empty when no visible selector entry matches the participant's
// device.
struct ParticipantLine {
    int entry = -1;
    std::string name;
    int kind = 0;
    int effect = 0;
    bool synchronised = false;
};

// Every participant with the first shown entry that stands for its device.
std::vector<ParticipantLine> Lines(const CSyncLightWorker::Participants& participants,
                                   const std::vector<SelectorEntry>& entries) {
    std::vector<ParticipantLine> lines;
    for (const auto& p : participants) {
        ParticipantLine line;
        // Matching is by device pointer and the loop stops at the first visible match, so hidden
        // entries never name a participant.
        const CTavrenixUSBDevice* device = ParticipantDevice(*p);
        for (const SelectorEntry& e : entries) {
            if (e.visible && e.device.get() == device) {
                line.entry = e.index;
                line.name = e.name;
                break;
            }
        }
        line.kind = p->Kind();
        line.effect = p->LightSettings().effect;
        // Counts only when the participant's own light is paused and its channel is still open. A
        // paused participant whose channel has closed reads as its own light.
        line.synchronised = p->LightPaused() && p->ChannelOpen();
        lines.push_back(std::move(line));
    }
    return lines;
}

int PrintState(const CliContext& ctx, CliSession& session, const std::string& action) {
    CSyncLightWorker& sync = session.SyncLight();
    // The manager's entries are fetched through OnLoop, on the session's loop.
    const std::vector<SelectorEntry> entries =
        session.OnLoop([&] { return session.Manager().Entries(); });
    const std::vector<ParticipantLine> lines = Lines(sync.CurrentParticipants(), entries);
    const SyncLightParams p = sync.Parameters();
    // The overall state reads "on" as soon as any one participant is synchronised.
    bool any = false;
    for (const ParticipantLine& l : lines) {
        any = any || l.synchronised;
    }
    const std::string colour = ColourText(p.colour.r, p.colour.g, p.colour.b);
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "light sync";
        // Plain "light sync" passes an empty action, which is written as JSON null rather than "".
        doc["action"] = action.empty() ? Json::Value() : Json::Value(action);
        doc["synchronised"] = any;
        doc["type"] = static_cast<int>(p.type);
        doc["typeName"] = TypeName(p.type);
        doc["brightness"] = p.brightness;
        doc["speed"] = p.speed;
        doc["direction"] = p.direction;
        doc["multicolour"] = p.multiColour;
        doc["colour"] = colour;
        Json::Value list(Json::arrayValue);
        for (const ParticipantLine& l : lines) {
            Json::Value j(Json::objectValue);
            j["entry"] = l.entry;
            j["kind"] = l.kind;
            j["effect"] = l.effect;
            j["synchronised"] = l.synchronised;
            list.append(j);
        }
        doc["participants"] = list;
        ctx.PrintJson(doc);
        return 0;
    }
    *ctx.out << "synchronised lighting: " << (any ? "on" : "off") << ", " << TypeName(p.type)
             << " (type " << static_cast<int>(p.type) << "), brightness " << int{p.brightness}
             << ", speed " << int{p.speed} << ", direction " << int{p.direction} << ", multicolour "
             << int{p.multiColour} << ", colour " << colour << '\n';
    for (const ParticipantLine& l : lines) {
        *ctx.out << "  " << EntryLabel(l.entry, l.name) << ", " << KindWord(l.kind) << ": effect "
                 << l.effect << (l.synchronised ? ", synchronised" : ", its own light") << '\n';
    }
    return 0;
}

// Waits until every participant's thread has run what the start or the end queued there, so
// the next command sees the devices' new light.
void WaitForDevices(const CSyncLightWorker::Participants& participants) {
    // Participants for which ParticipantDevice gives null have no thread to wait on and are
    // skipped.
    for (const auto& p : participants) {
        if (CTavrenixUSBDevice* device = ParticipantDevice(*p)) {
            device->Call([] { return 0; });
        }
    }
}

int RunOn(CliContext& ctx) {
    // The selected entry's device supplies the effect that the others take the equivalent of. Any
    // kind may be selected.
    SelectedDevice t = SelectDevice(ctx, "light sync", kAllKinds, kSelectedEntry);
    if (t.code) {
        return *t.code;
    }
    CSyncLightWorker& sync = t.session->SyncLight();
    const CSyncLightWorker::Participants participants = sync.CurrentParticipants();
    // A device whose channel has just closed may still have its entry for a moment; only the
    // devices that can be reached take part.
    const auto reachable = std::count_if(participants.begin(), participants.end(),
                                         [](const auto& p) { return p->ChannelOpen(); });
    // Only reachable participants count. Three entries with one channel just closed count 2 and
    // pass; two entries with one closed count 1 and fail.
    if (reachable < 2) {
        return ctx.Fail("light sync: synchronised lighting needs two shown devices or more (" +
                            std::to_string(reachable) + " shown)",
                        kExitFailed);
    }
    // Stays null if no participant has the selected device, and StartSameMode's result then
    // decides the message. If several match, the last one is kept.
    std::shared_ptr<ILightParticipant> shown;
    for (const auto& p : participants) {
        if (ParticipantDevice(*p) == t.device.get()) {
            shown = p;
        }
    }
    // Read only for the refusal message below.
    const int effect = t.device->GetLightSettings().effect;
    // Every StartResult handled here either returns or breaks. Only Started goes on to the wait
    // and the printout.
    switch (sync.StartSameMode(shown)) {
        case CSyncLightWorker::StartResult::Started:
            break;
        case CSyncLightWorker::StartResult::NoCounterpart:
            return ctx.Fail("light sync: effect " + std::to_string(effect) + " of " +
                                EntryLabel(t.entry, t.name) +
                                " has no synchronised counterpart (a " + KindWord(t.kind) +
                                " takes part with effects " + RowText(t.kind) + ")",
                            kExitFailed);
        case CSyncLightWorker::StartResult::NothingShown:
            return ctx.Fail("light sync: " + EntryLabel(t.entry, t.name) + " is not shown",
                            kExitFailed);
    }
    // Waits on the participants taken before the start, then prints, so the report shows the
    // devices' new light.
    WaitForDevices(participants);
    return PrintState(ctx, *t.session, "on");
}

}  // namespace

int RunLightSync(CliContext& ctx, CliArgs args) {
    // Accepts no argument, "on" or "off". Inputs such as "light sync on off" or "light sync x" get
    // the usage text.
    if (args.size() > 1 || (args.size() == 1 && args[0] != "on" && args[0] != "off")) {
        return ctx.Fail(kUsage, kExitUsage);
    }
    const std::string action = args.empty() ? std::string() : args[0];
    // "on" goes through device selection, which supplies the session. "off" and the plain query
    // open it here.
    if (action == "on") {
        return RunOn(ctx);
    }
    std::string error;
    CliSession* session = ctx.Session(&error);
    if (session == nullptr) {
        return ctx.Fail(error, kExitFailed);
    }
    // A session that did not settle still produces a report, with a warning on stderr instead of a
    // failure.
    if (!session->WaitSettled()) {
        *ctx.err << "q417ctl: warning: the devices did not settle in time; using what is known\n";
    }
    if (action == "off") {
        // Plain "light sync" skips the end and the wait and only prints the current state.
        session->SyncLight().EndAll();
        WaitForDevices(session->SyncLight().CurrentParticipants());
    }
    return PrintState(ctx, *session, action);
}

}  // namespace q417::cli
