// The key page on the emulated devices: keys chosen on the picture, edits stored as the editor
// shows them, the single-key capture, and the apply action as the mouse's memory decodes it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "devices/CDeviceManager.h"
#include "devices/CTavrenixMouseDevice.h"
#include "input/KeyTableDecode.h"
#include "input/KeyTables.h"
#include "input/MacroBlockDecode.h"
#include "platform/Folders.h"
#include "profiles/CProfileList.h"
#include "ui/MainWindowFixture.h"
#include "ui/controls/CKeySetControlUI.h"
#include "ui/controls/CShootControlUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/main/CKeyEditorPart.h"
#include "ui/main/CKeyboardPage.h"

namespace q417::ui {
namespace {

using test::PumpUntil;

// Rows of kKeyScanTable handed to Hook; the shortcut test feeds them as the held modifier and the
// key, and expects one stored combination from them.
constexpr std::size_t kLeftAltRow = 2;
constexpr std::size_t kKeyARow = 8;

// Builds the record the keyboard hook would deliver for a scan-table row (key id, scan code,
// extended flag), so capture can be driven without real key presses.
KeyboardHookRecord Hook(std::size_t row) {
    const KeyScanRow& r = kKeyScanTable[row];
    return KeyboardHookRecord{r.keyId, r.scanCode, r.extended};
}

class KeyEditorTest : public test::MainWindowFixture {
protected:
    // Pins the emulated screen to 1920 by 1080 on top of the base fixture's options; the keyboard
    // subclass starts from these too.
    MainWndOptions Options() const override {
        MainWndOptions options = MainWindowFixture::Options();
        options.screenWidth = 1920;
        options.screenHeight = 1080;
        return options;
    }

    // Plugs the mouse, starts the window and shows its key page.
    void OpenKeyPage() {
        mouseId_ = bus_->PlugWiredMouse();
        Start();
        page_ = WaitForMousePage();
        ASSERT_NE(page_, nullptr);
        // The page's Entry() indexes the manager's entry list; dynamic_pointer_cast yields null
        // when that device is not a CTavrenixMouseDevice, which the next assert makes fatal.
        mouse_ = std::dynamic_pointer_cast<CTavrenixMouseDevice>(
            main_->Manager().Entries()[static_cast<std::size_t>(page_->Entry())].device);
        ASSERT_NE(mouse_, nullptr);
        // The editor's combos and edits are built the first time their tab shows, so the tab is
        // selected before any Find reaches them.
        page_->SelectPage(2);
        part_ = page_->KeyEditor();
        ASSERT_NE(part_, nullptr);
        control_ = part_->Control();
        ASSERT_NE(control_, nullptr);
    }

    template <class T = QWidget>
    T* Find(const QString& name) {
        // Searches the page's whole widget tree by object name; findChild returns null both when
        // no child has the name and when the match is not a T.
        return page_->Widget()->findChild<T*>(name);
    }

    void Click(const QString& name) {
        QWidget* w = Find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        // Raises the framework's click notification rather than a Qt mouse event; a missing widget
        // stops the test with its name.
        SendNotify(w, notify::kClick);
    }

    void Select(int key) {
        // ASSERT_NO_FATAL_FAILURE carries a failed Click out of Select, so the selection check
        // runs only once the key's button was found.
        ASSERT_NO_FATAL_FAILURE(Click(QStringLiteral("key_") + QString::number(key)));
        ASSERT_EQ(part_->SelectedKey(), key);
    }

    // Chooses a combo item as the user would (the bridge raises "itemselect").
    void Choose(const QString& combo, int index) {
        auto* c = Find<QComboBox>(combo);
        ASSERT_NE(c, nullptr) << combo.toStdString();
        c->setCurrentIndex(index);
        EXPECT_EQ(c->currentIndex(), index);
    }

    void ChooseFunction(int id) {
        // Function ids live in the items' data as decimal strings, not in their positions, since a
        // device may leave functions out; an id not offered fails here.
        const int item = control_->FunctionCombo()->findData(QString::number(id));
        ASSERT_GE(item, 0);
        ASSERT_NO_FATAL_FAILURE(Choose("keyset_function_combo", item));
    }

