// One editor change on a light record: the field it names and nothing else, the clamps, typed
// colour components as the edit must show them, and which changes end synchronised lighting or
// reload the light settings.
#include "lighting/LightEditCommit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace q417 {
namespace {

// Every byte set, so a field changed by mistake shows.
LightInfo Busy() {
    // Every field is set to a distinct nonzero value. Comparing the whole record against a copy
    // with one member changed then catches a write to any other field.
    return LightInfo{.mode = 7,
                     .brightness = 3,
                     .speed = 2,
                     .direction = 1,
                     .multiColor = 1,
                     .red = 10,
                     .green = 20,
                     .blue = 30,
                     .spare1 = 40,
                     .spare2 = 50,
                     .present = 1,
                     .zzccMode = 4,
                     .customGroup = 5,
                     .oldMode = 6};
}

// Only the field and the integer value are set. The colour components and the text keep their
// defaults, so the cases built with this exercise only the numeric path of an edit.
LightEdit Value(LightEditField field, int value) {
    return LightEdit{.field = field, .value = value};
}

TEST(LightEditCommit, EachFieldIsClampedAndLeavesTheOtherBytes) {
    struct Case {
        LightEditField field;
        int value;
        // The byte member is a pointer-to-member naming the one field this edit should write. A
        // single expected record can then be built by changing just that member.
        std::uint8_t LightInfo::*byte;
        std::uint8_t stored;
    };
    // The cases fix these clamps. Effect and ZzccMode saturate to 0..255. Brightness and Speed
    // saturate to 0..4, and CustomGroup to 0..9. Direction and Multicolour store 0 only for 0 and
    // store 1 for any other value, including -1.
    const std::vector<Case> cases{
        {LightEditField::Effect, 12, &LightInfo::mode, 12},
        {LightEditField::Effect, 300, &LightInfo::mode, 255},
        {LightEditField::Effect, -1, &LightInfo::mode, 0},
        {LightEditField::Brightness, 9, &LightInfo::brightness, 4},
        {LightEditField::Brightness, -2, &LightInfo::brightness, 0},
        {LightEditField::Brightness, 1, &LightInfo::brightness, 1},
        {LightEditField::Speed, 5, &LightInfo::speed, 4},
        {LightEditField::Speed, -1, &LightInfo::speed, 0},
        {LightEditField::Direction, 0, &LightInfo::direction, 0},
        {LightEditField::Direction, 7, &LightInfo::direction, 1},
        {LightEditField::Direction, -1, &LightInfo::direction, 1},
        {LightEditField::Multicolour, 0, &LightInfo::multiColor, 0},
        {LightEditField::Multicolour, 2, &LightInfo::multiColor, 1},
        {LightEditField::ZzccMode, 256, &LightInfo::zzccMode, 255},
        {LightEditField::ZzccMode, 3, &LightInfo::zzccMode, 3},
        {LightEditField::CustomGroup, 12, &LightInfo::customGroup, 9},
        {LightEditField::CustomGroup, -3, &LightInfo::customGroup, 0},
        {LightEditField::CustomGroup, 8, &LightInfo::customGroup, 8},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh record, so a wrong write in one case cannot make a later
        // case pass or fail.
        LightInfo info = Busy();
        CommitLightEdit(info, Value(c.field, c.value));
        LightInfo expected = Busy();
        // This writes through the pointer-to-member. For example, Brightness 9 sets only
        // expected.brightness to 4, and every other field keeps its Busy value.
        expected.*c.byte = c.stored;
        // The field and value are streamed with the failure because every case runs through the
        // same assertion and would otherwise look alike.
        EXPECT_EQ(info, expected) << "field " << static_cast<int>(c.field) << " value " << c.value;
    }
}

// Only the field is set in each edit, so the two flags are expected to depend on the field alone.
// SwatchColour and ZzccMode reload without clearing the pause. CustomGroup does neither.
TEST(LightEditCommit, PauseAndReloadFollowTheHandler) {
    struct Case {
        LightEditField field;
        bool clearsPause;
        bool reload;
    };
    for (const Case& c :
         {Case{LightEditField::Effect, true, true}, Case{LightEditField::Brightness, true, true},
          Case{LightEditField::Speed, true, true}, Case{LightEditField::Direction, true, true},
          Case{LightEditField::Multicolour, true, true},
          Case{LightEditField::PaletteColour, true, true},
          Case{LightEditField::SwatchColour, false, true},
          Case{LightEditField::TypedRed, true, true}, Case{LightEditField::TypedGreen, true, true},
          Case{LightEditField::TypedBlue, true, true}, Case{LightEditField::ZzccMode, false, true},
          Case{LightEditField::CustomGroup, false, false}}) {
        LightInfo info = Busy();
        // The value, components and text stay at their defaults, so the result reflects only which
        // handler the field selects.
        const LightEditEffect effect = CommitLightEdit(info, LightEdit{.field = c.field});
        EXPECT_EQ(effect.clearsPause, c.clearsPause) << static_cast<int>(c.field);
        EXPECT_EQ(effect.reload, c.reload) << static_cast<int>(c.field);
    }
}

TEST(LightEditCommit, ColourEditsSetTheirComponentsAndClearMulticolour) {
    for (LightEditField field : {LightEditField::PaletteColour, LightEditField::SwatchColour}) {
        LightInfo info = Busy();
        // A palette or swatch edit takes all three components at once, including a zero green. It
        // also forces multiColor to 0, so picking one colour ends multicolour.
        CommitLightEdit(info, LightEdit{.field = field, .red = 0xAB, .green = 0, .blue = 0xFF});
        LightInfo expected = Busy();
        expected.red = 0xAB;
        expected.green = 0;
        expected.blue = 0xFF;
        expected.multiColor = 0;
        EXPECT_EQ(info, expected) << static_cast<int>(field);
    }
    struct Typed {
        LightEditField field;
        std::uint8_t LightInfo::*byte;
    };
    // Each typed field writes only its own component from the text. The other two components keep
    // their Busy values, while multiColor is still cleared.
    for (const Typed& t : {Typed{LightEditField::TypedRed, &LightInfo::red},
                           Typed{LightEditField::TypedGreen, &LightInfo::green},
                           Typed{LightEditField::TypedBlue, &LightInfo::blue}}) {
        LightInfo info = Busy();
        const LightEditEffect effect =
            CommitLightEdit(info, LightEdit{.field = t.field, .text = "128"});
        LightInfo expected = Busy();
        expected.*t.byte = 128;
        expected.multiColor = 0;
        EXPECT_EQ(info, expected) << static_cast<int>(t.field);
        // The text shown back equals the typed text here only because 128 already lies in range.
        EXPECT_EQ(effect.shownText, "128");
    }
}

TEST(LightEditCommit, TypedComponentsAreStoredAndShownClamped) {
    struct Case {
        const char* typed;
        std::uint8_t stored;
    };
    // The cases fix the parse rules. Only plain decimal digits are accepted, and leading zeros are
    // allowed, so "007" gives 7. A sign, a leading space, a trailing letter or empty text gives 0.
    // Any value above 255 saturates to 255, including one too large for a 64-bit integer.
    for (const Case& c : {Case{"300", 255}, Case{"255", 255}, Case{"-5", 0}, Case{"", 0},
                          Case{"abc", 0}, Case{"12a", 0}, Case{"+7", 0}, Case{" 12", 0},
                          Case{"007", 7}, Case{"0", 0}, Case{"99999999999999999999", 255}}) {
        EXPECT_EQ(ParseTypedComponent(c.typed), c.stored) << '"' << c.typed << '"';
        LightInfo info = Busy();
        const LightEditEffect effect =
            CommitLightEdit(info, LightEdit{.field = LightEditField::TypedGreen, .text = c.typed});
        EXPECT_EQ(info.green, c.stored) << '"' << c.typed << '"';
        // The shown text is the decimal form of the stored byte, not the typed text. So "300"
        // shows "255", and "abc" shows "0".
        EXPECT_EQ(effect.shownText, std::to_string(c.stored)) << '"' << c.typed << '"';
    }
}

}  // namespace
}  // namespace q417
