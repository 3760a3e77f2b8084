// The keyboard's light engine behind its device: the live colour stream of the direct modes on
// the emulated keyboard (whole frames, never inside a transaction, the record first, nothing
// after leaving, back-off, light control, keep-alive, receiver pacing) and key reports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KeyboardDeviceFixture.h"
#include "devices/KeyboardLightFrame.h"

namespace q417::test {
namespace {

using namespace std::chrono_literals;

constexpr int kAmbient = 30;
constexpr int kAudio = 29;
constexpr int kRiseFall = 7;
constexpr std::uint8_t kStreamCode = 0x12;
constexpr std::uint8_t kWriteMemoryCode = 0x06;

class KeyboardStream : public KeyboardDeviceFixture {
protected:
    // A light edit as the page and q417ctl make it: settings, profile, record.
    int ApplyLight(int effect, int brightness = 4, int speed = 4) {
        return Run([&] {
            LightState light = kb().GetLightSettings();
            light.effect = static_cast<std::uint8_t>(effect);
            light.brightness = static_cast<std::uint8_t>(brightness);
            light.speed = static_cast<std::uint8_t>(speed);
            kb().SetLightSettings(light);
            kb().SaveProfile();
            kb().LoadLightSettings();
            return kb().WriteProfileRecord(0, 0, 1, 0, 0);
        });
    }

    void SetAudioMode(int mode) {
        Run([&] {
            AudioLightInfo info = kb().GetAudioLightInfo();
            info.audioMode = static_cast<std::uint8_t>(mode);
            info.fgRed = 255;
            info.fgGreen = 0;
            info.fgBlue = 0;
            info.bkRed = 0;
            info.bkGreen = 0;
            info.bkBlue = 255;
            info.sevenColorFlags = 0;
            kb().SetAudioLightInfo(info);
            return 0;
        });
    }

    void Ambient(std::int32_t r, std::int32_t g, std::int32_t b) {
        const std::array<std::int32_t, 3> values{r, g, b};
        kb().SetAudioColour(values);
    }

    struct Streamed {
        std::uint32_t whole = 0;
        std::uint32_t broken = 0;
        std::array<std::uint8_t, 3> led{};
    };
    // The emulated keyboard's view of the stream, with the colour at `key`'s LED.
    Streamed Stream(int key = 51) {
        const int led = Run([&] { return static_cast<int>(kb().Maps().keyToLed[key]); });
        Streamed s;
        WithKeyboard([&](emu::KeyboardFirmware& f) {
            s.whole = f.StreamFrames();
            s.broken = f.BrokenStreamFrames();
            auto leds = f.StreamedLeds();
            for (int c = 0; c < 3; ++c) {
                s.led[static_cast<std::size_t>(c)] = leds[static_cast<std::size_t>(3 * led + c)];
            }
        });
        return s;
    }

    // Index of the last entry with `code` in the log (-1: none).
    static int LastIndexOf(const std::vector<emu::CommandLogEntry>& log, std::uint8_t code) {
        for (int i = static_cast<int>(log.size()) - 1; i >= 0; --i) {
            if (log[static_cast<std::size_t>(i)].code == code) {
                return i;
            }
        }
        return -1;
    }

    void StartOnCable() {
        ConnectCable();
        bus->SetLatency(emuId, 1000us);
        ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    }
};

TEST(KeyboardFrame, EachKeyLandsAtItsLedAndLedsOutsideTheFrameAreSkipped) {
    std::array<KeyColour, 4> colours{KeyColour{200, 100, 50, 255}, KeyColour{255, 255, 255, 128},
                                     KeyColour{9, 9, 9, 255}, KeyColour{7, 7, 7, 255}};
    // Key 0 at LED 2, key 1 at LED 0, key 2 without an LED, key 3 at an LED past N = 3.
    const std::array<std::uint8_t, 4> leds{2, 0, 255, 3};
    std::array<std::uint8_t, kKeyboardFrameCapacity> out{};
    out.fill(0xEE);
    ASSERT_EQ(ComposeKeyboardFrame(colours, leds, 3, out), 9u);
    const std::vector<std::uint8_t> frame(out.begin(), out.begin() + 9);
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{127, 127, 127, 0, 0, 0, 199, 99, 49}));
    EXPECT_EQ(out[9], 0xEE) << "wrote past 3·N";
    // 3·N beyond the 512-byte frame streams nothing rather than reading or writing past it.
    EXPECT_EQ(ComposeKeyboardFrame(colours, leds, 171, out), 0u);
    EXPECT_EQ(ComposeKeyboardFrame(colours, leds, 0, out), 0u);
}

