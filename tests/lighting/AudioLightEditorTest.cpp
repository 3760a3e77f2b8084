// The audio-light editor's rules: which colour the controls edit, reading the record back from
// the controls, and what each change of the audio controls stores.
#include <gtest/gtest.h>

#include <tuple>

#include "lighting/AudioLightEditor.h"

namespace q417 {
namespace {

AudioLightInfo Stored() {
    AudioLightInfo r;
    r.audioMode = 2;
    r.bkRed = 10, r.bkGreen = 20, r.bkBlue = 30;
    r.fgRed = 200, r.fgGreen = 150, r.fgBlue = 100;
    r.sevenColorFlags = 1;
    r.colorTypeFlags = 1;
    return r;
}

AudioEditorControls Shown(bool background, bool foreground) {
    AudioEditorControls c;
    c.mode = 2;
    c.multicolour = true;
    c.backgroundSelected = background;
    c.foregroundSelected = foreground;
    c.red = 1, c.green = 2, c.blue = 3;
    return c;
}

// previous byte 8, background option, foreground option → byte 8
using TypeCase = std::tuple<int, bool, bool, int>;
class EditedColourTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(EditedColourTypeTest, FollowsTheOptions) {
    const auto [previous, background, foreground, expected] = GetParam();
    EXPECT_EQ(EditedColourType(static_cast<std::uint8_t>(previous), background, foreground),
              expected);
}

INSTANTIATE_TEST_SUITE_P(AllCombinations, EditedColourTypeTest,
                         ::testing::Values(TypeCase{0, false, false, 1},
                                           TypeCase{0, false, true, 1},
                                           TypeCase{1, false, false, 1},
                                           TypeCase{1, false, true, 1}, TypeCase{1, true, false, 0},
                                           TypeCase{1, true, true, 0}, TypeCase{0, true, false, 0},
                                           TypeCase{0, true, true, 1}));

TEST(AudioLightEditorTest, ReadTakesTheShownColourIntoTheEditedOne) {
    // Foreground selected: the shown colour goes to the foreground, the background stays.
    AudioLightInfo r = ReadAudioRecord(Stored(), Shown(false, true), true);
    EXPECT_EQ(r.colorTypeFlags, 1);
    EXPECT_EQ(std::tie(r.fgRed, r.fgGreen, r.fgBlue), std::make_tuple(1, 2, 3));
    EXPECT_EQ(std::tie(r.bkRed, r.bkGreen, r.bkBlue), std::make_tuple(10, 20, 30));

    // Background selected after the foreground: byte 8 goes to 0 and the background takes it.
    r = ReadAudioRecord(Stored(), Shown(true, false), true);
    EXPECT_EQ(r.colorTypeFlags, 0);
    EXPECT_EQ(std::tie(r.bkRed, r.bkGreen, r.bkBlue), std::make_tuple(1, 2, 3));
    EXPECT_EQ(std::tie(r.fgRed, r.fgGreen, r.fgBlue), std::make_tuple(200, 150, 100));

    // Without takeColour no colour moves; mode and multicolour come from the controls.
    AudioEditorControls c = Shown(true, false);
    c.mode = 5;
    c.multicolour = false;
    r = ReadAudioRecord(Stored(), c, false);
    EXPECT_EQ(r.audioMode, 5);
    EXPECT_EQ(r.sevenColorFlags, 0);
    EXPECT_EQ(std::tie(r.bkRed, r.bkGreen, r.bkBlue), std::make_tuple(10, 20, 30));
    EXPECT_EQ(std::tie(r.fgRed, r.fgGreen, r.fgBlue), std::make_tuple(200, 150, 100));

    // A combo without a selection keeps the stored mode.
    c.mode = -1;
    EXPECT_EQ(ReadAudioRecord(Stored(), c, false).audioMode, 2);
}

TEST(AudioLightEditorTest, SwatchOnForegroundEndsChangingColours) {
    AudioEditValue swatch{
        .edit = AudioEdit::SwatchColour, .red = 0x1f, .green = 0xd1, .blue = 0xe6};
    const AudioLightInfo fg = CommitAudioEdit(Stored(), Shown(false, true), swatch);
    EXPECT_EQ(std::tie(fg.fgRed, fg.fgGreen, fg.fgBlue), std::make_tuple(0x1f, 0xd1, 0xe6));
    EXPECT_EQ(fg.sevenColorFlags, 0);
    EXPECT_EQ(std::tie(fg.bkRed, fg.bkGreen, fg.bkBlue), std::make_tuple(10, 20, 30));

    // With the background option only the background changes; the multicolour check stays.
    const AudioLightInfo bk = CommitAudioEdit(Stored(), Shown(true, false), swatch);
    EXPECT_EQ(std::tie(bk.bkRed, bk.bkGreen, bk.bkBlue), std::make_tuple(0x1f, 0xd1, 0xe6));
    EXPECT_EQ(std::tie(bk.fgRed, bk.fgGreen, bk.fgBlue), std::make_tuple(200, 150, 100));
    EXPECT_EQ(bk.sevenColorFlags, 1);
}

TEST(AudioLightEditorTest, TypedComponentIsClampedIntoTheEditedColour) {
    AudioEditValue typed{.edit = AudioEdit::TypedComponent, .component = 2, .text = "999"};
    AudioLightInfo r = CommitAudioEdit(Stored(), Shown(false, true), typed);
    EXPECT_EQ(r.fgBlue, 255);
    EXPECT_EQ(std::tie(r.fgRed, r.fgGreen), std::make_tuple(200, 150));  // not the shown colour
    EXPECT_EQ(r.sevenColorFlags, 0);

    typed.text = "";
    typed.component = 0;
    r = CommitAudioEdit(Stored(), Shown(true, false), typed);
    EXPECT_EQ(std::tie(r.bkRed, r.bkGreen, r.bkBlue), std::make_tuple(0, 20, 30));
    EXPECT_EQ(r.sevenColorFlags, 1);

    // An index past blue changes nothing.
    EXPECT_EQ(SetEditedAudioComponent(Stored(), 3, 7), Stored());
}

TEST(AudioLightEditorTest, SwitchingTheOptionKeepsBothColours) {
    // The preview still shows the colour being left; it must not land in the other one.
    const AudioLightInfo r = CommitAudioEdit(Stored(), Shown(true, false),
                                             AudioEditValue{.edit = AudioEdit::ColourTarget});
    EXPECT_EQ(r.colorTypeFlags, 0);
    EXPECT_EQ(std::tie(r.bkRed, r.bkGreen, r.bkBlue), std::make_tuple(10, 20, 30));
    EXPECT_EQ(std::tie(r.fgRed, r.fgGreen, r.fgBlue), std::make_tuple(200, 150, 100));
}

TEST(AudioLightEditorTest, ClearBackgroundAndModeChange) {
    const AudioLightInfo cleared = CommitAudioEdit(
        Stored(), Shown(false, true), AudioEditValue{.edit = AudioEdit::ClearBackground});
    EXPECT_EQ(std::tie(cleared.bkRed, cleared.bkGreen, cleared.bkBlue), std::make_tuple(0, 0, 0));
    // The read before it took the shown colour into the foreground (byte 8 is 1).
    EXPECT_EQ(std::tie(cleared.fgRed, cleared.fgGreen, cleared.fgBlue), std::make_tuple(1, 2, 3));

    AudioEditorControls rings = Shown(true, false);
    rings.mode = 3;
    const AudioLightInfo r =
        CommitAudioEdit(Stored(), rings, AudioEditValue{.edit = AudioEdit::Mode});
    EXPECT_EQ(r.audioMode, 3);
    EXPECT_EQ(r.colorTypeFlags, 0);
    EXPECT_EQ(std::tie(r.bkRed, r.bkGreen, r.bkBlue), std::make_tuple(1, 2, 3));
}

}  // namespace
}  // namespace q417
