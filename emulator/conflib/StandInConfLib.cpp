// The stand-in configuration library: see StandInConfLib.h for the model. Built three times from
// this file: the stand-in itself, and for the tests one build without "PropertyControl"
// (STANDIN_NO_PROPERTYCONTROL) and one whose ConfLibInit fails (STANDIN_INIT_FAILS).
#include "emulator/conflib/StandInConfLib.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/OsConfLib.h"

// extern "C" keeps the names unmangled so a loader can find them by plain name, and default
// visibility exports them from the shared object.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#ifdef STANDIN_NO_PROPERTYCONTROL
// Defined but not exported: the loader must find it missing.
#define STANDIN_PROPERTYCONTROL_EXPORT extern "C" __attribute__((visibility("hidden")))
#else
// Without the switch, PropertyControl is exported like the other entry points.
#define STANDIN_PROPERTYCONTROL_EXPORT STANDIN_EXPORT
#endif

namespace {

using q417::OsConfLibEndpoint;

#ifdef STANDIN_INIT_FAILS
// ConfLibInit returns this after every reset until StandIn_SetInitResult changes it; 7 is outside
// the named results below.
constexpr int kDefaultInitResult = 7;
#else
constexpr int kDefaultInitResult = 0;
#endif

// Results.
constexpr int kOk = 0;
// Results of the entry points; 0 is success, and each failure has its own code.
constexpr int kNoValue = 1;
constexpr int kUnknownProperty = 2;
constexpr int kUnknownEndpoint = 3;
constexpr int kOutOfRange = 4;
constexpr int kReadOnly = 5;
constexpr int kNoSuchIndex = 6;
constexpr int kBadArgument = 8;
constexpr int kInjectedFailure = 9;

// The call log keeps the newest 10000 entries and drops the oldest first.
constexpr std::size_t kMaxLog = 10000;
// StandIn_SetEndpoints ignores a whole request whose count is above this.
constexpr int kMaxEndpoints = 64;

// How a property's value is stored, how a set reads the buffer, and how a get answers.
enum class Kind {
    Int,     // 32-bit integer in the first four bytes
    Scalar,  // set: float 0..1; get: text
    Level,   // the scalar in dB over a range; set: float dB; get: text
    Const,   // read-only text
};
// kRender and kCapture index the two-element arrays in State. kBoth appears only in the property
// table, and endpoint calls reject it as a flow.
enum Flow { kRender = 0, kCapture = 1, kBoth = 2 };

// min and max bound only Int properties; other kinds leave them zero.
struct PropertyDef {
    const char* name;
    Flow flow;
    Kind kind;
    std::int32_t min = 0;
    std::int32_t max = 0;
};

// Scanned in order by FindProperty, and also the order in which the dump lists values.
constexpr PropertyDef kProperties[] = {
    {"EQ_Slider1", kRender, Kind::Int, -24, 24},
    {"EQ_Slider2", kRender, Kind::Int, -24, 24},
    {"EQ_Slider3", kRender, Kind::Int, -24, 24},
    {"EQ_Slider4", kRender, Kind::Int, -24, 24},
    {"EQ_Slider5", kRender, Kind::Int, -24, 24},
    {"EQ_Slider6", kRender, Kind::Int, -24, 24},
    {"EQ_Slider7", kRender, Kind::Int, -24, 24},
    {"EQ_Slider8", kRender, Kind::Int, -24, 24},
    {"EQ_Slider9", kRender, Kind::Int, -24, 24},
    {"EQ_Slider10", kRender, Kind::Int, -24, 24},
    {"Enable_EQ_GFX", kRender, Kind::Int, 0, 1},
    {"VirtualSurroundEffectControl", kRender, Kind::Int, 0, 1},
    {"Enable_RFX_GFX", kRender, Kind::Int, 0, 1},
    {"RFX_ENVIRONMENT", kRender, Kind::Int, 0, 25},
    {"RFX_ROOMSIZE", kRender, Kind::Int, 0, 100},
    {"VolumeScalarControl", kCapture, Kind::Scalar},
    {"VolumeControl", kCapture, Kind::Level},
    {"MuteControl", kCapture, Kind::Int, 0, 1},
    {"AAVolumeScalarControl", kCapture, Kind::Scalar},
    {"AAVolumeControl", kCapture, Kind::Level},
    {"AAMuteControl", kCapture, Kind::Int, 0, 1},
    {"GetMaxVol", kCapture, Kind::Const},
    {"GetMinVol", kCapture, Kind::Const},
    {"GetVolStep", kCapture, Kind::Const},
    {"GetAAMaxVol", kCapture, Kind::Const},
    {"GetAAMinVol", kCapture, Kind::Const},
    {"GetAAVolStep", kCapture, Kind::Const},
    {"Enable_MAGICVOICE", kCapture, Kind::Int, 0, 1},
    {"Enable_MICECHO", kCapture, Kind::Int, 0, 1},
    {"MagicVoice_Selection", kCapture, Kind::Int, 0, 3},
    {"Enable_ENC_LFX", kCapture, Kind::Int, 0, 1},
    {"GetSupportFeature", kBoth, Kind::Const},
};

// The microphone's and the monitor's level ranges in dB.
struct LevelRange {
    double min;
    double max;
    double step;
};
// The microphone spans 42 dB in 84 half-dB steps.
constexpr LevelRange kMicRange{-12.0, 30.0, 0.5};
// The monitor spans 45 dB in 30 steps of 1.5 dB.
constexpr LevelRange kMonitorRange{-45.0, 0.0, 1.5};

// Seven items each; the program keeps items 0, 4 and 6.
constexpr const char* kRenderFeatures = "1,1,0,1,31,0,2";
constexpr const char* kCaptureFeatures = "1,0,1,0,7,1,5";

// Type and state are copied into each record GetDeviceById hands out, and PropertyControl compares
// them against the snapshot on every call.
struct Endpoint {
    std::int32_t type = 0;
    std::int32_t state = 0;
};

// Stored values of one endpoint. Int properties live in ints and Scalar properties in scalars.
// Level properties have no entry of their own and are computed from their scalar. std::less<> lets
// find take a const char* or string_view directly.
struct Chip {
    std::map<std::string, std::int32_t, std::less<>> ints;
    std::map<std::string, float, std::less<>> scalars;
};

// Render chips start empty, so every render Int property answers kNoValue until set. Capture chips
// start with both volume scalars and both mute values, and its other ints are absent.
Chip FreshChip(int flow) {
    Chip chip;
    if (flow == kCapture) {
        chip.scalars["VolumeScalarControl"] = 0.5f;
        chip.scalars["AAVolumeScalarControl"] = 0.3f;
        chip.ints["MuteControl"] = 0;
        chip.ints["AAMuteControl"] = 1;
    }
    return chip;
}

// times 0 leaves the rule off, -1 fails every matching call, and a positive count fails that many
// calls. op -1 matches gets and sets alike.
struct FailRule {
    std::optional<std::string> name;  // nullopt: any
    int op = -1;
    int times = 0;
};

// Applies to one matching successful get only, and PropertyControlLocked clears it after use.
struct AnswerFault {
    std::optional<std::string> name;
    int fault = StandIn_AnswerNormal;
};

// One process-wide instance, always used under its mutex. configured is what StandIn_SetEndpoints
// set. snapshot is what the last CreateDeviceList copied, and it is what GetDeviceById and
// PropertyControl check. chips parallels configured.
struct State {
    std::mutex mutex;
    bool present = false;
    std::array<std::vector<Endpoint>, 2> configured;
    std::array<std::vector<Chip>, 2> chips;
    std::array<std::vector<Endpoint>, 2> snapshot;
    // -1 per flow means GetDeviceCount reports the snapshot's real size.
    std::array<int, 2> reportedCount{-1, -1};
    int initResult = kDefaultInitResult;
    FailRule fail;
    AnswerFault answerFault;
    std::deque<StandIn_Call> log;
    // Receives the answer when a redirect fault replaces the caller's buffer pointer.
    std::array<unsigned char, q417::kOsConfLibFeatureBuffer> ownBuffer{};

