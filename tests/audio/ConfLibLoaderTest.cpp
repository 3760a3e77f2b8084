// The audio configuration library's loader against the stand-in library and its two
// broken builds: where the file is looked for, what a missing file, a foreign file or a missing
// entry point leave (nothing called), the initialisation notice, the endpoint choice and its
// bounds, the features, the text answers, and the inputs it does not take on trust.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/CConfLib.h"
#include "audio/ConfLibAnswers.h"
#include "emulator/conflib/StandInControl.h"

namespace q417 {
namespace {

namespace fs = std::filesystem;
using emu::StandInControl;

const std::string kStandIn = Q417_STANDIN_CONFLIB;
const std::string kNoPropertyControl = Q417_CONFLIB_NO_PROPERTYCONTROL;
const std::string kInitFails = Q417_CONFLIB_INIT_FAILS;

// The library is opened through its control interface so tests can set its answers and read its
// call log. Failing to open it records the error and aborts, because nothing after it could be
// inspected.
StandInControl Control(const std::string& path) {
    std::string error;
    std::optional<StandInControl> control = StandInControl::Open(path, &error);
    if (!control) {
        ADD_FAILURE() << "cannot open the stand-in " << path << ": " << error;
        std::abort();
    }
    return *control;
}

// Calls keeps only one entry point's calls, in log order, so index 0 is that entry's first call.
std::vector<StandIn_Call> Calls(const StandInControl& c, std::string_view entry) {
    std::vector<StandIn_Call> out;
    for (const StandIn_Call& call : c.CallLog()) {
        if (entry == call.entry) {
            out.push_back(call);
        }
    }
    return out;
}

// Entries reduces the log to the entry names in order, so a whole call sequence can be compared in
// one step.
std::vector<std::string> Entries(const StandInControl& c) {
    std::vector<std::string> out;
    for (const StandIn_Call& call : c.CallLog()) {
        out.emplace_back(call.entry);
    }
    return out;
}

// The span views the text's own bytes without copying and takes its size from the view, so
// embedded zeros are kept. It is valid only while the text lives.
std::span<const std::byte> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// TempFolder creates a fresh folder under the system temp directory and removes it with its
// contents when it goes out of scope. If mkdtemp fails, it aborts.
struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "q417-conflib-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path = pattern;
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// Resetting before and after each test, and marking the device present, keeps endpoint layouts,
// answer faults and call logs from leaking between tests.
class ConfLibLoader : public ::testing::Test {
protected:
    void SetUp() override {
        standIn.Reset();
        standIn.SetPresent(true);
    }
    void TearDown() override { standIn.Reset(); }

