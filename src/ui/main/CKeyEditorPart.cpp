/*
 * Binds a device page's key editor control to the key entries of a mouse or keyboard. Apply
 * compares each snapshot with cached copies and redraws only what changed, while Reconcile shows
 * the selected key's entry again once no save is waiting. Clicks on "key_N" buttons select a key.
 * Each edit in the control is built into an entry and sent by SubmitSave to the device's command
 * queue, and its answer comes back on the UI loop. savesInFlight_ counts the saves not yet
 * answered and holds Reconcile off until all return. RunApply marks the page busy and runs
 * ApplyKeyAssignments through DeviceApplyTarget; OnApplyDone clears the busy state and reports the
 * outcome.
 */
#include "ui/main/CKeyEditorPart.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "devices/CTavrenixKeyboardDevice.h"
#include "devices/CTavrenixMouseDevice.h"
#include "devices/KeyboardKeys.h"
#include "input/KeyListText.h"
#include "platform/Trace.h"
#include "ui/controls/CDeviceKeyButtonUI.h"
#include "ui/controls/CKeySetControlUI.h"
#include "ui/framework/CResourceManager.h"

namespace q417::ui {

namespace {

// Fixed geometry of the rows built in ListRow; the text width is also the width RenderMouseList
// elides each row's text to.
constexpr int kListRowHeight = 25;
constexpr int kListTitleWidth = 200;
constexpr int kListTextWidth = 180;

// Only the current and default codes are compared, through SameCode; any other fields of an entry
// are ignored, both for change detection and for Reconcile's decision to show the entry again.
bool SameEntry(const KeyAssignmentEntry& a, const KeyAssignmentEntry& b) {
    return a.current.SameCode(b.current) && a.defaults.SameCode(b.defaults);
}

// Order matters: the same entries in another order, or a different count, count as a change.
bool SameEntries(const std::vector<KeyAssignmentEntry>& a,
                 const std::vector<KeyAssignmentEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!SameEntry(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// The key's explicit length is passed because a string_view need not end in a null. The function
// is handed to RenderKeyText and the other renderers as their translator.
std::string TranslateKey(std::string_view key) {
    return CResourceManager::GetInstance()
        .Text(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())))
        .toStdString();
}

// An empty key gives an empty QString without a lookup, so a row with no title stays blank.
QString Text(std::string_view key) {
    return key.empty() ? QString() : QString::fromStdString(TranslateKey(key));
}

// A tooltip with a title line above its text.
void SetTip(QWidget* w, const QString& title, const QString& text) {
    // KeyButton can return null, so a missing widget is ignored here.
    if (!w) {
        return;
    }
    // The title is bold and HTML-escaped. Newlines in the text become <br> after escaping, e.g.
    // title "A" and text "x\ny" give "<b>A</b><br>x<br>y".
    QString tip;
    if (!title.isEmpty()) {
        tip = QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b>");
    }
    if (!text.isEmpty()) {
        if (!tip.isEmpty()) {
            tip += QStringLiteral("<br>");
        }
        tip += text.toHtmlEscaped().replace('\n', QStringLiteral("<br>"));
    }
    // Setting the tip only when it differs keeps repeated snapshots from resetting a tooltip the
    // user is reading.
    if (w->toolTip() != tip) {
        w->setToolTip(tip);
    }
}

// The apply action's view of a device: its own operations, with the page's ring fed while the
// long writes run.
class DeviceApplyTarget final : public KeyApplyTarget {
public:
    // Holds a reference only. It is built on the stack inside the apply job and does not outlive
    // that call.
    explicit DeviceApplyTarget(CTavrenixUSBDevice& device) : device_(device) {}
    std::vector<int> CollectUsedMacros() override { return device_.CollectUsedMacros(); }
    int WriteMacros(const std::vector<int>& usedMacros) override {
        return device_.WriteMacros(usedMacros);
    }
    int WriteCurrentKeyTable(int profileIndex) override {
        return device_.WriteCurrentKeyTable(profileIndex);
    }

private:
    CTavrenixUSBDevice& device_;
};

// A swing or wheel chosen afresh starts at one step in the first direction, so choosing the
// function alone already gives the key a code.
void StartSwingFunction(KeyEditorControls& c) {
    // A negative (unset) direction becomes 0, an empty delay or speed becomes "0", and a count
    // that is empty or "0" becomes "1". For example, direction -1 with all texts empty gives
    // direction 0, count "1", delay "0", speed "0". Values already typed are kept.
    auto start = [](int& direction, std::string& count, std::string& delay, std::string& speed) {
        if (direction < 0) {
            direction = 0;
        }
        for (std::string* text : {&delay, &speed}) {
            if (text->empty()) {
                *text = "0";
            }
        }
        if (count.empty() || count == "0") {
            count = "1";
        }
    };
    // Every other function leaves the controls as they are.
    if (c.function == static_cast<int>(KeyFunction::HorizontalSwing)) {
        start(c.swingDirection, c.swingCount, c.swingDelay, c.swingSpeed);
    } else if (c.function == static_cast<int>(KeyFunction::VerticalSwing)) {
        start(c.wheelDirection, c.wheelCount, c.wheelDelay, c.wheelSpeed);
    }
}

}  // namespace

// The two casts leave mouse_ or keyboard_ set only when the device is of that type; if neither is,
// SubmitSave sends nothing. The widgets are found by object name and any of them may be missing,
// so every method checks them.
CKeyEditorPart::CKeyEditorPart(EditorPartContext context)
    : context_(std::move(context)),
      mouse_(std::dynamic_pointer_cast<CTavrenixMouseDevice>(context_.device)),
      keyboard_(std::dynamic_pointer_cast<CTavrenixKeyboardDevice>(context_.device)) {
    if (context_.page) {
        control_ = context_.page->findChild<CKeySetControlUI*>(QStringLiteral("KeySetControlItem"));
        list_ = context_.page->findChild<QWidget*>(QStringLiteral("device_setkeyinfo_list"));
        // The mouse's key page holds the editor and the key list; a keyboard's sits in the
        // page's own stack, which shows it.
        panel_ = context_.page->findChild<QWidget*>(QStringLiteral("mouse_key_page"));
    }
    // The buttons start disabled because nothing has been edited yet.
    if (control_) {
        control_->SetDeviceKind(context_.kind);
        control_->SetButtonsEnabled(false);
    }
}

CKeySetControlUI* CKeyEditorPart::Control() const {
    return control_;
}

// Command callbacks check both the weak pointer and this flag, so an answer that arrives after
// destruction never touches the part. The hook forgets this sink so no capture event reaches it
// either.
CKeyEditorPart::~CKeyEditorPart() {
    *alive_ = false;
    if (context_.services && context_.services->hook) {
        context_.services->hook->Forget(this);
    }
}

// --- The device's state ----------------------------------------------------------------------

void CKeyEditorPart::Apply(const DeviceSnapshot& snapshot) {
    // When a snapshot has both, the mouse's keys are used.
    const std::vector<KeyAssignmentEntry>* keys = nullptr;
    const std::vector<std::string>* names = nullptr;
    if (snapshot.mouse) {
        keys = &snapshot.mouse->keys;
        names = &snapshot.mouse->macroNames;
    } else if (snapshot.keyboard) {
        keys = &snapshot.keyboard->keys;
        names = &snapshot.keyboard->macroNames;
    }
    if (keys == nullptr || !control_) {
        return;
    }
    // The mouse sends its state every second: nothing is touched unless something changed.
    const bool keysChanged = !haveSnapshot_ || !SameEntries(*keys, snapshotKeys_);
    const bool namesChanged = !haveSnapshot_ || *names != macroNames_;
    const bool profileChanged = !haveSnapshot_ || snapshot.profileId != profileId_;
    const bool logoChanged = !haveSnapshot_ || snapshot.light.effect != logoEffect_ ||
                             snapshot.effectNames != effectNames_ ||
                             snapshot.userEffectNames != userEffectNames_;
    haveSnapshot_ = true;
    // keys_ is replaced only when the snapshot itself differs from the last one. A repeated
    // snapshot that still holds the old code therefore leaves a save already answered in
    // OnSaveDone on screen.
    if (keysChanged) {
        snapshotKeys_ = *keys;
        keys_ = *keys;
    }
    if (namesChanged) {
        macroNames_ = *names;
        control_->SetMacroNames(macroNames_);
    }
    // Always kept current, because SubmitSave stamps each save with it.
    profileId_ = snapshot.profileId;
    if (keysChanged || namesChanged) {
        RenderKeyList();
    }
    // Only the mouse page has a logo tooltip.
    if (logoChanged && context_.kind == KeyDeviceKind::Mouse) {
        logoEffect_ = snapshot.light.effect;
        effectNames_ = snapshot.effectNames;
        userEffectNames_ = snapshot.userEffectNames;
        RenderLogo();
    }
    if (keysChanged || namesChanged || profileChanged) {
        // The macro combo was refilled (nothing selected), or the key's code changed under the
        // editor (a macro deleted, another profile): the editor shows the key's code as it is now.
        reshowPending_ = reshowPending_ || namesChanged || profileChanged;
        Reconcile(false);
    }
}

void CKeyEditorPart::Reconcile(bool force) {
    // While any save is unanswered, keys_ may lag the editor, so nothing is shown; reshowPending_
    // is kept for the call from the last OnSaveDone.
    if (savesInFlight_ > 0 || !control_ || selectedKey_ < 0) {
        return;
    }
    force = force || reshowPending_;
    reshowPending_ = false;
    const auto key = static_cast<std::size_t>(selectedKey_);
    // The profile has fewer keys now, so nothing stays selected and the editor is hidden.
    if (key >= keys_.size()) {
        // The profile has fewer keys now: nothing is selected.
        selectedKey_ = -1;
        control_->Editor().Controls().editorVisible = false;
        control_->ShowState();
        return;
    }
    // An unchanged entry leaves the editor's controls as the user set them.
    if (!force && SameEntry(keys_[key], control_->Editor().Entry())) {
        return;
    }
    control_->Editor().SetAssignment(keys_[key]);
    control_->ShowState();
}

// --- Notifications ---------------------------------------------------------------------------

bool CKeyEditorPart::Handle(TNotifyUI& msg) {
    QWidget* sender = msg.pSender;
    if (!control_ || !sender) {
        return false;
    }
    const QString name = msg.SenderName();
    // Only a canonical number counts: "key_7" selects key 7, while "key_07" and "key_3a" fail the
    // round-trip check and fall through to the ancestor test.
    if (name.startsWith(QLatin1String("key_")) && msg.Is(notify::kClick)) {
        bool ok = false;
        const int n = name.mid(4).toInt(&ok);
        if (ok && n >= 0 && name.mid(4) == QString::number(n)) {
            // While hidden, false lets another part take the click.
            if (!shown_) {
                return false;
            }
            if (!busy_) {
                ClickKey(n);
            }
            return true;
        }
    }
    // Messages from widgets outside the editor control belong to someone else.
    if (!control_->isAncestorOf(sender)) {
        return false;
    }
    // During a busy state or an apply, editor messages are swallowed so nothing is edited
    // mid-write.
    if (busy_ || applying_) {
        return true;
    }
    HandleControl(msg, name);
    return true;
}

bool CKeyEditorPart::HandleControl(TNotifyUI& msg, const QString& name) {
    KeyAssignmentEditor& editor = control_->Editor();
    const bool keySelected = selectedKey_ >= 0;
    if (msg.Is(notify::kClick)) {
        // Save only acts with a selected key; the buttons are enabled afterwards so the apply
        // stays offered.
        if (name == QLatin1String("key_butt_keysave")) {
            if (keySelected) {
                Save();
                control_->SetButtonsEnabled(true);
            }
        } else if (name == QLatin1String("key_butt_keydefalut")) {
            if (!keySelected) {
                return true;
            }
            editor.ShowDefault();
            control_->ShowState();
            control_->SetButtonsEnabled(true);
            if (context_.kind == KeyDeviceKind::Keyboard) {
                // A keyboard's default button also writes it to the keyboard.
                Save();
                RunApply();
            }
        } else if (name == QLatin1String("key_butt_keycancel")) {
            // Cancel shows the stored entry again and disables the buttons without sending any
            // save.
            editor.ShowCurrent();
            control_->ShowState();
            control_->SetButtonsEnabled(false);
        } else if (name == QLatin1String("key_butt_prosave")) {
            RunApply();
        }
        return true;
    }
    // Every message below edits the selected key.
    if (!keySelected) {
        return true;
    }
    if (msg.Is(notify::kSelectChanged)) {
        const int k = CKeySetControlUI::ModifierOptionOf(name);
        if (k >= 0) {
            editor.SelectModifier(k);
            control_->ShowState();
            Save();
        }
        return true;
    }
    if (msg.Is(notify::kItemSelect)) {
        if (name == QLatin1String("keyset_function_combo")) {
            // Typed numbers are committed first, so the function just chosen is read from
            // up-to-date controls before StartSwingFunction fills in its starting values.
            control_->CommitEdits();
            editor.SelectFunction(editor.Controls().function);
            StartSwingFunction(editor.Controls());
            control_->ShowState();
        } else if (name == QLatin1String("keyset_macro_over_combo")) {
            editor.SelectRepeatMode(msg.wParam);
            control_->ShowState();
        }
        // Every item selection saves, whichever combo sent it.
        Save();
        return true;
    }
    CKeySetControlUI::Field field{};
    // Number fields save when they lose focus or get Return.
    if ((msg.Is(notify::kKillFocus) || msg.Is(notify::kReturn)) &&
        CKeySetControlUI::FieldOf(name, &field)) {
        Save();
        return true;
    }
    if (name == QLatin1String("keyset_keyboard_text_edit")) {
        const EditorServices* services = context_.services;
        // A single-key capture hook is installed only while the page is shown. capturing_ records
        // whether it was installed, so EndCapture uninstalls only what this part set up.
        if (msg.Is(notify::kSetFocus) && services && services->hook && shown_) {
            capturing_ = services->hook->Install(static_cast<int>(CaptureMode::KeySingle), this,
                                                 services->window);
        } else if (msg.Is(notify::kKillFocus)) {
            EndCapture();
        }
    }
    return true;
}

// --- Keys ------------------------------------------------------------------------------------

void CKeyEditorPart::ClickKey(int n) {
    // Numbers typed for the previous key are saved before the selection moves.
    CommitPending();
    if (context_.kind == KeyDeviceKind::Mouse && static_cast<std::size_t>(n) < keys_.size() &&
        IsOnlyLeftButton(keys_, static_cast<std::size_t>(n))) {
        // The mouse always keeps a left button.
        if (context_.services && context_.services->ask) {
            // The refusal only shows a message, and the selection stays as it was.
            context_.services->ask(
                QString::fromLatin1(kMessageLastLeftButton.data(), kMessageLastLeftButton.size()),
                false);
        }
        return;
    }
    SelectKey(n);
}

void CKeyEditorPart::SelectKey(int n) {
    // Out-of-range numbers are ignored, so a key button the profile lacks selects nothing.
    if (n < 0 || static_cast<std::size_t>(n) >= keys_.size()) {
        return;
    }
    // The chosen key and every key edited since the last apply carry the changed mark; one
    // edited back to its default loses it when another key is chosen.
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        CDeviceKeyButtonUI* b = KeyButton(static_cast<int>(k));
        if (!b) {
            continue;
        }
        if (static_cast<int>(k) == n) {
            b->SetChangedMark(true);
            b->SetOwnerFlag(true);
        } else if (b->GetOwnerFlag() && !keys_[k].Changed()) {
            b->SetChangedMark(false);
            b->SetOwnerFlag(false);
        }
    }
    // Capture ends before the switch, so a pressed key is never stored on the newly selected key.
    EndCapture();
    selectedKey_ = n;
    // SetAssignment below already shows the current entry, so a pending reshow is dropped.
    reshowPending_ = false;
    KeyAssignmentEditor& editor = control_->Editor();
    editor.ResetParameters();
    editor.SetAssignment(keys_[static_cast<std::size_t>(n)]);
    control_->ShowState();
}