    State() { ResetLocked(); }

    // Callers hold the mutex, except the constructor. Restores one render endpoint {1, 1} and one
    // capture endpoint {2, 1}, device absent, fresh chips, empty snapshots, default init result,
    // no faults and an empty log.
    void ResetLocked() {
        present = false;
        configured[kRender] = {Endpoint{1, 1}};
        configured[kCapture] = {Endpoint{2, 1}};
        for (int flow : {kRender, kCapture}) {
            chips[flow].assign(configured[flow].size(), FreshChip(flow));
            snapshot[flow].clear();
        }
        reportedCount = {-1, -1};
        initResult = kDefaultInitResult;
        fail = {};
        answerFault = {};
        log.clear();
    }
};

// Function-local static, built on first use, so every entry point shares one state.
State& S() {
    static State state;
    return state;
}

// -1 marks set, flow and index as not applicable to calls without them. snprintf truncates the
// entry name to the field and terminates it.
StandIn_Call NewCall(const char* entry) {
    StandIn_Call call{};
    std::snprintf(call.entry, sizeof call.entry, "%s", entry);
    call.set = -1;
    call.flow = -1;
    call.index = -1;
    call.thread = static_cast<std::uint64_t>(::gettid());
    return call;
}

// Bounded log: after 10000 entries, the next call drops the oldest, so StandIn_GetCall(0) then
// returns what was the second call.
void Record(State& s, StandIn_Call call) {
    if (s.log.size() >= kMaxLog) {
        s.log.pop_front();
    }
    s.log.push_back(call);
}

// Matches the exact name and a flow of kBoth or the given one; "VolumeControl" asked on render
// finds nothing and gives kUnknownProperty.
const PropertyDef* FindProperty(std::string_view name, int flow) {
    for (const PropertyDef& def : kProperties) {
        if (name == def.name && (def.flow == kBoth || def.flow == flow)) {
            return &def;
        }
    }
    return nullptr;
}

// -0.0 compares equal to 0.0, so this assignment turns negative zero into positive. to_chars
// writes the shortest form that round-trips, so -12.0 prints "-12" and 0.5 prints "0.5".
std::string NumberText(double value) {
    if (value == 0.0) {
        value = 0.0;  // no "-0"
    }
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// Converts as float rather than double, so 0.3f prints "0.3" instead of the widened double's
// digits.
std::string ScalarText(float value) {
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// The scalar behind a level property and its range.
const char* ScalarOf(std::string_view level) {
    // Any level name other than "VolumeControl" maps to the AA scalar.
    return level == "VolumeControl" ? "VolumeScalarControl" : "AAVolumeScalarControl";
}
LevelRange RangeOf(std::string_view name) {
    // Any name containing "AA" gets the monitor range, so "GetAAMaxVol" answers from kMonitorRange
    // and "GetMaxVol" from kMicRange.
    return name.find("AA") != std::string_view::npos ? kMonitorRange : kMicRange;
}

double LevelOf(float scalar, LevelRange range) {
    const double raw = range.min + static_cast<double>(scalar) * (range.max - range.min);
    const double steps = std::round((raw - range.min) / range.step);
    return std::clamp(range.min + steps * range.step, range.min, range.max);
}

// Names other than GetSupportFeature go by suffix, and anything not ending in MaxVol or MinVol
// answers the step: "GetAAVolStep" gives "1.5" and "GetMinVol" gives "-12".
std::string ConstText(std::string_view name, int flow) {
    if (name == "GetSupportFeature") {
        return flow == kRender ? kRenderFeatures : kCaptureFeatures;
    }
    const LevelRange range = RangeOf(name);
    if (name.ends_with("MaxVol")) {
        return NumberText(range.max);
    }
    if (name.ends_with("MinVol")) {
        return NumberText(range.min);
    }
    return NumberText(range.step);
}

// The value as the dump shows it, or nullopt when the property has none.
std::optional<std::string> ValueText(const Chip& chip, const PropertyDef& def, int flow) {
    switch (def.kind) {
        case Kind::Int: {
            auto it = chip.ints.find(def.name);
            if (it == chip.ints.end()) {
                return std::nullopt;
            }
            return std::to_string(it->second);
        }
        case Kind::Scalar: {
            auto it = chip.scalars.find(def.name);
            if (it == chip.scalars.end()) {
                return std::nullopt;
            }
            return ScalarText(it->second);
        }
        case Kind::Level: {
            auto it = chip.scalars.find(ScalarOf(def.name));
            if (it == chip.scalars.end()) {
                return std::nullopt;
            }
            return NumberText(LevelOf(it->second, RangeOf(def.name)));
        }
        case Kind::Const:
            return ConstText(def.name, flow);
    }
    return std::nullopt;
}

// Takes the rule by reference because a hit counts its times down in State. -1 is never
// decremented: with times 2, the first two matching calls fail and the third passes.
bool FailRuleHits(FailRule& rule, std::string_view name, int set) {
    if (rule.times == 0) {
        return false;
    }
    if (rule.name && *rule.name != name) {
        return false;
    }
    if (rule.op != -1 && rule.op != set) {
        return false;
    }
    if (rule.times > 0) {
        --rule.times;
    }
    return true;
}

// The first four buffer bytes are read in native layout as int32 or float. Bounds are inclusive,
// and an out-of-range value leaves the chip unchanged. A level is stored as its fraction of the
// range, so microphone 9 dB becomes (9 + 12) / 42 = 0.5.
int SetValue(Chip& chip, const PropertyDef& def, const unsigned char* buffer) {
    switch (def.kind) {
        case Kind::Int: {
            std::int32_t value = 0;
            std::memcpy(&value, buffer, sizeof value);
            if (value < def.min || value > def.max) {
                return kOutOfRange;
            }
            chip.ints[def.name] = value;
            return kOk;
        }
        case Kind::Scalar: {
            float value = 0;
            std::memcpy(&value, buffer, sizeof value);
            if (!std::isfinite(value) || value < 0.0f || value > 1.0f) {
                return kOutOfRange;
            }
            chip.scalars[def.name] = value;
            return kOk;
        }
        case Kind::Level: {
            float db = 0;
            std::memcpy(&db, buffer, sizeof db);
            const LevelRange range = RangeOf(def.name);
            if (!std::isfinite(db) || db < range.min || db > range.max) {
                return kOutOfRange;
            }
            chip.scalars[ScalarOf(def.name)] =
                static_cast<float>((db - range.min) / (range.max - range.min));
            return kOk;
        }
        case Kind::Const:
            return kReadOnly;
    }
    return kReadOnly;
}

// Checks run in order: arguments, then the zero check that is logged even for rejected calls, then
// endpoint, property and the fail rule. The fail rule is consumed only for known properties on
// valid endpoints, and only then does the set or get run.
int PropertyControlLocked(State& s, StandIn_Call& call, OsConfLibEndpoint record, const char* name,
                          void** addressOfBufferPointer, int set) {
    if (name == nullptr || addressOfBufferPointer == nullptr ||
        *addressOfBufferPointer == nullptr || (set != 0 && set != 1)) {
        return kBadArgument;
    }
    auto* buffer = static_cast<unsigned char*>(*addressOfBufferPointer);
    const std::size_t size = std::string_view(name) == q417::kOsConfLibFeatureProperty
                                 ? q417::kOsConfLibFeatureBuffer
                                 : q417::kOsConfLibValueBuffer;
    // On a set the first four bytes carry the value, so only the rest must be zero; on a get the
    // whole buffer is checked.
    const std::size_t checkFrom = set == 1 ? sizeof(std::int32_t) : 0;
    call.zeroed =
        std::all_of(buffer + checkFrom, buffer + size, [](unsigned char b) { return b == 0; }) ? 1
                                                                                               : 0;
    const int flow = record.field2;
    const int index = record.field0;
    // Endpoints are checked against the snapshot, not the configuration. A record taken before
    // StandIn_SetEndpoints, StandIn_SetPresent(0) or a changed type or state is rejected, and so
    // is every call while absent.
    if (!s.present || (flow != kRender && flow != kCapture) || index < 0 ||
        static_cast<std::size_t>(index) >= s.snapshot[flow].size() ||
        static_cast<std::size_t>(index) >= s.chips[flow].size() ||
        s.snapshot[flow][index].type != record.type ||
        s.snapshot[flow][index].state != record.state) {
        return kUnknownEndpoint;
    }
    const PropertyDef* def = FindProperty(name, flow);
    if (def == nullptr) {
        return kUnknownProperty;
    }
    if (FailRuleHits(s.fail, name, set)) {
        return kInjectedFailure;
    }
    Chip& chip = s.chips[flow][index];
    if (set == 1) {
        // Logs the raw value bytes before validation, so rejected sets are logged too.
        std::memcpy(call.value, buffer, sizeof call.value);
        return SetValue(chip, *def, buffer);
    }

    // A get: build the answer, then write it (or the fault asked for).
    std::vector<unsigned char> answer;
    // Kept so the unterminated fault knows whether the answer ends in a zero to drop.
    bool text = def->kind != Kind::Int;
    if (def->kind == Kind::Int) {
        auto it = chip.ints.find(def->name);
        if (it == chip.ints.end()) {
            return kNoValue;
        }
        answer.resize(sizeof(std::int32_t));
        std::memcpy(answer.data(), &it->second, sizeof it->second);
    } else {
        std::optional<std::string> value = ValueText(chip, *def, flow);
        if (!value) {
            return kNoValue;
        }
        answer.assign(value->begin(), value->end());
        // Text answers carry a terminating zero; Int answers are four raw bytes.
        answer.push_back(0);
    }
    int fault = StandIn_AnswerNormal;
    // A pending fault applies to the first successful get whose name matches, or to any name if
    // none was given, and is then cleared.
    if (s.answerFault.fault != StandIn_AnswerNormal &&
        (!s.answerFault.name || *s.answerFault.name == name)) {
        fault = s.answerFault.fault;
        s.answerFault = {};
    }
    switch (fault) {
        case StandIn_AnswerJunk:
            // Replaces the answer whatever the property's kind.
            answer.assign({'j', 'u', 'n', 'k', '!', 0});
            break;
        case StandIn_AnswerUnterminated:
            if (text) {
                answer.pop_back();  // the terminating zero
            }
            // After padding to the full buffer, the answer holds no zero: text is padded with
            // spaces and Int answers with 0xFF, so mute 0 becomes four zero bytes followed by
            // 0xFF.
            answer.resize(size, text ? ' ' : 0xFF);
            break;
        case StandIn_AnswerAllNines:
            // Fills the entire buffer with '9' characters and no terminator.
            answer.assign(size, '9');
            break;
        default:
            break;
    }
    // Cuts any answer longer than the buffer size chosen above.
    answer.resize(std::min(answer.size(), size));
    // The caller's buffer is left untouched, and its pointer is redirected to ownBuffer, cleared
    // first so bytes after the answer are zero.
    if (fault == StandIn_AnswerRedirect) {
        s.ownBuffer.fill(0);
        std::memcpy(s.ownBuffer.data(), answer.data(), answer.size());
        *addressOfBufferPointer = s.ownBuffer.data();
    } else {
        std::memcpy(buffer, answer.data(), answer.size());
    }
    std::memcpy(call.value, answer.data(), std::min(answer.size(), sizeof call.value));
    return kOk;
}

// A null name becomes nullopt, which fail rules and answer faults treat as any property.
std::optional<std::string> NameArgument(const char* name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    return std::string(name);
}

}  // namespace

// --- The library's entry points -----------------------------------------------------------------

STANDIN_EXPORT int ConfLibInit() {
    // Only logs and returns the configured result, and changes no other state.
    State& s = S();
    std::lock_guard lock(s.mutex);
    StandIn_Call call = NewCall("ConfLibInit");
    call.result = s.initResult;
    Record(s, call);
    return s.initResult;
}

// Endpoints configured later stay invisible until this runs again, and while absent both snapshots
// are emptied. Always returns kOk.
STANDIN_EXPORT int CreateDeviceList() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    for (int flow : {kRender, kCapture}) {
        if (s.present) {
            s.snapshot[flow] = s.configured[flow];
        } else {
            s.snapshot[flow].clear();
        }
    }
    StandIn_Call call = NewCall("CreateDeviceList");
    Record(s, call);
    return kOk;
}

STANDIN_EXPORT int GetDeviceCount(int flow, int* count) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    StandIn_Call call = NewCall("GetDeviceCount");
    call.flow = flow;
    if ((flow != kRender && flow != kCapture) || count == nullptr) {
        call.result = kBadArgument;
    } else {
        *count = s.reportedCount[flow] != -1 ? s.reportedCount[flow]
                                             : static_cast<int>(s.snapshot[flow].size());
        call.result = kOk;
    }
    Record(s, call);
    return call.result;
}

