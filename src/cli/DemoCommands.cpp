// q417ctl demo: plugging, the receiver's link and notifications on the emulated bus of --demo.
#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliSession.h"
#include "cli/DeviceSelect.h"
#include "cli/HexFormat.h"
#include "emulator/EmulatedHidBus.h"
#include "emulator/KeyboardFirmware.h"

namespace q417::cli {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: demo plug|unplug cable|receiver|keyboard|kbreceiver|pad|headset|PRODUCT, "
    "demo link on|off [kbreceiver], demo press [mouse] dpi|profile, "
    "demo press keyboard profile|winlock|reset|key POS, demo press pad mode|profile, "
    "demo key POSITION press|release, demo notify CODE [mouse|keyboard|pad], "
    "demo headset-frame";

constexpr const char* kKeyUsage = "usage: demo key POSITION press|release (POSITION 0-255)";

// How long a press may take to reach the device object and be read back.
constexpr std::chrono::milliseconds kPressBound{3000};

constexpr uint16_t kKeyboardCable = emu::kWiredKeyboardProductId;
constexpr uint16_t kKeyboardReceiver = emu::kKeyboardReceiverProductId;
constexpr uint16_t kPad = emu::kMousePadProductId;
constexpr uint16_t kHeadset = emu::kHeadsetProductId;

// "0x1103" or "4355", 0..0xFFFF.
std::optional<uint16_t> ParseCode(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    unsigned value = 0;
    auto [stop, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    if (begin == end || ec != std::errc() || stop != end || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

// What a plug word names: "cable" and "receiver" are the mouse's (the first receiver the bus
// offers for it), "keyboard", "kbreceiver", "pad" and "headset" the other devices, or a product
// id.
std::optional<emu::PlugOption> Choose(emu::EmulatedHidBus& bus, const std::string& what) {
    std::optional<uint16_t> product;
    if (what == "cable") {
        product = emu::kWiredMouseProductId;
    } else if (what == "keyboard") {
        product = kKeyboardCable;
    } else if (what == "kbreceiver") {
        product = kKeyboardReceiver;
    } else if (what == "pad") {
        product = kPad;
    } else if (what == "headset") {
        product = kHeadset;
    } else if (what != "receiver") {
        product = ParseCode(what);
    }
    for (const emu::PlugOption& option : bus.Catalogue()) {
        const bool mouseReceiver = option.receiver && option.firmware == bus.MainMouse();
        if ((what == "receiver" && mouseReceiver) || (product && option.productId == *product)) {
            return option;
        }
    }
    return std::nullopt;
}

// The physical device a word names.
emu::FirmwareId FirmwareFor(emu::EmulatedHidBus& bus, const std::string& device) {
    if (device == "keyboard") {
        return bus.MainKeyboard();
    }
    return device == "pad" ? bus.MainPad() : bus.MainMouse();
}

// The plugged way to a physical device: its cable first, else a receiver whose link is up,
// else any receiver of it. kNoDevice when none.
emu::DeviceId ReachOf(emu::EmulatedHidBus& bus, emu::FirmwareId firmware, bool* reachable) {
    emu::DeviceId receiver = emu::kNoDevice;
    *reachable = false;
    for (const emu::PluggedDevice& d : bus.Plugged()) {
        if (d.firmware != firmware) {
            continue;
        }
        if (!d.receiver) {
            *reachable = true;
            return d.id;
        }
        if (d.linkUp && !*reachable) {
            receiver = d.id;
            *reachable = true;
        } else if (receiver == emu::kNoDevice) {
            receiver = d.id;
        }
    }
    return receiver;
}

bool IsDeviceWord(const std::string& word) {
    return word == "mouse" || word == "keyboard" || word == "pad";
}

int Report(const CliContext& ctx, Json::Value doc, const std::string& text) {
    if (ctx.json) {
        doc["ok"] = true;
        doc["command"] = "demo";
        ctx.PrintJson(doc);
    } else {
        *ctx.out << text << '\n';
    }
    return 0;
}

}  // namespace

namespace {

// "press [DEVICE] BUTTON...": the device word (mouse when absent) and the button's name, the
// words after the device joined by blanks ("key 12").
struct PressRequest {
    std::string device = "mouse";
    std::string button;
};

PressRequest SplitPress(CliArgs words) {
    PressRequest r;
    std::size_t first = 0;
    if (words.size() > 1 && IsDeviceWord(words[0])) {
        r.device = words[0];
        first = 1;
    }
    for (std::size_t i = first; i < words.size(); ++i) {
        r.button += (i > first ? " " : "") + words[i];
    }
    return r;
}

// Whether the device's firmware offers the button; "key POS" matches its "key" buttons with a
// key position 0-255.
bool OffersButton(const std::vector<std::string>& buttons, const std::string& button) {
    if (std::find(buttons.begin(), buttons.end(), button) != buttons.end()) {
        return true;
    }
    if (!button.starts_with("key ")) {
        return false;
    }
    const std::optional<uint16_t> position = ParseCode(button.substr(4));
    const bool offered = std::any_of(buttons.begin(), buttons.end(), [](const std::string& b) {
        return b == "key" || b.starts_with("key ");
    });
    return offered && position && *position <= 0xFF;
}

// The shown entry of a device kind (kind numbers of the device base), -1 when none.
int EntryOfKind(CliSession& session, int kind) {
    return session.OnLoop([&] {
        for (const SelectorEntry& e : session.Manager().Entries()) {
            if (e.visible && EntryDeviceKind(e.kind) == kind) {
                return e.index;
            }
        }
        return -1;
    });
}

int KindOfWord(const std::string& device) {
    return device == "keyboard" ? kDeviceKindKeyboard
                                : (device == "pad" ? kDeviceKindMousePad : kDeviceKindMouse);
}

// After a press of the keyboard or the pad: the state it leads to once the device object has
// read it back. A profile button names the profile; the others change the record (the reset
// button may leave it as it was, so any later state of the device counts).
bool ReadBack(const DeviceSnapshot& now, const std::optional<DeviceSnapshot>& before, int kind,
              uint16_t code) {
    if (kind == kDeviceKindKeyboard && now.keyboard) {
        if ((code >> 8) == 0x10) {
            return now.keyboard->currentProfile == (code & 0x0F);
        }
        if (code == kNotifyReloadToo || !before || !before->keyboard) {
            return true;
        }
        return now.keyboard->lastRecord != before->keyboard->lastRecord ||
               now.keyboard->currentProfile != before->keyboard->currentProfile;
    }
    if (kind == kDeviceKindMousePad && now.pad) {
        if (!before || !before->pad) {
            return true;
        }
        return now.pad->lastRecord != before->pad->lastRecord ||
               now.pad->currentProfile != before->pad->currentProfile;
    }
    return false;
}

int Press(CliContext& ctx, CliSession& session, const PressRequest& press) {
    // The device changes its own memory and announces it; the command ends once the device
    // object has read the change back, so the next line of a script sees it.
    emu::EmulatedHidBus& bus = *ctx.demoBus;
    const emu::FirmwareId firmware = FirmwareFor(bus, press.device);
    bool reachable = false;
    ReachOf(bus, firmware, &reachable);
    const int kind = KindOfWord(press.device);
    const int entry = EntryOfKind(session, kind);
    const std::optional<DeviceSnapshot> before =
        entry >= 0 ? session.LastSnapshot(entry) : std::nullopt;
    const std::size_t stateCount = session.StateCount();
    const std::optional<uint16_t> pressed = bus.PressButton(firmware, press.button);
    if (!pressed) {
        return ctx.Fail("demo press: the " + press.device + " did nothing", kExitFailed);
    }
    Json::Value doc(Json::objectValue);
    doc["sub"] = "press";
    doc["device"] = press.device;
    doc["button"] = press.button;
    doc["code"] = *pressed;
    const bool profileCode = (*pressed >> 8) == 0x10 || (*pressed >> 8) == 0x11;
    const int profile = *pressed & 0x0F;
    const int stage = (*pressed >> 4) & 0x0F;
    const bool dpi = (*pressed >> 8) == 0x11;
    if (profileCode) {
        doc["profile"] = profile;
    }
    if (dpi) {
        doc["stage"] = stage;
    }
    // A key press only lights the keyboard's picture: there is nothing to read back.
    const bool keyPress = (*pressed >> 8) == 0x05 || (*pressed >> 8) == 0x06;
    bool seen = false;
    if (reachable && !keyPress) {
        if (kind == kDeviceKindMouse) {
            seen = session.WaitForSnapshot(
                [&](const DeviceSnapshot& s) {
                    return s.mouse && s.mouse->recordSlot == profile &&
                           s.mouse->currentProfile == profile &&
                           (!dpi || s.mouse->activeStage == stage);
                },
                kPressBound);
        } else {
            seen = session.WaitForSnapshotAfter(
                stateCount,
                [&](const DeviceSnapshot& s) { return ReadBack(s, before, kind, *pressed); },
                kPressBound);
            session.WaitSettled();
        }
        if (!seen) {
            *ctx.err << "q417ctl: warning: the device has not read the change back yet\n";
        }
    }
    doc["seen"] = seen;
    std::string text = "pressed the " + press.device + "'s " + press.button + " button";
    if (profileCode) {
        text += std::string(": ") +
                (dpi ? "stage " + std::to_string(stage + 1) + " of " : std::string()) + "profile " +
                std::to_string(profile + 1);
    }
    text += " (0x" + Hex4(*pressed) + ")";
    if (!reachable) {
        text += "; nothing reaches the " + press.device + ", so nobody was told";
    }
    return Report(ctx, doc, text);
}

int PlugOrUnplug(CliContext& ctx, CliSession& session, const std::string& sub,
                 const std::string& what, const emu::PlugOption& option) {
    emu::EmulatedHidBus& bus = *ctx.demoBus;
    const emu::DeviceId present = bus.FindPlugged(option.productId);
    const std::size_t before = session.EventCount();
    if (sub == "plug") {
        if (present != emu::kNoDevice) {
            return ctx.Fail("demo plug: the " + what + " is already plugged in", kExitFailed);
        }
        if (bus.Plug(option.productId) == emu::kNoDevice) {
            return ctx.Fail("demo plug: the emulator refused", kExitFailed);
        }
    } else if (present == emu::kNoDevice || !bus.Unplug(present)) {
        return ctx.Fail("demo unplug: the " + what + " is not plugged in", kExitFailed);
    }
    const bool settled = session.WaitForChangeAfter(before);
    if (!settled) {
        *ctx.err << "q417ctl: warning: the device manager has not finished with the change\n";
    }
    Json::Value doc(Json::objectValue);
    doc["sub"] = sub;
    doc["target"] = what;
    doc["settled"] = settled;
    doc["product"] = option.productId;
    return Report(ctx, doc,
                  std::string(sub == "plug" ? "plugged in" : "unplugged") + " the " + what +
                      " (0x" + Hex4(option.productId) + ")");
}

int Link(CliContext& ctx, bool on, bool keyboard) {
    emu::EmulatedHidBus& bus = *ctx.demoBus;
    emu::DeviceId receiver = emu::kNoDevice;
    for (const emu::PluggedDevice& d : bus.Plugged()) {
        const bool fits =
            keyboard ? d.productId == kKeyboardReceiver : d.firmware == bus.MainMouse();
        if (d.receiver && fits && receiver == emu::kNoDevice) {
            receiver = d.id;
        }
    }
    const std::string name = keyboard ? "keyboard" : "mouse";
    if (receiver == emu::kNoDevice || !bus.SetLink(receiver, on)) {
        return ctx.Fail("demo link: no receiver of the " + name + " is plugged in", kExitFailed);
    }
    Json::Value doc(Json::objectValue);
    doc["sub"] = "link";
    doc["target"] = on ? "on" : "off";
    doc["device"] = name;
    return Report(ctx, doc,
                  "the receiver's " + name + " is " + (on ? "on" : "off") +
                      " (the device manager notices within a few seconds)");
}

// "demo key POSITION press|release": the keyboard holds a key down or lets it go, each half
// announced on its own.
struct KeyRequest {
    uint8_t position = 0;
    bool press = true;
};

// POSITION is decimal 0-255, any position the report can carry: what it means is the host's
// business.
std::optional<KeyRequest> ParseKey(CliArgs words) {
    if (words.size() != 2 || (words[1] != "press" && words[1] != "release")) {
        return std::nullopt;
    }
    const std::string& text = words[0];
    unsigned value = 0;
    auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || stop != text.data() + text.size() || value > 0xFF) {
        return std::nullopt;
    }
    return KeyRequest{static_cast<uint8_t>(value), words[1] == "press"};
}

int Key(CliContext& ctx, const KeyRequest& key) {
    // Only the keyboard's picture reacts to a key, so there is nothing to read back; but a key
    // nobody hears is a failure here, unlike a button that changes the keyboard's memory.
    emu::EmulatedHidBus& bus = *ctx.demoBus;
    bool reachable = false;
    if (ReachOf(bus, bus.MainKeyboard(), &reachable) == emu::kNoDevice) {
        return ctx.Fail("demo key: the keyboard is not plugged in", kExitFailed);
    }
    if (!reachable) {
        return ctx.Fail("demo key: not sent (the receiver's keyboard is off)", kExitFailed);
    }
    const std::string button =
        std::string(key.press ? emu::kKeyboardKeyDownButton : emu::kKeyboardKeyUpButton) + " " +
        std::to_string(key.position);
    const std::optional<uint16_t> code = bus.PressButton(bus.MainKeyboard(), button);
    if (!code) {
        return ctx.Fail("demo key: the keyboard did nothing", kExitFailed);
    }
    Json::Value doc(Json::objectValue);
    doc["sub"] = "key";
    doc["device"] = "keyboard";
    doc["position"] = key.position;
    doc["action"] = key.press ? "press" : "release";
    doc["code"] = *code;
    return Report(ctx, doc,
                  "the keyboard's key at position " + std::to_string(key.position) +
                      (key.press ? " pressed" : " released") + " (0x" + Hex4(*code) + ")");
}

int Notify(CliContext& ctx, uint16_t code, const std::string& device) {
    // From the device on its cable, else through a receiver of it.
    emu::EmulatedHidBus& bus = *ctx.demoBus;
    bool reachable = false;
    const emu::DeviceId target = ReachOf(bus, FirmwareFor(bus, device), &reachable);
    if (target == emu::kNoDevice) {
        return ctx.Fail("demo notify: the " + device + " is not plugged in", kExitFailed);
    }
    if (!bus.RaiseNotification(target, code)) {
        return ctx.Fail("demo notify: not sent (the receiver's " + device + " is off)",
                        kExitFailed);
    }
    Json::Value doc(Json::objectValue);
    doc["sub"] = "notify";
    doc["code"] = code;
    doc["device"] = device;
    return Report(ctx, doc, "notification 0x" + Hex4(code) + " sent by the " + device);
}

}  // namespace

int RunDemo(CliContext& ctx, CliArgs args) {
    if (!ctx.demo || !ctx.demoBus) {
        return ctx.Fail("demo works only with --demo", kExitUsage);
    }
    if (!args.empty() && args[0] == "headset-frame") {
        return RunDemoHeadsetFrame(ctx, args.subspan(1));
    }
    if (args.size() < 2) {
        return ctx.Fail(kUsage, kExitUsage);
    }
    const std::string& sub = args[0];
    const std::string& what = args[1];
    emu::EmulatedHidBus& bus = *ctx.demoBus;
    // Everything is checked before the manager starts: a bad line changes nothing.
    std::optional<uint16_t> code;
    std::optional<emu::PlugOption> option;
    PressRequest press;
    std::optional<KeyRequest> key;
    std::string notifyDevice = "mouse";
    if (sub == "plug" || sub == "unplug") {
        option = args.size() == 2 ? Choose(bus, what) : std::nullopt;
        if (!option) {
            return ctx.Fail("demo " + sub + ": '" + what +
                                "' is none of cable, receiver, keyboard, kbreceiver, pad, headset "
                                "or a product the emulator offers",
                            kExitUsage);
        }
    } else if (sub == "press") {
        press = SplitPress(args.subspan(1));
        std::vector<std::string> buttons;
        bus.WithFirmware<emu::DeviceFirmware>(
            FirmwareFor(bus, press.device), [&](emu::DeviceFirmware& f) { buttons = f.Buttons(); });
        if (!OffersButton(buttons, press.button)) {
            std::string list;
            for (const std::string& b : buttons) {
                list += (list.empty() ? "" : "|") + b;
            }
            return ctx.Fail("demo press: the " + press.device + " has no button '" + press.button +
                                "'" + (list.empty() ? "" : " (" + list + ")"),
                            kExitUsage);
        }
    } else if (sub == "key") {
        key = ParseKey(args.subspan(1));
        if (!key) {
            return ctx.Fail(kKeyUsage, kExitUsage);
        }
    } else if (sub == "link") {
        const bool receiverOk =
            args.size() == 2 ||
            (args.size() == 3 && (args[2] == "kbreceiver" || args[2] == "receiver"));
        if ((what != "on" && what != "off") || !receiverOk) {
            return ctx.Fail(kUsage, kExitUsage);
        }
    } else if (sub == "notify") {
        code = args.size() <= 3 ? ParseCode(what) : std::nullopt;
        if (args.size() == 3) {
            notifyDevice = args[2];
        }
        if (!code) {
            return ctx.Fail("demo notify: '" + what + "' is not a code (0x0000-0xFFFF or decimal)",
                            kExitUsage);
        }
        if (!IsDeviceWord(notifyDevice)) {
            return ctx.Fail("demo notify: '" + notifyDevice + "' is none of mouse, keyboard, pad",
                            kExitUsage);
        }
    } else {
        return ctx.Fail(kUsage, kExitUsage);
    }

    // The manager runs first, so that it sees the change as it happens.
    std::string error;
    CliSession* session = ctx.Session(&error);
    if (session == nullptr) {
        return ctx.Fail(error, kExitFailed);
    }
    session->WaitSettled();
    if (sub == "plug" || sub == "unplug") {
        return PlugOrUnplug(ctx, *session, sub, what, *option);
    }
    if (sub == "press") {
        return Press(ctx, *session, press);
    }
    if (sub == "key") {
        return Key(ctx, *key);
    }
    if (sub == "link") {
        return Link(ctx, what == "on", args.size() == 3 && args[2] == "kbreceiver");
    }
    return Notify(ctx, *code, notifyDevice);
}

}  // namespace q417::cli
