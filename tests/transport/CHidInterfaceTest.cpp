/*
 * Tests CHidInterface over two kinds of backend: small in-test backends that return a fixed path
 * list or hand out device objects recording every output report, and HidrawBackend run against a
 * SysfsFixture whose device nodes are FIFOs fed by the test. The fake backends cover the path
 * cursor and the two routes an output report can take. The fixture cases cover open, capability
 * data and its reset on Close, per-collection read filtering, leading zeros for unnumbered
 * reports, and writes. Close is also checked against blocked reads and an in-flight SET_REPORT,
 * and Close and Reopen are raced against reading and writing threads.
 */
#include "transport/CHidInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/HidrawBackend.h"
#include "transport/SysfsFixture.h"

namespace q417 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A backend that returns a fixed list, to check what CHidInterface does with it.
class ListBackend : public IHidBackend {
public:
    // Handed back exactly as stored, empty strings included, so any dropping of blank entries seen
    // in the test is CHidInterface's doing.
    std::vector<std::string> list;
    // Becomes EnumeratePaths' return value while the list is still copied out, so a failed
    // enumeration that nonetheless filled the vector can be simulated.
    bool ok = true;
    bool EnumeratePaths(std::vector<std::string>& paths) override {
        paths = list;
        return ok;
    }
    // Every open fails with NotFound and a null device; the path tests never open anything.
    std::unique_ptr<IHidDevice> Open(const std::string&, const HidOpenRequest&, HidOpenError* error,
                                     std::string*) override {
        *error = HidOpenError::NotFound;
        return nullptr;
    }
    std::string Name() const override { return "list"; }
};

TEST(CHidInterfacePaths, EnumerateKeepsOnlyRealPathsAndResetsTheCursor) {
    auto backend = std::make_shared<ListBackend>();
    // More than eight entries, with entries the platform could not fill in between.
    for (int i = 0; i < 20; ++i) {
        // Blank where i % 7 == 3, that is at i = 3, 10 and 17, so 3 of the 20 entries are empty
        // and 17 real paths remain.
        backend->list.push_back(i % 7 == 3 ? std::string() : "p" + std::to_string(i));
    }
    CHidInterface hid(backend);
    // Before the first Enumerate the cursor has nothing to give.
    EXPECT_FALSE(hid.NextPath().has_value());
    ASSERT_TRUE(hid.Enumerate());
    EXPECT_EQ(hid.PathCount(), 17u);
    std::vector<std::string> walked;
    while (auto p = hid.NextPath()) {
        walked.push_back(*p);
    }
    std::vector<std::string> expected;
    for (const auto& p : backend->list) {
        if (!p.empty()) {
            expected.push_back(p);
        }
    }
    EXPECT_EQ(walked, expected);

    // The first walk ran off the end; a new Enumerate must replace the list and put the cursor
    // back on its first entry.
    backend->list = {"a", "b"};
    ASSERT_TRUE(hid.Enumerate());
    EXPECT_EQ(hid.NextPath(), "a");

    backend->ok = false;
    // A failed enumeration must leave no paths behind, although ListBackend still copied its list
    // out.
    EXPECT_FALSE(hid.Enumerate());
    EXPECT_EQ(hid.PathCount(), 0u);
    EXPECT_FALSE(hid.NextPath().has_value());

    backend->ok = true;
    ASSERT_TRUE(hid.Enumerate());
    hid.FreePaths();
    EXPECT_EQ(hid.PathCount(), 0u);
    EXPECT_FALSE(hid.NextPath().has_value());
}

// A collection with the light report of the headset: report 0xFF, 16 data bytes out.
constexpr uint8_t kLightReportDescriptor[] = {
    0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0xFF, 0x09, 0x03, 0x15,
    0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x10, 0x91, 0x02, 0xC0,
};

// One output report as a device object saw it.
struct SentReport {
    // The first output test expects false entries whenever the device has no SET_REPORT of its
    // own, so the base-class default ends up in Write.
    bool setReport = false;  // SetOutputReport, else Write
    std::vector<uint8_t> bytes;
};

// A device object whose backend either has a SET_REPORT of its own or leaves it to the default;
// with `block` set a SET_REPORT waits until the object is cancelled.
class OutputDevice final : public IHidDevice {
public:
    // The record is shared with the backend, so it outlives this object when Close destroys it.
    OutputDevice(bool ownSetReport, bool block, std::shared_ptr<std::vector<SentReport>> sent)
        : ownSetReport_(ownSetReport), block_(block), sent_(std::move(sent)) {}

