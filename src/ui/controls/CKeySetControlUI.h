#pragma once
// The key editor of a device page: the function of the selected key and its parameters. The
// state and its rules live in KeyAssignmentEditor (building a code from the controls, showing a
// code in them); this widget only mirrors that state into its combos, edits and options and reads
// the user's choices back. It raises no notification of its own: its child controls reach the
// window through the usual bridge, and the page's key editor part acts on them.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "input/KeyAssignmentEditor.h"
#include "ui/controls/CDeferredContentUI.h"

namespace q417::ui {

class CKeySetControlUI : public CDeferredContentUI {
    Q_OBJECT
public:
    static constexpr const char* kLayout = "XML\\CustomControlXML\\KeySetControl.xml";

    // A numeric edit and the values its field can store.
    enum class Field {
        SwingCount,
        SwingDelay,
        SwingSpeed,
        WheelCount,
        WheelDelay,
        WheelSpeed,
        FireInterval,
        FireCount,
        MacroCycle,
    };
    static constexpr int kFieldCount = 9;
    struct FieldRange {
        int low;
        int high;
    };
    static FieldRange RangeOf(Field field);

    explicit CKeySetControlUI(QWidget* parent = nullptr);

    // 1 keyboard, 2 mouse: a keyboard is not offered the DPI and recoil functions.
    void SetDeviceKind(KeyDeviceKind kind);
    KeyDeviceKind DeviceKind() const { return editor_.DeviceKind(); }

    KeyAssignmentEditor& Editor() { return editor_; }
    const KeyAssignmentEditor& Editor() const { return editor_; }

    // The model's state into the widgets (raises nothing).
    void ShowState();
    // The widgets' choices and texts into the model. Edits are read as they are shown; call
    // CommitEdits first to bring typed numbers into their field's range.
    void ReadState();
    // Clamps every numeric edit to its field's range (empty or non-numeric text reads as 0 and
    // becomes the field's lowest value) and shows the value that will be stored. True when an
    // edit's text changed.
    bool CommitEdits();
    // The macro combo's items: the device's macro names (none selected).
    void SetMacroNames(const std::vector<std::string>& names);
    // Save, cancel and apply together.
    void SetButtonsEnabled(bool on);
    bool ButtonsEnabled() const;

    // Turns a language key into its text through the hidden "text_test" label.
    QString Translate(const QString& languageKey) const;

    // Controls by role (null when the layout lacks them).
    QComboBox* FunctionCombo() const { return function_; }
    QStackedWidget* Pages() const { return pages_; }
    QLineEdit* KeyTextEdit() const { return keyText_; }
    QLineEdit* FieldEdit(Field field) const { return edits_[static_cast<std::size_t>(field)]; }
    QAbstractButton* ModifierOption(int k) const;
    QWidget* Content() const { return content_; }
    // The option index of a modifier check's name ("key_ComBox_check_k"), -1 for other names.
    static int ModifierOptionOf(const QString& name);
    // The edit's field by control name; false for names that are not numeric edits.
    static bool FieldOf(const QString& name, Field* field);

protected:
    void BuildContent() override;

private:
    void FindControls();
    void FillTables();
    void FillFunctions();
    void FillCombo(QComboBox* combo, const std::vector<QString>& nameKeys);
    void FillMacroCombo();

    KeyAssignmentEditor editor_;
    bool buttonsEnabled_ = true;
    QWidget* content_ = nullptr;
    QPointer<QWidget> layout_;
    QPointer<QComboBox> function_;
    QPointer<QStackedWidget> pages_;
    QPointer<QComboBox> mouseButton_, swingDirection_, wheelDirection_, dpi_, media_, system_,
        shortcut_, macro_, repeat_, recoil_;
    std::array<QPointer<QLineEdit>, kFieldCount> edits_{};
    QPointer<QLineEdit> keyText_;
    std::array<QPointer<QAbstractButton>, kModifierOptionCount> modifiers_{};
    QPointer<QWidget> cycleLayout_;
    QPointer<QLabel> textTest_;
    std::array<QPointer<QAbstractButton>, 3> actionButtons_{};  // save, cancel, apply
};

}  // namespace q417::ui