void CKeyEditorPart::CommitPending() {
    if (!control_ || selectedKey_ < 0) {
        return;
    }
    // A copy is taken, because the reference would show the committed values too.
    const KeyEditorControls before = control_->Editor().Controls();
    control_->CommitEdits();
    const KeyEditorControls& after = control_->Editor().Controls();
    const bool typed =
        before.swingCount != after.swingCount || before.swingDelay != after.swingDelay ||
        before.swingSpeed != after.swingSpeed || before.wheelCount != after.wheelCount ||
        before.wheelDelay != after.wheelDelay || before.wheelSpeed != after.wheelSpeed ||
        before.fireInterval != after.fireInterval || before.fireCount != after.fireCount ||
        before.macroCycleCount != after.macroCycleCount;
    // Only a change in one of the nine typed fields sends a save; committing unchanged text sends
    // nothing.
    if (typed) {
        Save();
    }
}

void CKeyEditorPart::Save() {
    if (!control_ || selectedKey_ < 0) {
        return;
    }
    control_->CommitEdits();
    // The entry is built from the controls after the commit, so it includes text typed up to now.
    const KeyAssignmentEntry entry = control_->Editor().BuildAssignment();
    control_->ShowState();
    control_->SetButtonsEnabled(true);
    SubmitSave(entry);
}

