// The keyboard seen through raw frames: its shuffled key layout, the overlapping records, pages,
// stream and refusals, its buttons, and the same keyboard behind its cable and its receiver.
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

#include "EmuTestUtil.h"
#include "emulator/DemoBus.h"
#include "emulator/KeyboardFirmware.h"

namespace q417::emu {
namespace {

using test::ConsumerPath;
using test::MakeFrame;
using test::NextCode;
using test::OpenPath;
using test::Transact;
using test::VendorPath;

class KeyboardFrames : public ::testing::Test {
protected:
    void SetUp() override {
        id = bus.PlugCable(bus.MainKeyboard());
        ASSERT_NE(id, kNoDevice);
        dev = OpenPath(bus, VendorPath(bus, id));
        ASSERT_NE(dev, nullptr);
    }

    // A chunked read of [offset, offset + length) with one code; empty when a chunk failed.
    std::vector<uint8_t> Read(uint8_t code, uint16_t offset, std::size_t length) {
        std::vector<uint8_t> out;
        for (std::size_t at = 0; at < length; at += kMaxFrameData) {
            const auto n = static_cast<uint8_t>(std::min(kMaxFrameData, length - at));
            auto reply = Transact(*dev, MakeFrame(code, n, static_cast<uint16_t>(offset + at)));
            if (!reply || (*reply)[7] != kStatusOk) {
                return {};
            }
            out.insert(out.end(), reply->begin() + 8, reply->begin() + 8 + n);
        }
        return out;
    }
    uint8_t Status(const Frame& request) {
        auto reply = Transact(*dev, request);
        return reply ? (*reply)[7] : 0x55;
    }
    KeyboardFirmware& Firmware() {
        KeyboardFirmware* k = nullptr;
        bus.WithFirmware<KeyboardFirmware>(bus.MainKeyboard(),
                                           [&](KeyboardFirmware& f) { k = &f; });
        return *k;
    }

