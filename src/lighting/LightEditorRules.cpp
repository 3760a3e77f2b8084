/*
 * Decides which lighting-editor controls are enabled and shown, and which direction texts and
 * colour-tab page apply, for a device kind and its current effect, starting from the state passed
 * in. RulesOfKind picks a kind's preamble, texts, tab page, same-mode flag and row table.
 * LightEditorRules applies the preamble first, then the row RowOf finds for the effect, then that
 * row's further flags and texts, so a row overrides what the preamble set. The last step derives
 * whether the same-mode control shows. Kinds without rows get the state back unchanged.
 */
#include "lighting/LightEditorRules.h"

#include <array>
#include <limits>
#include <optional>
#include <span>

namespace q417 {
namespace {

// What a row does to one control group: nothing, enable or disable it, or that and hide it.
enum class Cell : unsigned char { Keep, On, Off, OnHidden, OffHidden };
// kKeep leaves a group as it was; kE and kD set only its enabled flag, while kEH and kDH set it
// and hide the group as well.
constexpr Cell kKeep = Cell::Keep;
constexpr Cell kE = Cell::On;
constexpr Cell kD = Cell::Off;
constexpr Cell kEH = Cell::OnHidden;
constexpr Cell kDH = Cell::OffHidden;

// The row's further effects on the groups no column names.
enum Further : unsigned {
    // Flags combine with |, and each moves its group one way only, so a group no flag touches
    // keeps what the preamble or the earlier state gave it.
    kNone = 0,
    kColourGroupOff = 1u << 0,  // "light_color_layout" disabled
    kSameShown = 1u << 1,       // the rule shows "deng_same_mode"
    kZzccShown = 1u << 2,
    kCustomShown = 1u << 3,
    kAudioShown = 1u << 4,  // the audio mode combo, and the audio colours' page of the tabs
};

// Both names replace leftText and rightText together; a pair with no left name changes neither.
struct TextPair {
    const char* left = nullptr;  // nullptr: the texts stay
    const char* right = nullptr;
};
constexpr TextPair kClockwise{"light_set_clockwise_text", "light_set_anticlockwise_text"};
constexpr TextPair kDownUp{"light_set_down_to_up_text", "light_set_up_to_down_text"};
// kUpDown is kDownUp with its two sides swapped.
constexpr TextPair kUpDown{"light_set_up_to_down_text", "light_set_down_to_up_text"};
constexpr TextPair kOutsideIn{"light_set_outside_to_inside_text",
                              "light_set_inside_to_outside_text"};
constexpr TextPair kRightLeft{"light_set_right_to_left_text", "light_set_left_to_right_text"};

// Stands for "no upper bound" in spans; RowOf also looks this value up directly, so the row whose
// span ends here also takes effects that no span holds.
constexpr int kAndAbove = std::numeric_limits<int>::max();
struct EffectSpan {
    int first = 0;
    // Unused slots of a row's four spans keep this empty default and match no effect.
    int last = -1;  // inclusive; the default span is empty
    constexpr bool Holds(int effect) const { return effect >= first && effect <= last; }
};

struct EffectRow {
    // Up to four effect spans share one row; the five cells follow the tables' column order,
    // further defaults to kNone and texts to leaving the texts alone.
    std::array<EffectSpan, 4> effects;
    Cell multi, colour, direction, brightness, speed;
    unsigned further = kNone;
    TextPair texts{};
};

// A preamble's setting of one group: its enabled state, its visibility, or both.
struct ControlSet {
    // A pointer to the member of LightEditorState that the entry sets; an empty optional leaves
    // that property as it was.
    EditorControlState LightEditorState::*control;
    std::optional<bool> enabled;
    std::optional<bool> shown;
};

struct KindRules {
    // A default KindRules has empty rows, which LightEditorRules takes as "no rules for this
    // kind".
    std::span<const ControlSet> preamble;
    TextPair preambleTexts{};
    std::optional<int> preambleTabPage;
    bool decidesSame = false;  // the preamble hides "deng_same_mode" before the row may show it
    std::span<const EffectRow> rows;
};

using S = LightEditorState;

// clang-format off
constexpr std::array kKeyboardPreamble{
    ControlSet{&S::custom,      std::nullopt, false},
    ControlSet{&S::direction,   true,         std::nullopt},
    ControlSet{&S::speed,       std::nullopt, true},
    ControlSet{&S::zzcc,        std::nullopt, false},
    ControlSet{&S::colourGroup, true,         std::nullopt},
    ControlSet{&S::audioMode,   std::nullopt, false},
};

// Every effect from 0 up is held by exactly one row of each table here, so the order of rows does
// not change which row RowOf finds.
constexpr std::array kKeyboardRows{
    //         effects                              multi colour dir    bright speed
    EffectRow{{{{1, 2}}},                           kE,   kE,    kKeep, kE,    kE},
    EffectRow{{{{3, 3}, {24, 24}}},                 kE,   kE,    kKeep, kE,    kE,  kNone, kClockwise},
    EffectRow{{{{4, 4}}},                           kD,   kD,    kD,    kE,    kE,  kColourGroupOff | kSameShown},
    EffectRow{{{{5, 5}, {23, 23}}},                 kE,   kE,    kD,    kE,    kE,  kSameShown},
    EffectRow{{{{6, 6}}},                           kE,   kE,    kD,    kE,    kD,  kSameShown},
    EffectRow{{{{7, 10}, {13, 15}, {22, 22}, {25, 25}}}, kE, kE, kD,    kE,    kE},
    EffectRow{{{{11, 11}, {26, 26}}},               kD,   kD,    kD,    kE,    kE,  kColourGroupOff},
    EffectRow{{{{12, 12}}},                         kD,   kD,    kKeep, kE,    kE,  kNone, kDownUp},
    EffectRow{{{{16, 16}}},                         kE,   kE,    kD,    kE,    kD},
    EffectRow{{{{17, 17}}},                         kD,   kD,    kD,    kE,    kEH, kZzccShown | kColourGroupOff},
    EffectRow{{{{18, 18}}},                         kD,   kD,    kE,    kE,    kD,  kColourGroupOff, kOutsideIn},
    EffectRow{{{{20, 20}}},                         kD,   kE,    kD,    kE,    kDH, kCustomShown},
    EffectRow{{{{21, 21}}},                         kE,   kE,    kKeep, kE,    kE,  kNone, kUpDown},
    EffectRow{{{{27, 27}}},                         kD,   kD,    kD,    kE,    kE},
    EffectRow{{{{28, 28}}},                         kD,   kD,    kD,    kD,    kD,  kSameShown},
    EffectRow{{{{29, 29}}},                         kE,   kE,    kKeep, kE,    kDH, kAudioShown},
    EffectRow{{{{30, 30}}},                         kD,   kD,    kD,    kE,    kD,  kColourGroupOff},
    EffectRow{{{{0, 0}, {19, 19}, {31, kAndAbove}}}, kD,  kD,    kD,    kD,    kD},
};

constexpr std::array kMousePreamble{
    ControlSet{&S::audioMode, std::nullopt, false},
    ControlSet{&S::speed, std::nullopt, true},
    ControlSet{&S::direction, true, std::nullopt},
};

constexpr std::array kMouseRows{
    //         effects                              multi colour dir    bright speed
    EffectRow{{{{0, 0}, {5, 5}}},                   kE,   kE,    kKeep, kE,    kE},
    EffectRow{{{{1, 1}, {7, 8}}},                   kD,   kD,    kD,    kE,    kE},
    EffectRow{{{{2, 2}, {4, 4}, {6, 6}}},           kE,   kE,    kD,    kE,    kE},
    EffectRow{{{{3, 3}}},                           kD,   kE,    kD,    kE,    kD},
    EffectRow{{{{9, 10}, {12, kAndAbove}}},         kD,   kD,    kD,    kD,    kD},
    EffectRow{{{{11, 11}}},                         kE,   kE,    kKeep, kE,    kDH, kAudioShown},
};

// The mouse pad's, and those of kinds 4 and 7 (the headset).
constexpr std::array kPadPreamble{
    ControlSet{&S::direction, true, std::nullopt},
};

constexpr std::array kPadRows{
    //         effects                              multi colour dir    bright speed
    EffectRow{{{{0, 0}}},                           kE,   kE,    kKeep, kE,    kE},
    EffectRow{{{{1, 1}}},                           kD,   kD,    kD,    kE,    kE,  kSameShown},
    EffectRow{{{{2, 2}, {4, 4}}},                   kE,   kE,    kD,    kE,    kE,  kSameShown},
    EffectRow{{{{3, 3}}},                           kD,   kE,    kD,    kE,    kD,  kSameShown},
    EffectRow{{{{5, 7}, {9, kAndAbove}}},           kD,   kD,    kD,    kD,    kD},
    EffectRow{{{{8, 8}}},                           kD,   kD,    kD,    kD,    kD,  kSameShown},
};

// Kind 5 has no preamble and leaves the direction and same-mode controls alone.
constexpr std::array kKind5Rows{
    //         effects                              multi colour dir    bright speed
    EffectRow{{{{0, 0}, {2, 3}}},                   kE,   kE,    kKeep, kE,    kE},
    EffectRow{{{{1, 1}}},                           kD,   kE,    kKeep, kE,    kD},
    EffectRow{{{{4, 4}}},                           kD,   kD,    kKeep, kE,    kE},
    EffectRow{{{{5, kAndAbove}}},                   kD,   kD,    kKeep, kD,    kD},
};
// clang-format on

constexpr std::span<const ControlSet> kNoPreamble{};

KindRules RulesOfKind(int kind) {
    switch (kind) {
        case 1:
            // Keyboard: right-to-left texts and colour tab page 0 before the row, and the
            // same-mode control is decided here.
            return {kKeyboardPreamble, kRightLeft, 0, true, kKeyboardRows};
        case 2:
            return {kMousePreamble, kDownUp, 0, true, kMouseRows};
        case 3:
        case 4:
        case 7:
            // The pad, kind 4 and kind 7 share the pad tables; with no preamble texts or tab page,
            // those stay as they were unless a row sets them.
            return {kPadPreamble, {}, std::nullopt, true, kPadRows};
        case 5:
            // Kind 5 leaves sameModeRule and sameModeShown untouched.
            return {kNoPreamble, {}, std::nullopt, false, kKind5Rows};
        default:  // kind 6 and unknown kinds: no rules, the controls stay as they are
            return {};
    }
}

// The row of an effect; effects no row lists (negative ones) get the row of the effects past
// the table, which disables everything.
const EffectRow* RowOf(std::span<const EffectRow> rows, int effect) {
    // The effect is looked up first, then kAndAbove itself: effect -3 on the mouse matches no
    // span, so the {12, kAndAbove} row is returned.
    for (const int wanted : {effect, kAndAbove}) {
        for (const EffectRow& row : rows) {
            for (const EffectSpan& span : row.effects) {
                if (span.Holds(wanted)) {
                    return &row;
                }
            }
        }
    }
    return nullptr;
}

void Apply(EditorControlState& control, Cell cell) {
    switch (cell) {
        case Cell::Keep:
            break;
        case Cell::On:
        case Cell::Off:
            // The hidden cells still set enabled, and they only ever clear shown; nothing in Apply
            // sets shown to true.
            control.enabled = cell == Cell::On;
            break;
        case Cell::OnHidden:
        case Cell::OffHidden:
            control.enabled = cell == Cell::OnHidden;
            control.shown = false;
            break;
    }
}

void Apply(LightEditorState& state, const TextPair& texts) {
    if (texts.left != nullptr) {
        state.leftText = texts.left;
        state.rightText = texts.right;
    }
}

}  // namespace

LightEditorState LightEditorRules(int kind, int effect, bool sameModeAllowed,
                                  const LightEditorState& before) {
    const KindRules rules = RulesOfKind(kind);
    LightEditorState state = before;
    // Unknown kinds and kind 6 return `before` as it is, without even enabling the effect list.
    if (rules.rows.empty()) {
        return state;
    }
    // Every kind with rules enables the effect list, whatever the effect.
    state.effectList.enabled = true;

    for (const ControlSet& set : rules.preamble) {
        EditorControlState& control = state.*set.control;
        if (set.enabled) {
            control.enabled = *set.enabled;
        }
        if (set.shown) {
            control.shown = *set.shown;
        }
    }
    // Preamble texts come before the row's, so a row with texts wins: keyboard effect 12 ends with
    // the down-to-up text on the left instead of right-to-left.
    Apply(state, rules.preambleTexts);
    if (rules.preambleTabPage) {
        state.colourTabPage = *rules.preambleTabPage;
    }
    // sameModeRule is cleared first so that only the current effect's row can set it again;
    // nothing is carried over from `before`.
    if (rules.decidesSame) {
        state.sameModeRule = false;
    }

    if (const EffectRow* row = RowOf(rules.rows, effect)) {
        // The cells come after the preamble, so keyboard effect 20 (speed kDH) disables and hides
        // the speed group that the preamble had just shown.
        Apply(state.multi, row->multi);
        Apply(state.colour, row->colour);
        Apply(state.direction, row->direction);
        Apply(state.brightness, row->brightness);
        Apply(state.speed, row->speed);
        // Further flags come after the five cells, so kColourGroupOff disables the colour group
        // that the keyboard preamble had just enabled.
        if (row->further & kColourGroupOff) {
            state.colourGroup.enabled = false;
        }
        if (row->further & kZzccShown) {
            state.zzcc.shown = true;
        }
        if (row->further & kCustomShown) {
            state.custom.shown = true;
        }
        // The audio page overrides the preamble's page 0.
        if (row->further & kAudioShown) {
            state.audioMode.shown = true;
            state.colourTabPage = 1;
        }
        if (rules.decidesSame && (row->further & kSameShown)) {
            state.sameModeRule = true;
        }
        Apply(state, row->texts);
    }
    if (rules.decidesSame) {
        // The same-mode control shows only when the caller allows it and the row asked for it:
        // keyboard effect 4 with sameModeAllowed false stays hidden.
        state.sameModeShown = sameModeAllowed && state.sameModeRule;
    }
    return state;
}

}  // namespace q417
