/*
 * Implements the macro editor in three layers. MacroEventModel exposes the recorder's rows through
 * custom roles. MacroRowDelegate paints each row as action, what and delay columns and edits the
 * delay in a line edit. CMacroControlUI builds the layout, wires both lists and shows the
 * recording state. The model keeps its own row count, shown_, which changes only through Bind,
 * Reset and RowsInserted, so the owner must call these after each recorder change to keep the view
 * in step. A delay edit goes from the editor through setData to the delayCommitted signal, never
 * into the recorder. silent_ keeps code-driven selection changes from raising the control's
 * signals.
 */
#include "ui/controls/CMacroControlUI.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimerEvent>
#include <cmath>

#include "input/MacroRecorder.h"
#include "platform/Trace.h"
#include "ui/controls/CRedioMacroButtonUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"

namespace q417::ui {

namespace {

constexpr int kActionWidth = 90;
constexpr int kDelayWidth = 90;
constexpr int kPad = 8;
// One pulse cycle lasts kPulseMs × kPulseSteps = 60 × 24 = 1440 ms.
constexpr int kPulseMs = 60;
constexpr int kPulseSteps = 24;

// Maps a row's style name to its pen colour; any name not listed gets the default text colour.
QColor StyleColour(const QString& style) {
    if (style == QLatin1String("macro_label_down_style")) {
        return QColor(0x3d, 0xdc, 0x97);
    }
    if (style == QLatin1String("macro_label_up_style")) {
        return QColor(0xf5, 0xa5, 0x24);
    }
    if (style == QLatin1String("macro_label_mouse_style")) {
        return QColor(0x1f, 0xd1, 0xe6);
    }
    return QColor(0xe6, 0xea, 0xf0);
}

}  // namespace

// ---- model ------------------------------------------------------------------------------------

void MacroEventModel::Bind(const MacroRecorder* recorder) {
    // The reset brackets the pointer swap so views drop every index into the old recorder.
    beginResetModel();
    recorder_ = recorder;
    shown_ = recorder_ ? static_cast<int>(recorder_->Rows().size()) : 0;
    endResetModel();
}

int MacroEventModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : shown_;
}

QVariant MacroEventModel::data(const QModelIndex& index, int role) const {
    // Both shown_ and the recorder's size are checked, since the recorder may have grown or shrunk
    // before the model was told. Rows past either bound return an empty variant.
    if (!recorder_ || !index.isValid() || index.row() >= shown_ ||
        static_cast<std::size_t>(index.row()) >= recorder_->Rows().size()) {
        return {};
    }
    const MacroRowView v = recorder_->View(static_cast<std::size_t>(index.row()));
    switch (role) {
        case ActionStyleRole:
            // Built from the data and size pair, so the style text needs no terminating NUL.
            return QString::fromLatin1(v.actionStyle.data(),
                                       static_cast<qsizetype>(v.actionStyle.size()));
        case ActionTextRole:
            return QString::fromStdString(v.actionText);
        case WhatStyleRole:
            return QString::fromLatin1(v.whatStyle.data(),
                                       static_cast<qsizetype>(v.whatStyle.size()));
        case WhatTextRole:
        case Qt::DisplayRole:
            // DisplayRole shares the translated name. An empty key returns an empty string without
            // calling Tr.
            return v.nameKey.empty() ? QString() : Tr(v.nameKey);
        case DelayTextRole:
        case Qt::EditRole:
            // EditRole gives the delay text, which is what the editor is filled from.
            return QString::fromStdString(v.delayText);
        default:
            return {};
    }
}

Qt::ItemFlags MacroEventModel::flags(const QModelIndex& index) const {
    // Every valid row is editable; the delegate only ever edits the delay.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                           : Qt::NoItemFlags;
}

bool MacroEventModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= shown_) {
        return false;
    }
    // Nothing is stored here. The text is only forwarded, and true is returned whatever it holds.
    // The row shows a new value only once the owner updates the recorder and calls RowChanged.
    emit delayCommitted(index.row(), value.toString());
    return true;
}

void MacroEventModel::Reset() {
    beginResetModel();
    shown_ = recorder_ ? static_cast<int>(recorder_->Rows().size()) : 0;
    endResetModel();
}

