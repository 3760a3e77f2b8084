#include "audio/CDesktopAudioCapture.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "audio/CAudioLightSource.h"
#include "audio/PulseHandles.h"
#include "audio/StereoMixdown.h"

namespace q417 {
namespace {

// The server delivers the monitor in fragments of at most one light frame (31.25 ms), so the
// light follows a beat without asking the output for more wake-ups than it needs. A player
// asking for shorter blocks makes the fragments shorter; the consumer still wakes once a frame.
constexpr pa_usec_t kFragmentUsec = 31'250;
constexpr std::size_t kConsumerBlock = 4096;
// The consumer wakes for 31.25 ms of sound at a time (three hops of the analysis, what the hub
// hands the keyboards once per light frame), whatever size the fragments come in.
constexpr std::size_t kConsumerBatch = CDesktopAudioCapture::kSampleRate / 32;

std::string ServerError(pa_context* c, const char* what) {
    return std::string(what) + ": " +
           pa_strerror(c != nullptr ? pa_context_errno(c) : PA_ERR_UNKNOWN);
}

}  // namespace

const char* AudioCaptureStateName(AudioCaptureState state) {
    switch (state) {
        case AudioCaptureState::Stopped:
            return "stopped";
        case AudioCaptureState::Connecting:
            return "connecting";
        case AudioCaptureState::Capturing:
            return "capturing";
        case AudioCaptureState::Retrying:
            return "retrying";
    }
    return "unknown";
}

// Everything here runs on libpulse's loop thread (callbacks and the retry timer), or with the
// loop locked (Start before the thread runs, Stop).
class CDesktopAudioCapture::Session {
public:
    explicit Session(CDesktopAudioCapture& owner)
        : owner_(owner), nextDelay_(owner.options_.firstRetry) {}
    ~Session() { Stop(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Start() {
        mainloop_.reset(pa_threaded_mainloop_new());
        if (!mainloop_) {
            owner_.SetError("cannot create the sound server loop");
            return false;
        }
        api_ = pa_threaded_mainloop_get_api(mainloop_.get());
        pa_threaded_mainloop_set_name(mainloop_.get(), "q417-audio");
        Connect();  // the loop thread does not run yet: no lock needed
        if (pa_threaded_mainloop_start(mainloop_.get()) < 0) {
            owner_.SetError("cannot start the sound server loop thread");
            Stop();
            return false;
        }
        return true;
    }

    void Stop() {
        if (!mainloop_) {
            return;
        }
        {
            pulse::MainloopLock lock(mainloop_.get());
            retry_.Reset();
            stream_.reset();
            deadStream_.reset();
            context_.reset();
            deadContext_.reset();
        }
        mainloop_.reset();  // stops and joins the loop thread
    }

private:
    void Connect() {
        owner_.SetState(AudioCaptureState::Connecting);
        pulse::Proplist props(pa_proplist_new());
        pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Q417");
        pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, "input-keyboard");
        context_.reset(pa_context_new_with_proplist(api_, "Q417", props.get()));
        pa_context* c = context_.get();
        if (c == nullptr) {
            ScheduleRetry("cannot create a sound server connection", true);
            return;
        }
        pa_context_set_state_callback(c, &Session::OnContextState, this);
        const std::string& server = owner_.options_.server;
        // No autospawn: a desktop without a sound server has nothing to capture.
        if (pa_context_connect(c, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0) {
            ScheduleRetry(ServerError(c, "cannot connect to the sound server"), true);
        }
    }

    // Drops what failed and schedules one new attempt: with the connection lost a new
    // connection, else a new stream on the same one. The failed objects are freed by the timer,
    // never inside their own callbacks.
    void ScheduleRetry(std::string reason, bool connectionLost) {
        owner_.SetError(std::move(reason));
        if (stream_) {
            Detach(stream_.get());
            deadStream_ = std::move(stream_);
        }
        streamSink_.clear();
        if (connectionLost && context_) {
            pa_context_set_state_callback(context_.get(), nullptr, nullptr);
            pa_context_set_subscribe_callback(context_.get(), nullptr, nullptr);
            deadContext_ = std::move(context_);
        }
        if (retry_) {
            return;
        }
        owner_.SetState(AudioCaptureState::Retrying);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when,
                       static_cast<pa_usec_t>(std::chrono::microseconds(nextDelay_).count()));
        retry_ = pulse::TimeEvent(api_, api_->time_new(api_, &when, &Session::OnRetry, this));
        nextDelay_ = std::min(nextDelay_ * 2, owner_.options_.longestRetry);
    }

    static void Detach(pa_stream* s) {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_read_callback(s, nullptr, nullptr);
    }

    bool ContextReady() const {
        return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
    }

    void QueryDefaultSink() {
        pulse::Operation op(
            pa_context_get_server_info(context_.get(), &Session::OnServerInfo, this));
        if (!op) {
            ScheduleRetry(ServerError(context_.get(), "cannot ask the sound server"), true);
        }
    }

    // (Re)opens the monitor stream of the default output `sink`.
    void OpenStream(const std::string& sink) {
        stream_.reset();
        mixdown_.Reset();
        owner_.SetState(AudioCaptureState::Connecting);
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = kSampleRate;
        spec.channels = 2;
        pa_channel_map map{};
        pa_channel_map_init_stereo(&map);
        stream_.reset(pa_stream_new(context_.get(), "Audio-reactive light", &spec, &map));
        if (!stream_) {
            ScheduleRetry(ServerError(context_.get(), "cannot create the capture stream"), false);
            return;
        }
        streamSink_ = sink;
        pa_stream* s = stream_.get();
        pa_stream_set_state_callback(s, &Session::OnStreamState, this);
        pa_stream_set_read_callback(s, &Session::OnStreamRead, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
        // Adjusting the latency makes the output hand its monitor over every fragment even when
        // the player asked for a long buffer (else the light would move in bursts). The capture
        // must not keep an idle sound card from suspending: a suspended output plays nothing.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
        if (pa_stream_connect_record(s, kMonitorSource, &attr, flags) < 0) {
            ScheduleRetry(ServerError(context_.get(), "cannot open the output's monitor"), false);
        }
    }

    static void OnContextState(pa_context* c, void* userdata) {
        auto* self = static_cast<Session*>(userdata);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY: {
                pa_context_set_subscribe_callback(c, &Session::OnSubscription, self);
                pulse::Operation sub(
                    pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
                self->QueryDefaultSink();
                break;
            }
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                self->ScheduleRetry(ServerError(c, "sound server connection lost"), true);
                break;
            default:
                break;
        }
    }

    // A server event is what a change of the default output raises.
    static void OnSubscription(pa_context* c, pa_subscription_event_type_t type, std::uint32_t,
                               void* userdata) {
        auto* self = static_cast<Session*>(userdata);
        if (c == self->context_.get() &&
            (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER) {
            self->QueryDefaultSink();
        }
    }

    static void OnServerInfo(pa_context* c, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Session*>(userdata);
        if (info == nullptr || c != self->context_.get()) {
            return;
        }
        const std::string sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
        if (sink.empty()) {
            // No output at all: the server announces the next one it gets.
            self->stream_.reset();
            self->streamSink_.clear();
            self->owner_.SetError("the sound server has no output device");
            self->owner_.SetState(AudioCaptureState::Connecting);
            return;
        }
        if (!self->stream_ || sink != self->streamSink_) {
            self->OpenStream(sink);
        }
    }

    static void OnStreamState(pa_stream* s, void* userdata) {
        auto* self = static_cast<Session*>(userdata);
        if (s != self->stream_.get()) {
            return;
        }
        switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                if (self->captured_) {
                    self->owner_.reconnects_.fetch_add(1, std::memory_order_relaxed);
                }
                self->captured_ = true;
                self->nextDelay_ = self->owner_.options_.firstRetry;
                self->owner_.SetError("");
                self->owner_.SetState(AudioCaptureState::Capturing);
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                self->ScheduleRetry(ServerError(self->context_.get(), "capture stream lost"),
                                    false);
                break;
            default:
                break;
        }
    }

    static void OnStreamRead(pa_stream* s, std::size_t, void* userdata) {
        auto* self = static_cast<Session*>(userdata);
        if (s != self->stream_.get()) {
            return;
        }
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0) {
                self->ScheduleRetry(ServerError(self->context_.get(), "reading the capture"),
                                    false);
                return;
            }
            if (bytes == 0) {
                return;  // drained
            }
            if (data == nullptr) {
                self->mixdown_.Reset();  // a hole: nothing to mix, and a half frame is stale
            } else {
                const MixdownCount count = self->mixdown_.Mix(
                    std::span(static_cast<const std::byte*>(data), bytes), self->owner_.ring_);
                self->owner_.samplesRead_.fetch_add(count.samples, std::memory_order_relaxed);
                self->owner_.samplesDropped_.fetch_add(count.dropped, std::memory_order_relaxed);
            }
            pa_stream_drop(s);
        }
    }

