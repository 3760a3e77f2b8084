// The mouse pad's record codec against the byte table.
#include <gtest/gtest.h>

#include <numeric>

#include "devices/MousePadRecord.h"

namespace q417 {
namespace {

// Only the code table is filled: the index is the host's effect number and the value is the byte
// the pad stores, so in {20, 21, 27, 23} effect 2 is byte 27.
EffectLists Codes(std::vector<int> codes) {
    EffectLists l;
    l.codes = std::move(codes);
    return l;
}

std::array<std::uint8_t, kMousePadRecordRead> Raw() {
    std::array<std::uint8_t, kMousePadRecordRead> raw{};
    // Fills every byte with a distinct rising value from 0x40, so a byte moved or zeroed by the
    // codec shows up; bytes 0 to 5 are then set by hand.
    std::iota(raw.begin(), raw.end(), std::uint8_t{0x40});
    raw[0] = 3;
    raw[1] = 7;  // ripple
    raw[2] = 2;
    raw[3] = 1;  // speed 3
    raw[4] = 1;
    raw[5] = 0;
    return raw;
}

TEST(MousePadRecordCodec, ReadAndWrittenBackUnchangedIsByteExact) {
    const auto raw = Raw();
    const MousePadRecord read = MousePadRecord::FromRead(raw);
    EXPECT_TRUE(std::equal(read.bytes.begin(), read.bytes.end(), raw.begin()));
    const EffectLists lists = Codes({0, 1, 2, 3, 4, 5, 6, 7, 8});
    // The speed byte maps to host speed 4 minus the byte: byte 1 gives 3 here, byte 0 gives 4 and
    // byte 9 clamps to 0 in the range test.
    const MousePadSummary s = DecodeMousePadRecord(read, 3, lists, MousePadSummary{});
    EXPECT_EQ(s.profile, 3);
    EXPECT_EQ(s.effect, 7);
    EXPECT_EQ(s.brightness, 2);
    EXPECT_EQ(s.speed, 3);
    EXPECT_EQ(s.direction, 1);
    EXPECT_EQ(s.red, raw[6]);
    EXPECT_EQ(s.tail[0], raw[9]);
    EXPECT_EQ(s.tail[11], raw[20]);
    // Encoding the unchanged summary over the record it was read from gives that record back
    // exactly.
    EXPECT_EQ(EncodeMousePadRecord(s, lists, read), read);
    // Bytes() exposes the summary's own values, so its byte 3 is speed 3 rather than the stored
    // byte 1.
    EXPECT_EQ(s.Bytes()[3], 3) << "the summary holds the host's speed";
}

TEST(MousePadRecordCodec, EffectCodesThroughTheList) {
    const MousePadRecord read = MousePadRecord::FromRead(Raw());
    const EffectLists lists = Codes({20, 21, 27, 23});  // index 2 has code 27
    MousePadSummary previous;
    previous.effect = 1;
    // Code 7 is not in the list: the effect stays as it was.
    EXPECT_EQ(DecodeMousePadRecord(read, 0, lists, previous).effect, 1);
    MousePadRecord withCode = read;
    withCode.bytes[1] = 27;
    EXPECT_EQ(DecodeMousePadRecord(withCode, 0, lists, previous).effect, 2);

    MousePadSummary s = DecodeMousePadRecord(read, 0, lists, previous);
    s.effect = 2;
    EXPECT_EQ(EncodeMousePadRecord(s, lists, read).bytes[1], 27);
    s.effect = 6;  // an effect of the pad that this list lacks
    // Effects with no entry in the list, like 6 here and the user effect 9 below, go out as the
    // list's first code, 20.
    EXPECT_EQ(EncodeMousePadRecord(s, lists, read).bytes[1], 20);
    s.effect = 9;  // a user effect
    EXPECT_EQ(EncodeMousePadRecord(s, lists, read).bytes[1], 20);
    s.effect = 3;
    // With an empty list the code read, 7, goes back untouched whatever the summary's effect.
    EXPECT_EQ(EncodeMousePadRecord(s, EffectLists{}, read).bytes[1], 7) << "kept as read";
}

TEST(MousePadRecordCodec, SpeedAndBrightnessStayInRange) {
    MousePadRecord r = MousePadRecord::FromRead(Raw());
    // Brightness 200 decodes as 4 and speed byte 9 as 0, so out-of-range bytes are clamped rather
    // than used as indexes.
    r.bytes[2] = 200;
    r.bytes[3] = 0;
    const EffectLists lists = Codes({0, 1, 2, 3, 4, 5, 6, 7, 8});
    MousePadSummary s = DecodeMousePadRecord(r, 0, lists, {});
    EXPECT_EQ(s.brightness, 4);
    EXPECT_EQ(s.speed, 4);  // byte 3 of 0
    r.bytes[3] = 9;
    EXPECT_EQ(DecodeMousePadRecord(r, 0, lists, {}).speed, 0);
    s.speed = 4;
    s.brightness = 7;
    const MousePadRecord out = EncodeMousePadRecord(s, lists, r);
    // Encoding clamps as well: speed 4 is stored as 0 and brightness 7 as 4.
    EXPECT_EQ(out.bytes[3], 0);
    EXPECT_EQ(out.bytes[2], 4);
    s.speed = 0;
    // Speed 0 is stored as 4, the reverse of decoding byte 0 as speed 4.
    EXPECT_EQ(EncodeMousePadRecord(s, lists, r).bytes[3], 4);
}

}  // namespace
}  // namespace q417