void CKeyEditorPart::SubmitSave(const KeyAssignmentEntry& entry) {
    if ((!mouse_ && !keyboard_) || !context_.loop || selectedKey_ < 0) {
        return;
    }
    // Key index and profile are captured by value at submit time, so a later selection or profile
    // change does not alter this save.
    const auto key = static_cast<std::size_t>(selectedKey_);
    CTavrenixMouseDevice* mouse = mouse_.get();
    CTavrenixKeyboardDevice* keyboard = keyboard_.get();
    CTavrenixUSBDevice* device = context_.device.get();
    const std::string profile = profileId_;
    std::weak_ptr<bool> alive = alive_;
    // Counted before submitting so a quick answer cannot bring the count below zero; it is undone
    // when the job is not queued.
    ++savesInFlight_;
    const bool queued = device->Commands().Submit(
        [=](CommandContext&) {
            // Built against the profile the page showed: a switch since then refuses it.
            if (device->ProfileId() != profile) {
                return SaveOutcome::Refused;
            }
            const std::optional<SaveResult> r = mouse != nullptr
                                                    ? mouse->StoreKeyAssignment(key, entry)
                                                    : keyboard->StoreKeyAssignment(key, entry);
            // No result from the store counts as a refusal.
            if (!r) {
                return SaveOutcome::Refused;
            }
            return *r == SaveResult::Failed      ? SaveOutcome::Failed
                   : *r == SaveResult::NoKeyList ? SaveOutcome::NoKeyList
                                                 : SaveOutcome::Stored;
        },
        *context_.loop,
        [this, alive, key, entry](std::optional<SaveOutcome> outcome) {
            // The callback captures this, so the weak flag is checked before it is used.
            if (!alive.lock() || !*alive.lock()) {
                return;
            }
            OnSaveDone(key, entry, outcome);
        });
    // A job that was not queued gets no callback, so its count is taken back here.
    if (!queued) {
        --savesInFlight_;
    }
}

