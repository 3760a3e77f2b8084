// The mouse page's recoil editor against the emulated mouse: what typing, the direction checks
// and the shot and gun options store in the working files, what reaches the mouse's recoil
// memory, late results of the mouse's thread, and what the user is told when a file or the
// mouse cannot be used.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "devices/CTavrenixMouseDevice.h"
#include "input/RecoilBlockDecode.h"
#include "ui/MainWindowFixture.h"
#include "ui/controls/CShootControlUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/main/CRecoilEditorPart.h"

namespace q417::ui {
namespace {

using test::PumpUntil;

// Looks a text up by key in the resource manager's current language, so expectations follow
// whatever wording the loaded language file has instead of a fixed string.
QString Tr(const char* key) {
    return CResourceManager::GetInstance().Text(QString::fromLatin1(key));
}

// Holds the mouse's command thread until released (or the test ends), so results can be made
// to arrive after the user has moved on.
class ThreadGate {
public:
    // Submits one command whose body blocks on the shared future until Release sets the promise,
    // so every command submitted to the mouse's command thread afterwards waits behind it. Its
    // completion goes to loop_ and is ignored, so loop_ must already have been set by OpenEditor
    // before any gate is made.
    explicit ThreadGate(CTavrenixMouseDevice& mouse) {
        std::shared_future<void> opened = open_.get_future().share();
        mouse.Commands().Submit([opened](CommandContext&) { return (opened.wait(), 0); }, *loop_,
                                [](std::optional<int>) {});
    }
    // Releasing in the destructor means an assertion that leaves the scope early does not leave
    // the mouse's thread blocked when the fixture tears down.
    ~ThreadGate() { Release(); }
    ThreadGate(const ThreadGate&) = delete;
    ThreadGate& operator=(const ThreadGate&) = delete;
    // released_ makes a second call harmless. Setting a std::promise's value twice throws
    // std::future_error, and the destructor always calls this, even after an explicit release.
    void Release() {
        if (!released_) {
            released_ = true;
            open_.set_value();
        }
    }
    // Static because a gate is built from the mouse alone; it holds the main window's UI loop for
    // the current test.
    static inline EventLoop* loop_ = nullptr;

private:
    std::promise<void> open_;
    bool released_ = false;
};

// Drives the mouse page of a main window started over the emulated bus with one wired mouse. The
// raw pointers belong to the window and are valid only after OpenEditor has succeeded.
class RecoilEditorTest : public test::MainWindowFixture {
protected:
    // Brings up the editor and stops at the first step that fails. An ASSERT in a void helper
    // returns only from the helper, which is why every test calls it inside
    // ASSERT_NO_FATAL_FAILURE. The last check, a non-empty X field after Settle, shows the first
    // shot's values arrived from the mouse.
    void OpenEditor() {
        mouseId_ = bus_->PlugWiredMouse();
        Start();
        page_ = WaitForMousePage();
        ASSERT_NE(page_, nullptr);
        ThreadGate::loop_ = &main_->UiLoop();
        // The visible entry's device is cast down; any other device type gives null, which the
        // next line reports.
        mouse_ = std::dynamic_pointer_cast<CTavrenixMouseDevice>(
            main_->Manager().Entries().at(static_cast<std::size_t>(VisibleEntry())).device);
        ASSERT_NE(mouse_, nullptr);
        page_->SelectPage(7);
        part_ = page_->RecoilEditor();
        ASSERT_NE(part_, nullptr);
        ui_ = part_->Control();
        ASSERT_NE(ui_, nullptr);
        ASSERT_TRUE(ui_->isVisibleTo(page_->Widget()));
        Settle();
        ASSERT_EQ(ui_->XEdit()->text().isEmpty(), false);
    }

    // The file dialog hook is static, and the import test's hook captures that test's locals by
    // reference. It is cleared here; left set, a later dialog would call a lambda whose captured
    // locals no longer exist.
    void TearDown() override {
        CMainWnd::SetFileDialogHook({});
        MainWindowFixture::TearDown();
    }