    EmulatedHidBus bus;
    DeviceId id = kNoDevice;
    std::unique_ptr<IHidDevice> dev;
};

TEST_F(KeyboardFrames, CarriesTheKeysWithACodeInShuffledPositionsAndLeds) {
    const std::vector<uint8_t> info = Read(cmd::kReadInfo, 0, 34);
    ASSERT_EQ(info.size(), 34u);
    const uint8_t n = info[5];
    ASSERT_EQ(n, 122);
    const std::vector<uint8_t> table = Read(cmd::kReadKeyTable, 0, 3u * n);
    const std::vector<uint8_t> leds = Read(cmd::kReadKeyAttributes, 0, n);
    ASSERT_EQ(table.size(), 3u * n);
    ASSERT_EQ(leds.size(), n);

    // Every key whose factory code is not 20 00 00 sits at exactly one position, and that
    // position is the one the firmware says; the blank code is nowhere.
    std::set<std::size_t> positions;
    std::size_t carried = 0;
    for (std::size_t key = 0; key < kKeyboardLogicalKeys; ++key) {
        const KeyCode code = KeyboardFactoryCode(key);
        std::vector<std::size_t> at;
        for (std::size_t p = 0; p < n; ++p) {
            if (table[3 * p] == code[0] && table[3 * p + 1] == code[1] &&
                table[3 * p + 2] == code[2]) {
                at.push_back(p);
            }
        }
        if (code == KeyCode{0x20, 0x00, 0x00}) {
            EXPECT_TRUE(at.empty()) << "key " << key;
            EXPECT_FALSE(KeyboardFirmware::FactoryPosition(key));
            continue;
        }
        ++carried;
        ASSERT_EQ(at.size(), 1u) << "key " << key;
        EXPECT_EQ(KeyboardFirmware::FactoryPosition(key), at[0]);
        positions.insert(at[0]);
    }
    EXPECT_EQ(carried, n);
    EXPECT_EQ(positions.size(), n);
    // Spot checks of the code table: Esc-like key 0, the Fn key 110, the last coded key 125.
    EXPECT_EQ(KeyboardFactoryCode(0), (KeyCode{0x20, 0x00, 0x29}));
    EXPECT_EQ(KeyboardFactoryCode(15), (KeyCode{0x20, 0x00, 0x48}));
    EXPECT_EQ(KeyboardFactoryCode(110), (KeyCode{0xA0, 0x01, 0x00}));
    EXPECT_EQ(KeyboardFactoryCode(124), (KeyCode{0xD0, 0xA2, 0x05}));
    EXPECT_EQ(KeyboardFactoryCode(125), (KeyCode{0x20, 0x80, 0x00}));

    // The LEDs are a permutation of 0..N-1 that is neither the identity nor the key shuffle.
    std::vector<uint8_t> sorted = leds;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint8_t> all(n);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all);
    std::size_t fixed = 0;
    for (uint8_t p = 0; p < n; ++p) {
        fixed += leds[p] == p ? 1 : 0;
    }
    EXPECT_LT(fixed, 3u);
    EXPECT_NE(KeyboardFirmware::FactoryPosition(0), 0);
}

TEST_F(KeyboardFrames, RecordsOverlapByOneAtAStrideOf33) {
    const std::vector<uint8_t> memory = Read(cmd::kReadMemory, 0, kStrideMemorySize);
    ASSERT_EQ(memory.size(), 199u);
    for (std::size_t p = 0; p < 6; ++p) {
        EXPECT_EQ(memory[33 * p], p) << "byte 0 of record " << p;
        EXPECT_EQ(memory[33 * p + kbrec::kBrightness], 4);
        EXPECT_LE(memory[33 * p + kbrec::kPolling], 4);
        EXPECT_LT(memory[33 * p + kbrec::kCustomGroup], 10);
    }
    // Record 1 written 34 bytes long: its last byte is record 2's first.
    std::vector<uint8_t> rec(memory.begin() + 33, memory.begin() + 67);
    rec[33] = 0x77;
    rec[kbrec::kPolling] = 3;
    ASSERT_EQ(Status(MakeFrame(cmd::kWriteMemory, 34, 33, rec)), kStatusOk);
    EXPECT_EQ(Firmware().Record(2)[0], 0x77);
    EXPECT_EQ(Firmware().Record(1)[kbrec::kPolling], 3);
    EXPECT_EQ(Firmware().Record(0)[kbrec::kPolling], memory[kbrec::kPolling]);
    EXPECT_TRUE(Firmware().Record(6).empty());

    // The last record ends the memory: one byte more is refused and writes nothing.
    EXPECT_EQ(Read(cmd::kReadMemory, 165, 34).size(), 34u);
    EXPECT_EQ(Status(MakeFrame(cmd::kReadMemory, 34, 198)), kStatusFailed);
    const std::vector<uint8_t> far(34, 0xEE);
    EXPECT_EQ(Status(MakeFrame(cmd::kWriteMemory, 34, 166, far)), kStatusFailed);
    EXPECT_NE(Firmware().Memory()[198], 0xEE);
}

TEST_F(KeyboardFrames, PagesKeyTablesStreamAndRefusals) {
    // Page 3, bytes 30-39, by the page number in the offset; page 10 does not exist.
    const std::vector<uint8_t> colours(10, 0xAB);
    ASSERT_EQ(Status(MakeFrame(cmd::kWritePage, 10, 3 * 512 + 30, colours)), kStatusOk);
    EXPECT_EQ(Read(cmd::kReadPage, 3 * 512 + 30, 10), colours);
    EXPECT_EQ(Firmware().Page(3)[30], 0xAB);
    EXPECT_NE(Firmware().Page(2)[30], 0xAB);
    EXPECT_EQ(Status(MakeFrame(cmd::kReadPage, 1, 10 * 512)), kStatusFailed);
    // Factory pages hold one colour per group over every LED.
    EXPECT_EQ(Read(cmd::kReadPage, 1 * 512, 3), (std::vector<uint8_t>{0xFF, 0x00, 0x00}));

    // The key table is 3 N bytes: writable like the mouse's, and no further.
    const std::vector<uint8_t> code{0x20, 0x00, 0x04};
    ASSERT_EQ(Status(MakeFrame(cmd::kWriteKeyTable, 3, 363, code)), kStatusOk);
    EXPECT_EQ(Read(cmd::kReadKeyTable, 363, 3), code);
    EXPECT_EQ(Status(MakeFrame(cmd::kWriteKeyTable, 3, 366, code)), kStatusFailed);
    EXPECT_EQ(Status(MakeFrame(cmd::kReadKeyAttributes, 1, 122)), kStatusFailed);
    ASSERT_EQ(Status(MakeFrame(cmd::kWriteKeyTable2, 3, 0, code)), kStatusOk);
    EXPECT_EQ(Firmware().KeyTable2()[2], 0x04);

    // The light stream keeps what came last, frame by frame.
    const std::vector<uint8_t> stream(56, 0x11);
    ASSERT_EQ(Status(MakeFrame(cmd::kStreamLight, 56, 0, stream)), kStatusOk);
    ASSERT_EQ(Status(MakeFrame(cmd::kStreamLight, 56, 56, stream)), kStatusOk);
    EXPECT_EQ(Firmware().LightStreamFrames(), 2u);
    EXPECT_EQ(Firmware().LightStream()[111], 0x11);

    EXPECT_EQ(Status(MakeFrame(cmd::kEnableLightControl)), kStatusOk);
    EXPECT_TRUE(Firmware().LightControlEnabled());
    EXPECT_EQ(Read(cmd::kReadStatus, 0, 6).size(), 6u);
    const std::vector<uint8_t> macro(56, 0x42);
    EXPECT_EQ(Status(MakeFrame(cmd::kWriteMacros, 56, 8192 - 56, macro)), kStatusOk);
    EXPECT_EQ(Status(MakeFrame(cmd::kWriteMacros, 1, 8192, macro)), kStatusFailed);
    // The keyboard has no recoil memory.
    EXPECT_EQ(Status(MakeFrame(cmd::kWriteRecoil, 1, 0, macro)), kStatusFailed);
}

TEST_F(KeyboardFrames, ButtonsChangeTheCurrentRecordAndAnnounce) {
    auto consumer = OpenPath(bus, ConsumerPath(bus, id), false);
    ASSERT_NE(consumer, nullptr);
    const FirmwareId kb = bus.MainKeyboard();

    EXPECT_EQ(bus.PressButton(kb, kKeyboardProfileButton), 0x1001);
    EXPECT_EQ(NextCode(*consumer), 0x1001);
    EXPECT_EQ(Firmware().CurrentProfile(), 1);

    // The Windows-key lock of profile 1, not of profile 0.
    EXPECT_EQ(bus.PressButton(kb, kKeyboardWinLockButton), 0x0401);
    EXPECT_EQ(NextCode(*consumer), 0x0401);
    EXPECT_EQ(Firmware().Memory()[33 + kbrec::kWinLock], 1);
    EXPECT_EQ(Firmware().Memory()[kbrec::kWinLock], 0);
    bus.PressButton(kb, kKeyboardWinLockButton);
    EXPECT_EQ(NextCode(*consumer), 0x0401);
    EXPECT_EQ(Firmware().Memory()[33 + kbrec::kWinLock], 0);

    // A key: pressed, then released, both announced in that order.
    EXPECT_EQ(bus.PressButtonCodes(kb, "key 64"), (std::vector<uint16_t>{0x0540, 0x0640}));
    EXPECT_EQ(NextCode(*consumer), 0x0540);
    EXPECT_EQ(NextCode(*consumer), 0x0640);
    EXPECT_TRUE(bus.PressButtonCodes(kb, "key 122").empty());  // no such position
    EXPECT_TRUE(bus.PressButtonCodes(kb, "key").empty());
    EXPECT_TRUE(bus.PressButtonCodes(kb, "key 1x").empty());
    EXPECT_TRUE(bus.PressButtonCodes(kb, "dpi").empty());

    // Reset: everything back, profile 0 included.
    Firmware().Page(0)[0] = 0x01;
    EXPECT_EQ(bus.PressButton(kb, kKeyboardResetButton), 0x0402);
    EXPECT_EQ(NextCode(*consumer), 0x0402);
    EXPECT_EQ(Firmware().CurrentProfile(), 0);
    EXPECT_EQ(Firmware().Page(0)[0], 0xFF);
    EXPECT_EQ(NextCode(*consumer, 20), 0);

    // Profiles wrap round after the sixth.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(bus.PressButton(kb, kKeyboardProfileButton), 0x1000 | i);
    }
    EXPECT_EQ(bus.PressButton(kb, kKeyboardProfileButton), 0x1000);
}

