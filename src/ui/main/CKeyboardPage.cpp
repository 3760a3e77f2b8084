/*
 * Drives the keyboard's device page. Apply copies each snapshot's keyboard view into the settings
 * controls, the custom colour bar and the light summary. Handle routes the page's notifications
 * first to the light editor, then to the key and macro editor parts, then to the settings boxes,
 * colour buttons, repeat slider, custom group combo and band selection. Every edit becomes a keyed
 * closure that Submit passes to the base's SubmitEdit. Key paints are tinted on the picture at
 * once and gathered in pendingPaints_, with one "paint" write at a time, and OnEditDone sends what
 * gathered meanwhile.
 */
#include "ui/main/CKeyboardPage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QWidget>
#include <algorithm>

#include "devices/KeyboardPageRules.h"
#include "devices/LightEditApply.h"
#include "transport/CommandResult.h"
#include "ui/controls/CDeviceKeyButtonUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/IndexedName.h"
#include "ui/framework/Silent.h"
#include "ui/main/CKeyEditorPart.h"
#include "ui/main/CMacroEditorPart.h"

namespace q417::ui {

namespace {

// Tab number that SelectPage maps to the settings page; kKeysTab and kMacrosTab pick the key and
// macro pages, and any other number picks the light page.
constexpr int kSystemPageTab = 4;
// Bounds every key index on this page: clicks and paints outside 0..kKeyCount-1 are ignored, and
// the band selection scans exactly this many spots.
constexpr int kKeyCount = static_cast<int>(KeyboardSnapshot::kLogicalKeys);

// Narrows each 0–255 channel of the Qt colour to a byte. It runs when a swatch colour is chosen
// and before each all-keys write.
void SetPicker(CTavrenixKeyboardDevice& keyboard, const QColor& c) {
    keyboard.SetPickerColour(static_cast<std::uint8_t>(c.red()),
                             static_cast<std::uint8_t>(c.green()),
                             static_cast<std::uint8_t>(c.blue()));
}

// Builds a widget name from a prefix and a number, e.g. Indexed("polling_rate_option_", 2) gives
// "polling_rate_option_2".
QString Indexed(const char* prefix, int n) {
    return QString::fromLatin1(prefix) + QString::number(n);
}

// The flags the settings page shows as check boxes, and where an edit puts each.
struct FlagSetting {
    const char* name;
    // Member of the settings edit that HandleSelect sets to the box's new state, leaving the
    // edit's other optional fields empty.
    std::optional<bool> CTavrenixKeyboardDevice::SettingsEdit::*field;
    // Member of the page view that ApplySettings reads to check or clear the box.
    bool KeyboardPageView::*shown;
};
// ApplySettings and HandleSelect both loop over this table, matching each box by its object name.
constexpr FlagSetting kFlagSettings[] = {
    {"6flag_option", &CTavrenixKeyboardDevice::SettingsEdit::sixKey, &KeyboardPageView::sixKey},
    {"wflag_option", &CTavrenixKeyboardDevice::SettingsEdit::wLock, &KeyboardPageView::wLock},
    {"winlockflag_option", &CTavrenixKeyboardDevice::SettingsEdit::winLock,
     &KeyboardPageView::winLock},
};

}  // namespace

// Passes the base the widget names and the key count it uses for the key picture. It then primes
// the controls before any snapshot arrives: the slider range, the swatch in the default white
// picker colour, the delay label for option 0, and the light page.
CKeyboardPage::CKeyboardPage(int entry, QWidget* page,
                             std::shared_ptr<CTavrenixKeyboardDevice> device, EventLoop& uiLoop,
                             QObject* parent)
    : CDevicePageBase(entry, page, device, uiLoop,
                      DevicePageLook{"keyboard_device_key_light", "key_", kKeyCount,
                                     "keyboard_write_pending", "keyboard_write_failed"},
                      parent),
      device_(std::move(device)) {
    // The range matches the clamp that Handle applies to repeat values, 0..kKeyboardRepeatMax.
    SilentSetRange(Find<QSlider>("repeat_rate_slider"), 0, kKeyboardRepeatMax);
    if (auto* swatch = Find<QAbstractButton>("custom_picker_color_btn")) {
        swatch->setStyleSheet(SwatchStyleSheet(swatch, picker_));
    }
    if (auto* test = Find<QLineEdit>("repeat_input_richedit")) {
        test->setPlaceholderText(CResourceManager::GetInstance().Text("Repeat_input_text"));
    }
    ShowDelayLabel(0);
    // AddEditorPart returns the part's slot. keys_ keeps it for EditorPart, ShowEditorPart and the
    // accessors.
    keys_ = AddEditorPart<CKeyEditorPart>(KeyDeviceKind::Keyboard);
    // Made at once: it draws the picture's key tips and the key list whatever tab is shown (its
    // editor's content still waits for the tab).
    EditorPart(keys_);
    macros_ = AddEditorPart<CMacroEditorPart>(KeyDeviceKind::Keyboard);
    // Shows the light page and checks its tab before any snapshot, so shownPage_ and the tab
    // checks agree from the start.
    ShowSettingsPage(kLightPage);
    // haveView_ is still false here, so the custom bar starts hidden and disabled, and the hint
    // gets the non-custom text.
    ApplyCustomBar();
}

CKeyboardPage::~CKeyboardPage() = default;

CKeyEditorPart* CKeyboardPage::KeyEditor() const {
    // The cast relies on slot keys_ having been filled by AddEditorPart<CKeyEditorPart> in the
    // constructor.
    return static_cast<CKeyEditorPart*>(EditorPart(keys_));
}

CMacroEditorPart* CKeyboardPage::MacroEditor() const {
    return static_cast<CMacroEditorPart*>(EditorPart(macros_));
}

// --- Showing the keyboard's state ------------------------------------------------------------

void CKeyboardPage::Apply(const DeviceSnapshot& snapshot) {
    // A snapshot without keyboard state is only stored. Synchronised stays false and the controls
    // keep what they last showed.
    if (!snapshot.keyboard) {
        snapshot_ = snapshot;
        return;
    }
    // view_ outlives this call: ApplySettings, InCustomEffect and SetBusy read it later.
    view_ = snapshot.keyboard->page;
    haveView_ = true;
    TakeSnapshot(snapshot, snapshot.keyboard->writePending);
    ApplyLightEditor(snapshot);
    ApplyEditorParts(snapshot);
    ApplySettings();
    ApplyCustomBar();
    if (auto* summary = Find<QLabel>("light_summary_label")) {
        summary->setText(LightSummaryText(snapshot));
    }
}

void CKeyboardPage::ApplySettings() {
    // A slider being dragged keeps the user's position; otherwise a snapshot taken before the
    // drag's write would pull the handle back.
    if (auto* slider = Find<QSlider>("repeat_rate_slider"); slider && !slider->isSliderDown()) {
        SilentSetValue(slider, view_.repeat);
    }
    // Only the delay box whose index equals delayOption ends checked. An out-of-range option
    // leaves all of them clear.
    for (int n = 0; n < kKeyboardDelayOptions; ++n) {
        SilentSetChecked(Find<QAbstractButton>(Indexed("repeat_delay_check_", n)),
                         n == view_.delayOption);
    }
    ShowDelayLabel(view_.delayOption);
    for (int n = 0; n < kKeyboardPollingOptions; ++n) {
        SilentSetChecked(Find<QAbstractButton>(Indexed("polling_rate_option_", n)),
                         n == view_.pollingOption);
    }
    for (const FlagSetting& f : kFlagSettings) {
        SilentSetChecked(Find<QAbstractButton>(f.name), view_.*(f.shown));
    }
    // The Fn key's spot is found by its indexed name (key_ followed by kKeyboardFnKey) and is
    // disabled when the view reports the Fn key off.
    if (auto* fn = Find<QAbstractButton>(Indexed("key_", kKeyboardFnKey))) {
        fn->setEnabled(view_.fnKeyEnabled);
    }
}

// Called from snapshots and also at once when a delay box is checked, so the label follows the
// click before the keyboard confirms it.
void CKeyboardPage::ShowDelayLabel(int option) {
    if (auto* label = Find<QLabel>("repeat_delay_time_label1")) {
        label->setText(CResourceManager::GetInstance().Text("Repeat_Delay_Time") +
                       QString::number(KeyboardDelayMs(option)) + "ms");
    }
}

void CKeyboardPage::ApplyCustomBar() {
    // Custom state needs a view, so the bar is hidden before the first keyboard snapshot. busy_
    // disables the bar even in the custom effect.
    const bool custom = InCustomEffect();
    if (auto* bar = Find("keyboard_custom_bar")) {
        bar->setEnabled(custom && !busy_);
        // The picker only paints in the custom effect; elsewhere it would look like a setting.
        bar->setVisible(custom);
    }
    // Applied with every state the keyboard sends: the hint's text changes only with the effect.
    const QString hintId = custom ? "keyboard_custom_hint_paint" : "keyboard_custom_hint_other";
    if (auto* hint = Find<QLabel>("keyboard_custom_hint");
        hint && hint->property("textid").toString() != hintId) {
        CResourceManager::GetInstance().SetTextId(hint, hintId);
    }
}

bool CKeyboardPage::InCustomEffect() const {
    // False until a snapshot with keyboard state sets haveView_. Until then, key clicks select
    // keys rather than paint them.
    return haveView_ && view_.customBarEnabled;
}

// --- Pages -----------------------------------------------------------------------------------

int CKeyboardPage::SettingsPageCount() const {
    auto* pages = Find<QStackedWidget>("keyboard_function_switch");
    // Zero when the stacked widget is missing from the page.
    return pages ? pages->count() : 0;
}

void CKeyboardPage::ShowSettingsPage(int n) {
    auto* pages = Find<QStackedWidget>("keyboard_function_switch");
    // Without the stack, shownPage_ and the tab checks are left unchanged.
    if (!pages) {
        return;
    }
    // Any index outside the stack's pages falls back to the light page, e.g. n = 7 with four pages
    // shows page 0.
    if (n < 0 || n >= pages->count()) {
        n = kLightPage;
    }
    pages->setCurrentIndex(n);
    shownPage_ = n;
    // Each tab button is checked only when it matches n, so at most one tab looks active.
    SilentSetChecked(Find<QAbstractButton>("deng_Op_tab"), n == kLightPage);
    SilentSetChecked(Find<QAbstractButton>("system_Op_tab"), n == kSettingsPage);
    SilentSetChecked(Find<QAbstractButton>("key_Op_tab"), n == kKeyPage);
    SilentSetChecked(Find<QAbstractButton>("macro_Op_tab"), n == kMacroPage);
    // Only the key and macro pages show an editor part. Other pages pass -1, which is no part's
    // slot.
    ShowEditorPart(n == kKeyPage ? keys_ : n == kMacroPage ? macros_ : -1);
}

void CKeyboardPage::SelectPage(int page) {
    // Maps an outer tab number to a page in the stack, e.g. page 4 shows kSettingsPage (1), and an
    // unknown number shows the light page.
    ShowSettingsPage(page == kSystemPageTab ? kSettingsPage
                     : page == kKeysTab     ? kKeyPage
                     : page == kMacrosTab   ? kMacroPage
                                            : kLightPage);
}

void CKeyboardPage::SetBusy(bool busy) {
    // busy_ is set first so that the ApplyCustomBar call below already disables the bar.
    busy_ = busy;
    for (const char* name : {"keyboard_function_switch", "keyboard_device_key_light"}) {
        if (auto* w = Find(name)) {
            w->setEnabled(!busy);
        }
    }
    SetEditorPartsBusy(busy);
    ShowBusyOverlay(page_, busy);
    if (busy) {
        // A profile switch or reset rewrites the groups: paints not yet sent would land on
        // the profile it switches to. The picture shows the keyboard's own colours again.
        pendingPaints_.clear();
    } else if (haveView_) {
        // Leaving busy with a view restores the setting controls from the last view the keyboard
        // sent.
        ApplySettings();
    }
    ApplyCustomBar();
    RenderLights();
}

// --- Edits -----------------------------------------------------------------------------------

void CKeyboardPage::Submit(const QString& key, Edit edit) {
    // Without a device the edit is dropped and nothing is queued.
    if (!device_) {
        return;
    }
    // The closure holds its own shared_ptr copy of the device, so the device stays alive while the
    // edit waits or runs.
    SubmitEdit(key, [device = device_, edit = std::move(edit)] { return edit(*device); });
}

void CKeyboardPage::SubmitSettings(const CTavrenixKeyboardDevice::SettingsEdit& edit) {
    // One key per setting: a drag of the repeat slider keeps one write in flight, and a change
    // of another setting meanwhile is not dropped for it.
    QString key = "settings";
    // The key follows the first field set, in this order. For example, an edit with only delay set
    // is keyed "settings.delay", and an edit with none set keeps plain "settings".
    if (edit.repeat) {
        key += ".repeat";
    } else if (edit.delay) {
        key += ".delay";
    } else if (edit.polling) {
        key += ".polling";
    } else if (edit.sixKey) {
        key += ".6key";
    } else if (edit.wLock) {
        key += ".wlock";
    } else if (edit.winLock) {
        key += ".winlock";
    }
    // edit is copied into the closure, so the caller's local edit may go away before the closure
    // runs.
    Submit(key, [edit](CTavrenixKeyboardDevice& d) { return d.EditSettings(edit); });
}

void CKeyboardPage::ClickKey(int n) {
    // Negative indexes, including the -1 that selectedKey_ starts with, are ignored.
    if (n < 0 || n >= kKeyCount) {
        return;
    }
    if (InCustomEffect()) {
        // A paint click does not select: the key keeps its selection look.
        SilentSetChecked(MutablePicture().Spot(n), n == selectedKey_);
        // The key is painted as a one-key list through the same path as a band selection.
        PaintKeys({n});
        return;
    }
    // Unchecks the previous spot unless it is the one clicked, so one key looks selected at a
    // time.
    if (CDeviceKeyButtonUI* old = MutablePicture().Spot(selectedKey_); old && selectedKey_ != n) {
        SilentSetChecked(old, false);
    }
    selectedKey_ = n;
    SilentSetChecked(MutablePicture().Spot(n), true);
    // SelectKey has no result, so the closure reports kResultOk under the "select" key.
    Submit("select", [n](CTavrenixKeyboardDevice& d) {
        d.SelectKey(n);
        return kResultOk;
    });
}

void CKeyboardPage::PaintKeys(const std::vector<int>& keys) {
    const auto red = static_cast<std::uint8_t>(picker_.red());
    const auto green = static_cast<std::uint8_t>(picker_.green());
    const auto blue = static_cast<std::uint8_t>(picker_.blue());
    // Packs the colour with red in the low byte. For example, red 255, green 128, blue 0 gives
    // 0x0080FF.
    const std::uint32_t bgr = red + (green << 8) + (static_cast<std::uint32_t>(blue) << 16);
    for (int n : keys) {
        if (n < 0 || n >= kKeyCount) {
            continue;
        }
        // Every in-range key is queued, even one already waiting; the queue keeps them in click
        // order.
        pendingPaints_.push_back(KeyPaint{n, red, green, blue});
        // The new tint at once; the keyboard's light confirms it after the page write.
        if (CDeviceKeyButtonUI* spot = MutablePicture().Spot(n)) {
            // A lit spot keeps its current alpha; an unlit spot gets alpha 255.
            const int alpha = spot->IsLightOn() ? spot->LightAlpha() : 255;
            // The third argument is false only when all three channels are zero, e.g. a black
            // picker colour.
            if (spot->SetLight(bgr, alpha, (red | green | blue) != 0)) {
                spot->update();
            }
        }
    }
    // Sending once after the loop makes a band of many keys a single write rather than one per
    // key.
    SendPaints();
}

void CKeyboardPage::SendPaints() {
    // At most one paint write is in flight. A call while "paint" runs leaves the queue to grow.
    if (pendingPaints_.empty() || busy_ || EditRunning("paint")) {
        return;  // the running write's end sends what gathered meanwhile
    }
    std::vector<KeyPaint> paints;
    // swap empties pendingPaints_ in one step, so paints made after this point go to the next
    // write.
    paints.swap(pendingPaints_);
    Submit("paint", [paints = std::move(paints)](CTavrenixKeyboardDevice& d) {
        return d.PaintKeys(paints);
    });
}

void CKeyboardPage::OnEditDone(const QString& key, std::optional<int> /*result*/) {
    // Only the paint key chains another write. The result is ignored, so a failed paint write
    // still lets the next batch go.
    if (key == "paint") {
        SendPaints();
    }
}

bool CKeyboardPage::HandleSelect(const QString& name, int index, bool on) {
    const IndexedName indexed = SplitIndexedName(name);
    // Unchecking a polling option sends nothing but is still claimed, so only the newly checked
    // option writes.
    if (indexed.prefix == "polling_rate_option_" && indexed.index >= 0 &&
        indexed.index < kKeyboardPollingOptions) {
        if (on) {
            CTavrenixKeyboardDevice::SettingsEdit edit;
            edit.polling = indexed.index;
            SubmitSettings(edit);
        }
        return true;
    }
    if (indexed.prefix == "repeat_delay_check_" && indexed.index >= 0 &&
        indexed.index < kKeyboardDelayOptions) {
        if (on) {
            ShowDelayLabel(indexed.index);
            CTavrenixKeyboardDevice::SettingsEdit edit;
            edit.delay = indexed.index;
            SubmitSettings(edit);
        }
        return true;
    }
    for (const FlagSetting& f : kFlagSettings) {
        // A flag writes on both check and uncheck, unlike the radio groups above.
        if (name == f.name) {
            CTavrenixKeyboardDevice::SettingsEdit edit;
            edit.*(f.field) = on;
            SubmitSettings(edit);
            return true;
        }
    }
    // Key buttons are checkable; their clicks are handled as clicks.
    return indexed.prefix == "key_" && index >= 0;
}

bool CKeyboardPage::HandleClick(const QString& name, int index,
                                const ChooseColourFn& chooseColour) {
    const IndexedName indexed = SplitIndexedName(name);
    // Any key spot click goes to ClickKey with the index that Handle took from the name.
    if (indexed.prefix == "key_" && index >= 0) {
        ClickKey(index);
        return true;
    }
    if (name == "custom_picker_color_btn") {
        // Without a colour chooser the click is still claimed and nothing changes.
        if (!chooseColour) {
            return true;
        }
        // A chooser that returns no colour leaves picker_, the swatch and the device as they were.
        if (std::optional<QColor> chosen = chooseColour(picker_)) {
            picker_ = *chosen;
            if (auto* swatch = Find<QAbstractButton>(name)) {
                swatch->setStyleSheet(SwatchStyleSheet(swatch, picker_));
            }
            // Copied so the closure sends the colour chosen now, even if picker_ changes before
            // the edit runs.
            const QColor c = picker_;
            Submit("picker", [c](CTavrenixKeyboardDevice& d) {
                SetPicker(d, c);
                return kResultOk;
            });
        }
        return true;
    }
    if (name == "custom_bright_color_btn" || name == "custom_off_color_btn") {
        // Both buttons share the one "allkeys" key: on is true for the bright button and false for
        // the off button.
        const bool on = name == "custom_bright_color_btn";
        const QColor c = picker_;
        // Every key's colour changes: paints still waiting are overtaken by it.
        pendingPaints_.clear();
        // The picker colour is set first inside the same edit, so SetAllKeys runs after it.
        Submit("allkeys", [c, on](CTavrenixKeyboardDevice& d) {
            SetPicker(d, c);
            return d.SetAllKeys(on);
        });
        return true;
    }
    if (name == "reset_repeat_btn") {
        // Clears only the typed test field; nothing is written to the device.
        if (auto* test = Find<QLineEdit>("repeat_input_richedit")) {
            test->clear();
        }
        return true;
    }
    return false;
}

bool CKeyboardPage::Handle(TNotifyUI& msg, const ChooseColourFn& chooseColour) {
    QWidget* sender = msg.pSender;
    // Notifications from widgets this page does not own are left for other handlers.
    if (!Owns(sender)) {
        return false;
    }
    if (busy_) {
        // A profile switch or reset is being written: edits would race it.
        return true;
    }
    const QString name = msg.SenderName();
    const int index = SplitIndexedName(name).index;
    // The custom group and the all-on/off buttons sit in the editor but act on the key colours.
    if (name != "light_combo_custommodeSelect" && HandleLightEditor(msg)) {
        return true;
    }
    // The key editor takes the key clicks while the key page is shown.
    if (HandleEditorParts(msg)) {
        return true;
    }
    // The settings boxes are reached only after both editors have declined the message.
    if (msg.Is(notify::kSelectChanged)) {
        return HandleSelect(name, index, msg.wParam != 0);
    }
    if (msg.Is(notify::kClick)) {
        return HandleClick(name, index, chooseColour);
    }
    if ((msg.Is(notify::kValueChanged) || msg.Is(notify::kMoveValueChanged)) &&
        name == "repeat_rate_slider") {
        CTavrenixKeyboardDevice::SettingsEdit edit;
        // Clamped to the slider's range, e.g. a value of -3 sends 0. Moves and releases both write
        // under "settings.repeat".
        edit.repeat = std::clamp(msg.wParam, 0, kKeyboardRepeatMax);
        SubmitSettings(edit);
        return true;
    }
    if (msg.Is(notify::kItemSelect) && name == "light_combo_custommodeSelect") {
        const int group = msg.wParam;
        // Group indexes outside 0..kKeyboardCustomGroups-1 are claimed without a write.
        if (group >= 0 && group < kKeyboardCustomGroups) {
            pendingPaints_.clear();
            Submit("group", [group](CTavrenixKeyboardDevice& d) {
                // Goes through the shared light-edit path as a CustomGroup field and returns that
                // edit's result code.
                return ApplyLightEdit(
                           d, LightEdit{.field = LightEditField::CustomGroup, .value = group})
                    .result;
            });
        }
        return true;
    }
    // Outside the custom effect, the end of a band selection is left unclaimed.
    if (msg.Is(notify::kClickSelectEnd) && InCustomEffect()) {
        // A band drawn over the keys paints every key it marked.
        std::vector<int> keys;
        for (int n = 0; n < kKeyCount; ++n) {
            CDeviceKeyButtonUI* spot = MutablePicture().Spot(n);
            // Null spots and unmarked spots are skipped; an empty band queues nothing.
            if (spot && spot->IsPanelSelected()) {
                keys.push_back(n);
            }
        }
        PaintKeys(keys);
        return true;
    }
    return false;
}

}  // namespace q417::ui