void CKeyEditorPart::OnSaveDone(std::size_t key, const KeyAssignmentEntry& entry,
                                std::optional<SaveOutcome> outcome) {
    // Each answered save brings the count down, and a missing answer (nullopt) counts as answered
    // too.
    --savesInFlight_;
    // keys_ holds the stored entry at once, so Reconcile compares against it before the device's
    // snapshot catches up.
    if (outcome == SaveOutcome::Stored && key < keys_.size()) {
        // The device holds it now; its snapshot says so too, and may come a little later.
        keys_[key] = entry;
    }
    // NoKeyList, Failed, Refused and no answer all count as not stored.
    if (!outcome || *outcome != SaveOutcome::Stored) {
        Trace("key editor: key " + std::to_string(key) + " not saved");
        // What the device holds is shown again (when that key is still the one shown).
        if (static_cast<int>(key) == selectedKey_) {
            reshowPending_ = true;
        }
    }
    // With two saves in flight, the first answer leaves the count at 1 and Reconcile returns; the
    // second brings it to 0 and Reconcile runs.
    Reconcile(false);
}

// --- Capture ---------------------------------------------------------------------------------

void CKeyEditorPart::OnCaptureKey(CaptureMode /*mode*/, std::uint32_t message,
                                  const KeyboardHookRecord& record) {
    // Only presses choose the key: a shortcut typed the usual way (Alt down, A down, A up, Alt
    // up) stores Alt+A whichever key is released first.
    if (message != kMsgKeyDown && message != kMsgSysKeyDown) {
        return;
    }
    // Scan codes above 0xFF are dropped because the next call narrows the code to one byte.
    if (!control_ || selectedKey_ < 0 || busy_ || applying_ || record.scanCode > 0xFF) {
        return;
    }
    const std::optional<KeyAssignmentEntry> entry =
        control_->Editor().CaptureKey(static_cast<std::uint8_t>(record.scanCode), record.flags);
    // When CaptureKey returns no entry, nothing is saved.
    if (!entry) {
        return;
    }
    control_->ShowState();
    // The captured entry is sent directly, without rebuilding it from the controls through Save.
    SubmitSave(*entry);
    control_->SetButtonsEnabled(true);
}

