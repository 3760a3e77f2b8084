#pragma once
// A list row of a shared-items list: the list row's behaviour (CListElementUI) with a frame one
// pixel wide round the row while the pointer is over it and it is not the selected row.
#include <QColor>

#include "ui/controls/CListElementUI.h"

namespace q417::ui {

class CCloudShareListItemUI : public CListElementUI {
    Q_OBJECT
    Q_PROPERTY(QColor hotframecolor READ HotFrameColor WRITE SetHotFrameColor)
public:
    explicit CCloudShareListItemUI(QWidget* parent = nullptr);

    QColor HotFrameColor() const { return frame_; }
    void SetHotFrameColor(const QColor& colour);
    bool IsFrameShown() const { return IsHot() && !IsSelected(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor frame_{0x1F, 0xD1, 0xE6};  // the skin's accent
};

}  // namespace q417::ui
