/*
 * Runs the macro page. The page's macro control shows a MacroRecorder's rows, and each library
 * operation (listing, adding, deleting, renaming, importing, exporting, saving, loading events) is
 * queued as a job on the device's command thread, with its reply handled back on the UI loop.
 * Macros are tracked by id, not position, so a job finds its macro again when it runs and is
 * refused if the macro is gone. inFlight_ counts unanswered jobs, alive_ lets replies that arrive
 * after destruction be dropped, and loadGeneration_ discards event loads that a newer load has
 * overtaken. ShowLibrary settles the selection and then loads that macro's events; saving is
 * refused until those events have arrived.
 */
#include "ui/main/CMacroEditorPart.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <algorithm>
#include <span>

#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "input/KeyTables.h"
#include "input/MacroRecordKeyTables.h"
#include "platform/Folders.h"
#include "platform/Trace.h"
#include "profiles/CProfileList.h"
#include "transport/CommandResult.h"
#include "ui/controls/CMacroControlUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/Silent.h"

namespace q417::ui {

namespace {

// Only mice and keyboards carry a macro library. Any other device yields null, which the jobs turn
// into NotInitialised and the destructor's save simply skips.
CMacroLibrary* LibraryOf(CTavrenixUSBDevice& device) {
    if (auto* mouse = dynamic_cast<CTavrenixMouseDevice*>(&device)) {
        return &mouse->Macros();
    }
    if (auto* keyboard = dynamic_cast<CTavrenixKeyboardDevice*>(&device)) {
        return &keyboard->Macros();
    }
    return nullptr;
}

// The library as the files hold it now (command thread).
void Prepare(CMacroLibrary& library, CTavrenixUSBDevice& device) {
    // Runs on the command thread before every operation, so each one works on the files as they
    // are at that moment rather than on what an earlier job read.
    if (library.Folder().empty()) {
        device.ReloadNameLists();  // sets the folder and reads the library
    } else {
        library.LoadLibrary();
    }
}

// Positions shift when another macro is added or deleted between submitting a job and running it,
// so jobs look their macro up by id. An empty id never matches and gives -1, as does an id that is
// no longer in the library.
int IndexOfId(const CMacroLibrary& library, const std::string& id) {
    const auto& entries = library.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!id.empty() && entries[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Reply for a job whose macro vanished before it ran. refused tells the reply handlers not to show
// a failure message.
CMacroEditorPart::LibraryReply Refused() {
    CMacroEditorPart::LibraryReply r;
    r.result = MacroResult::NoSelection;
    r.refused = true;
    return r;
}

}  // namespace

// The controls are looked up first, because connecting and enabling both do nothing when no macro
// control was found.
CMacroEditorPart::CMacroEditorPart(EditorPartContext context)
    : context_(std::move(context)), recorder_(SteadyClock::Instance(), KeyAssignmentKeyTables()) {
    FindControls();
    ConnectControl();
    UpdateEnabled();
}

// alive_ and the signal connections go first, so no queued reply or control signal reaches a
// half-destroyed editor. The model is then unbound before recorder_, which it reads, is destroyed.
CMacroEditorPart::~CMacroEditorPart() {
    *alive_ = false;
    connections_.reset();
    if (menu_) {
        menu_->close();
    }
    if (context_.services && context_.services->hook) {
        context_.services->hook->Forget(this);
    }
    if (control_) {
        control_->Model()->Bind(nullptr);
    }
    // Only a recording that has loaded events for a selected macro is saved, for the same reason
    // SubmitSave refuses unloaded rows.
    if (recorder_.Recording() && eventsLoaded_ && context_.device && !selectedId_.empty()) {
        // The program goes away while recording: what was recorded is saved before the device's
        // thread stops.
        recorder_.StopRecording();
        std::vector<MacroEventRow> rows = recorder_.Rows();
        const std::string id = selectedId_;
        CTavrenixUSBDevice* device = context_.device.get();
        // rows is captured by reference, so this relies on Call having finished the lambda before
        // the destructor goes on. The id lookup keeps a macro deleted in the meantime from being
        // written back.
        device->Call([device, id, &rows] {
            if (CMacroLibrary* library = LibraryOf(*device)) {
                Prepare(*library, *device);
                if (const int index = IndexOfId(*library, id); index >= 0) {
                    library->SaveMacro(index, std::span<MacroEventRow>(rows));
                }
            }
            return 0;
        });
    }
}

void CMacroEditorPart::FindControls() {
    if (!context_.page) {
        return;
    }
    // Without a child named MacroControlItem, control_ stays null and Handle, ConnectControl and
    // UpdateEnabled do nothing.
    control_ = context_.page->findChild<CMacroControlUI*>(QStringLiteral("MacroControlItem"));
    if (!control_) {
        return;
    }
    control_->EnsureContent();
    // The model shows recorder_'s rows. Code that changes those rows follows up with a model Reset
    // or RowChanged, as LoadEvents and SubmitSave do.
    control_->Model()->Bind(&recorder_);
    nameEdit_ = control_->Control<QLineEdit>("macro_edit_macroname");
}

void CMacroEditorPart::ConnectControl() {
    if (!control_) {
        return;
    }
    // Each connection uses connections_ as its context object, so destroying that object in the
    // destructor cuts all of them at once.
    QObject::connect(control_, &CMacroControlUI::macroChosen, connections_.get(),
                     [this](int row) { ChooseMacro(row); });
    QObject::connect(control_, &CMacroControlUI::rowChosen, connections_.get(), [this](int row) {
        // During a recording a row click does not move the recorder's selection; row -1 clears the
        // selection.
        if (!recorder_.Recording()) {
            recorder_.Select(row >= 0 ? std::optional<std::size_t>(row) : std::nullopt);
        }
    });
    QObject::connect(control_, &CMacroControlUI::rowMenuRequested, connections_.get(),
                     [this](const QPoint& at) { ShowRowMenu(at); });
    // A delay edited in the list arrives as text, and CommitDelay takes it from there.
    QObject::connect(control_->Model(), &MacroEventModel::delayCommitted, connections_.get(),
                     [this](int row, const QString& text) { CommitDelay(row, text); });
}

CMacroControlUI* CMacroEditorPart::Control() const {
    return control_;
}

// The position of selectedId_ in library_ as last shown. It is -1 when nothing is selected or when
// the id disappeared in the last reload.
int CMacroEditorPart::SelectedMacro() const {
    for (std::size_t i = 0; i < library_.size(); ++i) {
        if (!selectedId_.empty() && library_[i].id == selectedId_) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// keys_ is refreshed from every snapshot for CurrentProfileUses. The library itself is re-read
// only when the snapshot's macro names change.
void CMacroEditorPart::Apply(const DeviceSnapshot& snapshot) {
    const std::vector<std::string>* names = nullptr;
    if (snapshot.mouse) {
        keys_ = snapshot.mouse->keys;
        names = &snapshot.mouse->macroNames;
    } else if (snapshot.keyboard) {
        keys_ = snapshot.keyboard->keys;
        names = &snapshot.keyboard->macroNames;
    }
    // A snapshot with neither a mouse nor a keyboard part, or with the same names as last time,
    // changes nothing else.
    if (!names || *names == shownNames_) {
        return;
    }
    shownNames_ = *names;
    // The library changed behind us (q417ctl, another page of the device): read it again,
    // unless our own request is still on its way.
    std::vector<std::string> ours;
    for (const MacroLibraryEntry& e : library_) {
        ours.push_back(e.name);
    }
    // Not before the first load. Not while any of our own jobs is pending, since its reply brings
    // the new list anyway. Not during a recording, because ShowLibrary may reload the events under
    // the recorder. Not when library_ already holds these names.
    if (libraryLoaded_ && ours != shownNames_ && inFlight_ == 0 && !recorder_.Recording()) {
        LoadLibrary();
    }
}

bool CMacroEditorPart::Handle(TNotifyUI& msg) {
    // Only notifications from widgets inside the macro control are claimed; for any other sender
    // false lets the window's other parts handle it.
    if (!control_ || !msg.pSender || !control_->isAncestorOf(msg.pSender)) {
        return false;
    }
    const QString name = msg.SenderName();
    if (name == QLatin1String("macro_edit_macroname")) {
        // The name is stored when the edit is done, never per keystroke.
        if (msg.Is(notify::kReturn) || msg.Is(notify::kKillFocus)) {
            CommitName();
        }
        return true;
    }
    // Notifications from inside the control other than clicks are swallowed (true), so no other
    // part acts on them.
    if (!msg.Is(notify::kClick)) {
        return true;
    }
    // Stop is checked before busy_ and before any commit, so a running capture can always be
    // ended.
    if (name == QLatin1String("macro_btn_stopredio")) {
        StopCapture();
        return true;
    }
    if (busy_) {
        return true;
    }
    // A delay still being typed is committed before any button acts, so moves, saves and library
    // operations see it.
    CommitPending();
    if (recorder_.Recording()) {
        return true;
    }
    // kRowOps and kRowFns are parallel arrays: the i-th button name calls the i-th MacroRecorder
    // member, so the two must always change together.
    static const char* const kRowOps[] = {"macro_btn_uptop",  "macro_btn_up",
                                          "macro_btn_down",   "macro_btn_downbottom",
                                          "macro_btn_delete", "macro_btn_deleteall"};
    static bool (MacroRecorder::*const kRowFns[])() = {
        &MacroRecorder::MoveTop,    &MacroRecorder::MoveUp,    &MacroRecorder::MoveDown,
        &MacroRecorder::MoveBottom, &MacroRecorder::DeleteRow, &MacroRecorder::DeleteAll};
    for (std::size_t i = 0; i < std::size(kRowOps); ++i) {
        if (name == QLatin1String(kRowOps[i])) {
            RowOperation(kRowFns[i]);
            return true;
        }
    }
    // The button's position in kMoves becomes InsertMove's direction: 0 left, 1 right, 2 up, 3
    // down.
    static const char* const kMoves[] = {
        "macro_inset_moveleftkey_btn", "macro_inset_moverightkey_btn", "macro_inset_moveupkey_btn",
        "macro_inset_movedownkey_btn"};
    for (std::size_t i = 0; i < std::size(kMoves); ++i) {
        if (name == QLatin1String(kMoves[i])) {
            InsertMove(static_cast<int>(i));
            return true;
        }
    }
    if (name == QLatin1String("macro_btn_starredio")) {
        // A missing check box counts as unticked, which means the recorded timing is kept.
        auto* timed = control_->Control<QCheckBox>("macro_check_time");
        StartCapture(CaptureMode::Append,
                     timed && timed->isChecked() ? TimingRule::Constant : TimingRule::Record);
    } else if (name == QLatin1String("macro_btn_name_add")) {
        AddMacro();
    } else if (name == QLatin1String("macro_btn_name_sub")) {
        DeleteMacro();
    } else if (name == QLatin1String("macro_btn_name_edit")) {
        CommitName();
    } else if (name == QLatin1String("macro_btn_import")) {
        ImportMacro();
    } else if (name == QLatin1String("macro_btn_export")) {
        ExportMacro();
    } else if (name == QLatin1String("macro_btn_save")) {
        SaveMacro();
    } else if (name == QLatin1String("macro_btn_cancel")) {
        // Cancel throws away unsaved rows by reading the macro's events from its file again.
        LoadEvents();
    }
    return true;
}

// Hiding commits the pending delay, closes the row menu and ends any capture. Only the first
// showing loads the library; after that, Apply's snapshots keep it current.
void CMacroEditorPart::SetShown(bool shown) {
    shown_ = shown;
    if (control_) {
        control_->setVisible(shown);
    }
    if (!shown) {
        CommitPending();
        if (menu_) {
            menu_->close();
        }
        // Hiding the editor ends its capture like the stop button.
        StopCapture();
        return;
    }
    if (!libraryLoaded_) {
        LoadLibrary();
    }
}

// Entering the busy state commits a pending delay first, since Handle ignores most clicks while
// busy_ is set.
void CMacroEditorPart::SetBusy(bool busy) {
    busy_ = busy;
    if (busy) {
        CommitPending();
    }
}

// ---- requests ---------------------------------------------------------------------------------

bool CMacroEditorPart::SubmitLibrary(LibraryOp op, bool changes,
                                     std::function<void(LibraryReply)> done) {
    // Returns false without a device or loop, or when the command queue turns the job down; in
    // either case done is never called.
    if (!context_.device || !context_.loop) {
        return false;
    }
    CTavrenixUSBDevice* device = context_.device.get();
    // op runs after Prepare. Only a changing op that ends Done and not refused reloads the name
    // lists.
    auto run = [device, op = std::move(op), changes](CommandContext&) {
        CMacroLibrary* library = LibraryOf(*device);
        if (!library) {
            LibraryReply r;
            r.result = MacroResult::NotInitialised;
            return r;
        }
        Prepare(*library, *device);
        LibraryReply r = op(*library, *device);
        if (changes && r.result == MacroResult::Done && !r.refused) {
            // The device's name list follows, and with its snapshot the key editor's combo.
            device->ReloadNameLists();
            device->RefreshPanel();
        }
        // Entries are filled even on failure, so the reply handler can always redraw the list from
        // the command thread's view.
        r.entries = library->Entries();
        return r;
    };
    std::weak_ptr<bool> alive = alive_;
    // inFlight_ is raised before submitting and lowered either in the reply or right away when
    // Submit refuses, so each job counts exactly once.
    ++inFlight_;
    const bool queued = device->Commands().Submit(
        std::move(run), *context_.loop,
        [this, alive, done = std::move(done)](std::optional<LibraryReply> reply) {
            // Once the editor is destroyed its alive_ pointer is gone, and the reply returns
            // without touching any member, inFlight_ included.
            if (!alive.lock()) {
                return;
            }
            --inFlight_;
            // An empty reply only releases the count; done is skipped.
            if (reply && done) {
                done(std::move(*reply));
            }
        });
    if (!queued) {
        --inFlight_;
    }
    return queued;
}

// The flag is set before the job goes out, so SetShown does not start a second load. The empty op
// makes the reply carry just the library's entries.
void CMacroEditorPart::LoadLibrary() {
    libraryLoaded_ = true;
    SubmitLibrary([](CMacroLibrary&, CTavrenixUSBDevice&) { return LibraryReply{}; }, false,
                  [this](LibraryReply reply) { ShowLibrary(reply); });
}

void CMacroEditorPart::ShowLibrary(const LibraryReply& reply) {
    library_ = reply.entries;
    auto indexOf = [this](const std::string& id) {
        for (std::size_t i = 0; i < library_.size(); ++i) {
            if (!id.empty() && library_[i].id == id) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    // Selection order: the id the job asked for (a new or imported macro), then the macro already
    // selected, then the first one, else none. For example, deleting the selected macro leaves
    // both ids unmatched, so row 0 becomes the selection.
    int selected = indexOf(reply.selectId);
    if (selected < 0) {
        selected = indexOf(selectedId_);
    }
    if (selected < 0 && !library_.empty()) {
        selected = 0;
    }
    if (control_) {
        std::vector<std::pair<QString, QString>> items;
        items.reserve(library_.size());
        for (const MacroLibraryEntry& e : library_) {
            items.emplace_back(QString::fromStdString(e.name), QString::fromStdString(e.id));
        }
        control_->ShowLibrary(items, selected);
    }
    const std::string id =
        selected >= 0 ? library_[static_cast<std::size_t>(selected)].id : std::string();
    SilentSetText(nameEdit_, selected >= 0 ? QString::fromStdString(
                                                 library_[static_cast<std::size_t>(selected)].name)
                                           : QString());
    // Events are reloaded when the selection moved. They are also reloaded when the job named a
    // macro, even one with the same id as before.
    if (id != selectedId_ || !reply.selectId.empty()) {
        selectedId_ = id;
        LoadEvents();
    }
    UpdateEnabled();
}

void CMacroEditorPart::ChooseMacro(int row) {
    if (recorder_.Recording()) {
        return;
    }
    // A delay still being typed belongs to the macro shown until now.
    CommitPending();
    // A row outside library_ gives an empty id, which clears the selection. Choosing the macro
    // already shown does nothing.
    const std::string id =
        row >= 0 && row < static_cast<int>(library_.size()) ? library_[std::size_t(row)].id : "";
    if (id == selectedId_) {
        return;
    }
    selectedId_ = id;
    SilentSetText(nameEdit_,
                  row >= 0 && !id.empty()
                      ? QString::fromStdString(library_[static_cast<std::size_t>(row)].name)
                      : QString());
    LoadEvents();
    UpdateEnabled();
}

void CMacroEditorPart::LoadEvents() {
    // Each call bumps the generation and empties the rows at once. Until the reply arrives,
    // eventsLoaded_ stays false and SubmitSave refuses to write these empty rows.
    const std::uint64_t generation = ++loadGeneration_;
    eventsLoaded_ = false;
    recorder_.LoadEvents({});
    if (control_) {
        control_->Model()->Reset();
    }
    // With no macro selected, or no device or loop, the rows stay empty and unsaveable.
    if (selectedId_.empty() || !context_.device || !context_.loop) {
        return;
    }
    const std::string id = selectedId_;
    CTavrenixUSBDevice* device = context_.device.get();
    auto run = [device, id](CommandContext&) {
        EventsReply r;
        r.id = id;
        CMacroLibrary* library = LibraryOf(*device);
        if (!library) {
            r.result = MacroResult::NotInitialised;
            return r;
        }
        Prepare(*library, *device);
        const int index = IndexOfId(*library, id);
        // The macro was deleted between the request and its run, so the reply is refused and the
        // user sees no failure message.
        if (index < 0) {
            r.refused = true;
            r.result = MacroResult::NoSelection;
            return r;
        }
        MacroEventFile file;
        r.result = library->LoadEvents(index, file);
        // Events are taken only from a Done load; any other result leaves them empty.
        if (r.result == MacroResult::Done) {
            r.events = std::move(file.events);
        }
        return r;
    };
    std::weak_ptr<bool> alive = alive_;
    ++inFlight_;
    const bool queued = device->Commands().Submit(
        std::move(run), *context_.loop,
        [this, alive, generation](std::optional<EventsReply> reply) {
            if (!alive.lock()) {
                return;
            }
            --inFlight_;
            // An answer for a macro no longer shown, or overtaken by a newer load, is dropped.
            if (!reply || generation != loadGeneration_ || reply->id != selectedId_) {
                return;
            }
            // A refused load stays quiet. Other failures show a message, and both leave
            // eventsLoaded_ false, so the empty rows are never saved over the file.
            if (reply->result != MacroResult::Done) {
                if (!reply->refused) {
                    ShowFailure("macro_load_failed_text", MacroResultText(reply->result));
                }
                return;
            }
            // The rows are loaded before the model is reset, so the view rebuilds from the new
            // rows with no row selected.
            recorder_.LoadEvents(reply->events);
            eventsLoaded_ = true;
            if (control_) {
                control_->Model()->Reset();
                control_->ShowSelectedRow(std::nullopt);
            }
        });
    if (!queued) {
        --inFlight_;
    }
}

// ---- library operations -----------------------------------------------------------------------

void CMacroEditorPart::AddMacro() {
    // Adding needs the user's confirmation, an ask answer of 1. After AddMacro succeeds, the
    // library's last entry is taken as the new macro and selected.
    const EditorServices* s = context_.services;
    if (!s || !s->ask || s->ask(QStringLiteral("message_text_28"), true) != 1) {
        return;
    }
    SubmitLibrary(
        [](CMacroLibrary& library, CTavrenixUSBDevice&) {
            LibraryReply r;
            r.result = library.AddMacro(&r.name);
            if (r.result == MacroResult::Done && !library.Entries().empty()) {
                r.selectId = library.Entries().back().id;
            }
            return r;
        },
        true,
        [this](LibraryReply reply) {
            // The library is redrawn even after a failure, from the entries every reply carries.
            if (reply.result != MacroResult::Done) {
                ShowFailure("macro_add_failed_text", MacroResultText(reply.result));
            }
            ShowLibrary(reply);
        });
}

// True when any key of the current profile, as of the last snapshot, runs the macro at this
// position, counted or not. The match goes by position because param1 holds the macro's index.
bool CMacroEditorPart::CurrentProfileUses(int index) const {
    return std::any_of(keys_.begin(), keys_.end(), [index](const KeyAssignmentEntry& e) {
        return (e.current.type == keytype::kMacro || e.current.type == keytype::kMacroCounted) &&
               e.current.param1 == index;
    });
}

void CMacroEditorPart::DeleteMacro() {
    const int index = SelectedMacro();
    const EditorServices* s = context_.services;
    if (index < 0 || !s || !s->ask) {
        return;
    }
    if (s->ask(QStringLiteral("message_text_4"), true) != 1) {
        return;
    }
    // A second confirmation is asked only when the current profile still uses the macro.
    if (CurrentProfileUses(index) && s->ask(QStringLiteral("message_text_2"), true) != 1) {
        return;
    }
    const std::string id = selectedId_;
    // The kind is taken here and captured by value, because the job runs on the command thread.
    const bool keyboard = context_.kind == KeyDeviceKind::Keyboard;
    SubmitLibrary(
        [id, keyboard](CMacroLibrary& library, CTavrenixUSBDevice& device) {
            const int at = IndexOfId(library, id);
            if (at < 0) {
                return Refused();
            }
            // Every profile of the device gets its macro codes renumbered.
            CProfileList profiles;
            // The profile list is built on the command thread from the library's folder and the
            // kind's default JSON file, so DeleteMacro can renumber every profile.
            profiles.SetKind(keyboard ? kDeviceKindKeyboard : kDeviceKindMouse);
            profiles.SetFolders(library.Folder(),
                                DefaultDataFolder() + (keyboard ? "keyboard" : "mouse") + ".Json");
            MacroDeleteOutcome outcome;
            LibraryReply r;
            r.result = library.DeleteMacro(at, profiles, &outcome);
            if (r.result != MacroResult::Done) {
                return r;
            }
            // The device reloads only when its current profile, or the profile with its id, was
            // among those changed.
            const bool mine =
                outcome.currentProfileChanged ||
                std::find(outcome.changedProfileIds.begin(), outcome.changedProfileIds.end(),
                          device.ProfileId()) != outcome.changedProfileIds.end();
            if (mine) {
                // The key entries follow the renumbered profile and the device gets its macros
                // and key table again (a mouse keeps them pending until it is reached).
                device.LoadFromProfile();
                if (auto* mouse = dynamic_cast<CTavrenixMouseDevice*>(&device)) {
                    mouse->MarkKeysPending();
                    mouse->WriteKeysAndMacros();
                } else if (device.WriteMacros(device.CollectUsedMacros()) == 0) {
                    device.WriteCurrentKeyTable(0);
                }
            }
            return r;
        },
        true,
        [this](LibraryReply reply) {
            if (reply.result != MacroResult::Done && !reply.refused) {
                ShowFailure("macro_delete_failed_text", MacroResultText(reply.result));
            }
            ShowLibrary(reply);
        });
}

// Does nothing during a recording. The text is trimmed: a blank result puts the stored name back,
// and an unchanged name sends no job.
void CMacroEditorPart::CommitName() {
    const int index = SelectedMacro();
    if (index < 0 || !nameEdit_ || recorder_.Recording()) {
        return;
    }
    const QString current = QString::fromStdString(library_[static_cast<std::size_t>(index)].name);
    const QString wanted = nameEdit_->text().trimmed();
    if (wanted.isEmpty()) {
        SilentSetText(nameEdit_, current);
        return;
    }
    if (wanted == current) {
        return;
    }
    const std::string id = selectedId_;
    const std::string name = wanted.toStdString();
    SubmitLibrary(
        [id, name](CMacroLibrary& library, CTavrenixUSBDevice&) {
            const int at = IndexOfId(library, id);
            if (at < 0) {
                return Refused();
            }
            LibraryReply r;
            r.result = library.RenameMacro(at, name, &r.name);
            return r;
        },
        true,
        [this, id](LibraryReply reply) {
            // A taken name gets its own message. A blank name and a refused rename stay silent.
            if (reply.result == MacroResult::NameTaken && context_.services &&
                context_.services->ask) {
                context_.services->ask(QStringLiteral("message_text_5"), false);
            } else if (reply.result != MacroResult::Done && !reply.refused &&
                       reply.result != MacroResult::NameBlank) {
                ShowFailure("macro_rename_failed_text", MacroResultText(reply.result));
            }
            ShowLibrary(reply);
            if (reply.result != MacroResult::Done && selectedId_ == id) {
                // The edit shows the stored name again.
                const int at = SelectedMacro();
                SilentSetText(nameEdit_, at >= 0 ? QString::fromStdString(
                                                       library_[static_cast<std::size_t>(at)].name)
                                                 : QString());
            }
        });
}

// The imported macro is found again by the name ImportMacro returns, then selected. An invalid
// file reports its check result and other failures report their result text, both prefixed with
// the chosen path.
void CMacroEditorPart::ImportMacro() {
    const EditorServices* s = context_.services;
    if (!s || !s->openFile) {
        return;
    }
    const QString chosen = s->openFile(QString::fromLatin1(kFileFilter));
    if (chosen.isEmpty()) {
        return;
    }
    // The file system's bytes for the name, whatever its encoding.
    const std::string path = QFile::encodeName(chosen).toStdString();
    SubmitLibrary(
        [path](CMacroLibrary& library, CTavrenixUSBDevice&) {
            LibraryReply r;
            r.result = library.ImportMacro(path, &r.name, &r.check);
            if (r.result == MacroResult::Done) {
                const int at = library.IndexOfName(r.name);
                if (at >= 0) {
                    r.selectId = library.Entries()[static_cast<std::size_t>(at)].id;
                }
            }
            return r;
        },
        true,
        [this, chosen](LibraryReply reply) {
            if (reply.result == MacroResult::ImportFileInvalid) {
                ShowFailure("macro_import_failed_text",
                            chosen + QStringLiteral(": ") +
                                QString::fromUtf8(MacroFileCheckText(reply.check)));
            } else if (reply.result != MacroResult::Done) {
                ShowFailure("macro_import_failed_text",
                            chosen + QStringLiteral(": ") +
                                QString::fromUtf8(MacroResultText(reply.result)));
            }
            ShowLibrary(reply);
        });
}

void CMacroEditorPart::ExportMacro() {
    const EditorServices* s = context_.services;
    if (SelectedMacro() < 0 || !s || !s->saveFile) {
        return;
    }
    const QString chosen = s->saveFile(QString::fromLatin1(kFileFilter));
    if (chosen.isEmpty()) {
        return;
    }
    // The rows shown are what gets exported.
    SaveMacro();
    const std::string path = QFile::encodeName(chosen).toStdString();
    const std::string id = selectedId_;
    SubmitLibrary(
        [id, path](CMacroLibrary& library, CTavrenixUSBDevice&) {
            const int at = IndexOfId(library, id);
            if (at < 0) {
                return Refused();
            }
            LibraryReply r;
            r.result = library.ExportMacro(at, path);
            return r;
        },
        false,
        [this, chosen](LibraryReply reply) {
            if (reply.result != MacroResult::Done && !reply.refused) {
                ShowFailure("macro_export_failed_text",
                            chosen + QStringLiteral(": ") +
                                QString::fromUtf8(MacroResultText(reply.result)));
            }
        });
}

void CMacroEditorPart::SaveMacro() {
    SubmitSave(selectedId_);
}

// Takes the id as an argument, so both the command-thread lookup and the reply refer to the macro
// whose rows are copied here. An empty id saves nothing.
void CMacroEditorPart::SubmitSave(const std::string& id) {
    if (id.empty()) {
        return;
    }
    // Load state is known only for the selected macro; a save for any other id goes through as
    // given.
    if (id == selectedId_ && !eventsLoaded_) {
        // The rows are not this macro's events yet (still loading, or its file could not be
        // read): saving them would overwrite the file.
        Trace("macro editor: not saved, the events of " + id + " are not loaded");
        return;
    }
    // A row whose delay was never set is saved as 0 and shows it from now on.
    for (std::size_t i = 0; i < recorder_.Rows().size(); ++i) {
        if (recorder_.Rows()[i].delayEmpty) {
            recorder_.SetRowDelay(i, "0");
            if (control_) {
                control_->Model()->RowChanged(i);
            }
        }
    }
    // The rows are copied into a shared vector, so the job owns its own copy while the editor's
    // rows go on changing.
    auto rows = std::make_shared<std::vector<MacroEventRow>>(recorder_.Rows());
    SubmitLibrary(
        [id, rows](CMacroLibrary& library, CTavrenixUSBDevice&) {
            // Refused when the macro it was built for is gone: a save never brings back a
            // deleted macro's file, nor writes one macro's rows into another.
            const int at = IndexOfId(library, id);
            if (at < 0) {
                return Refused();
            }
            LibraryReply r;
            r.result = library.SaveMacro(at, std::span<MacroEventRow>(*rows));
            return r;
        },
        false,
        [this, id](LibraryReply reply) {
            // A refused save redraws the library only when the vanished macro is still the one
            // shown.
            if (reply.refused) {
                Trace("macro editor: save refused, the macro " + id + " is gone");
                if (id == selectedId_) {
                    ShowLibrary(reply);
                }
                return;
            }
            if (reply.result != MacroResult::Done) {
                ShowFailure("macro_save_failed_text",
                            QString::fromUtf8(MacroResultText(reply.result)));
            }
        });
}

// Switches the editing controls off when no macro is selected. The event list is locked during a
// recording as well.
void CMacroEditorPart::UpdateEnabled() {
    if (!control_) {
        return;
    }
    // Without a macro there is nothing to record into, insert into or export.
    const bool macro = SelectedMacro() >= 0;
    for (const char* name :
         {"macro_action_layout", "mouse_move_layout", "macro_btn_export", "macro_btn_name_sub",
          "macro_btn_name_edit", "macro_btn_starredio", "macro_btn_save", "macro_btn_cancel",
          "macro_edit_macroname", "macro_check_time", "macro_fixed_time_edit"}) {
        if (QWidget* w = control_->Control(name)) {
            w->setEnabled(macro);
        }
    }
    if (QListView* list = control_->EventList()) {
        list->setEnabled(macro && !recorder_.Recording());
    }
}

// Every failure is traced. The user sees it only when a showText service exists, with why filling
// the translated text's %1 placeholder.
void CMacroEditorPart::ShowFailure(const char* textKey, const QString& why) {
    Trace("macro editor: " + std::string(textKey) + ": " + why.toStdString());
    if (context_.services && context_.services->showText) {
        context_.services->showText(Tr(textKey).arg(why));
    }
}

}  // namespace q417::ui
