// The audio-light styles file: the template copied on first use, a style stored to disk, an
// unreadable copy kept aside, no empty copy written without a template, and the reading rules
// for odd or hostile content.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lighting/CAudioStyles.h"
#include "profiles/CJsonFile.h"
#include "profiles/ProfileTestUtil.h"

namespace q417 {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

class AudioStylesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(templates_ / "");
        std::filesystem::create_directories(user_ / "");
    }
    void InstallTemplate() {
        std::filesystem::copy_file(test::TemplatePath("AudioFile.json"), TemplateFile());
    }
    std::string TemplateFile() const { return templates_ / "AudioFile.json"; }
    std::string UserFile() const { return user_ / "AudioFile.json"; }
    CAudioStyles Styles() const { return CAudioStyles(templates_.path(), user_.path()); }
    // Files in the user folder whose name starts with "AudioFile.json.unreadable-".
    std::vector<std::string> KeptAside() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(user_.path())) {
            if (e.path().filename().string().starts_with("AudioFile.json.unreadable-")) {
                out.push_back(e.path().string());
            }
        }
        return out;
    }

    TempDir templates_;
    TempDir user_;
};

AudioStyle Sample() {
    AudioStyle s;
    s.index = 2;
    s.names = {"Calm", "", "派对", "Night"};
    s.colours = {AudioStyleColour{1, 2, 3}, AudioStyleColour{255, 0, 128},
                 AudioStyleColour{10, 0, 200}, AudioStyleColour{0, 0, 0}};
    return s;
}

TEST_F(AudioStylesTest, FirstLoadCopiesTheTemplateAndStoreWritesTheUserCopy) {
    InstallTemplate();
    CAudioStyles styles = Styles();
    const AudioStyle loaded = styles.Load();
    ASSERT_TRUE(std::filesystem::exists(UserFile()));
    EXPECT_EQ(CJsonFile::ReadDocument(UserFile()), CJsonFile::ReadDocument(TemplateFile()));
    EXPECT_EQ(loaded.names[0], "Calm");

    // A member the program does not know survives a store.
    Json::Value doc = CJsonFile::ReadDocument(UserFile());
    doc["Other"] = 7;
    ASSERT_TRUE(CJsonFile::WriteDocument(UserFile(), doc));

    ASSERT_TRUE(styles.Store(Sample()));
    EXPECT_EQ(styles.Current(), Sample());
    const Json::Value disk = CJsonFile::ReadDocument(UserFile());
    EXPECT_EQ(disk["Other"], 7);
    const Json::Value& info = disk["Device"]["AudioLightInfo"];
    EXPECT_EQ(info["nAudioStyle"], 2);
    EXPECT_EQ(info["nStyleName3"], "派对");  // names from 1, colours from 0
    EXPECT_EQ(info["nStyleR2"], 10);
    EXPECT_EQ(info["nStyleG2"], 0);
    EXPECT_EQ(info["nStyleB2"], 200);
    EXPECT_EQ(info.size(), 17u);  // the index, four names, twelve components

    // The next start reads what was stored, not the template.
    CAudioStyles again = Styles();
    EXPECT_EQ(again.Load(), Sample());

    // Reset puts the template back on disk.
    ASSERT_TRUE(again.Reset());
    EXPECT_EQ(again.Current(), loaded);
    EXPECT_EQ(CJsonFile::ReadDocument(UserFile()), CJsonFile::ReadDocument(TemplateFile()));
}

TEST_F(AudioStylesTest, UnreadableUserCopyIsKeptAsideBeforeItIsReplaced) {
    InstallTemplate();
    WriteText(UserFile(), "{ \"Device\": {\"AudioLightInfo\": ");
    CAudioStyles styles = Styles();
    EXPECT_EQ(styles.Load().names[1], "Party");
    const std::vector<std::string> aside = KeptAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadText(aside[0]), "{ \"Device\": {\"AudioLightInfo\": ");
    EXPECT_TRUE(CJsonFile::ReadDocument(UserFile())["Device"].isObject());

    // Damaged again while the program runs: a store keeps that copy too before writing.
    WriteText(UserFile(), "[1, 2");
    ASSERT_TRUE(styles.Store(Sample()));
    EXPECT_EQ(KeptAside().size(), 2u);
    EXPECT_EQ(Styles().Load(), Sample());
}

TEST_F(AudioStylesTest, WithoutATemplateNothingEmptyIsWritten) {
    CAudioStyles styles = Styles();
    const AudioStyle empty = styles.Load();
    EXPECT_EQ(empty, AudioStyle{});
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
    EXPECT_FALSE(styles.Reset());
    EXPECT_FALSE(std::filesystem::exists(UserFile()));

    // A user copy without styles stays as it is, and so does an unreadable one.
    WriteText(UserFile(), "{\"Device\": null}");
    EXPECT_EQ(Styles().Load(), AudioStyle{});
    EXPECT_EQ(ReadText(UserFile()), "{\"Device\": null}");
    WriteText(UserFile(), "{ broken");
    EXPECT_EQ(Styles().Load(), AudioStyle{});
    EXPECT_EQ(ReadText(UserFile()), "{ broken");
    EXPECT_TRUE(KeptAside().empty());

    // A template without a "Device" object counts as missing.
    WriteText(TemplateFile(), "{\"Device\": []}");
    EXPECT_FALSE(Styles().Reset());
    EXPECT_EQ(ReadText(UserFile()), "{ broken");
}