    HidAttributes Attributes() const override { return {0x5B2E, 0x7301, 0x0100}; }
    std::span<const uint8_t> ReportDescriptor() const override { return kLightReportDescriptor; }
    std::size_t CollectionIndex() const override { return 0; }
    // Reads never produce data; only output reports matter to these tests.
    HidIoResult Read(std::span<uint8_t>, uint32_t) override { return {HidIoStatus::Timeout, 0}; }
    HidIoResult Write(std::span<const uint8_t> report, uint32_t) override {
        std::lock_guard lock(mutex_);
        sent_->push_back({false, {report.begin(), report.end()}});
        return {HidIoStatus::Ok, report.size()};
    }
    HidIoResult SetOutputReport(std::span<const uint8_t> report, uint32_t timeoutMs) override {
        // Without a SET_REPORT of its own the device defers to IHidDevice's default.
        if (!ownSetReport_) {
            return IHidDevice::SetOutputReport(report, timeoutMs);
        }
        std::unique_lock lock(mutex_);
        // Blocking mode records nothing and reports Cancelled, so after a Close the record must
        // stay empty. One condition variable serves two predicates, hence notify_all.
        if (block_) {
            entered_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return cancelled_; });
            return {HidIoStatus::Cancelled, 0};
        }
        sent_->push_back({true, {report.begin(), report.end()}});
        return {HidIoStatus::Ok, report.size()};
    }
    // Setting the flag under the mutex means a SetOutputReport about to wait cannot miss the
    // wake-up.
    void CancelIo() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        cv_.notify_all();
    }
    // Lets the test call Close only once the sender is inside SetOutputReport; otherwise Close
    // could come first and the cancellation would go untested.
    void WaitEntered() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return entered_; });
    }

private:
    const bool ownSetReport_;
    const bool block_;
    std::shared_ptr<std::vector<SentReport>> sent_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool cancelled_ = false;
};

class OutputBackend : public IHidBackend {
public:
    OutputBackend(bool ownSetReport, bool block) : ownSetReport_(ownSetReport), block_(block) {}
    bool EnumeratePaths(std::vector<std::string>& paths) override {
        paths = {"out#vid_5b2e&pid_7301&mi_03&col02#x"};
        return true;
    }
    std::unique_ptr<IHidDevice> Open(const std::string&, const HidOpenRequest&, HidOpenError* error,
                                     std::string*) override {
        *error = HidOpenError::None;
        // Only the newest device is remembered, as a raw pointer that is valid while CHidInterface
        // keeps it open.
        auto device = std::make_unique<OutputDevice>(ownSetReport_, block_, sent);
        last = device.get();
        return device;
    }
    std::string Name() const override { return "output"; }

    // One record shared by every device this backend opens.
    std::shared_ptr<std::vector<SentReport>> sent = std::make_shared<std::vector<SentReport>>();
    OutputDevice* last = nullptr;

private:
    const bool ownSetReport_;
    const bool block_;
};

// 17 bytes, the output length the test expects from the descriptor, with report ID 0xFF first. The
// reg byte tells the calls apart: 0xAA before open, 0xAB while open, 0xAC after Close, so the
// record proves that only 0xAB went out.
std::vector<uint8_t> LightReport(uint8_t reg) {
    std::vector<uint8_t> r(17, 0);
    r[0] = 0xFF;
    r[1] = 0x22;
    r[2] = reg;
    r[4] = 0x10;
    return r;
}

TEST(CHidInterfaceOutputReport, GoesAsSetReportOrThroughTheBackendsWriteAndNeverWhenClosed) {
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "backend with SET_REPORT" : "backend without");
        auto backend = std::make_shared<OutputBackend>(own, false);
        CHidInterface hid(backend);
        EXPECT_FALSE(hid.SetOutputReport(LightReport(0xAA)));  // never opened
        // The first two flags request read and write access, as the later comments on read-only
        // and write-only opens show.
        ASSERT_TRUE(hid.Open("out#vid_5b2e&pid_7301&mi_03&col02#x", false, true, true, false));
        EXPECT_EQ(hid.Caps().outputReportByteLength, 17);
        ASSERT_TRUE(hid.SetOutputReport(LightReport(0xAB)));
        hid.Close();
        EXPECT_FALSE(hid.SetOutputReport(LightReport(0xAC)));
        ASSERT_EQ(backend->sent->size(), 1u);
        EXPECT_EQ(backend->sent->front().setReport, own);
        EXPECT_EQ(backend->sent->front().bytes, LightReport(0xAB));
    }
}

