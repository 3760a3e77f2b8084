// q417ctl's device commands: list, info, raw and hid.
#include <json/json.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliSession.h"
#include "cli/DeviceSelect.h"
#include "cli/DeviceViews.h"
#include "cli/HexFormat.h"
#include "emulator/DemoBus.h"
#include "platform/Folders.h"
#include "platform/Trace.h"
#include "transport/CReportChannel.h"
#include "transport/Commands.h"
#include "transport/DetectionPass.h"
#include "transport/DeviceInfoBlock.h"
#include "transport/HidPath.h"
#include "transport/HidrawBackend.h"
#include "transport/IdentificationTable.h"

namespace q417::cli {
namespace {

// Exit codes beyond 0 (success) and 2 (usage).
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Distinct codes let a script tell an absent device (3) from a permission problem that the udev
// rule fixes (4).
constexpr int kExitNoDevice = 3;
constexpr int kExitPermission = 4;

// The package installs the rule itself; a build tree's user copies it.
constexpr const char* kUdevFix =
    "install the q417 package (its udev rule 70-q417.rules), or copy data/linux/70-q417.rules "
    "into /etc/udev/rules.d/, then replug the device";

// The largest payload of a raw frame: bytes 4..63.
constexpr std::size_t kMaxRawBytes = 60;

// An empty node, as on backends without device nodes, falls back to generic wording. The message
// always ends with the udev fix.
std::string PermissionReason(const std::string& node) {
    return "permission denied on " + (node.empty() ? std::string("the device node") : node) + ": " +
           kUdevFix;
}

// Each byte becomes an unsigned JSON number, not hex text.
Json::Value HexList(std::span<const uint8_t> bytes) {
    Json::Value list(Json::arrayValue);
    for (uint8_t b : bytes) {
        list.append(Json::UInt(b));
    }
    return list;
}

Json::Value IdList(const std::vector<uint8_t>& ids) {
    Json::Value list(Json::arrayValue);
    for (uint8_t id : ids) {
        list.append(Json::UInt(id));
    }
    return list;
}

// Why a detection pass gave no usable device: a permission problem is told apart from nothing
// being there, with the fix.
int FailNoDevice(const CliContext& ctx, const DetectionPassResult& pass) {
    // If the backend could not list devices at all, the exit code is 1 rather than 3, because
    // nothing was looked at.
    if (!pass.enumerated) {
        return ctx.Fail("cannot list the HID devices (" + ctx.backend->Name() + ")", kExitFailed);
    }
    // All failures are searched for a permission denial first. The first denied one wins, even if
    // another kind of failure came before it.
    for (const DetectionOpenFailure& f : pass.openFailures) {
        if (f.error == HidOpenError::PermissionDenied) {
            return ctx.Fail(PermissionReason(NodeFromPath(f.path)), kExitPermission);
        }
    }
    // With no denial, only the first open failure is named; its node is used, or the full path
    // when the node is empty.
    if (!pass.openFailures.empty()) {
        const DetectionOpenFailure& f = pass.openFailures.front();
        const std::string node = NodeFromPath(f.path);
        return ctx.Fail("no supported device found (" + (node.empty() ? f.path : node) +
                            " could not be opened" + (f.text.empty() ? "" : ": " + f.text) + ")",
                        kExitNoDevice);
    }
    return ctx.Fail("no supported device found", kExitNoDevice);
}

// Permission problems on interfaces that were not taken, reported next to a successful result.
void WarnOpenFailures(const CliContext& ctx, const DetectionPassResult& pass) {
    // Every failure is written to the error stream, one line each. The callers do this after their
    // main output.
    for (const DetectionOpenFailure& f : pass.openFailures) {
        const std::string node = NodeFromPath(f.path);
        if (f.error == HidOpenError::PermissionDenied) {
            *ctx.err << "q417ctl: warning: " << PermissionReason(node) << '\n';
        } else {
            *ctx.err << "q417ctl: warning: cannot open " << (node.empty() ? f.path : node)
                     << (f.text.empty() ? "" : ": " + f.text) << '\n';
        }
    }
}

// node is an empty string when the path carries no device node.
Json::Value OpenFailuresJson(const DetectionPassResult& pass) {
    Json::Value list(Json::arrayValue);
    for (const DetectionOpenFailure& f : pass.openFailures) {
        Json::Value item(Json::objectValue);
        item["path"] = f.path;
        item["node"] = NodeFromPath(f.path);
        item["permissionDenied"] = f.error == HidOpenError::PermissionDenied;
        item["error"] = f.text;
        list.append(item);
    }
    return list;
}

// The rows the device manager appends to the built-in table (the demo's keyboard and pad), so
// that list, hid, raw and info know the same interfaces as the other commands.
void AppendDemoRows(const CliContext& ctx, CInterfaceSlotList& slots) {
    if (ctx.demo) {
        std::string error;
        if (!slots.AppendRowsFromFile(DefaultDataFolder() + emu::kDemoRowsFile, &error)) {
            *ctx.err << "q417ctl: warning: the demo's identification rows were not read: " << error
                     << '\n';
        }
    }
}

// A detected interface: its index in the slot list together with the identity stored at that slot.
struct TakenSlot {
    std::size_t index = 0;
    DeviceIdentity slot;
};

std::vector<TakenSlot> TakenSlots(const CInterfaceSlotList& slots,
                                  const DetectionPassResult& pass) {
    std::vector<TakenSlot> taken;
    // Indices the slot list no longer resolves are dropped. Sorting by index makes the output
    // follow table order rather than detection order.
    for (std::size_t index : pass.takenSlots) {
        if (std::optional<DeviceIdentity> s = slots.Slot(index)) {
            taken.push_back({index, *s});
        }
    }
    std::sort(taken.begin(), taken.end(),
              [](const TakenSlot& a, const TakenSlot& b) { return a.index < b.index; });
    return taken;
}

// The device a command talks to: the first command interface found, the cable before the
// receiver (a mouse plugged in by cable is the one the user is holding).
std::optional<TakenSlot> PickCommandSlot(const std::vector<TakenSlot>& taken) {
    // The first command-role slot that is not a receiver is returned at once; slots of other roles
    // are ignored. Failing that, the first receiver slot is returned. For example, taken [receiver
    // command at 2, cable command at 5] picks 5. An empty list gives nullopt.
    std::optional<TakenSlot> receiver;
    for (const TakenSlot& t : taken) {
        if (t.slot.role != kRoleCommand) {
            continue;
        }
        if (!IsReceiverKind(t.slot.kind)) {
            return t;
        }
        if (!receiver) {
            receiver = t;
        }
    }
    return receiver;
}

// A report channel opened on the picked command interface, as the device manager opens it; or,
// with --device, the chosen device's own channel (used on its thread).
struct OpenedChannel {
    std::unique_ptr<CReportChannel> channel;
    std::shared_ptr<CTavrenixUSBDevice> device;
    TakenSlot target;
};

// Runs fn on the channel a command should use. Inside a script whose device manager already
// talks to that interface, the traffic goes through the device's own channel on its thread: a
// second reader of the same collection would be handed the other's replies and take them for its
// own (replies are matched by their command code only).
template <class Fn>
auto WithCommandChannel(CliContext& ctx, OpenedChannel& opened, Fn fn)
    -> std::invoke_result_t<Fn&, CReportChannel&> {
    using R = std::invoke_result_t<Fn&, CReportChannel&>;
    // With a chosen device, fn runs on that device's thread. If Call does not run it, a
    // value-initialised R is returned.
    if (opened.device) {
        CTavrenixUSBDevice& device = *opened.device;
        std::optional<R> ran = device.Call([&] { return fn(device.CommandChannel()); });
        return ran ? std::move(*ran) : R{};
    }
    if (ctx.HasSession()) {
        std::string error;
        if (CliSession* session = ctx.Session(&error)) {
            // A device still opening or synchronising would otherwise share the collection
            // with the channel below, and its replies would go to the wrong reader.
            session->WaitSettled();
            // The entries are read on the session's loop thread. Each device is then asked on its
            // own thread: an inner nullopt means its channel is closed or on another path, so the
            // next entry is tried. An empty outer optional means Call did not run. The first
            // device whose open channel is on the picked path gets fn.
            for (const SelectorEntry& e :
                 session->OnLoop([&] { return session->Manager().Entries(); })) {
                CTavrenixUSBDevice& device = *e.device;
                std::optional<std::optional<R>> ran = device.Call([&]() -> std::optional<R> {
                    CReportChannel& own = device.CommandChannel();
                    if (own.IsOpen() == 0 ||
                        own.SelectedInterface().Path() != opened.target.slot.path) {
                        return std::nullopt;
                    }
                    return fn(own);
                });
                if (ran && *ran) {
                    return std::move(**ran);
                }
            }
        }
    }
    // No session, or no device already on that path: the channel opened by OpenCommandChannel is
    // used.
    return fn(*opened.channel);
}

// With --device: the chosen entry's device, through its own open channel.
std::optional<int> OpenChosenDevice(CliContext& ctx, const std::string& command,
                                    OpenedChannel& opened) {
    // Any device kind may be chosen. A set code from the selection is already the failure's exit
    // code.
    SelectedDevice chosen = SelectDevice(ctx, command, kAllKinds, kSelectedEntry);
    if (chosen.code) {
        return chosen.code;
    }
    CTavrenixUSBDevice& device = *chosen.device;
    std::optional<bool> open = device.Call([&] {
        CReportChannel& channel = device.CommandChannel();
        if (channel.IsOpen() == 0) {
            return false;
        }
        // target.index holds the selector's entry number, not a slot-list index. The identity's
        // path and product ID are replaced by those of the interface the channel actually
        // selected, read on the device's thread.
        opened.target.index = static_cast<std::size_t>(chosen.entry);
        opened.target.slot = device.Identity();
        opened.target.slot.path = channel.SelectedInterface().Path();
        opened.target.slot.productId = channel.SelectedInterface().Attributes().productId;
        return true;
    });
    // Fails with exit 3 both when Call did not run and when the device's channel is closed.
    if (!open || !*open) {
        return ctx.Fail(
            command + ": " + EntryLabel(chosen.entry, chosen.name) + " has no open connection",
            kExitNoDevice);
    }
    opened.device = chosen.device;
    return std::nullopt;
}

// On failure prints the reason and returns the exit code.
std::optional<int> OpenCommandChannel(CliContext& ctx, OpenedChannel& opened,
                                      const std::string& command) {
    // With --device the detection pass is skipped entirely.
    if (ctx.device) {
        return OpenChosenDevice(ctx, command, opened);
    }
    // Each command builds a fresh slot list and runs its own detection pass, so the pick reflects
    // what is plugged in now.
    CInterfaceSlotList slots;
    AppendDemoRows(ctx, slots);
    CDetectionPass detection(ctx.backend);
    const DetectionPassResult pass = detection.Run(slots);
    const std::optional<TakenSlot> target = PickCommandSlot(TakenSlots(slots, pass));
    if (!target) {
        return FailNoDevice(ctx, pass);
    }
    auto channel = std::make_unique<CReportChannel>(ctx.backend);
    const bool receiver = IsReceiverKind(target->slot.kind);
    // A receiver is opened on interface B with endpoint 2, a cable device on interface A with
    // endpoint 1. The channel is marked open only after the HID open succeeds.
    CHidInterface& hid = receiver ? channel->InterfaceB() : channel->InterfaceA();
    if (!hid.Open(target->slot.path, true, true, true, false)) {
        const std::string node = NodeFromPath(target->slot.path);
        if (hid.LastOpenError() == HidOpenError::PermissionDenied) {
            return ctx.Fail(PermissionReason(node), kExitPermission);
        }
        return ctx.Fail("cannot open " + (node.empty() ? target->slot.path : node) +
                            (hid.LastOpenErrorText().empty() ? "" : ": " + hid.LastOpenErrorText()),
                        kExitFailed);
    }
    channel->SelectEndpoint(receiver ? 2 : 1);
    channel->SetOpen(true);
    opened.channel = std::move(channel);
    opened.target = *target;
    return std::nullopt;
}

// connection is derived from the kind alone: receiver kinds say "receiver", all others say
// "cable".
Json::Value DeviceJson(const TakenSlot& t) {
    Json::Value device(Json::objectValue);
    device["slot"] = Json::UInt(t.index);
    device["vendorId"] = t.slot.vendorId;
    device["productId"] = t.slot.productId;
    device["kind"] = t.slot.kind;
    device["kindName"] = std::string(KindName(t.slot.kind));
    device["connection"] = IsReceiverKind(t.slot.kind) ? "receiver" : "cable";
    device["path"] = t.slot.path;
    return device;
}

// Kind name, "vvvv:pppp" IDs in hex, the slot index, then the path.
std::string DeviceLine(const TakenSlot& t) {
    return std::string(KindName(t.slot.kind)) + " " + Hex4(t.slot.vendorId) + ":" +
           Hex4(t.slot.productId) + ", slot " + std::to_string(t.index) + ", " + t.slot.path;
}

// "0x1F" or "31", 0..255.
std::optional<uint8_t> ParseByteArgument(const std::string& text) {
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    unsigned value = 0;
    std::size_t i = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        }
        if (d < 0) {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (value > 0xFF) {
            return std::nullopt;
        }
    }
    return static_cast<uint8_t>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// list

int RunList(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("list takes no arguments", kExitUsage);
    }
    CInterfaceSlotList slots;
    AppendDemoRows(ctx, slots);
    CDetectionPass detection(ctx.backend);
    const DetectionPassResult pass = detection.Run(slots);
    const std::vector<TakenSlot> taken = TakenSlots(slots, pass);
    // With no detected slot, the reason is reported: listing failed, permission was denied, or
    // nothing was found.
    if (taken.empty()) {
        return FailNoDevice(ctx, pass);
    }
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "list";
        doc["backend"] = ctx.backend->Name();
        Json::Value list(Json::arrayValue);
        for (const TakenSlot& t : taken) {
            const DeviceIdentity& s = t.slot;
            Json::Value item(Json::objectValue);
            item["slot"] = Json::UInt(t.index);
            item["row"] = slots.FindRow(s.vendorId, s.productId, s.kind, s.role);
            item["vendorId"] = s.vendorId;
            item["productId"] = s.productId;
            item["interfaceNumber"] = s.interfaceNumber;
            item["collectionNumber"] = s.collectionNumber;
            item["kind"] = s.kind;
            item["kindName"] = std::string(KindName(s.kind));
            item["role"] = std::string(RoleName(s.role));
            item["path"] = s.path;
            list.append(item);
        }
        doc["slots"] = list;
        doc["openFailures"] = OpenFailuresJson(pass);
        ctx.PrintJson(doc);
    } else {
        std::ostream& os = *ctx.out;
        os << "slot  row  vendor  product  if  col  kind                     role          path\n";
        for (const TakenSlot& t : taken) {
            const DeviceIdentity& s = t.slot;
            // The fixed-width columns are formatted into the buffer, and the path is streamed
            // after it, so a long path is not cut by the 160-byte limit.
            char line[160];
            std::snprintf(
                line, sizeof line, "%-4zu  %-3d  %04x    %04x     %02x  %02x   %-2u %-21s %-13s ",
                t.index, slots.FindRow(s.vendorId, s.productId, s.kind, s.role), s.vendorId,
                s.productId, s.interfaceNumber, s.collectionNumber, s.kind,
                std::string(KindName(s.kind)).c_str(), std::string(RoleName(s.role)).c_str());
            os << line << s.path << '\n';
        }
    }
    // Runs in both output modes: the JSON document also carries openFailures, and the warnings
    // still go to the error stream.
    WarnOpenFailures(ctx, pass);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// info

int RunInfo(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("info takes no arguments", kExitUsage);
    }
    OpenedChannel opened;
    if (std::optional<int> failed = OpenCommandChannel(ctx, opened, "info")) {
        return *failed;
    }
    // Carries the outcome back from whichever thread fn ran on. failure holds a setup failure,
    // while result and info hold the read itself.
    struct InfoRead {
        std::optional<std::string> failure;
        int result = kResultOk;
        std::array<uint8_t, kInfoBlockSize> info{};
    };
    const InfoRead read = WithCommandChannel(ctx, opened, [](CReportChannel& channel) {
        InfoRead r;
        // Through a receiver, the link is queried first, so an absent device gives a plain message
        // instead of a failed transaction.
        if (channel.UseReceiver() && !CmdQueryLink(channel)) {
            r.failure = "the receiver's device does not answer: switch it on or bring it in range";
            return r;
        }
        // If the transaction does not begin, the read is never attempted.
        CmdTransaction transaction(channel);
        if (!transaction.Begun()) {
            r.failure =
                "begin command failed: " + std::string(CommandResultText(transaction.Result()));
            return r;
        }
        r.result = CmdReadInfo(channel, r.info);
        const int endResult = transaction.End();
        // The read's own error takes precedence. End's code is reported only when the read
        // succeeded, so a good read followed by a failed end fails with end's code.
        if (r.result == kResultOk && endResult != kResultOk) {
            r.result = endResult;
        }
        return r;
    });
    if (read.failure) {
        return ctx.Fail(*read.failure, kExitFailed);
    }
    const int result = read.result;
    const std::array<uint8_t, kInfoBlockSize>& info = read.info;
    if (result != kResultOk) {
        return ctx.Fail(
            "reading the information block failed: " + std::string(CommandResultText(result)) +
                " (" + std::to_string(result) + ")",
            kExitFailed);
    }

