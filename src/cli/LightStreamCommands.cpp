// q417ctl light frame | audio | feed: the colours the light engine computes now, the keyboard's
// audio-light settings, and the spectra and ambient colours its direct modes (29, 30) show (fed
// directly, or as the companion's spectrum records through the audio light hub).
#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliSession.h"
#include "cli/DeviceSelect.h"
#include "cli/DeviceViews.h"
#include "cli/HexFormat.h"
#include "cli/LightEdit.h"
#include "devices/AudioLightTargets.h"
#include "devices/CTavrenixKeyboardDevice.h"
#include "emulator/EmulatedHidBus.h"
#include "emulator/KeyboardFirmware.h"
#include "lighting/CAudioLightHub.h"

namespace q417::cli {
namespace {

// Exit codes: 1 for a device that is missing, shutting down or failing, 2 for bad arguments.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The engine draws the visualisations 0-6; a higher mode (a profile may hold one) draws nothing.
constexpr int kAudioModes = 7;
// Value counts taken from the engine and the hub; the usage and error texts spell them out as 25
// bands, 6 ambient values and 500 spectrum values.
constexpr std::size_t kBands = CKeyboardLightEngine::kBands;
constexpr std::size_t kAmbientValues = CKeyboardLightEngine::kAmbientValues;
constexpr std::size_t kSpectrumValues = CAudioLightHub::kSpectrumValues;
// Effect 29 draws a frame every 31.25 ms and each frame takes the spectrum handed in since the
// last one: one spectrum per frame keeps the bars up.
constexpr int kDefaultEvery = 31;

// Appended in parentheses to every audio parse error.
constexpr const char* kAudioUsage =
    "usage: light audio [MODE 0-255] [--fg RRGGBB] [--bg RRGGBB] [--wheel on|off]";
constexpr const char* kFeedUsage =
    "usage: light feed bands V... | light feed ambient R G B [X Y Z] | light feed spectrum V..., "
    "then [--count N] [--every MS] (V: 1 or 25 integers for bands, 1 to 500 for spectrum; N, MS "
    "from 1)";

// Accepts only a whole decimal string that fits in int32; from_chars reports overflow through ec,
// so 2147483648 fails, as do 12x and an empty string.
std::optional<std::int32_t> ParseInt32(const std::string& text) {
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Used for --count and --every: 0 and negatives give nullopt just like non-numbers.
std::optional<int> ParsePositive(const std::string& text) {
    const std::optional<std::int32_t> v = ParseInt32(text);
    return v && *v >= 1 ? std::optional<int>(*v) : std::nullopt;
}

// Concatenates Hex2 of red, green and blue, with no prefix.
std::string RgbHex(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Hex2(r) + Hex2(g) + Hex2(b);
}

// A key's position or LED; null when it has none (and for every light of a mouse or pad).
Json::Value PlaceJson(std::span<const std::uint8_t> map, std::size_t key) {
    // A key past the end of the map, or one mapped to kNone, gives JSON null.
    return key < map.size() && map[key] != KeyboardSnapshot::kNone ? Json::Value(map[key])
                                                                   : Json::Value();
}

// Text twin of PlaceJson: kNone prints as a dash.
std::string PlaceText(std::uint8_t place) {
    return place == KeyboardSnapshot::kNone ? std::string("-") : std::to_string(place);
}

// The stream the first emulated keyboard received: what its LEDs show.
std::optional<emu::KeyboardStreamView> EmulatedStream(const CliContext& ctx) {
    // Only in demo mode with a bus; walks the firmwares in order and returns the first one for
    // which a stream view is produced.
    if (!ctx.demo || !ctx.demoBus) {
        return std::nullopt;
    }
    for (emu::FirmwareId id : ctx.demoBus->Firmwares()) {
        std::optional<emu::KeyboardStreamView> view;
        ctx.demoBus->WithFirmware<emu::KeyboardFirmware>(
            id, [&](emu::KeyboardFirmware& f) { view = emu::StreamViewOf(f); });
        if (view) {
            return view;
        }
    }
    return std::nullopt;
}

// --- light frame --------------------------------------------------------------------------------

// The colours as the engine draws them now. q417ctl shows no picture, so a light the device runs
// itself is not computed while nobody asks: the worker draws for the moment of the question
// (two steps, or a settled picture) and parks again.
std::vector<KeyColour> DrawnColours(CTavrenixUSBDevice& device) {
    using namespace std::chrono_literals;
    // With the window shown the engine is drawing already, so its current colours are read as they
    // are.
    if (!device.WindowHidden()) {
        return device.KeyColours();
    }
    // The step count is taken before unhiding, so the wait below counts steps run after the flag
    // changes; waiting for two rather than one means at least one whole step starts after
    // unhiding, even if one was already under way.
    const std::uint64_t steps = device.LightStepsRun();
    device.SetWindowHidden(false);
    // The wait ends after 300 ms even if fewer steps ran, for example when the picture has
    // settled; at 5 ms a poll, that is about 60 checks at most.
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (device.LightStepsRun() < steps + 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    std::vector<KeyColour> colours = device.KeyColours();
    // Hiding again lets the worker park; this runs only when the window was hidden on entry.
    device.SetWindowHidden(true);
    return colours;
}

// Takes no arguments; reads the view first, then the drawn colours, then looks for an emulated
// stream.
int RunFrame(CliContext& ctx, CliArgs args) {
    if (!args.empty()) {
        return ctx.Fail("usage: light frame", kExitUsage);
    }
    // The frame is chiefly the keyboard's (positions, LEDs, the stream): without --device the
    // first keyboard, and the selected entry only when no keyboard is there.
    int defaultKind = kSelectedEntry;
    // With --device the user's choice stands and no keyboard is looked for.
    if (!ctx.device) {
        std::string error;
        // A session that cannot be opened is not reported here; the default simply stays
        // kSelectedEntry.
        if (CliSession* session = ctx.Session(&error); session != nullptr) {
            session->WaitSettled();
            // The entries are read on the session's loop.
            const std::vector<SelectorEntry> entries =
                session->OnLoop([&] { return session->Manager().Entries(); });
            // Only a visible entry whose kind maps to a keyboard switches the default.
            if (std::any_of(entries.begin(), entries.end(), [](const SelectorEntry& e) {
                    return e.visible && EntryDeviceKind(e.kind) == kDeviceKindKeyboard;
                })) {
                defaultKind = kDeviceKindKeyboard;
            }
        }
    }
    // The keyboard kind is the default only when a visible keyboard was found above.
    SelectedDevice t = SelectDevice(ctx, "light", kLightKinds, defaultKind);
    if (t.code) {
        return *t.code;
    }
    std::optional<LightView> view = ReadLightView(*t.device);
    if (!view) {
        return ctx.Fail("light frame: the device is shutting down", kExitFailed);
    }
    // Read after ReadLightView, so the effect printed is the one from that earlier snapshot.
    const std::vector<KeyColour> colours = DrawnColours(*t.device);
    const std::optional<KeyboardSnapshot>& kb = view->snapshot.keyboard;
    // The emulated stream is only looked for when the device has a keyboard snapshot, so a mouse
    // or pad never shows one.
    const std::optional<emu::KeyboardStreamView> emulated = kb ? EmulatedStream(ctx) : std::nullopt;
    const int effect = view->snapshot.light.effect;
    const std::vector<std::string>& names = view->lists.names;
    // Out-of-range effects get no name; the cast turns a negative effect into a huge index, so -1
    // also lands here.
    const std::optional<std::string> effectName = static_cast<std::size_t>(effect) < names.size()
                                                      ? std::optional(names[effect])
                                                      : std::nullopt;
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "light frame";
        doc["entry"] = t.entry;
        doc["kind"] = t.kind;
        doc["effect"] = effect;
        doc["effectName"] = effectName ? Json::Value(*effectName) : Json::Value();
        Json::Value keys(Json::arrayValue);
        // One object per colour, in the order KeyColours gives them: its index, RGBA, and position
        // and LED, both null without a keyboard snapshot.
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const KeyColour& c = colours[i];
            Json::Value j(Json::objectValue);
            j["key"] = Json::UInt(i);
            j["r"] = c.red;
            j["g"] = c.green;
            j["b"] = c.blue;
            j["a"] = c.alpha;
            j["position"] = kb ? PlaceJson(kb->keyToTable, i) : Json::Value();
            j["led"] = kb ? PlaceJson(kb->keyToLed, i) : Json::Value();
            keys.append(j);
        }
        doc["keys"] = keys;
        // Each emulated LED becomes an [r, g, b] array beside the whole and broken frame counts.
        if (emulated) {
            Json::Value e(Json::objectValue);
            e["frames"] = emulated->frames;
            e["broken"] = emulated->broken;
            Json::Value leds(Json::arrayValue);
            for (const std::array<std::uint8_t, 3>& led : emulated->leds) {
                Json::Value rgb(Json::arrayValue);
                for (std::uint8_t v : led) {
                    rgb.append(v);
                }
                leds.append(rgb);
            }
            e["leds"] = leds;
            doc["emulated"] = e;
        }
        ctx.PrintJson(doc);
        return 0;
    }
    *ctx.out << EntryLabel(t.entry, t.name) << ": effect " << effect
             << (effectName ? " '" + *effectName + "'" : std::string()) << ", " << colours.size()
             << (kb ? " keys" : " lights") << '\n';
    // The emulated frame counts are printed once, before the per-key lines.
    if (emulated) {
        *ctx.out << "  emulated keyboard: " << emulated->frames << " whole frames, "
                 << emulated->broken << " broken (shown: the key's LED there)\n";
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const KeyColour& c = colours[i];
        *ctx.out << (kb ? "key " : "light ") << i << "  " << RgbHex(c.red, c.green, c.blue)
                 << "  a=" << int{c.alpha};
        // Position and LED are printed only for keys inside keyToLed.
        if (kb && i < kb->keyToLed.size()) {
            const std::uint8_t led = kb->keyToLed[i];
            *ctx.out << "  pos " << PlaceText(kb->keyToTable[i]) << "  led " << PlaceText(led);
            // An LED index past the emulated list prints no shown colour.
            if (emulated && led < emulated->leds.size()) {
                const std::array<std::uint8_t, 3>& shown = emulated->leds[led];
                *ctx.out << "  shown " << RgbHex(shown[0], shown[1], shown[2]);
            }
        }
        *ctx.out << '\n';
    }
    return 0;
}

// --- light audio --------------------------------------------------------------------------------

struct AudioRequest {
    // Each unset field keeps the keyboard's value; an empty request only shows the settings.
    std::optional<int> mode;
    std::optional<std::array<std::uint8_t, 3>> fg;
    std::optional<std::array<std::uint8_t, 3>> bg;
    std::optional<bool> wheel;
    bool Empty() const { return !mode && !fg && !bg && !wheel; }
};

// MODE is the one bare argument and may come before, between or after the options, which each take
// the next argument: 5 --fg ff0000 sets mode 5 and the foreground.
std::optional<AudioRequest> ParseAudio(CliArgs args, std::string* why) {
    AudioRequest r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool option = a == "--fg" || a == "--bg" || a == "--wheel";
        if (!option) {
            const std::optional<std::int32_t> mode = ParseInt32(a);
            // r.mode is tested first, so a second number is reported as one MODE only even when it
            // parses.
            if (r.mode || !mode || *mode < 0 || *mode > 255) {
                *why =
                    r.mode ? "one MODE only" : "'" + a + "' is neither a MODE 0-255 nor an option";
                return std::nullopt;
            }
            r.mode = *mode;
            continue;
        }
        // An option as the last argument has no value to take.
        if (i + 1 >= args.size()) {
            *why = a + " needs a value";
            return std::nullopt;
        }
        // The pre-increment consumes the value, so the loop's own ++i moves past it.
        const std::string& value = args[++i];
        if (a == "--wheel") {
            if (r.wheel || (value != "on" && value != "off")) {
                *why = r.wheel ? "--wheel is given twice" : "--wheel takes on or off";
                return std::nullopt;
            }
            r.wheel = value == "on";
            continue;
        }
        // A reference to fg or bg, so the twice check and the assignment hit the field that was
        // named.
        auto& colour = a == "--fg" ? r.fg : r.bg;
        if (colour) {
            *why = a + " is given twice";
            return std::nullopt;
        }
        if (!(colour = ParseColour(value))) {
            *why = a + " '" + value + "' is not RRGGBB (hex, e.g. ff8000)";
            return std::nullopt;
        }
    }
    return r;
}

// Parses first, then selects a keyboard, then reads or changes its audio light in one Call and
// prints what it now holds.
int RunAudio(CliContext& ctx, CliArgs args) {
    std::string why;
    const std::optional<AudioRequest> request = ParseAudio(args, &why);
    if (!request) {
        return ctx.Fail("light audio: " + why + " (" + kAudioUsage + ")", kExitUsage);
    }
    SelectedDevice t = SelectDevice(ctx, "light audio", kKeyboardOnly, kDeviceKindKeyboard);
    if (t.code) {
        // Without --device the command is the keyboard's own: none there is a failure, not a
        // choice that found nothing.
        return !ctx.device && *t.code == kSelectExitNoDevice ? kExitFailed : *t.code;
    }
    // A selected device that is not a keyboard is a usage error.
    auto kb = std::dynamic_pointer_cast<CTavrenixKeyboardDevice>(t.device);
    if (!kb) {
        return ctx.Fail("light audio: " + EntryLabel(t.entry, t.name) + " is not a keyboard",
                        kExitUsage);
    }
    struct Outcome {
        AudioLightInfo info;
        bool saved = true;
        int effect = 0;
    };
    // Read, change, store and save all run in one Call on the keyboard; an empty request only
    // reads.
    std::optional<Outcome> outcome = kb->Call([&] {
        Outcome o;
        o.info = kb->GetAudioLightInfo();
        if (!request->Empty()) {
            if (request->mode) {
                // ParseAudio already limited the mode to 0-255, so the narrowing cast keeps the
                // value.
                o.info.audioMode = static_cast<std::uint8_t>(*request->mode);
            }
            if (request->fg) {
                o.info.fgRed = (*request->fg)[0];
                o.info.fgGreen = (*request->fg)[1];
                o.info.fgBlue = (*request->fg)[2];
            }
            if (request->bg) {
                o.info.bkRed = (*request->bg)[0];
                o.info.bkGreen = (*request->bg)[1];
                o.info.bkBlue = (*request->bg)[2];
            }
            if (request->wheel) {
                o.info.sevenColorFlags = *request->wheel ? 1 : 0;
            } else if (request->fg) {
                // A foreground colour asked for is one to see: the wheel would hide it.
                o.info.sevenColorFlags = 0;
            }
            kb->SetAudioLightInfo(o.info);
            kb->SaveProfile();
            // The save result is read right after SaveProfile so it belongs to this save.
            o.saved = kb->LastSaveSucceeded();
        }
        o.effect = kb->GetLightSettings().effect;
        return o;
    });
    // nullopt from Call means the keyboard's thread no longer runs work.
    if (!outcome) {
        return ctx.Fail("light audio: the keyboard is shutting down", kExitFailed);
    }
    if (!outcome->saved) {
        *ctx.err
            << "q417ctl: warning: the profile file could not be saved; the old file was kept\n";
    }
    const AudioLightInfo& a = outcome->info;
    // The warning is given only when a mode was asked for now; a high mode already stored is shown
    // without one.
    if (request->mode && a.audioMode >= kAudioModes) {
        *ctx.err << "q417ctl: warning: audio mode " << int{a.audioMode}
                 << " draws nothing (the visualisations are 0-6)\n";
    }
    const std::string fg = ColourText(a.fgRed, a.fgGreen, a.fgBlue);
    const std::string bg = ColourText(a.bkRed, a.bkGreen, a.bkBlue);
    // JSON gives colours as ColourText strings and the wheel as a boolean from sevenColorFlags.
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "light audio";
        doc["entry"] = t.entry;
        Json::Value j(Json::objectValue);
        j["mode"] = a.audioMode;
        j["fg"] = fg;
        j["bg"] = bg;
        j["wheel"] = a.sevenColorFlags != 0;
        doc["audio"] = j;
        ctx.PrintJson(doc);
        return 0;
    }
    *ctx.out << EntryLabel(t.entry, t.name) << (request->Empty() ? ": " : ": saved. ")
             << "audio mode " << int{a.audioMode} << ", fg " << fg << ", bg " << bg << ", wheel "
             << (a.sevenColorFlags != 0 ? "on" : "off")
             << (outcome->effect == kKeyboardAudioEffect ? "" : " (shown in effect 29)") << '\n';
    return 0;
}

