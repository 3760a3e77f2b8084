/*
 * Builds the mouse's factory state and serves it to the command interpreter. FactoryReset fills
 * every array, and the constructor runs it. AreaFor gives the interpreter the array behind each
 * command code and marks whether it can be written. Configuration memory holds six 80-byte profile
 * records at multiples of 96. Its byte 0 is both profile 0's first byte and the current profile
 * number that SelectProfile, ActiveDpiStage and PressButton read. A host write to that memory can
 * leave byte 0 out of range, so each method that reads it checks the profile first.
 */
#include "emulator/MouseFirmware.h"

#include <algorithm>

namespace q417::emu {
namespace {

// Colour triple used only by the two colour tables below.
struct Rgb {
    uint8_t r, g, b;
};

// Factory DPI stages and their colours, the same in every profile.
constexpr std::array<uint16_t, kDpiStageCount> kFactoryDpi = {400, 800, 1600, 3200, 6400, 12800};
constexpr std::array<Rgb, kDpiStageCount> kStageColours = {
    Rgb{0xFF, 0x00, 0x00}, Rgb{0x00, 0xFF, 0x00}, Rgb{0x00, 0x00, 0xFF},
    Rgb{0xFF, 0xFF, 0x00}, Rgb{0x00, 0xFF, 0xFF}, Rgb{0xFF, 0x00, 0xFF}};
// Fixed light colour per profile, so a profile switch is visible on the device.
constexpr std::array<Rgb, kProfileCount> kProfileColours = {
    Rgb{0xFF, 0x40, 0x00}, Rgb{0x00, 0x80, 0xFF}, Rgb{0x40, 0xFF, 0x40},
    Rgb{0xFF, 0xFF, 0xFF}, Rgb{0xA0, 0x00, 0xFF}, Rgb{0xFF, 0x00, 0x60}};

// Factory function codes of the mouse buttons (type, param1, param2): left, right, middle,
// back, forward, DPI up, DPI down, DPI cycle, fire key, profile cycle, scroll.
constexpr std::array<std::array<uint8_t, 3>, kMouseKeyCount> kFactoryKeys = {{
    {0x10, 0x01, 0x00},
    {0x10, 0x04, 0x00},
    {0x10, 0x02, 0x00},
    {0x10, 0x08, 0x00},
    {0x10, 0x10, 0x00},
    {0x13, 0x03, 0x00},
    {0x13, 0x01, 0x00},
    {0x13, 0x02, 0x00},
    {0xA0, 0x1B, 0x00},
    {0x16, 0x90, 0x01},
    {0x14, 0x78, 0x02},
}};

}  // namespace

MouseFirmware::MouseFirmware() {
    FactoryReset();
}

void MouseFirmware::FactoryReset() {
    // Bytes not set below, such as 8 and 17 onward, stay zero.
    info_.fill(0);
    StoreU16(info_, 0, kFirmwareVersion);
    info_[2] = 0x02;  // device class: mouse
    info_[3] = static_cast<uint8_t>(kProfileCount);
    info_[4] = static_cast<uint8_t>(kDpiStageCount);
    info_[5] = kMouseKeyCount;
    info_[6] = kMacroMemoryUnits;
    info_[7] = 0;  // which notice the host shows after reading the block
    StoreU16(info_, 9, kSensorModel);
    info_[11] = kDpiStep;
    StoreU16(info_, 12, kHighestDpi);
    StoreU16(info_, 14, kLowestDpi);
    info_[16] = 15;  // light entries of the mouse's effect list

    memory_.fill(0);
    // Record p spans p x 96 to p x 96 + 79, so profile 2 fills bytes 192-271, and bytes 80-95 of
    // each stride stay zero.
    for (std::size_t p = 0; p < kProfileCount; ++p) {
        std::span<uint8_t> rec(memory_.data() + p * kProfileStride, kProfileRecordSize);
        rec[0] = static_cast<uint8_t>(p);  // profile 0's byte 0 is the current profile number, 0
        rec[1] = 1;                        // light effect: colour cycle
        rec[2] = 3;                        // brightness 0-4
        rec[3] = 2;                        // 4 - speed
        rec[4] = 1;                        // forward
        rec[5] = 1;                        // multi-colour
        rec[6] = kProfileColours[p].r;
        rec[7] = kProfileColours[p].g;
        rec[8] = kProfileColours[p].b;
        rec[kRecordPollingRate] = 3;
        // Stage 1 starts active, so each profile begins at the 800 DPI entry of kFactoryDpi.
        rec[kRecordActiveStage] = 1;
        // Stage s sits at 14 + 9s, so stage 5 ends at byte 68, inside the 80-byte record.
        for (std::size_t s = 0; s < kDpiStageCount; ++s) {
            std::span<uint8_t> stage =
                rec.subspan(kRecordFirstStage + s * kDpiStageSize, kDpiStageSize);
            // A non-zero first byte marks the stage enabled. PressButton skips stages whose first
            // byte is zero, so the factory cycle visits all six.
            stage[0] = 1;
            stage[1] = 0;
            // Both 16-bit fields hold the same encoded value: 1600 DPI is stored as (1600 - 50) /
            // 50 = 31.
            StoreU16(stage, 2, EncodeDpi(kFactoryDpi[s]));
            StoreU16(stage, 4, EncodeDpi(kFactoryDpi[s]));
            stage[6] = kStageColours[s].r;
            stage[7] = kStageColours[s].g;
            stage[8] = kStageColours[s].b;
        }
    }

    keyTable_.fill(0);
    for (std::size_t k = 0; k < kFactoryKeys.size(); ++k) {
        // Key k takes bytes 3k to 3k + 2, so the 11 keys fill bytes 0-32 and the rest of the bank
        // stays zero.
        std::copy(kFactoryKeys[k].begin(), kFactoryKeys[k].end(), keyTable_.begin() + 3 * k);
    }
    keyTable2_.fill(0);
    // Entries past the 11 keys stay 0xFF, and the first 11 hold their own key index.
    keyAttributes_.fill(0xFF);
    for (uint8_t k = 0; k < kMouseKeyCount; ++k) {
        keyAttributes_[k] = k;
    }
    pages_.fill(0);
    lightStream_.fill(0);
    macros_.fill(0);
    recoil_.fill(0);
    power_ = {85, 0, 0, 0, 0, 0};  // 85 %, running on battery
    // Runs last, after every area has its factory contents.
    ResetSessionState();
}

// Returns the active stage byte from the current profile's record, without checking that the
// stored stage is below six.
uint8_t MouseFirmware::ActiveDpiStage() const {
    uint8_t p = CurrentProfile();
    if (p >= kProfileCount) {
        return 0;
    }
    return memory_[p * kProfileStride + kRecordActiveStage];
}

// Writes only byte 0, and leaves every record untouched, profile 0's included.
bool MouseFirmware::SelectProfile(uint8_t profile) {
    if (profile >= kProfileCount) {
        return false;
    }
    memory_[0] = profile;
    return true;
}

// Sets the stage whether or not it is enabled; only PressButton skips disabled stages.
bool MouseFirmware::SelectDpiStage(uint8_t stage) {
    uint8_t p = CurrentProfile();
    if (stage >= kDpiStageCount || p >= kProfileCount) {
        return false;
    }
    memory_[p * kProfileStride + kRecordActiveStage] = stage;
    return true;
}

std::vector<std::string> MouseFirmware::Buttons() const {
    return {std::string(kMouseDpiButton), std::string(kMouseProfileButton)};
}

std::vector<uint16_t> MouseFirmware::PressButton(std::string_view button) {
    const uint8_t p = CurrentProfile();
    if (p >= kProfileCount) {
        return {};
    }
    if (button == kMouseProfileButton) {
        // Wraps after the last profile, so from 5 the next is 0.
        const auto next = static_cast<uint8_t>((p + 1) % kProfileCount);
        SelectProfile(next);
        return {static_cast<uint16_t>(note::kProfile | next)};
    }
    if (button != kMouseDpiButton) {
        return {};
    }
    // The button passes over the stages switched off in the record.
    const std::size_t record = p * kProfileStride;
    const uint8_t active = memory_[record + kRecordActiveStage];
    // Steps run from 1 to 6, so the active stage itself is tried last. With active 1, stage 2 off
    // and stage 3 on, the press selects 3 and announces note::kDpiStage | 0x30 | p. If no stage is
    // enabled, nothing changes and the list is empty.
    for (std::size_t step = 1; step <= kDpiStageCount; ++step) {
        const auto next = static_cast<uint8_t>((active + step) % kDpiStageCount);
        if (memory_[record + kRecordFirstStage + next * kDpiStageSize] != 0) {
            SelectDpiStage(next);
            return {static_cast<uint16_t>(note::kDpiStage | (next << 4) | p)};
        }
    }
    return {};
}

// The read and write codes for one area share one array, so a write shows in later reads. The
// information block, power status and key attributes can only be read, and any other code gets
// nullopt.
std::optional<DeviceFirmware::Area> MouseFirmware::AreaFor(uint8_t code) {
    switch (code) {
        case cmd::kReadInfo:
            return Area{info_};
        case cmd::kReadMemory:
            return Area{memory_};
        case cmd::kWriteMemory:
            return Area{memory_, true};
        case cmd::kReadKeyTable:
        case cmd::kReadKeyTableBank:  // only bank 0 exists: bank x 512 + offset stays below 512
            return Area{keyTable_};
        case cmd::kWriteKeyTable:
            return Area{keyTable_, true};
        case cmd::kWriteKeyTable2:
            return Area{keyTable2_, true};
        case cmd::kReadPage:
            return Area{pages_};
        case cmd::kWritePage:
            return Area{pages_, true};
        case cmd::kStreamLight:
            return Area{lightStream_, true};
        case cmd::kWriteMacros:
            return Area{macros_, true};
        case cmd::kWriteRecoil:
            return Area{recoil_, true};
        case cmd::kReadStatus:
            return Area{power_};
        case cmd::kReadKeyAttributes:
            return Area{keyAttributes_};
        default:
            return std::nullopt;
    }
}

}  // namespace q417::emu
