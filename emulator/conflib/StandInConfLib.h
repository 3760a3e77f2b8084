#pragma once
// The stand-in of the audio chip's configuration library "libosConfLib.so". It
// exports the five entry points the program calls (src/audio/OsConfLib.h) and models a headset's
// chip: a render endpoint (type 1, state 1) and a capture endpoint (type 2, state 1) holding the
// properties the headset uses.
//
// Outside the demo and the tests it reports no endpoint: until StandIn_SetPresent(1) is called
// the device list is empty, so with a real headset plugged in the program never pretends to
// apply a setting.
//
// The entry points below are for the emulator and the tests only (looked up with dlsym; the
// program's loader never calls them). Every entry point, these included, is thread-safe.
//
// The model:
//   - CreateDeviceList() takes a snapshot of the endpoint lists (empty while absent);
//     GetDeviceCount and GetDeviceById read the snapshot. Records: field 0 = the index in its
//     flow, field 1 = type, field 2 = flow, field 3 = state.
//   - Flow-0 endpoints hold the render properties, flow-1 endpoints the capture ones, both
//     "GetSupportFeature". An unknown property fails with 2, a get of a property that has no
//     value yet fails with 1, a call on a record the snapshot does not hold (or while absent)
//     fails with 3, a set out of range fails with 4, a set of a read-only property with 5.
//   - Integer properties: a set takes the 32-bit integer of the buffer's first four bytes, a get
//     writes it there. VolumeScalarControl / AAVolumeScalarControl: a set takes a 32-bit float
//     0..1, a get answers the scalar as text ("0.29"). VolumeControl / AAVolumeControl: the
//     level in dB, derived from the scalar over the range GetMinVol..GetMaxVol in steps of
//     GetVolStep (GetAA... for the monitor), answered as text; a set takes a float in dB.
//     GetMaxVol ... GetAAVolStep and GetSupportFeature: read-only text.
//   - A fresh chip has the levels, the mute states and the read-only values; the equaliser, the
//     surround and room effects, the voice changer, the echo and the noise filter have no value
//     yet, so the headset's set-up writes its defaults.
//   - Text is written with std::to_chars: always "." as the decimal point.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One call as the stand-in saw it.
struct StandIn_Call {
    char entry[24];     // "ConfLibInit", "CreateDeviceList", "GetDeviceCount", ...
    char property[64];  // PropertyControl: the name (cut to 63 bytes); else empty
    int32_t set;        // PropertyControl: 0 get, 1 set; else -1
    int32_t flow;       // GetDeviceCount, GetDeviceById, PropertyControl: the flow; else -1
    int32_t index;      // GetDeviceById, PropertyControl: the endpoint index; else -1
    int32_t hasSecond;  // PropertyControl: 1 when `second` was not null
    int32_t second[3];  // the first three 32-bit values `second` pointed to (else 0)
    uint8_t value[4];   // a set's first four bytes; a successful get's answer's first four
    int32_t zeroed;     // PropertyControl: 1 when the value buffer was zero on entry (a get:
                        // all of it, 1024 bytes or 2048 for "GetSupportFeature"; a set: all
                        // but its first four bytes)
    int32_t result;     // what the entry point returned
    uint64_t thread;    // the caller's kernel thread id (gettid)
};

// What the next get answers instead of the plain answer (StandIn_SetAnswerFault).
enum StandIn_AnswerFault {
    StandIn_AnswerNormal = 0,
    StandIn_AnswerJunk = 1,          // the text "junk!" (zero-terminated), result 0
    StandIn_AnswerUnterminated = 2,  // the answer, then the rest of the buffer (1024 bytes,
                                     // 2048 for "GetSupportFeature") filled with ' ' for text,
                                     // 0xFF for integers: no zero byte anywhere; result 0
    StandIn_AnswerRedirect = 3,      // the answer goes into the stand-in's own buffer and
                                     // *addressOfBufferPointer is changed to point there;
                                     // the caller's buffer is left untouched; result 0
    StandIn_AnswerAllNines = 4,      // the whole buffer '9': no zero byte; result 0
};

// Back to the state at load: absent, one render endpoint (1, 1) and one capture endpoint (2, 1)
// configured, a fresh chip, no fault, ConfLibInit answering 0 (the init-failing test build: 7),
// true counts, an empty call log.
void StandIn_Reset(void);
// The headset plugged in (1) or not (0). Unplugging empties the snapshot: every record handed
// out before fails until CreateDeviceList runs again while present.
void StandIn_SetPresent(int present);
// The endpoints of a flow (types[i], states[i]); takes effect at the next CreateDeviceList. The
// flow's endpoints get fresh chips. count 0..64.
void StandIn_SetEndpoints(int flow, const int32_t* types, const int32_t* states, int count);
// What GetDeviceCount reports for a flow instead of the snapshot's size: -1 the true size, any
// other value as it is (negatives too). GetDeviceById still fails (6) for an index the snapshot
// does not hold.
void StandIn_SetReportedCount(int flow, int count);
// What ConfLibInit returns.
void StandIn_SetInitResult(int result);
// The next `times` calls (-1: every call until reset) that get (op 0), set (op 1) or either
// (op -1) the named property (null: any property) fail with 9. Replaces an earlier rule.
void StandIn_FailProperty(const char* name, int op, int times);
// The next get of the named property (null: any) answers with the fault.
void StandIn_SetAnswerFault(const char* name, int fault);

// The call log (the last 10000 calls). StandIn_GetCall: 0 when `index` exists.
int StandIn_CallLogCount(void);
int StandIn_GetCall(int index, struct StandIn_Call* out);
void StandIn_ClearCallLog(void);
// Every property that has a value, one line each: "render0 EQ_Slider1=7", "capture0
// VolumeScalarControl=0.5". Writes at most size - 1 bytes and a zero; returns the full length.
int StandIn_DumpProperties(char* out, int size);
// The value of one property of endpoint (flow, index) as the dump writes it; 0 when it has one.
int StandIn_PeekProperty(int flow, int index, const char* name, char* out, int size);

#ifdef __cplusplus
}  // extern "C"
#endif