STANDIN_EXPORT int GetDeviceById(int flow, int index, OsConfLibEndpoint* record) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    StandIn_Call call = NewCall("GetDeviceById");
    call.flow = flow;
    call.index = index;
    if ((flow != kRender && flow != kCapture) || record == nullptr) {
        call.result = kBadArgument;
    } else if (index < 0 || static_cast<std::size_t>(index) >= s.snapshot[flow].size()) {
        call.result = kNoSuchIndex;
    } else {
        const Endpoint& e = s.snapshot[flow][index];
        *record = OsConfLibEndpoint{index, e.type, flow, e.state};
        call.result = kOk;
    }
    Record(s, call);
    return call.result;
}

// Everything runs under the lock, and every call is logged, bad arguments included. The property
// name is truncated to the log field. second is copied at the log field's size, so a non-null
// second must point to at least that many bytes.
STANDIN_PROPERTYCONTROL_EXPORT int PropertyControl(OsConfLibEndpoint record, const char* name,
                                                   void** addressOfBufferPointer, void* second,
                                                   int set) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    StandIn_Call call = NewCall("PropertyControl");
    if (name != nullptr) {
        std::snprintf(call.property, sizeof call.property, "%s", name);
    }
    call.set = set;
    call.flow = record.field2;
    call.index = record.field0;
    if (second != nullptr) {
        call.hasSecond = 1;
        std::memcpy(call.second, second, sizeof call.second);
    }
    call.result = PropertyControlLocked(s, call, record, name, addressOfBufferPointer, set);
    Record(s, call);
    return call.result;
}