    // Every request of the editor has come back (and the page is not writing).
    void Settle() {
        // Both conditions are waited for because a save to the mouse keeps the page busy while the
        // editor's own request count may already be zero.
        ASSERT_TRUE(PumpUntil([&] { return part_->InFlight() == 0 && !page_->Busy(); }));
    }

    // Selecting everything first makes the keystrokes replace the field: typing "12" over "5"
    // gives "12", not "512" or "125".
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Call runs the lambda on the mouse's thread. Its result is dereferenced at once, so these
    // helpers rely on the call coming back.
    std::string WorkingPath(int gun) {
        return *mouse_->Call([&] { return mouse_->Recoil().WorkingPath(gun); });
    }

    // A parse failure is only an EXPECT, so the test goes on with a null root and an empty
    // "Events".
    Json::Value Events(int gun) {
        std::ifstream in(WorkingPath(gun));
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
        return root["Events"];
    }

    // Reads the whole file in binary so comparisons are byte-exact; a missing file gives an empty
    // string.
    std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Stores a shot on the mouse's thread, as another editor session would have.
    void StoreShot(int gun, int shot, RecoilShot value) {
        // The value's fields go in this order: x, a flag the X check shows, y, a flag, then the
        // pause. The import test reads them back in that order.
        ASSERT_TRUE(*mouse_->Call([&] { return mouse_->Recoil().SaveBullet(gun, shot, value); }));
    }

    emu::DeviceId mouseId_ = emu::kNoDevice;
    CMousePage* page_ = nullptr;
    std::shared_ptr<CTavrenixMouseDevice> mouse_;
    CRecoilEditorPart* part_ = nullptr;
    CShootControlUI* ui_ = nullptr;
};

// Checks one event of a working file: its action word and its three numbers.
void ExpectEvent(const Json::Value& e, const char* action, int button, int delay, int type) {
    EXPECT_EQ(e["Action"].asString(), action);
    // Written as JSON integers, not strings.
    ASSERT_TRUE(e["Button"].isInt() && e["Delay"].isInt() && e["Type"].isInt()) << e;
    EXPECT_EQ(e["Button"].asInt(), button);
    EXPECT_EQ(e["Delay"].asInt(), delay);
    EXPECT_EQ(e["Type"].asInt(), type);
}

TEST_F(RecoilEditorTest, TypedValuesAreStoredBeforeTheSelectionMoves) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    ASSERT_EQ(part_->SelectedGun(), 0);
    ASSERT_EQ(part_->SelectedShot(), 0);
    // A click toggles a check, so each one is clicked only when it is not already in the wanted
    // state. The wanted state is X checked and Y unchecked, which the events below expect as
    // "down" on the X event and "up" on the Y event.
    if (!ui_->XCheck()->isChecked()) {
        ui_->XCheck()->click();  // left
    }
    if (ui_->YCheck()->isChecked()) {
        ui_->YCheck()->click();  // down
    }
    // Each flip is stored by itself, as the next test shows, so its requests are let finish before
    // typing.
    Settle();
    Type(ui_->XEdit(), "12");
    Type(ui_->YEdit(), "30");
    Type(ui_->DelayEdit(), "95");
    // "Next" takes no focus: no edit loses it, yet nothing typed may be lost.
    ui_->findChild<QAbstractButton*>("bullet_selected_next")->click();
    Settle();
    EXPECT_EQ(part_->SelectedShot(), 1);

    // Each shot is six events, so shot 0 is indices 0 to 5: a fixed pair, the X move holding 12,
    // the Y move holding 30 and the typed pause, and two empty events.
    Json::Value events = Events(0);
    ASSERT_GE(events.size(), 6u);
    ExpectEvent(events[0], "down", 1, 10, 1);
    ExpectEvent(events[1], "up", 1, 0, 1);
    ExpectEvent(events[2], "down", 12, 5, 4);
    ExpectEvent(events[3], "up", 30, 95, 5);
    ExpectEvent(events[4], "down", 0, 0, 4);
    ExpectEvent(events[5], "up", 0, 0, 5);

