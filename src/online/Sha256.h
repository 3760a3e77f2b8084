#pragma once
// SHA-256 (FIPS 180-4), to check downloaded installers against the hash the server announces.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace q417 {

class CSha256 {
public:
    CSha256();
    void Update(std::span<const std::uint8_t> data);
    std::array<std::uint8_t, 32> Final();
    // Lower-case hex of Final().
    std::string FinalHex();

private:
    void Block(const std::uint8_t* p);
    std::array<std::uint32_t, 8> h_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;
};

// The hex digest of a file's bytes; nullopt when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace q417