    static void OnRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
        auto* self = static_cast<Session*>(userdata);
        self->retry_.Reset();
        self->deadStream_.reset();
        self->deadContext_.reset();
        if (self->ContextReady()) {
            self->owner_.SetState(AudioCaptureState::Connecting);
            self->QueryDefaultSink();
        } else {
            self->context_.reset();
            self->Connect();
        }
    }

    CDesktopAudioCapture& owner_;
    pulse::Mainloop mainloop_;  // first in, last out: the rest lives on its thread
    pa_mainloop_api* api_ = nullptr;
    pulse::Context context_;
    pulse::Stream stream_;
    pulse::Context deadContext_;
    pulse::Stream deadStream_;
    pulse::TimeEvent retry_;
    std::chrono::milliseconds nextDelay_;
    std::string streamSink_;  // the default output the open stream records
    bool captured_ = false;   // a stream was open before in this run
    CStereoMixdown mixdown_;
};

CDesktopAudioCapture::CDesktopAudioCapture(Sink sink, AudioCaptureOptions options)
    : sink_(std::move(sink)),
      options_(std::move(options)),
      ring_(std::max<std::size_t>(options_.ringSamples, 1)),
      block_(kConsumerBlock) {}

CDesktopAudioCapture::CDesktopAudioCapture(CAudioLightSource& source, AudioCaptureOptions options)
    : CDesktopAudioCapture([&source](std::span<const float> mono) { source.Push(mono); },
                           std::move(options)) {
    source_ = &source;
}