void MacroEventModel::RowsInserted(std::size_t at, std::size_t count) {
    // A zero count returns early; beginInsertRows would otherwise receive a last row before the
    // first.
    if (count == 0) {
        return;
    }
    const int first = static_cast<int>(at);
    // Example: at=5, count=3 announces rows 5 to 7, and shown_ grows by 3.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(count) - 1);
    shown_ += static_cast<int>(count);
    endInsertRows();
}

void MacroEventModel::RowChanged(std::size_t row) {
    // Rows at or past shown_ are not yet known to the view, so no dataChanged is sent for them.
    if (static_cast<int>(row) < shown_) {
        const QModelIndex i = index(static_cast<int>(row));
        emit dataChanged(i, i);
    }
}

// ---- delegate ---------------------------------------------------------------------------------

QRect MacroRowDelegate::ActionRect(const QRect& row) {
    // Example: a row at left 0 and width 400 gives an action column at x 8, 90 wide.
    return QRect(row.left() + kPad, row.top(), kActionWidth, row.height());
}

QRect MacroRowDelegate::DelayRect(const QRect& row) {
    // QRect::right is left+width-1. A 400-wide row gives right 399, so x = 399-8-90 = 301. The box
    // is 25 high and centred: a 30-high row puts it at top+2.
    return QRect(row.right() - kPad - kDelayWidth, row.top() + (row.height() - 25) / 2, kDelayWidth,
                 25);
}

QRect MacroRowDelegate::WhatRect(const QRect& row) {
    // For the same row, left = 0+8+90+8 = 106 and right = 301-8 = 293, a width of 187. A very
    // narrow row clamps the width to 0.
    const int left = row.left() + kPad + kActionWidth + kPad;
    const int right = DelayRect(row).left() - kPad;
    return QRect(left, row.top(), std::max(0, right - left), row.height());
}

void MacroRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // save and restore keep pen, brush and antialiasing from leaking into the next row's paint.
    painter->save();
    const QRect r = option.rect;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // Unselected rows alternate two shades by row parity; selection overrides both.
    painter->fillRect(
        r, selected ? QColor(0x25, 0x2a, 0x33)
                    : (index.row() % 2 ? QColor(0x1a, 0x1e, 0x24) : QColor(0x17, 0x1a, 0x20)));
    if (selected) {
        // A 3-pixel accent bar marks the left edge of the selected row.
        painter->fillRect(QRect(r.left(), r.top(), 3, r.height()), QColor(0x1f, 0xd1, 0xe6));
    }

    const QString actionStyle = index.data(MacroEventModel::ActionStyleRole).toString();
    QString actionText = index.data(MacroEventModel::ActionTextRole).toString();
    // An empty action text falls back to a translated label. Any style other than the down style
    // is labelled as up.
    if (actionText.isEmpty()) {
        actionText = Tr(actionStyle == QLatin1String("macro_label_down_style") ? "macro_action_down"
                                                                               : "macro_action_up");
    }
    painter->setPen(StyleColour(actionStyle));
    painter->drawText(ActionRect(r), Qt::AlignVCenter | Qt::AlignLeft, actionText);

    const QString whatStyle = index.data(MacroEventModel::WhatStyleRole).toString();
    painter->setPen(StyleColour(whatStyle));
    const QString what = index.data(MacroEventModel::WhatTextRole).toString();
    // Elided to the what column's width so long names end with an ellipsis and do not run into the
    // delay box.
    painter->drawText(WhatRect(r), Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(what, Qt::ElideRight, WhatRect(r).width()));

    const QRect delay = DelayRect(r);
    // Antialiasing smooths the rounded delay box; the earlier fills do not use it.
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0x44, 0x44, 0x44));
    painter->drawRoundedRect(delay, 4, 4);
    painter->setPen(QColor(0xe6, 0xea, 0xf0));
    painter->drawText(delay.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      index.data(MacroEventModel::DelayTextRole).toString());
    painter->restore();
}

QSize MacroRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& /*index*/) const {
    // Every row has the same height. An empty option rect falls back to a width of 300.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 300, kRowHeight);
}

