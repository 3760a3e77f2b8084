/*
 * Finds the configuration library beside the executable, loads it with dlopen and resolves its
 * five entry points, then picks a render and a capture endpoint and reads their feature records.
 * Each public method takes mutex_ and calls a *Locked helper, so the helpers assume the lock is
 * held. Loading ends in FileMissing, NotLoadable or NoEndpoint; a successful ChooseEndpoints moves
 * to Ready, or InitFailed if the library's init failed. Property gets and sets go through
 * CallLocked and fail until a render endpoint has been chosen.
 */
#include "audio/CConfLib.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <span>
#include <utility>

#include "platform/Trace.h"

// The build puts the stand-in library into SDK/<the name CMake derived>/; the loader looks in
// SDK/<kOsConfLibArch>/. They must be the same folder.
#ifdef Q417_CONFLIB_ARCH
static_assert(std::string_view(Q417_CONFLIB_ARCH) == q417::kOsConfLibArch,
              "the build's SDK/<arch> folder (Q417_CONFLIB_ARCH from CMAKE_SYSTEM_PROCESSOR) "
              "differs from the architecture this code is compiled for");
#endif

namespace q417 {
namespace {

// Render types in order of preference, not in the order the library lists them.
constexpr std::int32_t kRenderTypes[] = {1, 12, 7, 4};
constexpr std::int32_t kCaptureType = 2;
// Copied to the start of a zeroed second-value buffer when the second value's kind is SideRecord.
constexpr std::int32_t kSideRecord[3] = {4, -1, 0};

// Any stat failure, not only a missing file, counts as absent.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) {
            text += ", ";
        }
        text += item;
    }
    return text;
}

std::string RecordText(const OsConfLibEndpoint& e) {
    return "{" + std::to_string(e.field0) + ", " + std::to_string(e.type) + ", " +
           std::to_string(e.field2) + ", " + std::to_string(e.state) + "}";
}

// The name as the library gets it; nullopt when it cannot be passed as C text.
std::optional<std::string> CName(std::string_view name) {
    // An empty name, or one holding a NUL, would be cut short by c_str(), so CallLocked refuses it
    // and the call fails.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(name);
}

}  // namespace

