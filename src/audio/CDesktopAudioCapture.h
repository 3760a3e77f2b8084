#pragma once
// Captures what the desktop plays (the default output's monitor on the PulseAudio or PipeWire
// sound server) for the keyboard's audio-reactive light. The server's callbacks run on
// libpulse's own loop thread and only mix the sound down into a preallocated ring; a consumer
// thread drains the ring and hands the mono 48 kHz samples on. The capture follows the server's
// default output when it changes and reconnects after the server goes away (1 s, doubling up to
// 30 s). Start and Stop are bounded: nothing ever waits on the server for sound.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/SampleRing.h"

namespace q417 {

class CAudioLightSource;

enum class AudioCaptureState {
    Stopped,
    Connecting,  // to the server, or opening the monitor stream
    Capturing,   // the monitor stream is open (sound or silence arrives)
    Retrying,    // the server went away or refused; the next attempt is scheduled
};
const char* AudioCaptureStateName(AudioCaptureState state);

struct AudioCaptureStatistics {
    std::uint64_t samplesRead = 0;     // mono samples taken from the server
    std::uint64_t samplesDropped = 0;  // the oldest, given up because the consumer fell behind
    std::uint64_t spectraMade = 0;     // hops analysed (with a light source attached)
    std::uint64_t reconnects = 0;      // monitor streams reopened after the first one
    AudioCaptureState state = AudioCaptureState::Stopped;
    std::string lastError;  // the server's reason for the last failure; empty when none
};

struct AudioCaptureOptions {
    // The server to use ("unix:/path", "tcp:host"); empty: libpulse's own choice
    // (PULSE_SERVER, the session's server).
    std::string server;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{30000};
    std::size_t ringSamples = 48000 / 2;  // half a second
};

class CDesktopAudioCapture {
public:
    static constexpr const char* kMonitorSource = "@DEFAULT_MONITOR@";
    static constexpr int kSampleRate = 48000;
    // Runs on the consumer thread with mono samples at kSampleRate, in blocks of any size.
    using Sink = std::function<void(std::span<const float>)>;

    explicit CDesktopAudioCapture(Sink sink, AudioCaptureOptions options = {});
    // Feeds the light source, which must outlive the capture.
    explicit CDesktopAudioCapture(CAudioLightSource& source, AudioCaptureOptions options = {});
    ~CDesktopAudioCapture();
    CDesktopAudioCapture(const CDesktopAudioCapture&) = delete;
    CDesktopAudioCapture& operator=(const CDesktopAudioCapture&) = delete;

    // Starts connecting and returns at once; a server that is not there is retried. False when
    // already running or when libpulse's loop thread cannot start.
    bool Start();
    // Closes the stream and the connection and joins both threads; returns within a few
    // milliseconds plus the time the sink takes for the block it is handling. Not from the sink.
    // Start again starts a new run (statistics from 0, the light source's analysis reset).
    void Stop();
    bool Running() const;

    // Waits up to `timeout` for the capture to reach `state`; true when it did.
    bool WaitForState(AudioCaptureState state, std::chrono::milliseconds timeout) const;
    // Waits up to `timeout` for the first attempt to end (capturing, or retrying after a
    // failure) and returns the state then.
    AudioCaptureState WaitUntilSettled(std::chrono::milliseconds timeout) const;
    AudioCaptureStatistics Statistics() const;

private:
    class Session;  // the libpulse side, living on its loop thread

    void Consume(std::stop_token stop);
    void SetState(AudioCaptureState state);
    void SetError(std::string error);

    Sink sink_;
    CAudioLightSource* source_ = nullptr;
    AudioCaptureOptions options_;
    CSampleRing ring_;
    std::vector<float> block_;  // the consumer's buffer

    std::mutex controlMutex_;  // Start and Stop take turns
    std::unique_ptr<Session> session_;
    std::jthread consumer_;

    std::atomic<std::uint64_t> samplesRead_{0};
    std::atomic<std::uint64_t> samplesDropped_{0};
    std::atomic<std::uint64_t> reconnects_{0};
    mutable std::mutex stateMutex_;
    mutable std::condition_variable stateChanged_;
    AudioCaptureState state_ = AudioCaptureState::Stopped;
    std::string lastError_;
};

}  // namespace q417