QWidget* MacroRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                        const QModelIndex& /*index*/) const {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("macro_delay"));
    // The validator limits the value to 0-65535; setMaxLength caps the typed characters at 6.
    edit->setMaxLength(6);
    edit->setValidator(new QIntValidator(0, 65535, edit));
    edit->setStyleSheet(QStringLiteral("background:#444444;"));
    // Remembered so CommitOpenEditor can reach it. The QPointer turns null once the view deletes
    // the editor.
    editor_ = edit;
    return edit;
}

void MacroRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(index.data(MacroEventModel::DelayTextRole).toString());
        // Selecting all lets the first keystroke replace the old delay.
        edit->selectAll();
    }
}

void MacroRowDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, edit->text(), Qt::EditRole);
    }
}

void MacroRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& /*index*/) const {
    // The editor sits exactly over the delay box that paint draws.
    editor->setGeometry(DelayRect(option.rect));
}

bool MacroRowDelegate::CommitOpenEditor() {
    QLineEdit* edit = editor_;
    if (!edit) {
        return false;
    }
    // Cleared before emitting, so a nested call returns false. commitData makes the view call
    // setModelData, which reaches setData and delayCommitted. closeEditor with NoHint closes the
    // edit without moving to another row.
    editor_ = nullptr;
    emit commitData(edit);
    emit closeEditor(edit, QAbstractItemDelegate::NoHint);
    return true;
}

// ---- control ----------------------------------------------------------------------------------

CMacroControlUI::CMacroControlUI(QWidget* parent) : CDeferredContentUI(parent) {}

void CMacroControlUI::BuildContent() {
    // If the layout fails to load, every pointer stays null and the other methods return early or
    // do nothing.
    content_ = CUiLoader::Build(kLayout, this);
    if (!content_) {
        Trace("macro editor: layout missing");
        return;
    }
    layout()->addWidget(content_);
    CResourceManager::GetInstance().ReloadText(content_);

    nameList_ = Control<QListWidget>("macro_name_list");
    eventList_ = Control<QListView>("macro_action_list");
    if (nameList_) {
        nameList_->setSelectionMode(QAbstractItemView::SingleSelection);
        connect(nameList_, &QListWidget::currentRowChanged, this, [this](int row) {
            // Rows set from code under silent_ do not reach macroChosen.
            if (!silent_) {
                emit macroChosen(row);
            }
        });
    }
    if (eventList_) {
        model_ = new MacroEventModel(this);
        delegate_ = new MacroRowDelegate(this);
        eventList_->setModel(model_);
        eventList_->setItemDelegate(delegate_);
        // One row at a time: the recorder and every row operation work on one selected row.
        eventList_->setSelectionMode(QAbstractItemView::SingleSelection);
        // Uniform sizes let the view take one row's height for all rows instead of measuring each
        // one.
        eventList_->setUniformItemSizes(true);
        eventList_->setEditTriggers(QAbstractItemView::DoubleClicked |
                                    QAbstractItemView::SelectedClicked |
                                    QAbstractItemView::EditKeyPressed);
        // A right click raises customContextMenuRequested instead of a built-in menu.
        eventList_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(eventList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) {
                    if (!silent_) {
                        emit rowChosen(current.isValid() ? current.row() : -1);
                    }
                });
        connect(eventList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
            const QModelIndex at = eventList_->indexAt(p);
            // A right click on another row first makes it current, so the menu acts on that row;
            // this raises rowChosen. A click on empty space keeps the current row.
            if (at.isValid() && eventList_->currentIndex() != at) {
                eventList_->setCurrentIndex(at);
            }
            // The point is in viewport coordinates, so it is mapped from the viewport.
            emit rowMenuRequested(eventList_->viewport()->mapToGlobal(p));
        });
    }
    if (auto* fixed = Control<QLineEdit>("macro_fixed_time_edit")) {
        fixed->setValidator(new QIntValidator(0, 999999, fixed));
    }
    for (const char* name :
         {"mouse_x_left_edit", "mouse_x_right_edit", "mouse_y_up_edit", "mouse_y_down_edit"}) {
        if (auto* edit = Control<QLineEdit>(name)) {
            // The four pointer-offset edits accept 0-255.
            edit->setValidator(new QIntValidator(0, 255, edit));
        }
    }
    if (auto* edit = Control<QLineEdit>("macro_edit_macroname")) {
        edit->setMaxLength(64);
    }
    // Starts idle, so the start button shows and the stop button hides.
    SetRecording(false);
}

