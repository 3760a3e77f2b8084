#pragma once
// The loader of the audio chip's configuration library and the IAudioConfig it
// serves. One per process (Shared()): the library is loaded and initialised once and stays
// loaded for the process's life; the headset chooses the endpoints again at each arrival.
//
// The library is looked up at
//     <folder of /proc/self/exe>/SDK/<arch>/libosConfLib.so          (build tree, portable tree)
//     <folder of /proc/self/exe>/../lib/q417/SDK/<arch>/libosConfLib.so      (installed)
// the first that exists is loaded with dlopen(RTLD_NOW | RTLD_LOCAL) and never closed.
//
// What it does not take on trust: a missing entry point means nothing is called (rather than
// a null pointer); the endpoint counts the library reports are held to
// 0..32; the feature answer's buffer is zeroed whole (not only its first 1024 bytes); every call
// gets its own zeroed buffer and the answer is read from that buffer only, never through a
// pointer the library changed (a get whose buffer pointer the library changed fails); text
// answers end at the buffer's end when the library wrote no zero; numbers are read with
// std::from_chars, whatever the process's locale.
//
// Every operation holds the object's mutex for its whole length, library calls included.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/ConfLibAnswers.h"
#include "audio/IAudioConfig.h"
#include "audio/OsConfLib.h"

namespace q417 {

// The notices the headset's page shows in a message box, each queued once when it happens.
inline constexpr const char* kConfLibInitFailedNotice = "ConfLibInit called failed!";
inline constexpr const char* kConfLibFeaturesFailedNotice = "UpdateAPOAvailable failed!";

enum class ConfLibState {
    FileMissing,  // no candidate file exists; nothing was loaded
    NotLoadable,  // dlopen failed or an entry point is missing; nothing of it was called
    NoEndpoint,   // loaded; no render endpoint chosen (none reported, or not chosen yet)
    InitFailed,   // ConfLibInit did not answer 0; the endpoints were chosen all the same
    Ready,        // loaded, initialised, a render endpoint chosen
};
// "ready", "file missing", "not loadable", "init failed", "no endpoint".
const char* ConfLibStateName(ConfLibState state);

struct ConfLibStatus {
    ConfLibState state = ConfLibState::FileMissing;
    // FileMissing: every path searched; NotLoadable: the dlerror text or the missing entry
    // point; NoEndpoint: why; else empty.
    std::string detail;
    std::string path;  // the file loaded or tried; empty when none exists
    bool initFailed = false;
    int renderCount = 0;  // endpoints reported at the last choice, held to 0..32
    int captureCount = 0;
    std::optional<OsConfLibEndpoint> render;  // the chosen endpoints
    std::optional<OsConfLibEndpoint> capture;
    std::optional<ConfLibFeatures> renderFeatures;  // absent: not read or fewer than 7 items
    std::optional<ConfLibFeatures> captureFeatures;
};
// One line for the user: the state's name and its detail, e.g.
// "file missing: libosConfLib.so not found; searched /opt/q417/bin/SDK/x86_64/libosConfLib.so,
// ...".
std::string DescribeConfLibStatus(const ConfLibStatus& status);

class CConfLib final : public IAudioConfig {
public:
    static constexpr int kMaxEndpointsPerFlow = 32;

    // The two candidate files for an executable in `exeFolder` (absolute, with or without a
    // trailing '/'); empty when the folder is not absolute.
    static std::vector<std::string> CandidatePaths(std::string_view exeFolder);
    // The folder of /proc/self/exe with a trailing '/'; empty when it cannot be read.
    static std::string ExecutableFolder();

    // The process's instance, made on first use from CandidatePaths(ExecutableFolder()): the
    // library is loaded and ConfLibInit called then. Endpoints are chosen by ChooseEndpoints.
    static std::shared_ptr<CConfLib> Shared();

    // Loads the first existing file of `candidatePaths` (a path that is not absolute is never
    // used) and calls ConfLibInit when all five entry points are there. For tests and for
    // Shared(); the library stays loaded after the object is gone.
    explicit CConfLib(std::vector<std::string> candidatePaths);
    ~CConfLib() override;
    CConfLib(const CConfLib&) = delete;
    CConfLib& operator=(const CConfLib&) = delete;

    // Builds the library's device list and chooses the endpoints anew: render, the
    // first flow-0 endpoint of type 1, else 12, else 7, else 4, each with state 1; capture, the
    // first flow-1 endpoint of type 2 (any state); then reads the capture's and the render's
    // supported features. With no render endpoint nothing is chosen (capture included) and no
    // property is touched. The previous choice is dropped first. True when a render endpoint
    // was chosen. Does nothing (false) when the library is not loaded.
    bool ChooseEndpoints();

    ConfLibStatus Status() const;
    ConfLibState State() const;
    // The notices queued since the last call, oldest first; each is handed out once.
    std::vector<std::string> TakeNotices();

    // IAudioConfig. Every call fails without reaching the library when the endpoint was not
    // chosen or the name is empty or holds a zero byte.
    bool HasEndpoint(AudioEndpoint endpoint) const override;
    bool SetInt(AudioEndpoint endpoint, std::string_view name, std::int32_t value,
                AudioSecondValue second = {}) override;
    bool SetFloat(AudioEndpoint endpoint, std::string_view name, float value,
                  AudioSecondValue second = {}) override;
    std::optional<std::int32_t> GetInt(AudioEndpoint endpoint, std::string_view name,
                                       AudioSecondValue second = {}) override;
    std::optional<double> GetText(AudioEndpoint endpoint, std::string_view name,
                                  AudioSecondValue second = {}) override;

private:
    struct EntryPoints {
        OsConfLibInitFn init = nullptr;
        OsConfLibCreateDeviceListFn createDeviceList = nullptr;
        OsConfLibGetDeviceCountFn getDeviceCount = nullptr;
        OsConfLibGetDeviceByIdFn getDeviceById = nullptr;
        OsConfLibPropertyControlFn propertyControl = nullptr;
    };

    void LoadLocked(const std::vector<std::string>& candidatePaths);
    bool LoadedLocked() const { return entry_.propertyControl != nullptr; }
    std::optional<OsConfLibEndpoint> EndpointLocked(AudioEndpoint endpoint) const;
    std::vector<OsConfLibEndpoint> ListFlowLocked(int flow, int& count);
    std::optional<ConfLibFeatures> ReadFeaturesLocked(const OsConfLibEndpoint& endpoint);
    // One PropertyControl call with `buffer` (zeroed by the caller, value written in) as the
    // value buffer. False when the library was not called, answered non-zero, or changed the
    // buffer pointer on a get.
    bool CallLocked(const OsConfLibEndpoint& endpoint, std::string_view name,
                    std::vector<std::byte>& buffer, const AudioSecondValue& second, bool set);
    bool SetLocked(AudioEndpoint endpoint, std::string_view name, const void* value,
                   const AudioSecondValue& second);
    std::optional<std::vector<std::byte>> GetLocked(AudioEndpoint endpoint, std::string_view name,
                                                    const AudioSecondValue& second);

    mutable std::mutex mutex_;
    ConfLibStatus status_;
    EntryPoints entry_;
    std::vector<std::string> notices_;
};

}  // namespace q417
