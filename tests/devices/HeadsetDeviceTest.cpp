// The headset device on the emulated bus with the stand-in audio library: its light frames as the
// headset receives them, the frame rules (nothing while closed, an unchanged frame not resent, a
// new open sends it again, no frames without the light report), the audio set-up at each arrival
// and every library call on the headset's command thread.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MouseDeviceFixture.h"
#include "audio/CConfLib.h"
#include "devices/CTavrenixHS6533Device.h"
#include "emulator/EmuTestUtil.h"
#include "emulator/EmulatedHidBus.h"
#include "emulator/HeadsetFirmware.h"
#include "emulator/conflib/StandInControl.h"
#include "platform/Folders.h"
#include "platform/HeadlessEventLoop.h"

namespace q417::test {
namespace {

using namespace std::chrono_literals;

// A fixture member initialiser cannot use ASSERT, so a failed open records the failure and aborts
// the process rather than letting tests run without a control.
emu::StandInControl StandIn() {
    std::string error;
    std::optional<emu::StandInControl> c = emu::StandInControl::Open(Q417_STANDIN_CONFLIB, &error);
    if (!c) {
        ADD_FAILURE() << "stand-in: " << error;
        std::abort();
    }
    return *c;
}

// Keeps the logged calls whose entry name matches; the comparison goes through std::string, so it
// compares content, not pointers.
std::vector<StandIn_Call> CallsOf(const emu::StandInControl& c, const std::string& entry) {
    std::vector<StandIn_Call> out;
    for (const StandIn_Call& call : c.CallLog()) {
        if (entry == call.entry) {
            out.push_back(call);
        }
    }
    return out;
}

class HeadsetDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so each run gets its own folder for the redirected
        // user data.
        char pattern[] = "/tmp/q417-headset-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        FolderRedirects redirects;
        redirects.userData = folder_;
        SetFolderRedirects(redirects);
        standIn.Reset();
        standIn.SetPresent(true);
        DeviceOptions options;
        options.backend = bus;
        options.defaultDataFolder = Q417_SOURCE_DATA_DIR "DefaultData";
        // The device is built over the shared emulated bus, so plugging a headset into bus is what
        // it opens.
        device = std::make_unique<CTavrenixHS6533Device>("HD", options);
        device->SetProfileId("2024_05_01_10_00_00_001");
        // The factory is called when the headset's audio set-up needs a library, which is why the
        // arrival test can expect CreateDeviceList once per Arrive and the init-failure test can
        // swap it before arriving.
        device->SetLibraryFactory([] {
            return std::make_shared<CConfLib>(std::vector<std::string>{Q417_STANDIN_CONFLIB});
        });
    }

