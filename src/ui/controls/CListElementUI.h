#pragma once
// What the list rows of the skin share: a row among its sibling rows (the rows with the same
// parent form one list) that is hot under the pointer and selected by a press. One row of a
// list is selected at a time, Ctrl held or not: owners act on "the selected row". Raises
// "itemselect" (wParam: the row's index) when a press selects it, "itemclick" on release,
// "itemactivate" on a double-click or Enter, and "menu" (wParam, lParam: the global position)
// on a context-menu request when the row's menu is enabled.
#include <QColor>
#include <QWidget>

namespace q417::ui {

class CListElementUI : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool menu READ IsContextMenuUsed WRITE SetContextMenuUsed)
    Q_PROPERTY(QColor hotbkcolor READ HotBkColor WRITE SetHotBkColor)
    Q_PROPERTY(QColor selectedbkcolor READ SelectedBkColor WRITE SetSelectedBkColor)
public:
    explicit CListElementUI(QWidget* parent = nullptr);

    // Selecting a row deselects the other rows of its list. Raises nothing: a press does.
    void Select(bool on);
    bool IsSelected() const { return selected_; }
    bool IsHot() const { return hot_; }
    // The row's position among the rows of its list; -1 without a parent.
    int Index() const;
    // "itemactivate" while enabled; false when the row cannot be activated.
    bool Activate();

    void SetContextMenuUsed(bool on) { menu_ = on; }
    bool IsContextMenuUsed() const { return menu_; }

    QColor HotBkColor() const { return hotBk_; }
    QColor SelectedBkColor() const { return selectedBk_; }
    void SetHotBkColor(const QColor& colour);
    void SetSelectedBkColor(const QColor& colour);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // Enter on the row itself (not on an edit inside it).
    virtual void OnReturn() { Activate(); }
    void SetHot(bool on);

private:
    void SetSelectedState(bool on);

    bool selected_ = false;
    bool hot_ = false;
    bool menu_ = false;
    bool pressed_ = false;
    // The list look of the skin.
    QColor hotBk_{0x1F, 0x24, 0x2C};
    QColor selectedBk_{0x14, 0x26, 0x2B};
};

}  // namespace q417::ui