TEST_F(KeyboardFrames, KeyDownAndUpAreAnnouncedOnTheirOwnForAnyPosition) {
    auto consumer = OpenPath(bus, ConsumerPath(bus, id), false);
    ASSERT_NE(consumer, nullptr);
    const FirmwareId kb = bus.MainKeyboard();
    EXPECT_EQ(bus.PressButtonCodes(kb, "keydown 64"), (std::vector<uint16_t>{0x0540}));
    EXPECT_EQ(NextCode(*consumer), 0x0540);
    EXPECT_EQ(NextCode(*consumer, 20), 0);  // held: no release yet
    EXPECT_EQ(bus.PressButtonCodes(kb, "keyup 64"), (std::vector<uint16_t>{0x0640}));
    EXPECT_EQ(NextCode(*consumer), 0x0640);
    // Positions the keyboard does not carry are still reported; the host judges them.
    EXPECT_EQ(bus.PressButtonCodes(kb, "keydown 255"), (std::vector<uint16_t>{0x05FF}));
    EXPECT_EQ(bus.PressButtonCodes(kb, "keyup 0"), (std::vector<uint16_t>{0x0600}));
    for (const char* bad : {"keydown 256", "keyup", "keyup ", "keydown -1", "keydown 0x10",
                            "keydown 5 6", "keydownx 5"}) {
        EXPECT_TRUE(bus.PressButtonCodes(kb, bad).empty()) << bad;
    }
    EXPECT_EQ(NextCode(*consumer), 0x05FF);
    EXPECT_EQ(NextCode(*consumer), 0x0600);
    EXPECT_EQ(NextCode(*consumer, 20), 0);
}

