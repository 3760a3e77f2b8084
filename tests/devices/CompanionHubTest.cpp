// The companion hub over the device manager and the emulated devices, on a loop whose clock only
// moves when the test says: game effects and their restore (what the mouse's memory holds at each
// step), the coalescing of a flood, restores that follow their device and go first before a
// profile switch, the light-control holds, sleep, and the supported-device record.
#include "devices/CCompanionHub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "MouseDeviceFixture.h"
#include "devices/CDeviceManager.h"
#include "devices/DeviceTables.h"
#include "devices/LightEditApply.h"
#include "platform/ManualClockEventLoop.h"
#include "transport/CommandResult.h"

namespace q417::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kRecordEffect = 1;
constexpr int kUserEffect = 2;
constexpr std::uint16_t kPadProduct = 0x7201;

class CompanionHubTest : public MouseDeviceFixture, public IDeviceManagerObserver {
protected:
    void SetUp() override {
        MouseDeviceFixture::SetUp();
        DeviceManagerOptions options;
        options.backend = bus;
        options.pollInterval = 20ms;
        options.extraRowsFile = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/demo_rows.json";
        options.deviceOptions.defaultDataFolder = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData";
        manager = std::make_unique<CDeviceManager>(loop, options);
        manager->SetObserver(this);
        manager->Start();
        hub = std::make_unique<CCompanionHub>(loop, *manager);
        hub->SetLightControlListener([this](bool on) { announced.push_back(on); });
        manager->SetBeforeProfileChange([this](int entry) { hub->RunPendingRestore(entry); });
    }
    void TearDown() override {
        hub.reset();
        manager.reset();
        MouseDeviceFixture::TearDown();
    }

    void OnManagerEvent(const DeviceManagerEvent&) override {}
    void OnDeviceState(int entry, const DeviceSnapshot& s) override {
        hub->OnDeviceState(entry, s);
        if (s.effectCount > 0) {
            counts[entry] = s.effectCount;
        }
    }