    // All displayed figures are derived from the raw block. The raw bytes are printed too, so they
    // can be checked against the figures.
    const DeviceInfoBlock block = DeviceInfoBlock::FromBytes(info);
    const unsigned keys = block.KeyCount();
    const unsigned macroUnits = block.MacroMemoryUnits();
    const uint16_t sensor = block.Sensor();
    const unsigned dpiStep = block.DpiStep();
    const unsigned lowestDpi = block.LowestDpi();
    const std::size_t keyTableBytes = block.KeyTableSize();
    const bool keyTableFits = block.KeyTableFits();
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "info";
        doc["device"] = DeviceJson(opened.target);
        doc["keys"] = keys;
        doc["keyTableBytes"] = Json::UInt(keyTableBytes);
        doc["keyTableFits"] = keyTableFits;
        doc["macroMemoryUnits"] = macroUnits;
        doc["macroMemoryBytes"] = Json::UInt(block.MacroMemoryBytes());
        doc["sensor"] = "0x" + Hex4(sensor);
        doc["sensorModel"] = sensor;
        doc["dpiStep"] = dpiStep;
        doc["lowestDpi"] = lowestDpi;
        doc["raw"] = HexList(info);
        ctx.PrintJson(doc);
    } else {
        std::ostream& os = *ctx.out;
        os << "device:        " << DeviceLine(opened.target) << '\n';
        os << "keys:          " << keys;
        // Only the text form explains an oversized key table; the JSON form gives keyTableFits and
        // keyTableBytes.
        if (!keyTableFits) {
            os << " (a key table of " << keyTableBytes << " bytes exceeds the 512-byte block)";
        }
        os << '\n';
        os << "macro memory:  " << macroUnits << " units (" << block.MacroMemoryBytes()
           << " bytes)\n";
        os << "sensor:        0x" << Hex4(sensor) << '\n';
        os << "DPI step:      " << dpiStep << '\n';
        os << "lowest DPI:    " << lowestDpi << '\n';
        os << "raw:           " << HexBytes(info) << '\n';
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// raw

int RunRaw(CliContext& ctx, CliArgs args) {
    if (args.empty()) {
        return ctx.Fail("raw needs a command code: raw CODE [BYTE...]", kExitUsage);
    }
    // Cannot underflow, since an empty list returned above. The code plus 60 data bytes is 61
    // arguments at most.
    if (args.size() - 1 > kMaxRawBytes) {
        return ctx.Fail("raw takes at most " + std::to_string(kMaxRawBytes) + " data bytes, got " +
                            std::to_string(args.size() - 1),
                        kExitUsage);
    }
    // Every argument is parsed into the frame before any device is opened, so usage errors never
    // touch the hardware.
    Frame request{};
    request[0] = kReportId;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::optional<uint8_t> value = ParseByteArgument(args[i]);
        if (!value) {
            return ctx.Fail("'" + args[i] + "' is not a byte (0..255, decimal or 0x hex)",
                            kExitUsage);
        }
        // The code goes to byte 3 and data byte i to byte 3+i. args[1] lands in byte 4 and
        // args[60] in byte 63. Bytes 1 and 2 stay zero.
        request[i == 0 ? 3 : 3 + i] = *value;
    }
    // Computed after every byte is placed, so the checksum matches the frame as sent.
    StoreSumChecksum(request);

    OpenedChannel opened;
    if (std::optional<int> failed = OpenCommandChannel(ctx, opened, "raw")) {
        return *failed;
    }
    Frame reply{};
    uint32_t transferred = 0;
    const int result = WithCommandChannel(ctx, opened, [&](CReportChannel& channel) {
        return channel.Exchange(request, reply, &transferred);
    });
    // A refused command still came back with a reply frame, so its bytes and its status byte,
    // reply[7], are shown as well.
    const bool gotReply = result == kResultOk || result == kResultRefused;

    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = result == kResultOk;
        doc["command"] = "raw";
        doc["device"] = DeviceJson(opened.target);
        doc["request"] = HexList(request);
        doc["result"] = result;
        doc["resultText"] = std::string(CommandResultText(result));
        if (gotReply) {
            doc["reply"] = HexList(reply);
            doc["status"] = reply[7];
        } else {
            doc["reply"] = Json::Value(Json::nullValue);
        }
        if (result != kResultOk) {
            doc["error"] = "exchange failed: " + std::string(CommandResultText(result));
        }
        ctx.PrintJson(doc);
    } else {
        std::ostream& os = *ctx.out;
        os << "device:  " << DeviceLine(opened.target) << '\n';
        os << "request:\n";
        for (const std::string& line : FrameLines(request)) {
            os << "  " << line << '\n';
        }
        if (gotReply) {
            os << "reply:\n";
            for (const std::string& line : FrameLines(reply)) {
                os << "  " << line << '\n';
            }
            os << "status:  0x" << Hex2(reply[7]) << '\n';
        }
        os << "result:  " << result << " (" << CommandResultText(result) << ")\n";
    }
    // Any result other than kResultOk exits with 1. The JSON form reports it through ok and error,
    // the text form with an extra line on the error stream.
    if (result != kResultOk) {
        if (!ctx.json) {
            *ctx.err << "q417ctl: exchange failed: " << CommandResultText(result) << '\n';
        }
        return kExitFailed;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// hid

namespace {

// reportIds is indexed by report type, in the order HidJson names them: input, output, feature. A
// row of -1 means no table row matched.
struct HidCollectionView {
    uint16_t collectionNumber = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::vector<uint8_t> reportIds[kHidReportTypeCount];
    uint16_t inputLength = 0;
    uint16_t outputLength = 0;
    uint16_t featureLength = 0;
    std::string path;
    int row = -1;
};

// readable and writable describe the whole interface, and problem holds the first sysfs or
// descriptor error shown for it.
struct HidInterfaceView {
    std::string node;  // device node, or the instance on backends without nodes
    std::string instance;
    std::string name;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;
    std::optional<uint32_t> interfaceNumber;
    bool readable = false;
    bool writable = false;
    bool permissionDenied = false;
    std::string openError;
    std::string problem;  // sysfs or descriptor trouble
    std::vector<HidCollectionView> collections;
};

// The interface and collection numbers come from the path. The IDs and usages come from the
// caller, so hidraw data and data from an opened interface match rows the same way.
int MatchRow(const CInterfaceSlotList& table, uint16_t vendorId, uint16_t productId,
             const std::string& path, uint16_t usagePage, uint16_t usage) {
    DeviceIdentity probe;
    probe.vendorId = vendorId;
    probe.productId = productId;
    probe.interfaceNumber = InterfaceFromPath(path);
    probe.collectionNumber = CollectionFromPath(path);
    probe.usagePage = usagePage;
    probe.usage = usage;
    return table.RowFor(probe);
}

// Uses what the hidraw backend already gathered for each node, so nothing is opened here. Its
// collections become this interface's collections.
std::vector<HidInterfaceView> ListHidraw(const HidrawBackend& hidraw,
                                         const CInterfaceSlotList& table) {
    std::vector<HidInterfaceView> views;
    for (const HidrawNodeInfo& node : hidraw.ListNodes()) {
        HidInterfaceView v;
        v.node = node.devicePath;
        v.instance = node.instance;
        v.name = node.name;
        v.vendorId = node.vendorId;
        v.productId = node.productId;
        v.versionNumber = node.versionNumber;
        v.interfaceNumber = node.interfaceNumber;
        v.readable = node.readable;
        v.writable = node.writable;
        v.permissionDenied = node.permissionDenied;
        v.openError = node.openError;
        // A sysfs error is shown in preference to a descriptor error.
        v.problem = !node.sysfsError.empty() ? node.sysfsError : node.descriptorError;
        for (const HidrawCollectionInfo& c : node.collections) {
            HidCollectionView cv;
            cv.collectionNumber = CollectionFromPath(c.path);
            cv.usagePage = c.usagePage;
            cv.usage = c.usage;
            for (int t = 0; t < kHidReportTypeCount; ++t) {
                cv.reportIds[t] = c.reportIds[t];
            }
            cv.inputLength = c.inputReportByteLength;
            cv.outputLength = c.outputReportByteLength;
            cv.featureLength = c.featureReportByteLength;
            cv.path = c.path;
            cv.row = MatchRow(table, node.vendorId, node.productId, c.path, c.usagePage, c.usage);
            v.collections.push_back(std::move(cv));
        }
        views.push_back(std::move(v));
    }
    return views;
}

// Any other backend (the emulated bus): every path is opened once to read what it is; paths of
// one device instance form one interface.
std::optional<std::vector<HidInterfaceView>> ListByOpening(
    const std::shared_ptr<IHidBackend>& backend, const CInterfaceSlotList& table) {
    // The paths are copied and the enumeration freed before any Open, so the same CHidInterface
    // can then open each path in turn.
    CHidInterface hid(backend);
    if (!hid.Enumerate()) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    while (std::optional<std::string> p = hid.NextPath()) {
        paths.push_back(*p);
    }
    hid.FreePaths();

    std::vector<HidInterfaceView> views;
    std::map<std::string, std::size_t> byInstance;
    for (const std::string& path : paths) {
        // Paths with the same instance are gathered into one view. For example, two collection
        // paths of one device become one interface with two collections. A path without an
        // instance forms a view of its own.
        std::string instance = InstanceFromPath(path);
        if (instance.empty()) {
            instance = path;
        }
        auto [it, added] = byInstance.try_emplace(instance, views.size());
        if (added) {
            HidInterfaceView v;
            v.instance = instance;
            v.node = NodeFromPath(path);
            v.interfaceNumber = InterfaceFromPath(path);
            // The view starts out readable and writable, and each failed open clears a flag. One
            // collection that cannot be opened therefore marks the whole interface.
            v.readable = v.writable = true;
            views.push_back(std::move(v));
        }
        HidInterfaceView& v = views[it->second];

        // If the first open fails, it is retried once with the second flag cleared. The interface
        // counts as unreadable only when both attempts fail. openError keeps the first attempt's
        // text.
        bool opened = hid.Open(path, true, true, true, false);
        if (!opened) {
            v.writable = false;
            v.permissionDenied =
                v.permissionDenied || hid.LastOpenError() == HidOpenError::PermissionDenied;
            v.openError = hid.LastOpenErrorText();
            opened = hid.Open(path, true, false, true, false);
            if (!opened) {
                v.readable = false;
                v.permissionDenied =
                    v.permissionDenied || hid.LastOpenError() == HidOpenError::PermissionDenied;
            }
        }
        HidCollectionView cv;
        cv.collectionNumber = CollectionFromPath(path);
        cv.path = path;
        if (opened) {
            // Attributes are taken from each opened collection, so the last one opened sets the
            // interface's IDs and version.
            const HidAttributes attributes = hid.Attributes();
            const HidCaps caps = hid.Caps();
            v.vendorId = attributes.vendorId;
            v.productId = attributes.productId;
            v.versionNumber = attributes.versionNumber;
            cv.usagePage = caps.usagePage;
            cv.usage = caps.usage;
            cv.inputLength = caps.inputReportByteLength;
            cv.outputLength = caps.outputReportByteLength;
            cv.featureLength = caps.featureReportByteLength;
            if (std::shared_ptr<const HidPreparsed> preparsed = hid.Preparsed()) {
                for (int t = 0; t < kHidReportTypeCount; ++t) {
                    cv.reportIds[t] = preparsed->ReportIds(static_cast<HidReportType>(t));
                }
            }
            cv.row = MatchRow(table, v.vendorId, v.productId, path, cv.usagePage, cv.usage);
            // Closed before the next path, since the one interface object is reused for every
            // path.
            hid.Close();
        } else {
            // When nothing could be opened, the IDs are recovered from the path text and the open
            // error is kept as the problem.
            v.vendorId = VendorFromPath(path);
            v.productId = ProductFromPath(path);
            v.problem = "cannot open: " + hid.LastOpenErrorText();
        }
        v.collections.push_back(std::move(cv));
    }
    return views;
}

Json::Value HidJson(const std::string& backend, const std::vector<HidInterfaceView>& views) {
    Json::Value doc(Json::objectValue);
    doc["ok"] = true;
    doc["command"] = "hid";
    doc["backend"] = backend;
    Json::Value list(Json::arrayValue);
    // Indexed by the same t as reportIds.
    static constexpr const char* kTypeNames[kHidReportTypeCount] = {"input", "output", "feature"};
    for (const HidInterfaceView& v : views) {
        Json::Value item(Json::objectValue);
        item["node"] = v.node;
        item["instance"] = v.instance;
        item["name"] = v.name;
        item["vendorId"] = v.vendorId;
        item["productId"] = v.productId;
        item["versionNumber"] = v.versionNumber;
        // A missing interface number, like a row below zero further down, is written as JSON null.
        item["interfaceNumber"] =
            v.interfaceNumber ? Json::Value(Json::UInt(*v.interfaceNumber)) : Json::Value();
        item["readable"] = v.readable;
        item["writable"] = v.writable;
        item["permissionDenied"] = v.permissionDenied;
        item["openError"] = v.openError;
        item["problem"] = v.problem;
        Json::Value collections(Json::arrayValue);
        for (const HidCollectionView& c : v.collections) {
            Json::Value col(Json::objectValue);
            col["collectionNumber"] = c.collectionNumber;
            col["usagePage"] = c.usagePage;
            col["usage"] = c.usage;
            Json::Value ids(Json::objectValue);
            for (int t = 0; t < kHidReportTypeCount; ++t) {
                ids[kTypeNames[t]] = IdList(c.reportIds[t]);
            }
            col["reportIds"] = ids;
            col["inputReportByteLength"] = c.inputLength;
            col["outputReportByteLength"] = c.outputLength;
            col["featureReportByteLength"] = c.featureLength;
            col["path"] = c.path;
            col["row"] = c.row >= 0 ? Json::Value(c.row) : Json::Value();
            collections.append(col);
        }
        item["collections"] = collections;
        list.append(item);
    }
    doc["interfaces"] = list;
    return doc;
}

// "-" for no IDs, otherwise the IDs joined by commas: {1, 2} gives "1,2".
std::string IdsText(const std::vector<uint8_t>& ids) {
    if (ids.empty()) {
        return "-";
    }
    std::string text;
    for (uint8_t id : ids) {
        text += (text.empty() ? "" : ",") + std::to_string(id);
    }
    return text;
}

void PrintHidText(std::ostream& os, const std::vector<HidInterfaceView>& views) {
    if (views.empty()) {
        os << "no HID interfaces found\n";
        return;
    }
    // Set when a denied interface carries one of the IDs the udev rule covers. The hint is then
    // printed once, after all interfaces.
    bool ourDeviceDenied = false;
    for (const HidInterfaceView& v : views) {
        // The node is shown when there is one, otherwise the instance. The instance is added later
        // on the line only when both exist.
        os << (v.node.empty() ? v.instance : v.node) << "  " << Hex4(v.vendorId) << ":"
           << Hex4(v.productId) << "  interface "
           << (v.interfaceNumber ? std::to_string(*v.interfaceNumber) : std::string("-"));
        if (!v.name.empty()) {
            os << "  \"" << v.name << "\"";
        }
        if (!v.instance.empty() && !v.node.empty()) {
            os << "  " << v.instance;
        }
        os << '\n';
        os << "  access: read " << (v.readable ? "yes" : "no") << ", write "
           << (v.writable ? "yes" : "no");
        if (v.permissionDenied) {
            os << " (permission denied)";
            // The rule covers our vendor and, of the audio chip maker's, the headset only.
            ourDeviceDenied = ourDeviceDenied || v.vendorId == 0x4A1D ||
                              (v.vendorId == 0x5B2E && v.productId == 0x7301);
        } else if (!v.openError.empty()) {
            os << " (" << v.openError << ")";
        }
        os << '\n';
        if (!v.problem.empty()) {
            os << "  problem: " << v.problem << '\n';
        }
        for (const HidCollectionView& c : v.collections) {
            // reportIds[0], [1] and [2] are printed as in, out and feature.
            os << "  collection " << c.collectionNumber << ": usage page 0x" << Hex4(c.usagePage)
               << " usage 0x" << Hex4(c.usage) << ", report IDs in " << IdsText(c.reportIds[0])
               << " out " << IdsText(c.reportIds[1]) << " feature " << IdsText(c.reportIds[2])
               << ", lengths in " << c.inputLength << " out " << c.outputLength << " feature "
               << c.featureLength << ", row "
               << (c.row >= 0 ? std::to_string(c.row) : std::string("none")) << '\n';
            os << "    " << c.path << '\n';
        }
    }
    if (ourDeviceDenied) {
        os << "hint: to use these devices without root, " << kUdevFix << '\n';
    }
}

}  // namespace

// The hidraw backend lists nodes without opening them; any other backend is probed by opening each
// path. Only a failed enumeration fails the command.
int RunHid(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("hid takes no arguments", kExitUsage);
    }
    CInterfaceSlotList table;
    AppendDemoRows(ctx, table);
    std::vector<HidInterfaceView> views;
    if (const auto* hidraw = dynamic_cast<const HidrawBackend*>(ctx.backend.get())) {
        views = ListHidraw(*hidraw, table);
    } else {
        std::optional<std::vector<HidInterfaceView>> listed = ListByOpening(ctx.backend, table);
        if (!listed) {
            return ctx.Fail("cannot list the HID devices (" + ctx.backend->Name() + ")",
                            kExitFailed);
        }
        views = std::move(*listed);
    }
    if (ctx.json) {
        ctx.PrintJson(HidJson(ctx.backend->Name(), views));
    } else {
        PrintHidText(*ctx.out, views);
    }
    return 0;
}

}  // namespace q417::cli
