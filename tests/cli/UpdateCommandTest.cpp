// q417ctl update: the server setting, and check and install with the demo's devices against the
// local HTTPS server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CliTestUtil.h"
#include "online/TestServer.h"

namespace q417::cli::ctltest {
namespace {

// Points the settings, the cache and the update variables at scratch places for the test.
class UpdateEnvironment {
public:
    // Saves each of the four update variables (its value, or nothing when unset) and then unsets
    // it. Only the settings and cache folders are then set, to scratch folders, so a test sees no
    // update server or CA file unless it sets one itself.
    UpdateEnvironment() {
        for (const char* name :
             {"Q417_CONFIG_HOME", "Q417_CACHE_HOME", "Q417_UPDATE_SERVER", "Q417_UPDATE_CA_FILE"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("Q417_CONFIG_HOME", config.Path().c_str(), 1);
        ::setenv("Q417_CACHE_HOME", cache.Path().c_str(), 1);
    }
    // Puts back every saved variable, setting the old value or unsetting one that was absent, so
    // later tests in the same process see the environment as it was.
    ~UpdateEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // The folder path and the file name are joined with no separator added, as at the other uses
    // of Path() in this file.
    std::string Settings() const { return test::ReadText(config.Path() + "settings.ini"); }

    test::TempFolder config;
    test::TempFolder cache;

private:
    // One entry per variable, in the order saved: its name and its earlier value, or nullopt when
    // it was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A plain-http address fails with usage code 2 and leaves the settings untouched. So does an https
// address with user info. A valid one is stored while other lines are kept, "none" clears it, and
// an unknown subcommand is also code 2.
TEST(UpdateCommand, TheServerIsCheckedBeforeItIsStored) {
    UpdateEnvironment env;
    // A comment and another key are written first, so the test can show that a rejected address
    // writes nothing and an accepted one keeps both lines.
    std::ofstream(env.config.Path() + "settings.ini") << "# mine\nLANGUAGE=1033\n";
    CtlOutcome bad = RunCtl({"update", "server", "http://h/api/"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("https://"), std::string::npos);
    EXPECT_EQ(env.Settings(), "# mine\nLANGUAGE=1033\n");
    EXPECT_EQ(RunCtl({"update", "server", "https://u@h/api/"}).code, 2);
    EXPECT_EQ(RunCtl({"update", "server", "https://updates.example:8443/v1/api/"}).code, 0);
    EXPECT_NE(env.Settings().find("LANGUAGE=1033"), std::string::npos);
    CtlOutcome shown = RunCtl({"update", "server"});
    EXPECT_EQ(shown.out, "https://updates.example:8443/v1/api/\n");
    EXPECT_EQ(RunCtl({"update", "server", "none"}).code, 0);
    EXPECT_EQ(RunCtl({"update", "server"}).out, "No update server is set\n");
    EXPECT_EQ(RunCtl({"update", "frobnicate"}).code, 2);
}

// With no server set, a check ends with code 1 rather than the usage code 2. A download without
// --demo fails the same way.
TEST(UpdateCommand, NoServerMeansNoCheck) {
    ScratchDataHome home("q417-update");
    UpdateEnvironment env;
    CtlOutcome o = RunCtl({"--demo", "update", "check"});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("No update server is set"), std::string::npos);
    EXPECT_EQ(RunCtl({"update", "download", "app"}).code, 1);
}

TEST(UpdateCommand, CheckAndInstallTheDemoMousesFirmware) {
    ScratchDataHome home("q417-update");
    UpdateEnvironment env;
    // The files server first: the API server's scenario names its address.
    test::TestServer files(R"({"files": {"/fw": {"path": ")" + std::string(Q417_TEST_UPDATER) +
                           R"("}}})");
    // Only the mouse's key is offered version 0200 with a download path. The "*" entry answers
    // version 0 for every other key.
    test::TestServer api(R"({"updates": {"Q417M_1_CABLE_MOUSE_1": {"json": {"version": "0200",
        "name": "Q417 Mouse firmware", "path": ")" +
                         files.Url("/fw") + R"("}},
        "*": {"json": {"version": "0"}}}})");
    ::setenv("Q417_UPDATE_SERVER", api.ApiBase().c_str(), 1);
    ::setenv("Q417_UPDATE_CA_FILE", test::TestServer::CaFile().c_str(), 1);

    // The demo mouse reports V0107, so the 0200 from the API server is shown as an update.
    CtlOutcome check = RunCtl({"--demo", "update", "check"});
    EXPECT_EQ(check.code, 0) << check.err << check.out;
    EXPECT_NE(check.out.find("Q417 Mouse firmware  V0107 -> V0200  update available"),
              std::string::npos)
        << check.out;

    // With --json the install prints one JSON document, here holding one target, the mouse, whose
    // state is 7 and whose version afterwards is V0200.
    CtlOutcome install = RunCtl({"--demo", "--json", "update", "install", "mouse"});
    EXPECT_EQ(install.code, 0) << install.err << install.out;
    auto docs = JsonLines(install.out);
    ASSERT_EQ(docs.size(), 1u);
    ASSERT_EQ(docs[0]["targets"].size(), 1u);
    EXPECT_EQ(docs[0]["targets"][0]["state"].asInt(), 7);
    EXPECT_EQ(docs[0]["targets"][0]["current"].asString(), "V0200");
    // The marker in the scratch cache shows that the file the files server handed out was run, and
    // that it used the cache location from the environment.
    EXPECT_EQ(test::ReadText(env.cache.Path() + "UpdateData/updater-marker"), "ran\n");

    ::setenv("Q417_UPDATE_SERVER", "http://127.0.0.1/api/", 1);
    // A plain-http address set through the environment is refused at check time with code 1, not
    // the usage code 2 the server setting gives.
    CtlOutcome refused = RunCtl({"--demo", "update", "check"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("https://"), std::string::npos);
}

}  // namespace
}  // namespace q417::cli::ctltest
