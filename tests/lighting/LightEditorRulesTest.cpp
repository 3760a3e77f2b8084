// The lighting editor's control rules for every device kind: each effect row on top of its
// kind's preamble, run from a fresh editor and from one another effect left behind, and the
// cases a user runs into (a control coming back, the same-mode button, kinds 5 and 6).
#include "lighting/LightEditorRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace q417 {

// These overloads let gtest print an editor state when an equality check on it fails, instead of
// dumping raw bytes.
void PrintTo(const EditorControlState& c, std::ostream* os) {
    *os << (c.shown ? "shown" : "hidden") << '/' << (c.enabled ? "on" : "off");
}

// Every group is printed by name, so a mismatch shows which group differs and in which half.
void PrintTo(const LightEditorState& s, std::ostream* os) {
    auto part = [os](const char* name, const EditorControlState& c) {
        *os << name << '=';
        PrintTo(c, os);
        *os << ' ';
    };
    part("effects", s.effectList);
    part("multi", s.multi);
    part("colour", s.colour);
    part("dir", s.direction);
    part("bright", s.brightness);
    part("speed", s.speed);
    part("group", s.colourGroup);
    part("custom", s.custom);
    part("zzcc", s.zzcc);
    part("audio", s.audioMode);
    *os << "page=" << s.colourTabPage << " sameRule=" << s.sameModeRule
        << " sameShown=" << s.sameModeShown << " texts=" << s.leftText << '/' << s.rightText;
}

