/*
 * Keeps a hosted widget or QWindow laid over this control. Sync places it at HostedRect and copies
 * the control's visibility to it. Sync runs on the control's own move, resize, show and hide
 * events, on a parent change, and on a Move of any ancestor. WatchParents catches those ancestor
 * moves by installing event filters up the parent chain. Attaching one kind of hosted window
 * clears the other, so at most one of widget_ and window_ is set.
 */
#include "ui/controls/CWndUI.h"

#include <QEvent>

namespace q417::ui {

CWndUI::CWndUI(QWidget* parent) : QWidget(parent) {
    WatchParents();
}

CWndUI::~CWndUI() {
    // Filters are removed only from ancestors still alive, because QPointer reads null for deleted
    // ones.
    for (const QPointer<QWidget>& w : watched_) {
        if (w) {
            w->removeEventFilter(this);
        }
    }
}

void CWndUI::SetHostedWidget(QWidget* widget) {
    widget_ = widget;
    window_ = nullptr;
    // A top-level hosted widget is shown without taking activation from the window the user is
    // working in.
    if (widget && widget->isWindow()) {
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    Sync();
}

void CWndUI::SetHostedWindow(QWindow* window) {
    window_ = window;
    widget_ = nullptr;
    Sync();
}

QRect CWndUI::HostedRect() const {
    if (widget_) {
        // A child widget is placed in its parent's coordinates. A top-level widget, or one without
        // a parent, is placed in screen coordinates.
        const QWidget* host = widget_->isWindow() ? nullptr : widget_->parentWidget();
        if (!host) {
            return QRect(mapToGlobal(QPoint(0, 0)), size());
        }
        const QWidget* top = window();
        // Inside one window the point goes through the top-level widget's coordinates. Across
        // windows it goes through the screen.
        if (host->window() == top) {
            return QRect(host->mapFrom(top, mapTo(top, QPoint(0, 0))), size());
        }
        return QRect(host->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size());
    }
    if (window_) {
        const QWidget* top = window();
        // A QWindow parented to this control's window handle is placed in that window's
        // coordinates. Any other QWindow is placed in screen coordinates.
        if (window_->parent() && top->windowHandle() == window_->parent()) {
            return QRect(mapTo(top, QPoint(0, 0)), size());
        }
        return QRect(mapToGlobal(QPoint(0, 0)), size());
    }
    return {};
}

void CWndUI::Sync() {
    const bool shown = isVisible();
    if (widget_) {
        widget_->setGeometry(HostedRect());
        widget_->setVisible(shown);
    } else if (window_) {
        window_->setGeometry(HostedRect());
        window_->setVisible(shown);
    }
}

void CWndUI::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    Sync();
}

void CWndUI::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Sync();
}

void CWndUI::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Sync();
}

void CWndUI::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Sync();
}

bool CWndUI::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // Reparenting changes the ancestor chain, so the filters are moved before the rectangle is
        // recomputed.
        WatchParents();
        Sync();
    }
    return QWidget::event(event);
}

void CWndUI::WatchParents() {
    for (const QPointer<QWidget>& w : watched_) {
        if (w) {
            w->removeEventFilter(this);
        }
    }
    watched_.clear();
    // A parent that moves carries the control along without a move event of its own.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
    }
}

bool CWndUI::eventFilter(QObject* watched, QEvent* event) {
    // Only Move events with something hosted trigger a Sync, and every event is still passed on.
    if (event->type() == QEvent::Move && (widget_ || window_)) {
        Sync();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace q417::ui