TEST(CHidInterfaceOutputReport, CloseCancelsASetReportInFlightAndWaitsForIt) {
    auto backend = std::make_shared<OutputBackend>(true, true);
    CHidInterface hid(backend);
    ASSERT_TRUE(hid.Open("out#vid_5b2e&pid_7301&mi_03&col02#x", false, true, true, false));
    std::atomic<bool> result{true};
    std::jthread sender([&] { result = hid.SetOutputReport(LightReport(0xAA)); });
    // Close before the transfer starts would only test the closed-object refusal, not cancelling a
    // transfer in flight.
    backend->last->WaitEntered();
    // Close returns only after the transfer let go of the device object.
    hid.Close();
    sender.join();
    EXPECT_FALSE(result);
    // The blocked transfer ended Cancelled and recorded nothing, and SetOutputReport reports that
    // as false.
    EXPECT_TRUE(backend->sent->empty());
}

class CHidInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fx.Ok());
        // hidraw1: composite receiver, interface 1, vendor collection (ID 4) + consumer (ID 3).
        test::FixtureHidNode receiver;
        receiver.number = 1;
        receiver.productId = 0x7102;
        receiver.version = 0x0105;
        receiver.interfaceNumber = 1;
        receiver.numInterfaces = 2;
        receiver.descriptor = test::VendorConsumerDescriptor();
        fx.AddNode(receiver);
        // hidraw2: one unnumbered vendor collection.
        test::FixtureHidNode plain;
        plain.number = 2;
        plain.productId = 0x1234;
        plain.descriptor = test::UnnumberedVendorDescriptor();
        fx.AddNode(plain);
        // Open the injecting end first so read-only opens of the FIFOs see a writer.
        ASSERT_TRUE(fx.OpenInjector(1));
        ASSERT_TRUE(fx.OpenInjector(2));

        std::vector<std::string> paths;
        // The tests rely on this order: hidraw1's vendor and consumer collections, then hidraw2.
        ASSERT_TRUE(backend->EnumeratePaths(paths));
        ASSERT_EQ(paths.size(), 3u);
        vendorPath = paths[0];
        consumerPath = paths[1];
        plainPath = paths[2];
    }

    // A 64-byte report led by ID 4, the vendor collection's report ID in the fixture descriptor.
    static std::vector<uint8_t> VendorReport(uint8_t fill) {
        std::vector<uint8_t> r(64, fill);
        r[0] = 4;
        return r;
    }

    test::SysfsFixture fx;
    std::shared_ptr<HidrawBackend> backend =
        std::make_shared<HidrawBackend>(fx.SysfsRoot(), fx.DevRoot());
    std::string vendorPath, consumerPath, plainPath;
};

