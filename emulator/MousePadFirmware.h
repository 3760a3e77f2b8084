#pragma once
// Firmware model of the lit mouse pad (0x7201, cable only): an information block with no keys,
// the current profile number and six 34-byte records at a stride of 33 (of which the host keeps
// the first 21: effect, brightness, 4 - speed, direction, multi-colour, colour, the rest as
// read), and its power status. It has no key tables, pages, macros or light stream: those
// commands are refused.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/DeviceFirmware.h"
#include "emulator/StrideRecords.h"

namespace q417::emu {

inline constexpr std::size_t kPadInfoSize = 34;
inline constexpr std::size_t kPadStatusSize = 6;
inline constexpr uint8_t kPadEffectCount = 9;  // device codes 0-8
inline constexpr uint8_t kPadLightCount = 15;
inline constexpr uint16_t kPadFirmwareVersion = 0x0102;

// Names of the pad's own buttons.
inline constexpr std::string_view kPadModeButton = "mode";
inline constexpr std::string_view kPadProfileButton = "profile";

class MousePadFirmware : public DeviceFirmware {
public:
    MousePadFirmware();  // factory state

    std::string_view Kind() const override { return "pad"; }
    void FactoryReset() override;
    // "mode": the next effect code (0-8, wrapping) in the current record; "profile": the next
    // profile. Both announce 0x0401.
    std::vector<std::string> Buttons() const override;
    std::vector<uint16_t> PressButton(std::string_view button) override;

    std::span<uint8_t, kPadInfoSize> Info() { return info_; }
    std::span<uint8_t, kStrideMemorySize> Memory() { return memory_; }
    std::span<uint8_t, kPadStatusSize> PowerStatus() { return power_; }
    uint8_t CurrentProfile() const { return memory_[0]; }
    std::span<uint8_t> Record(std::size_t p) { return StrideRecord(memory_, p); }
    bool SelectProfile(uint8_t profile);

protected:
    std::optional<Area> AreaFor(uint8_t code) override;

private:
    std::array<uint8_t, kPadInfoSize> info_{};
    std::array<uint8_t, kStrideMemorySize> memory_{};
    std::array<uint8_t, kPadStatusSize> power_{};
};

}  // namespace q417::emu