// Mouse events are ignored by this part.
void CKeyEditorPart::OnCaptureMouse(CaptureMode /*mode*/, std::uint32_t /*message*/,
                                    const MouseHookRecord& /*record*/) {}

void CKeyEditorPart::OnCaptureEnded(CaptureMode /*mode*/) {
    // The hook ended on its own, so EndCapture will not uninstall it again.
    capturing_ = false;
}

void CKeyEditorPart::EndCapture() {
    // Uninstalls only a hook this part installed.
    if (capturing_ && context_.services && context_.services->hook) {
        context_.services->hook->Uninstall();
    }
    capturing_ = false;
}

// --- Apply -----------------------------------------------------------------------------------

void CKeyEditorPart::RunApply() {
    // Pending numbers are saved first, so their save is submitted before the apply job.
    CommitPending();
    // A second apply while one runs is ignored.
    if (applying_ || !context_.device || !context_.loop) {
        return;
    }
    EndCapture();
    applying_ = true;
    // The busy state set here is cleared in OnApplyDone on every path.
    if (context_.setBusy) {
        context_.setBusy(true);
    }
    CTavrenixUSBDevice* device = context_.device.get();
    // Without a factory, an empty ChunkProgress is passed.
    ChunkProgress progress = context_.makeProgress ? context_.makeProgress() : ChunkProgress{};
    std::weak_ptr<bool> alive = alive_;
    const bool queued = device->Commands().Submit(
        [device, progress](CommandContext&) {
            // The device folder may have moved with a profile switch; the library is read afresh.
            device->ReloadNameLists();
            // The page's ring follows the frames; the window keeps that ring on the device for all
            // its long writes, so it stays in place afterwards.
            device->SetTransferProgress(progress);
            DeviceApplyTarget target(*device);
            KeyApplyResult result = ApplyKeyAssignments(target);
            if (result.outcome == KeyApplyOutcome::Written) {
                // The panel is refreshed only after a complete write.
                device->RefreshPanel();
            }
            return result;
        },
        *context_.loop,
        [this, alive](std::optional<KeyApplyResult> result) {
            if (!alive.lock() || !*alive.lock()) {
                return;
            }
            OnApplyDone(std::move(result));
        });
    if (!queued) {
        // A job that was not queued is handled as a failed apply, so the busy state is cleared and
        // the user is told.
        OnApplyDone(std::nullopt);
    }
}