    void Idle() {
        // Saves and the apply action finish asynchronously, so stored codes are read only after
        // this; it fails if either is still busy when PumpUntil gives up.
        ASSERT_TRUE(
            PumpUntil([&] { return part_->SavesInFlight() == 0 && !part_->ApplyRunning(); }));
    }

    // The key's code as the mouse object holds it (and has saved it in the profile).
    KeyAssignment Stored(std::size_t key) {
        // Call runs the read on the mouse object's side and returns an optional; an empty result
        // becomes a default KeyAssignment, which then fails the comparisons.
        auto code = mouse_->Call([&] { return mouse_->KeyEntries().at(key).current; });
        return code.value_or(KeyAssignment{});
    }

    // Macros named "macro_N" added to the mouse's library; event files for the given ones.
    void AddMacros(int count, const std::vector<std::pair<int, std::vector<MacroEvent>>>& events) {
        // Any AddMacro or SaveMacro result other than Done makes the lambda return false and the
        // assert below fail; SaveMacro takes the library index of a macro just added.
        auto done = mouse_->Call([&] {
            mouse_->ReloadNameLists();
            for (int i = 0; i < count; ++i) {
                if (mouse_->Macros().AddMacro() != MacroResult::Done) {
                    return false;
                }
            }
            for (const auto& [index, list] : events) {
                if (mouse_->Macros().SaveMacro(index, std::span<const MacroEvent>(list)) !=
                    MacroResult::Done) {
                    return false;
                }
            }
            mouse_->RefreshPanel();
            return true;
        });
        ASSERT_TRUE(done.value_or(false));
        // Waits for the editor to list exactly count names, so the helper expects an empty library
        // when called.
        ASSERT_TRUE(PumpUntil([&] {
            return control_->Editor().MacroNames().size() == static_cast<std::size_t>(count);
        }));
    }

    // Deletes a macro the way the macro page does: every profile's codes renumbered, the
    // mouse's entries read again.
    void DeleteMacro(int index) {
        auto done = mouse_->Call([&] {
            CMacroLibrary& library = mouse_->Macros();
            // A fresh mouse-kind profile list, pointed at the library's folder and the default
            // mouse profile file, is what DeleteMacro renumbers codes through.
            CProfileList profiles;
            profiles.SetKind(kDeviceKindMouse);
            profiles.SetFolders(library.Folder(), DefaultDataFolder() + "mouse.Json");
            if (library.DeleteMacro(index, profiles) != MacroResult::Done) {
                return false;
            }
            // Reloading from the profile brings the renumbered codes into the mouse's key entries
            // before the panel refresh.
            mouse_->LoadFromProfile();
            mouse_->RefreshPanel();
            return true;
        });
        ASSERT_TRUE(done.value_or(false));
    }

    QString Text(const char* key) { return CResourceManager::GetInstance().Text(key); }

    // Set only by OpenKeyPage; tests that skip it leave the pointers null and the id at kNoDevice.
    emu::DeviceId mouseId_ = emu::kNoDevice;
    CMousePage* page_ = nullptr;
    std::shared_ptr<CTavrenixMouseDevice> mouse_;
    CKeyEditorPart* part_ = nullptr;
    CKeySetControlUI* control_ = nullptr;
};

TEST_F(KeyEditorTest, AShortcutIsStoredWhicheverKeyIsReleasedFirst) {
    ASSERT_NO_FATAL_FAILURE(OpenKeyPage());
    ASSERT_NO_FATAL_FAILURE(Select(3));
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(6));

    // Focus on the key text runs the single-key capture; losing it ends the capture.
    QLineEdit* keyText = control_->KeyTextEdit();
    ASSERT_NE(keyText, nullptr);
    // Both the part's capture flag and the main window's hook follow the key text's focus.
    SendNotify(keyText, notify::kSetFocus);
    EXPECT_TRUE(part_->Capturing());
    EXPECT_TRUE(main_->Hook().Active());
    SendNotify(keyText, notify::kKillFocus);
    EXPECT_FALSE(part_->Capturing());
    EXPECT_FALSE(main_->Hook().Active());