    // Runs the loop in real time with the clock still, until pred holds (device work coming back).
    bool Settle(const std::function<bool()>& pred, std::chrono::milliseconds bound = 5s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            loop.WaitAndRun(5ms);
        }
        return true;
    }
    // Also moves the clock, for the manager's own timers (detection, synchronisation).
    bool Run(const std::function<bool()>& pred) {
        return Settle([&] {
            loop.Advance(20ms);
            return pred();
        });
    }
    // Every device's queue has run out (an empty call per device, answered on the loop).
    void Drain() {
        for (const SelectorEntry& e : manager->Entries()) {
            if (!e.device) {
                continue;
            }
            bool done = false;
            e.device->Commands().Submit([](CommandContext&) { return 0; }, loop,
                                        [&done](std::optional<int>) { done = true; });
            ASSERT_TRUE(Settle([&] { return done; }));
        }
    }

    // Plugs the wired mouse and waits until its entry is shown with its effects known.
    int PlugMouse() {
        emuId = bus->PlugWiredMouse();
        int entry = -1;
        EXPECT_TRUE(Run([&] {
            entry = EntryOfKind(kDeviceKindMouse);
            return entry >= 0 && counts.contains(entry) && manager->SelectedEntry() == entry;
        }));
        return entry;
    }
    int EntryOfKind(int kind) {
        for (const SelectorEntry& e : manager->Entries()) {
            if (e.kind == kind && e.visible) {
                return e.index;
            }
        }
        return -1;
    }
    CTavrenixUSBDevice& Device(int entry) {
        return *manager->Entries()[static_cast<std::size_t>(entry)].device;
    }
    // The user's own effect, chosen the way the lighting editor chooses it.
    void ChooseEffect(int entry, int effect) {
        CTavrenixUSBDevice& d = Device(entry);
        const auto r = d.Call([&] {
            return ApplyLightEdit(d, LightEdit{.field = LightEditField::Effect, .value = effect});
        });
        ASSERT_TRUE(r);
        ASSERT_EQ(r->result, kResultOk) << r->why;
    }
    // The effect the mouse's memory holds, as an index of its effect list.
    int RecordedEffect(int entry) {
        const std::vector<std::uint8_t> record = Record(0);
        const EffectLists lists = Device(entry).LightLists();
        for (std::size_t i = 0; i < lists.codes.size(); ++i) {
            if (lists.codes[i] == record[kRecordEffect]) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    int ProfileEffect(int entry) {
        CTavrenixUSBDevice& d = Device(entry);
        return *d.Call([&] { return static_cast<int>(d.GetLightSettings().effect); });
    }
    GameLightResult GameAndSettle(int mode, int effect) {
        const GameLightResult r = hub->Game(mode, effect);
        Drain();
        return r;
    }

    ManualClockEventLoop loop;
    std::unique_ptr<CDeviceManager> manager;
    std::unique_ptr<CCompanionHub> hub;
    std::map<int, int> counts;
    std::vector<bool> announced;
};

TEST_F(CompanionHubTest, EachMessageRestartsTheDelayAndTheUsersEffectComesBack) {
    const int mouse = PlugMouse();
    ASSERT_GE(mouse, 0);
    ChooseEffect(mouse, kUserEffect);
    ASSERT_EQ(RecordedEffect(mouse), kUserEffect);

    EXPECT_EQ(GameAndSettle(0, 3), GameLightResult::Applied);
    EXPECT_EQ(RecordedEffect(mouse), 3);
    loop.Advance(2s);
    // A second start within the delay shows its effect but must not keep the game's as the user's.
    EXPECT_EQ(GameAndSettle(0, 4), GameLightResult::Applied);
    EXPECT_EQ(RecordedEffect(mouse), 4);
    loop.Advance(4999ms);
    Drain();
    EXPECT_EQ(RecordedEffect(mouse), 4) << "restored before 5000 ms after the last message";
    EXPECT_TRUE(hub->RestorePending(mouse));
    loop.Advance(1ms);
    Drain();
    EXPECT_EQ(RecordedEffect(mouse), kUserEffect);
    EXPECT_EQ(ProfileEffect(mouse), kUserEffect);
    EXPECT_FALSE(hub->RestorePending(mouse));

    // An event without a start before it keeps the user's effect too, not a stale one.
    EXPECT_EQ(GameAndSettle(1, 5), GameLightResult::Applied);
    EXPECT_EQ(RecordedEffect(mouse), 5);
    loop.Advance(5s);
    Drain();
    EXPECT_EQ(RecordedEffect(mouse), kUserEffect);
    // Effect 0 is not one the profile can keep as the user's (1-20): 1 comes back.
    ChooseEffect(mouse, 0);
    EXPECT_EQ(GameAndSettle(2, 3), GameLightResult::Applied);
    loop.Advance(5s);
    Drain();
    EXPECT_EQ(RecordedEffect(mouse), 1);
}

TEST_F(CompanionHubTest, BadCallsChangeNothingAndAFloodMakesAtMostTwoApplies) {
    const int mouse = PlugMouse();
    ASSERT_GE(mouse, 0);
    ChooseEffect(mouse, kUserEffect);
    const int count = counts[mouse];
    ASSERT_GT(count, 4);

    for (const int effect : {-1, count, 2147483647}) {
        EXPECT_EQ(hub->CheckGameEffect(effect), GameLightResult::BadEffect) << effect;
        EXPECT_EQ(GameAndSettle(0, effect), GameLightResult::BadEffect) << effect;
    }
    EXPECT_EQ(hub->CheckGameEffect(count - 1), std::nullopt);
    EXPECT_EQ(GameAndSettle(7, 3), GameLightResult::Refused);
    EXPECT_EQ(GameAndSettle(-1, 3), GameLightResult::Refused);
    EXPECT_EQ(hub->GameAppliesSubmitted(), 0);
    EXPECT_FALSE(hub->RestorePending(mouse));
    EXPECT_EQ(RecordedEffect(mouse), kUserEffect);

    // A busy page refuses; so does a machine asleep.
    hub->SetBusyProbe([mouse](int entry) { return entry == mouse; });
    EXPECT_EQ(hub->Game(0, 3), GameLightResult::Refused);
    hub->SetBusyProbe({});
    hub->Suspend();
    EXPECT_EQ(hub->Game(0, 3), GameLightResult::Refused);
    hub->Resume();
    Drain();

    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(hub->Game(i % 3, 3 + i % 2), GameLightResult::Applied);
        EXPECT_LE(hub->GameAppliesInFlight(mouse), 2);
    }
    Drain();
    Drain();
    EXPECT_LE(hub->GameAppliesSubmitted(), 2);
    EXPECT_EQ(RecordedEffect(mouse), 4) << "the newest message is the one shown";
    loop.Advance(5s);
    Drain();
    EXPECT_EQ(RecordedEffect(mouse), kUserEffect);
}

