#pragma once
// Which device entry a q417ctl command acts on: --device SEL (an entry number from `status`,
// counted from 1, or mouse|keyboard|pad|headset), else the first shown entry of the kind the
// command needs. The kind's shown entry that is selected in the device selector comes first.
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliContext.h"

namespace q417 {
class CTavrenixUSBDevice;
struct SelectorEntry;
}  // namespace q417

namespace q417::cli {

class CliSession;

inline constexpr int kSelectExitUsage = 2;
inline constexpr int kSelectExitNoDevice = 3;

// Without --device: the selected entry (any of the command's kinds), else the first shown one.
inline constexpr int kSelectedEntry = -1;

// The kinds commands work on (device kinds of the device base: 2 mouse, 1 keyboard, 3 pad,
// 7 headset).
inline constexpr std::array<int, 1> kMouseOnly{2};
inline constexpr std::array<int, 1> kKeyboardOnly{1};
inline constexpr std::array<int, 2> kKeyKinds{2, 1};
inline constexpr std::array<int, 4> kAllKinds{2, 1, 3, 7};
inline constexpr std::array<int, 1> kHeadsetOnly{7};
inline constexpr std::array<int, 4> kLightKinds{2, 1, 3, 7};

// nullopt for text that is neither a number from 1 nor one of the kind words.
std::optional<DeviceSelector> ParseDeviceSelector(std::string_view text);

// "mouse", "keyboard", "mouse pad", "headset" (the receiver kinds as their device's).
std::string KindWord(int kind);
// The device kind an entry stands for (a receiver's entry counts as its device's kind).
int EntryDeviceKind(int entryKind);

struct SelectedDevice {
    CliSession* session = nullptr;
    int entry = -1;
    int kind = 0;
    std::string name;
    std::shared_ptr<CTavrenixUSBDevice> device;
    // Set when nothing was chosen: the exit code (the reason is printed).
    std::optional<int> code;
};

// The pure choice over a copy of the entries. `error` gets the reason and the exit code when
// nothing fits; `kinds` are the device kinds the command works on.
std::optional<int> ChooseEntry(const std::vector<SelectorEntry>& entries,
                               const std::optional<DeviceSelector>& selector,
                               std::span<const int> kinds, int defaultKind,
                               const std::string& command, std::string* error, int* exitCode);

// Starts the session, waits for the devices to settle and chooses. With requireDevice false a
// command that can work without a device (macro, profile files) gets no code when none is
// there and no --device was given.
SelectedDevice SelectDevice(CliContext& ctx, const std::string& command, std::span<const int> kinds,
                            int defaultKind, bool requireDevice = true);

}  // namespace q417::cli