    void TearDown() override {
        device.reset();
        standIn.Reset();
        SetFolderRedirects({});
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    template <class Fn>
    auto Run(Fn fn) {
        // Call runs fn on the headset's command thread and hands back an optional-like result; an
        // empty one fails the test and is still dereferenced, so callers' lambdas always return a
        // value, hence the return 0 in lambdas that compute nothing.
        auto result = device->Call(std::move(fn));
        EXPECT_TRUE(result.has_value());
        return *result;
    }

    // Plugs the headset and opens its command interface as the device manager does, then waits
    // for the frame the open sends.
    void Arrive() {
        headset = bus->Plug(emu::kHeadsetProductId);
        ASSERT_NE(headset, emu::kNoDevice);
        OpenOn(emu::test::VendorPath(*bus, headset));
    }

    void OpenOn(const std::string& path) {
        // The count is taken before the open because the open itself offers the current frame, and
        // the wait below needs a baseline to see it go out.
        const std::uint64_t framesBefore = device->FramesWritten();
        CReportChannel& channel = device->CommandChannel();
        ASSERT_TRUE(Run([&] {
            // The interface is opened, marked open and only then reported to the device, all
            // inside one command-thread call, so the device never sees an opened interface that is
            // still marked closed.
            if (!channel.InterfaceA().Open(path, true, true, true, false)) {
                return false;
            }
            channel.SetOpen(true);
            device->CommandInterfaceOpened();
            return true;
        }));
        // The frame the open offered goes out through the command thread.
        ASSERT_TRUE(Eventually([&] { return device->FramesWritten() > framesBefore; }));
    }

    void Leave() {
        CReportChannel& channel = device->CommandChannel();
        // The channel is marked closed before its interface closes and the device unplugs, so no
        // frame is aimed at a handle that is going away.
        channel.SetOpen(false);
        channel.InterfaceA().Close();
        ASSERT_TRUE(bus->Unplug(headset));
    }

    std::vector<emu::HeadsetReport> Reports() {
        std::vector<emu::HeadsetReport> out;
        // The firmware's report log and counters are read only inside WithFirmware, the bus's
        // access point for the plugged headset's emulated state.
        bus->WithFirmware<emu::HeadsetFirmware>(
            headset, [&](emu::HeadsetFirmware& h) { out = h.RecentReports(); });
        return out;
    }

    emu::HeadsetReportCounts Counts() {
        emu::HeadsetReportCounts out;
        bus->WithFirmware<emu::HeadsetFirmware>(headset,
                                                [&](emu::HeadsetFirmware& h) { out = h.Counts(); });
        return out;
    }

    // Sets every light's colour on the command thread and renders the frame.
    void Render(const std::vector<KeyColour>& colours) {
        Run([&] {
            for (std::size_t i = 0; i < colours.size(); ++i) {
                // Index i is the light number, so a list of 13 sets lights 0 to 12 and a shorter
                // list leaves the others as they were.
                device->SetKeyColour(static_cast<int>(i), colours[i]);
            }
            device->RenderLights();
            return 0;
        });
    }

    // Outlives the device, which may still tell its observer something while it stops.
    HeadlessEventLoop observerLoop;
    // Shared with the device through options.backend in SetUp, so the test and the device see the
    // same plugged devices.
    std::shared_ptr<emu::EmulatedHidBus> bus = std::make_shared<emu::EmulatedHidBus>();
    // Opened when the fixture is constructed, before SetUp runs, which is why StandIn cannot use
    // ASSERT.
    emu::StandInControl standIn = StandIn();
    std::unique_ptr<CTavrenixHS6533Device> device;
    // Stays kNoDevice until Arrive plugs the headset; Reports and Counts need a real id.
    emu::DeviceId headset = emu::kNoDevice;

private:
    std::string folder_;
};

using Report = std::vector<std::uint8_t>;

// Builds a 17-byte light report: byte 0 is 0xFF, byte 1 the target, byte 2 the register, byte 3
// stays 0 and the colour bytes start at byte 4.
Report Expected(std::uint8_t target, std::uint8_t reg, std::vector<std::uint8_t> data) {
    Report r(17, 0);
    r[0] = 0xFF;
    r[1] = target;
    r[2] = reg;
    for (std::size_t i = 0; i < data.size(); ++i) {
        r[4 + i] = data[i];
    }
    return r;
}

TEST_F(HeadsetDeviceTest, RenderLightsSendsTheTwelveReportsInOrderByteForByte) {
    Arrive();
    // The open already sent one frame, so the 12 new reports are counted from here.
    const std::uint64_t before = Counts().setReports;
    std::vector<KeyColour> colours(13);
    // 255 × 255 >> 8 = 254, which the cap lowers to 247.
    colours[0] = {255, 255, 255, 255};  // capped: 247 on every channel
    colours[6] = {0x80, 0x40, 0x20, 128};
    colours[7] = {0x10, 0x20, 0x30, 255};
    colours[12] = {200, 100, 50, 64};
    Render(colours);
    // Each frame is exactly 12 reports, so before + 12 marks one complete frame.
    ASSERT_TRUE(Eventually([&] { return Counts().setReports == before + 12; }));
    std::vector<emu::HeadsetReport> log = Reports();
    ASSERT_GE(log.size(), 12u);
    std::vector<Report> got;
    // Only the last 12 reports belong to this render; earlier ones came from the open.
    for (std::size_t i = log.size() - 12; i < log.size(); ++i) {
        EXPECT_EQ(log[i].path, emu::OutputPath::SetReport);
        got.push_back(log[i].bytes);
    }
    // Scaled: (channel × alpha) >> 8. Light 6 → 40 20 10, light 7 → 0f 1f 2f, light 12 → 32 19 0c.
    const std::vector<Report> want = {
        Expected(0x22, 0xAA, {247, 0, 0, 0, 0, 0, 0x40}),
        Expected(0x22, 0xAD, {0x0f, 0, 0, 0, 0, 0x32}),
        Expected(0x44, 0xAA, {247, 0, 0, 0, 0, 0, 0x40}),
        Expected(0x44, 0xAD, {0x0f, 0, 0, 0, 0, 0x32}),
        Expected(0x22, 0xAB, {247, 0, 0, 0, 0, 0, 0x20}),
        Expected(0x22, 0xAE, {0x1f, 0, 0, 0, 0, 0x19}),
        Expected(0x44, 0xAB, {247, 0, 0, 0, 0, 0, 0x20}),
        Expected(0x44, 0xAE, {0x1f, 0, 0, 0, 0, 0x19}),
        Expected(0x22, 0xAC, {247, 0, 0, 0, 0, 0, 0x10}),
        Expected(0x22, 0xAF, {0x2f, 0, 0, 0, 0, 0x0c}),
        Expected(0x44, 0xAC, {247, 0, 0, 0, 0, 0, 0x10}),
        Expected(0x44, 0xAF, {0x2f, 0, 0, 0, 0, 0x0c}),
    };
    EXPECT_EQ(got, want);
    // Every report went out as a set-report; none used the interrupt path.
    EXPECT_EQ(Counts().interruptWrites, 0u);
}

TEST_F(HeadsetDeviceTest, AnUnchangedFrameIsNotResentButANewOpenSendsItAgain) {
    Arrive();
    const std::uint64_t before = Counts().setReports;
    std::vector<KeyColour> colours(13, KeyColour{10, 20, 30, 255});
    Render(colours);
    ASSERT_TRUE(Eventually([&] { return Counts().setReports == before + 12; }));
    // The count after the first render is the baseline for checking that identical renders add
    // nothing.
    const std::uint64_t after = Counts().setReports;
    Render(colours);
    Render(colours);
    // 60 ms spans several light ticks, so a resend would have had time to happen.
    std::this_thread::sleep_for(60ms);  // several light ticks
    EXPECT_EQ(Counts().setReports, after);

    // Closed: nothing goes out, whatever is rendered.
    CReportChannel& channel = device->CommandChannel();
    channel.SetOpen(false);
    channel.InterfaceA().Close();
    // A different frame is rendered while closed, then the old one, so the reopen has to send what
    // was rendered last.
    Render(std::vector<KeyColour>(13, KeyColour{1, 2, 3, 255}));
    Render(colours);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(Counts().setReports, after);

    // Reopened (the headset may show anything meanwhile): the same frame goes out once.
    OpenOn(emu::test::VendorPath(*bus, headset));
    // OpenOn already waited for the frame, so exactly one more frame of 12 reports is expected.
    EXPECT_EQ(Counts().setReports, after + 12);
    // The last report is 0x44 register 0xAF, and byte 4 holds light 7's blue: 30 × 255 >> 8 = 29.
    EXPECT_EQ(Reports().back().bytes[4], 30 * 255 >> 8);
}

TEST_F(HeadsetDeviceTest, LightControlOffSendsNothingAndOnSendsTheFrameAgain) {
    Arrive();
    const std::uint64_t before = Counts().setReports;
    // While light control is off the frame is rendered but not written, so the count stays at
    // before.
    Run([&] { return device->SetLightControl(false); });
    Render(std::vector<KeyColour>(13, KeyColour{50, 60, 70, 255}));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(Counts().setReports, before);
    Run([&] { return device->SetLightControl(true); });
    // Turning control back on sends the held frame without another render.
    ASSERT_TRUE(Eventually([&] { return Counts().setReports == before + 12; }));
    // Blue of light 7 in the last report: 70 × 255 >> 8 = 69.
    EXPECT_EQ(Reports().back().bytes[4], 70 * 255 >> 8);
}

TEST_F(HeadsetDeviceTest, AnInterfaceWithoutTheLightReportGetsNoFrames) {
    // The mouse pad's vendor interface lacks the light report, so the device must detect that and
    // write no frames.
    const emu::DeviceId pad = bus->Plug(emu::kMousePadProductId);
    ASSERT_NE(pad, emu::kNoDevice);
    CReportChannel& channel = device->CommandChannel();
    Run([&] {
        EXPECT_TRUE(
            channel.InterfaceA().Open(emu::test::VendorPath(*bus, pad), true, true, true, false));
        channel.SetOpen(true);
        device->CommandInterfaceOpened();
        return 0;
    });
    Render(std::vector<KeyColour>(13, KeyColour{255, 0, 0, 255}));
    std::this_thread::sleep_for(60ms);
    // Zero overall, not just since a baseline: not even the open sent a frame.
    EXPECT_EQ(device->FramesWritten(), 0u);
    const DeviceSnapshot s = Run([&] { return device->MakeSnapshot(); });
    ASSERT_TRUE(s.headset.has_value());
    EXPECT_FALSE(s.headset->lightReport);
}

TEST_F(HeadsetDeviceTest, EveryArrivalChoosesTheEndpointsAgain) {
    Arrive();
    DeviceSnapshot s = Run([&] { return device->MakeSnapshot(); });
    ASSERT_TRUE(s.headset && s.headset->library.render);
    EXPECT_EQ((*s.headset->library.render)[1], 1);
    EXPECT_EQ(CallsOf(standIn, "CreateDeviceList").size(), 1u);
    Leave();
    standIn.SetPresent(false);

    // Back with another render endpoint (type 12): the stale record is not kept.
    standIn.SetEndpoints(0, {12}, {1});
    standIn.SetPresent(true);
    Arrive();
    s = Run([&] { return device->MakeSnapshot(); });
    ASSERT_TRUE(s.headset && s.headset->library.render);
    EXPECT_EQ((*s.headset->library.render)[1], 12);
    // One device list per arrival: 1 after the first, 2 after the second.
    EXPECT_EQ(CallsOf(standIn, "CreateDeviceList").size(), 2u);
    // setUps counts each arrival's audio set-up, 2 after the second arrival.
    EXPECT_EQ(s.headset->setUps, 2);
    // The new endpoint got the set-up's defaults, the surround values among them (shown only).
    EXPECT_EQ(standIn.Peek(0, 0, "EQ_Slider1"), "0");
    EXPECT_EQ(s.headset->surround.virtualSurround, 0);
    EXPECT_EQ(s.headset->surround.roomSize, 0);
    EXPECT_TRUE(s.headset->notices.empty());
}

// Records the notices the headset sends its page.
class NoticeLog : public IDeviceObserver {
public:
    void OnDeviceStateChanged(const DeviceSnapshot&) override {}
    // Only the headset audio notices are kept; wParam is recorded so the test can check the set-up
    // each notice came from.
    void OnDeviceNotice(DeviceNotice notice, int wParam, int) override {
        if (notice == DeviceNotice::HeadsetAudioNotices) {
            setUps.push_back(wParam);
        }
    }
    std::vector<int> setUps;
};

TEST_F(HeadsetDeviceTest, AFailedInitialisationIsANoticeOfEverySetUpAndTheSetUpGoesOn) {
    std::string error;
    std::optional<emu::StandInControl> failing =
        emu::StandInControl::Open(Q417_CONFLIB_INIT_FAILS, &error);
    ASSERT_TRUE(failing.has_value()) << error;
    // Reset and SetPresent prepare this control as SetUp prepared the default one.
    failing->Reset();
    failing->SetPresent(true);
    device->SetLibraryFactory([] {
        return std::make_shared<CConfLib>(std::vector<std::string>{Q417_CONFLIB_INIT_FAILS});
    });
    auto log = std::make_shared<NoticeLog>();
    // Notices reach NoticeLog through observerLoop, so they are only seen once that loop is run.
    device->SetObserver(log, &observerLoop);
    Arrive();
    DeviceSnapshot s = Run([&] { return device->MakeSnapshot(); });
    ASSERT_TRUE(s.headset.has_value());
    EXPECT_EQ(s.headset->notices, std::vector<std::string>{"ConfLibInit called failed!"});
    EXPECT_EQ(s.headset->library.state, "init failed");
    // The set-up went on: the endpoints were chosen and the equaliser answers.
    EXPECT_TRUE(Run([&] { return device->SelectPreset(2); }).Ok());
    EXPECT_EQ(failing->Peek(0, 0, "EQ_Slider1"), "7");

    Leave();
    Arrive();
    s = Run([&] { return device->MakeSnapshot(); });
    // Still one notice text after the second arrival: the list holds the latest set-up's notice,
    // not an accumulation.
    EXPECT_EQ(s.headset->notices, std::vector<std::string>{"ConfLibInit called failed!"});
    // RunUntil pumps the observer loop until both notices arrive or two seconds pass.
    observerLoop.RunUntil([&] { return log->setUps.size() >= 2; }, std::chrono::seconds(2));
    // One notice per set-up, with wParam 1 from the first arrival and 2 from the second.
    EXPECT_EQ(log->setUps, (std::vector<int>{1, 2}));
    // This control was reset at the start, so it is reset again rather than left to TearDown,
    // which only resets standIn.
    failing->Reset();
}

TEST_F(HeadsetDeviceTest, EditsReachTheLibraryAndEveryCallRunsOnTheCommandThread) {
    Arrive();
    const auto commandThread =
        Run([] { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); });
    const HeadsetAudioResult r = Run([&] { return device->SelectPreset(2); });
    EXPECT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(standIn.Peek(0, 0, "EQ_Slider1"), "7");
    EXPECT_EQ(standIn.Peek(0, 0, "EQ_Slider10"), "13");
    EXPECT_EQ(standIn.Peek(0, 0, "Enable_EQ_GFX"), "1");
    EXPECT_TRUE(Run([&] { return device->SelectVoice(3); }).Ok());
    EXPECT_EQ(standIn.Peek(1, 0, "MagicVoice_Selection"), "2");
    // Synchronise returns a non-zero value here.
    EXPECT_TRUE(Run([&] { return device->Synchronise(); }) != 0);

