// light feed spectrum on the demo: records go through the band reduction, every third hands the
// means to the keyboard, and bad lines exit 2 before anything is handed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestUtil.h"
#include "emulator/DemoBus.h"

namespace q417::cli {
namespace {

// Checks the light feed spectrum command of q417ctl against a fresh emulated demo bus and scratch
// data home for each test. Ctl adds --demo in front of every line, so each run goes to the test's
// bus member. Each test first asserts that the scratch home is usable. One test reads the JSON
// summary and the text output of accepted lines. The other feeds malformed lines and expects exit
// code 2, a message naming light feed, and nothing on stdout.
class LightFeedSpectrumTest : public ::testing::Test {
protected:
    ctltest::CtlOutcome Ctl(std::vector<std::string> args) {
        args.insert(args.begin(), "--demo");
        return ctltest::RunCtl(args, bus);
    }

    ctltest::ScratchDataHome home{"q417-ctlspectrum"};
    std::shared_ptr<emu::EmulatedHidBus> bus = emu::MakeDemoBus();
};

TEST_F(LightFeedSpectrumTest, RecordsAreReducedAndEveryThirdIsHanded) {
    ASSERT_TRUE(home.Ok());
    const ctltest::CtlOutcome o =
        Ctl({"--json", "light", "feed", "spectrum", "2000", "--count", "7", "--every", "1"});
    ASSERT_EQ(o.code, 0) << o.err;
    // The last JSON document printed is taken as the summary of the whole run.
    const Json::Value doc = ctltest::JsonLines(o.out).back();
    EXPECT_EQ(doc["input"].asString(), "spectrum");
    EXPECT_EQ(doc["values"].size(), 500u);
    EXPECT_EQ(doc["records"].asUInt64(), 7u);
    ASSERT_EQ(doc["keyboards"].size(), 1u);
    EXPECT_EQ(doc["spectraHanded"].asUInt64(), 2u);
    // 2000 once, then no change: 2000, 500, 125, 31, 7, 1, 0.
    ASSERT_EQ(doc["means"].size(), 25u);
    for (const Json::Value& m : doc["means"]) {
        EXPECT_EQ(m.asInt(), 0);
    }

    // Values beyond the fifth of a band do not count; the text names the means.
    std::vector<std::string> line{"light", "feed", "spectrum"};
    // Each group of five words repeats i / 5 four times and ends in the outlier 99999, making 500
    // words in all. That is as many as the command accepts; 501 is refused in the next test.
    for (int i = 0; i < 500; ++i) {
        line.push_back(i % 5 == 4 ? "99999" : std::to_string(i / 5));
    }
    const ctltest::CtlOutcome text = Ctl(line);
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("records 1, spectra handed 0"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("means: 0 1 2 3 "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" 23 24\n"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("effect 29 only"), std::string::npos) << text.err;
}

TEST_F(LightFeedSpectrumTest, BadLinesExitTwo) {
    ASSERT_TRUE(home.Ok());
    std::vector<std::string> tooMany{"light", "feed", "spectrum"};
    // 501 values, one more than the 500 that the accepted line above uses.
    tooMany.insert(tooMany.end(), 501, "1");
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"light", "feed", "spectrum"},
          {"light", "feed", "spectrum", "--count", "3"},
          {"light", "feed", "spectrum", "1", "x"},
          {"light", "feed", "spectrum", "2147483648"},
          {"light", "feed", "spectrum", "1", "--every", "0"},
          tooMany}) {
        const ctltest::CtlOutcome o = Ctl(line);
        EXPECT_EQ(o.code, 2) << line.size() << " words: " << o.err;
        EXPECT_NE(o.err.find("light feed:"), std::string::npos) << o.err;
        // An empty stdout shows that the line was refused before anything was printed or handed.
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
}

}  // namespace
}  // namespace q417::cli