    // The control is opened on the same path the tests load through CConfLib. What the loader
    // stores and calls is therefore visible through it.
    StandInControl standIn = Control(kStandIn);
};

// --- Where the file is looked for ---------------------------------------------------------------

TEST(ConfLibPaths, BesideTheProgramThenTheInstalledLibraryFolder) {
    // From "/opt/q417 test/bin/" the candidates are "bin/SDK/<arch>" first, then
    // "lib/q417/SDK/<arch>" under the parent folder. The space in the path is kept. A missing
    // trailing slash gives the same list, while a relative or empty folder gives none.
    const std::string arch(kOsConfLibArch);
    const std::vector<std::string> expected = {
        "/opt/q417 test/bin/SDK/" + arch + "/libosConfLib.so",
        "/opt/q417 test/lib/q417/SDK/" + arch + "/libosConfLib.so"};
    EXPECT_EQ(CConfLib::CandidatePaths("/opt/q417 test/bin/"), expected);
    EXPECT_EQ(CConfLib::CandidatePaths("/opt/q417 test/bin"), expected);
    EXPECT_TRUE(CConfLib::CandidatePaths("bin/").empty());
    EXPECT_TRUE(CConfLib::CandidatePaths("").empty());

    // ExecutableFolder is absolute and ends in '/', so "SDK/" can be appended directly, as the
    // shared-instance test does.
    const std::string exe = CConfLib::ExecutableFolder();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_EQ(exe.back(), '/');
}

// Only the installed layout exists at first, so it is loaded; NoEndpoint means the library loaded
// but ChooseEndpoints has not run. Once a copy sits in bin/SDK, it wins because candidates are
// tried in order.
TEST(ConfLibPaths, TheInstalledLayoutIsFoundAndTheProgramFolderWins) {
    TempFolder tree;
    const std::string arch(kOsConfLibArch);
    const fs::path installed = tree.path / "lib/q417/SDK" / arch / kOsConfLibFileName;
    fs::create_directories(installed.parent_path());
    fs::create_directories(tree.path / "bin");
    fs::copy_file(kStandIn, installed);

    CConfLib fromLib(CConfLib::CandidatePaths((tree.path / "bin").string()));
    EXPECT_EQ(fromLib.Status().path, installed.string());
    EXPECT_EQ(fromLib.State(), ConfLibState::NoEndpoint);  // loaded, nothing chosen yet

    const fs::path beside = tree.path / "bin/SDK" / arch / kOsConfLibFileName;
    fs::create_directories(beside.parent_path());
    fs::copy_file(kStandIn, beside);
    CConfLib fromBin(CConfLib::CandidatePaths((tree.path / "bin").string()));
    EXPECT_EQ(fromBin.Status().path, beside.string());
}

TEST(ConfLibPaths, TheSharedInstanceSearchesBesideThisProgram) {
    // The device tests' build puts the stand-in beside the test programs; whether it is there
    // or not, the shared instance looked first in this program's own SDK folder.
    std::shared_ptr<CConfLib> shared = CConfLib::Shared();
    // Shared hands out one instance, so both calls compare equal.
    EXPECT_EQ(shared, CConfLib::Shared());
    const ConfLibStatus status = shared->Status();
    const std::string beside = CConfLib::ExecutableFolder() + "SDK/";
    // When no file is found, the detail lists the searched paths, and the program's SDK folder
    // must be among them. Otherwise the loaded path must start with that folder (rfind at 0 tests
    // the prefix) and must have loaded.
    if (status.state == ConfLibState::FileMissing) {
        EXPECT_NE(status.detail.find(beside), std::string::npos) << status.detail;
    } else {
        EXPECT_EQ(status.path.rfind(beside, 0), 0u) << status.path;
        EXPECT_NE(status.state, ConfLibState::NotLoadable) << status.detail;
    }
}

// --- Files that do not load ---------------------------------------------------------------------

TEST(ConfLibLoad, AMissingFileNamesEveryPathSearchedAndNothingWorks) {
    // Both candidates fail, and the relative one is reported with "(not an absolute path)". After
    // FileMissing, every call returns false or empty and no notice is queued.
    CConfLib lib({"/nonexistent/q417/SDK/libosConfLib.so", "SDK/libosConfLib.so"});
    const ConfLibStatus status = lib.Status();
    EXPECT_EQ(status.state, ConfLibState::FileMissing);
    EXPECT_NE(status.detail.find("/nonexistent/q417/SDK/libosConfLib.so"), std::string::npos);
    EXPECT_NE(status.detail.find("SDK/libosConfLib.so (not an absolute path)"), std::string::npos);
    EXPECT_NE(DescribeConfLibStatus(status).find("file missing: "), std::string::npos);
    EXPECT_FALSE(lib.ChooseEndpoints());
    EXPECT_FALSE(lib.HasEndpoint(AudioEndpoint::Render));
    EXPECT_FALSE(lib.GetInt(AudioEndpoint::Render, "EQ_Slider1"));
    EXPECT_FALSE(lib.SetInt(AudioEndpoint::Render, "EQ_Slider1", 3));
    EXPECT_TRUE(lib.TakeNotices().empty());
}

// The file exists but is not a shared object. That gives NotLoadable rather than FileMissing, with
// the path kept and named in the detail.
TEST(ConfLibLoad, AFileThatIsNotASharedObjectIsNotLoadableWithTheReason) {
    TempFolder folder;
    const fs::path file = folder.path / kOsConfLibFileName;
    std::ofstream(file) << "not an ELF file at all, but long enough to have a header to read\n";
    CConfLib lib({file.string()});
    const ConfLibStatus status = lib.Status();
    EXPECT_EQ(status.state, ConfLibState::NotLoadable);
    EXPECT_EQ(status.path, file.string());
    EXPECT_NE(status.detail.find(file.string()), std::string::npos) << status.detail;
    EXPECT_FALSE(lib.ChooseEndpoints());
}

// The broken build gets its own control so its call log can be read. With an entry point absent,
// loading stops before ConfLibInit runs.
TEST(ConfLibLoad, AMissingEntryPointMeansNothingIsCalled) {
    StandInControl broken = Control(kNoPropertyControl);
    broken.Reset();
    broken.SetPresent(true);
    CConfLib lib({kNoPropertyControl});
    const ConfLibStatus status = lib.Status();
    EXPECT_EQ(status.state, ConfLibState::NotLoadable);
    EXPECT_NE(status.detail.find("missing entry point PropertyControl"), std::string::npos)
        << status.detail;
    EXPECT_FALSE(lib.ChooseEndpoints());
    EXPECT_FALSE(lib.SetInt(AudioEndpoint::Render, "EQ_Slider1", 3));
    EXPECT_TRUE(broken.CallLog().empty()) << "not even ConfLibInit";
    EXPECT_TRUE(lib.TakeNotices().empty());
}

// A failed ConfLibInit sets initFailed and queues one notice; TakeNotices drains the queue, so a
// second take is empty. Set-up still goes on: endpoints are chosen, the state reads InitFailed
// instead of Ready, and a set reaches the library. Peek's first argument is the flow, 0 for
// render.
TEST(ConfLibLoad, AFailedInitialisationIsNoticedOnceAndTheSetUpGoesOn) {
    StandInControl failing = Control(kInitFails);
    failing.Reset();
    failing.SetPresent(true);
    CConfLib lib({kInitFails});
    EXPECT_TRUE(lib.Status().initFailed);
    EXPECT_EQ(lib.TakeNotices(), std::vector<std::string>{kConfLibInitFailedNotice});
    EXPECT_TRUE(lib.TakeNotices().empty());

    EXPECT_TRUE(lib.ChooseEndpoints());
    EXPECT_EQ(lib.State(), ConfLibState::InitFailed);
    EXPECT_TRUE(lib.SetInt(AudioEndpoint::Render, "EQ_Slider1", 5));
    EXPECT_EQ(failing.Peek(0, 0, "EQ_Slider1"), "5");
    const std::vector<std::string> entries = Entries(failing);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], "ConfLibInit");
    EXPECT_EQ(entries[1], "CreateDeviceList");
    EXPECT_TRUE(lib.TakeNotices().empty());
}