    const std::vector<StandIn_Call> calls = standIn.CallLog();
    ASSERT_FALSE(calls.empty());
    // The first logged call is ConfLibInit, since the library was loaded during Arrive, before any
    // edit.
    EXPECT_EQ(std::string(calls.front().entry), "ConfLibInit");  // loaded at the arrival
    for (const StandIn_Call& c : calls) {
        // Every library call, including the load at the arrival, must carry the command thread's
        // id.
        EXPECT_EQ(c.thread, commandThread) << c.entry << " " << c.property;
    }
}

TEST_F(HeadsetDeviceTest, ADragSendsTheNewestLevelAndSavesOnceAtItsEnd) {
    Arrive();
    // Clearing the log leaves only the calls the drag causes.
    standIn.ClearCallLog();
    // The command thread is kept busy while the slider moves, as a slow operation would.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The posted task blocks the command thread until release is set, so all 101 levels queue up
    // behind it.
    device->Commands().Loop().Post([released] { released.wait(); });
    for (int v = 1; v <= 100; ++v) {
        // Levels 1 to 100 taken modulo 90 while dragging; none of them should reach the library.
        device->PostLevel(CHeadsetAudio::Channel::Mic, v % 90, true);
    }
    // The final level, with dragging false, ends the drag: 42 is the value sent and saved.
    device->PostLevel(CHeadsetAudio::Channel::Mic, 42, false);
    release.set_value();
    // The test reads the call log only after this empty command-thread call returns.
    Run([] { return 0; });
    std::size_t sets = 0;
    for (const StandIn_Call& c : CallsOf(standIn, "PropertyControl")) {
        // Counts only set calls on the volume property; reads do not count.
        sets += c.set == 1 && std::string(c.property) == "VolumeScalarControl";
    }
    EXPECT_EQ(sets, 1u);
    // The level 42 reaches the library as the scalar 0.42.
    EXPECT_EQ(standIn.Peek(1, 0, "VolumeScalarControl"), "0.42");
    // The profile holds 42, so the save happened once the drag ended.
    EXPECT_EQ(Run([&] { return device->Profile().GetSystemSetStages().micInValue; }), 42);
}