// The live colour stream, frame by frame: 3 N bytes in order from offset 0, nothing in between,
// outside transactions. Reached by cable (56-byte chunks) or by its receiver (24-byte chunks,
// signed with the CRC).
class KeyboardStream : public ::testing::Test {
protected:
    void Reach(bool viaReceiver) {
        receiver = viaReceiver;
        id = viaReceiver ? bus.PlugReceiver(kKeyboardReceiverProductId, true)
                         : bus.PlugCable(bus.MainKeyboard());
        ASSERT_NE(id, kNoDevice);
        dev = OpenPath(bus, VendorPath(bus, id));
        ASSERT_NE(dev, nullptr);
        chunk = viaReceiver ? 24 : 56;
    }
    // One frame's bytes, different per seed and per byte.
    static std::vector<uint8_t> Colours(uint8_t seed) {
        std::vector<uint8_t> bytes(kKeyboardFrameSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7);
        }
        return bytes;
    }
    // Sends one chunk of `bytes` at offset; its reply status.
    uint8_t Chunk(const std::vector<uint8_t>& bytes, std::size_t offset, bool intact = true) {
        const std::size_t n = std::min(chunk, bytes.size() - offset);
        Frame f =
            MakeFrame(cmd::kStreamLight, static_cast<uint8_t>(n), static_cast<uint16_t>(offset),
                      std::span<const uint8_t>(bytes).subspan(offset, n));
        if (receiver) {
            StoreFrameCrc(f);
        }
        if (!intact) {
            f[1] ^= 0x5A;
        }
        auto reply = Transact(*dev, f);
        return reply ? (*reply)[7] : 0x55;
    }
    // The chunks of `bytes` from offset `from` to the end.
    void Rest(const std::vector<uint8_t>& bytes, std::size_t from) {
        for (std::size_t at = from; at < bytes.size(); at += chunk) {
            ASSERT_EQ(Chunk(bytes, at), kStatusOk) << "offset " << at;
        }
    }
    void Command(uint8_t code, uint8_t length = 0) {
        ASSERT_TRUE(Transact(*dev, MakeFrame(code, length, 0)));
    }
    KeyboardStreamView View() {
        std::optional<KeyboardStreamView> v = KeyboardStreamOf(bus);
        EXPECT_TRUE(v);
        return v.value_or(KeyboardStreamView{});
    }
    // The LEDs hold exactly these frame bytes, triple by triple.
    void ExpectLeds(const std::vector<uint8_t>& bytes) {
        const KeyboardStreamView v = View();
        ASSERT_EQ(v.leds.size(), kKeyboardKeyCount);
        for (std::size_t led = 0; led < kKeyboardKeyCount; ++led) {
            const std::array<uint8_t, 3> want{bytes[3 * led], bytes[3 * led + 1],
                                              bytes[3 * led + 2]};
            ASSERT_EQ(v.leds[led], want) << "LED " << led;
        }
    }
    void ExpectCounts(uint32_t frames, uint32_t broken) {
        const KeyboardStreamView v = View();
        EXPECT_EQ(v.frames, frames);
        EXPECT_EQ(v.broken, broken);
    }

    EmulatedHidBus bus;
    DeviceId id = kNoDevice;
    std::unique_ptr<IHidDevice> dev;
    bool receiver = false;
    std::size_t chunk = 56;
};