// --- Choosing the endpoints ---------------------------------------------------------------------

TEST_F(ConfLibLoader, TheSetUpCallsInOrderAndChoosesTheChipsEndpoints) {
    // The expected sequence is init, device list, then count and lookup for flow 0 (render) and
    // flow 1 (capture), then two feature reads. Items 0, 4 and 6 of the render answer
    // "1,1,0,1,31,0,2" give 1, 31 and 2.
    CConfLib lib({kStandIn});
    EXPECT_EQ(lib.State(), ConfLibState::NoEndpoint);
    EXPECT_FALSE(lib.HasEndpoint(AudioEndpoint::Render));
    ASSERT_TRUE(lib.ChooseEndpoints());

    const ConfLibStatus status = lib.Status();
    EXPECT_EQ(status.state, ConfLibState::Ready);
    EXPECT_EQ(DescribeConfLibStatus(status), "ready");
    ASSERT_TRUE(status.render && status.capture);
    EXPECT_EQ(status.render->type, 1);
    EXPECT_EQ(status.render->state, 1);
    EXPECT_EQ(status.capture->type, 2);
    EXPECT_EQ(status.renderCount, 1);
    EXPECT_EQ(status.captureCount, 1);
    // The stand-in answers "1,1,0,1,31,0,2" (render) and "1,0,1,0,7,1,5" (capture).
    ASSERT_TRUE(status.renderFeatures && status.captureFeatures);
    EXPECT_EQ(status.renderFeatures->items, (std::array<std::optional<std::int32_t>, 3>{1, 31, 2}));
    EXPECT_EQ(status.captureFeatures->items, (std::array<std::optional<std::int32_t>, 3>{1, 7, 5}));
    EXPECT_TRUE(lib.TakeNotices().empty());

    const std::vector<std::string> expected = {
        "ConfLibInit",    "CreateDeviceList", "GetDeviceCount",  "GetDeviceById",
        "GetDeviceCount", "GetDeviceById",    "PropertyControl", "PropertyControl"};
    EXPECT_EQ(Entries(standIn), expected);
    const std::vector<StandIn_Call> counts = Calls(standIn, "GetDeviceCount");
    EXPECT_EQ(counts[0].flow, 0);
    EXPECT_EQ(counts[1].flow, 1);
    // Features: the capture's first, then the render's, each into a 2048-byte buffer zeroed whole.
    const std::vector<StandIn_Call> features = Calls(standIn, "PropertyControl");
    for (const StandIn_Call& call : features) {
        EXPECT_STREQ(call.property, "GetSupportFeature");
        EXPECT_EQ(call.set, 0);
        EXPECT_EQ(call.hasSecond, 0);
        EXPECT_EQ(call.zeroed, 1);
    }
    // The capture's features (flow 1) are read before the render's (flow 0).
    EXPECT_EQ(features[0].flow, 1);
    EXPECT_EQ(features[1].flow, 0);
}