const char* ConfLibStateName(ConfLibState state) {
    switch (state) {
        case ConfLibState::FileMissing:
            return "file missing";
        case ConfLibState::NotLoadable:
            return "not loadable";
        case ConfLibState::NoEndpoint:
            return "no endpoint";
        case ConfLibState::InitFailed:
            return "init failed";
        case ConfLibState::Ready:
            return "ready";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

std::string DescribeConfLibStatus(const ConfLibStatus& status) {
    std::string text = ConfLibStateName(status.state);
    if (!status.detail.empty()) {
        text += ": " + status.detail;
    }
    // InitFailed already says so. For another state, such as NoEndpoint after a failed init, the
    // suffix keeps the fact visible: "no endpoint: ... (ConfLibInit failed)".
    if (status.initFailed && status.state != ConfLibState::InitFailed) {
        text += " (ConfLibInit failed)";
    }
    return text;
}

std::vector<std::string> CConfLib::CandidatePaths(std::string_view exeFolder) {
    if (exeFolder.empty() || exeFolder.front() != '/') {
        return {};
    }
    namespace fs = std::filesystem;
    const fs::path folder(exeFolder);
    const std::string sdk = "SDK/" + std::string(kOsConfLibArch) + "/" + kOsConfLibFileName;
    return {(folder / sdk).lexically_normal().string(),
            (folder / ".." / "lib" / "q417" / sdk).lexically_normal().string()};
}

std::string CConfLib::ExecutableFolder() {
    std::string buf(4096, '\0');
    // readlink writes no terminating NUL; the string is resized to the returned length instead.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) {
        return {};
    }
    buf.resize(static_cast<std::size_t>(n));
    // The folder keeps its trailing slash: /usr/bin/q417 gives /usr/bin/. A path without a slash,
    // or a failed readlink, gives an empty string.
    const std::size_t slash = buf.find_last_of('/');
    return slash == std::string::npos ? std::string() : buf.substr(0, slash + 1);
}

// One process-wide instance, built on the first call; every caller shares its load and its
// endpoint choice.
std::shared_ptr<CConfLib> CConfLib::Shared() {
    static const std::shared_ptr<CConfLib> instance =
        std::make_shared<CConfLib>(CandidatePaths(ExecutableFolder()));
    return instance;
}

CConfLib::CConfLib(std::vector<std::string> candidatePaths) {
    std::lock_guard lock(mutex_);
    LoadLocked(candidatePaths);
}

// The library is never closed: the real one may keep threads and registered callbacks that
// would run into unmapped code, and its entry points may still be on another thread's stack
// when an owner goes away. dlopen of the same path hands back the same loaded copy, so a test
// that makes many instances loads the file once.
CConfLib::~CConfLib() = default;

void CConfLib::LoadLocked(const std::vector<std::string>& candidatePaths) {
    // Starts from an empty status, so each failure branch only has to fill in state and detail.
    status_ = {};
    std::vector<std::string> searched;
    // The first absolute path that exists wins, and later candidates are not listed in the detail.
    // Relative paths are skipped but recorded, so the detail shows why.
    for (const std::string& path : candidatePaths) {
        if (path.empty() || path.front() != '/') {
            searched.push_back(path + " (not an absolute path)");
            continue;
        }
        searched.push_back(path);
        if (FileExists(path)) {
            status_.path = path;
            break;
        }
    }
    if (status_.path.empty()) {
        status_.state = ConfLibState::FileMissing;
        status_.detail = std::string(kOsConfLibFileName) + " not found; searched " +
                         (searched.empty() ? std::string("nothing") : Joined(searched));
        Trace("ConfLib: " + DescribeConfLibStatus(status_));
        return;
    }

    ::dlerror();
    // dlerror was cleared just before, so the message read on failure belongs to this dlopen.
    // RTLD_NOW resolves the library's symbols here instead of at the first call.
    void* handle = ::dlopen(status_.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        status_.state = ConfLibState::NotLoadable;
        status_.detail = error != nullptr ? error : "dlopen failed on " + status_.path;
        Trace("ConfLib: " + DescribeConfLibStatus(status_));
        return;
    }
    // Deliberately never closed (see the destructor).
    EntryPoints found;
    std::vector<std::string> missing;
    // Collects every missing symbol instead of stopping at the first, so the detail names all of
    // them. Each cast uses the member's own function-pointer type.
    auto resolve = [&](auto& fn, const char* name) {
        ::dlerror();
        void* symbol = ::dlsym(handle, name);
        if (symbol == nullptr) {
            missing.push_back(name);
            return;
        }
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
    };
    resolve(found.init, kOsConfLibInit);
    resolve(found.createDeviceList, kOsConfLibCreateDeviceList);
    resolve(found.getDeviceCount, kOsConfLibGetDeviceCount);
    resolve(found.getDeviceById, kOsConfLibGetDeviceById);
    resolve(found.propertyControl, kOsConfLibPropertyControl);
    if (!missing.empty()) {
        status_.state = ConfLibState::NotLoadable;
        status_.detail = "missing entry point " + Joined(missing) + " in " + status_.path;
        Trace("ConfLib: " + DescribeConfLibStatus(status_));
        return;
    }
    // Assigned only once all five symbols have resolved, so a partial set never reaches entry_.
    entry_ = found;

    // A failed initialisation is shown and the set-up goes on: the endpoints may still answer.
    if (entry_.init() != 0) {
        status_.initFailed = true;
        notices_.emplace_back(kConfLibInitFailedNotice);
    }
    // ChooseEndpoints has to succeed before any Get or Set can.
    status_.state = ConfLibState::NoEndpoint;
    status_.detail = "endpoints not chosen yet";
    Trace("ConfLib: loaded " + status_.path + (status_.initFailed ? ", ConfLibInit failed" : ""));
}

// A failing count call counts as zero endpoints. The count is clamped to [0,
// kMaxEndpointsPerFlow], so a negative report lists none. Records whose lookup fails are dropped,
// so the vector can be shorter than count.
std::vector<OsConfLibEndpoint> CConfLib::ListFlowLocked(int flow, int& count) {
    int reported = 0;
    if (entry_.getDeviceCount(flow, &reported) != 0) {
        reported = 0;
    }
    count = std::clamp(reported, 0, kMaxEndpointsPerFlow);
    std::vector<OsConfLibEndpoint> records;
    for (int i = 0; i < count; ++i) {
        OsConfLibEndpoint record{};
        if (entry_.getDeviceById(flow, i, &record) == 0) {
            records.push_back(record);
        }
    }
    return records;
}

bool CConfLib::ChooseEndpoints() {
    std::lock_guard lock(mutex_);
    if (!LoadedLocked()) {
        return false;
    }
    // The previous choice is cleared first, so a failed call leaves no stale endpoint and
    // HasEndpoint answers false.
    status_.render.reset();
    status_.capture.reset();
    status_.renderFeatures.reset();
    status_.captureFeatures.reset();
    status_.renderCount = 0;
    status_.captureCount = 0;
    status_.state = ConfLibState::NoEndpoint;

    entry_.createDeviceList();
    const std::vector<OsConfLibEndpoint> renders =
        ListFlowLocked(kOsConfLibFlowRender, status_.renderCount);
    if (status_.renderCount == 0) {
        status_.detail = "the library reports no render endpoint";
        Trace("ConfLib: " + DescribeConfLibStatus(status_));
        return false;
    }
    // The outer loop runs over the types and the inner one over the records. With usable renders
    // of types 4 and 12, type 12 is chosen because it comes earlier in kRenderTypes.
    for (std::int32_t type : kRenderTypes) {
        auto it = std::find_if(renders.begin(), renders.end(), [type](const OsConfLibEndpoint& e) {
            return e.type == type && e.state == kOsConfLibStateUsable;
        });
        if (it != renders.end()) {
            status_.render = *it;
            break;
        }
    }
    if (!status_.render) {
        status_.detail = "no usable render endpoint of type 1, 12, 7 or 4 among " +
                         std::to_string(status_.renderCount);
        Trace("ConfLib: " + DescribeConfLibStatus(status_));
        return false;
    }

    const std::vector<OsConfLibEndpoint> captures =
        ListFlowLocked(kOsConfLibFlowCapture, status_.captureCount);
    // Only the type has to match for the capture; its state is not checked, and a missing capture
    // does not fail the choice.
    auto capture = std::find_if(captures.begin(), captures.end(),
                                [](const OsConfLibEndpoint& e) { return e.type == kCaptureType; });
    if (capture != captures.end()) {
        status_.capture = *capture;
    }

    // The capture's features first, then the render's.
    for (auto [record, features] : {std::pair{&status_.capture, &status_.captureFeatures},
                                    std::pair{&status_.render, &status_.renderFeatures}}) {
        if (*record && (*record)->type >= 1) {
            *features = ReadFeaturesLocked(**record);
            if (!*features) {
                notices_.emplace_back(kConfLibFeaturesFailedNotice);
            }
        }
    }

    // An init failure found while loading shows up in the final state here.
    status_.state = status_.initFailed ? ConfLibState::InitFailed : ConfLibState::Ready;
    status_.detail.clear();
    Trace("ConfLib: render " + RecordText(*status_.render) + ", capture " +
          (status_.capture ? RecordText(*status_.capture) : std::string("none")));
    return true;
}

std::optional<ConfLibFeatures> CConfLib::ReadFeaturesLocked(const OsConfLibEndpoint& endpoint) {
    // Feature reads use the feature-sized buffer and pass no second value.
    std::vector<std::byte> buffer(kOsConfLibFeatureBuffer);
    if (!CallLocked(endpoint, kOsConfLibFeatureProperty, buffer, AudioSecondValue::None(), false)) {
        return std::nullopt;
    }
    return ParseConfLibFeatures(std::span<const std::byte>(buffer));
}

ConfLibStatus CConfLib::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

ConfLibState CConfLib::State() const {
    std::lock_guard lock(mutex_);
    return status_.state;
}

// Hands the queued notices over and empties the list, so each notice is returned once.
std::vector<std::string> CConfLib::TakeNotices() {
    std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

// Without a render endpoint nothing is offered, not even a capture that was found. The capture can
// still be nullopt when a render exists.
std::optional<OsConfLibEndpoint> CConfLib::EndpointLocked(AudioEndpoint endpoint) const {
    if (!LoadedLocked() || !status_.render) {
        return std::nullopt;
    }
    return endpoint == AudioEndpoint::Render ? status_.render : status_.capture;
}

bool CConfLib::HasEndpoint(AudioEndpoint endpoint) const {
    std::lock_guard lock(mutex_);
    return EndpointLocked(endpoint).has_value();
}

bool CConfLib::CallLocked(const OsConfLibEndpoint& endpoint, std::string_view name,
                          std::vector<std::byte>& buffer, const AudioSecondValue& second,
                          bool set) {
    const std::optional<std::string> cname = CName(name);
    if (!cname || !LoadedLocked()) {
        return false;
    }
    // The second value lives in its own zeroed buffer of the value buffer's size.
    std::vector<std::byte> secondBuffer;
    void* secondPointer = nullptr;
    // Int puts the value's bytes at the start; SideRecord copies kSideRecord. Any other kind
    // passes a null second pointer.
    if (second.kind == AudioSecondValue::Kind::Int) {
        secondBuffer.resize(kOsConfLibValueBuffer);
        std::memcpy(secondBuffer.data(), &second.value, sizeof second.value);
        secondPointer = secondBuffer.data();
    } else if (second.kind == AudioSecondValue::Kind::SideRecord) {
        secondBuffer.resize(kOsConfLibValueBuffer);
        std::memcpy(secondBuffer.data(), kSideRecord, sizeof kSideRecord);
        secondPointer = secondBuffer.data();
    }
    // The library gets the address of our pointer and may replace the pointer.
    void* const ours = buffer.data();
    void* pointer = ours;
    const int result =
        entry_.propertyControl(endpoint, cname->c_str(), &pointer, secondPointer, set ? 1 : 0);
    if (pointer != ours) {
        // Never read through it: the answer, if any, is wherever the library chose to put it.
        Trace("ConfLib: " + *cname + ": the library changed the value buffer pointer");
        // A get fails in that case because our buffer holds no answer. A set is still judged by
        // its result code.
        if (!set) {
            return false;
        }
    }
    return result == 0;
}

bool CConfLib::SetLocked(AudioEndpoint endpoint, std::string_view name, const void* value,
                         const AudioSecondValue& second) {
    const std::optional<OsConfLibEndpoint> record = EndpointLocked(endpoint);
    if (!record) {
        return false;
    }
    std::vector<std::byte> buffer(kOsConfLibValueBuffer);
    // Exactly four bytes are copied and the rest of the buffer stays zero; both callers pass a
    // four-byte value.
    std::memcpy(buffer.data(), value, 4);
    return CallLocked(*record, name, buffer, second, true);
}

std::optional<std::vector<std::byte>> CConfLib::GetLocked(AudioEndpoint endpoint,
                                                          std::string_view name,
                                                          const AudioSecondValue& second) {
    const std::optional<OsConfLibEndpoint> record = EndpointLocked(endpoint);
    if (!record) {
        return std::nullopt;
    }
    // The feature property gets the feature-sized buffer; any other name gets the value-sized one.
    std::vector<std::byte> buffer(name == kOsConfLibFeatureProperty ? kOsConfLibFeatureBuffer
                                                                    : kOsConfLibValueBuffer);
    if (!CallLocked(*record, name, buffer, second, false)) {
        return std::nullopt;
    }
    return buffer;
}

bool CConfLib::SetInt(AudioEndpoint endpoint, std::string_view name, std::int32_t value,
                      AudioSecondValue second) {
    std::lock_guard lock(mutex_);
    return SetLocked(endpoint, name, &value, second);
}

bool CConfLib::SetFloat(AudioEndpoint endpoint, std::string_view name, float value,
                        AudioSecondValue second) {
    static_assert(sizeof(float) == 4);
    std::lock_guard lock(mutex_);
    return SetLocked(endpoint, name, &value, second);
}

std::optional<std::int32_t> CConfLib::GetInt(AudioEndpoint endpoint, std::string_view name,
                                             AudioSecondValue second) {
    std::lock_guard lock(mutex_);
    const std::optional<std::vector<std::byte>> buffer = GetLocked(endpoint, name, second);
    if (!buffer) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    // The first four bytes are read in host byte order.
    std::memcpy(&value, buffer->data(), sizeof value);
    return value;
}

std::optional<double> CConfLib::GetText(AudioEndpoint endpoint, std::string_view name,
                                        AudioSecondValue second) {
    std::lock_guard lock(mutex_);
    const std::optional<std::vector<std::byte>> buffer = GetLocked(endpoint, name, second);
    if (!buffer) {
        return std::nullopt;
    }
    // The whole value buffer goes to ParseConfLibNumber, which decides the result.
    return ParseConfLibNumber(std::span<const std::byte>(*buffer));
}

}  // namespace q417
