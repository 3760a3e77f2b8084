/*
 * Key-assignment editor whose widgets are built from a layout only on BuildContent; until then its
 * state lives only in editor_ and the buttons flag. ShowState copies the editor's
 * KeyEditorControls into the widgets without emitting signals, ReadState copies the widgets back,
 * and CommitEdits first clamps each number field into its range. Widgets are found by object name
 * and held in QPointer slots, so every step skips any the layout lacks. Combos are filled from the
 * key tables by language key, with the keys kept in an "itemids" property, and the function combo
 * lists only what the device kind offers, carrying each function's number as item data.
 */
#include "ui/controls/CKeySetControlUI.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStringList>
#include <algorithm>

#include "input/KeyTables.h"
#include "platform/Trace.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/Silent.h"

namespace q417::ui {

namespace {

// Pairs an edit's object name with the inclusive range its committed value is clamped to.
struct FieldInfo {
    const char* name;
    CKeySetControlUI::FieldRange range;
};

// In the order of CKeySetControlUI::Field. A wheel count of 0 downwards would store 128 steps,
// so the wheel counts from 1.
constexpr std::array<FieldInfo, CKeySetControlUI::kFieldCount> kFields{{
    {"keyset_mouseswing_num_edit", {0, 127}},
    {"keyset_mouseswing_delay_edit", {0, 15}},
    {"keyset_mouseswing_speed_edit", {0, 15}},
    {"keyset_mousewheel_num_edit", {1, 127}},
    {"keyset_mousewheel_delay_edit", {0, 15}},
    {"keyset_mousewheel_speed_edit", {0, 15}},
    {"keyset_mousefire_interval_edit", {0, 255}},
    {"keyset_mousefire_num_edit", {0, 255}},
    {"keyset_macro_cycle_edit", {0, 255}},
}};

// Modifier options are named by this prefix plus their index, as in "key_ComBox_check_3".
constexpr const char* kModifierPrefix = "key_ComBox_check_";

// Keeps table order, so combo row i is table row i; the length is passed because a string_view
// need not end in a null.
std::vector<QString> NameKeys(std::span<const KeyTableRow> table) {
    std::vector<QString> keys;
    for (const KeyTableRow& row : table) {
        keys.push_back(
            QString::fromLatin1(row.nameKey.data(), static_cast<int>(row.nameKey.size())));
    }
    return keys;
}

template <std::size_t N>
std::vector<QString> NameKeys(const std::array<std::string_view, N>& names) {
    std::vector<QString> keys;
    for (std::string_view n : names) {
        keys.push_back(QString::fromLatin1(n.data(), static_cast<int>(n.size())));
    }
    return keys;
}

QString Numbered(const char* prefix, int n) {
    return QString::fromLatin1(prefix) + QString::number(n);
}

std::string EditText(const QLineEdit* edit) {
    return edit ? edit->text().toStdString() : std::string();
}

}  // namespace

CKeySetControlUI::FieldRange CKeySetControlUI::RangeOf(Field field) {
    // Indexes kFields by the enum's value, so kFields must stay in Field order; the wheel count
    // field gives {1, 127}.
    return kFields[static_cast<std::size_t>(field)].range;
}

// "key_ComBox_check_2" gives 2; a non-numeric suffix, a negative number, an index of
// kModifierOptionCount or more, or another prefix gives -1.
int CKeySetControlUI::ModifierOptionOf(const QString& name) {
    if (!name.startsWith(QLatin1String(kModifierPrefix))) {
        return -1;
    }
    bool ok = false;
    const int k = name.mid(static_cast<int>(qstrlen(kModifierPrefix))).toInt(&ok);
    return ok && k >= 0 && k < kModifierOptionCount ? k : -1;
}

// On no match *field is left untouched and false is returned.
bool CKeySetControlUI::FieldOf(const QString& name, Field* field) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (name == QLatin1String(kFields[i].name)) {
            *field = static_cast<Field>(i);
            return true;
        }
    }
    return false;
}

CKeySetControlUI::CKeySetControlUI(QWidget* parent) : CDeferredContentUI(parent) {}

void CKeySetControlUI::BuildContent() {
    // If the layout cannot be built, every control slot stays null and the other methods do
    // nothing with widgets.
    content_ = CUiLoader::Build(kLayout, this);
    if (!content_) {
        Trace("key editor: layout missing");
        return;
    }
    layout()->addWidget(content_);
    // Slots are filled before anything uses them, and the combos are filled before ShowState so
    // the stored row indexes select real items.
    FindControls();
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (QLineEdit* edit = edits_[i]) {
            // Digits only while typing; the value is brought into range when it is committed.
            edit->setValidator(new QIntValidator(0, 99999, edit));
            edit->setMaxLength(5);
        }
    }
    if (keyText_) {
        // The key comes from the capture, never from typing.
        keyText_->setReadOnly(true);
    }
    FillTables();
    FillFunctions();
    // What was set before the content existed lives in the editor and the flag.
    FillMacroCombo();
    // Applies a flag set before the content existed.
    SetButtonsEnabled(buttonsEnabled_);
    CResourceManager::GetInstance().ReloadText(content_);
    ShowState();
}

