// The headset through the host's transport stack: its interface and collections, the light
// reports sent as SET_REPORT that assemble each target's 13 lights, the reports it refuses, its
// commands, and the bus keeping SET_REPORTs apart from interrupt writes.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "EmuTestUtil.h"
#include "emulator/DemoBus.h"
#include "emulator/HeadsetFirmware.h"
#include "transport/CHidInterface.h"
#include "transport/HidReportDescriptor.h"

namespace q417::emu {
namespace {

using test::ConsumerPath;
using test::MakeFrame;
using test::OpenPath;
using test::Transact;
using test::VendorPath;

using Data = std::array<uint8_t, 7>;

// Builds one light report, zero-filled to kHeadsetLightReportBytes: byte 0 is the report id, byte
// 1 the target, byte 2 the register, and bytes 4-10 the seven data bytes. Byte 3 stays 0, because
// the headset refuses a report with it set (see the refusal test).
std::vector<uint8_t> LightReport(uint8_t target, uint8_t reg, const Data& data) {
    std::vector<uint8_t> r(kHeadsetLightReportBytes, 0);
    r[0] = kHeadsetLightReportId;
    r[1] = target;
    r[2] = reg;
    std::copy(data.begin(), data.end(), r.begin() + 4);
    return r;
}

// Lights with a colour each, and the twelve reports of one frame in the host's order: per
// channel, both halves of 0x22, then of 0x44.
struct TwoTargets {
    std::array<HeadsetLights, 2> lights{};
    std::vector<std::vector<uint8_t>> reports;
};

// Target t's light i gets red 0x10t+i, green 0x40+0x10t+i and blue 0x80+0x10t+i, so target 1's
// light 12 is {0x1C, 0x5C, 0x9C}. Every colour differs, so a byte landing on the wrong light or
// channel shows up in a comparison.
TwoTargets MakeFrameReports() {
    TwoTargets f;
    for (std::size_t t = 0; t < 2; ++t) {
        for (std::size_t i = 0; i < kHeadsetLightCount; ++i) {
            f.lights[t][i] = {static_cast<uint8_t>(0x10 * t + i),
                              static_cast<uint8_t>(0x40 + 0x10 * t + i),
                              static_cast<uint8_t>(0x80 + 0x10 * t + i)};
        }
    }
    // Channel is the outer loop, then target, then half, which gives 3 × 2 × 2 = 12 reports. The
    // tests that send "all but the last" depend on this order.
    for (std::size_t channel = 0; channel < 3; ++channel) {
        for (std::size_t t = 0; t < 2; ++t) {
            for (std::size_t half = 0; half < 2; ++half) {
                Data data{};
                for (std::size_t i = 0; i < 7; ++i) {
                    // The lower half carries lights 0-6 and the upper half lights 7-13. Index 13
                    // is one past the last of the 13 lights.
                    const std::size_t light = half * 7 + i;
                    // Byte 10 of the upper half names no light: whatever it carries is ignored.
                    data[i] = light < kHeadsetLightCount ? f.lights[t][light][channel] : 0xEE;
                }
                // The channel and half pick one of six registers: red lower 0xAA, green lower
                // 0xAB, blue lower 0xAC, red upper 0xAD, and so on up to blue upper 0xAF.
                const auto reg = static_cast<uint8_t>(0xAA + channel + 3 * half);
                f.reports.push_back(LightReport(kHeadsetTargets[t], reg, data));
            }
        }
    }
    return f;
}

class HeadsetTest : public ::testing::Test {
protected:
    // Each test starts with a freshly plugged headset whose vendor collection is open through hid,
    // with the latency set to zero.
    void SetUp() override {
        headset = bus->Plug(kHeadsetProductId);
        ASSERT_NE(headset, kNoDevice);
        ASSERT_TRUE(bus->SetLatency(headset, std::chrono::microseconds(0)));
        ASSERT_TRUE(hid.Open(VendorPath(*bus, headset), true, true, true, false));
    }
    // Returned by value, so a view taken earlier does not follow later reports. The tests call it
    // again after each batch.
    HeadsetView View() { return *HeadsetViewOf(*bus); }

