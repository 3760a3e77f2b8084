// The Emulator window's keyboard stream strip: a frame streamed to the keyboard shows up on its
// own while the window is shown, and the swatches repaint only for a new whole frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "UiTestUtil.h"
#include "emulator/DemoBus.h"
#include "emulator/EmuTestUtil.h"
#include "emulator/KeyboardFirmware.h"
#include "ui/demo/CEmulatorWnd.h"

namespace q417::ui {
namespace {

using namespace std::chrono_literals;

struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject* /*watched*/, QEvent* e) override {
        count += e->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Sends the frame in 56-byte chunks at the given offsets.
void Stream(IHidDevice& dev, const std::vector<uint8_t>& frame, std::vector<std::size_t> offsets) {
    for (std::size_t at : offsets) {
        const std::size_t n = std::min<std::size_t>(56, frame.size() - at);
        auto reply = emu::test::Transact(
            dev, emu::test::MakeFrame(emu::cmd::kStreamLight, static_cast<uint8_t>(n),
                                      static_cast<uint16_t>(at),
                                      std::span<const uint8_t>(frame).subspan(at, n)));
        ASSERT_TRUE(reply && (*reply)[7] == emu::kStatusOk) << "offset " << at;
    }
}

std::vector<std::size_t> AllChunks() {
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < emu::kKeyboardFrameSize; at += 56) {
        offsets.push_back(at);
    }
    return offsets;
}

TEST(EmulatorWndStream, ShowsTheLastWholeFrameAndRepaintsOnlyForANewOne) {
    auto bus = emu::MakeDemoBus();
    CEmulatorWnd wnd(bus);
    wnd.show();
    const emu::DeviceId keyboard = wnd.DeviceAt(CEmulatorWnd::kKeyboard);
    auto dev = emu::test::OpenPath(*bus, emu::test::VendorPath(*bus, keyboard));
    ASSERT_NE(dev, nullptr);
    auto* swatches = wnd.findChild<QWidget*>("emu_keyboard_stream");
    ASSERT_NE(swatches, nullptr);
    EXPECT_EQ(wnd.StreamSwatch(0), QColor(0, 0, 0));
    EXPECT_TRUE(wnd.StreamSwatch(emu::kKeyboardKeyCount - 1));
    EXPECT_FALSE(wnd.StreamSwatch(emu::kKeyboardKeyCount));

    std::vector<uint8_t> frame(emu::kKeyboardFrameSize);
    for (std::size_t led = 0; led < emu::kKeyboardKeyCount; ++led) {
        frame[3 * led] = static_cast<uint8_t>(2 * led);
        frame[3 * led + 1] = static_cast<uint8_t>(255 - led);
        frame[3 * led + 2] = 7;
    }
    Stream(*dev, frame, AllChunks());
    // Nothing on the bus changed: the shown window finds the frame by itself.
    ASSERT_TRUE(test::PumpUntil([&] { return wnd.StreamSwatch(1) == QColor(2, 254, 7); }, 3000ms));
    EXPECT_EQ(wnd.StreamSwatch(121), QColor(242, 134, 7));

    PaintCounter counter;
    swatches->installEventFilter(&counter);
    QCoreApplication::processEvents();
    counter.count = 0;
    // A broken frame changes the counts but not the LEDs.
    const QString before = wnd.StreamText();
    Stream(*dev, frame, {0, 112});
    wnd.RefreshStream();
    wnd.RefreshStream();
    QCoreApplication::processEvents();
    EXPECT_NE(wnd.StreamText(), before);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(wnd.StreamSwatch(1), QColor(2, 254, 7));

    frame[3] = 0x80;
    Stream(*dev, frame, AllChunks());
    wnd.RefreshStream();
    EXPECT_EQ(wnd.StreamSwatch(1), QColor(0x80, 254, 7));
    EXPECT_TRUE(test::PumpUntil([&] { return counter.count > 0; }, 2000ms));
    swatches->removeEventFilter(&counter);
}

}  // namespace
}  // namespace q417::ui
