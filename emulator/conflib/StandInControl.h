#pragma once
// The emulator's and the tests' handle on a loaded stand-in library: opens the same file the
// program's loader opened (dlopen hands back the same loaded copy, so both see one state) and
// resolves the StandIn_ entry points of StandInConfLib.h. Header-only; the user links
// ${CMAKE_DL_LIBS}. The library is never closed (the loader keeps it for the process's life).
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "emulator/conflib/StandInConfLib.h"

namespace q417::emu {

class StandInControl {
public:
    // nullopt when the file does not load or is not the stand-in (no StandIn_Reset); `error`
    // then says why.
    static std::optional<StandInControl> Open(const std::string& path,
                                              std::string* error = nullptr) {
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            if (error != nullptr) {
                const char* e = ::dlerror();
                *error = e != nullptr ? e : "dlopen failed";
            }
            return std::nullopt;
        }
        StandInControl c;
        bool ok = true;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
            if (fn == nullptr) {
                ok = false;
                if (error != nullptr && error->empty()) {
                    *error = std::string("no entry point ") + name;
                }
            }
        };
        get(c.reset_, "StandIn_Reset");
        get(c.setPresent_, "StandIn_SetPresent");
        get(c.setEndpoints_, "StandIn_SetEndpoints");
        get(c.setReportedCount_, "StandIn_SetReportedCount");
        get(c.setInitResult_, "StandIn_SetInitResult");
        get(c.failProperty_, "StandIn_FailProperty");
        get(c.setAnswerFault_, "StandIn_SetAnswerFault");
        get(c.callLogCount_, "StandIn_CallLogCount");
        get(c.getCall_, "StandIn_GetCall");
        get(c.clearCallLog_, "StandIn_ClearCallLog");
        get(c.dump_, "StandIn_DumpProperties");
        get(c.peek_, "StandIn_PeekProperty");
        if (!ok) {
            ::dlclose(handle);  // nothing of it is kept
            return std::nullopt;
        }
        return c;
    }

    void Reset() const { reset_(); }
    void SetPresent(bool present) const { setPresent_(present ? 1 : 0); }
    // types[i] and states[i] of each endpoint of the flow (0 render, 1 capture).
    void SetEndpoints(int flow, const std::vector<std::int32_t>& types,
                      const std::vector<std::int32_t>& states) const {
        const int count = static_cast<int>(std::min(types.size(), states.size()));
        setEndpoints_(flow, types.data(), states.data(), count);
    }
    void SetReportedCount(int flow, int count) const { setReportedCount_(flow, count); }
    void SetInitResult(int result) const { setInitResult_(result); }
    // op: 0 get, 1 set, -1 either; times -1: until reset. An empty name: any property.
    void FailProperty(const std::string& name, int op, int times) const {
        failProperty_(name.empty() ? nullptr : name.c_str(), op, times);
    }
    void SetAnswerFault(const std::string& name, StandIn_AnswerFault fault) const {
        setAnswerFault_(name.empty() ? nullptr : name.c_str(), fault);
    }
    std::vector<StandIn_Call> CallLog() const {
        std::vector<StandIn_Call> calls;
        const int n = callLogCount_();
        for (int i = 0; i < n; ++i) {
            StandIn_Call call{};
            if (getCall_(i, &call) == 0) {
                calls.push_back(call);
            }
        }
        return calls;
    }
    void ClearCallLog() const { clearCallLog_(); }
    std::string Dump() const {
        const int n = dump_(nullptr, 0);
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        dump_(text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(n));
        return text;
    }
    // The value of a property as the dump writes it; nullopt when it has none.
    std::optional<std::string> Peek(int flow, int index, const std::string& name) const {
        char text[256] = {};
        if (peek_(flow, index, name.c_str(), text, sizeof text) != 0) {
            return std::nullopt;
        }
        return std::string(text);
    }

private:
    StandInControl() = default;

    void (*reset_)() = nullptr;
    void (*setPresent_)(int) = nullptr;
    void (*setEndpoints_)(int, const std::int32_t*, const std::int32_t*, int) = nullptr;
    void (*setReportedCount_)(int, int) = nullptr;
    void (*setInitResult_)(int) = nullptr;
    void (*failProperty_)(const char*, int, int) = nullptr;
    void (*setAnswerFault_)(const char*, int) = nullptr;
    int (*callLogCount_)() = nullptr;
    int (*getCall_)(int, StandIn_Call*) = nullptr;
    void (*clearCallLog_)() = nullptr;
    int (*dump_)(char*, int) = nullptr;
    int (*peek_)(int, int, const char*, char*, int) = nullptr;
};

}  // namespace q417::emu
