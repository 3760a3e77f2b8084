#include "emulator/KeyboardFirmware.h"

#include <algorithm>
#include <charconv>

namespace q417::emu {
namespace {

// Runs of logical keys with their factory codes: keys first..last carry (type, p1, p2 + i).
struct CodeRun {
    uint8_t first;
    uint8_t last;
    uint8_t type;
    uint8_t p1;
    uint8_t p2;
};

constexpr CodeRun kCodeRuns[] = {
    {0, 0, 0x20, 0x00, 0x29},     {1, 15, 0x20, 0x00, 0x3A},    {16, 16, 0xA0, 0x1B, 0x00},
    {17, 17, 0xA0, 0x24, 0x00},   {18, 20, 0x20, 0x00, 0x00},   {21, 21, 0x20, 0x00, 0x35},
    {22, 31, 0x20, 0x00, 0x1E},   {32, 33, 0x20, 0x00, 0x2D},   {34, 34, 0x20, 0x00, 0x2A},
    {35, 37, 0x20, 0x00, 0x49},   {38, 41, 0x20, 0x00, 0x53},   {42, 42, 0x20, 0x00, 0x2B},
    {43, 43, 0x20, 0x00, 0x14},   {44, 44, 0x20, 0x00, 0x1A},   {45, 45, 0x20, 0x00, 0x08},
    {46, 46, 0x20, 0x00, 0x15},   {47, 47, 0x20, 0x00, 0x17},   {48, 48, 0x20, 0x00, 0x1C},
    {49, 49, 0x20, 0x00, 0x18},   {50, 50, 0x20, 0x00, 0x0C},   {51, 52, 0x20, 0x00, 0x12},
    {53, 55, 0x20, 0x00, 0x2F},   {56, 58, 0x20, 0x00, 0x4C},   {59, 61, 0x20, 0x00, 0x5F},
    {62, 62, 0x20, 0x00, 0x32},   {63, 63, 0x20, 0x00, 0x39},   {64, 64, 0x20, 0x00, 0x04},
    {65, 65, 0x20, 0x00, 0x16},   {66, 66, 0x20, 0x00, 0x07},   {67, 69, 0x20, 0x00, 0x09},
    {70, 72, 0x20, 0x00, 0x0D},   {73, 74, 0x20, 0x00, 0x33},   {75, 75, 0x20, 0x00, 0x28},
    {76, 78, 0x20, 0x00, 0x5C},   {79, 80, 0x20, 0x00, 0x8A},   {81, 82, 0x20, 0x00, 0x90},
    {83, 83, 0x20, 0x00, 0x88},   {84, 84, 0x20, 0x02, 0x00},   {85, 85, 0x20, 0x00, 0x1D},
    {86, 86, 0x20, 0x00, 0x1B},   {87, 87, 0x20, 0x00, 0x06},   {88, 88, 0x20, 0x00, 0x19},
    {89, 89, 0x20, 0x00, 0x05},   {90, 90, 0x20, 0x00, 0x11},   {91, 91, 0x20, 0x00, 0x10},
    {92, 94, 0x20, 0x00, 0x36},   {95, 95, 0x20, 0x20, 0x00},   {96, 96, 0x20, 0x00, 0x52},
    {97, 99, 0x20, 0x00, 0x59},   {100, 100, 0x20, 0x00, 0x87}, {101, 101, 0x20, 0x00, 0x89},
    {102, 102, 0x20, 0x00, 0x64}, {103, 103, 0x20, 0x00, 0x85}, {104, 104, 0x20, 0x00, 0x00},
    {105, 105, 0x20, 0x01, 0x00}, {106, 106, 0x20, 0x08, 0x00}, {107, 107, 0x20, 0x04, 0x00},
    {108, 108, 0x20, 0x00, 0x2C}, {109, 109, 0x20, 0x40, 0x00}, {110, 110, 0xA0, 0x01, 0x00},
    {111, 111, 0x20, 0x00, 0x65}, {112, 112, 0x20, 0x10, 0x00}, {113, 114, 0x20, 0x00, 0x50},
    {115, 115, 0x20, 0x00, 0x4F}, {116, 117, 0x20, 0x00, 0x62}, {118, 118, 0x20, 0x00, 0x58},
    {119, 119, 0x20, 0x00, 0x57}, {120, 124, 0xD0, 0xA2, 0x01}, {125, 125, 0x20, 0x80, 0x00},
    {126, 169, 0x20, 0x00, 0x00},
};

constexpr KeyCode kBlank = {0x20, 0x00, 0x00};

// The position in a button named "NAME POS" (POS decimal, below limit); nullopt for another
// name or a bad position.
std::optional<unsigned> ButtonPosition(std::string_view button, std::string_view name,
                                       unsigned limit) {
    if (!button.starts_with(name) || button.size() <= name.size() + 1 ||
        button[name.size()] != ' ') {
        return std::nullopt;
    }
    const std::string_view digits = button.substr(name.size() + 1);
    unsigned position = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
    if (ec != std::errc() || end != digits.data() + digits.size() || position >= limit) {
        return std::nullopt;
    }
    return position;
}

// The two fixed shuffles: the j-th carried key (in logical order) sits at position
// (37 j + 11) mod N, and position k lights LED (53 k + 29) mod N. Both multipliers are prime to
// N = 122, so every position and every LED is used once.
constexpr uint8_t ShufflePosition(std::size_t j) {
    return static_cast<uint8_t>((37 * j + 11) % kKeyboardKeyCount);
}

struct Rgb {
    uint8_t r, g, b;
};
constexpr std::array<Rgb, kStrideProfileCount> kProfileColours = {
    Rgb{0xFF, 0x00, 0x00}, Rgb{0x00, 0xFF, 0x00}, Rgb{0x00, 0x00, 0xFF},
    Rgb{0xFF, 0xFF, 0x00}, Rgb{0x00, 0xFF, 0xFF}, Rgb{0xFF, 0x00, 0xFF}};
// Effect code per profile (the keyboard's code is the effect's index in its list); profile 4
// shows the custom colour pages.
constexpr std::array<uint8_t, kStrideProfileCount> kProfileEffects = {1, 18, 2, 3, 20, 4};
// One colour per custom group page.
constexpr std::array<Rgb, kKeyboardPageCount> kGroupColours = {
    Rgb{0xFF, 0xFF, 0xFF}, Rgb{0xFF, 0x00, 0x00}, Rgb{0x00, 0xFF, 0x00}, Rgb{0x00, 0x00, 0xFF},
    Rgb{0xFF, 0x80, 0x00}, Rgb{0x80, 0x00, 0xFF}, Rgb{0x00, 0xFF, 0xC0}, Rgb{0xFF, 0x40, 0x80},
    Rgb{0x40, 0x40, 0x40}, Rgb{0xC0, 0xC0, 0x00}};

}  // namespace

KeyCode KeyboardFactoryCode(std::size_t logicalKey) {
    for (const CodeRun& run : kCodeRuns) {
        if (logicalKey >= run.first && logicalKey <= run.last) {
            const auto step = static_cast<uint8_t>(logicalKey - run.first);
            return {run.type, run.p1, static_cast<uint8_t>(run.p2 + (run.p2 != 0 ? step : 0))};
        }
    }
    return kBlank;
}

std::optional<uint8_t> KeyboardFirmware::FactoryPosition(std::size_t logicalKey) {
    if (logicalKey >= kKeyboardLogicalKeys || KeyboardFactoryCode(logicalKey) == kBlank) {
        return std::nullopt;
    }
    std::size_t carried = 0;  // carried keys before this one
    for (std::size_t k = 0; k < logicalKey; ++k) {
        carried += KeyboardFactoryCode(k) == kBlank ? 0 : 1;
    }
    return ShufflePosition(carried);
}

uint8_t KeyboardFirmware::FactoryLed(uint8_t position) {
    return static_cast<uint8_t>((53 * std::size_t{position} + 29) % kKeyboardKeyCount);
}

KeyboardFirmware::KeyboardFirmware() {
    FactoryReset();
}

void KeyboardFirmware::FactoryReset() {
    info_.fill(0);
    StoreU16(info_, 0, kKeyboardFirmwareVersion);
    info_[2] = 0x01;  // device class: keyboard
    info_[3] = static_cast<uint8_t>(kStrideProfileCount);
    info_[4] = static_cast<uint8_t>(kKeyboardPageCount);
    info_[5] = kKeyboardKeyCount;
    info_[6] = kKeyboardMacroUnits;

    memory_.fill(0);
    for (std::size_t p = 0; p < kStrideProfileCount; ++p) {
        std::span<uint8_t> rec = Record(p);
        rec[0] = static_cast<uint8_t>(p);  // profile 0's byte 0 is the current profile number, 0
        rec[kbrec::kEffect] = kProfileEffects[p];
        rec[kbrec::kBrightness] = 4;
        rec[kbrec::kSpeed] = 2;
        rec[kbrec::kDirection] = 0;
        rec[kbrec::kMultiColour] = 1;
        rec[kbrec::kRed] = kProfileColours[p].r;
        rec[kbrec::kRed + 1] = kProfileColours[p].g;
        rec[kbrec::kRed + 2] = kProfileColours[p].b;
        // Bytes the host does not interpret carry a pattern, so a host that loses them shows.
        for (std::size_t b = 9; b <= 15; ++b) {
            rec[b] = static_cast<uint8_t>(0x30 + b);
        }
        rec[17] = 0x02;
        rec[23] = 0x57;
        rec[24] = 0x58;
        rec[kbrec::kCustomGroup] = static_cast<uint8_t>(p);
        // Byte 33 is the next record's byte 0, written by the next turn.
        for (std::size_t b = 26; b <= 32; ++b) {
            rec[b] = static_cast<uint8_t>(0x40 + b);
        }
    }

    keyTable_.fill(0);
    std::size_t carried = 0;
    for (std::size_t key = 0; key < kKeyboardLogicalKeys; ++key) {
        const KeyCode code = KeyboardFactoryCode(key);
        if (code == kBlank) {
            continue;
        }
        std::copy(code.begin(), code.end(), keyTable_.begin() + 3 * ShufflePosition(carried++));
    }
    keyTable2_ = keyTable_;
    for (uint8_t k = 0; k < kKeyboardKeyCount; ++k) {
        keyAttributes_[k] = FactoryLed(k);
    }
    pages_.fill(0);
    for (std::size_t g = 0; g < kKeyboardPageCount; ++g) {
        std::span<uint8_t> page = Page(g);
        for (std::size_t led = 0; led < kKeyboardKeyCount; ++led) {
            page[3 * led] = kGroupColours[g].r;
            page[3 * led + 1] = kGroupColours[g].g;
            page[3 * led + 2] = kGroupColours[g].b;
        }
    }
    lightStream_.fill(0);
    streamFrames_ = 0;
    streamedLeds_.fill(0);
    streamState_ = StreamState::Idle;
    streamNext_ = 0;
    wholeFrames_ = 0;
    brokenFrames_ = 0;
    macros_.fill(0);
    power_ = {100, 0, 0, 0, 0, 0};  // on its cable's power
    ResetSessionState();
}

std::span<uint8_t> KeyboardFirmware::Page(std::size_t g) {
    if (g >= kKeyboardPageCount) {
        return {};
    }
    return std::span<uint8_t>(pages_).subspan(g * kKeyboardPageSize, kKeyboardPageSize);
}

bool KeyboardFirmware::SelectProfile(uint8_t profile) {
    if (profile >= kStrideProfileCount) {
        return false;
    }
    memory_[0] = profile;
    return true;
}

std::vector<std::string> KeyboardFirmware::Buttons() const {
    return {std::string(kKeyboardProfileButton), std::string(kKeyboardWinLockButton),
            std::string(kKeyboardKeyButton), std::string(kKeyboardResetButton)};
}

std::vector<uint16_t> KeyboardFirmware::PressButton(std::string_view button) {
    if (button == kKeyboardResetButton) {
        FactoryReset();
        return {note::kFactoryReset};
    }
    if (const auto position = ButtonPosition(button, kKeyboardKeyButton, kKeyboardKeyCount)) {
        return {static_cast<uint16_t>(note::kKeyPressed | *position),
                static_cast<uint16_t>(note::kKeyReleased | *position)};
    }
    // Held and let go separately, at any position the report can carry.
    if (const auto down = ButtonPosition(button, kKeyboardKeyDownButton, 0x100)) {
        return {static_cast<uint16_t>(note::kKeyPressed | *down)};
    }
    if (const auto up = ButtonPosition(button, kKeyboardKeyUpButton, 0x100)) {
        return {static_cast<uint16_t>(note::kKeyReleased | *up)};
    }
    const uint8_t p = CurrentProfile();
    if (p >= kStrideProfileCount) {
        return {};
    }
    if (button == kKeyboardProfileButton) {
        const auto next = static_cast<uint8_t>((p + 1) % kStrideProfileCount);
        SelectProfile(next);
        return {static_cast<uint16_t>(note::kProfile | next)};
    }
    if (button == kKeyboardWinLockButton) {
        uint8_t& lock = Record(p)[kbrec::kWinLock];
        lock = lock == 0 ? 1 : 0;
        return {note::kReread};
    }
    return {};
}

std::optional<DeviceFirmware::Area> KeyboardFirmware::AreaFor(uint8_t code) {
    switch (code) {
        case cmd::kReadInfo:
            return Area{info_};
        case cmd::kReadMemory:
            return Area{memory_};
        case cmd::kWriteMemory:
            return Area{memory_, true};
        case cmd::kReadKeyTable:
        case cmd::kReadKeyTableBank:  // only bank 0 exists
            return Area{keyTable_};
        case cmd::kWriteKeyTable:
            return Area{keyTable_, true};
        case cmd::kWriteKeyTable2:
            return Area{keyTable2_, true};
        case cmd::kReadKeyAttributes:
            return Area{keyAttributes_};
        case cmd::kReadPage:
            return Area{pages_};
        case cmd::kWritePage:
            return Area{pages_, true};
        case cmd::kStreamLight:
            return Area{lightStream_, true};
        case cmd::kWriteMacros:
            return Area{macros_, true};
        case cmd::kReadStatus:
            return Area{power_};
        default:
            return std::nullopt;
    }
}

void KeyboardFirmware::Written(uint8_t code, uint16_t /*offset*/, uint8_t /*length*/) {
    if (code == cmd::kStreamLight) {
        ++streamFrames_;
    }
}

void KeyboardFirmware::Executed(uint8_t code, uint16_t offset, uint8_t length, bool ok) {
    if (code != cmd::kStreamLight) {
        // Whatever the host sent between two chunks, the frame is no longer one piece.
        if (streamState_ == StreamState::Receiving) {
            streamState_ = StreamState::Interrupted;
        }
        return;
    }
    // A refused chunk brought nothing; the host gives the rest of that frame up.
    if (ok) {
        StreamChunk(offset, length);
    }
}

void KeyboardFirmware::BreakFrame() {
    ++brokenFrames_;
    streamState_ = StreamState::Broken;
}

void KeyboardFirmware::StreamChunk(uint16_t offset, uint8_t length) {
    // Streaming belongs outside transactions: a frame sent inside one is lost, counted once
    // however many of its chunks arrive.
    if (InTransaction()) {
        if (offset == 0 || streamState_ != StreamState::Broken) {
            BreakFrame();
        }
        return;
    }
    if (offset == 0) {
        // A new frame; one left unfinished was abandoned by the host, not broken.
        streamState_ = StreamState::Receiving;
        streamNext_ = 0;
    } else if (streamState_ == StreamState::Broken) {
        return;
    } else if (streamState_ != StreamState::Receiving || offset != streamNext_) {
        BreakFrame();  // a gap, a repeat, chunks out of order or after another command
        return;
    }
    streamNext_ += length;
    if (streamNext_ > kKeyboardFrameSize) {
        BreakFrame();  // longer than the keyboard has LEDs
    } else if (streamNext_ == kKeyboardFrameSize) {
        // The chunks of a frame in order end up in [0, 3 N) of the stream area.
        std::copy_n(lightStream_.begin(), kKeyboardFrameSize, streamedLeds_.begin());
        ++wholeFrames_;
        streamState_ = StreamState::Idle;
    }
}

KeyboardStreamView StreamViewOf(const KeyboardFirmware& keyboard) {
    KeyboardStreamView view;
    view.frames = keyboard.StreamFrames();
    view.broken = keyboard.BrokenStreamFrames();
    const std::span<const uint8_t, kKeyboardFrameSize> bytes = keyboard.StreamedLeds();
    view.leds.reserve(kKeyboardKeyCount);
    for (std::size_t led = 0; led < kKeyboardKeyCount; ++led) {
        view.leds.push_back({bytes[3 * led], bytes[3 * led + 1], bytes[3 * led + 2]});
    }
    return view;
}

}  // namespace q417::emu
