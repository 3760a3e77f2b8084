/*
 * Builds the pad's factory state and its button behaviour over the shared stride layout. Record(p)
 * is a 34-byte view of memory_ at 33p, so a record's last byte is also the next record's first,
 * and memory_ byte 0 is the current profile. PressButton edits that memory in place and asks the
 * host to reread it. AreaFor exposes only the information block, the memory and the power status,
 * and refuses every other code.
 */
#include "emulator/MousePadFirmware.h"

namespace q417::emu {
namespace {

// Effect code per profile (the pad's code is the effect's index in its list; 5 is not used).
constexpr std::array<uint8_t, kStrideProfileCount> kProfileEffects = {0, 7, 2, 3, 1, 6};
constexpr std::array<std::array<uint8_t, 3>, kStrideProfileCount> kProfileColours = {{
    {0x00, 0xC0, 0xFF},
    {0xFF, 0x40, 0x00},
    {0x40, 0xFF, 0x40},
    {0xFF, 0xFF, 0xFF},
    {0xA0, 0x00, 0xFF},
    {0xFF, 0x00, 0x60},
}};

}  // namespace

MousePadFirmware::MousePadFirmware() {
    FactoryReset();
}

void MousePadFirmware::FactoryReset() {
    info_.fill(0);
    StoreU16(info_, 0, kPadFirmwareVersion);
    info_[2] = 0x03;  // device class: mouse pad
    info_[3] = static_cast<uint8_t>(kStrideProfileCount);
    // info_[4] is also left zero by the fill above.
    info_[5] = 0;  // no keys
    info_[16] = kPadLightCount;

    memory_.fill(0);
    for (std::size_t p = 0; p < kStrideProfileCount; ++p) {
        std::span<uint8_t> rec = Record(p);
        rec[0] = static_cast<uint8_t>(p);
        rec[1] = kProfileEffects[p];
        rec[2] = 4;  // brightness
        rec[3] = 2;  // 4 - speed
        rec[4] = 0;  // direction
        rec[5] = 1;  // multi-colour
        rec[6] = kProfileColours[p][0];
        rec[7] = kProfileColours[p][1];
        rec[8] = kProfileColours[p][2];
        // Bytes the host keeps as read carry a pattern, so a host that loses them shows.
        for (std::size_t b = 9; b <= 32; ++b) {
            rec[b] = static_cast<uint8_t>(0x50 + b);
        }
    }
    power_ = {100, 0, 0, 0, 0, 0};
    ResetSessionState();
}

bool MousePadFirmware::SelectProfile(uint8_t profile) {
    if (profile >= kStrideProfileCount) {
        return false;
    }
    memory_[0] = profile;
    return true;
}

std::vector<std::string> MousePadFirmware::Buttons() const {
    return {std::string(kPadModeButton), std::string(kPadProfileButton)};
}

std::vector<uint16_t> MousePadFirmware::PressButton(std::string_view button) {
    const uint8_t p = CurrentProfile();
    if (p >= kStrideProfileCount) {
        return {};
    }
    if (button == kPadModeButton) {
        // A reference into memory_, so the change lands in the record itself.
        uint8_t& effect = Record(p)[1];
        // Wraps from 8 to 0; a stored code of 9 or more, written by the host, also restarts at 0.
        effect = static_cast<uint8_t>(effect + 1 < kPadEffectCount ? effect + 1 : 0);
        return {note::kReread};
    }
    if (button == kPadProfileButton) {
        // Wraps from profile 5 back to 0.
        SelectProfile(static_cast<uint8_t>((p + 1) % kStrideProfileCount));
        return {note::kReread};
    }
    return {};
}

// Only these four codes have an area, and each read/write pair shares memory_.
std::optional<DeviceFirmware::Area> MousePadFirmware::AreaFor(uint8_t code) {
    switch (code) {
        case cmd::kReadInfo:
            return Area{info_};
        case cmd::kReadMemory:
            return Area{memory_};
        case cmd::kWriteMemory:
            return Area{memory_, true};
        case cmd::kReadStatus:
            return Area{power_};
        default:
            return std::nullopt;
    }
}

}  // namespace q417::emu
