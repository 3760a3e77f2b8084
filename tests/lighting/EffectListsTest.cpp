// Effect lists from the light files, and the effect index ↔ device code translation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "lighting/EffectLists.h"
#include "platform/FileIo.h"
#include "profiles/CJsonFile.h"

namespace q417 {
namespace {

// Builds lists with only their codes set; the translation functions tested below read nothing
// else.
EffectLists WithCodes(std::vector<int> codes) {
    EffectLists l;
    l.codes = std::move(codes);
    return l;
}

// For the mouse, an index from 0 to 11 that lies inside the list returns its own code; any other
// index falls back to the first code, and an empty list has no code at all.
TEST(EffectCode, MouseFallsBackToIndexZero) {
    const EffectLists l = WithCodes({7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13});
    EXPECT_EQ(EffectCode(l, 3, EffectRange::Mouse), 3);
    // Index 11 is the last accepted mouse index: codes[11] = 12.
    EXPECT_EQ(EffectCode(l, 11, EffectRange::Mouse), 12);
    EXPECT_EQ(EffectCode(l, 12, EffectRange::Mouse), 7);  // above 11, though inside the list
    EXPECT_EQ(EffectCode(l, -1, EffectRange::Mouse), 7);

    const EffectLists shortList = WithCodes({4, 9});
    // Index 5 lies past a two-element list and falls back to codes[0] = 4.
    EXPECT_EQ(EffectCode(shortList, 5, EffectRange::Mouse), 4);  // beyond the list
    EXPECT_EQ(EffectCode(EffectLists{}, 0, EffectRange::Mouse), std::nullopt);
}

// Keyboard indices 0 and 1 are direct modes sent as 0xFE whatever the list holds; other indices
// must lie inside the list, with no fallback.
TEST(EffectCode, KeyboardDirectModesAndRange) {
    const EffectLists l = WithCodes({29, 30, 5});
    EXPECT_EQ(EffectCode(l, 0, EffectRange::Keyboard), 0xFE);
    EXPECT_EQ(EffectCode(l, 1, EffectRange::Keyboard), 0xFE);
    EXPECT_EQ(EffectCode(l, 2, EffectRange::Keyboard), 5);
    EXPECT_EQ(EffectCode(l, 3, EffectRange::Keyboard), std::nullopt);
    EXPECT_EQ(EffectCode(l, -1, EffectRange::Keyboard), std::nullopt);
    // The Other range falls back like the mouse: index 3 past the three-element list gives
    // codes[0] = 29.
    EXPECT_EQ(EffectCode(l, 3, EffectRange::Other), 29);
}

TEST(EffectIndex, FirstMatchOrNone) {
    const EffectLists l = WithCodes({3, 5, 3, 300});
    // The duplicate code 3 at positions 0 and 2 gives the first position.
    EXPECT_EQ(EffectIndex(l, 3), 0);
    EXPECT_EQ(EffectIndex(l, 5), 1);
    EXPECT_EQ(EffectIndex(l, 9), std::nullopt);
    EXPECT_EQ(EffectIndex(l, 300 & 0xFF), std::nullopt);  // a device byte never matches 300
}

// Each test gets a fresh temporary folder, and lists pre-filled with "old" values, so a reload
// that should change nothing can be checked.
class LightFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "q417-light-XXXXXX");
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
        lists.names = {"old"};
        lists.visible = {true};
        lists.codes = {42};
        lists.areaNames = {"old area"};
        lists.userEffectNames = {"old user"};
    }
    void TearDown() override {
        // The error_code overload keeps teardown from throwing if removal fails.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Write(const std::string& name, const std::string& text) {
        EXPECT_TRUE(WriteFileAtomically(dir + name, text));
        return dir + name;
    }
    void ExpectUnchanged() const {
        EXPECT_EQ(lists.names, std::vector<std::string>{"old"});
        EXPECT_EQ(lists.codes, std::vector<int>{42});
        EXPECT_EQ(lists.areaNames, std::vector<std::string>{"old area"});
        EXPECT_EQ(lists.userEffectNames, std::vector<std::string>{"old user"});
    }
    std::string dir;
    EffectLists lists;
};

TEST_F(LightFilesTest, MissingUnreadableOrArraylessFilesKeepTheLists) {
    ReloadLightNameLists(lists, 0, dir + "none.json", dir + "none.config");
    ExpectUnchanged();
    const auto bad = Write("bad.json", "{ \"DefaultLightName\": [ [ {");
    ReloadLightNameLists(lists, 0, bad, bad);
    ExpectUnchanged();
    // Arrays present, but not for profile number 1, or of the wrong type.
    const auto other = Write("other.json",
                             R"({"DefaultLightName": [[{"LightName": "x", "value": 1}]],
                                 "AreaLightName": {"0": 1}, "LightInfo": [[], 5]})");
    // DefaultLightName has no entry for profile 1, AreaLightName is an object rather than an
    // array, and LightInfo[1] is the number 5, so no list is replaced.
    ReloadLightNameLists(lists, 1, other, other);
    ExpectUnchanged();
    // A negative profile number matches no array either.
    ReloadLightNameLists(lists, -1, other, other);
    ExpectUnchanged();
}

