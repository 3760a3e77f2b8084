// The macro page over the emulated mouse: recording into a macro and every way a capture ends,
// renaming only on commit, requests built for a macro that is gone, large macros, and the
// editor's guards (no macro, pending delay edits, unwritable export folder).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/CTavrenixMouseDevice.h"
#include "input/MacroFiles.h"
#include "ui/MainWindowFixture.h"
#include "ui/capture/CDeviceHook.h"
#include "ui/controls/CMacroControlUI.h"
#include "ui/main/CMacroEditorPart.h"

namespace q417::ui::test {
namespace {

namespace fs = std::filesystem;

// Page index handed to `SelectPage` in `SetUp` so that `MacroEditor()` returns the macro editor
// part.
constexpr int kMacrosTab = 3;

class MacroEditorTest : public MainWindowFixture {
protected:
    // The order matters: the wired mouse is plugged before `Start`, the macro page is selected
    // before its editor part is looked up, and `Idle` makes every test begin with no editor
    // request outstanding.
    void SetUp() override {
        MainWindowFixture::SetUp();
        bus_->PlugWiredMouse();
        Start();
        page_ = WaitForMousePage();
        ASSERT_NE(page_, nullptr);
        page_->SelectPage(kMacrosTab);
        part_ = page_->MacroEditor();
        ASSERT_NE(part_, nullptr);
        control_ = part_->Control();
        ASSERT_NE(control_, nullptr);
        ASSERT_TRUE(Idle());
        // The page's entry index picks the manager entry. The dynamic cast yields null when that
        // entry's device is not a `CTavrenixMouseDevice`, which the next assertion reports.
        mouse_ = std::dynamic_pointer_cast<CTavrenixMouseDevice>(
            main_->Manager().Entries()[static_cast<std::size_t>(page_->Entry())].device);
        ASSERT_NE(mouse_, nullptr);
    }

    void TearDown() override {
        // File dialog hooks set by tests capture a local `answer` by reference, so the hook is
        // cleared before those locals are gone. The test's hold on the device is dropped before
        // the base fixture tears the window down.
        CMainWnd::SetFileDialogHook({});
        mouse_.reset();
        MainWindowFixture::TearDown();
    }

    bool Idle() {
        // True once the editor reports no pending requests; false if `PumpUntil` gives up first,
        // which callers turn into a failure.
        return PumpUntil([&] { return part_->PendingRequests() == 0; });
    }

