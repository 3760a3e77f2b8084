/*
 * Turns a --device argument into a selector and picks which entry of the device manager's list a
 * command acts on. ParseDeviceSelector reads either a kind word or an entry number counted from 1.
 * ChooseEntry applies that selector, or the command's default, to a copied entry list and reports
 * a reason and exit code when nothing fits. SelectDevice opens the session, waits for the devices
 * to settle, copies the entries and fills a SelectedDevice from the choice. EntryDeviceKind maps
 * receiver kinds onto their device's kind, so matching and messages treat a receiver as the device
 * it reaches.
 */
#include "cli/DeviceSelect.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "cli/CliSession.h"
#include "devices/CDeviceManager.h"

namespace q417::cli {
namespace {

struct KindName {
    std::string_view word;
    int kind;
};

// The words --device accepts, matched exactly and case-sensitively; "pad" selects the mouse pad
// kind.
constexpr KindName kKindWords[] = {
    {"mouse", kDeviceKindMouse},
    {"keyboard", kDeviceKindKeyboard},
    {"pad", kDeviceKindMousePad},
    {"headset", kDeviceKindHeadset},
};

// The receiver kinds of the identification table stand for the device they reach.
constexpr int kMouseReceiverKind = 6;
constexpr int kKeyboardReceiverKind = 9;

// Joins kinds as English, putting " or " before the last and ", " elsewhere; for example kAllKinds
// gives "a mouse, a keyboard, a mouse pad or a headset", and a single kind gives just "a mouse".
std::string KindList(std::span<const int> kinds) {
    std::string text;
    std::size_t i = 0;
    for (int k : kinds) {
        if (i > 0) {
            text += i + 1 == kinds.size() ? " or " : ", ";
        }
        text += "a " + KindWord(k);
        ++i;
    }
    return text;
}

bool Accepts(std::span<const int> kinds, int kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The first shown entry whose kind passes `fits`, the selected one first.
template <class Fits>
std::optional<int> FirstShown(const std::vector<SelectorEntry>& entries, Fits fits) {
    std::optional<int> found;
    for (const SelectorEntry& e : entries) {
        // Kinds are compared after EntryDeviceKind, so a receiver entry fits a request for its
        // device's kind.
        if (!e.visible || !fits(EntryDeviceKind(e.kind))) {
            continue;
        }
        // A selected entry that fits wins at once; otherwise the earliest visible fitting entry is
        // kept.
        if (e.selected) {
            return e.index;
        }
        if (!found) {
            found = e.index;
        }
    }
    return found;
}

}  // namespace

std::optional<DeviceSelector> ParseDeviceSelector(std::string_view text) {
    DeviceSelector s;
    s.text = std::string(text);
    for (const KindName& k : kKindWords) {
        if (text == k.word) {
            s.kind = k.kind;
            return s;
        }
    }
    int number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars must consume the whole text, so "2x", "", "0", "-1" and out-of-range numbers all
    // give nullopt.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || number < 1) {
        return std::nullopt;
    }
    // Typed as status prints it (from 1); kept from 0 like the manager's entries.
    s.entry = number - 1;
    return s;
}

std::string KindWord(int kind) {
    switch (EntryDeviceKind(kind)) {
        case kDeviceKindMouse:
            return "mouse";
        case kDeviceKindKeyboard:
            return "keyboard";
        case kDeviceKindMousePad:
            return "mouse pad";
        case kDeviceKindHeadset:
            return "headset";
        default:
            // Unknown kinds are printed by their original number, after the receiver mapping has
            // failed to name them.
            return "device of kind " + std::to_string(kind);
    }
}

int EntryDeviceKind(int entryKind) {
    if (entryKind == kMouseReceiverKind) {
        return kDeviceKindMouse;
    }
    if (entryKind == kKeyboardReceiverKind) {
        return kDeviceKindKeyboard;
    }
    return entryKind;
}

std::optional<int> ChooseEntry(const std::vector<SelectorEntry>& entries,
                               const std::optional<DeviceSelector>& selector,
                               std::span<const int> kinds, int defaultKind,
                               const std::string& command, std::string* error, int* exitCode) {
    // Writes both outputs and yields nullopt, so error and exitCode must not be null.
    auto fail = [&](std::string why, int code) -> std::optional<int> {
        *error = std::move(why);
        *exitCode = code;
        return std::nullopt;
    };
    if (selector && selector->entry) {
        const int index = *selector->entry;
        const std::string number = std::to_string(index + 1);
        // Example: "--device 5" with three entries gives index 4, which is past the end, so it
        // fails with "there is no entry 5 (status lists 3)" and the no-device code.
        if (index >= static_cast<int>(entries.size())) {
            return fail("--device " + number + ": there is no entry " + number + " (status lists " +
                            std::to_string(entries.size()) + ")",
                        kSelectExitNoDevice);
        }
        const SelectorEntry& e = entries[static_cast<std::size_t>(index)];
        const int kind = EntryDeviceKind(e.kind);
        // The kind is checked before visibility, so a disconnected entry of the wrong kind reports
        // the usage code rather than the no-device code.
        if (!Accepts(kinds, kind)) {
            return fail("--device " + number + ": entry " + number + " is a " + KindWord(kind) +
                            "; " + command + " works on " + KindList(kinds),
                        kSelectExitUsage);
        }
        if (!e.visible) {
            return fail(
                "--device " + number + ": entry " + number + " (" + e.name + ") is not connected",
                kSelectExitNoDevice);
        }
        return index;
    }
    if (selector) {
        // A kind word is checked against the command's kinds before any entry is looked at, so an
        // unsupported kind fails with the usage code even when such a device is connected.
        if (!Accepts(kinds, selector->kind)) {
            return fail("--device " + selector->text + ": " + command + " works on " +
                            KindList(kinds) + ", not a " + KindWord(selector->kind),
                        kSelectExitUsage);
        }
        const int wanted = selector->kind;
        if (std::optional<int> found = FirstShown(entries, [&](int k) { return k == wanted; })) {
            return found;
        }
        return fail("--device " + selector->text + ": no " + KindWord(wanted) + " is connected",
                    kSelectExitNoDevice);
    }
    std::optional<int> found;
    // With kSelectedEntry any of the command's kinds may match; otherwise only exactly defaultKind
    // does.
    if (defaultKind == kSelectedEntry) {
        found = FirstShown(entries, [&](int k) { return Accepts(kinds, k); });
    } else {
        found = FirstShown(entries, [&](int k) { return k == defaultKind; });
    }
    if (!found) {
        const bool anyShown = std::any_of(entries.begin(), entries.end(),
                                          [](const SelectorEntry& e) { return e.visible; });
        // The generic message is used when nothing is shown at all or no single default kind can
        // be named.
        if (!anyShown || defaultKind == kSelectedEntry) {
            return fail("no supported device found", kSelectExitNoDevice);
        }
        return fail("no " + KindWord(defaultKind) + " is connected (q417ctl status lists the " +
                        "devices; --device chooses one)",
                    kSelectExitNoDevice);
    }
    return found;
}

SelectedDevice SelectDevice(CliContext& ctx, const std::string& command, std::span<const int> kinds,
                            int defaultKind, bool requireDevice) {
    SelectedDevice s;
    std::string error;
    // A session that cannot be opened ends the command with exit code 1.
    s.session = ctx.Session(&error);
    if (s.session == nullptr) {
        s.code = ctx.Fail(error, 1);
        return s;
    }
    // A settle timeout only warns; the choice is then made from whatever entries are known.
    if (!s.session->WaitSettled()) {
        *ctx.err << "q417ctl: warning: the devices did not settle in time; using what is known\n";
    }
    CliSession& session = *s.session;
    // The entries are read through session.OnLoop into a local copy, and both the choice and the
    // fields below use that copy.
    const std::vector<SelectorEntry> entries =
        session.OnLoop([&] { return session.Manager().Entries(); });
    int exitCode = 0;
    const std::optional<int> entry =
        ChooseEntry(entries, ctx.device, kinds, defaultKind, command, &error, &exitCode);
    if (!entry) {
        // Here the result has a session but no device and no code, so the caller must test device
        // before using it.
        if (!requireDevice && !ctx.device) {
            return s;  // the command works without a device
        }
        // The hint is added only when no --device was given and demo mode is off.
        if (!ctx.device && !ctx.demo) {
            error += " (q417ctl hid shows every HID interface and whether it can be opened)";
        }
        s.code = ctx.Fail(error, exitCode);
        return s;
    }
    const SelectorEntry& e = entries[static_cast<std::size_t>(*entry)];
    s.entry = *entry;
    s.kind = EntryDeviceKind(e.kind);
    s.name = e.name;
    s.device = e.device;
    // An entry may lack a device object; entry, kind and name are still filled, but code is set to
    // 1.
    if (!s.device) {
        s.code = ctx.Fail("entry " + std::to_string(*entry + 1) + " has no device", 1);
    }
    return s;
}

}  // namespace q417::cli