void CKeyEditorPart::OnApplyDone(std::optional<KeyApplyResult> result) {
    applying_ = false;
    if (context_.setBusy) {
        context_.setBusy(false);
    }
    const EditorServices* services = context_.services;
    // After a complete write, the marks follow the entries again and the apply buttons are
    // disabled.
    if (result && result->outcome == KeyApplyOutcome::Written) {
        ShowMarksAfterApply();
        if (control_) {
            control_->SetButtonsEnabled(false);
        }
        return;
    }
    // Nothing was written, or not all of it: the apply button stays, and the user is told.
    if (control_) {
        control_->SetButtonsEnabled(true);
    }
    if (!services) {
        return;
    }
    // Too large a macro set shows the translated message with the result's count filled in.
    if (result && result->outcome == KeyApplyOutcome::TooLarge) {
        if (services->showText) {
            const QString format = CResourceManager::GetInstance().Text(
                QString::fromLatin1(kMessageMacrosTooLarge.data(), kMessageMacrosTooLarge.size()));
            services->showText(
                QString::fromStdString(FormatCountMessage(format.toStdString(), result->count)));
        }
        return;
    }
    // Any other outcome, including no answer, shows the no-device message.
    if (services->ask) {
        services->ask(QString::fromLatin1(kMessageNoDevice.data(), kMessageNoDevice.size()), false);
    }
}