    void Click(const char* name) {
        // An `ASSERT` inside a void helper returns only from the helper. The failure is still
        // recorded, but the calling test keeps running.
        auto* button = control_->Control<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // Adds a macro through the add button (the question is answered with OK) and waits until
    // it is shown.
    std::string AddMacro() {
        // `EXPECT` is used here because the helper returns a value. On a timeout the test goes on,
        // and the id returned is whatever is selected, which may not be a new macro.
        const std::size_t before = part_->Library().size();
        Click("macro_btn_name_add");
        EXPECT_TRUE(PumpUntil(
            [&] { return part_->Library().size() == before + 1 && part_->EventsLoaded(); }));
        EXPECT_TRUE(Idle());
        return part_->SelectedId();
    }

    std::string Folder() {
        // The folder is read through the device's `Call`, whose result is dereferenced unchecked.
        // Paths are built by plain concatenation, so the folder string is assumed to end with a
        // separator.
        return *mouse_->Call([&] { return mouse_->Macros().Folder(); });
    }

    std::optional<MacroEventFile> ReadMac(const std::string& id) {
        // Gives `nullopt` when the file cannot be opened. Otherwise it gives whatever
        // `ParseMacroEventFile` makes of the whole file's bytes, which may itself be empty.
        std::ifstream in(Folder() + id + ".mac", std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::stringstream bytes;
        bytes << in.rdbuf();
        return ParseMacroEventFile(bytes.str());
    }

    void PressKey(uint32_t scan, bool down) {
        // Feeds the editor's capture entry point directly in `Append` mode, without going through
        // the hook. The scan code travels in the middle field and the other two fields are zero.
        part_->OnCaptureKey(CaptureMode::Append, down ? kMsgKeyDown : kMsgKeyUp, {0, scan, 0});
    }

    CMousePage* page_ = nullptr;
    CMacroEditorPart* part_ = nullptr;
    CMacroControlUI* control_ = nullptr;
    std::shared_ptr<CTavrenixMouseDevice> mouse_;
};

// Three endings run in turn on one macro, so `expected` grows 3, 6, 9. After each ending the saved
// file must hold all rows so far, and its last three rows must be the ones just captured.
TEST_F(MacroEditorTest, EveryWayACaptureEndsSavesTheMacro) {
    const std::string id = AddMacro();
    ASSERT_FALSE(id.empty());
    CDeviceHook& hook = main_->Hook();
    auto* start = control_->Control<QAbstractButton>("macro_btn_starredio");
    auto* stop = control_->Control<QAbstractButton>("macro_btn_stopredio");

    // Each way of ending adds A down/up and a right button down to what is already saved.
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"stop button", [&] { Click("macro_btn_stopredio"); }},
        {"editor hidden", [&] { part_->SetShown(false); }},
        {"capture removed from outside", [&] { hook.Uninstall(); }},
    };
    std::size_t expected = 0;
    for (const auto& [how, end] : endings) {
        SCOPED_TRACE(how);
        // The second ending hides the editor, so it is shown again before each start. Without
        // this, the third capture would begin on a hidden editor.
        part_->SetShown(true);
        Click("macro_btn_starredio");
        ASSERT_TRUE(part_->Recording());
        EXPECT_TRUE(hook.Active());
        EXPECT_EQ(hook.Sink(), part_);
        // While recording, the start button gives way to stop and the name tab is locked, so the
        // macro cannot be switched mid-capture.
        EXPECT_FALSE(start->isVisibleTo(control_));
        EXPECT_TRUE(stop->isVisibleTo(control_));
        EXPECT_FALSE(control_->Control("macro_name_tab")->isEnabled());

        PressKey(0x1E, true);
        PressKey(0x1E, false);
        // Only the right-button press is recorded, with no release, which is why each round adds
        // exactly three rows.
        part_->OnCaptureMouse(CaptureMode::Append, kMsgRightDown, {-5000, -5000, 0});
        expected += 3;
        EXPECT_EQ(part_->Recorder().Rows().size(), expected);
        EXPECT_EQ(control_->Model()->rowCount(), static_cast<int>(expected));

        end();
        EXPECT_FALSE(part_->Recording());
        EXPECT_FALSE(hook.Active());
        EXPECT_TRUE(control_->Control("macro_name_tab")->isEnabled());
        ASSERT_TRUE(Idle());
        std::optional<MacroEventFile> file = ReadMac(id);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->events.size(), expected);
        // Scan `0x1E` is stored in the file as key code `0x04`. The up row is checked only for its
        // direction.
        EXPECT_EQ(file->events[expected - 3], (MacroEvent{true, kEventKey, 0x04, 0}));
        EXPECT_FALSE(file->events[expected - 2].down);
        EXPECT_EQ(file->events[expected - 1].type, kEventMouseButton);
        EXPECT_EQ(file->events[expected - 1].button, 0x02);
    }
    // After the last ending the start button is back, undoing the swap checked inside the loop.
    EXPECT_TRUE(start->isVisibleTo(control_));
}

TEST_F(MacroEditorTest, RenameHappensOnCommitOnly) {
    // New macros get the default names `macro_1` and `macro_2`, which the checks below rely on.
    const std::string first = AddMacro();
    AddMacro();
    // Back to the first macro through the list.
    control_->NameList()->setCurrentRow(0);
    ASSERT_TRUE(PumpUntil([&] { return part_->SelectedId() == first && part_->EventsLoaded(); }));
    auto* edit = control_->Control<QLineEdit>("macro_edit_macroname");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "Jump");
    ASSERT_TRUE(Idle());
    // Typing stores nothing.
    EXPECT_EQ(part_->Library()[0].name, "macro_1");
    // Both the editor's copy of the library and the device's stored library are checked, so a
    // rename that reached only one of them would fail.
    EXPECT_EQ(mouse_->Call([&] { return mouse_->Macros().ReadLibrary()->at(0).name; }), "macro_1");

    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(part_->Library()[0].name, "Jump");
    EXPECT_EQ(control_->NameList()->item(0)->text(), "Jump");
    EXPECT_EQ(mouse_->Call([&] { return mouse_->Macros().ReadLibrary()->at(0).name; }), "Jump");
    // The device's snapshot carries the new name for the key editor.
    EXPECT_TRUE(PumpUntil([&] {
        return page_->Snapshot() && page_->Snapshot()->mouse &&
               !page_->Snapshot()->mouse->macroNames.empty() &&
               page_->Snapshot()->mouse->macroNames[0] == "Jump";
    }));

