// Which selector entries become audio light targets, and that a target passes the hub's values
// to its keyboard while it exists and does nothing once it is gone.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "devices/AudioLightTargets.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "emulator/EmulatedHidBus.h"

namespace q417 {
namespace {

using Values = std::vector<std::int32_t>;

// A keyboard-kind device on the emulated bus that keeps a copy of every spectrum and colour set
// handed to it, in call order, so a test can compare what the hub passed on.
class RecordingDevice : public CTavrenixUSBDevice {
public:
    RecordingDevice(int kind, std::shared_ptr<emu::EmulatedHidBus> bus)
        : CTavrenixUSBDevice(kind, "recording", Options(std::move(bus))) {}
    // Shutdown runs here, while spectra, colours and the mutex still exist.
    ~RecordingDevice() override { Shutdown(); }

    void SetAudioSpectrum(std::span<const std::int32_t> values) override {
        // One mutex guards both recorded vectors.
        const std::lock_guard lock(mutex_);
        spectra.emplace_back(values.begin(), values.end());
    }
    void SetAudioColour(std::span<const std::int32_t> values) override {
        const std::lock_guard lock(mutex_);
        colours.emplace_back(values.begin(), values.end());
    }

    std::vector<Values> spectra;
    std::vector<Values> colours;

private:
    // Only the backend is set, so the device talks to the fixture's shared emulated bus.
    static DeviceOptions Options(std::shared_ptr<emu::EmulatedHidBus> bus) {
        DeviceOptions options;
        options.backend = std::move(bus);
        return options;
    }
    std::mutex mutex_;
};

class AudioLightTargetsTest : public ::testing::Test {
protected:
    // Every device made here shares the fixture's one emulated bus.
    std::shared_ptr<RecordingDevice> Make(int kind) {
        return std::make_shared<RecordingDevice>(kind, bus);
    }
    // Sets only kind, visibility and device; every other field keeps SelectorEntry's default.
    static SelectorEntry Entry(int kind, std::shared_ptr<CTavrenixUSBDevice> device,
                               bool visible = true) {
        SelectorEntry e;
        e.kind = kind;
        e.visible = visible;
        e.device = std::move(device);
        return e;
    }

    std::shared_ptr<emu::EmulatedHidBus> bus = std::make_shared<emu::EmulatedHidBus>();
};

TEST_F(AudioLightTargetsTest, ShownKeyboardsEachOnceWhateverTheirLink) {
    const auto cable = Make(kDeviceKindKeyboard);
    const auto receiver = Make(kKeyboardReceiverKind);
    const auto hidden = Make(kDeviceKindKeyboard);
    const auto mouse = Make(kDeviceKindMouse);
    // Only the shown keyboard and receiver entries that carry a device should become targets. The
    // cable keyboard is listed twice, as keyboard and as receiver, yet must get each value once.
    const std::vector<SelectorEntry> entries{
        Entry(kDeviceKindMouse, mouse),         Entry(kDeviceKindKeyboard, cable),
        Entry(kKeyboardReceiverKind, cable),  // the same keyboard behind its receiver too
        Entry(kKeyboardReceiverKind, receiver), Entry(kDeviceKindKeyboard, hidden, false),
        Entry(kDeviceKindKeyboard, nullptr),
    };
    CAudioLightHub hub;
    hub.SetTargets(AudioLightTargets(entries));
    // Three records of 500 values each end as one spectrum of 25 values of 125 per keyboard. The
    // hub's handed count of 2 matches the two distinct keyboards.
    for (int i = 0; i < 3; ++i) {
        hub.OnSpectrumRecord(Values(500, 2000));
    }
    // Three ambient values arrive at each keyboard padded with zeros to six.
    hub.OnAmbientRecord(Values{7, 8, 9});
    EXPECT_EQ(hub.Statistics().spectraHanded, 2u);
    EXPECT_EQ(cable->spectra, std::vector<Values>{Values(25, 125)});
    EXPECT_EQ(receiver->spectra, cable->spectra);
    EXPECT_EQ(cable->colours, (std::vector<Values>{{7, 8, 9, 0, 0, 0}}));
    EXPECT_EQ(receiver->colours, cable->colours);
    EXPECT_TRUE(hidden->spectra.empty());
    EXPECT_TRUE(mouse->spectra.empty() && mouse->colours.empty());
}

TEST_F(AudioLightTargetsTest, AKeyboardGoneIsSkippedNotKeptAlive) {
    auto keyboard = Make(kDeviceKindKeyboard);
    // The weak pointer shows whether the targets kept the keyboard alive.
    std::weak_ptr<RecordingDevice> watch = keyboard;
    std::vector<std::shared_ptr<IAudioLightTarget>> targets =
        AudioLightTargets({Entry(kDeviceKindKeyboard, keyboard)});
    ASSERT_EQ(targets.size(), 1u);
    // Dropping the test's only owning pointer must free the device, so the target cannot own it.
    keyboard.reset();
    EXPECT_TRUE(watch.expired());
    const Values values(25, 1);
    // Calls on a target whose keyboard is gone must return without doing anything.
    targets[0]->SetAudioSpectrum(values);
    targets[0]->SetAudioColour(values);
}

}  // namespace
}  // namespace q417
