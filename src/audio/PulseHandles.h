#pragma once
// Owning handles for the libpulse objects of the capture. A context or stream handle detaches
// its callbacks before it disconnects, so tearing one down never calls back into its owner.
// Context, stream and time-event handles are released with the main loop locked (or from its
// own thread); the main-loop handle stops the loop thread before freeing it.
#include <pulse/pulseaudio.h>

#include <memory>

namespace q417::pulse {

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};
using Mainloop = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;

struct ContextDeleter {
    void operator()(pa_context* c) const {
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
using Context = std::unique_ptr<pa_context, ContextDeleter>;

struct StreamDeleter {
    void operator()(pa_stream* s) const {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_read_callback(s, nullptr, nullptr);
        if (pa_stream_get_state(s) != PA_STREAM_UNCONNECTED) {
            pa_stream_disconnect(s);
        }
        pa_stream_unref(s);
    }
};
using Stream = std::unique_ptr<pa_stream, StreamDeleter>;

struct OperationDeleter {
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
// An operation whose completion is reported through its callback: the handle only drops the
// reference, it does not cancel.
using Operation = std::unique_ptr<pa_operation, OperationDeleter>;

struct ProplistDeleter {
    void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};
using Proplist = std::unique_ptr<pa_proplist, ProplistDeleter>;

// A one-shot timer of the main loop.
class TimeEvent {
public:
    TimeEvent() = default;
    TimeEvent(const pa_mainloop_api* api, pa_time_event* event) : api_(api), event_(event) {}
    TimeEvent(TimeEvent&& other) noexcept : api_(other.api_), event_(other.event_) {
        other.event_ = nullptr;
    }
    TimeEvent& operator=(TimeEvent&& other) noexcept {
        if (this != &other) {
            Reset();
            api_ = other.api_;
            event_ = other.event_;
            other.event_ = nullptr;
        }
        return *this;
    }
    TimeEvent(const TimeEvent&) = delete;
    TimeEvent& operator=(const TimeEvent&) = delete;
    ~TimeEvent() { Reset(); }

    void Reset() {
        if (event_ != nullptr) {
            api_->time_free(event_);
            event_ = nullptr;
        }
    }
    explicit operator bool() const { return event_ != nullptr; }

private:
    const pa_mainloop_api* api_ = nullptr;
    pa_time_event* event_ = nullptr;
};

// Holds the main loop's lock for a scope (never on the loop's own thread).
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_;
};

}  // namespace q417::pulse