    const KeyAssignment altA = q417::test::Code(0x20, 0x04, 0x04);
    // Feeds records straight into OnCaptureKey in single-key mode, standing in for the hook, which
    // is already off after the focus loss.
    const auto type = [&](std::vector<std::pair<std::uint32_t, std::size_t>> events) {
        for (const auto& [message, row] : events) {
            part_->OnCaptureKey(CaptureMode::KeySingle, message, Hook(row));
        }
    };
    // Alt down, A down, A up, Alt up.
    type({{kMsgKeyDown, kLeftAltRow},
          {kMsgKeyDown, kKeyARow},
          {kMsgKeyUp, kKeyARow},
          {kMsgKeyUp, kLeftAltRow}});
    ASSERT_NO_FATAL_FAILURE(Idle());
    // The second sequence must store the same code as this one, so release order makes no
    // difference.
    EXPECT_EQ(EncodeAssignment(Stored(3)), EncodeAssignment(altA));
    EXPECT_EQ(keyText->text(), Text("keyboard_key_A"));
    // Besides the key text, the editor ticks modifier option 3 for the captured combination.
    EXPECT_TRUE(control_->ModifierOption(3)->isChecked());

    // Alt released before A, on another key.
    ASSERT_NO_FATAL_FAILURE(Select(4));
    // The function is chosen again for key 4, so the second capture goes there and key 3's code
    // stays as stored.
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(6));
    type({{kMsgKeyDown, kLeftAltRow},
          {kMsgKeyDown, kKeyARow},
          {kMsgKeyUp, kLeftAltRow},
          {kMsgKeyUp, kKeyARow}});
    ASSERT_NO_FATAL_FAILURE(Idle());
    EXPECT_EQ(EncodeAssignment(Stored(4)), EncodeAssignment(altA));
    EXPECT_EQ(keyText->text(), Text("keyboard_key_A"));
}

TEST_F(KeyEditorTest, TypedNumbersAreStoredInTheirFieldsRangeAndShownAsStored) {
    ASSERT_NO_FATAL_FAILURE(OpenKeyPage());
    ASSERT_NO_FATAL_FAILURE(Select(3));
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(2));
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_mouseswing_combo", 1));
    auto* speed = Find<QLineEdit>("keyset_mouseswing_speed_edit");
    auto* count = Find<QLineEdit>("keyset_mouseswing_num_edit");
    ASSERT_TRUE(speed && count);
    // Both fields get text but only the speed field loses focus; that commit clamps and stores
    // both: 20 becomes 15 and 300 becomes 127.
    speed->setText("20");
    count->setText("300");
    SendNotify(speed, notify::kKillFocus);
    EXPECT_EQ(speed->text(), "15");
    EXPECT_EQ(count->text(), "127");
    ASSERT_NO_FATAL_FAILURE(Idle());
    KeyAssignment stored = Stored(3);
    // The speed 15 sits in param1's low four bits; param2 is 0x80 | 127 = 255, the count in its
    // low seven bits with the top bit set.
    EXPECT_EQ(stored.type, 0x11);
    EXPECT_EQ(stored.param1 & 0x0F, 15);
    EXPECT_EQ(stored.param2, 0x80 | 127);

    // A downward wheel of 0 steps would store 128: the count starts at 1.
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(3));
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_mousewheel_combo", 1));
    auto* wheel = Find<QLineEdit>("keyset_mousewheel_num_edit");
    ASSERT_NE(wheel, nullptr);
    wheel->setText("0");
    // Return commits as a focus loss does; the zero is raised to the minimum of 1 before storing.
    SendNotify(wheel, notify::kReturn);
    EXPECT_EQ(wheel->text(), "1");
    ASSERT_NO_FATAL_FAILURE(Idle());
    EXPECT_EQ(EncodeAssignment(Stored(3)) & 0xFF, 0xFF);  // -1 in two's complement

    // A number typed and never committed is stored before another key is chosen.
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(5));
    // The fire count is typed but committed by neither focus loss nor Return.
    auto* fire = Find<QLineEdit>("keyset_mousefire_num_edit");
    ASSERT_NE(fire, nullptr);
    fire->setText("300");
    // Choosing key 4 flushes the pending text into key 3 first, clamped from 300 to 255, a wider
    // range than the swing count's 127.
    ASSERT_NO_FATAL_FAILURE(Select(4));
    ASSERT_NO_FATAL_FAILURE(Idle());
    stored = Stored(3);
    EXPECT_EQ(stored.type, 0x14);
    EXPECT_EQ(stored.param2, 255);
}