TEST_F(KeyboardStream, WholeFramesInOrderLightTheLedsWhateverTheChunkSize) {
    for (bool viaReceiver : {false, true}) {
        SCOPED_TRACE(viaReceiver ? "receiver" : "cable");
        if (viaReceiver) {
            ASSERT_TRUE(bus.Unplug(id));
        }
        Reach(viaReceiver);
        const uint32_t before = View().frames;
        const std::vector<uint8_t> first = Colours(viaReceiver ? 3 : 1);
        const std::vector<uint8_t> second = Colours(viaReceiver ? 4 : 2);
        Rest(first, 0);
        ExpectCounts(before + 1, 0);
        ExpectLeds(first);
        // The next frame's first chunks leave the LEDs as the last whole frame had them.
        ASSERT_EQ(Chunk(second, 0), kStatusOk);
        ExpectLeds(first);
        Rest(second, chunk);
        ExpectCounts(before + 2, 0);
        ExpectLeds(second);
        // A command after a frame is complete breaks nothing.
        Command(cmd::kReadStatus, 6);
        ExpectCounts(before + 2, 0);
    }
    EXPECT_FALSE(KeyboardStreamOf(bus, bus.MainMouse()));  // not a keyboard
}

TEST_F(KeyboardStream, AnyCommandBetweenTwoChunksBreaksTheFrame) {
    Reach(false);
    const std::vector<uint8_t> good = Colours(1);
    Rest(good, 0);
    uint32_t broken = 0;
    for (uint8_t code : {cmd::kBegin, cmd::kReadStatus, cmd::kQueryLink, cmd::kReadMemory}) {
        SCOPED_TRACE(static_cast<int>(code));
        const std::vector<uint8_t> frame = Colours(code);
        ASSERT_EQ(Chunk(frame, 0), kStatusOk);
        ASSERT_EQ(Chunk(frame, 56), kStatusOk);
        Command(code, code == cmd::kReadStatus ? 6 : 1);
        if (code == cmd::kBegin) {
            Command(cmd::kEnd);
        }
        // The rest of the frame counts once, and the LEDs keep the last whole frame.
        Rest(frame, 112);
        ExpectCounts(1, ++broken);
        ExpectLeds(good);
    }
    // The next frame sent whole is taken again.
    const std::vector<uint8_t> next = Colours(9);
    Rest(next, 0);
    ExpectCounts(2, broken);
    ExpectLeds(next);
}

