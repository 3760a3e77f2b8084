// q417ctl demo headset-frame: what the emulated headset's lights show and how the light reports
// reached it. It only looks into the emulator, so it needs no device manager.
#include <json/json.h>

#include <ostream>
#include <string>

#include "cli/CliCommands.h"
#include "cli/HexFormat.h"
#include "emulator/DemoBus.h"
#include "emulator/EmulatedHidBus.h"

namespace q417::cli {
namespace {

// Exit codes: 1 when the emulator has no headset, 2 when arguments are given.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Each channel gives two hex digits from Hex2, red first, so {0xFF, 0x80, 0x00} prints as the
// digits of FF, 80 and 00 in that order.
std::string ColourHex(const emu::HeadsetColour& c) {
    return Hex2(c[0]) + Hex2(c[1]) + Hex2(c[2]);
}

}  // namespace

int RunDemoHeadsetFrame(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("usage: demo headset-frame", kExitUsage);
    }
    // Expects ctx.demoBus to be set; it is dereferenced here.
    emu::EmulatedHidBus& bus = *ctx.demoBus;
    const std::optional<emu::HeadsetView> view = emu::HeadsetViewOf(bus);
    if (!view) {
        return ctx.Fail("demo headset-frame: the emulator has no headset", kExitFailed);
    }
    // The plugged state is read apart from the view, so the last lights are shown even when the
    // headset is not plugged in.
    const bool plugged = bus.FindPlugged(emu::kHeadsetProductId) != emu::kNoDevice;
    const emu::HeadsetReportCounts& counts = view->counts;
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "demo";
        doc["sub"] = "headset-frame";
        doc["plugged"] = plugged;
        Json::Value targets(Json::arrayValue);
        // view->lights[t] and view->completeFrames[t] are indexed in step with
        // emu::kHeadsetTargets.
        for (std::size_t t = 0; t < emu::kHeadsetTargets.size(); ++t) {
            Json::Value target(Json::objectValue);
            target["target"] = emu::kHeadsetTargets[t];
            Json::Value lights(Json::arrayValue);
            for (const emu::HeadsetColour& c : view->lights[t]) {
                lights.append(ColourHex(c));
            }
            target["lights"] = lights;
            target["frames"] = Json::UInt64(view->completeFrames[t]);
            targets.append(target);
        }
        doc["targets"] = targets;
        doc["setReports"] = Json::UInt64(counts.setReports);
        doc["interruptWrites"] = Json::UInt64(counts.interruptWrites);
        doc["refused"] = Json::UInt64(counts.refused);
        ctx.PrintJson(doc);
        return 0;
    }
    std::ostream& out = *ctx.out;
    out << "headset 0x" << Hex4(emu::kHeadsetVendorId) << ":0x" << Hex4(emu::kHeadsetProductId)
        << (plugged ? "" : " (not plugged in)") << ", " << emu::kHeadsetLightCount
        << " lights as RRGGBB\n";
    for (std::size_t t = 0; t < emu::kHeadsetTargets.size(); ++t) {
        out << "  target 0x" << Hex2(emu::kHeadsetTargets[t]) << ":";
        for (const emu::HeadsetColour& c : view->lights[t]) {
            out << ' ' << ColourHex(c);
        }
        out << "  (" << view->completeFrames[t] << " complete frames)\n";
    }
    // The three counts are shown side by side: reports taken by SET_REPORT, reports taken by
    // interrupt write, and reports refused.
    out << "  output reports: " << counts.setReports << " by SET_REPORT, " << counts.interruptWrites
        << " by interrupt write, " << counts.refused << " refused\n";
    return 0;
}

}  // namespace q417::cli