TEST_F(KeyEditorTest, TheLastLeftButtonCannotBeChosen) {
    ASSERT_NO_FATAL_FAILURE(OpenKeyPage());
    // Key 0 is the only left button here, so the click is refused: nothing selected,
    // message_text_6 shown, editor layout hidden.
    ASSERT_NO_FATAL_FAILURE(Click("key_0"));
    EXPECT_EQ(part_->SelectedKey(), -1);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), Text("message_text_6"));
    auto* editor = Find("keyset_layout");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isHidden());

    // A second left button frees the first.
    ASSERT_NO_FATAL_FAILURE(Select(2));
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(1));
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_mousekey_combo", 0));
    ASSERT_NO_FATAL_FAILURE(Idle());
    // Waits for the page's snapshot, not only the saved entry, to show key 2's new code before key
    // 0 is tried again.
    ASSERT_TRUE(PumpUntil([&] {
        return page_->Snapshot()->mouse->keys.at(2).current.SameCode(q417::test::Code(0x10, 1, 0));
    }));
    messages_.clear();
    ASSERT_NO_FATAL_FAILURE(Select(0));
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(editor->isHidden());
}

TEST_F(KeyEditorTest, ApplyWritesTheUsedMacrosInKeyOrderAndTheKeyList) {
    ASSERT_NO_FATAL_FAILURE(OpenKeyPage());
    const std::vector<MacroEvent> two{{true, 10, 0x05, 10}, {false, 10, 0x05, 10}};
    const std::vector<MacroEvent> five{
        {true, 10, 0x08, 20}, {false, 10, 0x08, 20}, {true, 10, 0x09, 30}, {false, 10, 0x09, 30}};
    ASSERT_NO_FATAL_FAILURE(AddMacros(6, {{2, two}, {5, five}}));

    ASSERT_NO_FATAL_FAILURE(Select(3));
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(9));
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_macro_combo", 5));
    ASSERT_NO_FATAL_FAILURE(Select(4));
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(9));
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_macro_combo", 2));
    ASSERT_NO_FATAL_FAILURE(Idle());
    // Before apply the stored codes carry library indices: key 3 plays macro 5, key 4 plays macro
    // 2.
    EXPECT_EQ(EncodeAssignment(Stored(3)), EncodeAssignment(q417::test::Code(0x70, 5, 0)));
    EXPECT_EQ(EncodeAssignment(Stored(4)), EncodeAssignment(q417::test::Code(0x70, 2, 0)));

    // The key list and the key's tooltip name the macro.
    auto* row = Find("device_setkeyinfo_row_3");
    ASSERT_NE(row, nullptr);
    const QString name = QString::fromStdString(control_->Editor().MacroNames().at(5));
    auto* text = row->findChild<QLabel*>("keyinfo_text");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return text->text() == name; })) << text->text().toStdString();
    EXPECT_TRUE(Find("key_3")->toolTip().contains(name));
    EXPECT_EQ(row->isHidden(), Find("key_3")->isHidden());

    auto* apply = Find<QAbstractButton>("key_butt_prosave");
    ASSERT_NE(apply, nullptr);
    EXPECT_TRUE(apply->isEnabled());
    ASSERT_NO_FATAL_FAILURE(Click("key_butt_prosave"));
    // Apply is asynchronous: still running right after the click; on success it leaves no message
    // and disables its button.
    EXPECT_TRUE(part_->ApplyRunning());
    ASSERT_NO_FATAL_FAILURE(Idle());
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(apply->isEnabled());

    auto positions = mouse_->Call([&] {
        return std::pair{mouse_->KeyLayout().PositionOf(3), mouse_->KeyLayout().PositionOf(4)};
    });
    // PositionOf gives an optional; these checks test presence, so a key at table position 0 still
    // passes.
    ASSERT_TRUE(positions && positions->first && positions->second);
    const std::vector<KeyAssignment> table =
        q417::test::DecodeKeyTable(bus_->KeyTable(mouseId_), 64);
    // The decoded 64-entry table must reach both keys' positions before they are indexed.
    ASSERT_GT(table.size(), std::max<std::size_t>(*positions->first, *positions->second));
    // On the mouse the macros are renumbered in key order: key 3 gets slot 0 for library macro 5,
    // key 4 slot 1 for macro 2.
    EXPECT_EQ(EncodeAssignment(table[static_cast<std::size_t>(*positions->first)]),
              EncodeAssignment(q417::test::Code(0x70, 0, 0)));
    EXPECT_EQ(EncodeAssignment(table[static_cast<std::size_t>(*positions->second)]),
              EncodeAssignment(q417::test::Code(0x70, 1, 0)));
    std::string why;
    std::optional<q417::test::DecodedMacroBlock> block =
        q417::test::DecodeMacroBlock(bus_->MacroMemory(mouseId_), &why);
    // DecodeMacroBlock fills why when the memory does not parse, and the assert prints it.
    ASSERT_TRUE(block) << why;
    // Only the two macros in use are written, in slot order: macro 5's four events, then macro 2's
    // two; macros 0, 1, 3 and 4 are left out.
    ASSERT_EQ(block->macros.size(), 2u);
    EXPECT_EQ(block->macros[0], five);
    EXPECT_EQ(block->macros[1], two);
}