TEST(AudioStyleReading, WrongTypesReadAsAbsentAndValuesAreBrought) {
    Json::Value info(Json::objectValue);
    info["nAudioStyle"] = "2";
    info["nStyleName1"] = 5;
    info["nStyleName2"] = Json::Value(Json::arrayValue);
    info["nStyleR0"] = "255";
    info["nStyleG0"] = true;
    info["nStyleB0"] = Json::Value(Json::objectValue);
    info["nStyleR1"] = 300;
    info["nStyleG1"] = -5;
    info["nStyleB1"] = 12.7;
    info["nStyleR3"] = 1e30;
    AudioStyle s = AudioStyleFromJson(info);
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(s.names[0], "");
    EXPECT_EQ(s.names[1], "");
    EXPECT_EQ(s.colours[0], (AudioStyleColour{0, 0, 0}));
    EXPECT_EQ(s.colours[1], (AudioStyleColour{255, 0, 12}));
    EXPECT_EQ(s.colours[3].red, 255);

    for (const Json::Value& index : {Json::Value(4), Json::Value(-1), Json::Value(2.5)}) {
        info["nAudioStyle"] = index;
        EXPECT_EQ(AudioStyleFromJson(info).index, 0) << index.toStyledString();
    }
    info["nAudioStyle"] = 3;
    EXPECT_EQ(AudioStyleFromJson(info).index, 3);

    // Not an object at all: the empty style, and no exception from jsoncpp.
    for (const Json::Value& odd :
         {Json::Value(), Json::Value(3), Json::Value("x"), Json::Value(Json::arrayValue)}) {
        EXPECT_EQ(AudioStyleFromJson(odd), AudioStyle{});
    }
    // Writing brings an out-of-range index back to 0 as well.
    AudioStyle wild = Sample();
    wild.index = 9;
    EXPECT_EQ(AudioStyleToJson(wild)["nAudioStyle"], 0);
}

TEST(AudioStyleReading, NamesArePlainTextOfBoundedLength) {
    EXPECT_EQ(CleanAudioStyleName("  Party  "), "Party");
    EXPECT_EQ(CleanAudioStyleName("Pa\nr\tty\x1b[31m"), "Party[31m");
    EXPECT_EQ(CleanAudioStyleName(std::string("a\0b", 3)), "ab");
    EXPECT_EQ(CleanAudioStyleName("\xC2\x85next"), "next");              // C1 control
    EXPECT_EQ(CleanAudioStyleName("x\xE2\x80\xAEgnp.exe"), "xgnp.exe");  // right-to-left override
    EXPECT_EQ(CleanAudioStyleName("ok\xFF\xFEyes"), "okyes");            // not UTF-8
    EXPECT_EQ(CleanAudioStyleName("\xC0\xAFslash"), "slash");            // overlong '/'
    EXPECT_EQ(CleanAudioStyleName("\xED\xA0\x80sur"), "sur");            // a surrogate
    EXPECT_EQ(CleanAudioStyleName("cut\xE7\xBB"), "cut");                // a sequence cut short
    EXPECT_EQ(CleanAudioStyleName("派对 🎉"), "派对 🎉");

    std::string wide;
    for (int i = 0; i < 40; ++i) {
        wide += "组";
    }
    const std::string capped = CleanAudioStyleName(wide);
    EXPECT_EQ(capped.size(), kAudioStyleNameMaxChars * 3);  // whole characters, not bytes
    EXPECT_EQ(CleanAudioStyleName(std::string(31, 'a') + "  b"), std::string(31, 'a'));

    Json::Value info(Json::objectValue);
    info["nStyleName4"] =
        "\x1b]0;title\x07"
        "Boom";
    EXPECT_EQ(AudioStyleFromJson(info).names[3], "]0;titleBoom");

    EXPECT_EQ(DefaultAudioStyleName(0), "第一组");
    EXPECT_EQ(DefaultAudioStyleName(2), "第三组");
    EXPECT_EQ(DefaultAudioStyleName(3), "第四组");
    EXPECT_EQ(DefaultAudioStyleName(4), "");
}

TEST(AudioStyleTemplate, ShipsFourNamedColouredStyles) {
    const AudioStyle s = AudioStyleFromJson(
        CJsonFile::ReadDocument(test::TemplatePath("AudioFile.json"))["Device"]["AudioLightInfo"]);
    EXPECT_EQ(s.index, 0);
    for (int i = 0; i < kAudioStyleCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        EXPECT_FALSE(s.names[slot].empty()) << i;
        EXPECT_NE(s.colours[slot], AudioStyleColour{}) << i;
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(s.names[slot], s.names[static_cast<std::size_t>(j)]);
        }
    }
}

}  // namespace
}  // namespace q417