    // bus is declared before hid, so it is already built when hid{bus} is initialised.
    std::shared_ptr<EmulatedHidBus> bus = std::make_shared<EmulatedHidBus>();
    DeviceId headset = kNoDevice;
    CHidInterface hid{bus};
};

// The consumer collection is the notification path. The vendor collection carries output reports 4
// and 0xFF. TakesOutput accepts report 0xFF only at its exact 17 bytes, which is why a 16-byte
// light report is refused before it reaches the headset.
TEST(HeadsetDescriptor, ConsumerAndVendorCollectionsWithTheLightOutputReport) {
    const InterfaceLayout& iface = HeadsetLayout().interfaces[0];
    EXPECT_EQ(iface.number, 3);
    std::string error;
    auto info = ParseHidReportDescriptor(iface.descriptor, &error);
    ASSERT_TRUE(info) << error;
    ASSERT_EQ(info->collections.size(), 2u);
    ASSERT_EQ(iface.collections.size(), 2u);
    const HidPreparsed& consumer = *info->collections[0];
    EXPECT_EQ(consumer.Caps().usagePage, 0x000C);
    EXPECT_EQ(consumer.Caps().usage, 0x0001);
    EXPECT_EQ(iface.collections[0].role, CollectionRole::Notification);

    const HidPreparsed& vendor = *info->collections[1];
    EXPECT_EQ(vendor.Caps().usagePage, 0xFF1C);
    EXPECT_EQ(vendor.Caps().usage, 0x0092);
    EXPECT_EQ(vendor.ReportIds(HidReportType::Output), (std::vector<uint8_t>{4, 0xFF}));
    EXPECT_EQ(vendor.ReportByteLength(HidReportType::Output, 0xFF), 17);
    EXPECT_EQ(vendor.ReportByteLength(HidReportType::Output, 4), 64);
    EXPECT_EQ(vendor.ReportByteLength(HidReportType::Input, 4), 64);
    EXPECT_TRUE(iface.collections[1].TakesOutput(0xFF, 17));
    EXPECT_FALSE(iface.collections[1].TakesOutput(0xFF, 16));
}

TEST(HeadsetDescriptor, PathsNameInterfaceThreeAndTheChipMakersVendor) {
    EmulatedHidBus bus;
    const DeviceId headset = bus.Plug(kHeadsetProductId);
    ASSERT_NE(headset, kNoDevice);
    // A headset product id has no receiver form, so plugging one as a receiver yields no device.
    EXPECT_EQ(bus.PlugReceiver(kHeadsetProductId, true, bus.MainHeadset()), kNoDevice);
    const std::string vendor = VendorPath(bus, headset);
    EXPECT_EQ(vendor.rfind("emu#vid_5b2e&pid_7301&mi_03&col02#", 0), 0u) << vendor;
    EXPECT_EQ(ConsumerPath(bus, headset).rfind("emu#vid_5b2e&pid_7301&mi_03&col01#", 0), 0u);

    // CHidInterface takes a shared_ptr. The no-op deleter lets it use this stack-owned bus without
    // ever deleting it.
    auto shared = std::shared_ptr<EmulatedHidBus>(&bus, [](EmulatedHidBus*) {});
    CHidInterface hid(shared);
    ASSERT_TRUE(hid.Open(vendor, true, true, true, false));
    EXPECT_EQ(hid.InterfaceNumber(), 3u);
    EXPECT_EQ(hid.CollectionNumber(), 2u);
    EXPECT_EQ(hid.Attributes().vendorId, kHeadsetVendorId);
    EXPECT_EQ(hid.Attributes().productId, kHeadsetProductId);
}

TEST_F(HeadsetTest, SixRegisterReportsPerTargetAssembleItsThirteenLights) {
    const TwoTargets frame = MakeFrameReports();
    ASSERT_EQ(frame.reports.size(), 12u);
    // All but the last report (blue of 0x44's lights 7-12): 0x22 is complete, 0x44 is not.
    for (std::size_t i = 0; i + 1 < frame.reports.size(); ++i) {
        ASSERT_TRUE(hid.SetOutputReport(frame.reports[i])) << i;
    }
    HeadsetView view = View();
    EXPECT_EQ(view.lights[0], frame.lights[0]);
    EXPECT_EQ(view.completeFrames[0], 1u);
    EXPECT_EQ(view.completeFrames[1], 0u);
    EXPECT_EQ(view.lights[1][6], frame.lights[1][6]);
    // The blue is 0 because a freshly plugged headset's lights start at zero.
    EXPECT_EQ(view.lights[1][7][2], 0);  // its blue has not come yet
    EXPECT_EQ(view.lights[1][7][1], frame.lights[1][7][1]);

    ASSERT_TRUE(hid.SetOutputReport(frame.reports.back()));
    view = View();
    EXPECT_EQ(view.lights[1], frame.lights[1]);
    EXPECT_EQ(view.completeFrames[1], 1u);
    // Twelve reports, all sent with SetOutputReport: none of them are interrupt writes, and none
    // are refused.
    EXPECT_EQ(view.counts.setReports, 12u);
    EXPECT_EQ(view.counts.interruptWrites, 0u);
    EXPECT_EQ(view.counts.refused, 0u);

    // One register written again changes only its channel of its lights; the frame is not
    // complete again until the other five registers follow.
    const Data red{1, 2, 3, 4, 5, 6, 7};
    // Register 0xAA of 0x22 is red of lights 0-6, so only want[0] of those seven lights changes.
    // The complete-frame count stays at 1.
    ASSERT_TRUE(hid.SetOutputReport(LightReport(0x22, 0xAA, red)));
    view = View();
    for (std::size_t i = 0; i < kHeadsetLightCount; ++i) {
        HeadsetColour want = frame.lights[0][i];
        if (i < 7) {
            want[0] = red[i];
        }
        EXPECT_EQ(view.lights[0][i], want) << i;
    }
    EXPECT_EQ(view.completeFrames[0], 1u);
}

TEST_F(HeadsetTest, ReportsTheHeadsetDoesNotKnowChangeNoLight) {
    const TwoTargets frame = MakeFrameReports();
    for (const auto& r : frame.reports) {
        ASSERT_TRUE(hid.SetOutputReport(r));
    }
    const Data data{9, 9, 9, 9, 9, 9, 9};
    // Taken by the collection, refused by the headset: an unknown target or register, byte 3
    // set. They count as received, and as refused.
    std::vector<uint8_t> reserved = LightReport(0x22, 0xAB, data);
    reserved[3] = 1;
    // Target 0x33 is not one of the two targets, while 0xB0 and 0xA9 lie just outside 0xAA-0xAF.
    // Each is still a well-formed 17-byte report, so the collection takes it and SetOutputReport
    // returns true.
    for (const auto& r : {LightReport(0x33, 0xAA, data), LightReport(0x22, 0xB0, data),
                          LightReport(0x44, 0xA9, data), reserved}) {
        EXPECT_TRUE(hid.SetOutputReport(r));
    }
    // Not an output report of the collection: refused on the way, the headset never sees it.
    std::vector<uint8_t> shortReport = LightReport(0x22, 0xAA, data);
    shortReport.pop_back();
    EXPECT_FALSE(hid.SetOutputReport(shortReport));

    const HeadsetView view = View();
    EXPECT_EQ(view.lights[0], frame.lights[0]);
    EXPECT_EQ(view.lights[1], frame.lights[1]);
    // 12 frame reports plus 4 refused ones. The short report never reached the headset, so it is
    // not counted.
    EXPECT_EQ(view.counts.setReports, 16u);
    EXPECT_EQ(view.counts.refused, 4u);
    const std::vector<OutputReportLogEntry> log = bus->OutputReportLog(headset);
    // The bus log also records the short report that the collection refused, which gives 12 + 4 +
    // 1 = 17 entries, the last one being 16 bytes long.
    ASSERT_EQ(log.size(), 17u);
    EXPECT_TRUE(log.back().refused);
    EXPECT_EQ(log.back().bytes.size(), 16u);
}

TEST_F(HeadsetTest, SetReportsAreLoggedApartFromInterruptWrites) {
    const Data data{1, 2, 3, 4, 5, 6, 7};
    uint32_t transferred = 0;
    ASSERT_TRUE(hid.SetOutputReport(LightReport(0x22, 0xAA, data)));
    // The same light report, sent to the interrupt endpoint, is still applied to the lights, but
    // it is counted as an interrupt write.
    ASSERT_TRUE(hid.WriteReport(LightReport(0x44, 0xAB, data), &transferred, 1000));
    EXPECT_EQ(transferred, 17u);
    // A command frame written to the interrupt endpoint is a frame, not an output report here.
    ASSERT_TRUE(hid.WriteReport(MakeFrame(cmd::kBegin), &transferred, 1000));

    // Taking the log empties it, as the check after it shows. The headset's own counters are not
    // reset by this.
    const std::vector<OutputReportLogEntry> log = bus->TakeOutputReportLog(headset);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, OutputPath::SetReport);
    EXPECT_EQ(log[0].bytes, LightReport(0x22, 0xAA, data));
    // These are indices into the layout: interface 0 is the only interface, and collection 1 is
    // the vendor collection.
    EXPECT_EQ(log[0].interfaceIndex, 0u);
    EXPECT_EQ(log[0].collectionIndex, 1u);
    EXPECT_EQ(log[1].path, OutputPath::Interrupt);
    EXPECT_FALSE(log[1].refused);
    EXPECT_TRUE(bus->OutputReportLog(headset).empty());
    const std::vector<CommandLogEntry> commands = bus->CommandLog(headset);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].code, cmd::kBegin);

    const HeadsetView view = View();
    EXPECT_EQ(view.counts.setReports, 1u);
    EXPECT_EQ(view.counts.interruptWrites, 1u);
    EXPECT_EQ(view.lights[0][0][0], 1);
    // Register 0xAB is green of 0x44's lower half, so data[6] = 7 lands on light 6's green.
    EXPECT_EQ(view.lights[1][6][1], 7);

    // The log keeps the newest reports only.
    for (std::size_t i = 0; i < kOutputReportLogSize + 3; ++i) {
        // {i} fills only data[0], which is report byte 4. After N+3 reports, the three oldest are
        // dropped, so the front entry is the one with i = 3.
        ASSERT_TRUE(hid.SetOutputReport(LightReport(0x22, 0xAC, {static_cast<uint8_t>(i)})));
    }
    const std::vector<OutputReportLogEntry> kept = bus->OutputReportLog(headset);
    ASSERT_EQ(kept.size(), kOutputReportLogSize);
    EXPECT_EQ(kept.front().bytes[4], 3);
    // The earlier SetReport is still counted, because taking the log did not reset the counter.
    EXPECT_EQ(View().counts.setReports, 1u + kOutputReportLogSize + 3);
}

