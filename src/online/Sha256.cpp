/*
 * Computes SHA-256 digests incrementally. Update takes bytes in pieces of any length, holds a
 * partial 64-byte block in buffer_, and compresses each full block through Block into the
 * eight-word state h_. Final pads the message, compresses the last one or two blocks, returns 32
 * bytes and resets the object for another message. FinalHex spells that digest out in lowercase
 * hex, and Sha256OfFile streams a file through one CSha256 in 64 KiB reads.
 */
#include "online/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace q417 {

namespace {

// Block adds entry i in round i, one entry for each of the 64 rounds.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The state every message starts from; the constructor and Final's reset both copy it into h_.
constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Callers pass n from 2 to 25, so neither shift reaches 32 bits.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

}  // namespace

CSha256::CSha256() : h_(kInitial) {}

// Words are built byte by byte, most significant first, so p needs no alignment.
void CSha256::Block(const std::uint8_t* p) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
        w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 |
               std::uint32_t(p[4 * i + 2]) << 8 | std::uint32_t(p[4 * i + 3]);
    }
    // Expands the 16 message words to 64, each built from four earlier words.
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
    std::uint32_t e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
        std::uint32_t ch = (e & f) ^ (~e & g);
        std::uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
        std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
        std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        std::uint32_t t2 = s0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Unsigned wraparound keeps each sum modulo 2^32.
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

void CSha256::Update(std::span<const std::uint8_t> data) {
    length_ += data.size();
    std::size_t at = 0;
    // First a waiting partial block is topped up. Example: used_ 60 and 10 new bytes: 4 bytes
    // complete and compress it, and the other 6 start a new block with used_ 6.
    if (used_ > 0) {
        std::size_t take = std::min(data.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, data.data(), take);
        used_ += take;
        at = take;
        if (used_ < buffer_.size()) {
            return;
        }
        Block(buffer_.data());
        used_ = 0;
    }
    // Full blocks are compressed straight from the caller's data, without a copy.
    for (; data.size() - at >= 64; at += 64) {
        Block(data.data() + at);
    }
    if (at < data.size()) {
        std::memcpy(buffer_.data(), data.data() + at, data.size() - at);
        used_ = data.size() - at;
    }
}

std::array<std::uint8_t, 32> CSha256::Final() {
    const std::uint64_t bits = length_ * 8;
    // used_ is below 64 here, so the 0x80 byte fits. If more than 56 bytes are then used, the
    // length no longer fits and an extra zero-filled block is compressed first. Example: used_ 60
    // becomes 61.
    buffer_[used_++] = 0x80;
    if (used_ > 56) {
        std::memset(buffer_.data() + used_, 0, buffer_.size() - used_);
        Block(buffer_.data());
        used_ = 0;
    }
    std::memset(buffer_.data() + used_, 0, 56 - used_);
    // The bit length fills the last 8 bytes, most significant byte first.
    for (int i = 0; i < 8; ++i) {
        buffer_[56 + i] = std::uint8_t(bits >> (56 - 8 * i));
    }
    Block(buffer_.data());
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = std::uint8_t(h_[i] >> 24);
        digest[4 * i + 1] = std::uint8_t(h_[i] >> 16);
        digest[4 * i + 2] = std::uint8_t(h_[i] >> 8);
        digest[4 * i + 3] = std::uint8_t(h_[i]);
    }
    // Ready for another message.
    h_ = kInitial;
    buffer_.fill(0);
    used_ = 0;
    length_ = 0;
    return digest;
}

std::string CSha256::FinalHex() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    // Each byte gives two characters, high nibble first, so the text is always 64 characters.
    for (std::uint8_t byte : Final()) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0f]);
    }
    return text;
}

// Returns nullopt when the open or any read fails; an empty file hashes as the empty message.
std::optional<std::string> Sha256OfFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    CSha256 sha;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A read interrupted by a signal is retried, not treated as a failure.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        sha.Update(std::span(chunk.data(), std::size_t(n)));
    }
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return sha.FinalHex();
}

}  // namespace q417
