// q417ctl headset: the headset's audio settings as its page changes them (equaliser presets and
// bands, custom presets, microphone and monitor, voice changer) and the state it shows. Every
// operation runs on the headset's command thread, where its audio library is called.
#include <json/json.h>

#include <charconv>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "cli/CliCommands.h"
#include "cli/DeviceSelect.h"
#include "cli/DeviceViews.h"
#include "devices/CTavrenixHS6533Device.h"
#include "devices/CaseFold.h"

namespace q417::cli {
namespace {

// Exit code for a command that parsed but could not act: no usable headset, a device shutting
// down, or a result that is not Ok. Malformed arguments use kExitUsage instead.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Printed by ctx.Fail whenever the subcommand or the number of arguments fits none of these forms.
// The narrower usage texts below name a single form.
constexpr const char* kUsage =
    "usage: headset [status] | headset eq PRESET (1-12) | headset eq band BAND GAIN (BAND 1-10, "
    "GAIN -20..20) | headset eq custom NAME|INDEX | headset eq save [NAME] | "
    "headset eq delete NAME|INDEX | headset mic on|off | headset mic level 0-100 | "
    "headset monitor on|off | headset monitor level 0-100 | headset voice on|off | "
    "headset voice 1-4";

using Channel = CHeadsetAudio::Channel;

// Accepts only a whole decimal string inside [lo, hi]. from_chars must consume every character, so
// "5x" fails at p != end, "+5" is rejected by from_chars itself, and "13" with hi 12 fails the
// range check. Example: "12" with lo 1 and hi 12 gives 12.
std::optional<int> ParseNumber(const std::string& text, int lo, int hi) {
    int v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end || v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

// Exact lower-case match only, so "ON" or "1" gives nullopt and the caller reports a usage error.
std::optional<bool> ParseOnOff(const std::string& text) {
    if (text == "on") {
        return true;
    }
    if (text == "off") {
        return false;
    }
    return std::nullopt;
}

// The selection together with the headset-typed pointer into it. device is a raw pointer taken
// from target.device, so it stays valid only while this struct keeps target.
struct Headset {
    SelectedDevice target;
    CTavrenixHS6533Device* device = nullptr;
};

// The headset the command acts on, or the exit code (the reason printed).
std::optional<Headset> SelectHeadset(CliContext& ctx, int* code) {
    // SelectDevice filters to headset entries and prints its own reason on failure; in that case
    // target.code carries the exit code.
    Headset h;
    h.target = SelectDevice(ctx, "headset", kHeadsetOnly, kDeviceKindHeadset);
    if (h.target.code) {
        *code = *h.target.code;
        return std::nullopt;
    }
    // A second check: an entry of headset kind that is not this device class is refused here
    // instead of being used through a wrong type.
    h.device = dynamic_cast<CTavrenixHS6533Device*>(h.target.device.get());
    if (h.device == nullptr) {
        *code = ctx.Fail("headset: the entry is not a headset", kExitFailed);
        return std::nullopt;
    }
    return h;
}

std::string Optional(const std::optional<double>& v) {
    if (!v) {
        return "?";
    }
    std::ostringstream os;
    os << *v;
    return os.str();
}

std::string Optional(const std::optional<std::int32_t>& v) {
    return v ? std::to_string(*v) : "?";
}

// Absent values become JSON null, so every key is always present in the document.
Json::Value OptionalJson(const std::optional<double>& v) {
    return v ? Json::Value(*v) : Json::Value(Json::nullValue);
}

Json::Value OptionalJson(const std::optional<std::int32_t>& v) {
    return v ? Json::Value(*v) : Json::Value(Json::nullValue);
}

// Example: on true, level 40, no volume, range 0 to 100 with no step gives "on, level 40 (volume
// ?, range 0..100 step ?)". on false prints "muted".
std::string ChannelText(bool on, int level, const std::optional<double>& volume,
                        const HeadsetLevelRange& range) {
    return std::string(on ? "on" : "muted") + ", level " + std::to_string(level) + " (volume " +
           Optional(volume) + ", range " + Optional(range.min) + ".." + Optional(range.max) +
           " step " + Optional(range.step) + ")";
}

// Prints only fields 1 and 3 of the four-field record; EndpointJson gives all four. The reported
// count is always appended. Example: record {a, 2, b, 1} with 3 reported gives "type 2 state 1 (3
// reported)".
std::string EndpointText(const std::optional<std::array<std::int32_t, 4>>& record, int reported) {
    if (!record) {
        return "none chosen (" + std::to_string(reported) + " reported)";
    }
    return "type " + std::to_string((*record)[1]) + " state " + std::to_string((*record)[3]) +
           " (" + std::to_string(reported) + " reported)";
}

// The three values separated by spaces, or "?" when the library gave none.
std::string FeaturesText(const std::optional<std::array<int, 3>>& f) {
    if (!f) {
        return "?";
    }
    return std::to_string((*f)[0]) + " " + std::to_string((*f)[1]) + " " + std::to_string((*f)[2]);
}

// The human-readable status block. Every line reads from the snapshot taken right after the
// operation, never from the live device.
void PrintText(std::ostream& out, const Headset& h, const HeadsetSnapshot& s) {
    const HeadsetAudioView& a = s.audio;
    const HeadsetSystemSetStages& st = a.settings;
    out << EntryLabel(h.target.entry, h.target.name) << ": headset, audio library "
        << s.library.description << '\n';
    out << "  equaliser: ";
    // The page's eqOption chooses the wording: 0 means no preset, kHeadsetCustomEqType means a
    // custom preset, and any other value is a built-in preset number.
    if (s.page.eqOption == 0) {
        out << "no preset";
    } else if (s.page.eqOption == kHeadsetCustomEqType) {
        out << "custom";
        // A negative customSelection means no custom preset is selected, so no name is printed.
        if (a.customSelection >= 0) {
            out << " '" << a.customNames[static_cast<std::size_t>(a.customSelection)] << "'";
        }
    } else {
        out << "preset " << s.page.eqOption;
    }
    out << ", bands";
    for (int g : a.bands) {
        out << ' ' << g;
    }
    out << '\n';
    out << "  custom presets:";
    // Presets are numbered from 1, as FindCustomPreset accepts them, with commas between entries
    // but not after the last. Example: names {"a", "b"} with selection 1 gives " 1 'a', 2 'b'
    // (selected)".
    for (std::size_t i = 0; i < a.customNames.size(); ++i) {
        out << ' ' << (i + 1) << " '" << a.customNames[i] << "'"
            << (static_cast<int>(i) == a.customSelection ? " (selected)" : "")
            << (i + 1 < a.customNames.size() ? "," : "");
    }
    // An empty list prints " none", so the line is never left bare.
    out << (a.customNames.empty() ? " none\n" : "\n");
    // The channel is on when micInSelect is non-zero. Level is the stored setting; volume is what
    // the library reports.
    out << "  microphone: "
        << ChannelText(st.micInSelect != 0, st.micInValue, a.micVolume, a.micRange) << '\n';
    out << "  monitor: "
        << ChannelText(st.micMonitorSelect != 0, st.micMonitorValue, a.monitorVolume,
                       a.monitorRange)
        << '\n';
    // voiceOption 0 prints "none". Any other value is the voice number that headset voice 1-4
    // chooses.
    out << "  voice changer: " << (st.magicEnable != 0 ? "on" : "off") << ", voice "
        << (s.page.voiceOption != 0 ? std::to_string(s.page.voiceOption) : "none") << '\n';
    // No subcommand here changes these values; they are only shown.
    out << "  surround (read-only): virtual " << Optional(s.surround.virtualSurround)
        << ", room effect " << Optional(s.surround.roomEffect) << ", environment "
        << Optional(s.surround.roomEnvironment) << ", room size " << Optional(s.surround.roomSize)
        << ", noise filter " << Optional(s.surround.noiseFilter) << '\n';
    out << "  endpoints: render " << EndpointText(s.library.render, s.library.renderCount)
        << ", capture " << EndpointText(s.library.capture, s.library.captureCount) << '\n';
    out << "  features: render " << FeaturesText(a.renderFeatures) << ", capture "
        << FeaturesText(a.captureFeatures) << '\n';
    out << "  lights: " << (s.lightReport ? "output report 0xFF" : "no light report") << ", "
        << s.framesWritten << " frames written\n";
}

// min, max and step each become a number, or null when unknown.
Json::Value RangeJson(const HeadsetLevelRange& r) {
    Json::Value v(Json::objectValue);
    v["min"] = OptionalJson(r.min);
    v["max"] = OptionalJson(r.max);
    v["step"] = OptionalJson(r.step);
    return v;
}

// Unlike EndpointText, all four record fields are kept. "record" is null when no endpoint was
// chosen, and "reported" is always present.
Json::Value EndpointJson(const std::optional<std::array<std::int32_t, 4>>& record, int reported) {
    Json::Value v(Json::objectValue);
    v["reported"] = reported;
    if (record) {
        Json::Value fields(Json::arrayValue);
        for (std::int32_t f : *record) {
            fields.append(f);
        }
        v["record"] = fields;
    } else {
        v["record"] = Json::nullValue;
    }
    return v;
}

Json::Value FeaturesJson(const std::optional<std::array<int, 3>>& f) {
    if (!f) {
        return Json::nullValue;
    }
    Json::Value v(Json::arrayValue);
    for (int x : *f) {
        v.append(x);
    }
    return v;
}

// The JSON form holds the same state as PrintText, plus the raw values the text leaves out:
// eqType, customIndex, the page's enabled flags, the library's state and path, and the notices.
Json::Value HeadsetJson(const HeadsetSnapshot& s) {
    const HeadsetAudioView& a = s.audio;
    const HeadsetSystemSetStages& st = a.settings;
    Json::Value v(Json::objectValue);
    v["eqType"] = st.eqType;
    Json::Value bands(Json::arrayValue);
    for (int g : a.bands) {
        bands.append(g);
    }
    v["bands"] = bands;
    Json::Value names(Json::arrayValue);
    for (const std::string& n : a.customNames) {
        names.append(n);
    }
    v["customNames"] = names;
    v["customSelection"] = a.customSelection;
    v["customIndex"] = st.customEqIndex;
    v["micOn"] = st.micInSelect != 0;
    v["micLevel"] = st.micInValue;
    v["micVolume"] = OptionalJson(a.micVolume);
    v["micRange"] = RangeJson(a.micRange);
    v["monitorOn"] = st.micMonitorSelect != 0;
    v["monitorLevel"] = st.micMonitorValue;
    v["monitorVolume"] = OptionalJson(a.monitorVolume);
    v["monitorRange"] = RangeJson(a.monitorRange);
    v["voiceOn"] = st.magicEnable != 0;
    v["voice"] = s.page.voiceOption;
    Json::Value page(Json::objectValue);
    page["eqOption"] = s.page.eqOption;
    page["customLayoutEnabled"] = s.page.customLayoutEnabled;
    page["voiceLayoutEnabled"] = s.page.voiceLayoutEnabled;
    page["equaliserEnabled"] = s.page.equaliserEnabled;
    page["microphoneEnabled"] = s.page.microphoneEnabled;
    v["page"] = page;
    Json::Value surround(Json::objectValue);
    surround["virtualSurround"] = OptionalJson(s.surround.virtualSurround);
    surround["roomEffect"] = OptionalJson(s.surround.roomEffect);
    surround["roomEnvironment"] = OptionalJson(s.surround.roomEnvironment);
    surround["roomSize"] = OptionalJson(s.surround.roomSize);
    surround["noiseFilter"] = OptionalJson(s.surround.noiseFilter);
    v["surround"] = surround;
    Json::Value library(Json::objectValue);
    library["state"] = s.library.state;
    library["description"] = s.library.description;
    library["path"] = s.library.path;
    library["render"] = EndpointJson(s.library.render, s.library.renderCount);
    library["capture"] = EndpointJson(s.library.capture, s.library.captureCount);
    library["renderFeatures"] = FeaturesJson(a.renderFeatures);
    library["captureFeatures"] = FeaturesJson(a.captureFeatures);
    v["library"] = library;
    Json::Value notices(Json::arrayValue);
    for (const std::string& n : s.notices) {
        notices.append(n);
    }
    v["notices"] = notices;
    v["lightReport"] = s.lightReport;
    // framesWritten is converted to Json::UInt64 explicitly so jsoncpp stores it as an unsigned
    // 64-bit value.
    v["framesWritten"] = Json::UInt64(s.framesWritten);
    return v;
}

// What one operation yields. result comes from the library call, refusal is filled only by checks
// this file makes itself, and snapshot is filled by RunOperation after the operation.
struct Outcome {
    HeadsetAudioResult result;
    std::string refusal;  // why, when the result is a refusal the library had no part in
    DeviceSnapshot snapshot;
};

// Runs `op` on the headset's command thread, prints the library's notices as warnings and the
// state, and maps the result to the exit code.
int RunOperation(CliContext& ctx, const std::string& command,
                 const std::function<Outcome(CTavrenixHS6533Device&)>& op) {
    // SelectHeadset writes the exit code here when it prints a reason and returns nullopt.
    int code = 0;
    std::optional<Headset> h = SelectHeadset(ctx, &code);
    if (!h) {
        return code;
    }
    CTavrenixHS6533Device& device = *h->device;
    // The operation and the snapshot run in the same Call on the command thread, so the printed
    // state is the one right after the operation. Call gives nullopt when the lambda could not
    // run.
    std::optional<Outcome> o = device.Call([&] {
        Outcome out = op(device);
        out.snapshot = device.MakeSnapshot();
        return out;
    });
    // A snapshot without a headset part is treated like a call that never ran.
    if (!o || !o->snapshot.headset) {
        return ctx.Fail(command + ": the headset is shutting down", kExitFailed);
    }
    const HeadsetSnapshot& s = *o->snapshot.headset;
    // Notices are printed before the result is checked, so the library's warnings also appear when
    // the command fails.
    for (const std::string& notice : s.notices) {
        *ctx.err << "q417ctl: warning: " << notice << '\n';
    }
    // A refusal made in this file has its own text. Otherwise the library result describes itself.
    if (!o->result.Ok()) {
        return ctx.Fail(command + ": " + (o->refusal.empty() ? o->result.Describe() : o->refusal),
                        kExitFailed);
    }
    // Only successful runs print JSON; every failure above leaves through ctx.Fail.
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = command;
        doc["entry"] = h->target.entry;
        doc["result"] = o->result.Describe();
        doc["headset"] = HeadsetJson(s);
        ctx.PrintJson(doc);
        return 0;
    }
    // status prints only the state. Other commands first print their result line, and note when a
    // band change left the equaliser on an unsaved custom setting.
    if (command != "headset status") {
        *ctx.out << command << ": " << o->result.Describe()
                 << (o->result.switchedToCustom ? " (the equaliser went custom; not saved until "
                                                  "headset eq save)"
                                                : "")
                 << '\n';
    }
    PrintText(*ctx.out, *h, s);
    return 0;
}

// Wraps a library result with an empty refusal and a default snapshot; RunOperation fills in the
// snapshot.
Outcome Of(HeadsetAudioResult r) {
    Outcome o;
    o.result = std::move(r);
    return o;
}

// A custom preset by name (letter case ignored) or position from 1; -1 when none fits.
int FindCustomPreset(const HeadsetAudioView& view, const std::string& text) {
    for (std::size_t i = 0; i < view.customNames.size(); ++i) {
        if (EqualIgnoringCase(TrimAsciiSpace(view.customNames[i]), TrimAsciiSpace(text))) {
            return static_cast<int>(i);
        }
    }
    if (std::optional<int> n = ParseNumber(text, 1, static_cast<int>(view.customNames.size()))) {
        return *n - 1;
    }
    return -1;
}

// The lookup runs inside the operation, on the command thread, so it sees the preset list as it is
// at that moment rather than an earlier copy.
int RunCustomByName(CliContext& ctx, const std::string& command, const std::string& text,
                    bool remove) {
    return RunOperation(ctx, command, [&](CTavrenixHS6533Device& d) {
        const int k = FindCustomPreset(d.AudioView(), text);
        if (k < 0) {
            Outcome o;
            o.result.status = HeadsetAudioStatus::Refused;
            o.refusal = "no custom preset '" + text + "' (headset status lists them)";
            return o;
        }
        return Of(remove ? d.DeleteCustomPreset(k) : d.SelectCustomPreset(k));
    });
}

// Chooses among band, custom, delete and save. Any other single word is treated as a built-in
// preset number.
int RunEq(CliContext& ctx, CliArgs args) {
    if (args.empty()) {
        return ctx.Fail(kUsage, kExitUsage);
    }
    const std::string& sub = args[0];
    if (sub == "band") {
        if (args.size() != 3) {
            return ctx.Fail("usage: headset eq band BAND GAIN (BAND 1-10, GAIN -20..20)",
                            kExitUsage);
        }
        // BAND is typed from 1 and passed to SetBand as index BAND - 1, so "band 1 5" sets index 0
        // to gain 5.
        const std::optional<int> band = ParseNumber(args[1], 1, kHeadsetEqBands);
        const std::optional<int> gain = ParseNumber(args[2], kHeadsetMinGain, kHeadsetMaxGain);
        if (!band || !gain) {
            return ctx.Fail("headset eq band: BAND is 1-10 and GAIN -20..20", kExitUsage);
        }
        return RunOperation(ctx, "headset eq band", [&](CTavrenixHS6533Device& d) {
            return Of(d.SetBand(*band - 1, *gain));
        });
    }
    if (sub == "custom" || sub == "delete") {
        if (args.size() != 2) {
            return ctx.Fail("usage: headset eq " + sub + " NAME|INDEX", kExitUsage);
        }
        // A name that is no preset is a refusal, not a usage error: the list is the headset's.
        return RunCustomByName(ctx, "headset eq " + sub, args[1], sub == "delete");
    }
    // The name is optional. Without one it is empty, and SaveCustomPreset's outcome decides what
    // an empty name means.
    if (sub == "save") {
        if (args.size() > 2) {
            return ctx.Fail("usage: headset eq save [NAME]", kExitUsage);
        }
        const std::string name = args.size() == 2 ? args[1] : std::string();
        return RunOperation(ctx, "headset eq save", [&](CTavrenixHS6533Device& d) {
            // result 1 passes the library outcome through unchanged. SaveFailed keeps its own
            // description. Every other case becomes a refusal, with the text chosen by the checks
            // below in this order.
            const CustomPresetSave saved = d.SaveCustomPreset(name);
            Outcome o = Of(saved.outcome);
            if (saved.result == 1) {
                return o;
            }
            // A failed write is reported as the library describes it, not as a refusal with a
            // guessed reason.
            if (o.result.status == HeadsetAudioStatus::SaveFailed) {
                return o;
            }
            o.result.status = HeadsetAudioStatus::Refused;
            // The checks run in order, so a duplicate name (result 0) is reported before a blank
            // name, a full list of 20, or an unusable name.
            if (saved.result == 0) {
                // The page shows "message_text_5" here.
                o.refusal = "a custom preset named '" + name + "' exists already";
            } else if (TrimAsciiSpace(name).empty()) {
                o.refusal = "no custom preset is selected to save over (give a NAME)";
            } else if (d.AudioView().customNames.size() >= 20) {
                o.refusal = "20 custom presets exist already";
            } else {
                o.refusal = "'" + name + "' is not a usable name";
            }
            return o;
        });
    }
    // Only "eq PRESET" is left, and it takes exactly one argument.
    if (args.size() != 1) {
        return ctx.Fail(kUsage, kExitUsage);
    }
    // Built-in presets run from 1 to kHeadsetBuiltInPresets. The value is passed to SelectPreset
    // unchanged.
    const std::optional<int> preset = ParseNumber(sub, 1, kHeadsetBuiltInPresets);
    if (!preset) {
        return ctx.Fail("headset eq: PRESET is 1-12 (custom presets: headset eq custom)",
                        kExitUsage);
    }
    return RunOperation(ctx, "headset eq",
                        [&](CTavrenixHS6533Device& d) { return Of(d.SelectPreset(*preset)); });
}

// Shared by mic and monitor. channel chooses the library channel, and word builds the command text
// for messages and output.
int RunChannel(CliContext& ctx, CliArgs args, Channel channel, const std::string& word) {
    const std::string command = "headset " + word;
    if (args.size() == 1) {
        const std::optional<bool> on = ParseOnOff(args[0]);
        if (!on) {
            return ctx.Fail("usage: " + command + " on|off | " + command + " level 0-100",
                            kExitUsage);
        }
        // SetMute takes the muted state, so "on" is passed as false: the channel is unmuted.
        return RunOperation(ctx, command,
                            [&](CTavrenixHS6533Device& d) { return Of(d.SetMute(channel, !*on)); });
    }
    // Two arguments are valid only as "level N", with N from 0 to kHeadsetMaxLevel.
    if (args.size() == 2 && args[0] == "level") {
        const std::optional<int> level = ParseNumber(args[1], 0, kHeadsetMaxLevel);
        if (!level) {
            return ctx.Fail(command + " level: 0-100", kExitUsage);
        }
        return RunOperation(ctx, command + " level", [&](CTavrenixHS6533Device& d) {
            return Of(d.SetLevel(channel, *level));
        });
    }
    return ctx.Fail("usage: " + command + " on|off | " + command + " level 0-100", kExitUsage);
}

// on and off are tried before numbers, so "on" never reaches ParseNumber.
int RunVoice(CliContext& ctx, CliArgs args) {
    if (args.size() != 1) {
        return ctx.Fail("usage: headset voice on|off | headset voice 1-4", kExitUsage);
    }
    if (const std::optional<bool> on = ParseOnOff(args[0])) {
        return RunOperation(ctx, "headset voice", [&](CTavrenixHS6533Device& d) {
            return Of(d.ToggleVoiceChanger(*on));
        });
    }
    const std::optional<int> voice = ParseNumber(args[0], 1, kHeadsetVoices);
    if (!voice) {
        return ctx.Fail("headset voice: on, off or a voice 1-4", kExitUsage);
    }
    return RunOperation(ctx, "headset voice",
                        [&](CTavrenixHS6533Device& d) { return Of(d.SelectVoice(*voice)); });
}

}  // namespace

// With no arguments or "status", the operation does nothing and returns an Ok default, so
// RunOperation only takes and prints the snapshot.
int RunHeadset(CliContext& ctx, CliArgs args) {
    if (args.empty() || (args.size() == 1 && args[0] == "status")) {
        return RunOperation(ctx, "headset status",
                            [](CTavrenixHS6533Device&) { return Outcome{}; });
    }
    const std::string& sub = args[0];
    if (sub == "eq") {
        // args.subspan(1) passes the words after the subcommand without copying them.
        return RunEq(ctx, args.subspan(1));
    }
    if (sub == "mic") {
        return RunChannel(ctx, args.subspan(1), Channel::Mic, "mic");
    }
    if (sub == "monitor") {
        return RunChannel(ctx, args.subspan(1), Channel::Monitor, "monitor");
    }
    if (sub == "voice") {
        return RunVoice(ctx, args.subspan(1));
    }
    return ctx.Fail(kUsage, kExitUsage);
}

}  // namespace q417::cli