TEST_F(LightFilesTest, PresentArraysReplaceOnlyTheirLists) {
    const auto defaults = Write("default_light.json", R"({"DefaultLightName": [[],
        [{"LightName": "Wave", "visible": true, "value": 0},
         {"LightName": 7, "visible": 1, "value": "x"},
         "not an object",
         {"LightName": "Zwölf", "visible": false, "value": 12}]]})");
    const auto config = Write("zyrel_light.config",
                              R"({"LightInfo": [[], [{"LightName": "Mine", "Guid": "g"}, {}]]})");
    // Elements of the wrong type still keep their slot: a non-string name reads as "" and a
    // non-integer value as code 0; the number 1 reads as visible, while the non-object element
    // reads as hidden.
    ReloadLightNameLists(lists, 1, defaults, config);
    // Every element keeps its place so index and code stay aligned.
    EXPECT_EQ(lists.names, (std::vector<std::string>{"Wave", "", "", "Zwölf"}));
    EXPECT_EQ(lists.visible, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(lists.codes, (std::vector<int>{0, 0, 0, 12}));
    EXPECT_EQ(lists.areaNames, std::vector<std::string>{"old area"});  // no "AreaLightName"
    // The empty object in LightInfo still adds an entry, with an empty name.
    EXPECT_EQ(lists.userEffectNames, (std::vector<std::string>{"Mine", ""}));

    // An empty array is present: it empties the list.
    ReloadLightNameLists(lists, 0, defaults, config);
    EXPECT_TRUE(lists.names.empty());
    EXPECT_TRUE(lists.codes.empty());
    EXPECT_TRUE(lists.userEffectNames.empty());
}

// Checks the shipped file: for every profile number from 0 to 5, the mouse has eleven effects
// whose codes equal their indices, with effect 9 hidden and effect 10 shown.
TEST(DefaultLightFile, ListsTheMouseEffectsForEveryProfileNumber) {
    const std::string path = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/default_light.json";
    CJsonFile::DocumentState state{};
    const Json::Value doc = CJsonFile::ReadDocument(path, state);
    ASSERT_EQ(state, CJsonFile::DocumentState::Ok);
    for (int n = 0; n < 6; ++n) {
        EffectLists l;
        ApplyDefaultLightDocument(l, n, doc);
        ASSERT_EQ(l.codes.size(), 11u) << "profile number " << n;
        for (int i = 0; i < 11; ++i) {
            EXPECT_EQ(l.codes[static_cast<std::size_t>(i)], i);
            EXPECT_FALSE(l.names[static_cast<std::size_t>(i)].empty());
            EXPECT_EQ(EffectIndex(l, i), i);
        }
        EXPECT_FALSE(l.visible[9]);
        EXPECT_TRUE(l.visible[10]);
        EXPECT_FALSE(l.areaNames.empty());
    }
}

TEST(DefaultLightFile, KeyboardAndPadHaveListsOfTheirOwn) {
    const std::string path = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/default_light.json";
    CJsonFile::DocumentState state{};
    const Json::Value doc = CJsonFile::ReadDocument(path, state);
    ASSERT_EQ(state, CJsonFile::DocumentState::Ok);
    struct Kind {
        const char* folder;
        std::size_t count;
        std::vector<std::size_t> hidden;
    };
    // The keyboard has 31 effects, all shown; the pad has 9, with effect 5 hidden.
    for (const Kind& kind : {Kind{"keyboard", 31, {}}, Kind{"MousePad", 9, {5}}}) {
        for (int n = 0; n < 6; ++n) {
            EffectLists l;
            ApplyDefaultLightDocument(l, n, doc, kind.folder);
            ASSERT_EQ(l.codes.size(), kind.count) << kind.folder << " profile number " << n;
            for (std::size_t i = 0; i < kind.count; ++i) {
                EXPECT_EQ(l.codes[i], static_cast<int>(i)) << kind.folder;
                EXPECT_FALSE(l.names[i].empty());
                const bool hidden =
                    std::find(kind.hidden.begin(), kind.hidden.end(), i) != kind.hidden.end();
                EXPECT_EQ(l.visible[i], !hidden) << kind.folder << " effect " << i;
            }
            EXPECT_FALSE(l.areaNames.empty());
        }
    }
    // The mouse keeps the top-level lists, with or without its folder name.
    EffectLists mouse;
    // Passing "mouse" still reads the top-level lists, so the result matches a call without a
    // folder.
    ApplyDefaultLightDocument(mouse, 0, doc, "mouse");
    EXPECT_EQ(mouse.codes.size(), 11u);
}

TEST_F(LightFilesTest, AKindsObjectNeverFallsBackToTheMouseLists) {
    const auto defaults = Write("default_light.json", R"({
        "DefaultLightName": [[{"LightName": "Mouse wave", "visible": true, "value": 0}]],
        "AreaLightName": [[{"LightName": "Logo"}]],
        "MousePad": {"DefaultLightName": [[{"LightName": "Pad", "visible": true, "value": 3}]]},
        "keyboard": "not an object"})");
    EffectLists pad;
    // An empty config path is passed, so only the defaults file supplies the lists.
    ReloadLightNameLists(pad, 0, defaults, "", "MousePad");
    EXPECT_EQ(pad.names, std::vector<std::string>{"Pad"});
    EXPECT_EQ(pad.codes, std::vector<int>{3});
    // A kind's object supplies only its own arrays, so a list it lacks stays empty rather than
    // taking the top-level one.
    EXPECT_TRUE(pad.areaNames.empty()) << "the mouse's areas leaked into the pad's lists";
    // A profile number the object has no array for leaves the lists alone.
    ReloadLightNameLists(pad, 1, defaults, "", "MousePad");
    EXPECT_EQ(pad.codes, std::vector<int>{3});
    // A member of the wrong type counts as absent: the top level (an older file) is read.
    EffectLists keyboard;
    // The "keyboard" member is a string, not an object, so the top-level mouse lists are read.
    ReloadLightNameLists(keyboard, 0, defaults, "", "keyboard");
    EXPECT_EQ(keyboard.names, std::vector<std::string>{"Mouse wave"});
}

}  // namespace
}  // namespace q417