// Only endpoints in state 1 count, and type 1 beats 12, then 7, then 4; field0 equals the chosen
// position. Case 1: index 3 is type 1 but state 0, so index 4 is chosen. Case 2: the type-12 at
// index 4 beats the unusable one at 2. Case 3 falls to type 7 at 1. Case 5 has no usable
// candidate. The same lib is reused, and each ChooseEndpoints starts afresh.
TEST_F(ConfLibLoader, RenderIsTheFirstUsableOfType1Then12Then7Then4) {
    CConfLib lib({kStandIn});
    struct Case {
        std::vector<std::int32_t> types, states;
        int chosen;  // -1: none
    };
    const Case cases[] = {
        {{4, 7, 12, 1, 1}, {1, 1, 1, 0, 1}, 4}, {{4, 7, 12, 1, 12}, {1, 1, 0, 0, 1}, 4},
        {{4, 7, 12, 1}, {1, 1, 0, 0}, 1},       {{4, 7, 12}, {1, 0, 0}, 0},
        {{3, 5, 1, 2}, {1, 1, 0, 1}, -1},
    };
    for (const Case& c : cases) {
        standIn.SetEndpoints(0, c.types, c.states);
        standIn.ClearCallLog();
        const bool chosen = lib.ChooseEndpoints();
        const ConfLibStatus status = lib.Status();
        if (c.chosen < 0) {
            EXPECT_FALSE(chosen);
            EXPECT_EQ(status.state, ConfLibState::NoEndpoint);
            // A failed choice also drops the capture endpoint and reads no features.
            EXPECT_FALSE(status.render || status.capture) << "nothing chosen, capture included";
            EXPECT_FALSE(lib.HasEndpoint(AudioEndpoint::Capture));
            EXPECT_TRUE(Calls(standIn, "PropertyControl").empty()) << "no property touched";
        } else {
            ASSERT_TRUE(chosen);
            ASSERT_TRUE(status.render);
            EXPECT_EQ(status.render->field0, c.chosen);
        }
    }
}

// Capture takes the first type-2 endpoint whatever its state, so index 1 (state 0) beats index 2
// (state 1).
TEST_F(ConfLibLoader, CaptureIsTheFirstOfType2InAnyState) {
    standIn.SetEndpoints(1, {1, 2, 2}, {1, 0, 1});
    CConfLib lib({kStandIn});
    ASSERT_TRUE(lib.ChooseEndpoints());
    ASSERT_TRUE(lib.Status().capture);
    EXPECT_EQ(lib.Status().capture->field0, 1);
    EXPECT_EQ(lib.Status().capture->state, 0);

    // Without a type-2 endpoint the render endpoint is still chosen; only its features are read.
    standIn.SetEndpoints(1, {1, 3}, {1, 1});
    standIn.ClearCallLog();
    ASSERT_TRUE(lib.ChooseEndpoints());
    EXPECT_FALSE(lib.HasEndpoint(AudioEndpoint::Capture));
    EXPECT_TRUE(lib.HasEndpoint(AudioEndpoint::Render));
    // Only the render's feature read happens, so there is a single PropertyControl call, on flow
    // 0.
    const std::vector<StandIn_Call> features = Calls(standIn, "PropertyControl");
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0].flow, 0);
}