TEST_F(KeyEditorTest, AFailedApplyKeepsItsButtonAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(OpenKeyPage());
    ASSERT_NO_FATAL_FAILURE(Select(3));
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(4));
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_mousedpi_combo", 1));
    ASSERT_NO_FATAL_FAILURE(Idle());
    // The key table before apply, kept to show the failed apply writes nothing.
    const std::vector<std::uint8_t> before = bus_->KeyTable(mouseId_);
    emu::Fault fail;
    fail.kind = emu::FaultKind::Status;
    fail.status = 0xFF;
    fail.count = 1000;
    ASSERT_TRUE(bus_->InjectFault(mouseId_, fail));
    ASSERT_NO_FATAL_FAILURE(Click("key_butt_prosave"));
    ASSERT_NO_FATAL_FAILURE(Idle());
    // Faults are cleared only after the apply has settled, so its failure is the only one the
    // checks below see.
    bus_->ClearFaults(mouseId_);
    ASSERT_FALSE(messages_.empty());
    // The failure shows message_text_7, leaves apply enabled, keeps the device's key table
    // unchanged and clears the page's busy state.
    EXPECT_EQ(messages_.back(), Text("message_text_7"));
    auto* apply = Find<QAbstractButton>("key_butt_prosave");
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_EQ(bus_->KeyTable(mouseId_), before);
    EXPECT_FALSE(page_->Busy());
}

TEST_F(KeyEditorTest, AMacroDeletedUnderTheEditorIsNeverWrittenStale) {
    ASSERT_NO_FATAL_FAILURE(OpenKeyPage());
    ASSERT_NO_FATAL_FAILURE(AddMacros(3, {}));
    ASSERT_NO_FATAL_FAILURE(Select(4));
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(9));
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_macro_combo", 1));
    ASSERT_NO_FATAL_FAILURE(Select(3));
    ASSERT_NO_FATAL_FAILURE(ChooseFunction(9));
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_macro_combo", 2));
    ASSERT_NO_FATAL_FAILURE(Idle());
    auto* macro = Find<QComboBox>("keyset_macro_combo");

    // Macro 1 goes: key 3's macro moves down to 1, and the editor shows it there.
    ASSERT_NO_FATAL_FAILURE(DeleteMacro(1));
    // Deleting library macro 1 renumbers key 3's code from 2 to 1; the wait is on the editor's own
    // entry, which follows the reload.
    ASSERT_TRUE(PumpUntil([&] { return control_->Editor().Entry().current.param1 == 1; }));
    EXPECT_EQ(macro->count(), 2);
    EXPECT_EQ(macro->currentIndex(), 1);
    // Two names remain and index 1 shows macro_3, so the names moved with the macros.
    EXPECT_EQ(macro->currentText(), "macro_3");
    // The next edit keeps the macro the key plays.
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_macro_over_combo", 1));
    ASSERT_NO_FATAL_FAILURE(Idle());
    // The over choice sets the third field to 1 while the second keeps the renumbered 1, not the
    // stale 2.
    EXPECT_EQ(EncodeAssignment(Stored(3)), EncodeAssignment(q417::test::Code(0x70, 1, 1)));

    // The macro the editor shows goes: the key falls back to its default, and so does the editor.
    const KeyAssignment defaults =
        mouse_->Call([&] { return mouse_->KeyEntries()[3].defaults; }).value_or(KeyAssignment{});
    // Index 1 is now key 3's own macro; deleting it makes the stored key and the editor's entry
    // fall back to the defaults.
    ASSERT_NO_FATAL_FAILURE(DeleteMacro(1));
    ASSERT_TRUE(PumpUntil([&] { return control_->Editor().Entry().current.SameCode(defaults); }));
    EXPECT_EQ(control_->Pages()->currentIndex(), 0);
    // An over choice made afterwards does not revive the deleted macro: the stored code stays the
    // defaults.
    ASSERT_NO_FATAL_FAILURE(Choose("keyset_macro_over_combo", 2));
    ASSERT_NO_FATAL_FAILURE(Idle());
    EXPECT_EQ(EncodeAssignment(Stored(3)), EncodeAssignment(defaults));
}