    // A clash, any letter case: the message, the stored name shown again.
    edit->setText("MACRO_2");
    const std::size_t shown = messages_.size();
    Click("macro_btn_name_edit");
    ASSERT_TRUE(Idle());
    EXPECT_EQ(messages_.size(), shown + 1);
    EXPECT_EQ(part_->Library()[0].name, "Jump");
    EXPECT_EQ(edit->text(), "Jump");
}

TEST_F(MacroEditorTest, RequestsForADeletedMacroAreRefused) {
    const std::string doomed = AddMacro();
    const std::string kept = AddMacro();
    control_->NameList()->setCurrentRow(0);
    // Selecting the macro to be deleted and giving it a row ensures a file exists that the late
    // save could rewrite.
    ASSERT_TRUE(PumpUntil([&] { return part_->SelectedId() == doomed && part_->EventsLoaded(); }));
    ASSERT_TRUE(part_->RunMenuItem("left_click"));
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(ReadMac(doomed));

    // The delete and a save built for the same macro leave together; the save arrives after the
    // macro is gone and must not bring its file back.
    Click("macro_btn_name_sub");
    // Submitted before `Idle` pumps anything, so the save is queued behind the delete rather than
    // running before it.
    part_->SubmitSave(doomed);
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(fs::exists(Folder() + doomed + ".mac"));
    ASSERT_EQ(part_->Library().size(), 1u);
    EXPECT_EQ(part_->Library()[0].id, kept);
    EXPECT_EQ(part_->SelectedId(), kept);
    EXPECT_FALSE(ReadMac(kept));  // never saved, and not written with the deleted macro's rows
}

TEST_F(MacroEditorTest, DeletingAMacroAKeyUsesAsksTwiceAndGivesTheKeyItsDefault) {
    AddMacro();
    const std::string second = AddMacro();
    // Key 3 of the current profile plays macro 1 (the one shown).
    ASSERT_TRUE(*mouse_->Call([&] {
        KeyAssignmentEntry key = mouse_->KeyEntries().at(3);
        key.current.type = keytype::kMacro;
        key.current.param1 = 1;
        key.current.param2 = 0;
        // `StoreKeyAssignment`'s result counts as success when it holds a value.
        const bool stored = mouse_->StoreKeyAssignment(3, key).has_value();
        mouse_->RefreshPanel();
        return stored;
    }));
    ASSERT_TRUE(PumpUntil([&] {
        const auto& s = page_->Snapshot();
        return s && s->mouse && s->mouse->keys.size() > 3 &&
               s->mouse->keys[3].current.type == keytype::kMacro;
    }));
    ASSERT_EQ(part_->SelectedId(), second);
    const std::size_t asked = messages_.size();
    Click("macro_btn_name_sub");
    ASSERT_TRUE(Idle());
    ASSERT_EQ(messages_.size(), asked + 2);  // "delete?", then "a key uses it"
    EXPECT_EQ(part_->Library().size(), 1u);
    const KeyAssignmentEntry key = *mouse_->Call([&] { return mouse_->KeyEntries().at(3); });
    // `SameCode` against the stored defaults shows the key was given its default back, not just
    // any other assignment.
    EXPECT_TRUE(key.current.SameCode(key.defaults));
}