TEST_F(HeadsetDeviceTest, AProfileSwitchChangesWhatTheHeadsetPlaysNotOnlyThePage) {
    Arrive();
    ASSERT_TRUE(Run([&] { return device->SelectPreset(2); }).Ok());
    ASSERT_EQ(standIn.Peek(0, 0, "EQ_Slider1"), "7");
    // Another profile, fresh from the template (preset 5, all bands 0), as a switch loads it.
    Run([&] {
        device->SetProfileId("2024_05_01_10_00_00_002");
        return device->LoadFromProfile();
    });
    // Loading the second profile pushed its preset to the library, not just to the page.
    EXPECT_EQ(standIn.Peek(0, 0, "EQ_Slider1"), "0");
    EXPECT_EQ(Run([&] { return device->AudioView().settings.eqType; }), 5);
    // And back: the first profile's preset is heard again.
    Run([&] {
        device->SetProfileId("2024_05_01_10_00_00_001");
        return device->LoadFromProfile();
    });
    EXPECT_EQ(standIn.Peek(0, 0, "EQ_Slider1"), "7");
    EXPECT_EQ(standIn.Peek(0, 0, "EQ_Slider10"), "13");
}

TEST_F(HeadsetDeviceTest, WithoutTheLibraryTheAudioIsUnavailableAndTheLightsStillRun) {
    device->SetLibraryFactory([] {
        // A path with no file behind it, so the library cannot load.
        return std::make_shared<CConfLib>(std::vector<std::string>{"/nonexistent/libosConfLib.so"});
    });
    Arrive();
    const HeadsetAudioResult r = Run([&] { return device->SelectPreset(2); });
    EXPECT_EQ(r.status, HeadsetAudioStatus::Unavailable);
    const DeviceSnapshot s = Run([&] { return device->MakeSnapshot(); });
    ASSERT_TRUE(s.headset.has_value());
    // The snapshot reports "file missing", and the equaliser and microphone are shown disabled.
    EXPECT_EQ(s.headset->library.state, "file missing");
    EXPECT_FALSE(s.headset->page.equaliserEnabled);
    EXPECT_FALSE(s.headset->page.microphoneEnabled);
    EXPECT_TRUE(s.headset->lightReport);
    // The light report was still found and the open's frame went out.
    EXPECT_GE(device->FramesWritten(), 1u);
}