    // Shot 1: a pause typed, then another gun chosen straight away; a number beyond a move's
    // range is stored clamped and shown as stored.
    Type(ui_->DelayEdit(), "40");
    // Shot 1 starts at index 6, so its X move is events[8] and its pause sits on events[9]; 300 is
    // expected back as 255.
    Type(ui_->XEdit(), "300");
    // Choosing gun 2 straight after typing is the moment the typed values must be written to gun
    // 0's file.
    ui_->GunOption(2)->click();
    Settle();
    EXPECT_EQ(part_->SelectedGun(), 2);
    EXPECT_EQ(part_->SelectedShot(), 1);  // the shot number stays
    // Gun 0's file is read after the switch, so these checks show the pending values went to the
    // gun they were typed for.
    events = Events(0);
    EXPECT_EQ(events[9]["Delay"].asInt(), 40);
    EXPECT_EQ(events[8]["Button"].asInt(), 255);
    // Going back to gun 0 reloads the shot from its file, so the fields show the stored, clamped
    // value and Pattern(0) holds the same pause.
    ui_->GunOption(0)->click();
    Settle();
    EXPECT_EQ(ui_->DelayEdit()->text(), "40");
    EXPECT_EQ(ui_->XEdit()->text(), "255");
    EXPECT_EQ(ui_->Pattern(0)->GetShots()[1].delay, 40);
}

TEST_F(RecoilEditorTest, DirectionFlipAloneIsStored) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    ui_->GunOption(1)->click();
    // Shot 4 of gun 1 covers events 24 to 29: offset 2 is its X event, and offsets 3 and 5 are its
    // Y events.
    ui_->ShotOption(4)->click();
    Settle();
    const bool wasUp = ui_->YCheck()->isChecked();
    const bool wasLeft = ui_->XCheck()->isChecked();
    // A flip with nothing typed must still be stored, and the check's text turns to the other
    // direction's wording.
    ui_->YCheck()->click();
    Settle();
    Json::Value events = Events(1);
    EXPECT_EQ(events[4 * 6 + 3]["Action"].asString(), wasUp ? "up" : "down");
    EXPECT_EQ(events[4 * 6 + 5]["Action"].asString(), wasUp ? "up" : "down");
    EXPECT_EQ(ui_->YCheck()->text(),
              Tr(wasUp ? "mouse_move_to_down_text" : "mouse_move_to_up_text"));
    ui_->XCheck()->click();
    Settle();
    events = Events(1);
    EXPECT_EQ(events[4 * 6 + 2]["Action"].asString(), wasLeft ? "up" : "down");
    EXPECT_EQ(ui_->XCheck()->text(),
              Tr(wasLeft ? "mouse_move_to_right_text" : "mouse_move_to_left_text"));
    // Shown again from the file, the shot keeps both flips.
    ui_->ShotOption(5)->click();
    ui_->ShotOption(4)->click();
    Settle();
    EXPECT_EQ(ui_->YCheck()->isChecked(), !wasUp);
    EXPECT_EQ(ui_->XCheck()->isChecked(), !wasLeft);
}