void CMacroControlUI::ShowLibrary(const std::vector<std::pair<QString, QString>>& namesAndIds,
                                  int selected) {
    if (!nameList_) {
        return;
    }
    silent_ = true;
    {
        // The blocker stops currentRowChanged while the list is cleared and refilled.
        const QSignalBlocker block(nameList_);
        nameList_->clear();
        for (const auto& [name, id] : namesAndIds) {
            auto* item = new QListWidgetItem(name, nameList_);
            item->setData(Qt::UserRole, id);
            // Items are 30 pixels high, matching kRowHeight.
            item->setSizeHint(QSize(0, 30));
        }
        nameList_->setCurrentRow(selected);
    }
    silent_ = false;
}

void CMacroControlUI::SelectMacroRow(int row) {
    if (nameList_) {
        silent_ = true;
        const QSignalBlocker block(nameList_);
        nameList_->setCurrentRow(row);
        silent_ = false;
    }
}

void CMacroControlUI::ShowSelectedRow(std::optional<std::size_t> row) {
    if (!eventList_ || !model_) {
        return;
    }
    silent_ = true;
    // Both nullopt and a row past the model's count clear the selection.
    if (row && static_cast<int>(*row) < model_->rowCount()) {
        const QModelIndex i = model_->index(static_cast<int>(*row));
        // The selection model's signals are not blocked; silent_ alone keeps rowChosen from firing
        // here.
        eventList_->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
        eventList_->scrollTo(i);
    } else {
        eventList_->selectionModel()->clear();
    }
    silent_ = false;
}

bool CMacroControlUI::CommitPendingEdit() {
    return delegate_ && delegate_->CommitOpenEditor();
}

void CMacroControlUI::SetRecording(bool recording) {
    recording_ = recording;
    // While recording, the library side, the column headers and the event list take no input.
    for (const char* name : {"macro_name_tab", "macro_tab_macroaction_edit",
                             "macro_tab_macrodelay_edit", "macro_action_list"}) {
        if (QWidget* w = Control(name)) {
            w->setEnabled(!recording);
        }
    }
    QWidget* start = Control("macro_btn_starredio");
    QWidget* stop = Control("macro_btn_stopredio");
    if (start) {
        start->setVisible(!recording);
    }
    if (stop) {
        stop->setVisible(recording);
        stop->setProperty("recording", recording);
    }
    // A CRedioMacroButtonUI does its own pulsing, so the opacity timer is not used for it.
    if (auto* redio = qobject_cast<CRedioMacroButtonUI*>(stop)) {
        redio->SetPulsing(recording);
        return;
    }
    // A plain button pulses through its opacity.
    if (recording && pulseTimer_ == 0) {
        pulseStep_ = 0;
        pulseTimer_ = startTimer(kPulseMs);
    } else if (!recording && pulseTimer_ != 0) {
        killTimer(pulseTimer_);
        pulseTimer_ = 0;
        // Removing the effect gives the button back its full opacity.
        if (stop) {
            stop->setGraphicsEffect(nullptr);
        }
    }
}

void CMacroControlUI::timerEvent(QTimerEvent* event) {
    // Other timers go to the base class.
    if (event->timerId() == pulseTimer_) {
        Pulse();
        return;
    }
    QWidget::timerEvent(event);
}

void CMacroControlUI::Pulse() {
    QWidget* stop = Control("macro_btn_stopredio");
    if (!stop) {
        return;
    }
    // The effect is created on the first pulse and reused after that.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(stop->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(stop);
        stop->setGraphicsEffect(effect);
    }
    pulseStep_ = (pulseStep_ + 1) % kPulseSteps;
    const double phase = 2.0 * M_PI * pulseStep_ / kPulseSteps;
    // Opacity runs from 0.55 to 1.0. Step 0 gives cos 1 and opacity 1.0; step 12 gives cos π = -1
    // and opacity 0.55. The first pulse after a start is step 1.
    effect->setOpacity(0.55 + 0.45 * (0.5 + 0.5 * std::cos(phase)));
}

}  // namespace q417::ui
