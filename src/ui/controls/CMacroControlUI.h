#pragma once
// The macro editor: the device's macro library on the left, the selected macro's events on the
// right, the recording and row buttons around them. The control only shows: the macro editor part
// of the device page owns the recorder and the library and tells the control what changed.
//
// The event list is a view over the recorder's rows (one model, one delegate painting the action,
// what and delay of a row), so a macro of 4000 events costs no widgets. A row's delay is edited in
// place by a line edit named "macro_delay" (digits, 0-65535); the control reports the committed
// text with delayCommitted.
#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <cstddef>
#include <optional>

#include "ui/controls/CDeferredContentUI.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;

namespace q417 {
class MacroRecorder;
}

namespace q417::ui {

// The recorder's rows as a list model. The recorder changes first; the part then tells the model
// what changed, so a recorded event costs one row insert and not a reset of the list.
class MacroEventModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ActionStyleRole = Qt::UserRole + 1,  // "macro_label_down_style", ...
        ActionTextRole,                      // a pointer move's distance
        WhatStyleRole,                       // "macro_label_keyboard_style" / "..._mouse_style"
        WhatTextRole,                        // the key or button's name, translated
        DelayTextRole,                       // empty for a row whose delay is not set yet
    };

    explicit MacroEventModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    // recorder must outlive the model or be unbound (nullptr) before it goes.
    void Bind(const MacroRecorder* recorder);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // After the recorder changed.
    void Reset();
    void RowsInserted(std::size_t at, std::size_t count);
    void RowChanged(std::size_t row);

signals:
    // A delay edit was committed; the part stores it and saves.
    void delayCommitted(int row, const QString& text);

private:
    const MacroRecorder* recorder_ = nullptr;
    int shown_ = 0;  // the row count the view knows
};

// Paints a row as the action label, the what label and the delay, and edits the delay.
class MacroRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The open delay edit, if any.
    QLineEdit* OpenEditor() const { return editor_; }
    // Writes the open edit's text to the model and closes it. False when none is open.
    bool CommitOpenEditor();

    // The three columns of a row rectangle.
    static QRect ActionRect(const QRect& row);
    static QRect WhatRect(const QRect& row);
    static QRect DelayRect(const QRect& row);

private:
    mutable QPointer<QLineEdit> editor_;
};

class CMacroControlUI : public CDeferredContentUI {
    Q_OBJECT
public:
    static constexpr const char* kLayout = "XML\\CustomControlXML\\MacroControl.xml";

    explicit CMacroControlUI(QWidget* parent = nullptr);

    // The controls of the layout (null when the layout lacks one).
    template <class T = QWidget>
    T* Control(const char* name) const {
        return content_ ? content_->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QListWidget* NameList() const { return nameList_; }
    QListView* EventList() const { return eventList_; }
    MacroEventModel* Model() const { return model_; }
    MacroRowDelegate* Delegate() const { return delegate_; }

    // The library list: names in library order, the identifier as each item's user data.
    // Raises nothing.
    void ShowLibrary(const std::vector<std::pair<QString, QString>>& namesAndIds, int selected);
    void SelectMacroRow(int row);
    // The event list's selected row, shown and scrolled to; raises nothing.
    void ShowSelectedRow(std::optional<std::size_t> row);
    // Idle or recording: the list, its headers and the library side take no input while
    // recording; the start and stop buttons swap and the record button pulses.
    void SetRecording(bool recording);
    bool Recording() const { return recording_; }
    // Writes a pending delay edit to the model (delayCommitted) before anything changes the
    // selection or saves. False when no edit was open.
    bool CommitPendingEdit();

signals:
    // The user chose a macro in the library list (-1: none).
    void macroChosen(int row);
    // The user chose an event row (-1: none).
    void rowChosen(int row);
    // A right click on the event list, at this global position.
    void rowMenuRequested(const QPoint& globalPos);

protected:
    void BuildContent() override;

private:
    void Pulse();

    QWidget* content_ = nullptr;
    QListWidget* nameList_ = nullptr;
    QListView* eventList_ = nullptr;
    MacroEventModel* model_ = nullptr;
    MacroRowDelegate* delegate_ = nullptr;
    bool recording_ = false;
    bool silent_ = false;  // selection changes from code raise nothing
    int pulseStep_ = 0;
    int pulseTimer_ = 0;

protected:
    void timerEvent(QTimerEvent* event) override;
};

}  // namespace q417::ui
