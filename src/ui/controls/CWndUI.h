#pragma once
// Keeps a native window over the control's rectangle: a widget or a QWindow attached with
// SetHostedWidget / SetHostedWindow is moved (without activating or raising it) to the
// control's rectangle and shown or hidden with the control whenever the control moves,
// resizes, shows or hides, or one of its parents moves. A hosted window that is not a child of
// the control's window is placed in screen coordinates. The control does not own it.
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace q417::ui {

class CWndUI : public QWidget {
    Q_OBJECT
public:
    explicit CWndUI(QWidget* parent = nullptr);
    ~CWndUI() override;

    void SetHostedWidget(QWidget* widget);
    void SetHostedWindow(QWindow* window);
    QWidget* HostedWidget() const { return widget_; }
    QWindow* HostedWindow() const { return window_; }

    // Where the hosted window belongs now, in its own parent's coordinates (or the screen's).
    QRect HostedRect() const;
    // Moves, shows or hides the hosted window to match the control.
    void Sync();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchParents();

    QPointer<QWidget> widget_;
    QPointer<QWindow> window_;
    std::vector<QPointer<QWidget>> watched_;
};

}  // namespace q417::ui