namespace {

using Member = EditorControlState LightEditorState::*;

// One group as a preamble leaves it: its enabled state, its visibility, or both.
struct PreambleSet {
    // An empty optional means the preamble leaves that half of the group as it found it.
    Member control;
    std::optional<bool> enabled;
    std::optional<bool> shown;
};

// These are the effects a row has beyond its five cells. groupOff disables colourGroup, and zzcc,
// custom and audio show their groups. same becomes the row's same-mode rule, and the left and
// right texts replace the kind's texts.
struct Further {
    bool groupOff = false;  // "light_color_layout" disabled
    bool same = false;
    bool zzcc = false;
    bool custom = false;
    bool audio = false;  // audio combo shown, colour tabs on page 1
    const char* left = nullptr;
    const char* right = nullptr;
};

// Every effect listed in one row must give exactly the same expected state.
struct Row {
    std::vector<int> effects;
    // multi, colour, dir, bright, speed: 'E' enabled, '-' disabled, 'e' enabled and hidden,
    // 'h' disabled and hidden, '.' not named by the row.
    std::string cells;
    Further further{};
};

// These are one device kind's expectations. The preamble, texts and page apply before every row.
// decidesSame says whether the kind sets the same-mode fields at all.
struct Kind {
    int kind = 0;
    std::vector<PreambleSet> preamble{};
    const char* left = nullptr;  // preamble texts
    const char* right = nullptr;
    // An empty page leaves colourTabPage as the previous state had it.
    std::optional<int> page{};
    // When this is false, sameModeRule and sameModeShown are carried over unchanged from the state
    // before, as for kind 5.
    bool decidesSame = false;
    std::vector<Row> rows;
    int lastListed = 0;  // every effect 0..lastListed must be in exactly one row
};

using S = LightEditorState;

// The table is built once, on first call, by an immediately invoked lambda and returned by
// reference. Every test shares one copy.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = [] {
        const Further clockwise{.left = "light_set_clockwise_text",
                                .right = "light_set_anticlockwise_text"};
        const Further downUp{.left = "light_set_down_to_up_text",
                             .right = "light_set_up_to_down_text"};
        const Further upDown{.left = "light_set_up_to_down_text",
                             .right = "light_set_down_to_up_text"};
        // For example, effect 4 reads "---EE". That means multi, colour and direction are disabled
        // while brightness and speed are enabled. The colour group is also disabled and the
        // same-mode rule is on. The last row holds effects past lastListed too (32, 60 and 255),
        // which must disable everything but the effect list.
        Kind keyboard{
            .kind = 1,
            .preamble = {{&S::custom, std::nullopt, false},
                         {&S::direction, true, std::nullopt},
                         {&S::speed, std::nullopt, true},
                         {&S::zzcc, std::nullopt, false},
                         {&S::colourGroup, true, std::nullopt},
                         {&S::audioMode, std::nullopt, false}},
            .left = "light_set_right_to_left_text",
            .right = "light_set_left_to_right_text",
            .page = 0,
            .decidesSame = true,
            .rows = {{{1, 2}, "EE.EE"},
                     {{3, 24}, "EE.EE", clockwise},
                     {{4}, "---EE", {.groupOff = true, .same = true}},
                     {{5, 23}, "EE-EE", {.same = true}},
                     {{6}, "EE-E-", {.same = true}},
                     {{7, 8, 9, 10, 13, 14, 15, 22, 25}, "EE-EE"},
                     {{11, 26}, "---EE", {.groupOff = true}},
                     {{12}, "--.EE", downUp},
                     {{16}, "EE-E-"},
                     {{17}, "---Ee", {.groupOff = true, .zzcc = true}},
                     {{18},
                      "--EE-",
                      {.groupOff = true,
                       .left = "light_set_outside_to_inside_text",
                       .right = "light_set_inside_to_outside_text"}},
                     {{20}, "-E-Eh", {.custom = true}},
                     {{21}, "EE.EE", upDown},
                     {{27}, "---EE"},
                     {{28}, "-----", {.same = true}},
                     {{29}, "EE.Eh", {.audio = true}},
                     {{30}, "---E-", {.groupOff = true}},
                     {{0, 19, 31, 32, 60, 255}, "-----"}},
            .lastListed = 31,
        };
        // Effects 31 and 255 lie past lastListed 13. They are checked in the all-disabled row but
        // are not required by the coverage count.
        Kind mouse{
            .kind = 2,
            .preamble = {{&S::audioMode, std::nullopt, false},
                         {&S::speed, std::nullopt, true},
                         {&S::direction, true, std::nullopt}},
            .left = "light_set_down_to_up_text",
            .right = "light_set_up_to_down_text",
            .page = 0,
            .decidesSame = true,
            .rows = {{{0, 5}, "EE.EE"},
                     {{1, 7, 8}, "---EE"},
                     {{2, 4, 6}, "EE-EE"},
                     {{3}, "-E-E-"},
                     {{9, 10, 12, 13, 31, 255}, "-----"},
                     {{11}, "EE.Eh", {.audio = true}}},
            .lastListed = 13,
        };
        // The pad has no texts and no page, so leftText, rightText and colourTabPage must survive
        // from the state before.
        Kind pad{
            .kind = 3,
            .preamble = {{&S::direction, true, std::nullopt}},
            .decidesSame = true,
            .rows = {{{0}, "EE.EE"},
                     {{1}, "---EE", {.same = true}},
                     {{2, 4}, "EE-EE", {.same = true}},
                     {{3}, "-E-E-", {.same = true}},
                     {{5, 6, 7, 9, 10, 255}, "-----"},
                     {{8}, "-----", {.same = true}}},
            .lastListed = 10,
        };
        // Kinds 4 and 7 copy the pad's table, so all three kinds are expected to behave the same.
        Kind four = pad;
        four.kind = 4;
        Kind headset = pad;
        headset.kind = 7;
        // Kind 5 has no preamble, texts, page or same-mode decision. The '.' in the direction
        // column means direction is also left as found.
        Kind five{
            .kind = 5,
            .rows = {{{0, 2, 3}, "EE.EE"},
                     {{1}, "-E.E-"},
                     {{4}, "--.EE"},
                     {{5, 6, 31, 255}, "--.--"}},
            .lastListed = 6,
        };
        // Kind 6 has no table. The last test checks it separately.
        return std::vector<Kind>{keyboard, mouse, pad, four, headset, five};
    }();
    return kinds;
}

// 'E' and '-' set only enabled, and leave shown as the preamble or earlier state left it. 'e' and
// 'h' also hide the control, and '.' changes nothing. For example, keyboard effect 17 has 'e' for
// speed, which hides speed even though the preamble showed it.
void ApplyCell(EditorControlState& c, char cell) {
    switch (cell) {
        case 'E':
        case '-':
            c.enabled = cell == 'E';
            break;
        case 'e':
        case 'h':
            c.enabled = cell == 'e';
            c.shown = false;
            break;
        default:
            break;
    }
}

