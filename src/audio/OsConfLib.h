#pragma once
// The C interface of the audio chip's configuration library: "libosConfLib.so", loaded
// at run time from <program folder>/SDK/<arch>/ (or <prefix>/lib/q417/SDK/<arch>/ when
// installed). Five entry points are called; all use the C calling convention and return 0 for
// success. The stand-in library of emulator/conflib/ implements the same interface.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace q417 {

extern "C" {

// The endpoint record: 16 bytes, four 32-bit fields numbered from 0, filled by the library and
// handed back to it by value. Only field 1 (the type) and field 3 (the state, 1 = usable) mean
// anything to the program; fields 0 and 2 belong to the library (the stand-in keeps its endpoint
// index in field 0 and the flow in field 2).
struct OsConfLibEndpoint {
    std::int32_t field0;
    std::int32_t type;
    std::int32_t field2;
    std::int32_t state;
};

// ConfLibInit(): 0 when the library is ready.
using OsConfLibInitFn = int (*)();
// CreateDeviceList(): builds the endpoint list; its result is not used.
using OsConfLibCreateDeviceListFn = int (*)();
// GetDeviceCount(flow, &count): flow 0 render, 1 capture.
using OsConfLibGetDeviceCountFn = int (*)(int flow, int* count);
// GetDeviceById(flow, index, &record).
using OsConfLibGetDeviceByIdFn = int (*)(int flow, int index, OsConfLibEndpoint* record);
// PropertyControl(record, name, &valueBuffer, second, set): set = 0 gets the named property into
// the buffer, set = 1 sets it from there; `second` is null or the address of a second buffer or
// side record.
using OsConfLibPropertyControlFn = int (*)(OsConfLibEndpoint record, const char* name,
                                           void** addressOfBufferPointer, void* second, int set);

}  // extern "C"

static_assert(sizeof(OsConfLibEndpoint) == 16, "the endpoint record is four 32-bit fields");

inline constexpr const char* kOsConfLibInit = "ConfLibInit";
inline constexpr const char* kOsConfLibCreateDeviceList = "CreateDeviceList";
inline constexpr const char* kOsConfLibGetDeviceCount = "GetDeviceCount";
inline constexpr const char* kOsConfLibGetDeviceById = "GetDeviceById";
inline constexpr const char* kOsConfLibPropertyControl = "PropertyControl";

inline constexpr int kOsConfLibFlowRender = 0;
inline constexpr int kOsConfLibFlowCapture = 1;
inline constexpr std::int32_t kOsConfLibStateUsable = 1;

// The value buffer of every property call, and the larger one of "GetSupportFeature".
inline constexpr std::size_t kOsConfLibValueBuffer = 1024;
inline constexpr std::size_t kOsConfLibFeatureBuffer = 2048;
inline constexpr const char* kOsConfLibFeatureProperty = "GetSupportFeature";

inline constexpr const char* kOsConfLibFileName = "libosConfLib.so";

// The process's own architecture, the <arch> of SDK/<arch>/. The build puts the stand-in library
// under the name CMake derives from CMAKE_SYSTEM_PROCESSOR; CConfLib.cpp checks that both agree.
#if defined(__x86_64__)
inline constexpr std::string_view kOsConfLibArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kOsConfLibArch = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view kOsConfLibArch = "i686";
#elif defined(__arm__)
inline constexpr std::string_view kOsConfLibArch = "armv7l";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view kOsConfLibArch = "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr std::string_view kOsConfLibArch = "ppc64le";
#else
#error "add this architecture's SDK folder name to kOsConfLibArch"
#endif

}  // namespace q417
