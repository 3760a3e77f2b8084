// The macro editor's recording, the row menu, the hand inserts and the row operations.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>

#include "platform/Trace.h"
#include "ui/controls/CMacroControlUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/Silent.h"
#include "ui/main/CMacroEditorPart.h"

namespace q417::ui {

namespace {

// One mouse button of the row menu: the prefix is matched against the menu item names, downMessage
// is the press message, and variant is handed to the recorder with it. RunMenuItem derives the
// release message as downMessage + 1.
struct ButtonItem {
    const char* prefix;
    std::uint32_t downMessage;
    int variant;  // the extra buttons: 0 forward, 1 back
};

// The prefixes must match the "<prefix>_down", "<prefix>_up" and "<prefix>_click" names in
// MenuItems. Forward and back share kMsgExtraDown and differ only by variant.
constexpr ButtonItem kButtonItems[] = {
    {"left", kMsgLeftDown, 0},     {"middle", kMsgMiddleDown, 0}, {"right", kMsgRightDown, 0},
    {"forward", kMsgExtraDown, 0}, {"back", kMsgExtraDown, 1},
};

// Indexed by InsertMove's variant, which is checked to lie in 0..3. The same variant goes to
// InsertMouseEvent, so this order fixes which field feeds which move.
constexpr const char* kMoveEdits[] = {"mouse_x_left_edit", "mouse_x_right_edit", "mouse_y_up_edit",
                                      "mouse_y_down_edit"};

}  // namespace

// The order is part of the menu's layout: ShowRowMenu places its separators by index, so inserting
// an item here shifts the grouping. RunMenuItem also rejects any name that is not in this list.
const std::vector<const char*>& CMacroEditorPart::MenuItems() {
    static const std::vector<const char*> items = {
        "redio_previous_record_time",
        "redio_previous_constant_time",
        "redio_previous_ignore_time",
        "redio_later_record_time",
        "redio_later_constant_time",
        "redio_later_ignore_time",
        "macro_action_edit",
        "left_down",
        "left_up",
        "left_click",
        "middle_down",
        "middle_up",
        "middle_click",
        "right_down",
        "right_up",
        "right_click",
        "forward_down",
        "forward_up",
        "forward_click",
        "back_down",
        "back_up",
        "back_click",
    };
    return items;
}

// Returns what the control's CommitPendingEdit returns, and false when the control is gone.
// Callers ignore the result and use it only to land an edit still in progress before the rows
// change.
bool CMacroEditorPart::CommitPending() {
    return control_ && control_->CommitPendingEdit();
}

// ---- capture ----------------------------------------------------------------------------------

void CMacroEditorPart::StartCapture(CaptureMode mode, TimingRule rule) {
    // Refused while busy, while already recording, with no macro selected, or before the shown
    // macro's events arrived, so a recording never lands on rows that are not that macro's file.
    if (!control_ || busy_ || recorder_.Recording() || SelectedMacro() < 0 || !eventsLoaded_) {
        return;
    }
    // A delay edit still open is committed first, so the recording starts from the rows as the
    // user sees them.
    CommitPending();
    // Every mode except Append places events relative to the selected row, so those modes return
    // early without a selection.
    const bool needsRow = mode != CaptureMode::Append;
    if (needsRow && !recorder_.Selected()) {
        return;
    }
    // For constant timing, the fixed-time field is read through the recorder. When the recorder
    // returns a text, it is written back silently with the cursor at its end, so the field shows
    // the value the recording will use.
    if (rule == TimingRule::Constant) {
        if (auto* fixed = control_->Control<QLineEdit>("macro_fixed_time_edit")) {
            if (std::optional<std::string> shown =
                    recorder_.ReadConstantDelay(fixed->text().toStdString())) {
                SilentSetText(fixed, QString::fromStdString(*shown));
                fixed->setCursorPosition(static_cast<int>(fixed->text().size()));
            }
        }
    }
    // StartRecording may refuse; at this point nothing on screen or in the shared services has
    // changed yet.
    if (!recorder_.StartRecording(rule, mode)) {
        return;
    }
    control_->SetRecording(true);
    UpdateEnabled();
    // Locking the selection disables the device selector and every page's profile control while
    // events flow into this macro. EndCapture releases the lock.
    const EditorServices* s = context_.services;
    if (s && s->lockSelection) {
        s->lockSelection(true);
    }
    if (s && s->hook) {
        auto* stop = control_->Control<QAbstractButton>("macro_btn_stopredio");
        s->hook->SetActingWidget(stop);
        // If Install fails, EndCapture undoes what was set above: the recording state, the enabled
        // states, the acting widget and the selection lock. It then saves the macro.
        if (!s->hook->Install(static_cast<int>(mode), this, s->window)) {
            Trace("macro editor: the capture could not start");
            EndCapture();
        }
    }
}

// Uninstall is called only when the hook is active and its sink is this part. It ends through
// OnCaptureEnded and so through EndCapture. The direct EndCapture after it then returns at once,
// because recording has stopped. It still does the work when the hook belonged to no one or to
// another sink.
void CMacroEditorPart::StopCapture() {
    if (!recorder_.Recording()) {
        return;
    }
    const EditorServices* s = context_.services;
    if (s && s->hook && s->hook->Active() && s->hook->Sink() == this) {
        s->hook->Uninstall();  // ends through OnCaptureEnded
    }
    EndCapture();
}

// Reached from Uninstall, or when the hook itself ends the capture; EndCapture's guards make a
// second arrival harmless.
void CMacroEditorPart::OnCaptureEnded(CaptureMode /*mode*/) {
    EndCapture();
}

void CMacroEditorPart::EndCapture() {
    // endingCapture_ keeps a nested call, made while this one runs, from unlocking and saving a
    // second time.
    if (!recorder_.Recording() || endingCapture_) {
        return;
    }
    endingCapture_ = true;
    recorder_.StopRecording();
    if (control_) {
        control_->SetRecording(false);
    }
    UpdateEnabled();
    const EditorServices* s = context_.services;
    if (s && s->hook) {
        s->hook->SetActingWidget(nullptr);
    }
    if (s && s->lockSelection) {
        s->lockSelection(false);
    }
    // Every ended recording is saved, so the captured rows reach the device's thread even when the
    // capture failed to start.
    SaveMacro();
    endingCapture_ = false;
}

void CMacroEditorPart::OnCaptureKey(CaptureMode mode, std::uint32_t message,
                                    const KeyboardHookRecord& record) {
    // The row count and the selection from before the event let ShowChange tell an inserted row
    // from a row changed in place.
    const std::size_t before = recorder_.Rows().size();
    const std::optional<std::size_t> selected = recorder_.Selected();
    if (recorder_.OnKeyEvent(mode, message, record)) {
        ShowChange(before, selected);
    }
}

void CMacroEditorPart::OnCaptureMouse(CaptureMode mode, std::uint32_t message,
                                      const MouseHookRecord& record) {
    // The stop button's rectangle in the same global frame as the event's point.
    if (control_) {
        // The rectangle is recomputed on every mouse event, so it follows a moved window; a hidden
        // button gives none. Example: a button at global (500, 300), 80 by 24 pixels, gives {500,
        // 300, 580, 324}.
        if (QWidget* stop = control_->Control("macro_btn_stopredio"); stop && stop->isVisible()) {
            const QPoint topLeft = stop->mapToGlobal(QPoint(0, 0));
            recorder_.SetStopButtonRect(ScreenRect{topLeft.x(), topLeft.y(),
                                                   topLeft.x() + stop->width(),
                                                   topLeft.y() + stop->height()});
        } else {
            recorder_.SetStopButtonRect(std::nullopt);
        }
    }
    const std::size_t before = recorder_.Rows().size();
    const std::optional<std::size_t> selected = recorder_.Selected();
    if (recorder_.OnMouseEvent(mode, message, record)) {
        ShowChange(before, selected);
    }
}

// Picks the narrowest model update. If exactly one row was added and a row is selected, that one
// row is inserted. If the count is unchanged and a row was selected before, that row is refreshed.
// Any other case resets the whole model.
void CMacroEditorPart::ShowChange(std::size_t before, std::optional<std::size_t> selectedBefore) {
    if (!control_) {
        return;
    }
    MacroEventModel* model = control_->Model();
    const std::optional<std::size_t> selected = recorder_.Selected();
    const std::size_t now = recorder_.Rows().size();
    if (now == before + 1 && selected) {
        // In front of the selected row the old row moves down and stays selected.
        const bool inFront = recorder_.Capture() == CaptureMode::InsertBefore;
        // Example: with InsertBefore and the selection now at 5, the new row sits at 4 and the old
        // row moved to 5. In any other mode the new row is the selected one, so it is inserted at
        // 5.
        const std::size_t at = inFront ? *selected - 1 : *selected;
        model->RowsInserted(at, 1);
        if (at > 0) {
            model->RowChanged(at - 1);  // its delay is the pause up to the new event
        }
    } else if (now == before && selectedBefore) {
        model->RowChanged(*selectedBefore);
    } else {
        model->Reset();
    }
    control_->ShowSelectedRow(selected);
}

// ---- menu and inserts -------------------------------------------------------------------------

void CMacroEditorPart::ShowRowMenu(const QPoint& globalPos) {
    // No menu opens during recording, while busy, or without a selected macro.
    if (!control_ || recorder_.Recording() || SelectedMacro() < 0 || busy_) {
        return;
    }
    CommitPending();
    if (menu_) {
        // The menu is deleted on close, and menu_ is a QPointer, so it turns null once the old
        // menu is gone.
        menu_->close();  // a previous menu goes first
    }
    auto* menu = new QMenu(control_);
    menu->setObjectName(QStringLiteral("macro_action_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const CResourceManager& texts = CResourceManager::GetInstance();
    const auto& items = MenuItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Separators go before index 3 (between the previous and later groups), before 6 (the edit
        // item) and before 7 (the first button). After that they go before 10, 13, 16 and 19, so
        // each button's down, up and click items form one group.
        if (i == 3 || i == 6 || i == 7 || (i > 7 && (i - 7) % 3 == 0)) {
            menu->addSeparator();
        }
        const QString name = QString::fromLatin1(items[i]);
        QAction* action = menu->addAction(texts.Text(name));
        action->setObjectName(name);
        // connections_ is the context, so these lambdas, which capture this, are disconnected when
        // the part is destroyed.
        QObject::connect(action, &QAction::triggered, connections_.get(),
                         [this, name] { RunMenuItem(name); });
    }
    menu_ = menu;
    menu->popup(globalPos);
}

// Returns false only for a name not in MenuItems. A known name returns true even when the current
// state, such as recording or busy, makes it do nothing.
bool CMacroEditorPart::RunMenuItem(const QString& name) {
    const std::string item = name.toStdString();
    const auto& items = MenuItems();
    if (std::find_if(items.begin(), items.end(), [&](const char* n) { return item == n; }) ==
        items.end()) {
        return false;
    }
    if (recorder_.Recording() || SelectedMacro() < 0 || !eventsLoaded_ || busy_) {
        return true;
    }
    CommitPending();
    // The suffixes "constant_time" and "ignore_time" fix the rule. "record_time" follows the
    // macro_check_time box: Constant when it is checked, Record otherwise.
    auto timing = [&](const std::string& suffix) {
        if (suffix == "constant_time") {
            return TimingRule::Constant;
        }
        if (suffix == "ignore_time") {
            return TimingRule::Ignore;
        }
        auto* timed = control_ ? control_->Control<QCheckBox>("macro_check_time") : nullptr;
        return timed && timed->isChecked() ? TimingRule::Constant : TimingRule::Record;
    };
    static const std::string kPrevious = "redio_previous_";
    static const std::string kLater = "redio_later_";
    // Example: "redio_later_ignore_time" starts an InsertAfter capture with TimingRule::Ignore.
    if (item.starts_with(kPrevious)) {
        StartCapture(CaptureMode::InsertBefore, timing(item.substr(kPrevious.size())));
        return true;
    }
    if (item.starts_with(kLater)) {
        StartCapture(CaptureMode::InsertAfter, timing(item.substr(kLater.size())));
        return true;
    }
    if (item == "macro_action_edit") {
        // The edit item replaces the selected row by the next captured event, with its timing
        // ignored.
        StartCapture(CaptureMode::ReplaceSelected, TimingRule::Ignore);
        return true;
    }
    // Example: "back_up" matches the prefix "back_", so what is "up". The event inserted is
    // kMsgExtraDown + 1 with variant 1.
    for (const ButtonItem& b : kButtonItems) {
        const std::string prefix = std::string(b.prefix) + "_";
        if (!item.starts_with(prefix)) {
            continue;
        }
        const std::string what = item.substr(prefix.size());
        // The row count from before is kept because a click may add more than one row; AfterInsert
        // takes the difference.
        const std::size_t before = recorder_.Rows().size();
        bool inserted = false;
        if (what == "click") {
            inserted = recorder_.InsertMouseClick(b.downMessage, b.variant);
        } else {
            inserted = recorder_.InsertMouseEvent(
                what == "down" ? b.downMessage : b.downMessage + 1, b.variant);
        }
        if (inserted) {
            AfterInsert(before);
        }
        return true;
    }
    return true;
}

void CMacroEditorPart::InsertMove(int variant) {
    if (!control_ || SelectedMacro() < 0 || !eventsLoaded_ || variant < 0 || variant > 3) {
        return;
    }
    auto* edit = control_->Control<QLineEdit>(kMoveEdits[variant]);
    const std::string text = edit ? edit->text().toStdString() : std::string();
    // The distance is the leading number of the field's text, read with bounds 0 and 65535. A
    // missing field is read as empty text.
    const auto distance = static_cast<std::uint32_t>(ParseLeadingNumber(text, 0, 65535));
    const std::size_t before = recorder_.Rows().size();
    if (recorder_.InsertMouseEvent(kMsgMouseMove, variant, distance)) {
        AfterInsert(before);
    }
}

// Assumes the new rows end at the selected row. Example: a click adds 2 rows and the selection is
// now 6, so rows 5 and 6 are inserted. Without a selection, or when it lies too early for that
// count, the model is reset. The macro is saved either way.
void CMacroEditorPart::AfterInsert(std::size_t before) {
    const std::optional<std::size_t> selected = recorder_.Selected();
    const std::size_t count = recorder_.Rows().size() - before;
    if (control_) {
        if (selected && *selected + 1 >= count) {
            control_->Model()->RowsInserted(*selected + 1 - count, count);
        } else {
            control_->Model()->Reset();
        }
        control_->ShowSelectedRow(selected);
    }
    SaveMacro();
}

// ---- rows -------------------------------------------------------------------------------------

void CMacroEditorPart::RowOperation(bool (MacroRecorder::*op)()) {
    // op is a MacroRecorder member taking no arguments. A false return means nothing changed, so
    // there is no reset and no save.
    if (!eventsLoaded_ || SelectedMacro() < 0) {
        return;
    }
    if (!(recorder_.*op)()) {
        return;
    }
    if (control_) {
        // A row operation may move or remove rows anywhere, so the whole model is reset rather
        // than patched.
        control_->Model()->Reset();
        control_->ShowSelectedRow(recorder_.Selected());
    }
    SaveMacro();
}

// The recorder parses and checks the text. A rejected text changes nothing and saves nothing. A
// negative row is refused before the cast to size_t.
void CMacroEditorPart::CommitDelay(int row, const QString& text) {
    if (row < 0 || !eventsLoaded_ ||
        !recorder_.SetRowDelay(static_cast<std::size_t>(row), text.toStdString())) {
        return;
    }
    if (control_) {
        control_->Model()->RowChanged(static_cast<std::size_t>(row));
    }
    SaveMacro();
}

}  // namespace q417::ui