TEST_F(KeyboardStream, AFrameInsideATransactionIsBrokenOnce) {
    Reach(false);
    const std::vector<uint8_t> frame = Colours(5);
    Command(cmd::kBegin);
    Rest(frame, 0);
    ExpectCounts(0, 1);
    Rest(frame, 0);  // a second frame in the same transaction
    ExpectCounts(0, 2);
    Command(cmd::kEnd);
    Rest(frame, 0);
    ExpectCounts(1, 2);
    ExpectLeds(frame);
}

TEST_F(KeyboardStream, GapsRepeatsDisorderAndStrayChunksAreBroken) {
    Reach(false);
    const std::vector<uint8_t> frame = Colours(6);
    // A gap: the chunk at 56 never came.
    ASSERT_EQ(Chunk(frame, 0), kStatusOk);
    Rest(frame, 112);
    ExpectCounts(0, 1);
    // A chunk repeated.
    ASSERT_EQ(Chunk(frame, 0), kStatusOk);
    ASSERT_EQ(Chunk(frame, 56), kStatusOk);
    Rest(frame, 56);
    ExpectCounts(0, 2);
    // Out of order: the last two chunks swapped.
    ASSERT_EQ(Chunk(frame, 0), kStatusOk);
    for (std::size_t at = 56; at < 280; at += 56) {
        ASSERT_EQ(Chunk(frame, at), kStatusOk);
    }
    ASSERT_EQ(Chunk(frame, 336), kStatusOk);
    ASSERT_EQ(Chunk(frame, 280), kStatusOk);
    ExpectCounts(0, 3);
    // After a whole frame, a chunk that starts nowhere near 0 has no frame to belong to.
    Rest(frame, 0);
    ExpectCounts(1, 3);
    ASSERT_EQ(Chunk(frame, 56), kStatusOk);
    ExpectCounts(1, 4);
    // More bytes than the keyboard has LEDs is not a frame of it either.
    std::vector<uint8_t> longer = frame;
    longer.resize(kKeyboardFrameSize + 10, 0xEE);
    Rest(longer, 0);
    ExpectCounts(1, 5);
    ExpectLeds(frame);
}

TEST_F(KeyboardStream, AnAbandonedFrameIsDroppedAndRefusedChunksBringNothing) {
    Reach(false);
    const std::vector<uint8_t> left = Colours(7);
    const std::vector<uint8_t> frame = Colours(8);
    // The host gives a frame up after its chunk at 112 fails and starts the next one.
    ASSERT_EQ(Chunk(left, 0), kStatusOk);
    ASSERT_EQ(Chunk(left, 56), kStatusOk);
    ASSERT_EQ(Chunk(left, 112, false), kStatusFailed);
    Rest(frame, 0);
    ExpectCounts(1, 0);
    ExpectLeds(frame);
    // A refused chunk and one the keyboard cannot hold leave the frame where it was, so the
    // same chunk sent again goes on with it.
    ASSERT_EQ(Chunk(left, 0), kStatusOk);
    ASSERT_EQ(Chunk(left, 56, false), kStatusFailed);
    auto tooLong = Transact(*dev, MakeFrame(cmd::kStreamLight, 57, 56, left));
    ASSERT_TRUE(tooLong);
    EXPECT_EQ((*tooLong)[7], kStatusFailed);
    Rest(left, 56);
    ExpectCounts(2, 0);
    ExpectLeds(left);
}