TEST_F(MacroEditorTest, FourThousandRowsOpenAndImportChecksTheFile) {
    QTemporaryDir files;
    const std::string big = files.path().toStdString() + "/Big.mac";
    {
        MacroEventFile file;
        file.name = "Big";
        for (int i = 0; i < 4000; ++i) {
            file.events.push_back(MacroEvent{i % 2 == 0, kEventKey, 0x04, 10});
        }
        std::ofstream out(big, std::ios::binary);
        out << MacroEventFileToJson(file).toStyledString();
    }
    const std::string bad = files.path().toStdString() + "/Bad.mac";
    // `Events` holds a number instead of an array, which the import must refuse with the
    // `NoEventArray` wording.
    std::ofstream(bad) << "{\"Events\": 5}";

    QString answer = QString::fromStdString(bad);
    // The hook returns `answer` by reference, so reassigning `answer` steers the next import
    // without setting the hook again.
    CMainWnd::SetFileDialogHook([&](const QString&, bool) { return answer; });
    const std::size_t shown = messages_.size();
    Click("macro_btn_import");
    ASSERT_TRUE(Idle());
    // A refused import adds no macro and shows exactly one message.
    EXPECT_TRUE(part_->Library().empty());
    ASSERT_EQ(messages_.size(), shown + 1);
    EXPECT_TRUE(messages_.back().contains(MacroFileCheckText(MacroFileCheck::NoEventArray)));

    answer = QString::fromStdString(big);
    Click("macro_btn_import");
    ASSERT_TRUE(PumpUntil([&] { return part_->EventsLoaded(); }));
    ASSERT_EQ(part_->Library().size(), 1u);
    EXPECT_EQ(part_->Library()[0].name, "Big");
    EXPECT_EQ(control_->Model()->rowCount(), 4000);
    // The model and the list view attached to it must both hold all 4000 rows.
    EXPECT_EQ(control_->EventList()->model()->rowCount(), 4000);

    // A full list takes no recorded event; with one row fewer the next event lands at the end.
    Click("macro_btn_starredio");
    ASSERT_TRUE(part_->Recording());
    PressKey(0x30, true);
    // At 4000 rows the key press is dropped, and the row count stays at 4000.
    EXPECT_EQ(part_->Recorder().Rows().size(), 4000u);
    Click("macro_btn_stopredio");
    ASSERT_TRUE(Idle());
    control_->EventList()->setCurrentIndex(control_->Model()->index(0));
    Click("macro_btn_delete");
    ASSERT_TRUE(Idle());
    // Deleting row 0 leaves 3999 rows saved, which makes room for exactly one more captured row.
    EXPECT_EQ(ReadMac(part_->SelectedId())->events.size(), 3999u);
    Click("macro_btn_starredio");
    PressKey(0x30, true);
    Click("macro_btn_stopredio");
    ASSERT_TRUE(Idle());
    EXPECT_EQ(control_->Model()->rowCount(), 4000);
    std::optional<MacroEventFile> saved = ReadMac(part_->SelectedId());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->events.size(), 4000u);
    EXPECT_EQ(saved->events.back(), (MacroEvent{true, kEventKey, 0x05, 0}));  // B down
    // Neither the dropped capture nor the rest of the flow adds a message beyond the one for the
    // bad file.
    EXPECT_EQ(messages_.size(), shown + 1);
}