TEST_F(CompanionHubTest, RestoresFollowTheirDeviceAndGoFirst) {
    const int mouse = PlugMouse();
    ASSERT_GE(mouse, 0);
    ChooseEffect(mouse, kUserEffect);
    ASSERT_NE(bus->Plug(kPadProduct), emu::kNoDevice);
    int pad = -1;
    ASSERT_TRUE(Run([&] {
        pad = EntryOfKind(kDeviceKindMousePad);
        return pad >= 0 && counts.contains(pad);
    }));
    const int padEffect = ProfileEffect(pad);

    // The game lights the mouse; the user turns to the pad before the delay ends.
    EXPECT_EQ(GameAndSettle(0, 3), GameLightResult::Applied);
    manager->ShowEntry(pad, true, true);
    ASSERT_EQ(manager->SelectedEntry(), pad);
    loop.Advance(5s);
    Drain();
    EXPECT_EQ(RecordedEffect(mouse), kUserEffect) << "the mouse is restored though not shown";
    EXPECT_EQ(ProfileEffect(pad), padEffect) << "the pad shown meanwhile is left alone";

    // A user edit takes over from the game: no restore afterwards.
    manager->ShowEntry(mouse, true, true);
    EXPECT_EQ(GameAndSettle(0, 3), GameLightResult::Applied);
    hub->CancelRestore(mouse);
    ChooseEffect(mouse, 5);
    EXPECT_FALSE(hub->RestorePending(mouse));
    loop.Advance(5s);
    Drain();
    EXPECT_EQ(RecordedEffect(mouse), 5);

    // A profile switch restores the profile it leaves first: back on it, the user's effect is
    // there, not the game's.
    EXPECT_EQ(GameAndSettle(0, 4), GameLightResult::Applied);
    CProfileList* list = manager->ProfileListFor(mouse);
    ASSERT_NE(list, nullptr);
    const int first = list->GetCurSel();
    std::string added;
    ASSERT_EQ(list->AddProfile(&added), ProfileListResult::Done);
    bool switched = false;
    manager->SwitchProfile(mouse, list->GetCount() - 1,
                           [&](ProfileApplyResult) { switched = true; });
    ASSERT_TRUE(Settle([&] { return switched; }));
    EXPECT_FALSE(hub->RestorePending(mouse));
    switched = false;
    manager->SwitchProfile(mouse, first, [&](ProfileApplyResult) { switched = true; });
    ASSERT_TRUE(Settle([&] { return switched; }));
    Drain();
    EXPECT_EQ(ProfileEffect(mouse), 5);
    EXPECT_EQ(RecordedEffect(mouse), 5);
}

TEST_F(CompanionHubTest, TheShutDownRestoresFirstAndRefusesFromThen) {
    const int mouse = PlugMouse();
    ASSERT_GE(mouse, 0);
    ChooseEffect(mouse, kUserEffect);
    EXPECT_EQ(GameAndSettle(0, 3), GameLightResult::Applied);
    hub->BeginShutDown();
    Drain();
    EXPECT_EQ(RecordedEffect(mouse), kUserEffect) << "the game's effect stayed in the mouse";
    EXPECT_EQ(ProfileEffect(mouse), kUserEffect);
    EXPECT_EQ(hub->Game(0, 3), GameLightResult::Refused);
    EXPECT_FALSE(hub->TakeLightControl(":1.4"));
    EXPECT_FALSE(hub->ReportInstallProgress(4, 10));
}

