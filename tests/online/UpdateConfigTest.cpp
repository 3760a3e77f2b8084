// The update server's address and CA file: URL checks, where the values come from, and how
// settings.ini is changed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "online/TestServer.h"
#include "online/UpdateConfig.h"
#include "platform/SettingsStore.h"

namespace q417 {
namespace {

// ServerUrlProblem reports acceptance with an empty string. Each URL here must be accepted: https
// in any letter case, an explicit port from 1 to 65535, bracketed IPv6, punycode labels and
// percent-escapes in the path, with the path always ending in "/api/".
TEST(UpdateServerUrl, AcceptsHttpsApiBases) {
    for (const char* url : {
             "https://updates.example.com/api/",
             "https://updates.example.com/v1/api/",
             "https://h:8443/api/",
             "https://127.0.0.1:1/api/",
             "https://[::1]:65535/x/api/",
             "https://[2001:db8::7]/api/",
             "https://xn--bcher-kva.example/api/",
             "HTTPS://Example.COM/api/",
             "https://h/a%20b/api/",
         }) {
        EXPECT_EQ(ServerUrlProblem(url), "") << url;
    }
}

// Each entry must give a non-empty problem: user info, query or fragment, a path not ending in
// "/api/", a port that is empty, non-numeric or outside 1 to 65535, whitespace, backslashes, bad
// escapes, dot segments, IPv6 zone ids, malformed IPv4, bad host labels and raw non-ASCII bytes.
TEST(UpdateServerUrl, RefusesEverythingElse) {
    // The last entry is split into two literals so the hex escape stops before "cher", whose
    // letters c and e would otherwise be read as more hex digits.
    for (const char* url : {
             "",
             "http://h/api/",
             "ftp://h/api/",
             "https:/h/api/",
             "https://user@h/api/",
             "https://user:pw@h/api/",
             "https://h/api/?x=1",
             "https://h/api/#top",
             "https://h/api",
             "https://h/v1/",
             "https://h",
             "https://h:0/api/",
             "https://h:70000/api/",
             "https://h:/api/",
             "https://h:80a/api/",
             "https:///api/",
             "https://:443/api/",
             "https://h /api/",
             "https://h/a b/api/",
             " https://h/api/",
             "https://h/api/\n",
             "https://h/api/\t",
             "https://h\\x/api/",
             "https://h/%zz/api/",
             "https://h/../api/",
             "https://[::1/api/",
             "https://[::1]x/api/",
             "https://[fe80::1%25eth0]/api/",
             "https://999.1.1.1/api/",
             "https://10.1.2/api/",
             "https://-h.example/api/",
             "https://h..example/api/",
             "https://h_x.example/api/",
             "https://b\xC3\xBC"
             "cher.example/api/",
         }) {
        EXPECT_NE(ServerUrlProblem(url), "") << url;
    }
}

// settings.ini in a scratch folder, the two environment variables unset; all restored after.
class UpdateConfigTest : public ::testing::Test {
protected:
    // Points SettingsStore at the scratch folder, then saves any value either variable holds
    // before unsetting it, so the tests see neither the caller's environment nor a real settings
    // file and TearDown can put both back.
    void SetUp() override {
        SettingsStore::SetFolderRedirect(folder_.Path());
        for (const char* name : {kUpdateServerEnv, kUpdateCaFileEnv}) {
            if (const char* v = std::getenv(name)) {
                saved_.emplace_back(name, v);
            }
            ::unsetenv(name);
        }
    }
    // Drops the redirect and unsets both variables, since a test may have set them, before
    // restoring the saved values, so a variable that was unset before SetUp stays unset.
    void TearDown() override {
        SettingsStore::SetFolderRedirect(std::nullopt);
        ::unsetenv(kUpdateServerEnv);
        ::unsetenv(kUpdateCaFileEnv);
        for (const auto& [name, value] : saved_) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // Binary mode writes the text byte for byte, so the exact file contents compared in later
    // tests are the ones given here.
    void WriteSettings(const std::string& text) {
        std::ofstream(SettingsStore::FilePath(), std::ios::binary) << text;
    }
    std::string Settings() const { return test::ReadText(SettingsStore::FilePath()); }

    test::TempFolder folder_;
    // Name and value of each variable that was set before SetUp; empty when neither was.
    std::vector<std::pair<std::string, std::string>> saved_;
};

// With no variable and no settings file there is no server and the config is not usable, but that
// absence is not reported as a problem.
TEST_F(UpdateConfigTest, NothingSetMeansNoServerAndNoProblem) {
    const UpdateConfig c = LoadUpdateConfig();
    EXPECT_FALSE(c.HasServer());
    EXPECT_FALSE(c.Usable());
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(c.caFile, "");
}

// The variable overrides settings.ini only when it is non-empty, and an invalid value in it does
// not fall back to the file's valid one but makes the config unusable.
TEST_F(UpdateConfigTest, EnvironmentWinsOverTheFile) {
    WriteSettings("UPDATE_SERVER=https://file.example/api/\n");
    EXPECT_EQ(LoadUpdateConfig().server, "https://file.example/api/");
    ::setenv(kUpdateServerEnv, "https://env.example:8443/api/", 1);
    UpdateConfig c = LoadUpdateConfig();
    EXPECT_EQ(c.server, "https://env.example:8443/api/");
    EXPECT_TRUE(c.Usable()) << c.problem;
    // An empty variable counts as unset.
    ::setenv(kUpdateServerEnv, "", 1);
    EXPECT_EQ(LoadUpdateConfig().server, "https://file.example/api/");

    ::setenv(kUpdateServerEnv, "http://env.example/api/", 1);
    c = LoadUpdateConfig();
    EXPECT_FALSE(c.Usable());
    // rfind from position 0 can only match at the start, so this checks that the problem begins
    // with the variable's name and ": ".
    EXPECT_EQ(c.problem.rfind(std::string(kUpdateServerEnv) + ": ", 0), 0u) << c.problem;
}

// Both stored values are wrong at once, a query in the server URL and a CA path that does not
// exist, and the problem must name each key followed by " in <settings path>: ", as well as the
// missing file.
TEST_F(UpdateConfigTest, BadStoredValuesNameTheFile) {
    WriteSettings("UPDATE_SERVER=https://h/api/?q\nUPDATE_CA_FILE=" + folder_.Path() +
                  "none.pem\n");
    const UpdateConfig c = LoadUpdateConfig();
    EXPECT_TRUE(c.HasServer());
    EXPECT_FALSE(c.Usable());
    const std::string where = " in " + SettingsStore::FilePath() + ": ";
    EXPECT_NE(c.problem.find("UPDATE_SERVER" + where), std::string::npos) << c.problem;
    EXPECT_NE(c.problem.find("UPDATE_CA_FILE" + where), std::string::npos) << c.problem;
    EXPECT_NE(c.problem.find("none.pem"), std::string::npos) << c.problem;
}

// A missing path and a directory are both refused with a problem that starts with the variable's
// name, yet caFile still reports the path as given; a file holding a single BEGIN line is enough
// to be usable.
TEST_F(UpdateConfigTest, CaFileMustBeAReadableFile) {
    WriteSettings("UPDATE_SERVER=https://h/api/\n");
    const std::string pem = folder_.Path() + "ca.pem";
    std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\n";
    for (const std::string& bad : {folder_.Path() + "missing.pem", folder_.Path()}) {
        ::setenv(kUpdateCaFileEnv, bad.c_str(), 1);
        const UpdateConfig c = LoadUpdateConfig();
        EXPECT_FALSE(c.Usable()) << bad;
        EXPECT_EQ(c.caFile, bad);
        EXPECT_EQ(c.problem.rfind(std::string(kUpdateCaFileEnv) + ": ", 0), 0u) << c.problem;
    }
    ::setenv(kUpdateCaFileEnv, pem.c_str(), 1);
    const UpdateConfig c = LoadUpdateConfig();
    EXPECT_TRUE(c.Usable()) << c.problem;
    EXPECT_EQ(c.caFile, pem);
}

// Refused values leave settings.ini untouched. An accepted value replaces the UPDATE_SERVER line
// where it stood, and clearing removes only that key, so the comment, the blank line and the
// section around it all stay.
TEST_F(UpdateConfigTest, StoreChecksSetsAndClearsKeepingOtherLines) {
    const std::string original =
        "LANGUAGE=5\n# a comment\nUPDATE_SERVER=https://old.example/api/\n\n[Window]\nx=1\n";
    WriteSettings(original);

    std::string error;
    EXPECT_FALSE(StoreUpdateServer("http://new.example/api/", &error));
    EXPECT_NE(error.find("https"), std::string::npos) << error;
    // A value holding a newline and a second key is refused as well; this call passes no error
    // string.
    EXPECT_FALSE(StoreUpdateServer("https://new.example/api/\nLANGUAGE=7"));
    EXPECT_EQ(Settings(), original);

    ASSERT_TRUE(StoreUpdateServer("https://new.example:8443/v2/api/", &error)) << error;
    EXPECT_EQ(Settings(),
              "LANGUAGE=5\n# a comment\nUPDATE_SERVER=https://new.example:8443/v2/api/"
              "\n\n[Window]\nx=1\n");
    EXPECT_EQ(LoadUpdateConfig().server, "https://new.example:8443/v2/api/");

    ASSERT_TRUE(StoreUpdateServer(std::nullopt, &error)) << error;
    const UpdateConfig cleared = LoadUpdateConfig();
    EXPECT_FALSE(cleared.HasServer());
    EXPECT_EQ(cleared.problem, "");
    // LANGUAGE=5 still reads back after the rewrite, so clearing did not disturb the line before
    // the removed one.
    EXPECT_EQ(SettingsStore::Language(), 5);
    EXPECT_NE(Settings().find("[Window]\nx=1\n"), std::string::npos);
}

// Clearing a key that is absent creates no file when none exists, and leaves an existing file
// exactly as it was.
TEST_F(UpdateConfigTest, ClearingAnAbsentKeyWritesNothing) {
    ASSERT_TRUE(StoreUpdateServer(std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(SettingsStore::FilePath()));
    WriteSettings("LANGUAGE=3\n");
    ASSERT_TRUE(StoreUpdateServer(std::nullopt));
    EXPECT_EQ(Settings(), "LANGUAGE=3\n");
}

}  // namespace
}  // namespace q417