void CKeySetControlUI::FindControls() {
    // A child that is missing or of another type leaves its slot null.
    auto find = [this]<class T>(QPointer<T>& slot, const char* name) {
        slot = content_->findChild<T*>(QString::fromLatin1(name));
    };
    find(layout_, "keyset_layout");
    find(function_, "keyset_function_combo");
    find(pages_, "function_switch_tablayout");
    find(mouseButton_, "keyset_mousekey_combo");
    find(swingDirection_, "keyset_mouseswing_combo");
    find(wheelDirection_, "keyset_mousewheel_combo");
    find(dpi_, "keyset_mousedpi_combo");
    find(media_, "keyset_media_combo");
    find(system_, "keyset_system_combo");
    find(shortcut_, "keyset_combokey_combo");
    find(macro_, "keyset_macro_combo");
    find(repeat_, "keyset_macro_over_combo");
    find(recoil_, "keyset_gunkey_combo");
    find(keyText_, "keyset_keyboard_text_edit");
    find(cycleLayout_, "keyset_macro_cycle_layout");
    find(textTest_, "text_test");
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        find(edits_[i], kFields[i].name);
    }
    for (int k = 0; k < kModifierOptionCount; ++k) {
        modifiers_[static_cast<std::size_t>(k)] =
            content_->findChild<QAbstractButton*>(Numbered(kModifierPrefix, k));
    }
    find(actionButtons_[0], "key_butt_keysave");
    find(actionButtons_[1], "key_butt_keycancel");
    find(actionButtons_[2], "key_butt_prosave");
}

void CKeySetControlUI::FillCombo(QComboBox* combo, const std::vector<QString>& nameKeys) {
    if (!combo) {
        return;
    }
    // Blocking signals keeps the clear and refill from reporting index changes; the combo ends
    // with no selection until ShowState picks a row.
    const QSignalBlocker block(combo);
    combo->clear();
    QStringList ids;
    for (const QString& key : nameKeys) {
        combo->addItem(CResourceManager::GetInstance().Text(key));
        ids.push_back(key);
    }
    // A language switch translates the items again.
    combo->setProperty("itemids", ids.join(';'));
    combo->setCurrentIndex(-1);
}

void CKeySetControlUI::FillTables() {
    FillCombo(mouseButton_, NameKeys(kMouseButtonTable));
    FillCombo(dpi_, NameKeys(kDpiFunctionTable));
    FillCombo(media_, NameKeys(kMediaKeyTable));
    FillCombo(system_, NameKeys(kSystemKeyTable));
    FillCombo(shortcut_, NameKeys(kShortcutKeyTable));
    FillCombo(swingDirection_, NameKeys(kSwingNameKeys));
    FillCombo(wheelDirection_, NameKeys(kWheelNameKeys));
    FillCombo(recoil_, NameKeys(kRecoilNameKeys));
    std::vector<QString> modes;
    // Modes 0 to kRepeatModeCounted inclusive, so there is one more item than that number.
    for (int r = 0; r <= kRepeatModeCounted; ++r) {
        modes.push_back(Numbered("keyset_repeat_", r));
    }
    FillCombo(repeat_, modes);
}

void CKeySetControlUI::FillFunctions() {
    if (!function_) {
        return;
    }
    const QSignalBlocker block(function_);
    function_->clear();
    QStringList ids;
    for (int f = 0; f < kKeyFunctionCount; ++f) {
        // Functions the device does not have get no item at all (a keyboard: DPI, recoil).
        if (!editor_.FunctionOffered(f)) {
            continue;
        }
        const QString key = Numbered("keyset_function_", f);
        function_->addItem(CResourceManager::GetInstance().Text(key), QString::number(f));
        ids.push_back(key);
    }
    function_->setProperty("itemids", ids.join(';'));
    function_->setCurrentIndex(-1);
}

void CKeySetControlUI::SetDeviceKind(KeyDeviceKind kind) {
    // The same kind again keeps the function list and its current selection.
    if (kind == editor_.DeviceKind()) {
        return;
    }
    editor_.SetDeviceKind(kind);
    // Refilling clears the selection, so ShowState selects the current function again in the new
    // list.
    FillFunctions();
    ShowState();
}

QAbstractButton* CKeySetControlUI::ModifierOption(int k) const {
    // Null for an index out of range, and also for an option the layout did not have.
    return k >= 0 && k < kModifierOptionCount ? modifiers_[static_cast<std::size_t>(k)].data()
                                              : nullptr;
}

void CKeySetControlUI::SetMacroNames(const std::vector<std::string>& names) {
    editor_.SetMacroNames(names);
    FillMacroCombo();
}

void CKeySetControlUI::FillMacroCombo() {
    if (!macro_) {
        return;
    }
    const QSignalBlocker block(macro_);
    macro_->clear();
    // Rows follow the editor's MacroNames order, which is what macroRow indexes.
    for (const std::string& n : editor_.MacroNames()) {
        macro_->addItem(QString::fromStdString(n));
    }
    macro_->setCurrentIndex(-1);
}