TEST_F(CHidInterfaceTest, OpenReadsCapabilitiesAndNumbersFromThePath) {
    CHidInterface hid(backend);
    EXPECT_FALSE(hid.IsOpen());
    ASSERT_TRUE(hid.Open(consumerPath, true, false, true, false)) << hid.LastOpenErrorText();
    EXPECT_TRUE(hid.IsOpen());
    EXPECT_EQ(hid.LastOpenError(), HidOpenError::None);
    EXPECT_EQ(hid.Path(), consumerPath);
    EXPECT_EQ(hid.InterfaceNumber(), 1u);
    // The consumer entry is hidraw1's second collection, and its interface and collection numbers
    // come from the path.
    EXPECT_EQ(hid.CollectionNumber(), 2u);
    EXPECT_EQ(hid.Attributes().vendorId, 0x4A1D);
    EXPECT_EQ(hid.Attributes().productId, 0x7102);
    EXPECT_EQ(hid.Attributes().versionNumber, 0x0105);
    EXPECT_EQ(hid.Caps().usagePage, 0x000C);
    EXPECT_EQ(hid.Caps().usage, 0x0001);
    // Three bytes including the report ID, matching the three-byte consumer report injected later.
    EXPECT_EQ(hid.Caps().inputReportByteLength, 3);
    EXPECT_FALSE(hid.Items(HidReportType::Input).empty());

    // Capability data follows the open: a new path replaces all of it.
    ASSERT_TRUE(hid.Open(plainPath, true, true, true, false));
    EXPECT_EQ(hid.InterfaceNumber(), 0u);
    EXPECT_EQ(hid.CollectionNumber(), 0u);
    EXPECT_EQ(hid.Caps().usagePage, 0xFF00);
    // Eight data bytes plus the leading zero added to unnumbered reports, as the test of that case
    // shows.
    EXPECT_EQ(hid.Caps().inputReportByteLength, 9);

    // Whoever holds the decoding data keeps it after Close.
    auto preparsed = hid.Preparsed();
    hid.Close();
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_EQ(hid.Caps().usagePage, 0);
    EXPECT_EQ(hid.Attributes().vendorId, 0);
    EXPECT_TRUE(hid.Items(HidReportType::Input).empty());
    EXPECT_EQ(hid.Preparsed(), nullptr);
    // The interface's own copy is gone after Close, but the held copy still describes the plain
    // collection.
    ASSERT_NE(preparsed, nullptr);
    EXPECT_EQ(preparsed->Caps().usagePage, 0xFF00);
}

TEST_F(CHidInterfaceTest, FailedOpenLeavesTheObjectClosed) {
    CHidInterface hid(backend);
    ASSERT_TRUE(hid.Open(vendorPath, true, true, true, false));
    // A path the backend never produced, naming a file that exists.
    EXPECT_FALSE(hid.Open("hidraw#vid_4a1d&pid_7101#0003:4A1D:7101.0001#/etc/passwd", true, false,
                          true, false));
    EXPECT_FALSE(hid.IsOpen());
    // A well-formed path naming a real file still fails with NotFound because the backend never
    // listed it.
    EXPECT_EQ(hid.LastOpenError(), HidOpenError::NotFound);
    EXPECT_FALSE(hid.LastOpenErrorText().empty());
    EXPECT_EQ(hid.Caps().usagePage, 0);
    std::array<uint8_t, 64> buf{};
    // Preset to 99 to prove that a failed read writes zero.
    uint32_t transferred = 99;
    EXPECT_FALSE(hid.ReadReport(buf, &transferred, 0));
    EXPECT_EQ(transferred, 0u);
    EXPECT_FALSE(hid.WriteReport(buf, &transferred, 0));
    EXPECT_FALSE(hid.UnpackInputReport(buf));

    // The device was unplugged: Reopen fails cleanly.
    ASSERT_TRUE(hid.Open(vendorPath, true, false, true, false));
    // Removing hidraw1 makes the stored vendor path point at nothing, so Reopen must fail.
    fx.RemoveNode(1);
    EXPECT_FALSE(hid.Reopen());
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_EQ(hid.LastOpenError(), HidOpenError::NotFound);
}