TEST_F(KeyboardStream, AmbientModeWritesTheRecordFirstThenStreamsWholeFrames) {
    StartOnCable();
    bus->ClearCommandLog(emuId);
    ASSERT_EQ(ApplyLight(kAmbient), kResultOk);
    Ambient(200, 100, 50);
    const std::array<std::uint8_t, 3> expected{199, 99, 49};
    ASSERT_TRUE(Eventually([&] { return Stream().led == expected; }));
    EXPECT_EQ(Record(0)[1], 0xFE);
    EXPECT_EQ(Stream().broken, 0u);
    EXPECT_EQ(Run([&] { return kb().KeyColours()[1]; }), (KeyColour{200, 100, 50, 255}));

    const auto log = bus->CommandLog(emuId);
    int firstFrame = -1;
    int recordWrite = -1;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].code == kStreamCode && firstFrame < 0) {
            firstFrame = static_cast<int>(i);
        }
        if (log[i].code == kWriteMemoryCode && recordWrite < 0) {
            recordWrite = static_cast<int>(i);
        }
    }
    ASSERT_GE(recordWrite, 0);
    EXPECT_GT(firstFrame, recordWrite) << "a frame went out before the 0xFE record";

    // Leaving: the record goes out and no frame follows it.
    ASSERT_EQ(ApplyLight(6), kResultOk);
    Ambient(10, 20, 30);
    std::this_thread::sleep_for(300ms);
    const auto after = bus->CommandLog(emuId);
    EXPECT_GT(LastIndexOf(after, kWriteMemoryCode), LastIndexOf(after, kStreamCode));
    EXPECT_EQ(Stream().led, expected);
}

TEST_F(KeyboardStream, AFailedChunkAbandonsItsFrameAndTheNextFrameComesWhole) {
    StartOnCable();
    ASSERT_EQ(ApplyLight(kAmbient), kResultOk);
    ASSERT_TRUE(Eventually([&] { return Stream().whole >= 1; }));
    const std::uint32_t before = Stream().whole;
    emu::Fault fault;
    fault.kind = emu::FaultKind::FailedWrite;
    fault.skipFrames = 2;  // the third chunk of the next frame
    ASSERT_TRUE(bus->InjectFault(emuId, fault));
    Ambient(0, 255, 0);
    const std::array<std::uint8_t, 3> green{0, 254, 0};
    ASSERT_TRUE(Eventually([&] { return Stream().led == green; }, 5s));
    EXPECT_GT(Stream().whole, before);
    EXPECT_EQ(Stream().broken, 0u);
    EXPECT_GE(kb().StreamCounts().failed, 1u);
}

TEST_F(KeyboardStream, LightControlOffSendsNothingAndOnSendsAFrameAtOnce) {
    StartOnCable();
    ASSERT_EQ(ApplyLight(kAmbient), kResultOk);
    Ambient(1, 2, 3);
    ASSERT_TRUE(Eventually([&] { return Stream().whole >= 1; }));
    Run([&] { return kb().SetLightControl(false); });
    const std::uint32_t off = Stream().whole;
    Ambient(100, 0, 0);
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(Stream().whole, off);
    Run([&] { return kb().SetLightControl(true); });
    const std::array<std::uint8_t, 3> red{99, 0, 0};
    EXPECT_TRUE(Eventually([&] { return Stream().led == red; }));
}

TEST_F(KeyboardStream, TheLastFrameIsResentAfterASecondWithoutANewOne) {
    StartOnCable();
    ASSERT_EQ(ApplyLight(kAmbient), kResultOk);
    Ambient(5, 5, 5);
    ASSERT_TRUE(Eventually([&] { return kb().StreamSettled() && Stream().whole >= 1; }));
    const std::uint32_t sent = Stream().whole;
    EXPECT_TRUE(Eventually([&] { return Stream().whole > sent; }, 3s));
    // The keyboard has the frame before the stream's thread, back from the write, counts it.
    EXPECT_TRUE(Eventually([&] { return kb().StreamCounts().resent >= 1; }));
}

TEST_F(KeyboardStream, ThroughTheReceiverFramesComeAtMostOneIn50Ms) {
    MakeDevice();
    emuId = bus->PlugReceiver(kKeyboardReceiverProduct, true);
    ASSERT_NE(emuId, emu::kNoDevice);
    Connect(kb(), emuId, true);
    ASSERT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
    SetAudioMode(0);
    ASSERT_EQ(ApplyLight(kAudio), kResultOk);
    ASSERT_TRUE(Eventually([&] { return Stream().whole >= 1; }));
    const std::uint32_t first = Stream().whole;
    const auto start = std::chrono::steady_clock::now();
    std::array<std::int32_t, 25> bands{};
    for (int i = 0; std::chrono::steady_clock::now() - start < 1s; ++i) {
        bands.fill(i % 2 == 0 ? 2000 : 600);  // every frame differs, so every one wants out
        kb().SetAudioSpectrum(bands);
        std::this_thread::sleep_for(5ms);
    }
    const std::uint32_t frames = Stream().whole - first;
    EXPECT_LE(frames, 22u);
    const auto counts = kb().StreamCounts();
    EXPECT_GE(frames, 3u) << "sent " << counts.sent << " failed " << counts.failed << " dropped "
                          << counts.dropped;
    EXPECT_EQ(Stream().broken, 0u);
}