TEST_F(HeadsetDeviceTest, TheLightWorkerWritesFramesWithTheWindowHiddenAtMostOnePerTick) {
    // Hidden before the arrival, so every frame comes from the light worker, not from page
    // renders.
    device->SetWindowHidden(true);
    Arrive();
    Run([&] { return device->Synchronise(); });
    // A static white light at brightness 4: every channel of both targets 247.
    Run([&] {
        device->SetLightSettings(LightState{3, 4, 2, 0, 0, 255, 255, 255});
        return 0;
    });
    ASSERT_TRUE(Eventually([&] {
        const auto log = Reports();
        // Waits until the last report is 0x44 register 0xAF with 247 in byte 4 (light 7) and byte
        // 9 (light 12).
        return !log.empty() && log.back().bytes[2] == 0xAF && log.back().bytes[4] == 247 &&
               log.back().bytes[9] == 247;
    }));
    // The wave animates every step: the frames follow, but never more than one per light tick.
    Run([&] {
        device->SetLightSettings(LightState{0, 4, 4, 0, 1, 255, 0, 0});
        return 0;
    });
    // The 50 ms pause lets the new animation start before the count is taken.
    std::this_thread::sleep_for(50ms);
    const std::uint64_t before = device->FramesWritten();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(250ms);
    const auto ticks =
        (std::chrono::steady_clock::now() - start) / std::chrono::microseconds(15625);
    const std::uint64_t frames = device->FramesWritten() - before;
    EXPECT_GT(frames, 0u);
    // The + 1 allows for a tick already under way when the count started.
    EXPECT_LE(frames, static_cast<std::uint64_t>(ticks) + 1);
}

TEST_F(HeadsetDeviceTest, SynchronisedLightingsColoursGoToTheHeadsetToo) {
    Arrive();
    const std::uint64_t before = Counts().setReports;
    // The synchronised lighting paints every light from its own thread while the headset's
    // worker rests.
    device->CommandChannel().SetLightPaused(true);
    device->SetAllKeyColours(KeyColour{0, 200, 0, 255});
    ASSERT_TRUE(Eventually([&] { return Counts().setReports == before + 12; }));
    const std::vector<emu::HeadsetReport> log = Reports();
    // log.size() - 8 is the 5th of the last 12 reports: target 0x22, register 0xAB, green of
    // lights 0 to 6.
    EXPECT_EQ(log[log.size() - 8].bytes[2], 0xAB);  // green of lights 0-6 to 0x22
    // 200 × 255 >> 8 = 199.
    EXPECT_EQ(log[log.size() - 8].bytes[4], 199);
}

}  // namespace
}  // namespace q417::test