TEST_F(CHidInterfaceTest, ReadsDeliverOnlyTheCollectionsOwnReports) {
    CHidInterface vendor(backend);
    ASSERT_TRUE(vendor.Open(vendorPath, true, false, true, false));
    std::array<uint8_t, 64> buf{};
    uint32_t transferred = 0;

    // Another collection's report first: dropped, and the wait goes on to our report.
    const std::vector<uint8_t> consumerReport = {3, 0xCD, 0x00};
    // Both reports arrive on the same node; the consumer one must be skipped and the read go on to
    // the vendor one.
    ASSERT_TRUE(fx.Inject(1, consumerReport));
    ASSERT_TRUE(fx.Inject(1, VendorReport(0x5A)));
    ASSERT_TRUE(vendor.ReadReport(buf, &transferred, 2000));
    EXPECT_EQ(transferred, 64u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.end()), VendorReport(0x5A));

    // Only foreign reports: the read times out and leaves the buffer alone.
    buf.fill(0xEE);
    ASSERT_TRUE(fx.Inject(1, consumerReport));
    // The 0xEE fill shows that the skipped foreign report was never copied into the buffer.
    EXPECT_FALSE(vendor.ReadReport(buf, &transferred, 30));
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(buf[0], 0xEE);
    vendor.Close();

    CHidInterface consumer(backend);
    ASSERT_TRUE(consumer.Open(consumerPath, true, false, true, false));
    // Reversed order: the consumer reader must skip the vendor report in turn.
    ASSERT_TRUE(fx.Inject(1, VendorReport(0x11)));
    ASSERT_TRUE(fx.Inject(1, consumerReport));
    ASSERT_TRUE(consumer.ReadReport(buf, &transferred, 2000));
    ASSERT_EQ(transferred, 3u);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1], 0xCD);

    // The report decodes into the consumer collection's usage list.
    ASSERT_TRUE(consumer.UnpackInputReport(std::span(buf.data(), transferred)));
    bool found = false;
    for (const auto& item : consumer.Items(HidReportType::Input)) {
        if (item.isButtonData && item.isDataSet) {
            found = found ||
                    std::find(item.usages.begin(), item.usages.end(), 0xCD) != item.usages.end();
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(CHidInterfaceTest, UnnumberedReportsGetALeadingZero) {
    CHidInterface hid(backend);
    ASSERT_TRUE(hid.Open(plainPath, true, false, true, false));
    const std::vector<uint8_t> report = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(fx.Inject(2, report));
    std::array<uint8_t, 9> buf{};
    uint32_t transferred = 0;
    ASSERT_TRUE(hid.ReadReport(buf, &transferred, 2000));
    EXPECT_EQ(transferred, 9u);
    // The eight bytes injected into an unnumbered collection come back as nine, with zero standing
    // in for the report ID.
    EXPECT_EQ(buf, (std::array<uint8_t, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(CHidInterfaceTest, WritePassesTheReportWithItsIdByte) {
    CHidInterface hid(backend);
    ASSERT_TRUE(hid.Open(vendorPath, false, true, true, false));
    std::vector<uint8_t> report = VendorReport(0x42);
    // Differs from the fill so the comparison proves the bytes were passed unchanged.
    report[1] = 0x99;
    uint32_t transferred = 0;
    ASSERT_TRUE(hid.WriteReport(report, &transferred, 1000));
    EXPECT_EQ(transferred, 64u);
    EXPECT_EQ(fx.TakeWritten(1), report);
    // Opened without read access: a read fails at once.
    std::array<uint8_t, 64> buf{};
    // An infinite wait is used so that a read which blocked instead of failing would hang the
    // test.
    EXPECT_FALSE(hid.ReadReport(buf, &transferred, kHidInfinite));
}

TEST_F(CHidInterfaceTest, SetOutputReportIsWrittenWhereTheKernelKnowsNoOutputIoctl) {
    // The fixture's node is a FIFO, which answers HIDIOCSOUTPUT with ENOTTY as an old kernel
    // does: the report goes out by write(), byte for byte, and so does the next one.
    CHidInterface hid(backend);
    ASSERT_TRUE(hid.Open(vendorPath, false, true, true, false));
    const std::vector<uint8_t> first = VendorReport(0x21);
    const std::vector<uint8_t> second = VendorReport(0x22);
    ASSERT_TRUE(hid.SetOutputReport(first));
    EXPECT_EQ(fx.TakeWritten(1), first);
    ASSERT_TRUE(hid.SetOutputReport(second));
    EXPECT_EQ(fx.TakeWritten(1), second);

    // Without write access, or once closed, nothing goes out.
    ASSERT_TRUE(hid.Open(vendorPath, true, false, true, false));
    EXPECT_FALSE(hid.SetOutputReport(first));
    hid.Close();
    EXPECT_FALSE(hid.SetOutputReport(first));
    EXPECT_TRUE(fx.TakeWritten(1).empty());
}

// Runs ReadReport with an infinite time-out on another thread and says when it returned.
struct BlockedReader {
    // The thread starts here, and done, result and returnedAt are declared before thread, so they
    // are initialised before the thread touches them. The jthread joins on destruction.
    explicit BlockedReader(CHidInterface& hid)
        : thread([this, &hid] {
              std::array<uint8_t, 64> buf{};
              uint32_t transferred = 0;
              result = hid.ReadReport(buf, &transferred, kHidInfinite);
              returnedAt = Clock::now();
              done = true;
          }) {}
    std::atomic<bool> done{false};
    // Written by the thread and read only after join.
    bool result = true;
    Clock::time_point returnedAt;
    std::jthread thread;
};

TEST_F(CHidInterfaceTest, CloseWakesAnInfiniteReadAtOnce) {
    CHidInterface hid(backend);
    ASSERT_TRUE(hid.Open(vendorPath, true, true, true, false));
    BlockedReader reader(hid);
    // The sleep makes it likely, not certain, that the reader has blocked before Close.
    std::this_thread::sleep_for(50ms);  // let it block in the read
    ASSERT_FALSE(reader.done);
    const auto closedAt = Clock::now();
    hid.Close();
    reader.thread.join();
    EXPECT_FALSE(reader.result);
    // A read woken only by some later event would exceed this bound.
    EXPECT_LT(reader.returnedAt - closedAt, 50ms);
}

TEST_F(CHidInterfaceTest, ReopenAfterCloseIsNotCancelledByIt) {
    CHidInterface hid(backend);
    ASSERT_TRUE(hid.Open(vendorPath, true, false, true, false));
    {
        BlockedReader reader(hid);
        std::this_thread::sleep_for(20ms);
        hid.Close();
        reader.thread.join();
        EXPECT_FALSE(reader.result);
    }
    ASSERT_TRUE(hid.Reopen());
    // The earlier Close left no signal behind: a read on the new open waits for data and gets it.
    std::array<uint8_t, 64> buf{};
    uint32_t transferred = 0;
    // This read must wait out its 30 ms. Had Close left a pending cancel, the read at 816 would
    // fail despite the injected data.
    EXPECT_FALSE(hid.ReadReport(buf, &transferred, 30));
    ASSERT_TRUE(fx.Inject(1, VendorReport(0x77)));
    ASSERT_TRUE(hid.ReadReport(buf, &transferred, 2000));
    EXPECT_EQ(transferred, 64u);
    EXPECT_EQ(buf[1], 0x77);
}

TEST_F(CHidInterfaceTest, TimeoutAndRemovalEndAReadWithFalse) {
    CHidInterface hid(backend);
    ASSERT_TRUE(hid.Open(vendorPath, true, false, true, false));
    std::array<uint8_t, 64> buf{};
    uint32_t transferred = 5;
    // A zero time-out polls once, and a failure still resets transferred.
    EXPECT_FALSE(hid.ReadReport(buf, &transferred, 0));
    EXPECT_EQ(transferred, 0u);
    EXPECT_FALSE(hid.ReadReport(buf, &transferred, 20));

    // The node goes away under a blocked read (its only writer leaves: a hang-up).
    BlockedReader reader(hid);
    std::this_thread::sleep_for(20ms);
    fx.RemoveNode(1);
    reader.thread.join();
    EXPECT_FALSE(reader.result);
    EXPECT_TRUE(hid.IsOpen());  // closing is the owner's decision
    // After the hang-up even an infinite read returns false instead of blocking.
    EXPECT_FALSE(hid.ReadReport(buf, &transferred, kHidInfinite));
}

TEST_F(CHidInterfaceTest, CloseAndReopenRaceWithReadsAndWrites) {
    CHidInterface hid(backend);
    ASSERT_TRUE(hid.Open(vendorPath, true, true, true, false));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::jthread reader([&] {
        std::array<uint8_t, 64> buf{};
        uint32_t transferred = 0;
        while (!stop) {
            // A failed read may mean the object is closed; yielding keeps the loop from spinning.
            if (!hid.ReadReport(buf, &transferred, 5)) {
                std::this_thread::yield();
            }
            ++reads;
        }
    });
    std::jthread writer([&] {
        const auto report = VendorReport(0x01);
        uint32_t transferred = 0;
        while (!stop) {
            hid.WriteReport(report, &transferred, 5);
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 50; ++i) {
        // Even steps close and odd steps reopen, 25 of each, ending open at i = 49; the Close that
        // follows wakes the reader before the joins.
        if (i % 2 == 0) {
            hid.Close();
        } else {
            EXPECT_TRUE(hid.Reopen()) << hid.LastOpenErrorText();
        }
        (void)hid.Caps();
        (void)hid.Items(HidReportType::Input);
        std::this_thread::sleep_for(1ms);
    }
    stop = true;
    hid.Close();
    reader.join();
    writer.join();
    // Failed reads are counted too, so this only shows that the reader thread got to run.
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace q417
