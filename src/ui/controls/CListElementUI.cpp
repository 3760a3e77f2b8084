/*
 * Implements a selectable list row widget: a press selects the row and deselects its sibling rows,
 * the matching release raises a click, and a double-click or Enter activates it. Hot and selected
 * states live in two flags that paintEvent turns into a background fill over the style-drawn
 * widget, and selection wins over hover. The index sent with notifications is counted afresh on
 * each call by walking the parent's children, so it follows child order and counts only
 * CListElementUI siblings. pressed_ ties a press to its release, so a release with no enabled
 * press before it raises nothing.
 */
#include "ui/controls/CListElementUI.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "ui/framework/UiNotify.h"

namespace q417::ui {

CListElementUI::CListElementUI(QWidget* parent) : QWidget(parent) {
    // StrongFocus lets the row take keyboard focus, which keyPressEvent needs to see Enter.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

int CListElementUI::Index() const {
    const QWidget* list = parentWidget();
    if (!list) {
        return -1;
    }
    int index = 0;
    // Only CListElementUI siblings are counted. With children [label, rowA, this] the result is 1,
    // because the label is skipped. A row not found among its parent's children gives -1.
    for (const QObject* child : list->children()) {
        if (child == this) {
            return index;
        }
        if (qobject_cast<const CListElementUI*>(child)) {
            ++index;
        }
    }
    return -1;
}

void CListElementUI::SetSelectedState(bool on) {
    if (selected_ == on) {
        return;
    }
    selected_ = on;
    // Style sheets may dress a selected row: [selected="true"].
    setProperty("selected", on);
    // Re-polishing makes the style sheet evaluate the changed "selected" property again; without
    // it a [selected="true"] rule would keep its old look.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void CListElementUI::Select(bool on) {
    if (on && parentWidget()) {
        // Only direct children are deselected, so rows of a list nested inside another row keep
        // their own selection.
        const auto rows = parentWidget()->findChildren<CListElementUI*>(Qt::FindDirectChildrenOnly);
        for (CListElementUI* row : rows) {
            if (row != this) {
                row->SetSelectedState(false);
            }
        }
    }
    SetSelectedState(on);
}

bool CListElementUI::Activate() {
    if (!isEnabled()) {
        return false;
    }
    SendNotify(this, notify::kItemActivate);
    return true;
}

void CListElementUI::SetHot(bool on) {
    if (hot_ != on) {
        hot_ = on;
        update();
    }
}

void CListElementUI::SetHotBkColor(const QColor& colour) {
    hotBk_ = colour;
    update();
}

void CListElementUI::SetSelectedBkColor(const QColor& colour) {
    selectedBk_ = colour;
    update();
}

void CListElementUI::mousePressEvent(QMouseEvent* event) {
    pressed_ = false;
    if (!isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    // Ctrl or Shift held still select this row alone: one selected row is what the owners
    // act on.
    const bool changed = !selected_;
    Select(true);
    if (changed) {
        SendNotify(this, notify::kItemSelect, Index());
    }
    event->accept();
}

void CListElementUI::mouseReleaseEvent(QMouseEvent* event) {
    if (pressed_) {
        pressed_ = false;
        SendNotify(this, notify::kItemClick, Index());
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CListElementUI::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click: the row is already selected and its release still
    // comes.
    pressed_ = isEnabled();
    Activate();
    event->accept();
}

void CListElementUI::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter that an edit inside the row let through is the edit's, not the row's.
    const QWidget* focus = QApplication::focusWidget();
    // True when focus sits on a child widget, such as an edit, so its Enter is left to the base
    // handler.
    const bool fromInside = focus && focus != this && isAncestorOf(focus);
    if (enter && isEnabled() && !fromInside) {
        OnReturn();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CListElementUI::contextMenuEvent(QContextMenuEvent* event) {
    if (menu_ && isEnabled()) {
        SendNotify(this, notify::kMenu, event->globalPos().x(), event->globalPos().y());
        event->accept();
        return;
    }
    QWidget::contextMenuEvent(event);
}

void CListElementUI::enterEvent(QEnterEvent* event) {
    if (isEnabled()) {
        SetHot(true);
    }
    QWidget::enterEvent(event);
}

void CListElementUI::leaveEvent(QEvent* event) {
    // Hot is cleared even when the row is disabled, so a row disabled while hot does not stay
    // highlighted.
    SetHot(false);
    QWidget::leaveEvent(event);
}

void CListElementUI::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    if (selected_) {
        p.fillRect(rect(), selectedBk_);
    } else if (hot_) {
        p.fillRect(rect(), hotBk_);
    }
}

}  // namespace q417::ui