// --- light feed ---------------------------------------------------------------------------------

// bands and ambient go to the keyboards as they are; spectrum is a companion record that the
// audio light hub reduces to the bands.
enum class FeedInput { Bands, Ambient, Spectrum };

// Spectrum breaks out of the switch to the return after it, so each path returns a name.
const char* FeedInputName(FeedInput input) {
    switch (input) {
        case FeedInput::Bands:
            return "bands";
        case FeedInput::Ambient:
            return "ambient";
        case FeedInput::Spectrum:
            break;
    }
    return "spectrum";
}

// Defaults: one hand-off, 31 ms apart if more are asked for.
struct FeedRequest {
    FeedInput input = FeedInput::Bands;
    std::vector<std::int32_t> values;
    int count = 1;
    int every = kDefaultEvery;
};

// Kind word first; --count and --every may come anywhere after it and everything else must be an
// int32 value. Counts are then checked per kind, and a single bands or spectrum value fills the
// whole array: bands 7 becomes 25 sevens, spectrum 3 becomes 500 threes. Ambient is never
// expanded.
std::optional<FeedRequest> ParseFeed(CliArgs args, std::string* why) {
    if (args.empty() || (args[0] != "bands" && args[0] != "ambient" && args[0] != "spectrum")) {
        *why = "bands, ambient or spectrum first";
        return std::nullopt;
    }
    FeedRequest r;
    r.input = args[0] == "bands"     ? FeedInput::Bands
              : args[0] == "ambient" ? FeedInput::Ambient
                                     : FeedInput::Spectrum;
    bool countGiven = false;
    bool everyGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--count" || a == "--every") {
            bool& given = a == "--count" ? countGiven : everyGiven;
            // A missing value and a value below 1 give the same message.
            const std::optional<int> v =
                i + 1 < args.size() ? ParsePositive(args[i + 1]) : std::nullopt;
            if (given || !v) {
                *why = given ? a + " is given twice" : a + " needs a whole number from 1";
                return std::nullopt;
            }
            given = true;
            (a == "--count" ? r.count : r.every) = *v;
            ++i;
            continue;
        }
        const std::optional<std::int32_t> v = ParseInt32(a);
        if (!v) {
            *why = "'" + a + "' is not a whole number from -2147483648 to 2147483647";
            return std::nullopt;
        }
        r.values.push_back(*v);
    }
    const std::size_t n = r.values.size();
    if (r.input == FeedInput::Bands && n != 1 && n != kBands) {
        *why = "bands takes 1 value (for all 25 bands) or 25, not " + std::to_string(n);
        return std::nullopt;
    }
    if (r.input == FeedInput::Ambient && n != 3 && n != kAmbientValues) {
        *why = "ambient takes 3 values (R G B) or 6 (R G B X Y Z), not " + std::to_string(n);
        return std::nullopt;
    }
    if (r.input == FeedInput::Spectrum && (n < 1 || n > kSpectrumValues)) {
        *why = "spectrum takes 1 to 500 values (one stands for all 500), not " + std::to_string(n);
        return std::nullopt;
    }
    if (n == 1 && r.input != FeedInput::Ambient) {
        r.values.assign(r.input == FeedInput::Bands ? kBands : kSpectrumValues, r.values[0]);
    }
    return r;
}