TEST_F(RecoilEditorTest, ResultForAGunNoLongerChosenIsDropped) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    // Each gun gets its own x value (77, 11, 22), so the shown fields reveal whose read was
    // applied.
    StoreShot(0, 0, {77, false, 7, false, 70});
    StoreShot(1, 0, {11, false, 1, false, 10});
    StoreShot(2, 0, {22, false, 2, false, 20});
    ui_->GunOption(1)->click();
    Settle();
    ASSERT_EQ(ui_->XEdit()->text(), "11");
    // Gun 0's cached pattern is noted before the race. It must not already hold 77, or the later
    // check that the late result was dropped would prove nothing.
    const std::uint8_t gun0Shown = ui_->Pattern(0)->GetShots()[0].x;
    ASSERT_NE(gun0Shown, 77);

    bool gun0Answered = false;
    {
        // Queue order on the mouse's thread: first gate, gun 0's read, the marker command, second
        // gate, gun 2's read.
        ThreadGate first(*mouse_);
        ui_->GunOption(0)->click();  // its read waits behind the gate
        mouse_->Commands().Submit([](CommandContext&) { return 0; }, main_->UiLoop(),
                                  [&](std::optional<int>) { gun0Answered = true; });
        ThreadGate second(*mouse_);
        ui_->GunOption(2)->click();
        // Only the first gate opens, so gun 0's read and the marker finish while gun 2's read is
        // still held.
        first.Release();
        // Results come back in order: gun 0's has been handled once the marker's is.
        ASSERT_TRUE(PumpUntil([&] { return gun0Answered; }));
        // By then gun 2 is chosen, so gun 0's result must change neither the fields, which still
        // show gun 1's values, nor gun 0's cached pattern.
        EXPECT_EQ(part_->SelectedGun(), 2);
        EXPECT_TRUE(ui_->GunOption(2)->isChecked());
        EXPECT_EQ(ui_->XEdit()->text(), "11");
        EXPECT_EQ(ui_->Pattern(0)->GetShots()[0].x, gun0Shown);
        // Opening the second gate lets gun 2's read through, which the checks after Settle see as
        // 22 and 20.
        second.Release();
    }
    Settle();
    EXPECT_EQ(ui_->XEdit()->text(), "22");
    EXPECT_EQ(ui_->DelayEdit()->text(), "20");
    EXPECT_EQ(ui_->Pattern(2)->GetShots()[0].x, 22);
}

TEST_F(RecoilEditorTest, ShotSelectionStopsAtBothEnds) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    auto* next = ui_->findChild<QAbstractButton*>("bullet_selected_next");
    auto* prev = ui_->findChild<QAbstractButton*>("bullet_selected_prev");
    // Shot options run from 0 to 29 and the label shows the index plus one, so the last shot reads
    // "30".
    ui_->ShotOption(29)->click();
    Settle();
    EXPECT_EQ(ui_->IndexLabel()->text(), "30");
    // "Next" on the last shot leaves the selection at 29 rather than wrapping.
    next->click();
    Settle();
    EXPECT_EQ(part_->SelectedShot(), 29);
    EXPECT_EQ(ui_->IndexLabel()->text(), "30");
    EXPECT_TRUE(ui_->ShotOption(29)->isChecked());
    // Clicking the chosen shot again leaves it chosen.
    ui_->ShotOption(29)->click();
    EXPECT_TRUE(ui_->ShotOption(29)->isChecked());
    // After shot 0 is chosen, "previous" keeps it at 0. The shot options are exclusive, so 29 is
    // no longer checked.
    ui_->ShotOption(0)->click();
    prev->click();
    Settle();
    EXPECT_EQ(part_->SelectedShot(), 0);
    EXPECT_EQ(ui_->IndexLabel()->text(), "1");
    EXPECT_FALSE(ui_->ShotOption(29)->isChecked());
}

TEST_F(RecoilEditorTest, SaveToMouseWritesWhatTheEditorShows) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    ui_->GunOption(3)->click();
    ui_->ShotOption(2)->click();
    Settle();
    Type(ui_->DelayEdit(), "250");
    Type(ui_->YEdit(), "9");
    // The write comes straight after typing: the typed values go first.
    ui_->findChild<QAbstractButton*>("shootdate_save_btn")->click();
    // Busy is set by the click itself, before any event is pumped.
    EXPECT_TRUE(page_->Busy());
    Settle();
    // The streamed message is evaluated only when the expectation fails, so front() runs only when
    // a message exists.
    EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();

    std::string error;
    // The block the emulated mouse received is decoded back into events per gun.
    std::optional<q417::test::DecodedRecoil> block =
        q417::test::DecodeRecoilBlock(bus_->RecoilBlock(mouseId_), &error);
    ASSERT_TRUE(block.has_value()) << error;
    EXPECT_EQ(block->total, 2920u);
    const std::vector<MacroEvent>& gun3 = block->guns[3];
    // Thirty shots of six events each give 180 events for gun 3.
    ASSERT_EQ(gun3.size(), 180u);
    // Shot 2 starts at index 12, so index 15 is its Y event, holding the typed pause 250 and the Y
    // value 9.
    EXPECT_EQ(gun3[2 * 6 + 3].delay, 250);
    EXPECT_EQ(gun3[2 * 6 + 3].button, 9);
    EXPECT_EQ(gun3[2 * 6 + 3].type, 5);
    EXPECT_EQ(gun3[2 * 6].type, 1);
    EXPECT_TRUE(gun3[2 * 6].down);
    // The other guns are the working files as they are.
    Json::Value events = Events(1);
    ASSERT_EQ(block->guns[1].size(), events.size());
    for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
        EXPECT_EQ(block->guns[1][i].button, events[i]["Button"].asInt()) << i;
        EXPECT_EQ(block->guns[1][i].delay, events[i]["Delay"].asInt()) << i;
    }
}