CDesktopAudioCapture::~CDesktopAudioCapture() {
    Stop();
}

bool CDesktopAudioCapture::Start() {
    std::lock_guard control(controlMutex_);
    if (session_) {
        return false;
    }
    ring_.Clear();
    if (source_ != nullptr) {
        source_->Reset();  // the consumer does not run yet
    }
    samplesRead_ = 0;
    samplesDropped_ = 0;
    reconnects_ = 0;
    SetError("");
    consumer_ = std::jthread([this](std::stop_token stop) { Consume(stop); });
    session_ = std::make_unique<Session>(*this);
    if (!session_->Start()) {
        session_.reset();
        consumer_.request_stop();
        consumer_.join();
        SetState(AudioCaptureState::Stopped);
        return false;
    }
    return true;
}

void CDesktopAudioCapture::Stop() {
    std::lock_guard control(controlMutex_);
    if (!session_) {
        return;
    }
    session_.reset();
    consumer_.request_stop();
    consumer_.join();
    ring_.Clear();
    SetState(AudioCaptureState::Stopped);
}

bool CDesktopAudioCapture::Running() const {
    std::lock_guard lock(stateMutex_);
    return state_ != AudioCaptureState::Stopped;
}

bool CDesktopAudioCapture::WaitForState(AudioCaptureState state,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(stateMutex_);
    return stateChanged_.wait_for(lock, timeout, [&] { return state_ == state; });
}

AudioCaptureState CDesktopAudioCapture::WaitUntilSettled(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait_for(lock, timeout, [&] { return state_ != AudioCaptureState::Connecting; });
    return state_;
}

AudioCaptureStatistics CDesktopAudioCapture::Statistics() const {
    AudioCaptureStatistics s;
    s.samplesRead = samplesRead_.load(std::memory_order_relaxed);
    s.samplesDropped = samplesDropped_.load(std::memory_order_relaxed);
    s.reconnects = reconnects_.load(std::memory_order_relaxed);
    s.spectraMade = source_ != nullptr ? source_->SpectraMade() : 0;
    std::lock_guard lock(stateMutex_);
    s.state = state_;
    s.lastError = lastError_;
    return s;
}

void CDesktopAudioCapture::Consume(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "q417-audio-feed");
    while (!stop.stop_requested()) {
        const std::size_t n = ring_.Read(block_, stop, kConsumerBatch);
        if (n > 0 && sink_) {
            sink_(std::span<const float>(block_.data(), n));
        }
    }
}

void CDesktopAudioCapture::SetState(AudioCaptureState state) {
    {
        std::lock_guard lock(stateMutex_);
        state_ = state;
    }
    stateChanged_.notify_all();
}

void CDesktopAudioCapture::SetError(std::string error) {
    std::lock_guard lock(stateMutex_);
    lastError_ = std::move(error);
}

}  // namespace q417