// One keyboard to feed, with the entry index and name used in messages.
struct FeedTarget {
    int entry = -1;
    std::string name;
    std::shared_ptr<CTavrenixKeyboardDevice> keyboard;
};

// The --device keyboard, else every shown keyboard entry (one keyboard behind two entries counts
// once). nullopt after printing the reason.
std::optional<std::vector<FeedTarget>> FeedTargets(CliContext& ctx, int* code) {
    std::vector<FeedTarget> targets;
    // With --device exactly one target is fed, and only if it is a keyboard.
    if (ctx.device) {
        SelectedDevice t = SelectDevice(ctx, "light feed", kKeyboardOnly, kDeviceKindKeyboard);
        if (t.code) {
            *code = *t.code;
            return std::nullopt;
        }
        auto kb = std::dynamic_pointer_cast<CTavrenixKeyboardDevice>(t.device);
        if (!kb) {
            *code = ctx.Fail("light feed: " + EntryLabel(t.entry, t.name) + " is not a keyboard",
                             kExitUsage);
            return std::nullopt;
        }
        targets.push_back({t.entry, t.name, kb});
        return targets;
    }
    std::string error;
    CliSession* session = ctx.Session(&error);
    if (session == nullptr) {
        *code = ctx.Fail(error, kExitFailed);
        return std::nullopt;
    }
    // Not settling is only a warning; the entries known so far are used.
    if (!session->WaitSettled()) {
        *ctx.err << "q417ctl: warning: the devices did not settle in time; using what is known\n";
    }
    const std::vector<SelectorEntry> entries =
        session->OnLoop([&] { return session->Manager().Entries(); });
    // Duplicates are found by pointer, so one keyboard behind two entries is fed once; hidden
    // entries and non-keyboards, including entries without a device, are skipped.
    for (const SelectorEntry& e : entries) {
        auto kb = std::dynamic_pointer_cast<CTavrenixKeyboardDevice>(e.device);
        const bool known = std::any_of(targets.begin(), targets.end(),
                                       [&](const FeedTarget& f) { return f.keyboard == kb; });
        if (e.visible && kb && !known) {
            targets.push_back({e.index, e.name, kb});
        }
    }
    // No keyboard at all fails with code 1.
    if (targets.empty()) {
        *code = ctx.Fail("light feed: no keyboard is connected (q417ctl status lists the devices)",
                         kExitFailed);
        return std::nullopt;
    }
    return targets;
}