// A count of 1000 is held to kMaxEndpointsPerFlow, giving that many lookups per flow and twice
// that in all. A count of -5 becomes 0, so nothing is looked up, no render endpoint exists and the
// choice fails.
TEST_F(ConfLibLoader, ReportedCountsAreHeldTo0To32) {
    CConfLib lib({kStandIn});
    standIn.SetReportedCount(0, 1000);
    standIn.SetReportedCount(1, 1000);
    ASSERT_TRUE(lib.ChooseEndpoints());  // index 0 exists; the others fail and are skipped
    EXPECT_EQ(lib.Status().renderCount, CConfLib::kMaxEndpointsPerFlow);
    EXPECT_EQ(lib.Status().captureCount, CConfLib::kMaxEndpointsPerFlow);
    EXPECT_EQ(Calls(standIn, "GetDeviceById").size(), 2u * CConfLib::kMaxEndpointsPerFlow);

    standIn.SetReportedCount(0, -5);
    standIn.ClearCallLog();
    EXPECT_FALSE(lib.ChooseEndpoints());
    EXPECT_EQ(lib.Status().renderCount, 0);
    EXPECT_EQ(lib.State(), ConfLibState::NoEndpoint);
    EXPECT_TRUE(Calls(standIn, "GetDeviceById").empty());
}

// With the device absent, the detail names the missing render endpoint, and SetInt fails before
// reaching PropertyControl.
TEST_F(ConfLibLoader, WithTheHeadsetAbsentNothingIsChosenAndNoPropertyTouched) {
    standIn.SetPresent(false);  // the stand-in's state outside the demo and the tests
    CConfLib lib({kStandIn});
    EXPECT_FALSE(lib.ChooseEndpoints());
    EXPECT_EQ(lib.Status().detail, "the library reports no render endpoint");
    EXPECT_FALSE(lib.SetInt(AudioEndpoint::Capture, "MuteControl", 1));
    EXPECT_TRUE(Calls(standIn, "PropertyControl").empty());

    // Plugged in, chosen again at the arrival; unplugged, the old records stop working.
    standIn.SetPresent(true);
    ASSERT_TRUE(lib.ChooseEndpoints());
    EXPECT_TRUE(lib.SetInt(AudioEndpoint::Capture, "MuteControl", 1));
    // After unplugging, the held capture record no longer works. Choosing again fails and drops
    // the render endpoint too.
    standIn.SetPresent(false);
    EXPECT_FALSE(lib.SetInt(AudioEndpoint::Capture, "MuteControl", 0));
    EXPECT_FALSE(lib.ChooseEndpoints());
    EXPECT_FALSE(lib.HasEndpoint(AudioEndpoint::Render));
}

// A junk answer leaves the capture without features while the render's still parse, and one notice
// is queued.
TEST_F(ConfLibLoader, AFeatureListOfFewerThanSevenItemsIsNoticed) {
    CConfLib lib({kStandIn});
    standIn.SetAnswerFault("GetSupportFeature", StandIn_AnswerJunk);  // the capture's, read first
    ASSERT_TRUE(lib.ChooseEndpoints());
    EXPECT_FALSE(lib.Status().captureFeatures);
    EXPECT_TRUE(lib.Status().renderFeatures);
    EXPECT_EQ(lib.TakeNotices(), std::vector<std::string>{kConfLibFeaturesFailedNotice});

    // 2048 bytes without a zero: read up to the buffer's end and no further.
    standIn.SetAnswerFault("GetSupportFeature", StandIn_AnswerUnterminated);
    ASSERT_TRUE(lib.ChooseEndpoints());
    ASSERT_TRUE(lib.Status().captureFeatures);
    EXPECT_EQ(lib.Status().captureFeatures->items,
              (std::array<std::optional<std::int32_t>, 3>{1, 7, 5}));
    // An answer of all nines is rejected and noticed again.
    standIn.SetAnswerFault("GetSupportFeature", StandIn_AnswerAllNines);
    ASSERT_TRUE(lib.ChooseEndpoints());
    EXPECT_FALSE(lib.Status().captureFeatures);
    EXPECT_EQ(lib.TakeNotices(), std::vector<std::string>{kConfLibFeaturesFailedNotice});
}

// --- Property calls -----------------------------------------------------------------------------