TEST(KeyboardReceiver, RelaysToTheSameKeyboardAndRefusesWhileTheLinkIsDown) {
    EmulatedHidBus bus;
    DeviceId cable = bus.PlugCable(bus.MainKeyboard());
    ASSERT_TRUE(bus.WithFirmware<KeyboardFirmware>(
        cable, [](KeyboardFirmware& k) { k.Record(3)[kbrec::kSixKey] = 1; }));
    ASSERT_TRUE(bus.Unplug(cable));

    // The receiver's default device is the keyboard, and it finds the keyboard as left.
    const DeviceId receiver = bus.PlugReceiver(kKeyboardReceiverProductId, true);
    ASSERT_NE(receiver, kNoDevice);
    EXPECT_EQ(bus.FirmwareOf(receiver), bus.MainKeyboard());
    EXPECT_EQ(bus.Plug(kKeyboardReceiverProductId), kNoDevice);  // already in
    auto dev = OpenPath(bus, VendorPath(bus, receiver));
    ASSERT_NE(dev, nullptr);
    auto info = Transact(*dev, MakeFrame(cmd::kReadInfo, 24, 0));
    ASSERT_TRUE(info);
    EXPECT_TRUE(FrameCrcMatches(*info));
    EXPECT_EQ((*info)[8 + 5], 122);
    auto six = Transact(*dev, MakeFrame(cmd::kReadMemory, 1, 3 * 33 + kbrec::kSixKey));
    ASSERT_TRUE(six);
    EXPECT_EQ((*six)[8], 1);

    // A write through the radio lands in the keyboard the cable reaches later.
    const std::vector<uint8_t> polling{2};
    auto w = Transact(*dev, MakeFrame(cmd::kWriteMemory, 1, kbrec::kPolling, polling));
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)[7], kStatusOk);

    // Link down: refused with 0xAA, and a button press is heard by nobody.
    auto consumer = OpenPath(bus, ConsumerPath(bus, receiver), false);
    ASSERT_NE(consumer, nullptr);
    EXPECT_EQ(bus.PressButton(bus.MainKeyboard(), kKeyboardProfileButton), 0x1001);
    EXPECT_EQ(NextCode(*consumer), 0x1001);
    ASSERT_TRUE(bus.SetLink(receiver, false));
    auto refused = Transact(*dev, MakeFrame(cmd::kReadMemory, 1, 0));
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[3], 0xAA);
    EXPECT_EQ(bus.PressButton(bus.MainKeyboard(), kKeyboardProfileButton), 0x1002);
    EXPECT_EQ(NextCode(*consumer, 20), 0);

    ASSERT_TRUE(bus.Unplug(receiver));
    cable = bus.Plug(kWiredKeyboardProductId);
    ASSERT_NE(cable, kNoDevice);
    bus.WithFirmware<KeyboardFirmware>(cable, [](KeyboardFirmware& k) {
        EXPECT_EQ(k.Record(0)[kbrec::kPolling], 2);
        EXPECT_EQ(k.CurrentProfile(), 2);
    });
}

TEST(KeyboardReceiver, TwoKeyboardsKeepTheirOwnMemoryAndReceivers) {
    EmulatedHidBus bus;
    const FirmwareId second = bus.AddKeyboard();
    const DeviceId a = bus.PlugCable(bus.MainKeyboard());
    const DeviceId b = bus.PlugReceiver(kKeyboardReceiverProductId, true, second);
    ASSERT_NE(a, kNoDevice);
    ASSERT_NE(b, kNoDevice);
    EXPECT_EQ(bus.FirmwareOf(b), second);
    // A mouse's receiver is not a keyboard's.
    EXPECT_EQ(bus.PlugReceiver(kReceiverProductId, true, second), kNoDevice);
    EXPECT_EQ(bus.PressButton(b, kKeyboardResetButton), 0x0402);
    ASSERT_TRUE(bus.PressButton(b, kKeyboardProfileButton));
    uint8_t first = 9;
    uint8_t other = 9;
    bus.WithFirmware<KeyboardFirmware>(a, [&](KeyboardFirmware& k) { first = k.CurrentProfile(); });
    bus.WithFirmware<KeyboardFirmware>(b, [&](KeyboardFirmware& k) { other = k.CurrentProfile(); });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(other, 1);
}

}  // namespace
}  // namespace q417::emu