// The expectation is built from a copy of the prior state, in the same order each time. That order
// is: effect list, preamble, kind texts, page, row cells, then extras. The order matters because a
// cell overrides the preamble, and a row's texts override the kind's texts. allowed counts only
// for kinds that decide same-mode.
LightEditorState Expected(const Kind& k, const Row& row, bool allowed, LightEditorState e) {
    e.effectList.enabled = true;
    for (const PreambleSet& set : k.preamble) {
        if (set.enabled) {
            (e.*set.control).enabled = *set.enabled;
        }
        if (set.shown) {
            (e.*set.control).shown = *set.shown;
        }
    }
    if (k.left != nullptr) {
        e.leftText = k.left;
        e.rightText = k.right;
    }
    if (k.page) {
        e.colourTabPage = *k.page;
    }
    ApplyCell(e.multi, row.cells[0]);
    ApplyCell(e.colour, row.cells[1]);
    ApplyCell(e.direction, row.cells[2]);
    ApplyCell(e.brightness, row.cells[3]);
    ApplyCell(e.speed, row.cells[4]);
    const Further& f = row.further;
    if (f.groupOff) {
        e.colourGroup.enabled = false;
    }
    if (f.zzcc) {
        e.zzcc.shown = true;
    }
    if (f.custom) {
        e.custom.shown = true;
    }
    if (f.audio) {
        e.audioMode.shown = true;
        e.colourTabPage = 1;
    }
    if (f.left != nullptr) {
        e.leftText = f.left;
        e.rightText = f.right;
    }
    if (k.decidesSame) {
        e.sameModeRule = f.same;
        // Shown needs both the allowance and the row's rule. For example, keyboard effect 4 with
        // the allowance off gives a rule that is true and shown that is false.
        e.sameModeShown = allowed && f.same;
    }
    return e;
}

// What another effect may have left: every group the opposite of a fresh editor.
LightEditorState Leftover() {
    // Starting from this state checks that the rules overwrite every field they own, and that
    // fields a row does not own keep these values instead of defaults.
    LightEditorState s;
    for (Member m : {&S::effectList, &S::multi, &S::colour, &S::direction, &S::brightness,
                     &S::speed, &S::colourGroup, &S::custom, &S::zzcc, &S::audioMode}) {
        s.*m = EditorControlState{.shown = false, .enabled = false};
    }
    s.zzcc.shown = true;
    s.custom.shown = true;
    s.audioMode.shown = true;
    s.colourTabPage = 1;
    s.sameModeRule = true;
    s.sameModeShown = true;
    s.leftText = "left";
    s.rightText = "right";
    return s;
}

// Each listed effect runs four times: from two prior states, with the allowance both off and on.
TEST(LightEditorRules, EveryRowOfEveryKindOnItsPreamble) {
    for (const Kind& k : Kinds()) {
        // A multiset counts duplicates. An effect placed in two rows counts 2, and an unplaced one
        // counts 0, and both fail the coverage check below.
        std::multiset<int> listed;
        for (const Row& row : k.rows) {
            listed.insert(row.effects.begin(), row.effects.end());
            for (int effect : row.effects) {
                for (const LightEditorState& before : {LightEditorState{}, Leftover()}) {
                    for (bool allowed : {false, true}) {
                        EXPECT_EQ(LightEditorRules(k.kind, effect, allowed, before),
                                  Expected(k, row, allowed, before))
                            << "kind " << k.kind << " effect " << effect << " allowance "
                            << allowed;
                    }
                }
            }
        }
        // Only effects 0..lastListed must be covered. Extra effects beyond that, such as 255, may
        // appear in a row without being required.
        for (int effect = 0; effect <= k.lastListed; ++effect) {
            EXPECT_EQ(listed.count(effect), 1u) << "kind " << k.kind << " effect " << effect;
        }
    }
}

