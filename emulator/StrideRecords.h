#pragma once
// The memory layout the keyboard and the mouse pad share: the current profile number at offset 0
// and six 34-byte profile records at a stride of 33, so a record's last byte is the next one's
// first and profile 0's first byte is the current profile number.
#include <cstddef>
#include <cstdint>
#include <span>

namespace q417::emu {

inline constexpr std::size_t kStrideProfileCount = 6;
inline constexpr std::size_t kStrideRecordStride = 33;
inline constexpr std::size_t kStrideRecordSize = 34;
inline constexpr std::size_t kStrideMemorySize =
    (kStrideProfileCount - 1) * kStrideRecordStride + kStrideRecordSize;

// Record p of such a memory; empty for a profile out of range.
inline std::span<uint8_t> StrideRecord(std::span<uint8_t, kStrideMemorySize> memory,
                                       std::size_t p) {
    if (p >= kStrideProfileCount) {
        return {};
    }
    return memory.subspan(p * kStrideRecordStride, kStrideRecordSize);
}

}  // namespace q417::emu
