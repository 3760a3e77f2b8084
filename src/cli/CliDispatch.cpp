/*
 * Parses q417ctl's argument list and runs one command from the kCommands table. RunQ417ctlOnBus
 * takes the global options wherever they stand up to "--", finds the command by its first
 * non-option word, and forwards the remaining words in order, including the values of the
 * command's own value options. It then answers --help and --version, points the context's backend
 * at the emulated demo bus or the default HID backend, runs the command and ends any session it
 * started. RunCommandLine runs one further line on an already prepared context, whose own --json
 * and --device last only for that line. PrintUsage builds the help text from the same table.
 */
#include <array>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "AppInfo.h"
#include "cli/CliCommands.h"
#include "cli/DemoConfLib.h"
#include "cli/DeviceSelect.h"
#include "cli/InputCommands.h"
#include "emulator/DemoBus.h"
#include "platform/Folders.h"

namespace q417::cli {
namespace {

// One row of the command table: the name is compared exactly with the first command word, the
// usage text is printed verbatim by PrintUsage, and run receives the context and the words after
// the name.
struct CommandEntry {
    std::string_view name;
    std::string_view usage;
    int (*run)(CliContext&, CliArgs);
    // The command's own options that take the next word as their value; that word is never
    // read as a global option. A command with options also gets "--" itself, to end them.
    std::array<std::string_view, 2> valueOptions{};
    // When true, a "--" on the line is handed on to the command as a word of its own. Commands
    // without it never see "--".
    bool ownOptions = false;
};

// Help lists the commands in this order. FindCommand scans the table from the top and returns the
// first row whose name matches.
constexpr std::array kCommands{
    CommandEntry{"list",
                 "list                      supported interfaces found in one detection pass",
                 RunList},
    CommandEntry{"info",
                 "info                      a device's information block, decoded (--device,\n"
                 "                          else the first interface found, cable first)",
                 RunInfo},
    CommandEntry{"raw", "raw CODE [BYTE...]        one plain exchange, both frames dumped", RunRaw},
    CommandEntry{"hid", "hid                       every HID interface present, supported or not",
                 RunHid},
    CommandEntry{"profile",
                 "profile SUB [--kind K] [--index N]  (N from 1)\n"
                 "                          profiles of one device kind, no device needed\n"
                 "                          (K: mouse|keyboard|MousePad|HD, default mouse):\n"
                 "                            list           every profile, * marks the selected\n"
                 "                            add            new profile from the template\n"
                 "                            copy           copy of a profile\n"
                 "                            rename NAME    rename a profile\n"
                 "                            delete         delete a profile (not the last)\n"
                 "                            select N       make profile N (from 1) the selected\n"
                 "                            import FILE    add FILE as a profile named after it\n"
                 "                            export FILE    write a profile's document to FILE\n"
                 "                            reset          a profile back to the template\n"
                 "                          copy, rename, delete, export and reset act on the\n"
                 "                          selected profile, or on profile N with --index N\n"
                 "                            switch N|NAME  the device switches to that profile\n"
                 "                                           (NAME in any letter case)\n"
                 "                          with the device present, reset is the device reset:\n"
                 "                          the current profile back to the template, written to\n"
                 "                          the device (without it only the file is reset);\n"
                 "                          --device chooses the device and so the kind",
                 RunProfile,
                 {"--kind", "--index"},
                 true},
    CommandEntry{"status",
                 "status                    every device entry: shown, connection, link, profile,\n"
                 "                          DPI stages (* active), polling rate, lift-off,\n"
                 "                          calibration, as read from the mouse now",
                 RunStatus},
    CommandEntry{"dpi", "dpi STAGE VALUE           DPI of stage 1-6 (50-26000, rounded up to 50)",
                 RunDpi},
    CommandEntry{"dpi-active", "dpi-active STAGE          the stage in use (an enabled one)",
                 RunDpiActive},
    CommandEntry{"dpi-enable", "dpi-enable STAGE on|off   switch a stage on or off", RunDpiEnable},
    CommandEntry{"polling",
                 "polling CODE              polling-rate code 0-3 (0-5 through receiver 7103)",
                 RunPolling},
    CommandEntry{"lod", "lod 0|1                   lift-off distance option", RunLiftOff},
    CommandEntry{"calibration", "calibration 0|1           linear calibration option",
                 RunCalibration},
    CommandEntry{
        "keys",
        "keys                      each button 0-10 (--device keyboard: logical key 0-169):\n"
        "                          current and default code (type p1 p2, hex) and what it does",
        RunKeys},
    CommandEntry{
        "assign",
        "assign BUTTON TYPE [P1 [P2]]  a button's code, saved in the profile (apply\n"
        "                          writes it); numbers decimal or 0x hex, P1 P2 default 0;\n"
        "                          TYPE also disable, mouse, swing, wheel, dpi, fire, key,\n"
        "                          media, system, macro, macro-count, recoil\n"
        "  assign BUTTON default     the button's default code",
        RunAssign},
    CommandEntry{"apply",
                 "apply                     write the used macros, then the key table, to the\n"
                 "                          mouse (progress on a terminal's stderr)",
                 RunApply},
    CommandEntry{
        "macro",
        "macro SUB                 the mouse's macro library (works without a mouse):\n"
        "                            list | add [NAME] | rename INDEX NAME | delete INDEX\n"
        "                            import FILE | export NAME FILE | show NAME\n"
        "                          delete renumbers the macro codes of every profile",
        RunMacro},
    CommandEntry{
        "recoil",
        "recoil SUB                recoil sequences, GUN 0-3:\n"
        "                            import GUN FILE | export GUN FILE  (no mouse needed)\n"
        "                            write          the four guns to the mouse",
        RunRecoil},
    CommandEntry{
        "keycode",
        "keycode CODE...           what a key records, no device needed: per X11/Wayland\n"
        "                          keycode (as xev shows it) the Linux code, scan code, E0\n"
        "                          flag, virtual key, key table row and name, and the\n"
        "                          macro event (Type, Button)",
        RunKeycode},
    CommandEntry{
        "keyboard",
        "keyboard [repeat 0-31] [delay 0-3] [6key on|off] [winlock on|off] [wlock on|off]\n"
        "         [polling 0-4]     the keyboard's settings; without pairs they are shown;\n"
        "                          repeat and delay are only saved, the others are written\n"
        "                          to the keyboard (once for all pairs)",
        RunKeyboard},
    CommandEntry{
        "keymap",
        "keymap                    the keyboard's logical keys: default and current code,\n"
        "                          key-table position and LED (none: -)",
        RunKeymap},
    CommandEntry{
        "light",
        "light SUB                 the light of the selected device (or --device):\n"
        "                            show\n"
        "                            set [effect N] [brightness 0-4] [speed 0-4]\n"
        "                                [direction 0|1] [multicolour 0|1] [colour RRGGBB]\n"
        "                                [zzcc 0-255] [group 0-9]   (the last two: keyboards)\n"
        "                            frame           each key's (light's) colour and alpha now\n"
        "                                           (--demo: also the emulated keyboard's LEDs)\n"
        "                          the keyboard's custom colours (effect 20):\n"
        "                            custom [GROUP]  the group's key colours; GROUP 0-9\n"
        "                                           makes it the keyboard's group\n"
        "                            paint KEY RRGGBB  one logical key (0-169)\n"
        "                            fill RRGGBB|off   every key\n"
        "                          the keyboard's direct modes (effect 29 audio, 30 ambient):\n"
        "                            audio [MODE] [--fg RRGGBB] [--bg RRGGBB] [--wheel on|off]\n"
        "                                           audio-light settings, saved (MODE 0-6)\n"
        "                            feed bands V... [--count N] [--every MS]\n"
        "                                           1 or 25 band values (0-2000) to every\n"
        "                                           keyboard, N times (1), MS apart (31)\n"
        "                            feed ambient R G B [X Y Z] [--count N] [--every MS]\n"
        "                            feed spectrum V... [--count N] [--every MS]\n"
        "                                           1-500 values as the audio companion's\n"
        "                                           spectrum record, through the reduction\n"
        "                            capture [MS]   the desktop audio capture for MS ms (3000)\n"
        "                          every shown device:\n"
        "                            sync [on|off]  synchronised lighting from the selected\n"
        "                                           device; off ends it; alone: its state\n"
        "                          no device:\n"
        "                            style [INDEX [NAME] [RRGGBB]]  the audio-light styles",
        RunLight},
    CommandEntry{"headset",
                 "headset SUB               the headset's audio settings (first headset):\n"
                 "                            [status]       settings, bands, presets, mic and\n"
                 "                                           monitor, voice, surround, library\n"
                 "                            eq PRESET      built-in preset 1-12\n"
                 "                            eq band BAND GAIN  band 1-10 to -20..20 (goes\n"
                 "                                           custom; not saved)\n"
                 "                            eq custom NAME|INDEX  a custom preset (from 1)\n"
                 "                            eq save [NAME] the bands as a new custom preset;\n"
                 "                                           no NAME: over the selected one\n"
                 "                            eq delete NAME|INDEX\n"
                 "                            mic on|off | mic level 0-100\n"
                 "                            monitor on|off | monitor level 0-100\n"
                 "                            voice on|off | voice 1-4  the voice changer",
                 RunHeadset},
    CommandEntry{"watch",
                 "watch [MS]                arrivals, removals, reachability, synchronisations,\n"
                 "                          notices and state changes as they happen, until\n"
                 "                          Ctrl-C / SIGTERM (or for MS milliseconds)",
                 RunWatch},
    CommandEntry{"demo",
                 "demo SUB                  --demo only, the emulated devices:\n"
                 "                            plug|unplug cable|receiver|keyboard|kbreceiver|\n"
                 "                                        pad|headset|PRODUCT (0x7103)\n"
                 "                            link on|off [kbreceiver]  a receiver's device on\n"
                 "                                           or off (the mouse's by default)\n"
                 "                            press [mouse] dpi|profile  a device's own button:\n"
                 "                            press keyboard profile|winlock|reset|key POS\n"
                 "                            press pad mode|profile  it changes its memory\n"
                 "                                           and says so\n"
                 "                            key POSITION press|release  a keyboard key held\n"
                 "                                           down or let go (0-255)\n"
                 "                            notify CODE [mouse|keyboard|pad]  a device\n"
                 "                                           notification (0x1103, 4355)\n"
                 "                            headset-frame  the headset's lights per target\n"
                 "                                           (0x22, 0x44) and the light reports\n"
                 "                                           it got, by SET_REPORT and by write\n"
                 "                            conflib        the stand-in audio library: its\n"
                 "                                           endpoints, properties and calls",
                 RunDemoCommand},
    CommandEntry{"update",
                 "update SUB                updates of the application and the devices' firmware:\n"
                 "                            server [URL|none]  show, set or clear the server\n"
                 "                                           (https://host[:port]/.../api/)\n"
                 "                            check          every target: name, current and\n"
                 "                                           latest version, state\n"
                 "                            download [TARGET...]  default: every target with\n"
                 "                                           an update; progress on stderr\n"
                 "                            install [TARGET...]  check, download unless a\n"
                 "                                           verified file is cached, install\n"
                 "                          TARGET: app, an entry number or a device word",
                 RunUpdate},
    CommandEntry{"script",
                 "script FILE               run FILE's command lines in this process, one device\n"
                 "                          manager for all; '#' comments, 'sleep MS'; exit 1\n"
                 "                          when any line failed",
                 RunScript},
};

// Writes to whichever stream it is given: out for --help, err when no command was named.
void PrintUsage(std::ostream& os) {
    os << "usage: q417ctl [--demo] [--json] [--device SEL] COMMAND [ARGS...]\n"
          "       q417ctl --help | --version\n\ncommands:\n";
    for (const CommandEntry& c : kCommands) {
        os << "  " << c.usage << '\n';
    }
    os << "\nThe global options may stand anywhere on the line; after \"--\" every word goes to\n"
          "the command as it is. Stages (1-6), profiles and entries are counted from 1 in the\n"
          "text and in the arguments; JSON output keeps indexes counted from 0.\n"
          "--demo uses an emulated wired mouse and receiver instead of the real devices, and\n"
          "keeps its own profiles and macros in the data folder's demo/ sub-folder\n"
          "(~/.local/share/Q417/demo/) unless Q417_DATA_HOME names the folder to work in.\n"
          "--json prints one JSON document per command, on one line (watch: one per event).\n"
          "--device SEL chooses the device: an entry number from status (from 1) or mouse,\n"
          "keyboard, pad or headset (its first shown entry, the selected one first); without it\n"
          "a command takes the first shown entry of the kind it works on (light: the selected\n"
          "entry). A script line may carry its own --device.\n"
          "exit codes: 0 success, 1 failed, 2 bad usage, 3 no supported device,\n"
          "4 permission denied on a device node.\n";
}

// A linear, case-sensitive exact match: "List" or "lis" give nullptr, which every caller turns
// into the "unknown command" failure with exit 2.
const CommandEntry* FindCommand(std::string_view name) {
    for (const CommandEntry& c : kCommands) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// "--device SEL" or "--device=SEL" at args[i]: true when it is one (i then stands on its last
// word); `text` gets the value, empty when it is missing.
bool TakeDeviceOption(CliArgs args, std::size_t& i, std::string& text) {
    // "--device=pad" yields "pad" and leaves i unchanged. "--device" as the last word still
    // returns true with an empty text, so CheckDeviceOption reports the missing value instead of
    // the word being taken as a command.
    const std::string& a = args[i];
    if (a.starts_with("--device=")) {
        text = a.substr(9);
        return true;
    }
    if (a != "--device") {
        return false;
    }
    // The next word is consumed whatever it looks like, so in "--device --json" the value is
    // "--json". The selector parse then decides whether it is acceptable.
    text = i + 1 < args.size() ? args[++i] : std::string();
    return true;
}

// On a value ParseDeviceSelector rejects, it prints the reason through ctx.Fail, stores the usage
// exit code 2 in *code, and returns nullopt; callers return *code at once. An empty text gets the
// shorter "needs a value" message.
std::optional<DeviceSelector> CheckDeviceOption(const CliContext& ctx, const std::string& text,
                                                int* code) {
    std::optional<DeviceSelector> s = ParseDeviceSelector(text);
    if (!s) {
        *code = ctx.Fail(text.empty() ? std::string("--device needs a value")
                                      : "--device '" + text +
                                            "': neither an entry number (from 1, as status "
                                            "shows it) nor mouse, keyboard, pad or headset",
                         2);
    }
    return s;
}

}  // namespace

// Works on copies of the context's device and json settings, so parsing a bad option leaves ctx
// untouched. Only --json and --device are taken off here; every other word, including the command
// name, lands in words.
int RunCommandLine(CliContext& ctx, CliArgs args) {
    // A line may choose its own device and ask for JSON; the choice ends with the line.
    std::vector<std::string> words;
    std::optional<DeviceSelector> device = ctx.device;
    bool json = ctx.json;
    bool ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string text;
        if (!ended && args[i] == "--json") {
            json = true;
            continue;
        }
        if (!ended && TakeDeviceOption(args, i, text)) {
            int code = 0;
            device = CheckDeviceOption(ctx, text, &code);
            if (!device) {
                return code;
            }
            continue;
        }
        // The first "--" is itself kept as a word, and after it "--json" and "--device" are plain
        // words for the command. For example, "keys -- --json" passes "--json" to keys.
        ended = ended || args[i] == "--";
        words.push_back(args[i]);
    }
    if (words.empty()) {
        return ctx.Fail("no command", 2);
    }
    // This catches the global options a line may not carry, such as "--demo" or "--help", as well
    // as a line that begins with "--", because that word stays first in words.
    if (words[0].starts_with("--")) {
        return ctx.Fail("global option " + words[0] + " is not allowed here", 2);
    }
    const CommandEntry* c = FindCommand(words[0]);
    if (c == nullptr) {
        return ctx.Fail("unknown command '" + words[0] + "' (see q417ctl --help)", 2);
    }
    // The line's device and json choice is swapped in only around the call and the previous values
    // are put back afterwards. A line "--json status" therefore prints JSON while a following
    // plain line prints text again.
    std::optional<DeviceSelector> saved = std::exchange(ctx.device, device);
    const bool savedJson = std::exchange(ctx.json, json);
    // subspan(1) drops the command name, so run sees only its arguments, as it does from
    // RunQ417ctlOnBus.
    const int code = c->run(ctx, CliArgs(words).subspan(1));
    ctx.device = std::move(saved);
    ctx.json = savedJson;
    return code;
}

// With nullptr, --demo makes RunQ417ctlOnBus build a fresh demo bus.
int RunQ417ctl(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    return RunQ417ctlOnBus(args, out, err, nullptr);
}

int RunQ417ctlOnBus(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                    std::shared_ptr<emu::EmulatedHidBus> demoBus) {
    // Outlives the context, whose session may still save profiles while it ends.
    std::optional<DemoDataScope> demoData;
    CliContext ctx;
    ctx.out = &out;
    ctx.err = &err;
    // The global options are taken wherever they stand, up to a "--"; the command gets the rest
    // in order, including the values of its own options that happen to look like ours.
    const CommandEntry* c = nullptr;
    std::vector<std::string> commandArgs;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    // A single pass. i may move past a --device value or a command option's value inside the loop
    // body, so those words are never examined as options themselves.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Once "--" has been seen and the command is known, every word goes through verbatim, even
        // "--help" or "--device".
        if (optionsEnded && c != nullptr) {
            commandArgs.push_back(a);
            continue;
        }
        // Only the first "--" ends the options. It is forwarded only to commands with their own
        // options; before the command name it is simply dropped here and handled when the name
        // arrives.
        if (a == "--" && !optionsEnded) {
            optionsEnded = true;
            if (c != nullptr && c->ownOptions) {
                commandArgs.push_back(a);
            }
            continue;
        }
        // A word after a leading "--" with no command yet is taken as the command name even if it
        // starts with "--". A second "--" therefore fails as an unknown command.
        if (optionsEnded) {
            // The command's name after a leading "--"; a command with options of its own must
            // still learn that none follow.
            c = FindCommand(a);
            if (c == nullptr) {
                return ctx.Fail("unknown command '" + a + "' (see q417ctl --help)", 2);
            }
            if (c->ownOptions) {
                commandArgs.emplace_back("--");
            }
        } else if (std::string text; TakeDeviceOption(args, i, text)) {
            int code = 0;
            ctx.device = CheckDeviceOption(ctx, text, &code);
            if (!ctx.device) {
                return code;
            }
        } else if (a == "--demo") {
            ctx.demo = true;
        } else if (a == "--json") {
            ctx.json = true;
        } else if (a == "--help") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (c == nullptr && a.starts_with("--")) {
            return ctx.Fail("unknown option " + a + " (see q417ctl --help)", 2);
        } else if (c == nullptr) {
            c = FindCommand(a);
            if (c == nullptr) {
                return ctx.Fail("unknown command '" + a + "' (see q417ctl --help)", 2);
            }
        } else {
            // When the word is one of the command's value options, the word after it is copied
            // without being examined. "profile rename --index --json" therefore hands "--json" to
            // profile as the index value instead of switching to JSON.
            commandArgs.push_back(a);
            for (std::string_view option : c->valueOptions) {
                // A value option as the last word is forwarded alone, and the command sees it
                // without a value.
                if (!option.empty() && a == option && i + 1 < args.size()) {
                    commandArgs.push_back(args[++i]);
                    break;
                }
            }
        }
    }
    // --help wins over --version and over any command, and both answer before the data check or
    // any backend is created. The exit code is 0 even when a command was also named.
    if (help) {
        PrintUsage(out);
        return 0;
    }
    if (version) {
        out << "q417ctl " << kProgramVersion << '\n';
        return 0;
    }
    // Options with no command print the usage to err and exit with 2.
    if (c == nullptr) {
        PrintUsage(err);
        return 2;
    }
    // A non-empty message from MissingDataMessage stops the run with exit code 1 before any
    // backend is created.
    if (std::string missing = MissingDataMessage(false); !missing.empty()) {
        return ctx.Fail(missing, 1);
    }
    // The demo's stand-in audio library follows the emulated headset; it outlives the session.
    std::optional<CDemoConfLibLink> conflib;
    if (ctx.demo) {
        demoData.emplace();
        // A caller's bus is used when given, so a test can inspect it afterwards; otherwise a new
        // demo bus is made. backend and demoBus then point to the same bus.
        ctx.demoBus = demoBus ? std::move(demoBus) : emu::MakeDemoBus();
        ctx.backend = ctx.demoBus;
        conflib.emplace(ctx.demoBus);
    } else {
        ctx.backend = DefaultHidBackend();
    }
    // commandArgs holds everything after the command name, in order, with the global options
    // removed.
    const int code = c->run(ctx, commandArgs);
    // The session is ended after every command, whatever its exit code, and the command's code is
    // returned unchanged.
    ctx.EndSession();
    return code;
}

}  // namespace q417::cli
