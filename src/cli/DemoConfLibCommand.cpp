// q417ctl demo conflib: what the demo's stand-in audio library holds and what it was asked. It
// only looks into the stand-in, so it needs no device manager; the call log names each caller's
// thread, so the headset's calls can be seen to come from one thread.
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/DemoConfLib.h"
#include "cli/HexFormat.h"
#include "emulator/EmulatedHidBus.h"

namespace q417::cli {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// The text output shows the latest calls only; --json gives them all.
constexpr std::size_t kCallsShown = 40;

struct Property {
    std::string endpoint;  // "render0", "capture0"
    std::string name;
    std::string value;
};

// The dump's lines: "render0 EQ_Slider1=7".
std::vector<Property> ParseDump(const std::string& dump) {
    std::vector<Property> out;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        // The '=' search starts at the space, so an '=' in the endpoint part is not taken as the
        // separator. For "render0 EQ_Slider1=7", space is 7 and equals is 18, giving endpoint
        // "render0", name "EQ_Slider1" and value "7". Lines missing either mark are skipped.
        const std::size_t equals = line.find('=', space == std::string::npos ? 0 : space);
        if (space == std::string::npos || equals == std::string::npos) {
            continue;
        }
        out.push_back({line.substr(0, space), line.substr(space + 1, equals - space - 1),
                       line.substr(equals + 1)});
    }
    return out;
}

// The call log's text fields are fixed-size arrays that may fill up without a terminator, so
// strnlen caps the read at the field's size.
std::string Text(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

// A negative flow, index or set means that part was not in the call, and it is left out. set is 0
// for a get and nonzero for a set. The value is printed as the whole fixed buffer, not only the
// bytes the call used.
std::string CallText(const StandIn_Call& c) {
    std::string text = Text(c.entry, sizeof c.entry);
    if (c.flow >= 0) {
        text += " flow " + std::to_string(c.flow);
    }
    if (c.index >= 0) {
        text += " index " + std::to_string(c.index);
    }
    if (c.set >= 0) {
        text += std::string(c.set != 0 ? " set \"" : " get \"") +
                Text(c.property, sizeof c.property) + "\" " +
                HexBytes(std::span<const std::uint8_t>(c.value, sizeof c.value));
        // The text shows only the first of the second values; the JSON form lists them all.
        if (c.hasSecond != 0) {
            text += " second " + std::to_string(c.second[0]);
        }
    }
    return text + " -> " + std::to_string(c.result) + " (thread " + std::to_string(c.thread) + ")";
}

// Unlike the text form, flow, index and result are always present, even when negative. The
// property fields appear only when set is non-negative.
Json::Value CallJson(const StandIn_Call& c) {
    Json::Value v(Json::objectValue);
    v["entry"] = Text(c.entry, sizeof c.entry);
    if (c.set >= 0) {
        v["property"] = Text(c.property, sizeof c.property);
        v["set"] = c.set != 0;
        v["value"] = HexBytes(std::span<const std::uint8_t>(c.value, sizeof c.value));
        if (c.hasSecond != 0) {
            Json::Value second(Json::arrayValue);
            for (std::int32_t s : c.second) {
                second.append(s);
            }
            v["second"] = second;
        }
    }
    v["flow"] = c.flow;
    v["index"] = c.index;
    v["result"] = c.result;
    v["thread"] = Json::UInt64(c.thread);
    return v;
}

int RunDemoConfLib(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("usage: demo conflib", kExitUsage);
    }
    std::string path;
    std::string error;
    const std::optional<emu::StandInControl> standIn = OpenDemoStandIn(&path, &error);
    if (!standIn) {
        // An empty path means no candidate existed, and the error already names the searched
        // paths. Otherwise the tried file is put in front of the error.
        return ctx.Fail("demo conflib: " + (path.empty() ? error : path + ": " + error),
                        kExitFailed);
    }
    const bool present = ctx.demoBus->FindPlugged(emu::kHeadsetProductId) != emu::kNoDevice;
    const std::vector<Property> properties = ParseDump(standIn->Dump());
    // Endpoints are deduplicated and kept in the order of their first line in the dump.
    std::vector<std::string> endpoints;
    for (const Property& p : properties) {
        if (std::find(endpoints.begin(), endpoints.end(), p.endpoint) == endpoints.end()) {
            endpoints.push_back(p.endpoint);
        }
    }
    const std::vector<StandIn_Call> calls = standIn->CallLog();
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "demo";
        doc["sub"] = "conflib";
        doc["path"] = path;
        doc["present"] = present;
        Json::Value eps(Json::arrayValue);
        for (const std::string& e : endpoints) {
            eps.append(e);
        }
        doc["endpoints"] = eps;
        Json::Value props(Json::objectValue);
        for (const Property& p : properties) {
            // Values are grouped by endpoint, then by name. If a name repeats within one endpoint,
            // the last dumped value is kept.
            props[p.endpoint][p.name] = p.value;
        }
        doc["properties"] = props;
        Json::Value log(Json::arrayValue);
        for (const StandIn_Call& c : calls) {
            log.append(CallJson(c));
        }
        doc["calls"] = log;
        ctx.PrintJson(doc);
        return 0;
    }
    std::ostream& out = *ctx.out;
    out << "stand-in audio library " << path << ", headset "
        << (present ? "plugged in (endpoints reported)" : "not plugged in (no endpoint reported)")
        << '\n';
    out << "  endpoints with values:";
    for (const std::string& e : endpoints) {
        out << ' ' << e;
    }
    // With no dumped properties the line reads "endpoints with values: none".
    out << (endpoints.empty() ? " none\n" : "\n");
    for (const Property& p : properties) {
        out << "  " << p.endpoint << ' ' << p.name << " = " << p.value << '\n';
    }
    // Only the newest kCallsShown calls are printed. With 55 calls, first is 15 and calls 15..54
    // are shown with the note. With 40 or fewer, first is 0 and there is no note.
    const std::size_t first = calls.size() > kCallsShown ? calls.size() - kCallsShown : 0;
    out << "  calls: " << calls.size()
        << (first > 0 ? " (the last " + std::to_string(kCallsShown) + " shown)" : "") << '\n';
    for (std::size_t i = first; i < calls.size(); ++i) {
        out << "    " << CallText(calls[i]) << '\n';
    }
    return 0;
}

}  // namespace

// conflib is routed here only in demo mode with a demo bus. Otherwise every argument list,
// "conflib" included, goes unchanged to RunDemo.
int RunDemoCommand(CliContext& ctx, CliArgs args) {
    if (ctx.demo && ctx.demoBus && !args.empty() && args[0] == "conflib") {
        return RunDemoConfLib(ctx, args.subspan(1));
    }
    return RunDemo(ctx, args);
}

}  // namespace q417::cli
