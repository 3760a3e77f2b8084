/*
 * Records the UI thread's id in an atomic. ExpectNotUiThread reports file access on that thread
 * unless a UiThreadFileAccess object is alive on it. The allowance is a counter per thread, so
 * scopes nest and one thread's scope never excuses another.
 */
#include "platform/UiThreadCheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace q417 {
namespace {

std::atomic<std::thread::id>& UiThread() {
    // A default thread id matches no thread, so OnUiThread is false before MarkUiThread runs and
    // after ClearUiThreadMark.
    static std::atomic<std::thread::id> id{};
    return id;
}

thread_local int allowedDepth = 0;

}  // namespace

UiThreadFileAccess::UiThreadFileAccess() {
    ++allowedDepth;
}

UiThreadFileAccess::~UiThreadFileAccess() {
    --allowedDepth;
}

void MarkUiThread() {
    UiThread().store(std::this_thread::get_id());
}

void ClearUiThreadMark() {
    UiThread().store(std::thread::id{});
}

bool OnUiThread() {
    return UiThread().load() == std::this_thread::get_id();
}

void ExpectNotUiThread([[maybe_unused]] std::string_view what,
                       [[maybe_unused]] std::string_view path) {
#if !defined(NDEBUG) || defined(Q417_UI_FILE_TRACE)
    // With Q417_UI_FILE_TRACE defined, the message is printed and the program goes on; other debug
    // builds abort after printing it.
    if (allowedDepth == 0 && OnUiThread()) {
        std::fprintf(stderr, "q417: %.*s %.*s on the UI thread\n", static_cast<int>(what.size()),
                     what.data(), static_cast<int>(path.size()), path.data());
#ifndef Q417_UI_FILE_TRACE
        std::abort();
#endif
    }
#endif
}

}  // namespace q417