TEST_F(MacroEditorTest, WithoutAMacroNothingRecordsOrInserts) {
    ASSERT_TRUE(part_->Library().empty());
    // With an empty library, recording, inserting, exporting and deleting are all disabled.
    for (const char* name : {"macro_btn_starredio", "macro_action_layout", "mouse_move_layout",
                             "macro_btn_export", "macro_btn_name_sub"}) {
        EXPECT_FALSE(control_->Control(name)->isEnabled()) << name;
    }
    // The menu call still reports success, yet it adds no row, and showing the editor does not
    // start a capture.
    EXPECT_TRUE(part_->RunMenuItem("left_click"));
    part_->SetShown(true);
    EXPECT_TRUE(part_->Recorder().Rows().empty());
    EXPECT_FALSE(part_->Recording());

    AddMacro();
    for (const char* name : {"macro_btn_starredio", "macro_action_layout", "mouse_move_layout"}) {
        EXPECT_TRUE(control_->Control(name)->isEnabled()) << name;
    }
}

TEST_F(MacroEditorTest, RowMenuAndPendingDelayEdits) {
    const std::string id = AddMacro();
    QListView* list = control_->EventList();
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);

    // The row menu: every item, and a click inserted through it.
    emit list->customContextMenuRequested(QPoint(5, 5));
    ASSERT_NE(part_->RowMenu(), nullptr);
    QStringList names;
    for (QAction* a : part_->RowMenu()->actions()) {
        if (!a->isSeparator()) {
            names << a->objectName();
        }
    }
    // Separators are skipped, so each remaining action must match one of the part's menu items.
    EXPECT_EQ(names.size(), static_cast<int>(CMacroEditorPart::MenuItems().size()));
    part_->RowMenu()->findChild<QAction*>("right_click")->trigger();
    ASSERT_TRUE(Idle());
    // A click is inserted as two rows, a down and an up.
    ASSERT_EQ(part_->Recorder().Rows().size(), 2u);

    // A delay typed into the row's edit and not yet committed is stored before a row moves.
    list->setCurrentIndex(control_->Model()->index(0));
    list->edit(control_->Model()->index(0));
    // The open delay editor is found as a `QLineEdit` named `macro_delay` under the list. Its text
    // is set but never committed before the move.
    auto* delay = list->findChild<QLineEdit*>("macro_delay");
    ASSERT_NE(delay, nullptr);
    delay->setText("777");
    Click("macro_btn_down");
    ASSERT_TRUE(Idle());
    std::optional<MacroEventFile> file = ReadMac(id);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->events.size(), 2u);
    // The down row had the delay typed into it. Moving it below the up row must keep that delay in
    // the saved file.
    EXPECT_FALSE(file->events[0].down);     // the up moved first ...
    EXPECT_EQ(file->events[1].delay, 777);  // ... the down kept its new delay
}

TEST_F(MacroEditorTest, ExportWritesTheFileOrSaysWhyNot) {
    const std::string id = AddMacro();
    // The inserted click gives two rows, and the export check below expects button code `0x08` on
    // the first.
    ASSERT_TRUE(part_->RunMenuItem("back_click"));
    ASSERT_TRUE(Idle());
    QTemporaryDir out;
    QString answer = out.path() + "/missing/dir/x.mac";
    CMainWnd::SetFileDialogHook([&](const QString&, bool) { return answer; });
    const std::size_t shown = messages_.size();
    Click("macro_btn_export");
    ASSERT_TRUE(Idle());
    EXPECT_EQ(messages_.size(), shown + 1);
    // A target inside missing folders brings one message, and the missing folders are not created.
    EXPECT_FALSE(fs::exists((out.path() + "/missing").toStdString()));

    answer = out.path() + "/Back click.mac";
    Click("macro_btn_export");
    ASSERT_TRUE(Idle());
    // The export is read back and parsed with the same parser as the macro folder's files.
    std::ifstream in(answer.toStdString(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::optional<MacroEventFile> file = ParseMacroEventFile(bytes.str());
    ASSERT_TRUE(file);
    ASSERT_EQ(file->events.size(), 2u);
    EXPECT_EQ(file->events[0].button, 0x08);
}

}  // namespace
}  // namespace q417::ui::test
