// The demo's identification rows against the demo's devices: a detection pass over everything the
// demo can plug puts every command and notification collection into a slot of its kind and role,
// and nothing else into any slot.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "EmuTestUtil.h"
#include "emulator/DemoBus.h"
#include "transport/DetectionPass.h"
#include "transport/IdentificationTable.h"

namespace q417::emu {
namespace {

struct Expected {
    uint16_t kind;
    uint16_t role;
};

TEST(DemoRows, EveryDemoInterfaceTakesTheRowOfItsKindAndRole) {
    auto bus = MakeDemoBus();
    // Everything in the catalogue, so that the keyboard's receiver and 0x7103 are seen too.
    for (const PlugOption& option : bus->Catalogue()) {
        if (bus->FindPlugged(option.productId) == kNoDevice) {
            ASSERT_NE(bus->Plug(option.productId), kNoDevice) << option.productId;
        }
    }
    CInterfaceSlotList slots;
    std::string error;
    ASSERT_TRUE(slots.AppendRowsFromFile(
        std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/" + kDemoRowsFile, &error))
        << error;
    ASSERT_EQ(slots.Size(), kBuiltInRowCount + 8);

    const std::map<uint16_t, uint16_t> kindOf = {
        {kWiredMouseProductId, kKindMouseCable},
        {kReceiverProductId, kKindMouseReceiver},
        {kReceiver2ProductId, kKindMouseReceiver},
        {kWiredKeyboardProductId, kKindKeyboardCable},
        {kKeyboardReceiverProductId, kKindKeyboardReceiver},
        {kMousePadProductId, kKindMousePad},
        {kHeadsetProductId, kKindHeadset},
    };
    std::map<std::string, Expected> expected;
    for (const PluggedDevice& d : bus->Plugged()) {
        const uint16_t kind = kindOf.at(d.productId);
        expected[test::VendorPath(*bus, d.id)] = {kind, kRoleCommand};
        expected[test::ConsumerPath(*bus, d.id)] = {kind, kRoleNotification};
    }
    ASSERT_EQ(expected.size(), 14u);

    CDetectionPass pass(bus);
    const DetectionPassResult result = pass.Run(slots);
    ASSERT_TRUE(result.enumerated);
    EXPECT_TRUE(result.openFailures.empty());
    std::map<std::string, Expected> taken;
    for (std::size_t index : result.takenSlots) {
        const std::optional<DeviceIdentity> slot = slots.Slot(index);
        ASSERT_TRUE(slot);
        taken[slot->path] = {slot->kind, slot->role};
        const bool headset = slot->productId == kHeadsetProductId;
        EXPECT_EQ(slot->vendorId, headset ? kHeadsetVendorId : kEmuVendorId) << slot->path;
    }
    for (const auto& [path, want] : expected) {
        auto it = taken.find(path);
        ASSERT_NE(it, taken.end()) << path << " took no slot";
        EXPECT_EQ(it->second.kind, want.kind) << path;
        EXPECT_EQ(it->second.role, want.role) << path;
    }
    // The pass took the demo's own devices by their appended rows, not by a built-in one.
    EXPECT_EQ(taken.size(), expected.size());

    // The keyboard's two connections are partners, the pad and the headset stand alone.
    const int cable =
        slots.FindRow(kEmuVendorId, kWiredKeyboardProductId, kKindKeyboardCable, kRoleCommand);
    const int radio = slots.FindRow(kEmuVendorId, kKeyboardReceiverProductId, kKindKeyboardReceiver,
                                    kRoleCommand);
    const int pad = slots.FindRow(kEmuVendorId, kMousePadProductId, kKindMousePad, kRoleCommand);
    const int headset =
        slots.FindRow(kHeadsetVendorId, kHeadsetProductId, kKindHeadset, kRoleCommand);
    ASSERT_GE(cable, 0);
    ASSERT_GE(radio, 0);
    ASSERT_GE(pad, 0);
    ASSERT_GE(headset, 0);
    EXPECT_EQ(slots.Row(static_cast<std::size_t>(cable))->partnerIndex, radio);
    EXPECT_EQ(slots.Row(static_cast<std::size_t>(radio))->partnerIndex, cable);
    EXPECT_EQ(slots.Row(static_cast<std::size_t>(pad))->hasPartner, 0);
    EXPECT_EQ(slots.Row(static_cast<std::size_t>(headset))->hasPartner, 0);
}

}  // namespace
}  // namespace q417::emu
