/*
 * Models the headset's HID side. OutputReport counts each output report by the path it came on,
 * hands it to Apply, and logs it in a bounded deque. Apply checks a 17-byte light report and
 * writes one colour channel of seven lights into its target's state. It also tracks which
 * registers were written, so it can count complete frames. The readers and ViewOf return that
 * state per target, in kHeadsetTargets order. FactoryReset, which the constructor runs, clears it
 * all and restores the power bytes.
 */
#include "emulator/HeadsetFirmware.h"

namespace q417::emu {
namespace {

// Byte positions of a light report.
constexpr std::size_t kTargetByte = 1;
constexpr std::size_t kRegisterByte = 2;
constexpr std::size_t kReservedByte = 3;
constexpr std::size_t kDataByte = 4;
constexpr std::size_t kLightsPerRegister = 7;

// Linear search; the index returned is the slot in targets_, so the order of kHeadsetTargets
// decides which Target each id uses.
std::optional<std::size_t> TargetIndex(uint8_t target) {
    for (std::size_t i = 0; i < kHeadsetTargets.size(); ++i) {
        if (kHeadsetTargets[i] == target) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

HeadsetFirmware::HeadsetFirmware() {
    FactoryReset();
}

void HeadsetFirmware::FactoryReset() {
    targets_ = {};
    power_ = {100, 0, 0, 0, 0, 0};  // on the cable's power
    counts_ = {};
    recent_.clear();
    ResetSessionState();
}

HeadsetFirmware::Target* HeadsetFirmware::FindTarget(uint8_t target) {
    const std::optional<std::size_t> i = TargetIndex(target);
    return i ? &targets_[*i] : nullptr;
}

const HeadsetFirmware::Target* HeadsetFirmware::FindTarget(uint8_t target) const {
    const std::optional<std::size_t> i = TargetIndex(target);
    return i ? &targets_[*i] : nullptr;
}

std::optional<HeadsetLights> HeadsetFirmware::Lights(uint8_t target) const {
    const Target* t = FindTarget(target);
    return t != nullptr ? std::optional<HeadsetLights>(t->lights) : std::nullopt;
}

uint64_t HeadsetFirmware::CompleteFrames(uint8_t target) const {
    const Target* t = FindTarget(target);
    return t != nullptr ? t->completeFrames : 0;
}

std::vector<HeadsetReport> HeadsetFirmware::RecentReports() const {
    return {recent_.begin(), recent_.end()};
}

void HeadsetFirmware::OutputReport(std::size_t /*interfaceIndex*/, std::size_t /*collectionIndex*/,
                                   std::span<const uint8_t> report, OutputPath path) {
    // Counted before Apply, so a refused report shows both in its path's total and in refused.
    ++(path == OutputPath::SetReport ? counts_.setReports : counts_.interruptWrites);
    const bool applied = Apply(report);
    if (!applied) {
        ++counts_.refused;
    }
    recent_.push_back({path, applied, std::vector<uint8_t>(report.begin(), report.end())});
    // Keeps at most kHeadsetReportLogSize entries by dropping the oldest.
    if (recent_.size() > kHeadsetReportLogSize) {
        recent_.pop_front();
    }
}

// One light report into its target's lights; false (and nothing changed) when the report is not
// one the headset knows.
bool HeadsetFirmware::Apply(std::span<const uint8_t> report) {
    if (report.size() != kHeadsetLightReportBytes || report[0] != kHeadsetLightReportId ||
        report[kReservedByte] != 0) {
        return false;
    }
    Target* target = FindTarget(report[kTargetByte]);
    // Unsigned subtraction makes a register below 0xAA wrap to a huge value, so the single >=
    // check rejects both ends.
    const unsigned reg = report[kRegisterByte] - unsigned{kHeadsetFirstRegister};
    if (target == nullptr || reg >= kHeadsetRegisterCount) {
        return false;
    }
    // 0xAA-0xAC: red, green, blue of lights 0-6; 0xAD-0xAF: the same of lights 7-12.
    const std::size_t channel = reg % 3;
    // Example: register 0xAE gives reg 4, channel 4 % 3 = 1 (green), first light 7.
    const std::size_t first = reg < 3 ? 0 : kLightsPerRegister;
    // For registers 0xAD-0xAF the bound stops at light 12, so the seventh data byte is ignored.
    for (std::size_t i = 0; i < kLightsPerRegister && first + i < kHeadsetLightCount; ++i) {
        target->lights[first + i][channel] = report[kDataByte + i];
    }
    target->registersSeen = static_cast<uint8_t>(target->registersSeen | (1u << reg));
    // Six bits set (0x3F) means every register was written since the last frame. Rewriting one
    // register earlier does not count twice.
    if (target->registersSeen == (1u << kHeadsetRegisterCount) - 1) {
        ++target->completeFrames;
        target->registersSeen = 0;
    }
    return true;
}

HeadsetView ViewOf(const HeadsetFirmware& headset) {
    HeadsetView view;
    for (std::size_t i = 0; i < kHeadsetTargets.size(); ++i) {
        view.lights[i] = headset.Lights(kHeadsetTargets[i]).value_or(HeadsetLights{});
        view.completeFrames[i] = headset.CompleteFrames(kHeadsetTargets[i]);
    }
    view.counts = headset.Counts();
    return view;
}

std::optional<DeviceFirmware::Area> HeadsetFirmware::AreaFor(uint8_t code) {
    if (code == cmd::kReadStatus) {
        return Area{power_};
    }
    return std::nullopt;
}

}  // namespace q417::emu