TEST_F(ConfLibLoader, ValuesTravelInTheFirstFourBytesAndTextAnswersAreRead) {
    // ClearCallLog drops the set-up calls so only the property calls below are checked.
    CConfLib lib({kStandIn});
    ASSERT_TRUE(lib.ChooseEndpoints());
    standIn.ClearCallLog();

    // A set of -11 reads back as -11, while the set of 99 fails. The capture endpoint has no
    // EQ_Slider3, so the get there comes back empty.
    EXPECT_FALSE(lib.GetInt(AudioEndpoint::Render, "EQ_Slider3")) << "a fresh chip has no value";
    EXPECT_TRUE(lib.SetInt(AudioEndpoint::Render, "EQ_Slider3", -11));
    EXPECT_EQ(lib.GetInt(AudioEndpoint::Render, "EQ_Slider3"), -11);
    EXPECT_FALSE(lib.SetInt(AudioEndpoint::Render, "EQ_Slider3", 99)) << "out of range";
    EXPECT_FALSE(lib.GetInt(AudioEndpoint::Capture, "EQ_Slider3")) << "not a capture property";

    // GetText parses the text answer as a number, and an optional second value travels with the
    // call, as Int(-1) does for VolumeControl.
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "VolumeScalarControl"), 0.5);
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "VolumeControl", AudioSecondValue::Int(-1)), 9.0);
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "AAVolumeControl", AudioSecondValue::Int(1)),
              -31.5);
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "GetMaxVol"), 30.0);
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "GetVolStep"), 0.5);
    EXPECT_TRUE(lib.SetFloat(AudioEndpoint::Capture, "VolumeScalarControl", 0.29f,
                             AudioSecondValue::Int(-1)));
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "VolumeScalarControl"), 0.29);
    EXPECT_EQ(standIn.Peek(1, 0, "VolumeScalarControl"), "0.29");
    EXPECT_TRUE(lib.SetInt(AudioEndpoint::Render, "VirtualSurroundEffectControl", 0,
                           AudioSecondValue::SideRecord()));

    // Every call had a buffer of its own, zeroed (a set's beyond its four bytes).
    const std::vector<StandIn_Call> calls = Calls(standIn, "PropertyControl");
    for (const StandIn_Call& call : calls) {
        EXPECT_EQ(call.zeroed, 1) << call.property;
    }
    // setOf finds the first set call for a property in the log.
    const auto setOf = [&](std::string_view name) {
        auto it = std::find_if(calls.begin(), calls.end(), [&](const StandIn_Call& c) {
            return c.set == 1 && name == c.property;
        });
        EXPECT_NE(it, calls.end()) << name;
        return *it;
    };
    // The float travels as its four raw bytes, so copying them back compares exactly with 0.29f.
    // Int(-1) arrives as second[0] = -1 with second[1] = 0.
    const StandIn_Call scalar = setOf("VolumeScalarControl");
    float sent = 0;
    std::memcpy(&sent, scalar.value, sizeof sent);
    EXPECT_EQ(sent, 0.29f);
    EXPECT_EQ(scalar.hasSecond, 1);
    EXPECT_EQ(scalar.second[0], -1);
    EXPECT_EQ(scalar.second[1], 0);
    // SideRecord sends the three ints 4, -1 and 0, while a plain SetInt like EQ_Slider3 sends no
    // second value.
    const StandIn_Call side = setOf("VirtualSurroundEffectControl");
    EXPECT_EQ(side.hasSecond, 1);
    EXPECT_EQ((std::vector<int>{side.second[0], side.second[1], side.second[2]}),
              (std::vector<int>{4, -1, 0}));
    EXPECT_EQ(setOf("EQ_Slider3").hasSecond, 0);
}

// A junk answer gives no number, an unterminated one still reads 0.29, and all nines is refused.
// The next plain read returns 0.29 again, so each fault spoils only the call it hit.
TEST_F(ConfLibLoader, JunkAndUnterminatedAnswersAreReadSafely) {
    CConfLib lib({kStandIn});
    ASSERT_TRUE(lib.ChooseEndpoints());
    ASSERT_TRUE(lib.SetFloat(AudioEndpoint::Capture, "VolumeScalarControl", 0.29f));

    standIn.SetAnswerFault("VolumeScalarControl", StandIn_AnswerJunk);
    EXPECT_FALSE(lib.GetText(AudioEndpoint::Capture, "VolumeScalarControl"));
    standIn.SetAnswerFault("VolumeScalarControl", StandIn_AnswerUnterminated);
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "VolumeScalarControl"), 0.29);
    standIn.SetAnswerFault("VolumeScalarControl", StandIn_AnswerAllNines);
    EXPECT_FALSE(lib.GetText(AudioEndpoint::Capture, "VolumeScalarControl")) << "out of range";
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "VolumeScalarControl"), 0.29);

    // After one failed MuteControl get, the next get returns the stored 0.
    standIn.FailProperty("MuteControl", 0, 1);
    EXPECT_FALSE(lib.GetInt(AudioEndpoint::Capture, "MuteControl"));
    EXPECT_EQ(lib.GetInt(AudioEndpoint::Capture, "MuteControl"), 0);
}