TEST_F(RecoilEditorTest, SaveToMouseGoneDuringTheWriteSaysSo) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    emu::Fault fault;
    fault.kind = emu::FaultKind::UnplugMidTransfer;
    fault.skipFrames = 8;  // inside the block
    // The fault unplugs the mouse partway through the transfer, so the write fails after it has
    // begun.
    ASSERT_TRUE(bus_->InjectFault(mouseId_, fault));
    ui_->findChild<QAbstractButton*>("shootdate_save_btn")->click();
    ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }));
    // Only the wording is checked, looked up by its key in the current language.
    EXPECT_EQ(messages_.front(), Tr("message_text_7"));
}

TEST_F(RecoilEditorTest, ImportAndExportMoveWholeFilesAndRefuseABadOne) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    StoreShot(1, 3, {42, true, 17, true, 123});
    // A folder and file name with non-ASCII letters and a space check that paths reach the file
    // system unchanged.
    const QString folder = QDir(dir_.path()).filePath(QStringLiteral("Rückstoß"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString exported = folder + QStringLiteral("/Gewehr ß.shoot");
    QString answer;
    QStringList filters;
    // The hook stands in for the file dialog: it records every filter asked for and returns
    // whatever answer holds at that moment.
    CMainWnd::SetFileDialogHook([&](const QString& filter, bool) {
        filters << filter;
        return answer;
    });

    ui_->GunOption(1)->click();
    answer = exported;
    // Export writes gun 1's whole working file to the chosen path.
    ui_->findChild<QAbstractButton*>("shootdate_export_btn")->click();
    Settle();
    ASSERT_TRUE(QFile::exists(exported));

    ui_->GunOption(2)->click();
    ui_->ShotOption(3)->click();
    // answer still holds the exported path, so the import reads gun 1's file into gun 2. Gun 2's
    // working file must then match gun 1's byte for byte.
    ui_->findChild<QAbstractButton*>("shootdate_import_btn")->click();
    Settle();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Bytes(WorkingPath(2)), Bytes(WorkingPath(1)));
    // Shot 3 is selected, so the fields show the values stored for gun 1's shot 3.
    EXPECT_EQ(ui_->XEdit()->text(), "42");
    EXPECT_TRUE(ui_->XCheck()->isChecked());
    EXPECT_EQ(ui_->DelayEdit()->text(), "123");

    // Not a sequence: said so, and gun 2 keeps its file.
    const QString bad = folder + QStringLiteral("/bad.shoot");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Valid JSON whose "Events" is a number rather than an array.
        f.write(R"({"Events": 5})");
    }
    // Gun 2's file is read before the failed import so it can be compared afterwards.
    const std::string before = Bytes(WorkingPath(2));
    answer = bad;
    ui_->findChild<QAbstractButton*>("shootdate_import_btn")->click();
    Settle();
    ASSERT_EQ(messages_.size(), 1u);
    // The message is the failure wording with the result's own text filled in.
    EXPECT_EQ(
        messages_.front(),
        Tr("shoot_import_failed_text").arg(RecoilFileResultText(RecoilFileResult::SourceInvalid)));
    EXPECT_EQ(Bytes(WorkingPath(2)), before);
    for (const QString& filter : filters) {
        EXPECT_EQ(filter, "Shoot Files(*.shoot)");
    }
}

}  // namespace
}  // namespace q417::ui
