// q417ctl light style: the audio-light styles of "AudioFile.json" in the user data folder, the
// four named colours the audio-capture companion draws with. No device is needed.
//   light style                        the styles, the one in use marked
//   light style INDEX [NAME] [RRGGBB]  style INDEX (0-3) becomes the one in use, with that name
//                                      and colour when given
#include <json/json.h>

#include <charconv>
#include <optional>
#include <ostream>
#include <string>

#include "cli/CliCommands.h"
#include "cli/DeviceViews.h"
#include "lighting/CAudioStyles.h"

namespace q417::cli {
namespace {

// Exit code when the style file cannot be written. kExitUsage is for words that do not parse; the
// two match the program's 1 for failed and 2 for bad usage.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kCommand = "light style";
constexpr const char* kUsage = "usage: light style [INDEX [NAME] [RRGGBB]]  (INDEX 0-3)";

// One parsed request: the slot that becomes current, plus a name and a colour for that slot. Each
// is left empty when not given, so the stored value stays.
struct StyleChange {
    int index = 0;
    std::optional<std::string> name;
    std::optional<std::array<std::uint8_t, 3>> colour;
};

// Accepts only a whole decimal number below kAudioStyleCount. "2" gives 2, while "2x", " 2", "+2",
// "-1" and too large a number give nullopt: from_chars stops early or fails, or the range check
// rejects the value.
std::optional<int> ParseIndex(const std::string& text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value >= kAudioStyleCount) {
        return std::nullopt;
    }
    return value;
}

// One word after INDEX is the colour when it reads as one, the name otherwise; two are the name
// and the colour.
std::optional<StyleChange> ParseChange(CliArgs args, std::string* why) {
    StyleChange change;
    // args[0] is read unchecked, so the caller must pass at least one word. The index is checked
    // before the word count, so a bad INDEX is what gets reported even when too many words are
    // given.
    const std::optional<int> index = ParseIndex(args[0]);
    if (!index) {
        *why = "INDEX is 0-3, not \"" + args[0] + "\"";
        return std::nullopt;
    }
    change.index = *index;
    if (args.size() > 3) {
        *why = "too many words";
        return std::nullopt;
    }
    if (args.size() == 3) {
        change.name = args[1];
        change.colour = ParseColour(args[2]);
        if (!change.colour) {
            *why = "bad colour \"" + args[2] + "\" (RRGGBB, hex)";
            return std::nullopt;
        }
    } else if (args.size() == 2) {
        // A single word that ParseColour accepts becomes the colour. "Bass" fails as a colour and
        // becomes the name, while "#zz" fails and, because it begins with '#', is reported as a
        // bad colour instead of being kept as a name.
        change.colour = ParseColour(args[1]);
        if (!change.colour) {
            if (args[1].starts_with('#')) {
                *why = "bad colour \"" + args[1] + "\" (RRGGBB, hex)";
                return std::nullopt;
            }
            change.name = args[1];
        }
    }
    return change;
}

// The name as the listing shows it: a stored empty name falls back to DefaultAudioStyleName for
// that slot.
std::string ShownName(const AudioStyle& style, int index) {
    const std::string& name = style.names[static_cast<std::size_t>(index)];
    return name.empty() ? std::string(DefaultAudioStyleName(index)) : name;
}

// Lists every slot of the current style and marks style.index. The JSON form gives both the stored
// name and the shown one. It returns 0 in both forms; `written` only adds the written marker.
int PrintStyles(const CliContext& ctx, const CAudioStyles& styles, bool written) {
    const AudioStyle& style = styles.Current();
    if (ctx.json) {
        Json::Value doc(Json::objectValue);
        doc["ok"] = true;
        doc["command"] = kCommand;
        doc["file"] = styles.UserPath();
        doc["current"] = style.index;
        Json::Value list(Json::arrayValue);
        for (int i = 0; i < kAudioStyleCount; ++i) {
            const AudioStyleColour& c = style.colours[static_cast<std::size_t>(i)];
            Json::Value item(Json::objectValue);
            item["index"] = i;
            item["name"] = style.names[static_cast<std::size_t>(i)];
            item["shown"] = ShownName(style, i);
            item["colour"] = ColourText(c.red, c.green, c.blue);
            item["current"] = i == style.index;
            list.append(item);
        }
        doc["styles"] = list;
        if (written) {
            doc["written"] = true;
        }
        ctx.PrintJson(doc);
        return 0;
    }
    *ctx.out << (written ? "written: " : "") << "audio styles in " << styles.UserPath() << '\n';
    for (int i = 0; i < kAudioStyleCount; ++i) {
        const AudioStyleColour& c = style.colours[static_cast<std::size_t>(i)];
        *ctx.out << (i == style.index ? "* " : "  ") << i << "  "
                 << ColourText(c.red, c.green, c.blue) << "  " << ShownName(style, i) << '\n';
    }
    return 0;
}

}  // namespace

int RunAudioStyle(CliContext& ctx, CliArgs args) {
    std::optional<StyleChange> change;
    if (!args.empty()) {
        std::string why;
        change = ParseChange(args, &why);
        if (!change) {
            return ctx.Fail(std::string(kCommand) + ": " + why + "; " + kUsage, kExitUsage);
        }
    }
    // The file is loaded only after the words parse, so a usage error never reads it.
    CAudioStyles styles;
    styles.Load();
    if (!change) {
        return PrintStyles(ctx, styles, false);
    }
    // Starts from the loaded style, so other slots keep their names and colours. Slot INDEX
    // becomes the current one even when neither a name nor a colour is given.
    AudioStyle style = styles.Current();
    style.index = change->index;
    const auto slot = static_cast<std::size_t>(change->index);
    if (change->name) {
        std::string name = CleanAudioStyleName(*change->name);
        // The warning goes to err and the command goes on with the cleaned name.
        if (name != *change->name) {
            *ctx.err << "q417ctl: warning: the name is kept as \"" << name
                     << "\" (plain text, at most " << kAudioStyleNameMaxChars << " characters)\n";
        }
        // As in the style window: an empty name is the style's default name.
        style.names[slot] = name.empty() ? std::string(DefaultAudioStyleName(change->index)) : name;
    }
    if (change->colour) {
        style.colours[slot] = {(*change->colour)[0], (*change->colour)[1], (*change->colour)[2]};
    }
    // When Store fails, the command fails with exit code 1 before any listing.
    if (!styles.Store(style)) {
        return ctx.Fail(std::string(kCommand) + ": " + styles.UserPath() + " could not be written",
                        kExitFailed);
    }
    // The listing after a successful write carries the written marker.
    return PrintStyles(ctx, styles, true);
}

}  // namespace q417::cli