// --- The emulator's and the tests' entry points -------------------------------------------------

STANDIN_EXPORT void StandIn_Reset(void) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.ResetLocked();
}

STANDIN_EXPORT void StandIn_SetPresent(int present) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.present = present != 0;
    // Going absent empties the snapshots at once, so records already handed out are rejected.
    // Becoming present fills nothing until CreateDeviceList runs.
    if (!s.present) {
        s.snapshot[kRender].clear();
        s.snapshot[kCapture].clear();
    }
}

STANDIN_EXPORT void StandIn_SetEndpoints(int flow, const int32_t* types, const int32_t* states,
                                         int count) {
    // Bad arguments are ignored silently and change nothing.
    if ((flow != kRender && flow != kCapture) || count < 0 || count > kMaxEndpoints ||
        (count > 0 && (types == nullptr || states == nullptr))) {
        return;
    }
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.configured[flow].clear();
    for (int i = 0; i < count; ++i) {
        s.configured[flow].push_back(Endpoint{types[i], states[i]});
    }
    // Each endpoint gets a fresh chip, so stored values are lost, and the cleared snapshot
    // requires another CreateDeviceList.
    s.chips[flow].assign(s.configured[flow].size(), FreshChip(flow));
    s.snapshot[flow].clear();
}

STANDIN_EXPORT void StandIn_SetReportedCount(int flow, int count) {
    if (flow != kRender && flow != kCapture) {
        return;
    }
    State& s = S();
    std::lock_guard lock(s.mutex);
    // -1 restores the real count; any other value, negative included, is reported as is.
    s.reportedCount[flow] = count;
}

