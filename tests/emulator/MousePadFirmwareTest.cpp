// The mouse pad seen through raw frames: no keys, the overlapping records, what it refuses and
// what its two buttons do.
#include <gtest/gtest.h>

#include <vector>

#include "EmuTestUtil.h"
#include "emulator/MousePadFirmware.h"

namespace q417::emu {
namespace {

using test::ConsumerPath;
using test::MakeFrame;
using test::NextCode;
using test::OpenPath;
using test::Transact;
using test::VendorPath;

// The pad is plugged on its own, and plugging a receiver for the same product id and the main
// pad's firmware is refused with kNoDevice. The vendor path must begin with collection col01. In
// every reply the status sits at byte 7 and the payload starts at byte 8.
TEST(MousePadFirmware, CommandsOnItsCollectionsAndWhatItRefuses) {
    EmulatedHidBus bus;
    const DeviceId pad = bus.Plug(kMousePadProductId);
    ASSERT_NE(pad, kNoDevice);
    EXPECT_EQ(bus.PlugReceiver(kMousePadProductId, true, bus.MainPad()), kNoDevice);
    const std::string vendor = VendorPath(bus, pad);
    EXPECT_EQ(vendor.rfind("emu#vid_4a1d&pid_7201&col01#", 0), 0u) << vendor;
    auto dev = OpenPath(bus, vendor);
    ASSERT_NE(dev, nullptr);

    // kReadInfo asks for 34 bytes from offset 0, and payload byte 5 is the key count read by the
    // check below.
    auto info = Transact(*dev, MakeFrame(cmd::kReadInfo, 34, 0));
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[7], kStatusOk);
    EXPECT_EQ((*info)[8 + 5], 0);  // no keys

    // Record 2 at 66: byte 0 is 2, and 34 bytes come back.
    auto rec = Transact(*dev, MakeFrame(cmd::kReadMemory, 34, 66));
    ASSERT_TRUE(rec);
    EXPECT_EQ((*rec)[7], kStatusOk);
    EXPECT_EQ((*rec)[8], 2);
    // Payload byte 1 is the record's effect code, the same byte that Record(p)[1] reads in the
    // next test, so it must lie below kPadEffectCount.
    EXPECT_LT((*rec)[9], kPadEffectCount);
    // A 2-byte read starting at offset 198 lies past the records and is answered with
    // kStatusFailed and no data.
    auto past = Transact(*dev, MakeFrame(cmd::kReadMemory, 2, 198));
    ASSERT_TRUE(past);
    EXPECT_EQ((*past)[7], kStatusFailed);

    // Each of these five commands is refused with kStatusFailed, even with a small length of 3 at
    // offset 0.
    for (uint8_t code : {cmd::kReadKeyTable, cmd::kReadKeyAttributes, cmd::kReadPage,
                         cmd::kStreamLight, cmd::kWriteMacros}) {
        auto r = Transact(*dev, MakeFrame(code, 3, 0));
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[7], kStatusFailed) << "code " << int(code);
    }
    auto status = Transact(*dev, MakeFrame(cmd::kReadStatus, 6, 0));
    ASSERT_TRUE(status);
    // kReadStatus answers with 100 in its first payload byte.
    EXPECT_EQ((*status)[8], 100);
}

TEST(MousePadFirmware, ModeStepsTheCurrentRecordsEffectAndProfileMovesOn) {
    EmulatedHidBus bus;
    const DeviceId pad = bus.Plug(kMousePadProductId);
    auto consumer = OpenPath(bus, ConsumerPath(bus, pad), false);
    ASSERT_NE(consumer, nullptr);
    // Reads byte 1 of record p straight from the firmware object, bypassing the HID frames. If the
    // callback never runs, 0xFF comes back.
    auto effect = [&](std::size_t p) {
        uint8_t e = 0xFF;
        bus.WithFirmware<MousePadFirmware>(pad, [&](MousePadFirmware& f) { e = f.Record(p)[1]; });
        return e;
    };

    // After this press the current record is 1, so the mode press below must step record 1 and
    // leave record 0 as it was.
    EXPECT_EQ(bus.PressButton(pad, kPadProfileButton), 0x0401);
    EXPECT_EQ(NextCode(*consumer), 0x0401);
    const uint8_t before = effect(1);
    const uint8_t zeroBefore = effect(0);
    EXPECT_EQ(bus.PressButton(pad, kPadModeButton), 0x0401);
    EXPECT_EQ(NextCode(*consumer), 0x0401);
    // The effect steps by one modulo 9: 3 becomes 4, and 8 becomes 0.
    EXPECT_EQ(effect(1), (before + 1) % 9);
    EXPECT_EQ(effect(0), zeroBefore);

    // Past code 8 the mode wraps to 0; a code the pad does not know restarts at 0 too.
    bus.WithFirmware<MousePadFirmware>(pad, [](MousePadFirmware& f) { f.Record(1)[1] = 8; });
    bus.PressButton(pad, kPadModeButton);
    EXPECT_EQ(effect(1), 0);
    bus.WithFirmware<MousePadFirmware>(pad, [](MousePadFirmware& f) { f.Record(1)[1] = 0xFE; });
    bus.PressButton(pad, kPadModeButton);
    EXPECT_EQ(effect(1), 0);
    // A button name the pad does not have gives no code at all.
    EXPECT_FALSE(bus.PressButton(pad, "winlock"));
}

}  // namespace
}  // namespace q417::emu