// The keyboard is identified through the demo's extra rows.
class KeyboardKeyEditorTest : public KeyEditorTest {
protected:
    MainWndOptions Options() const override {
        MainWndOptions options = KeyEditorTest::Options();
        // Keeps the parent's 1920 by 1080 screen and adds the demo rows file from the source data
        // folder.
        options.extraRowsFile = std::string(Q417_SOURCE_DATA_DIR) + "DefaultData/demo_rows.json";
        return options;
    }
};

TEST_F(KeyboardKeyEditorTest, AKeyboardOffersNoDpiOrRecoilAndSelectsClickedKeys) {
    const emu::DeviceId keyboard = bus_->Plug(emu::kWiredKeyboardProductId);
    Start();
    CKeyboardPage* page = nullptr;
    // Looks for a visible keyboard entry whose page is synchronised and open; returning
    // ShowEntryPage's result keeps pumping until the page is actually shown.
    ASSERT_TRUE(PumpUntil([&] {
        for (int e = 0; e < main_->EntryCount(); ++e) {
            CKeyboardPage* p = main_->KeyboardPage(e);
            if (main_->IsEntryVisible(e) && p && p->Synchronised() && p->Snapshot()->open) {
                page = p;
                return main_->ShowEntryPage(e);
            }
        }
        return false;
    }));
    // More than 20 keys in the snapshot means key_20 exists for the click below.
    ASSERT_TRUE(PumpUntil([&] { return page->Snapshot()->keyboard->keys.size() > 20; }));
    page->SelectPage(2);
    CKeyEditorPart* part = page->KeyEditor();
    ASSERT_NE(part, nullptr);
    CKeySetControlUI* control = part->Control();
    ASSERT_NE(control, nullptr);
    QComboBox* functions = control->FunctionCombo();
    // The keyboard's combo drops exactly two functions, ids 4 and 10, while id 11 stays.
    EXPECT_EQ(functions->count(), kKeyFunctionCount - 2);
    EXPECT_EQ(functions->findData(QStringLiteral("4")), -1);
    EXPECT_EQ(functions->findData(QStringLiteral("10")), -1);
    EXPECT_GE(functions->findData(QStringLiteral("11")), 0);

    QWidget* key = page->Widget()->findChild<QWidget*>("key_20");
    ASSERT_NE(key, nullptr);
    SendNotify(key, notify::kClick);
    EXPECT_EQ(part->SelectedKey(), 20);
    EXPECT_FALSE(key->toolTip().isEmpty());

    // A media key is saved in the profile only; the keyboard's Default button restores the key,
    // saves it and writes the key table at once.
    auto keyTableWrites = [&] {
        // Counts only write-key-table commands in the keyboard's log, so other traffic does not
        // disturb the comparison.
        const auto log = bus_->CommandLog(keyboard);
        return std::count_if(log.begin(), log.end(), [](const emu::CommandLogEntry& e) {
            return e.code == kCmdWriteKeyTable;
        });
    };
    auto shown = [&] { return page->Snapshot()->keyboard->keys.at(20); };
    auto idle = [&] { return part->SavesInFlight() == 0 && !part->ApplyRunning(); };
    // Read before any edit, so the Default button's result can be compared with it.
    const KeyAssignment factory = shown().defaults;
    const auto writesBefore = keyTableWrites();
    // Function id 7 gives a media key; it reaches the snapshot, but the key table write count
    // stays the same.
    functions->setCurrentIndex(functions->findData(QStringLiteral("7")));
    ASSERT_TRUE(PumpUntil([&] { return idle() && shown().current.type == keytype::kMedia; }));
    EXPECT_EQ(keyTableWrites(), writesBefore);
    QWidget* defaults = control->findChild<QWidget*>("key_butt_keydefalut");
    ASSERT_NE(defaults, nullptr);
    SendNotify(defaults, notify::kClick);
    // Default writes the key table at once, and the snapshot then returns to the factory code.
    ASSERT_TRUE(PumpUntil([&] { return idle() && keyTableWrites() > writesBefore; }));
    ASSERT_TRUE(PumpUntil([&] { return shown().current.SameCode(factory); }));
}

}  // namespace
}  // namespace q417::ui