TEST_F(CompanionHubTest, HoldsArePerCallerAndTheClickClearsThem) {
    const int mouse = PlugMouse();
    ASSERT_GE(mouse, 0);
    CTavrenixUSBDevice& d = Device(mouse);

    EXPECT_TRUE(hub->TakeLightControl(":1.7"));
    EXPECT_TRUE(hub->TakeLightControl(":1.8"));
    for (int i = 0; i < 10000; ++i) {
        hub->TakeLightControl(":1.7");
    }
    EXPECT_EQ(hub->HolderCount(), 2U);
    EXPECT_FALSE(hub->LightControl());
    EXPECT_TRUE(hub->GiveBackLightControl(":1.7"));
    EXPECT_FALSE(hub->GiveBackLightControl(":1.7")) << "nothing held any more";
    EXPECT_FALSE(hub->LightControl()) << "the second companion still drives the lights";
    Drain();
    EXPECT_EQ(d.LightControl(), 0);
    hub->HolderLeft(":1.8");
    EXPECT_TRUE(hub->LightControl());
    Drain();
    EXPECT_EQ(d.LightControl(), 1);
    EXPECT_EQ(announced, (std::vector<bool>{false, true}));

    // The user switches off; a companion's give-back does not switch it on again.
    hub->ToggleByUser();
    EXPECT_FALSE(hub->LightControl());
    hub->TakeLightControl(":1.9");
    hub->GiveBackLightControl(":1.9");
    EXPECT_FALSE(hub->LightControl());
    // The click while off takes the lighting back from everyone.
    hub->TakeLightControl(":1.9");
    hub->ToggleByUser();
    EXPECT_TRUE(hub->LightControl());
    EXPECT_EQ(hub->HolderCount(), 0U);
    Drain();
    EXPECT_EQ(d.LightControl(), 1);
}

TEST_F(CompanionHubTest, SleepLetsGoFirstAndResumeAppliesWhatHappenedMeanwhile) {
    const int mouse = PlugMouse();
    ASSERT_GE(mouse, 0);
    CTavrenixUSBDevice& d = Device(mouse);

    bool released = false;
    int seenAtRelease = -1;
    hub->Suspend([&] {
        released = true;
        seenAtRelease = d.LightControl();
    });
    ASSERT_TRUE(Settle([&] { return released; }));
    EXPECT_EQ(seenAtRelease, 0);

    // A companion takes the lighting while the machine sleeps: recorded, not sent.
    EXPECT_TRUE(hub->TakeLightControl(":1.5"));
    Drain();
    EXPECT_EQ(d.LightControl(), 0);
    hub->Resume();
    Drain();
    EXPECT_EQ(d.LightControl(), 0) << "the companion holds the lighting";
    EXPECT_TRUE(hub->GiveBackLightControl(":1.5"));
    Drain();
    EXPECT_EQ(d.LightControl(), 1);
}

TEST(CompanionHubRecord, OptionRowsAsLittleEndianIntegers) {
    const CCompanionHub::Record record = CCompanionHub::SupportedDeviceRecord();
    const std::vector<std::uint32_t> head{2, 3, 0, 2, 5,      0x4A1D, 0x7101, 2,      0,      0,
                                          2, 0, 0, 1, 0x4A1D, 0x7201, 3,      0x5B2E, 0x7301, 7};
    std::array<std::uint8_t, CCompanionHub::kRecordBytes> expected{};
    for (std::size_t i = 0; i < head.size(); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            expected[4 * i + b] = static_cast<std::uint8_t>(head[i] >> (8 * b));
        }
    }
    EXPECT_EQ(record, expected);
    // By hand: the first mouse row's vendor and product.
    EXPECT_EQ(record[20], 0x1D);
    EXPECT_EQ(record[21], 0x4A);
    EXPECT_EQ(record[24], 0x01);
    EXPECT_EQ(record[25], 0x71);

    std::vector<DeviceOptionRow> many(100, DeviceOptionRow{"mouse", 0, 0x1234, 0x5678, 2, 0});
    const std::vector<SupportedDevice> rows = CCompanionHub::SupportedDevicesOf(many);
    EXPECT_EQ(rows.size(), CCompanionHub::kRecordRowLimit);
    const CCompanionHub::Record full = CCompanionHub::SupportedDeviceRecord(rows);
    EXPECT_EQ(full[16], 83);
    // The last row is integers 251-253 (5 + 3 × 83 = 254 used); the last two stay 0.
    EXPECT_EQ(full[4 * 252], 0x78);
    EXPECT_EQ(full[4 * 253], 2);
    EXPECT_EQ(full[4 * 254], 0);
    EXPECT_EQ(full[4 * 255], 0);
}

}  // namespace
}  // namespace q417::test