STANDIN_EXPORT void StandIn_SetInitResult(int result) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.initResult = result;
}

STANDIN_EXPORT void StandIn_FailProperty(const char* name, int op, int times) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // Replaces any earlier rule. Negative times become -1, which means unlimited, and 0 switches
    // the rule off.
    s.fail = FailRule{NameArgument(name), op, times < 0 ? -1 : times};
}

STANDIN_EXPORT void StandIn_SetAnswerFault(const char* name, int fault) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // Replaces any pending fault, and StandIn_AnswerNormal clears it.
    s.answerFault = AnswerFault{NameArgument(name), fault};
}

STANDIN_EXPORT int StandIn_CallLogCount(void) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.log.size());
}

STANDIN_EXPORT int StandIn_GetCall(int index, StandIn_Call* out) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= s.log.size()) {
        return kNoSuchIndex;
    }
    *out = s.log[static_cast<std::size_t>(index)];
    return kOk;
}

STANDIN_EXPORT void StandIn_ClearCallLog(void) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.log.clear();
}

// Builds the text under the lock and copies it out afterwards. Each line reads like "capture0
// MuteControl=0", and properties without a value are skipped. Like snprintf, it returns the full
// length, so a result of size or more shows the output was truncated.
STANDIN_EXPORT int StandIn_DumpProperties(char* out, int size) {
    State& s = S();
    std::string dump;
    {
        std::lock_guard lock(s.mutex);
        for (int flow : {kRender, kCapture}) {
            for (std::size_t i = 0; i < s.chips[flow].size(); ++i) {
                for (const PropertyDef& def : kProperties) {
                    if (def.flow != kBoth && def.flow != flow) {
                        continue;
                    }
                    if (std::optional<std::string> value = ValueText(s.chips[flow][i], def, flow)) {
                        dump += (flow == kRender ? "render" : "capture") + std::to_string(i) + " " +
                                def.name + "=" + *value + "\n";
                    }
                }
            }
        }
    }
    if (out != nullptr && size > 0) {
        const std::size_t n = std::min(dump.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(out, dump.data(), n);
        out[n] = '\0';
    }
    return static_cast<int>(dump.size());
}

// Reads the chips directly, ignoring presence and the snapshot, and logs nothing. The output is
// truncated to size - 1 bytes and always terminated when size is positive.
STANDIN_EXPORT int StandIn_PeekProperty(int flow, int index, const char* name, char* out,
                                        int size) {
    if ((flow != kRender && flow != kCapture) || name == nullptr) {
        return kBadArgument;
    }
    State& s = S();
    std::optional<std::string> value;
    {
        std::lock_guard lock(s.mutex);
        if (index < 0 || static_cast<std::size_t>(index) >= s.chips[flow].size()) {
            return kUnknownEndpoint;
        }
        const PropertyDef* def = FindProperty(name, flow);
        if (def == nullptr) {
            return kUnknownProperty;
        }
        value = ValueText(s.chips[flow][index], *def, flow);
    }
    if (!value) {
        return kNoValue;
    }
    if (out != nullptr && size > 0) {
        const std::size_t n = std::min(value->size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(out, value->data(), n);
        out[n] = '\0';
    }
    return kOk;
}
