// `q417ctl demo key POSITION press|release` on the demo bus: each half of a key press is
// announced on its own, any position 0-255 goes out, and a bad line or a keyboard out of reach
// fails without announcing anything.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <string>
#include <vector>

#include "CliTestUtil.h"
#include "emulator/DemoBus.h"
#include "emulator/EmuTestUtil.h"

namespace q417::cli::ctltest {
namespace {

TEST(DemoKey, PressAndReleaseAreAnnouncedEachOnItsOwn) {
    ScratchDataHome home("q417-demo-key");
    auto bus = emu::MakeDemoBus();
    const emu::DeviceId keyboard = bus->FindPlugged(emu::kWiredKeyboardProductId);
    auto consumer = emu::test::OpenPath(*bus, emu::test::ConsumerPath(*bus, keyboard), false);
    ASSERT_NE(consumer, nullptr);

    const std::string script = home.Path() + "keys.txt";
    {
        std::ofstream f(script);
        f << "demo key 64 press\n"
             "demo key 64 release\n"
             "demo key 255 press\n";
    }
    CtlOutcome o = RunCtl({"--demo", "--json", "script", script}, bus);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    std::vector<Json::Value> docs;
    for (const Json::Value& d : JsonLines(o.out)) {
        if (d.isObject() && d["command"].asString() == "demo") {
            docs.push_back(d);
        }
    }
    ASSERT_EQ(docs.size(), 3u) << o.out;
    EXPECT_EQ(docs[0]["sub"].asString(), "key");
    EXPECT_EQ(docs[0]["device"].asString(), "keyboard");
    EXPECT_EQ(docs[0]["position"].asInt(), 64);
    EXPECT_EQ(docs[0]["action"].asString(), "press");
    EXPECT_EQ(docs[0]["code"].asInt(), 0x0540);
    EXPECT_EQ(docs[1]["action"].asString(), "release");
    EXPECT_EQ(docs[1]["code"].asInt(), 0x0640);
    // A position the keyboard does not carry still goes out: the host decides what it means.
    EXPECT_EQ(docs[2]["position"].asInt(), 255);
    EXPECT_EQ(docs[2]["code"].asInt(), 0x05FF);

    EXPECT_EQ(emu::test::NextCode(*consumer), 0x0540);
    EXPECT_EQ(emu::test::NextCode(*consumer), 0x0640);
    EXPECT_EQ(emu::test::NextCode(*consumer), 0x05FF);
    EXPECT_EQ(emu::test::NextCode(*consumer, 20), 0);

    o = RunCtl({"--demo", "demo", "key", "7", "release"}, bus);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("position 7 released (0x0607)"), std::string::npos) << o.out;
    EXPECT_EQ(emu::test::NextCode(*consumer), 0x0607);
}

TEST(DemoKey, ABadLineIsUsageAndAKeyboardOutOfReachFails) {
    ScratchDataHome home("q417-demo-key-bad");
    auto bus = emu::MakeDemoBus();
    const emu::DeviceId cable = bus->FindPlugged(emu::kWiredKeyboardProductId);
    auto consumer = emu::test::OpenPath(*bus, emu::test::ConsumerPath(*bus, cable), false);
    ASSERT_NE(consumer, nullptr);
    // The words after "demo key" of each bad line.
    // clang-format off
    const std::vector<std::vector<std::string>> bad = {
        {"256", "press"}, {"-1", "press"}, {"0x10", "press"}, {"", "press"}, {"5x", "release"},
        {"5", "hold"}, {"5"}, {"press", "5"}, {"5", "press", "again"}};
    // clang-format on
    for (const std::vector<std::string>& words : bad) {
        std::vector<std::string> args = {"--demo", "demo", "key"};
        args.insert(args.end(), words.begin(), words.end());
        const CtlOutcome o = RunCtl(args, bus);
        EXPECT_EQ(o.code, 2) << words[0];
        EXPECT_NE(o.err.find("demo key POSITION press|release"), std::string::npos) << o.err;
    }
    EXPECT_EQ(emu::test::NextCode(*consumer, 20), 0);

    // Nothing plugged: exit 1. Through the receiver with the keyboard off: exit 1 as well.
    ASSERT_TRUE(bus->Unplug(cable));
    CtlOutcome o = RunCtl({"--demo", "demo", "key", "3", "press"}, bus);
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("not plugged in"), std::string::npos) << o.err;
    const emu::DeviceId receiver = bus->Plug(emu::kKeyboardReceiverProductId);
    ASSERT_NE(receiver, emu::kNoDevice);
    ASSERT_TRUE(bus->SetLink(receiver, false));
    o = RunCtl({"--demo", "demo", "key", "3", "press"}, bus);
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("is off"), std::string::npos) << o.err;
    ASSERT_TRUE(bus->SetLink(receiver, true));
    o = RunCtl({"--demo", "--json", "demo", "key", "3", "press"}, bus);
    EXPECT_EQ(o.code, 0) << o.err;
}

}  // namespace
}  // namespace q417::cli::ctltest