// Moving from 17 to 1 checks that the rules restore what the earlier effect changed. Speed must be
// shown again, zzcc hidden again and the colour group enabled again, rather than left as effect 17
// set them.
TEST(LightEditorRules, KeyboardSpeedComesBackAndZzccGoesAfterEffect17) {
    const LightEditorState at17 = LightEditorRules(1, 17, false);
    EXPECT_FALSE(at17.speed.shown);
    EXPECT_TRUE(at17.zzcc.shown);
    EXPECT_FALSE(at17.colourGroup.enabled);
    const LightEditorState at1 = LightEditorRules(1, 1, false, at17);
    EXPECT_TRUE(at1.speed.shown);
    EXPECT_TRUE(at1.speed.enabled);
    EXPECT_FALSE(at1.zzcc.shown);
    EXPECT_TRUE(at1.colourGroup.enabled);
}

// Mouse effect 3 reads "-E-E-" in the table. sameModeShown stays false even with the allowance,
// because no mouse row has the same-mode rule.
TEST(LightEditorRules, MouseStaticColourTakesTheColourOnly) {
    const LightEditorState s = LightEditorRules(2, 3, true);
    EXPECT_TRUE(s.colour.enabled);
    EXPECT_TRUE(s.brightness.enabled);
    EXPECT_FALSE(s.multi.enabled);
    EXPECT_FALSE(s.speed.enabled);
    EXPECT_FALSE(s.direction.enabled);
    EXPECT_FALSE(s.sameModeShown);
}

TEST(LightEditorRules, EffectsPastTheTableDisableAllButTheEffectList) {
    // -1 and 200 are in no row, yet they are expected to behave like the all-disabled row,
    // starting from a state where everything was off.
    for (int effect : {31, 200, -1}) {
        const LightEditorState s = LightEditorRules(1, effect, true, Leftover());
        EXPECT_TRUE(s.effectList.enabled) << effect;
        for (Member m : {&S::multi, &S::colour, &S::direction, &S::brightness, &S::speed}) {
            EXPECT_FALSE((s.*m).enabled) << effect;
        }
        EXPECT_FALSE(s.sameModeShown);
    }
    for (int kind : {2, 3, 5}) {
        const LightEditorState s = LightEditorRules(kind, 40, true);
        EXPECT_TRUE(s.effectList.enabled);
        EXPECT_FALSE(s.colour.enabled || s.brightness.enabled || s.speed.enabled) << kind;
    }
}

// Kind 7 effect 2 follows the pad table, where that effect carries the same-mode rule.
TEST(LightEditorRules, SameModeShowsOnlyWithTheAllowanceAndTheRule) {
    EXPECT_TRUE(LightEditorRules(1, 4, false).sameModeRule);
    EXPECT_FALSE(LightEditorRules(1, 4, false).sameModeShown);
    EXPECT_TRUE(LightEditorRules(1, 4, true).sameModeShown);
    EXPECT_FALSE(LightEditorRules(1, 7, true).sameModeShown);
    EXPECT_TRUE(LightEditorRules(7, 2, true).sameModeShown);
    // The rule of the effect before does not linger.
    EXPECT_FALSE(LightEditorRules(1, 1, true, LightEditorRules(1, 4, true)).sameModeShown);
    for (int effect = 0; effect < 13; ++effect) {
        EXPECT_FALSE(LightEditorRules(2, effect, true).sameModeShown) << effect;
    }
}

TEST(LightEditorRules, Kind5LeavesDirectionAndSameModeAndKind6ChangesNothing) {
    const LightEditorState before = Leftover();
    // Effect 9 is past kind 5's table. It is still expected to keep direction, the same-mode
    // fields and the texts from the state before.
    for (int effect : {0, 1, 4, 9}) {
        const LightEditorState s = LightEditorRules(5, effect, false, before);
        EXPECT_EQ(s.direction, before.direction);
        EXPECT_EQ(s.sameModeRule, before.sameModeRule);
        EXPECT_EQ(s.sameModeShown, before.sameModeShown);
        EXPECT_EQ(s.leftText, before.leftText);
        EXPECT_TRUE(s.effectList.enabled);
    }
    for (int effect : {0, 3, 17, 40}) {
        // For kind 6 the whole state, including the effect list, must come back unchanged.
        EXPECT_EQ(LightEditorRules(6, effect, true, before), before);
    }
}

}  // namespace
}  // namespace q417
