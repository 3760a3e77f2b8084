/*
 * Mouse device page that shows the mouse's state and turns control changes into device edits.
 * Apply receives snapshots and copies the mouse's page view into view_; ApplyView and ApplyStage
 * then draw the DPI stages, polling rate, two-option groups, sliders, combo boxes and checks from
 * view_ and the snapshot's settings, using the Silent setters so that redrawing sends no
 * notifications. Handle routes each notification to the light editor, the key, macro and recoil
 * editor parts, or HandleSelect and HandleValue. These call Submit, which marks the page as edited
 * so the next snapshot is redrawn in full. SetBusy blocks edits while a profile switch or reset is
 * written.
 */
#include "ui/main/CMousePage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QWidget>
#include <algorithm>

#include "devices/DpiEncoding.h"
#include "devices/MousePageRules.h"
#include "transport/CommandResult.h"
#include "ui/controls/CCircleProgressUI.h"
#include "ui/controls/CDeviceProfileUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/IndexedName.h"
#include "ui/framework/Silent.h"
#include "ui/main/CDevicePicture.h"
#include "ui/main/CKeyEditorPart.h"
#include "ui/main/CMacroEditorPart.h"
#include "ui/main/CRecoilEditorPart.h"

namespace q417::ui {

namespace {

// Two-option groups of the page and the setting each one stores.
struct OptionSetting {
    // Name prefix of the group's two options; option 0 or 1 is stored as the setting's value.
    const char* prefix;
    // Position of the setting in MouseSystemStages, passed to Half and EditSetting.
    std::size_t offset;
};
constexpr OptionSetting kOptionSettings[] = {
    {"Silent_Altitude_option_", MouseSystemStages::kSilentAltitude},
    {"Linear_Calibration_option_", MouseSystemStages::kLinearCalibration},
    {"motion_sync_option_", MouseSystemStages::kMotionSync},
    {"sensor_lif_option_", MouseSystemStages::kSensorLift},
    {"deep_sleep_option_", MouseSystemStages::kDeepSleepOff},
};

// Sliders and combo boxes that store one setting each; a slider and a combo box of the same
// setting show the same value.
struct ValueSetting {
    // nullptr when the setting has no slider; a null entry is skipped both when drawing and when
    // matching names.
    const char* slider;
    const char* combo;
    std::size_t offset;
};
// The slider and combo of a row are twins: moving one sets the other. For example, Dormancy_slider
// at 3 selects index 3 of Dormancy_combo_timeSelect.
constexpr ValueSetting kValueSettings[] = {
    {"Dormancy_slider", "Dormancy_combo_timeSelect", MouseSystemStages::kDormancyTime},
    {"Key_Delay_slider", "Key_Delay_combo_timeSelect", MouseSystemStages::kKeyDelay},
    {nullptr, "Anti_Shake_combo_timeSelect", MouseSystemStages::kAntiShake},
    {"pointer_speed_slider", nullptr, MouseSystemStages::kMouseSpeed},
    {"scroll_speed_slider", nullptr, MouseSystemStages::kWheelScrollLines},
    {"double_click_slider", nullptr, MouseSystemStages::kDoubleClickTime},
};

// A check box that stores 1 when checked and 0 when not.
struct CheckSetting {
    const char* name;
    std::size_t offset;
};
constexpr CheckSetting kCheckSettings[] = {
    {"pointer_precision_check", MouseSystemStages::kPointerPrecision},
    {"scrolls_page_check", MouseSystemStages::kScrollPage},
};

// Joins a prefix and an index into a control name, for example ("DPI_slider_", 2) gives
// "DPI_slider_2".
QString StageName(const char* prefix, int s) {
    return QString(prefix) + QString::number(s);
}

QColor StageColour(std::uint32_t argb) {
    // Keeps only the red, green and blue bytes of the stored ARGB value; 0xFF00FF00 gives pure
    // green.
    return QColor::fromRgb(argb & 0xFFFFFFu);
}

}  // namespace

CMousePage::CMousePage(int entry, QWidget* page, std::shared_ptr<CTavrenixMouseDevice> device,
                       EventLoop& uiLoop, QObject* parent)
    : CDevicePageBase(entry, page, device, uiLoop, DevicePageLook{}, parent),
      device_(std::move(device)) {
    // Before any snapshot the DPI sliders use the full kMinDpi to kMaxDpi range; ApplyStage later
    // narrows them to the view's range.
    for (int s = 0; s < kMouseStageCount; ++s) {
        SilentSetRange(Find<QSlider>(StageName("DPI_slider_", s)), kMinDpi, kMaxDpi);
    }
    keys_ = AddEditorPart<CKeyEditorPart>(KeyDeviceKind::Mouse);
    // Made at once: it draws the picture's key tips and the key list whatever tab is shown (its
    // editor's content still waits for the tab).
    EditorPart(keys_);
    // The macro and recoil parts are only registered here; unlike the key part, they are not
    // created at once.
    macros_ = AddEditorPart<CMacroEditorPart>(KeyDeviceKind::Mouse);
    recoil_ = AddEditorPart<CRecoilEditorPart>(KeyDeviceKind::Mouse);
    // Starts on the first settings page so that its option button is checked before any state
    // arrives.
    ShowSettingsPage(0);
}

CMousePage::~CMousePage() = default;

// The static casts hold because each index came from AddEditorPart with that same part type.
CKeyEditorPart* CMousePage::KeyEditor() const {
    return static_cast<CKeyEditorPart*>(EditorPart(keys_));
}

CMacroEditorPart* CMousePage::MacroEditor() const {
    return static_cast<CMacroEditorPart*>(EditorPart(macros_));
}

CRecoilEditorPart* CMousePage::RecoilEditor() const {
    return static_cast<CRecoilEditorPart*>(EditorPart(recoil_));
}

// --- Showing the device's state --------------------------------------------------------------

void CMousePage::Apply(const DeviceSnapshot& snapshot) {
    // Without a mouse record, only the snapshot is kept: view_, haveView_ and every control are
    // left as they were.
    if (!snapshot.mouse) {
        snapshot_ = snapshot;
        return;
    }
    // The mouse sends its state every second with its power record: when neither it nor the
    // page's own controls changed since the last one shown, the controls already show it.
    const bool same = haveView_ && !editedSinceApply_ && snapshot_ && snapshot_->mouse &&
                      snapshot_->mouse->page == snapshot.mouse->page &&
                      snapshot_->mouse->settings == snapshot.mouse->settings;
    // view_ is always replaced, even when drawing is skipped, so later local edits start from the
    // latest state.
    view_ = snapshot.mouse->page;
    haveView_ = true;
    TakeSnapshot(snapshot, snapshot.mouse->writePending);
    ApplyLightEditor(snapshot);
    ApplyEditorParts(snapshot);
    // Clearing editedSinceApply_ only after a full redraw means that one edit forces exactly one
    // redraw, even if the mouse's next report matches the previous one.
    if (!same) {
        editedSinceApply_ = false;
        ApplyView();
    }
}

// Draws one stage row from view_. A slider being dragged and an edit with focus keep what the user
// is entering.
void CMousePage::ApplyStage(int s) {
    const DpiStageView& st = view_.stages[static_cast<std::size_t>(s)];
    if (auto* row = Find(StageName("DPI_layout_", s))) {
        row->setVisible(st.present);
        // Busy also disables the row, which is why SetBusy redraws the view when it ends.
        row->setEnabled(st.layoutEnabled && !busy_);
    }
    if (auto* check = Find<QAbstractButton>(StageName("DPI_enable_check_", s))) {
        SilentSetChecked(check, st.enableChecked);
        check->setEnabled(st.enableEnabled);
    }
    SilentSetChecked(Find<QAbstractButton>(StageName("DPI_select_check_", s)), st.selectChecked);
    if (auto* slider = Find<QSlider>(StageName("DPI_slider_", s))) {
        SilentSetRange(slider, view_.sliderMin, view_.sliderMax);
        if (!slider->isSliderDown()) {
            SilentSetValue(slider, st.dpi);
        }
        // Setting a style sheet restyles the widget, so each sheet is compared first and set only
        // when it changes, because this runs on every redraw.
        const QString thumb = CUiLoader::ResourcePath(QString::fromStdString(st.thumbImage));
        const QString sheet = QString("QSlider::handle:horizontal{image:url(%1);}").arg(thumb);
        if (slider->styleSheet() != sheet) {
            slider->setStyleSheet(sheet);
        }
        // A dynamic property that style sheets can select on to mark the active stage's slider.
        slider->setProperty("activeStage", st.selectChecked);
    }
    if (auto* edit = Find<QLineEdit>(StageName("DPI_edit_", s))) {
        if (!edit->hasFocus()) {
            SilentSetText(edit, QString::number(st.dpi));
        }
        const QString sheet =
            st.editBorder != 0
                ? QString("border:1px solid #%1;").arg(st.editBorder & 0xFFFFFFu, 6, 16, QChar('0'))
                : QString();
        if (edit->styleSheet() != sheet) {
            edit->setStyleSheet(sheet);
        }
    }
    if (auto* colour = Find<QAbstractButton>(StageName("DPI_color_option_", s))) {
        const QColor c = StageColour(st.colour);
        colour->setProperty("colour", c);
        const QString sheet = SwatchStyleSheet(colour, c);
        if (colour->styleSheet() != sheet) {
            colour->setStyleSheet(sheet);
        }
    }
}

void CMousePage::ApplyView() {
    for (int s = 0; s < kMouseStageCount; ++s) {
        ApplyStage(s);
    }
    // Exactly one polling option is checked; options from index 4 upwards are shown only when the
    // view allows high rates.
    for (int i = 0; i < kPollingOptionCount; ++i) {
        auto* option = Find<QAbstractButton>(StageName("polling_rate_option_", i));
        if (!option) {
            continue;
        }
        SilentSetChecked(option, i == view_.pollingOption);
        if (i >= 4) {
            option->setVisible(view_.highPollingOptionsVisible);
        }
    }
    // Codes 4 and 5 exist only on the high-rate receiver: the slider stops at code 3 elsewhere.
    if (auto* slider = Find<QSlider>("polling_rate_slider")) {
        // The slider runs backwards to the code: value = 6 - code. When MaxPollingCode is 3, the
        // range is 3 to 6, so slider 6 is code 0 and slider 3 is code 3.
        SilentSetRange(slider, 6 - MaxPollingCode(), 6);
        SilentSetValue(slider, view_.pollingSlider);
    }
    // The order must match kOptionSettings row for row, since g indexes both.
    const int optionValues[] = {view_.liftOffOption, view_.linearCalibrationOption,
                                view_.motionSyncOption, view_.sensorLiftOption,
                                view_.deepSleepOption};
    for (std::size_t g = 0; g < std::size(kOptionSettings); ++g) {
        for (int i = 0; i < 2; ++i) {
            SilentSetChecked(Find<QAbstractButton>(StageName(kOptionSettings[g].prefix, i)),
                             i == optionValues[g]);
        }
    }
    // Without settings, every value shows as 0 and every check as unchecked.
    const MouseSystemStages* settings =
        snapshot_ && snapshot_->mouse ? &snapshot_->mouse->settings : nullptr;
    for (const ValueSetting& v : kValueSettings) {
        const int value = settings ? settings->Half(v.offset) : 0;
        if (v.slider) {
            if (auto* slider = Find<QSlider>(v.slider); slider && !slider->isSliderDown()) {
                // Stored values are clamped into the slider's own range, and a combo index outside
                // its item count falls back to 0.
                SilentSetValue(slider, std::clamp(value, slider->minimum(), slider->maximum()));
            }
        }
        if (v.combo) {
            if (auto* combo = Find<QComboBox>(v.combo)) {
                SilentSetCurrentIndex(combo, value >= 0 && value < combo->count() ? value : 0);
            }
        }
    }
    for (const CheckSetting& c : kCheckSettings) {
        SilentSetChecked(Find<QAbstractButton>(c.name), settings && settings->Half(c.offset) != 0);
    }
}

int CMousePage::MaxPollingCode() const {
    // Before the first view, every code is allowed; afterwards, codes above 3 need the high-rate
    // options.
    return !haveView_ || view_.highPollingOptionsVisible ? kPollingOptionCount - 1 : 3;
}

// --- Pages -----------------------------------------------------------------------------------

int CMousePage::SettingsPageCount() const {
    // Returns 0 when the stacked widget is missing.
    auto* pages = Find<QStackedWidget>("mouse_device_seting_layout");
    return pages ? pages->count() : 0;
}

int CMousePage::SettingsPageShown() const {
    return settingsPage_;
}

void CMousePage::ShowSettingsPage(int n) {
    auto* pages = Find<QStackedWidget>("mouse_device_seting_layout");
    if (!pages) {
        return;
    }
    // An out-of-range page falls back to page 0, and the option buttons are checked to match the
    // page actually shown.
    if (n < 0 || n >= pages->count()) {
        n = 0;
    }
    pages->setCurrentIndex(n);
    settingsPage_ = n;
    const QString shown = StageName("mouse_device_seting_option_", n);
    if (auto* options = Find("mouse_option_layout")) {
        const auto buttons = options->findChildren<QAbstractButton*>();
        for (QAbstractButton* b : buttons) {
            if (b->objectName().startsWith("mouse_device_seting_option_")) {
                SilentSetChecked(b, b->objectName() == shown);
            }
        }
    }
}

void CMousePage::SelectPage(int page) {
    // The lighting editor, the key, macro and recoil editors, and the performance settings for
    // every other tab.
    const bool lighting = page == kLightingTab;
    // part stays -1 for any tab that is not keys, macros or recoil; such tabs, apart from
    // lighting, show the performance settings.
    const int part = page == kKeysTab     ? keys_
                     : page == kMacrosTab ? macros_
                     : page == kRecoilTab ? recoil_
                                          : -1;
    const bool settings = !lighting && part < 0;
    shownPage_ = lighting ? kLightingTab : part >= 0 ? page : 8;
    SilentSetChecked(Find<QAbstractButton>("performance_Op_tab"), settings);
    SilentSetChecked(Find<QAbstractButton>("deng_Op_tab"), lighting);
    SilentSetChecked(Find<QAbstractButton>("key_Op_tab"), page == kKeysTab);
    SilentSetChecked(Find<QAbstractButton>("macro_Op_tab"), page == kMacrosTab);
    SilentSetChecked(Find<QAbstractButton>("shoot_Op_tab"), page == kRecoilTab);
    for (const char* name : {"mouse_option_layout", "mouse_device_seting_layout"}) {
        if (auto* w = Find(name)) {
            w->setVisible(settings);
        }
    }
    if (auto* editor = Find("LightControlItem")) {
        editor->setVisible(lighting);
    }
    // ShowEditorPart receives -1 when no part's tab is chosen.
    ShowEditorPart(part);
    if (auto* functions = Find<QStackedWidget>("device_function_switch")) {
        functions->setCurrentIndex(0);
    }
}

// Disables the settings, the stage panel and the light editor, and marks the editor parts busy
// while a profile switch or reset is written.
void CMousePage::SetBusy(bool busy) {
    busy_ = busy;
    for (const char* name :
         {"mouse_device_seting_layout", "mouse_option_layout", "SelectPanel", "LightControlItem"}) {
        if (auto* w = Find(name)) {
            w->setEnabled(!busy);
        }
    }
    SetEditorPartsBusy(busy);
    ShowBusyOverlay(page_, busy);
    if (!busy) {
        if (haveView_) {
            // Redrawn because ApplyStage folds busy_ into each row's enabled state, and controls
            // may have moved while blocked.
            ApplyView();
        }
    }
}

// --- Edits -----------------------------------------------------------------------------------

void CMousePage::Submit(const QString& key, Edit edit) {
    if (!device_) {
        return;
    }
    // The controls may show a value the mouse then refuses: the next state is shown in full.
    editedSinceApply_ = true;
    // The lambda holds its own shared pointer to the device, so the device outlives the page for
    // as long as the edit runs. The key names the setting, such as "dpi_2", "polling" or a
    // settings offset.
    SubmitEdit(key, [device = device_, edit = std::move(edit)] { return edit(*device); });
}

void CMousePage::ShowStageLocally(int s, bool on) {
    if (!haveView_) {
        return;
    }
    // Finds the active stage (the last checked one, or 0 if none is checked) and draws the local
    // result of enabling or disabling stage s at once, without waiting for the mouse to confirm.
    int active = 0;
    for (int i = 0; i < kMouseStageCount; ++i) {
        if (view_.stages[static_cast<std::size_t>(i)].selectChecked) {
            active = i;
        }
    }
    ShowStage(view_, active, s, on);
    // Every row is redrawn because ShowStage receives the whole view, not only stage s.
    for (int i = 0; i < kMouseStageCount; ++i) {
        ApplyStage(i);
    }
}

void CMousePage::ChangeDpi(int s, int dpi, bool fromSlider) {
    const int shown = NormaliseDpi(dpi);
    // When the value came from the slider, the slider already shows it; only the edit, and the
    // slider in other cases, are updated.
    if (!fromSlider) {
        SilentSetValue(Find<QSlider>(StageName("DPI_slider_", s)), shown);
    }
    SilentSetText(Find<QLineEdit>(StageName("DPI_edit_", s)), QString::number(shown));
    // view_ is updated so that a redraw before the mouse answers shows the new value.
    if (haveView_) {
        view_.stages[static_cast<std::size_t>(s)].dpi = shown;
    }
    Submit(StageName("dpi_", s),
           [s, shown](CTavrenixMouseDevice& d) { return d.EditStageDpi(s, shown); });
}

void CMousePage::CommitDpiEdit(int s) {
    auto* edit = Find<QLineEdit>(StageName("DPI_edit_", s));
    if (!edit) {
        return;
    }
    bool ok = false;
    // The text is parsed as a base-10 64-bit number, so a very long input is still read before
    // NormaliseDpi limits it.
    const long long typed = edit->text().trimmed().toLongLong(&ok, 10);
    const int before = haveView_ ? view_.stages[static_cast<std::size_t>(s)].dpi : -1;
    // Before any view, before is -1 and unparsable text stays in the edit as typed.
    if (!ok) {
        // Not a number: show the stage's value again rather than guessing.
        if (before >= 0) {
            SilentSetText(edit, QString::number(before));
        }
        return;
    }
    const int shown = NormaliseDpi(typed);
    SilentSetText(edit, QString::number(shown));
    // A value that normalises to the stage's current DPI writes nothing.
    if (shown != before) {
        ChangeDpi(s, shown, false);
    }
}

bool CMousePage::HandleSelect(const QString& prefix, int index, bool on, const QString& name) {
    // The enable check is written whether it is turned on or off, and its local effect is drawn
    // first.
    if (prefix == "DPI_enable_check_" && index < kMouseStageCount) {
        ShowStageLocally(index, on);
        Submit(StageName("enable_", index),
               [index, on](CTavrenixMouseDevice& d) { return d.EditStageEnabled(index, on); });
        return true;
    }
    if (prefix == "DPI_select_check_" && index < kMouseStageCount) {
        // Only the newly checked select box writes; the notification for the box being unchecked
        // is still consumed.
        if (on) {
            Submit("active", [index](CTavrenixMouseDevice& d) { return d.EditActiveStage(index); });
        }
        return true;
    }
    if (prefix == "polling_rate_option_" && index <= MaxPollingCode()) {
        if (on) {
            // Keeps the reversed slider in step, for example option 2 puts the slider at 4.
            SilentSetValue(Find<QSlider>("polling_rate_slider"), 6 - index);
            Submit("polling",
                   [index](CTavrenixMouseDevice& d) { return d.EditPollingRate(index); });
        }
        return true;
    }
    for (const OptionSetting& o : kOptionSettings) {
        // The chosen option's index (0 or 1) is the stored value, and the group's prefix serves as
        // the submit key.
        if (prefix == o.prefix && index < 2) {
            if (on) {
                const std::size_t offset = o.offset;
                Submit(prefix, [offset, index](CTavrenixMouseDevice& d) {
                    return d.EditSetting(offset, static_cast<std::uint16_t>(index));
                });
            }
            return true;
        }
    }
    // Switching settings pages is local and writes nothing to the mouse.
    if (prefix == "mouse_device_seting_option_") {
        if (on) {
            ShowSettingsPage(index);
        }
        return true;
    }
    for (const CheckSetting& c : kCheckSettings) {
        // Check boxes are matched by full name, after every prefix test has failed.
        if (name == c.name) {
            const std::size_t offset = c.offset;
            Submit(name, [offset, on](CTavrenixMouseDevice& d) {
                return d.EditSetting(offset, on ? 1 : 0);
            });
            return true;
        }
    }
    return false;
}

bool CMousePage::HandleValue(const QString& name, const QString& prefix, int index, int value) {
    if (prefix == "DPI_slider_" && index < kMouseStageCount) {
        ChangeDpi(index, value, true);
        return true;
    }
    if (name == "polling_rate_slider") {
        // Reverses the slider and clamps the result to the allowed codes: slider 4 gives code 2,
        // and a value below the range gives MaxPollingCode.
        const int code = std::clamp(6 - value, 0, MaxPollingCode());
        for (int i = 0; i < kPollingOptionCount; ++i) {
            SilentSetChecked(Find<QAbstractButton>(StageName("polling_rate_option_", i)),
                             i == code);
        }
        Submit("polling", [code](CTavrenixMouseDevice& d) { return d.EditPollingRate(code); });
        return true;
    }
    for (const ValueSetting& v : kValueSettings) {
        if ((v.slider && name == v.slider) || (v.combo && name == v.combo)) {
            if (v.slider && v.combo) {
                // Keep the twin control in step.
                if (name == v.slider) {
                    auto* combo = Find<QComboBox>(v.combo);
                    // A slider value past the combo's last item leaves the combo where it was, but
                    // the value is still written.
                    if (combo && value < combo->count()) {
                        SilentSetCurrentIndex(combo, value);
                    }
                } else {
                    SilentSetValue(Find<QSlider>(v.slider), value);
                }
            }
            const std::size_t offset = v.offset;
            // The setting is 16-bit, so values are clamped before narrowing: -5 is stored as 0 and
            // 70000 as 65535.
            const auto stored = static_cast<std::uint16_t>(std::clamp(value, 0, 0xFFFF));
            Submit(QString::number(offset), [offset, stored](CTavrenixMouseDevice& d) {
                return d.EditSetting(offset, stored);
            });
            return true;
        }
    }
    return false;
}

bool CMousePage::Handle(TNotifyUI& msg, const ChooseColourFn& chooseColour) {
    QWidget* sender = msg.pSender;
    if (!Owns(sender)) {
        return false;
    }
    const QString name = msg.SenderName();
    const IndexedName indexed = SplitIndexedName(name);
    // While busy, any indexed name or slider, check or combo is consumed unhandled, so no other
    // handler acts on it either.
    if (busy_) {
        // A profile switch or reset is being written: edits would race it.
        return indexed.index >= 0 || name.endsWith("_slider") || name.endsWith("_check") ||
               name.endsWith("_timeSelect");
    }
    // The light editor and editor parts get the message first; their controls never reach the
    // page's own handlers.
    if (HandleLightEditor(msg) || HandleEditorParts(msg)) {
        return true;
    }
    if (msg.Is(notify::kSelectChanged)) {
        return HandleSelect(indexed.prefix, indexed.index, msg.wParam != 0, name);
    }
    // A combo's item selection carries its index in wParam and is handled like a slider value.
    if (msg.Is(notify::kValueChanged) || msg.Is(notify::kItemSelect)) {
        return HandleValue(name, indexed.prefix, indexed.index, msg.wParam);
    }
    if (msg.Is(notify::kMoveValueChanged)) {
        if (indexed.prefix == "DPI_slider_" && indexed.index < kMouseStageCount) {
            // The device follows the drag; writes are coalesced to one in flight.
            ChangeDpi(indexed.index, msg.wParam, true);
            return true;
        }
        return false;
    }
    // A typed DPI is committed only when the edit loses focus or Return is pressed, not on each
    // keystroke.
    if (msg.Is(notify::kKillFocus) || msg.Is(notify::kReturn)) {
        if (indexed.prefix == "DPI_edit_" && indexed.index < kMouseStageCount) {
            CommitDpiEdit(indexed.index);
            return true;
        }
        return false;
    }
    if (msg.Is(notify::kClick)) {
        const bool colourOption = indexed.prefix == "DPI_color_option_";
        // Clicking the active stage's select check again edits its colour; the first click
        // only makes the stage active.
        const bool activeAgain =
            indexed.prefix == "DPI_select_check_" && haveView_ &&
            indexed.index < kMouseStageCount &&
            view_.stages[static_cast<std::size_t>(indexed.index)].selectChecked;
        // Without a colour chooser, the click falls through to the consumed-or-not test below.
        if ((colourOption || activeAgain) && indexed.index < kMouseStageCount && chooseColour) {
            const int s = indexed.index;
            const QColor initial =
                haveView_ ? StageColour(view_.stages[static_cast<std::size_t>(s)].colour)
                          : QColor(Qt::white);
            if (std::optional<QColor> chosen = chooseColour(initial)) {
                const QColor c = *chosen;
                // Stored with full alpha, so red 255, green 128, blue 0 becomes 0xFFFF8000; the
                // row is redrawn before the write is submitted.
                view_.stages[static_cast<std::size_t>(s)].colour =
                    0xFF000000u | (static_cast<std::uint32_t>(c.red()) << 16) |
                    (static_cast<std::uint32_t>(c.green()) << 8) |
                    static_cast<std::uint32_t>(c.blue());
                ApplyStage(s);
                Submit(StageName("colour_", s), [s, c](CTavrenixMouseDevice& d) {
                    return d.EditStageColour(s, static_cast<std::uint8_t>(c.red()),
                                             static_cast<std::uint8_t>(c.green()),
                                             static_cast<std::uint8_t>(c.blue()));
                });
            }
            return true;
        }
        // The DPI edit reports a press as a click; editing goes on in the edit itself.
        return indexed.prefix == "DPI_edit_" || indexed.prefix == "DPI_select_check_" ||
               indexed.prefix == "DPI_enable_check_";
    }
    return false;
}

}  // namespace q417::ui