void CKeyEditorPart::ShowMarksAfterApply() {
    // For each key, the changed mark now follows its entry, and the unset mark and the owner flag
    // are cleared.
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        if (CDeviceKeyButtonUI* b = KeyButton(static_cast<int>(k))) {
            b->SetChangedMark(keys_[k].Changed());
            b->SetUnsetMark(false);
            b->SetOwnerFlag(false);
        }
    }
}

// --- Showing, busy ---------------------------------------------------------------------------

void CKeyEditorPart::SetShown(bool shown) {
    if (!shown) {
        EndCapture();
        // Typed numbers are committed only when the part was shown, so hiding an already hidden
        // part sends no save.
        if (shown_) {
            CommitPending();
        }
    }
    shown_ = shown;
    if (shown && control_) {
        // The part renders the picture's tips from the start; its editor's content waits for
        // the first time the user opens the tab.
        control_->EnsureContent();
    }
    if (panel_) {
        panel_->setVisible(shown);
    }
}

void CKeyEditorPart::SetBusy(bool busy) {
    // Busy ends any capture and disables the whole control until it is cleared.
    busy_ = busy;
    if (busy) {
        EndCapture();
    }
    if (control_) {
        control_->setEnabled(!busy);
    }
}

// --- Key list and tooltips -------------------------------------------------------------------

CDeviceKeyButtonUI* CKeyEditorPart::KeyButton(int n) {
    // Negative numbers, or no page, give null.
    if (n < 0 || !context_.page) {
        return nullptr;
    }
    const auto i = static_cast<std::size_t>(n);
    // The cache grows to n+1 on demand. A QPointer becomes null when its button is deleted, so
    // that slot is looked up again by "key_N".
    if (i >= buttons_.size()) {
        buttons_.resize(i + 1);
    }
    if (!buttons_[i]) {
        buttons_[i] = context_.page->findChild<CDeviceKeyButtonUI*>(QStringLiteral("key_") +
                                                                    QString::number(n));
    }
    return buttons_[i];
}

void CKeyEditorPart::RenderKeyList() {
    // The mouse gets both list and tooltips; a keyboard has no list, only tooltips and marks.
    if (context_.kind == KeyDeviceKind::Mouse) {
        RenderMouseList();
    } else {
        RenderKeyboardTips();
    }
}

