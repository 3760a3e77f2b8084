// The desktop capture against a private PulseAudio server: sound played into the default output
// lights the bands and silence leaves them at 0; the capture follows a new default output and
// comes back after the server restarts; Stop stays within its bound whatever the server does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/CAudioLightSource.h"
#include "audio/CDesktopAudioCapture.h"
#include "audio/PrivatePulseServer.h"
#include "lighting/CAudioLightHub.h"

namespace q417 {
namespace {

using namespace std::chrono_literals;
using q417::testing::PrivatePulseServer;

// The highest band mean handed to it so far.
class PeakKeyboard : public IAudioLightTarget {
public:
    void SetAudioSpectrum(std::span<const std::int32_t> values) override {
        const std::int32_t top = *std::max_element(values.begin(), values.end());
        std::lock_guard lock(mutex_);
        peak_ = std::max(peak_, top);
        ++handed_;
    }
    void SetAudioColour(std::span<const std::int32_t>) override {}
    std::int32_t Peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    int Handed() const {
        std::lock_guard lock(mutex_);
        return handed_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        peak_ = 0;
        handed_ = 0;
    }

private:
    mutable std::mutex mutex_;
    std::int32_t peak_ = 0;
    int handed_ = 0;
};

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class DesktopCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = PrivatePulseServer::Unavailable()) {
            GTEST_SKIP() << *why;
        }
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        hub.SetTargets({keyboard});
        options.server = server.Address();
    }

    std::unique_ptr<CDesktopAudioCapture> StartCapture() {
        auto capture = std::make_unique<CDesktopAudioCapture>(source, options);
        EXPECT_TRUE(capture->Start());
        EXPECT_TRUE(capture->WaitForState(AudioCaptureState::Capturing, 3s))
            << capture->Statistics().lastError << "\n"
            << server.Log();
        return capture;
    }

    // The null output hands its monitor over only from about 2 s after the server started.
    bool WaitForSoundToFlow() {
        const int handed = keyboard->Handed();
        return WaitFor([&] { return keyboard->Handed() >= handed + 4; }, 5s);
    }

    // A tone switched on and off every 100 ms: its spectrum keeps changing, so the band means
    // (which follow the changes) stay up while it plays.
    std::string PulsedTone() { return server.WriteTone("tone.raw", 3, 1000, 0.5f, 0.2); }

    PrivatePulseServer server;
    AudioCaptureOptions options;
    CAudioLightHub hub;
    std::shared_ptr<PeakKeyboard> keyboard = std::make_shared<PeakKeyboard>();
    CAudioLightSource source{hub};
};

TEST_F(DesktopCaptureTest, SilenceGivesZeroBandsAndSoundLightsThem) {
    auto capture = StartCapture();
    // The null output plays silence when nothing else plays.
    ASSERT_TRUE(WaitForSoundToFlow());
    EXPECT_EQ(keyboard->Peak(), 0);
    EXPECT_EQ(source.PeakLoudness(), 0.0f);

    auto player = server.Play(PulsedTone());
    EXPECT_TRUE(WaitFor([&] { return keyboard->Peak() > 0; }, 3s)) << server.Log();
    EXPECT_GT(source.PeakLoudness(), 0.3f);
    player.End();

    const AudioCaptureStatistics stats = capture->Statistics();
    EXPECT_EQ(stats.state, AudioCaptureState::Capturing);
    EXPECT_GT(stats.samplesRead, 0u);
    EXPECT_EQ(stats.spectraMade, source.SpectraMade());
    EXPECT_EQ(stats.reconnects, 0u);
    EXPECT_EQ(stats.samplesDropped, 0u);

    const auto before = std::chrono::steady_clock::now();
    capture->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(capture->Statistics().state, AudioCaptureState::Stopped);
}

TEST_F(DesktopCaptureTest, FollowsTheDefaultOutputWhenItChanges) {
    auto capture = StartCapture();
    ASSERT_TRUE(WaitForSoundToFlow());
    ASSERT_EQ(
        server.Pactl({"load-module", "module-null-sink", "sink_name=q417other", "rate=48000"}), 0);
    // Sound on the new output is not heard while it is not the default.
    auto player = server.Play(PulsedTone(), "q417other");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(keyboard->Peak(), 0);
    ASSERT_TRUE(WaitForSoundToFlow());

    ASSERT_EQ(server.Pactl({"set-default-sink", "q417other"}), 0);
    EXPECT_TRUE(WaitFor([&] { return capture->Statistics().reconnects == 1; }, 3s));
    EXPECT_TRUE(WaitFor([&] { return keyboard->Peak() > 0; }, 3s));
    EXPECT_EQ(capture->Statistics().state, AudioCaptureState::Capturing);
}

TEST_F(DesktopCaptureTest, ReconnectsWhenTheServerComesBack) {
    auto capture = StartCapture();
    server.Stop();
    ASSERT_TRUE(capture->WaitForState(AudioCaptureState::Retrying, 2s));
    EXPECT_FALSE(capture->Statistics().lastError.empty());

    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // The first retry comes 1 s after the loss; a second one 2 s later.
    ASSERT_TRUE(capture->WaitForState(AudioCaptureState::Capturing, 5s))
        << capture->Statistics().lastError;
    EXPECT_EQ(capture->Statistics().reconnects, 1u);
    EXPECT_TRUE(capture->Statistics().lastError.empty());

    keyboard->Clear();
    ASSERT_TRUE(WaitForSoundToFlow());
    EXPECT_EQ(keyboard->Peak(), 0);
    auto player = server.Play(PulsedTone());
    EXPECT_TRUE(WaitFor([&] { return keyboard->Peak() > 0; }, 3s));
}

TEST_F(DesktopCaptureTest, StopIsBoundedWithTheOutputSuspendedOrTheServerGone) {
    auto capture = StartCapture();
    ASSERT_TRUE(WaitForSoundToFlow());
    ASSERT_EQ(server.Pactl({"suspend-sink", PrivatePulseServer::kSink, "1"}), 0);
    std::this_thread::sleep_for(200ms);
    const std::uint64_t read = capture->Statistics().samplesRead;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(capture->Statistics().samplesRead, read) << "a suspended output delivers nothing";

    auto before = std::chrono::steady_clock::now();
    capture->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);

    // Restartable; and stopped while it waits for a server that is gone.
    ASSERT_TRUE(capture->Start());
    server.Stop();
    ASSERT_TRUE(capture->WaitForState(AudioCaptureState::Retrying, 3s));
    before = std::chrono::steady_clock::now();
    capture->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
}

TEST(DesktopCapture, WithoutAServerItRetriesAndSaysWhy) {
    AudioCaptureOptions options;
    options.server = "unix:/nonexistent/q417-no-server";
    std::atomic<std::size_t> samples{0};
    CDesktopAudioCapture capture([&](std::span<const float> s) { samples += s.size(); }, options);
    ASSERT_TRUE(capture.Start());
    EXPECT_FALSE(capture.Start());  // already running
    ASSERT_EQ(capture.WaitUntilSettled(1s), AudioCaptureState::Retrying);
    EXPECT_FALSE(capture.Statistics().lastError.empty());
    const auto before = std::chrono::steady_clock::now();
    capture.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(samples.load(), 0u);
}

}  // namespace
}  // namespace q417