// The library is made to answer into its own buffer and report that pointer. The loader reads only
// the buffer it passed, which stays zeroed, and zeros do not count as an answer.
TEST_F(ConfLibLoader, AChangedBufferPointerNeverRedirectsTheRead) {
    CConfLib lib({kStandIn});
    ASSERT_TRUE(lib.ChooseEndpoints());
    ASSERT_TRUE(lib.SetInt(AudioEndpoint::Capture, "MuteControl", 1));
    ASSERT_TRUE(lib.SetFloat(AudioEndpoint::Capture, "AAVolumeScalarControl", 0.75f));

    // The answer went to the library's own buffer: ours holds zeros, which must not pass for
    // a value either.
    standIn.SetAnswerFault("MuteControl", StandIn_AnswerRedirect);
    EXPECT_EQ(lib.GetInt(AudioEndpoint::Capture, "MuteControl"), std::nullopt);
    standIn.SetAnswerFault("AAVolumeScalarControl", StandIn_AnswerRedirect);
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "AAVolumeScalarControl"), std::nullopt);
    // With the fault spent, the stored 1 and 0.75 read back normally.
    EXPECT_EQ(lib.GetInt(AudioEndpoint::Capture, "MuteControl"), 1);
    EXPECT_EQ(lib.GetText(AudioEndpoint::Capture, "AAVolumeScalarControl"), 0.75);
}

// Capture is left unchosen, so capture calls fail without reaching the library.
TEST_F(ConfLibLoader, AnEndpointNoRuleChoseIsNeverAddressed) {
    standIn.SetEndpoints(1, {1}, {1});  // no type-2 capture endpoint
    CConfLib lib({kStandIn});
    EXPECT_FALSE(lib.SetInt(AudioEndpoint::Render, "EQ_Slider1", 1)) << "not chosen yet";
    ASSERT_TRUE(lib.ChooseEndpoints());
    standIn.ClearCallLog();
    EXPECT_FALSE(lib.SetInt(AudioEndpoint::Capture, "MuteControl", 1));
    EXPECT_FALSE(lib.GetText(AudioEndpoint::Capture, "GetMaxVol"));
    // An empty name is refused before any call. So is a 12-byte view with a zero inside it, which
    // as a C string would read as plain "EQ_Slider1".
    EXPECT_FALSE(lib.SetInt(AudioEndpoint::Render, "", 1));
    EXPECT_FALSE(lib.SetInt(AudioEndpoint::Render, std::string_view("EQ_Slider1\0x", 12), 1));
    EXPECT_TRUE(standIn.CallLog().empty());
}

// The log records each call's thread id. Every call must match the worker's gettid, meaning the
// loader does not move calls to a thread of its own.
TEST_F(ConfLibLoader, EveryCallRunsOnTheCallersThread) {
    std::uint64_t worker = 0;
    std::thread thread([&] {
        worker = static_cast<std::uint64_t>(::gettid());
        CConfLib lib({kStandIn});
        lib.ChooseEndpoints();
        lib.SetInt(AudioEndpoint::Render, "Enable_EQ_GFX", 1);
        lib.GetInt(AudioEndpoint::Render, "Enable_EQ_GFX");
        lib.GetText(AudioEndpoint::Capture, "VolumeControl", AudioSecondValue::Int(-1));
    });
    thread.join();
    const std::vector<StandIn_Call> calls = standIn.CallLog();
    // Set-up alone accounts for eight calls, and the set, get and text read add more.
    ASSERT_GE(calls.size(), 10u);
    for (const StandIn_Call& call : calls) {
        EXPECT_EQ(call.thread, worker) << call.entry << " " << call.property;
    }
}