QString CKeySetControlUI::Translate(const QString& languageKey) const {
    const QString text = CResourceManager::GetInstance().Text(languageKey);
    if (textTest_) {
        // The translated text is also written into the "text_test" widget when the layout has one.
        textTest_->setText(text);
    }
    return text;
}

void CKeySetControlUI::ShowState() {
    const KeyEditorControls& c = editor_.Controls();
    if (layout_) {
        layout_->setVisible(c.editorVisible);
    }
    if (function_) {
        // A function the device does not offer is not found, so the combo shows nothing, while the
        // page index is the function number itself, checked against the page count.
        const int item = function_->findData(QString::number(c.function));
        SilentSetCurrentIndex(function_, c.function >= 0 ? item : -1);
    }
    if (pages_ && c.function >= 0 && c.function < pages_->count()) {
        pages_->setCurrentIndex(c.function);
    }
    SilentSetCurrentIndex(mouseButton_, c.mouseButtonRow);
    SilentSetCurrentIndex(swingDirection_, c.swingDirection);
    SilentSetCurrentIndex(wheelDirection_, c.wheelDirection);
    SilentSetCurrentIndex(dpi_, c.dpiRow);
    SilentSetCurrentIndex(media_, c.mediaRow);
    SilentSetCurrentIndex(system_, c.systemRow);
    SilentSetCurrentIndex(shortcut_, c.shortcutRow);
    SilentSetCurrentIndex(macro_, c.macroRow);
    SilentSetCurrentIndex(repeat_, c.repeatMode);
    SilentSetCurrentIndex(recoil_, c.recoilRow);
    // Must stay in Field order, since texts[i] is paired with edits_[i] and kFields[i].
    const std::array<const std::string*, kFieldCount> texts{
        &c.swingCount, &c.swingDelay,   &c.swingSpeed, &c.wheelCount,     &c.wheelDelay,
        &c.wheelSpeed, &c.fireInterval, &c.fireCount,  &c.macroCycleCount};
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        SilentSetText(edits_[i], QString::fromStdString(*texts[i]));
    }
    // An empty name key clears the text instead of translating an empty key.
    SilentSetText(keyText_, c.keyNameKey.empty() ? QString()
                                                 : Translate(QString::fromStdString(c.keyNameKey)));
    for (int k = 0; k < kModifierOptionCount; ++k) {
        // Checks only the option whose index equals c.modifier; a modifier of -1 or out of range
        // unchecks them all.
        SilentSetChecked(modifiers_[static_cast<std::size_t>(k)], k == c.modifier);
    }
    if (cycleLayout_) {
        cycleLayout_->setVisible(c.cycleCountVisible);
    }
}

void CKeySetControlUI::ReadState() {
    KeyEditorControls& c = editor_.Controls();
    if (function_) {
        bool ok = false;
        const int f = function_->currentData().toString().toInt(&ok);
        // No selection, or data that is not a number, stores -1.
        c.function = ok && function_->currentIndex() >= 0 ? f : -1;
    }
    auto row = [](const QPointer<QComboBox>& combo, int& slot) {
        // An absent combo leaves the stored value untouched.
        if (combo) {
            slot = combo->currentIndex();
        }
    };
    row(mouseButton_, c.mouseButtonRow);
    row(swingDirection_, c.swingDirection);
    row(wheelDirection_, c.wheelDirection);
    row(dpi_, c.dpiRow);
    row(media_, c.mediaRow);
    row(system_, c.systemRow);
    row(shortcut_, c.shortcutRow);
    row(macro_, c.macroRow);
    row(recoil_, c.recoilRow);
    const std::array<std::string*, kFieldCount> texts{
        &c.swingCount, &c.swingDelay,   &c.swingSpeed, &c.wheelCount,     &c.wheelDelay,
        &c.wheelSpeed, &c.fireInterval, &c.fireCount,  &c.macroCycleCount};
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        // An absent edit leaves its stored text untouched.
        if (edits_[i]) {
            *texts[i] = EditText(edits_[i]);
        }
    }
}

bool CKeySetControlUI::CommitEdits() {
    bool changed = false;
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        QLineEdit* edit = edits_[i];
        if (!edit) {
            continue;
        }
        const FieldRange r = kFields[i].range;
        // A wheel count committed as "0" is clamped to 1 and shown as "1", and the field counts as
        // changed.
        const int value = std::clamp(ParseEditNumber(edit->text().toStdString()), r.low, r.high);
        const QString shown = QString::number(value);
        if (edit->text() != shown) {
            SilentSetText(edit, shown);
            changed = true;
        }
    }
    // Read after clamping, so the editor receives the in-range texts; the result says only whether
    // some shown text had to be rewritten.
    ReadState();
    return changed;
}

void CKeySetControlUI::SetButtonsEnabled(bool on) {
    // Stored even before the content is built, so BuildContent can apply it to the buttons then.
    buttonsEnabled_ = on;
    for (const QPointer<QAbstractButton>& b : actionButtons_) {
        if (b) {
            b->setEnabled(on);
        }
    }
}

bool CKeySetControlUI::ButtonsEnabled() const {
    return buttonsEnabled_;
}

}  // namespace q417::ui
