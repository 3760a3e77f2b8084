/*
 * Checks CSha256 against known digests, then against itself when the same message is fed in random
 * pieces, then through Sha256OfFile on a file on disk. HashOf is the one-shot reference: a single
 * Update followed by FinalHex. The split test reuses one CSha256 across rounds without recreating
 * it, so it also depends on FinalHex leaving the object ready to start a new message.
 */
#include "online/Sha256.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace q417 {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
    // Reinterprets the characters as bytes in place; the span is valid only as long as the text it
    // views.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string HashOf(std::string_view text) {
    CSha256 sha;
    sha.Update(Bytes(text));
    return sha.FinalHex();
}

TEST(Sha256Test, StandardVectors) {
    EXPECT_EQ(HashOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HashOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(HashOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(HashOf("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnop"
                     "jklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    EXPECT_EQ(HashOf(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Lengths around the padding boundaries (55, 56, 63, 64 bytes) fed in random pieces must give
// the one-shot digest, and Final must leave the object ready for a new message.
TEST(Sha256Test, SplitFeedingMatchesOneShot) {
    // A fixed seed makes the messages and piece sizes the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(417);
    for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 128u, 1000u, 4099u}) {
        std::string message(length, '\0');
        for (char& c : message) {
            c = char(random());
        }
        const std::string expected = HashOf(message);
        CSha256 sha;
        for (int round = 0; round < 20; ++round) {
            std::size_t at = 0;
            while (at < message.size()) {
                // Piece sizes range from 0 to 69. That means zero-length updates occur, and pieces
                // cross 64-byte block edges at varying offsets. The min keeps the last piece
                // inside the message.
                std::size_t piece = std::min<std::size_t>(random() % 70, message.size() - at);
                sha.Update(Bytes(std::string_view(message).substr(at, piece)));
                at += piece;
            }
            ASSERT_EQ(sha.FinalHex(), expected) << "length " << length << " round " << round;
        }
    }
}

TEST(Sha256Test, FileDigestAndMissingFile) {
    // mkdtemp replaces the XXXXXX in place, which is why the string's own writable buffer is
    // passed.
    std::string folder = (std::filesystem::temp_directory_path() / "q417-sha-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string file = folder + "/data";
    // 200000 'x' bytes plus "tail" gives 200004 bytes. Its end differs from the rest, so a digest
    // of a shortened read would not match.
    std::string content(200000, 'x');
    content += "tail";
    std::ofstream(file, std::ios::binary) << content;
    EXPECT_EQ(Sha256OfFile(file), HashOf(content));
    // A file that cannot be opened yields nullopt rather than a digest of nothing.
    EXPECT_EQ(Sha256OfFile(folder + "/missing"), std::nullopt);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace q417
