// What a server's reply means for one target, the target table, the application key and the
// last-check record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "TestServer.h"
#include "online/UpdateReply.h"
#include "online/UpdateTargets.h"
#include "online/UpdateTimeRecord.h"

namespace q417 {
namespace {

// Builds a firmware target whose version is read as hexadecimal. Its category and name are the
// fallbacks checked later, for example the name an answer keeps when the reply gives none.
UpdateTarget Firmware(std::uint64_t version) {
    UpdateTarget t;
    t.hexVersion = true;
    t.version = version;
    t.category = "Mouse";
    t.name = "Q417 Mouse";
    return t;
}

// Builds the application target. The numeric version comes from DecimalVersion of the dotted text,
// and falls back to 0 when that text does not parse, so a bad string still yields a target here.
UpdateTarget Application(const std::string& dotted) {
    UpdateTarget t;
    t.hexVersion = false;
    t.category = "ALL";
    t.name = "Q417";
    t.versionText = dotted;
    t.version = DecimalVersion(dotted).value_or(0);
    return t;
}

// Wraps a body as an HttpResult. A status from 200 to 299 is Ok and any other is HttpStatus, so
// Reply(body, 500) keeps the JSON body under an error outcome.
HttpResult Reply(std::string body, long status = 200) {
    HttpResult r;
    r.outcome = status >= 200 && status < 300 ? HttpOutcome::Ok : HttpOutcome::HttpStatus;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Firmware versions are hexadecimal in both directions: 0x0105 is sent as "105" with no leading
// zeros, but shown padded to four digits after a V.
TEST(UpdateReply, FirmwareVersionsAreHexadecimalBothWays) {
    const UpdateTarget t = Firmware(0x0105);
    EXPECT_EQ(VersionField(t), "105");
    EXPECT_EQ(CurrentVersionText(t), "V0105");
    // "0106" parses as 0x106, which is above 0x105, so the answer is an update, and its texts and
    // device id come from the reply.
    UpdateAnswer a = InterpretReply(
        t, Reply(R"({"version":"0106","name":"Mouse FW","path":"https://h/f","device_id":7})"));
    EXPECT_FALSE(a.failed) << a.failure;
    EXPECT_EQ(a.status, kAnswerUpdate);
    EXPECT_EQ(a.latestText, "V0106");
    EXPECT_EQ(a.currentText, "V0105");
    EXPECT_EQ(a.deviceId, 7);
    // 0x105 is above 0x0FF even though 105 < 255 would say otherwise in decimal.
    EXPECT_EQ(InterpretReply(t, Reply(R"({"version":"ff"})")).status, kAnswerUpToDate);
    // An equal version is not an update; only a strictly higher one is.
    EXPECT_EQ(InterpretReply(t, Reply(R"({"version":"0105"})")).status, kAnswerUpToDate);
}

// Application versions lose their dots and are then read as decimal, so "1.0.2" becomes 102.
TEST(UpdateReply, ApplicationVersionsDropTheirDots) {
    const UpdateTarget t = Application("1.0.2");
    EXPECT_EQ(t.version, 102u);
    EXPECT_EQ(VersionField(t), "102");
    // When version_name is present latestText shows it, while serverVersion still comes from
    // "version" with its dots dropped, so "1.0.3" becomes 103.
    UpdateAnswer a = InterpretReply(
        t, Reply(R"({"version":"1.0.3","version_name":"1.0.3 beta","path":"https://h/a"})"));
    EXPECT_FALSE(a.failed) << a.failure;
    EXPECT_EQ(a.serverVersion, 103u);
    EXPECT_EQ(a.status, kAnswerUpdate);
    EXPECT_EQ(a.latestText, "1.0.3 beta");
    EXPECT_EQ(InterpretReply(t, Reply(R"({"version":"1.0.2"})")).status, kAnswerUpToDate);
    // A dotted number once read as 1 and hid every update.
    EXPECT_EQ(InterpretReply(t, Reply(R"({"version":"2.0.0","path":"https://h/a"})")).status,
              kAnswerUpdate);
}

// Every bad or failed reply must set failed and give a message. The status stays at up to date, so
// a failure never reads as an offered update.
TEST(UpdateReply, ErrorsAndOddRepliesAreFailuresNeverUpToDate) {
    const UpdateTarget t = Firmware(0x0105);
    // The label is printed beside any failing expectation so the case can be identified inside the
    // loop.
    struct Case {
        const char* what;
        HttpResult result;
    };
    // These two results carry no HTTP status at all: an oversized reply, and a transport error
    // that keeps the connection message.
    HttpResult tooLarge;
    tooLarge.outcome = HttpOutcome::TooLarge;
    HttpResult down;
    down.outcome = HttpOutcome::Transport;
    down.message = "Couldn't connect to server";
    // The cases cover a version that is missing, of the wrong type, not hex, too wide for 64 bits
    // or empty. They also cover a body that is not a JSON object, a non-2xx status, optional
    // fields of the wrong type, a size that is not a non-negative number, a short hash, and an
    // update with no path to fetch.
    const Case cases[] = {
        {"no version", Reply(R"({"name":"x"})")},
        {"number version", Reply(R"({"version":106})")},
        {"not digits", Reply(R"({"version":"1g6"})")},
        {"above 64 bits", Reply(R"({"version":"1ffffffffffffffff"})")},
        {"empty version", Reply(R"({"version":""})")},
        {"not JSON (a captive portal)", Reply("<html>Please log in</html>")},
        {"JSON array", Reply(R"(["version","0106"])")},
        {"status 500 with a JSON body", Reply(R"({"version":"0106"})", 500)},
        {"name of the wrong type", Reply(R"({"version":"0106","name":5})")},
        {"path of the wrong type", Reply(R"({"version":"0106","path":{}})")},
        {"size not a count", Reply(R"({"version":"0106","path":"https://h","size":"9"})")},
        {"negative size", Reply(R"({"version":"0106","path":"https://h","size":-1})")},
        {"bad hash", Reply(R"({"version":"0106","path":"https://h","sha256":"abc"})")},
        {"update without a path", Reply(R"({"version":"0106"})")},
        {"reply too large", tooLarge},
        {"unreachable", down},
    };
    for (const Case& c : cases) {
        UpdateAnswer a = InterpretReply(t, c.result);
        EXPECT_TRUE(a.failed) << c.what;
        EXPECT_FALSE(a.failure.empty()) << c.what;
        EXPECT_EQ(a.status, kAnswerUpToDate) << c.what;
    }
    // The transport message must survive into the failure text, so the user can see why the server
    // was not reached.
    EXPECT_NE(InterpretReply(t, down).failure.find("connect"), std::string::npos);
}

// With no "name" in the reply the answer keeps the target's own name; DefaultAnswer gives the
// application its name in the same way.
TEST(UpdateReply, ANamelessReplyStillTellsOfAnUpdate) {
    UpdateAnswer a =
        InterpretReply(Firmware(0x0105), Reply(R"({"version":"0200","path":"https://h/f"})"));
    EXPECT_FALSE(a.failed);
    EXPECT_EQ(a.status, kAnswerUpdate);
    EXPECT_EQ(a.name, "Q417 Mouse");
    EXPECT_EQ(DefaultAnswer(Application("1.0.2")).name, "Q417");
}

TEST(UpdateReply, ServerTextsArePlainAndShort) {
    UpdateAnswer a = InterpretReply(
        Firmware(1), Reply(R"({"version":"2","path":"https://h","name":"<img src=x>\u0007\u0085)" +
                           std::string(300, 'n') + R"("})"));
    EXPECT_EQ(a.name.rfind("<img src=x>", 0), 0u);
    EXPECT_EQ(a.name.find('\a'), std::string::npos);
    EXPECT_EQ(a.name.find("\xC2\x85"), std::string::npos);
    // Eleven characters of the markup plus 53 of the 300 'n' characters make 64; because the text
    // is all ASCII, that is both a byte count and a character count.
    EXPECT_EQ(a.name.size(), 64u);
    // Multi-byte characters are counted and kept whole; broken sequences dropped.
    EXPECT_EQ(PlainDisplayText("\xE4\xB8\xAD\xE6\x96\x87"), "\xE4\xB8\xAD\xE6\x96\x87");
    // A truncated sequence and a stray 0xFF byte are both dropped, while the ASCII letters next to
    // them survive, leaving "ab".
    EXPECT_EQ(PlainDisplayText("a\xE4\xB8"
                               "b\xFF"),
              "ab");
    // One hundred copies of the same lead byte never form a whole character, so nothing is left.
    EXPECT_EQ(PlainDisplayText(std::string(100, '\xE4')).size(), 0u);
    // The sha256 is kept lower-case for comparison.
    UpdateAnswer h = InterpretReply(
        Firmware(1),
        Reply(R"({"version":"2","path":"https://h","sha256":")" + std::string(64, 'A') + R"("})"));
    // Sixty-four upper-case hex digits are accepted and stored lower-cased.
    EXPECT_EQ(h.sha256, std::string(64, 'a'));
}

// A single wrong member rejects the whole table, with a reason, instead of skipping the device it
// belongs to.
TEST(UpdateTargets, TheTableIsCheckedMemberByMember) {
    const std::string good =
        R"({"application":{"category":"ALL","name":"Q417","key":["Q417",1,"Linux",0]},
        "devices":[{"vendorId":"0x4A1D","productId":"0x7101","kind":1,"category":"Mouse",
                    "name":"Q417 Mouse","key":["Q417M",1,"CABLE","MOUSE",1]}]})";
    TargetTableLoad ok = ParseUpdateTargets(good);
    ASSERT_TRUE(ok.table) << ok.problem;
    // ApplicationKey joins the key members with underscores; this is why an underscore inside a
    // member is refused.
    EXPECT_EQ(ApplicationKey(ok.table->devices[0].key), "Q417M_1_CABLE_MOUSE_1");
    // Each pair swaps one piece of the good table for a bad one. The swaps are: kind as a string,
    // a product id wider than four hex digits, an underscore in a key member, a negative last
    // number, a key missing a member, an application category other than ALL, and an empty device
    // name.
    const std::pair<std::string, std::string> bad[] = {
        {"\"kind\":1", "\"kind\":\"1\""},
        {"\"0x7101\"", "\"0x17101\""},
        {"\"CABLE\"", "\"CA_BLE\""},  // would make two keys read alike
        {"\"MOUSE\",1]", "\"MOUSE\",-1]"},
        {"\"MOUSE\",1]", "\"MOUSE\"]"},
        {"\"category\":\"ALL\"", "\"category\":\"APP\""},
        {"\"name\":\"Q417 Mouse\"", "\"name\":\"\""},
    };
    for (const auto& [from, to] : bad) {
        std::string text = good;
        // Each `from` text must occur in good, because find's result is used directly as the
        // replace position.
        text.replace(text.find(from), from.size(), to);
        TargetTableLoad load = ParseUpdateTargets(text);
        EXPECT_FALSE(load.table) << to;
        EXPECT_FALSE(load.problem.empty()) << to;
    }
    // Truncated JSON gives no table.
    EXPECT_FALSE(ParseUpdateTargets("{").table);
    // A target with no key is sent as the literal text "NULL".
    EXPECT_EQ(ApplicationKey(std::nullopt), "NULL");
}

// The table shipped under DefaultData in the source tree must parse and list at least six devices.
TEST(UpdateTargets, TheShippedTableLoads) {
    std::ifstream in(std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/UpdateTargets.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    TargetTableLoad load = ParseUpdateTargets(text);
    ASSERT_TRUE(load.table) << load.problem;
    EXPECT_GE(load.table->devices.size(), 6u);
}

// BuildUpdateTargets gives one target per present device, in order, and puts the application last.
TEST(UpdateTargets, PresentDevicesThenTheApplication) {
    UpdateTargetTable table =
        *ParseUpdateTargets(
             R"({"application":{"category":"ALL","name":"Q417","key":["Q417",1,"Linux",0]},
        "devices":[{"vendorId":"0x4A1D","productId":"0x7102","kind":3,"category":"Mouse",
                    "name":"Receiver","key":["Q417M",1,"RX","MOUSE",2]}]})")
             .table;
    std::vector<PresentDevice> present(2);
    // The first device matches the table's receiver entry (0x4A1D, 0x7102). The second device's
    // ids are not in the table at all.
    present[0] = {0, 2, 0x4A1D, 0x7102, 0x0107, true, "mouse"};
    present[1] = {3, 7, 0x1234, 0x5678, 0x0001, false, "HD"};
    auto targets = BuildUpdateTargets(table, present, InstallKind::AppImage, "1.0.2");
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].kind, 2);  // reached through the receiver
    EXPECT_EQ(targets[0].deviceEntry, 0);
    EXPECT_EQ(ApplicationKey(targets[0].key), "Q417M_1_RX_MOUSE_2");
    EXPECT_FALSE(targets[1].key);  // unknown product: "NULL"
    EXPECT_TRUE(targets[2].IsApplication());
    EXPECT_EQ(targets[2].version, 102u);
    // For the application, the "Linux" member gains the install kind name and the program's
    // architecture.
    EXPECT_EQ(ApplicationKey(targets[2].key),
              std::string("Q417_1_Linux_appimage-") + ProgramArchitecture() + "_0");
}

// With no record present there is no date. A damaged record is moved aside, and the problem text
// says it was kept.
TEST(UpdateTimeRecord, WrittenReadAndADamagedFileKeptAside) {
    test::TempFolder folder;
    EXPECT_FALSE(ReadUpdateTime(folder.Path()).date);
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_hour = 12;
    // UpdateDateText writes year, month and day without leading zeros.
    const std::string date = UpdateDateText(std::mktime(&tm));
    EXPECT_EQ(date, "2026-1-5");
    ASSERT_TRUE(WriteUpdateTime(folder.Path(), date));
    EXPECT_EQ(ReadUpdateTime(folder.Path()).date, "2026-1-5");

    // Overwrites the record with text that is not JSON, so the next read must treat it as damaged.
    std::ofstream(folder.Path() + kUpdateTimeFile) << "{ not json";
    UpdateTimeRead damaged = ReadUpdateTime(folder.Path());
    EXPECT_FALSE(damaged.date);
    EXPECT_NE(damaged.problem.find("kept"), std::string::npos);
    // After the damaged read, stat must fail because nothing is left under the record's name.
    struct stat st {};
    EXPECT_NE(::stat((folder.Path() + kUpdateTimeFile).c_str(), &st), 0);  // moved aside
}

}  // namespace
}  // namespace q417