TEST_F(HeadsetTest, AnswersBeginEndAndItsSixByteStatusAndRefusesTheRest) {
    auto dev = OpenPath(*bus, VendorPath(*bus, headset));
    ASSERT_NE(dev, nullptr);
    for (uint8_t code : {cmd::kBegin, cmd::kEnd}) {
        auto r = Transact(*dev, MakeFrame(code));
        ASSERT_TRUE(r) << int(code);
        // A reply echoes the command code in byte 3 and carries its status in byte 7.
        EXPECT_EQ((*r)[3], code);
        EXPECT_EQ((*r)[7], kStatusOk);
    }
    auto status = Transact(*dev, MakeFrame(cmd::kReadStatus, 6, 0));
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)[4], 6);
    EXPECT_EQ((*status)[7], kStatusOk);
    // The six status bytes start at reply byte 8. The 16-bit checksum in bytes 1-2 is
    // little-endian.
    EXPECT_EQ(std::vector<uint8_t>(status->begin() + 8, status->begin() + 14),
              (std::vector<uint8_t>{100, 0, 0, 0, 0, 0}));
    EXPECT_EQ((*status)[1] | ((*status)[2] << 8), SumChecksum(*status));
    // Offset 1 with length 6 would reach past the six status bytes, so the request fails.
    auto beyond = Transact(*dev, MakeFrame(cmd::kReadStatus, 6, 1));
    ASSERT_TRUE(beyond);
    EXPECT_EQ((*beyond)[7], kStatusFailed);
    // Only begin, end and the status read are answered. Every other command is refused, even with
    // a plain length and offset.
    for (uint8_t code : {cmd::kReadInfo, cmd::kReadMemory, cmd::kWriteMemory, cmd::kReadKeyTable,
                         cmd::kStreamLight}) {
        auto r = Transact(*dev, MakeFrame(code, 4, 0));
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[7], kStatusFailed) << "code " << int(code);
    }
    bool ended = false;
    bus->WithFirmware<HeadsetFirmware>(
        headset, [&](HeadsetFirmware& f) { ended = f.TransactionsEnded() == 1; });
    EXPECT_TRUE(ended);
}