namespace q417::ui {
namespace {

class DeferredEditorsTest : public test::MainWindowFixture {};

// The editors' contents cost start-up time and memory: they are built the first time their tab
// shows, yet the key part draws the picture's tips from the start, and late content is scaled
// like the rest of the window and shows what was set before it existed.
TEST_F(DeferredEditorsTest, ContentsWaitForTheirTabsAndArriveCurrentAndScaled) {
    bus_->PlugWiredMouse();
    Start();
    CMousePage* page = WaitForMousePage();
    ASSERT_NE(page, nullptr);
    QWidget* root = page->Widget();
    auto find = [root](const char* name) { return root->findChild<QWidget*>(name); };
    // No widget of the key, macro or recoil editors exists before its tab is shown.
    EXPECT_EQ(find("keyset_function_combo"), nullptr);
    EXPECT_EQ(find("macro_name_list"), nullptr);
    EXPECT_EQ(find("shoot_gun_op_0"), nullptr);
    auto* key0 = root->findChild<QWidget*>("key_0");
    ASSERT_NE(key0, nullptr);
    // Key tooltips fill in even though the key editor's content was never built.
    EXPECT_TRUE(PumpUntil([&] { return !key0->toolTip().isEmpty(); }))
        << "the key tips come before the key tab was ever shown";

    // What the editor got while it had no content is there once it is built.
    CKeySetControlUI* control = page->KeyEditor()->Control();
    ASSERT_NE(control, nullptr);
    // Names and the enabled state set before the content exists are held and applied when it is
    // built.
    control->SetMacroNames({"Copy", "Paste"});
    control->SetButtonsEnabled(false);
    // Showing the key tab builds the content, which lists both names and keeps the save button
    // disabled.
    page->SelectPage(kKeysTab);
    auto* macros = root->findChild<QComboBox*>("keyset_macro_combo");
    ASSERT_NE(macros, nullptr);
    ASSERT_EQ(macros->count(), 2);
    EXPECT_EQ(macros->itemText(1), "Paste");
    auto* save = root->findChild<QWidget*>("key_butt_keysave");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());

    // Content built while the window is at 1.5 times the size is at that size too.
    CShootControlUI alone;
    // A standalone control built at the default scale gives the unscaled width to compare with.
    alone.EnsureContent();
    auto* plain = alone.findChild<QWidget*>("shoot_image_display_switch");
    ASSERT_NE(plain, nullptr);
    // The DPI changes before the recoil tab is first shown, so its content is built at the new
    // scale.
    main_->SetDpi(144);
    page->SelectPage(kRecoilTab);
    QWidget* picture = find("shoot_image_display_switch");
    ASSERT_NE(picture, nullptr);
    ASSERT_GT(plain->minimumWidth(), 0);
    // Integer arithmetic: a plain minimum width of 101 is expected as 151, since 303 / 2
    // truncates.
    EXPECT_EQ(picture->minimumWidth(), plain->minimumWidth() * 3 / 2);
}

}  // namespace
}  // namespace q417::ui
