// light style: the styles file in the user data folder, shown and changed without a device; a
// bad index or colour changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestUtil.h"
#include "profiles/CJsonFile.h"
#include "profiles/ProfileTestUtil.h"

namespace q417::cli {
namespace {

class AudioStyleCommandTest : public ::testing::Test {
protected:
    // The scratch data home must exist; every run below reads and writes the styles file inside
    // it.
    void SetUp() override { ASSERT_TRUE(home.Ok()); }
    // Path() ends in '/' and Q417_DATA_HOME is its "home" sub-folder, so this is AudioFile.json
    // directly under the data home q417ctl uses.
    std::string StylesFile() const { return home.Path() + "home/AudioFile.json"; }
    Json::Value Info() const {
        // The file is read again on each call, so the result reflects only what the last q417ctl
        // run stored on disk.
        return CJsonFile::ReadDocument(StylesFile())["Device"]["AudioLightInfo"];
    }

    ctltest::ScratchDataHome home{"q417-style"};
};

TEST_F(AudioStyleCommandTest, ShowsTheTemplateAndStoresWhatIsSet) {
    ctltest::CtlOutcome o = ctltest::RunCtl({"light", "style"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("* 0  "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Calm"), std::string::npos) << o.out;

    // Index 2 is the third style: the name key is numbered from 1 (nStyleName3), the colour keys
    // from 0 (nStyleR2); "ff8000" splits into 255, 128 and 0.
    o = ctltest::RunCtl({"light", "style", "2", "Party", "ff8000"});
    ASSERT_EQ(o.code, 0) << o.err;
    Json::Value info = Info();
    EXPECT_EQ(info["nAudioStyle"], 2);
    EXPECT_EQ(info["nStyleName3"], "Party");
    EXPECT_EQ(info["nStyleR2"], 255);
    EXPECT_EQ(info["nStyleG2"], 128);
    EXPECT_EQ(info["nStyleB2"], 0);

    // One word: a colour when it reads as one, the name otherwise; an empty name is the default.
    ASSERT_EQ(ctltest::RunCtl({"light", "style", "1", "#00FF00"}).code, 0);
    ASSERT_EQ(ctltest::RunCtl({"light", "style", "3", "Disco"}).code, 0);
    ASSERT_EQ(ctltest::RunCtl({"light", "style", "0", ""}).code, 0);
    info = Info();
    EXPECT_EQ(info["nAudioStyle"], 0);
    EXPECT_EQ(info["nStyleName2"], "Party");  // the template's name stays
    EXPECT_EQ(info["nStyleG1"], 255);
    EXPECT_EQ(info["nStyleName4"], "Disco");
    // nStyleName1 belongs to style 0, whose empty name on the run above left the template's
    // default in place.
    EXPECT_EQ(info["nStyleName1"], "第一组");

    // With --json the listing is exactly one line: the current index, then the four styles with
    // their colours written as lowercase "#rrggbb".
    o = ctltest::RunCtl({"--json", "light", "style"});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<Json::Value> docs = ctltest::JsonLines(o.out);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["current"], 0);
    ASSERT_EQ(docs[0]["styles"].size(), 4u);
    EXPECT_EQ(docs[0]["styles"][2]["name"], "Party");
    EXPECT_EQ(docs[0]["styles"][2]["colour"], "#ff8000");
    EXPECT_EQ(docs[0]["styles"][0]["current"], true);
    EXPECT_EQ(docs[0]["styles"][1]["current"], false);
}

TEST_F(AudioStyleCommandTest, BadIndexOrColourExitsTwoAndChangesNothing) {
    ASSERT_EQ(ctltest::RunCtl({"light", "style", "1", "Kept", "102030"}).code, 0);
    // The file's bytes after one good run, compared once every bad run has ended.
    const std::string before = test::ReadText(StylesFile());
    // Each case fails for its own reason: an index past the four styles, a negative index, no
    // number, a trailing space, a non-hex digit, a colour too short, and one word too many.
    const std::vector<std::vector<std::string>> bad{
        {"light", "style", "4"},
        {"light", "style", "-1"},
        {"light", "style", "x"},
        {"light", "style", "1 "},
        {"light", "style", "1", "Name", "12345g"},
        {"light", "style", "1", "#12"},
        {"light", "style", "1", "a", "b", "c"},
    };
    for (const auto& args : bad) {
        const ctltest::CtlOutcome o = ctltest::RunCtl(args);
        // args.back() names the failing case in the message.
        EXPECT_EQ(o.code, 2) << args.back();
        EXPECT_FALSE(o.err.empty()) << args.back();
    }
    EXPECT_EQ(test::ReadText(StylesFile()), before);

    // A name with control characters is kept as plain text, with a warning.
    const ctltest::CtlOutcome o = ctltest::RunCtl({"light", "style", "1", "Bad\x1b[2Jname"});
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.err.find("warning"), std::string::npos);
    // Only the escape byte is dropped; the printable rest of the sequence stays in the name.
    EXPECT_EQ(Info()["nStyleName2"], "Bad[2Jname");
}

}  // namespace
}  // namespace q417::cli