// Four threads each drive their own slider for 200 rounds while reading status. Thread 3's last
// set is 199 % 20 = 19.
TEST_F(ConfLibLoader, CallsFromSeveralThreadsAreSerialised) {
    CConfLib lib({kStandIn});
    ASSERT_TRUE(lib.ChooseEndpoints());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&lib, t] {
            for (int i = 0; i < 200; ++i) {
                lib.SetInt(AudioEndpoint::Render, "EQ_Slider" + std::to_string(t + 1), i % 20);
                lib.GetInt(AudioEndpoint::Render, "EQ_Slider" + std::to_string(t + 1));
                lib.Status();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(lib.GetInt(AudioEndpoint::Render, "EQ_Slider4"), 199 % 20);
}

// --- The answer parsers -------------------------------------------------------------------------

TEST(ConfLibAnswers, NumbersAreDecimalTextWithAPointWhateverTheLocale) {
    // Qt sets LC_NUMERIC from the environment; a comma locale must change nothing.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The locale name is copied, because setlocale's returned string may be overwritten by the
    // next call.
    const std::string saved = previous != nullptr ? previous : "C";
    // The first installed comma-decimal locale is used; if none is installed, the current locale
    // stays.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            break;
        }
    }
    // Surrounding whitespace and exponents are accepted. Commas, blanks, trailing text, inf, nan,
    // overflow such as 1e400, doubled signs, hex and two numbers are all refused.
    EXPECT_EQ(ParseConfLibNumber(std::string_view("0.29")), 0.29);
    EXPECT_EQ(ParseConfLibNumber(std::string_view("12")), 12.0);
    EXPECT_EQ(ParseConfLibNumber(std::string_view("-31.5")), -31.5);
    EXPECT_EQ(ParseConfLibNumber(std::string_view(" 7\r\n")), 7.0);
    EXPECT_EQ(ParseConfLibNumber(std::string_view("1e-3")), 0.001);
    for (std::string_view bad :
         {"0,8", "", "   ", "12abc", "junk!", "inf", "nan", "1e400", "+-1", "0x10", "1 2"}) {
        EXPECT_EQ(ParseConfLibNumber(bad), std::nullopt) << bad;
    }
    // Restoring the saved locale keeps later tests unaffected.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The five bytes "12\0" + "99" hold a zero at index 2, so the text is "12" and the "99" is
// ignored.
TEST(ConfLibAnswers, TheTextEndsAtTheFirstZeroOrAtTheBuffersEnd) {
    const std::string withZero(
        "12\0"
        "99",
        5);
    EXPECT_EQ(ConfLibAnswerText(Bytes(withZero)), "12");
    EXPECT_EQ(ParseConfLibNumber(Bytes(withZero)), 12.0);
    // These 1024 bytes have no zero, so the text runs to the end and the trailing spaces are
    // ignored.
    const std::string unterminated = "0.25" + std::string(1020, ' ');
    EXPECT_EQ(ParseConfLibNumber(Bytes(unterminated)), 0.25);
    // Only the view's one byte is read, so "42" gives "4". An empty span gives empty text.
    EXPECT_EQ(ConfLibAnswerText(Bytes(std::string_view("42", 1))), "4");
    EXPECT_EQ(ConfLibAnswerText({}), "");
}

// The answer is split on commas and items 0, 4 and 6 are kept. In "9, 8,7,6, 55 ,4,-3,2,1" they
// are 9, " 55 " (trimmed to 55) and -3. Unreadable or empty items become nullopt, fewer than seven
// items gives nothing, and extra items are ignored.
TEST(ConfLibAnswers, FeaturesAreItems0And4And6OfAtLeastSeven) {
    using Items = std::array<std::optional<std::int32_t>, 3>;
    EXPECT_EQ(ParseConfLibFeatures(std::string_view("1,2,3,4,5,6,7"))->items, (Items{1, 5, 7}));
    EXPECT_EQ(ParseConfLibFeatures(std::string_view("9, 8,7,6, 55 ,4,-3,2,1"))->items,
              (Items{9, 55, -3}));
    EXPECT_EQ(ParseConfLibFeatures(std::string_view("x,,,,,,"))->items,
              (Items{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_FALSE(ParseConfLibFeatures(std::string_view("1,2,3,4,5,6")));
    EXPECT_FALSE(ParseConfLibFeatures(std::string_view("")));
    // The zero ends the text, so ",9,9,9" after it never becomes an item.
    const std::string answer = std::string("3,0,0,0,4,0,5") + '\0' + ",9,9,9";
    EXPECT_EQ(ParseConfLibFeatures(Bytes(answer))->items, (Items{3, 4, 5}));
}

}  // namespace
}  // namespace q417