// Spectra, key reports and configuration together, as a user's session has them: no frame is
// ever split by a command or sent inside a transaction. (ThreadSanitizer checks the locks.)
TEST_F(KeyboardStream, ConfigurationAndInputWhileStreamingNeverBreakAFrame) {
    StartOnCable();
    ASSERT_TRUE(OpenNotifications(kb(), emuId));
    SetAudioMode(0);
    ASSERT_EQ(ApplyLight(kAudio), kResultOk);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        std::array<std::int32_t, 25> bands{};
        int v = 0;
        while (!done.load()) {
            bands.fill(v);
            v = (v + 300) % 2100;
            kb().SetAudioSpectrum(bands);
            const std::array<std::int32_t, 3> ambient{v % 256, 10, 20};
            kb().SetAudioColour(ambient);
            std::this_thread::sleep_for(3ms);
        }
    });
    std::thread presser([&] {
        const int position = *emu::KeyboardFirmware::FactoryPosition(51);
        while (!done.load()) {
            bus->PressButton(emuId, "key " + std::to_string(position));
            std::this_thread::sleep_for(7ms);
        }
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Run([&] { return kb().Synchronise(); }), kResultOk);
        CTavrenixKeyboardDevice::SettingsEdit edit;
        edit.polling = i % 2;
        EXPECT_EQ(Run([&] { return kb().EditSettings(edit); }), kResultOk);
        EXPECT_EQ(ApplyLight(i % 2 == 0 ? kAmbient : kAudio), kResultOk);
    }
    // On a loaded machine the edits may all be over before three frames went out: the feed
    // goes on until they have (a frame split by an edit would already be counted as broken).
    EXPECT_TRUE(Eventually([&] { return Stream().whole >= 3; }));
    done = true;
    feeder.join();
    presser.join();
    EXPECT_TRUE(Eventually([&] { return kb().StreamSettled(); }));
    const Streamed s = Stream();
    EXPECT_GE(s.whole, 3u);
    EXPECT_EQ(s.broken, 0u);
}

TEST_F(KeyboardStream, AConnectionSwitchWhileStreamingKeepsFramesWhole) {
    StartOnCable();
    const emu::DeviceId receiver = bus->PlugReceiver(kKeyboardReceiverProduct, true);
    ASSERT_NE(receiver, emu::kNoDevice);
    ASSERT_EQ(ApplyLight(kAmbient), kResultOk);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        int v = 0;
        while (!done.load()) {
            v = (v + 7) % 256;
            const std::array<std::int32_t, 3> ambient{v, 255 - v, 9};
            kb().SetAudioColour(ambient);
            std::this_thread::sleep_for(4ms);
        }
    });
    std::this_thread::sleep_for(100ms);
    // As the device manager switches: on the command thread, between two operations.
    const std::string path = emu::test::PathWith(*bus, receiver, "&col05");
    EXPECT_TRUE(Run([&] {
        CReportChannel& channel = kb().CommandChannel();
        channel.SetOpen(false);
        channel.InterfaceA().Close();
        const bool opened = channel.InterfaceB().Open(path, true, true, true, false);
        channel.SetOpen(opened);
        kb().SetWireless(true);
        kb().WakeLightWorker();
        return opened;
    }));
    std::this_thread::sleep_for(300ms);
    done = true;
    feeder.join();
    EXPECT_TRUE(Eventually([&] { return kb().StreamSettled(); }));
    WithKeyboard([&](emu::KeyboardFirmware& f) {
        EXPECT_GE(f.StreamFrames(), 2u);
        EXPECT_EQ(f.BrokenStreamFrames(), 0u);
    });
}

TEST_F(KeyboardStream, KeyReportsReactAtTheirPositionAndPosition255DoesNothing) {
    StartOnCable();
    ASSERT_TRUE(OpenNotifications(kb(), emuId));
    ASSERT_EQ(ApplyLight(kRiseFall, 4, 0), kResultOk);
    ASSERT_TRUE(bus->PressButton(emuId, "keydown 255"));
    std::this_thread::sleep_for(100ms);
    for (int key = 0; key < 170; ++key) {
        ASSERT_EQ(kb().KeyReactionLevel(key), 0) << "key " << key;
    }
    const int position = *emu::KeyboardFirmware::FactoryPosition(51);
    ASSERT_TRUE(bus->PressButton(emuId, "keydown " + std::to_string(position)));
    EXPECT_TRUE(Eventually([&] { return kb().KeyReactionLevel(51) > 0; }));
    EXPECT_EQ(kb().KeyReactionLevel(52), 0);
}

}  // namespace
}  // namespace q417::test