// This test drives the firmware directly, without the bus: five rounds of the twelve reports make
// sixty reports.
TEST(HeadsetFirmware, KeepsTheRecentReportsOnlyAndAFactoryResetClearsAll) {
    HeadsetFirmware f;
    const TwoTargets frame = MakeFrameReports();
    for (int round = 0; round < 5; ++round) {
        for (const auto& r : frame.reports) {
            f.OutputReport(0, 1, r, OutputPath::SetReport);
        }
    }
    const std::vector<HeadsetReport> recent = f.RecentReports();
    // Only the most recent kHeadsetReportLogSize reports are kept, and the newest one comes last.
    ASSERT_EQ(recent.size(), kHeadsetReportLogSize);
    EXPECT_EQ(recent.back().bytes, frame.reports.back());
    EXPECT_TRUE(recent.back().applied);
    // Each round of twelve reports completes 0x22 once, giving 5. An unknown target has no lights
    // at all, rather than dark ones.
    EXPECT_EQ(f.CompleteFrames(0x22), 5u);
    EXPECT_FALSE(f.Lights(0x33).has_value());

    // A factory reset clears the lights to zero, the complete-frame counts, the counters and the
    // report log.
    f.FactoryReset();
    EXPECT_EQ(f.Lights(0x22), HeadsetLights{});
    EXPECT_EQ(f.CompleteFrames(0x44), 0u);
    EXPECT_EQ(f.Counts().setReports, 0u);
    EXPECT_TRUE(f.RecentReports().empty());
}

}  // namespace
}  // namespace q417::emu