int RunFeed(CliContext& ctx, CliArgs args) {
    // Arguments are parsed before any device is looked for, so a usage error needs no session.
    std::string why;
    const std::optional<FeedRequest> request = ParseFeed(args, &why);
    if (!request) {
        return ctx.Fail("light feed: " + why + " (" + kFeedUsage + ")", kExitUsage);
    }
    int code = 0;
    // On failure FeedTargets has already reported and set the exit code.
    const std::optional<std::vector<FeedTarget>> targets = FeedTargets(ctx, &code);
    if (!targets) {
        return code;
    }
    const bool ambient = request->input == FeedInput::Ambient;
    // Handed to a keyboard in another effect the values wait unseen; say so before the wait.
    const int wanted = ambient ? kKeyboardAmbientEffect : kKeyboardAudioEffect;
    // Each keyboard outside the wanted effect gets a warning, yet is still fed.
    for (const FeedTarget& f : *targets) {
        const int effect = f.keyboard->GetLightSettings().effect;
        if (effect != wanted) {
            *ctx.err << "q417ctl: warning: " << EntryLabel(f.entry, f.name) << " is in effect "
                     << effect << "; it shows " << (ambient ? "the ambient colour" : "spectra")
                     << " in effect " << wanted << " only\n";
        }
    }
    // A spectrum goes the companion's way: a hub of its own reduces it and hands every third
    // record's means on.
    CAudioLightHub hub;
    // The hub gets targets only for spectrum; for bands and ambient it stays empty and its figures
    // are not printed.
    if (request->input == FeedInput::Spectrum) {
        std::vector<std::shared_ptr<IAudioLightTarget>> keyboards;
        for (const FeedTarget& f : *targets) {
            keyboards.push_back(std::make_shared<CKeyboardAudioTarget>(f.keyboard));
        }
        hub.SetTargets(std::move(keyboards));
    }
    const std::span<const std::int32_t> values(request->values);
    // count hand-offs with a sleep before each but the first: --count 3 --every 31 sleeps twice,
    // about 62 ms in all.
    for (int n = 0; n < request->count; ++n) {
        if (n > 0) {
            // The devices' threads keep running (and drawing) meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(request->every));
        }
        if (request->input == FeedInput::Spectrum) {
            // The hub decides what reaches the keyboards, so the direct hand-off below is skipped.
            hub.OnSpectrumRecord(values);
            continue;
        }
        for (const FeedTarget& f : *targets) {
            if (ambient) {
                // Ambient passes its 3 or 6 values as given; bands always pass 25 after
                // ParseFeed's expansion.
                f.keyboard->SetAudioColour(values);
            } else {
                // Bands go straight to each keyboard, one call per keyboard per round.
                f.keyboard->SetAudioSpectrum(values);
            }
        }
    }
    // Read once after the loop; they only carry meaning for spectrum, the one input that fed the
    // hub.
    const CAudioLightHub::Counts counts = hub.Statistics();
    const std::array<std::int32_t, CAudioLightHub::kBands> means = hub.Means();
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = "light feed";
        doc["input"] = FeedInputName(request->input);
        Json::Value list(Json::arrayValue);
        // The values as fed, so a single bands or spectrum value shows up already expanded.
        for (std::int32_t v : request->values) {
            list.append(v);
        }
        doc["values"] = list;
        Json::Value entries(Json::arrayValue);
        for (const FeedTarget& f : *targets) {
            entries.append(f.entry);
        }
        doc["keyboards"] = entries;
        doc["count"] = request->count;
        doc["every"] = request->every;
        if (request->input == FeedInput::Spectrum) {
            doc["records"] = Json::UInt64(counts.records);
            doc["spectraHanded"] = Json::UInt64(counts.spectraHanded);
            Json::Value bands(Json::arrayValue);
            for (std::int32_t m : means) {
                bands.append(m);
            }
            doc["means"] = bands;
        }
        ctx.PrintJson(doc);
        return 0;
    }
    std::string labels;
    for (const FeedTarget& f : *targets) {
        // Entry labels joined with commas for the summary line.
        labels += (labels.empty() ? "" : ", ") + EntryLabel(f.entry, f.name);
    }
    const char* what = ambient                                 ? "the ambient colour"
                       : request->input == FeedInput::Spectrum ? "the spectrum record"
                                                               : "the spectrum";
    // Records 1 and 2 of every three reach no keyboard: "fed", not "handed", for those.
    *ctx.out << (request->input == FeedInput::Spectrum ? "fed " : "handed ") << what << ' '
             << request->count << (request->count == 1 ? " time" : " times");
    // The interval only matters, and is only printed, when there is more than one hand-off.
    if (request->count > 1) {
        *ctx.out << ", " << request->every << " ms apart,";
    }
    *ctx.out << " to " << targets->size() << (targets->size() == 1 ? " keyboard: " : " keyboards: ")
             << labels << '\n';
    // The hub's record and hand-off counts, then its band means on the same line.
    if (request->input == FeedInput::Spectrum) {
        *ctx.out << "records " << counts.records << ", spectra handed " << counts.spectraHanded
                 << " (every third record hands the means on); means:";
        for (std::int32_t m : means) {
            *ctx.out << ' ' << m;
        }
        *ctx.out << '\n';
    }
    return 0;
}

}  // namespace

// frame and audio have their own handlers; any other word goes to feed, the third word RunLight
// sends here.
int RunLightStream(CliContext& ctx, const std::string& sub, CliArgs args) {
    if (sub == "frame") {
        return RunFrame(ctx, args);
    }
    if (sub == "audio") {
        return RunAudio(ctx, args);
    }
    return RunFeed(ctx, args);
}

}  // namespace q417::cli