QWidget* CKeyEditorPart::ListRow(int n) {
    auto* box = list_ ? qobject_cast<QVBoxLayout*>(list_->layout()) : nullptr;
    if (!box) {
        return nullptr;
    }
    // The stretch is added once, before the first row, so the rows stay packed at the top.
    if (rows_.empty()) {
        box->addStretch(1);
    }
    // Rows are created up to n, each named and inserted by its own index. New rows start hidden
    // and disabled until RenderMouseList shows them.
    while (rows_.size() <= static_cast<std::size_t>(n)) {
        auto* row = new QWidget(list_);
        row->setObjectName(QStringLiteral("device_setkeyinfo_row_") +
                           QString::number(rows_.size()));
        row->setFixedHeight(kListRowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto* title = new QLabel(row);
        title->setObjectName(QStringLiteral("keyinfo_title"));
        title->setFixedWidth(kListTitleWidth);
        title->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
        auto* text = new QLabel(row);
        text->setObjectName(QStringLiteral("keyinfo_text"));
        text->setFixedWidth(kListTextWidth);
        text->setStyleSheet(QStringLiteral("color: #0099FF;"));
        line->addWidget(title);
        line->addWidget(text);
        line->addStretch(1);
        row->hide();
        row->setEnabled(false);
        box->insertWidget(static_cast<int>(rows_.size()), row);
        rows_.emplace_back(row);
    }
    return rows_[static_cast<std::size_t>(n)];
}

void CKeyEditorPart::RenderMouseList() {
    const std::vector<KeyListRow> rows = MouseKeyListRows(keys_, macroNames_);
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const QString title = Text(rows[n].titleKey);
        const QString text = QString::fromStdString(RenderKeyText(rows[n].text, TranslateKey));
        CDeviceKeyButtonUI* button = KeyButton(static_cast<int>(n));
        SetTip(button, title, text);
        QWidget* row = ListRow(static_cast<int>(n));
        if (!row) {
            continue;
        }
        if (auto* t = row->findChild<QLabel*>(QStringLiteral("keyinfo_title"))) {
            t->setText(title);
        }
        if (auto* l = row->findChild<QLabel*>(QStringLiteral("keyinfo_text"))) {
            // Too long a text ends in an ellipsis; the whole text is the tooltip.
            l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, kListTextWidth));
            l->setToolTip(text);
        }
        // A row shows only when its key button exists and is not hidden.
        row->setVisible(button != nullptr && !button->isHidden());
    }
    // Rows beyond the current count are hidden, not deleted, for reuse.
    for (std::size_t n = rows.size(); n < rows_.size(); ++n) {
        if (rows_[n]) {
            rows_[n]->hide();
        }
    }
}

void CKeyEditorPart::RenderKeyboardTips() {
    const auto& defaults = KeyboardKeyDefaults();
    // Bounded by both the key entries and the defaults table.
    for (std::size_t n = 0; n < keys_.size() && n < defaults.size(); ++n) {
        CDeviceKeyButtonUI* button = KeyButton(static_cast<int>(n));
        if (!button) {
            continue;
        }
        // The default assignment is built from the defaults table, with the key's index as its
        // number.
        const KeyAssignment factory{static_cast<std::uint16_t>(n), defaults[n].type,
                                    defaults[n].param1, defaults[n].param2, 0};
        const KeyboardKeyTip tip = DescribeKeyboardKey(factory, keys_[n].current, macroNames_);
        const std::string title = tip.titleKey.empty() ? std::string() : TranslateKey(tip.titleKey);
        const std::string function = RenderKeyText(tip.function, TranslateKey);
        SetTip(button, QString::fromStdString(title),
               QString::fromStdString(KeyboardTooltipText(tip, TranslateKey)));
        // A key edited since the last apply keeps its mark until then.
        button->SetChangedMark(KeyboardKeyChangedMark(title, function) || button->GetOwnerFlag());
    }
}

void CKeyEditorPart::RenderLogo() {
    if (!context_.page) {
        return;
    }
    auto* logo = context_.page->findChild<QWidget*>(QStringLiteral("logo"));
    if (!logo) {
        return;
    }
    // Built from the cached effect and names that Apply refreshes when they change.
    const LogoTooltip tip = MouseLogoTooltip(logoEffect_, effectNames_, userEffectNames_);
    SetTip(logo, QString::fromStdString(tip.title),
           QString::fromStdString(RenderText(tip.parts, TranslateKey, "")));
}

}  // namespace q417::ui
