#pragma once
// Firmware model of the USB headset (0x5B2E:0x7301, cable only). Its audio settings go through
// the audio chip's own library, not through this interface; over HID it opens and ends
// transactions, answers its 6-byte power status (0x1A) and takes its lights as output reports
// 0xFF of 17 bytes: byte 1 the target (0x22, 0x44: the two sides), byte 2 the register, byte 3 0,
// bytes 4-10 one channel of seven lights. Registers 0xAA, 0xAB and 0xAC carry red, green and
// blue of lights 0-6, registers 0xAD, 0xAE and 0xAF those of lights 7-12 (byte 10 names no light
// there). Each register write shows at once; a target has a complete frame once all six of its
// registers were written. Everything else is refused: no information block, memory or keys.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "emulator/Descriptors.h"
#include "emulator/DeviceFirmware.h"

namespace q417::emu {

inline constexpr std::size_t kHeadsetStatusSize = 6;
inline constexpr std::size_t kHeadsetLightCount = 13;
inline constexpr std::array<uint8_t, 2> kHeadsetTargets = {0x22, 0x44};
inline constexpr uint8_t kHeadsetFirstRegister = 0xAA;  // 0xAA..0xAF
inline constexpr std::size_t kHeadsetRegisterCount = 6;
// The recent light reports kept for a look: the last four frames of both targets.
inline constexpr std::size_t kHeadsetReportLogSize = 48;

using HeadsetColour = std::array<uint8_t, 3>;  // red, green, blue
using HeadsetLights = std::array<HeadsetColour, kHeadsetLightCount>;

// Output reports the headset received, by the way they came.
struct HeadsetReportCounts {
    uint64_t setReports = 0;       // SET_REPORT requests (HidD_SetOutputReport)
    uint64_t interruptWrites = 0;  // written to the interrupt endpoint
    uint64_t refused = 0;          // of both: not a light report the headset knows
};

struct HeadsetReport {
    OutputPath path = OutputPath::SetReport;
    bool applied = false;
    std::vector<uint8_t> bytes;
};

class HeadsetFirmware : public DeviceFirmware {
public:
    HeadsetFirmware();  // factory state: lights off, nothing received

    std::string_view Kind() const override { return "headset"; }
    void FactoryReset() override;
    void OutputReport(std::size_t interfaceIndex, std::size_t collectionIndex,
                      std::span<const uint8_t> report, OutputPath path) override;

    // The lights of a target as its register writes left them; nullopt for an unknown target.
    std::optional<HeadsetLights> Lights(uint8_t target) const;
    // How often all six registers of the target were written (each register at least once
    // since the previous complete frame).
    uint64_t CompleteFrames(uint8_t target) const;
    const HeadsetReportCounts& Counts() const { return counts_; }
    // The last kHeadsetReportLogSize light reports, oldest first.
    std::vector<HeadsetReport> RecentReports() const;
    std::span<uint8_t, kHeadsetStatusSize> PowerStatus() { return power_; }

protected:
    std::optional<Area> AreaFor(uint8_t code) override;

private:
    struct Target {
        HeadsetLights lights{};
        uint8_t registersSeen = 0;  // bit per register since the last complete frame
        uint64_t completeFrames = 0;
    };
    Target* FindTarget(uint8_t target);
    const Target* FindTarget(uint8_t target) const;
    bool Apply(std::span<const uint8_t> report);

    std::array<Target, kHeadsetTargets.size()> targets_{};
    std::array<uint8_t, kHeadsetStatusSize> power_{};
    HeadsetReportCounts counts_;
    std::deque<HeadsetReport> recent_;
};

// The headset's lights as an observer sees them: per target (kHeadsetTargets order) the lights
// and the complete frames, and the reports received.
struct HeadsetView {
    std::array<HeadsetLights, kHeadsetTargets.size()> lights{};
    std::array<uint64_t, kHeadsetTargets.size()> completeFrames{};
    HeadsetReportCounts counts;
};
HeadsetView ViewOf(const HeadsetFirmware& headset);

}  // namespace q417::emu
