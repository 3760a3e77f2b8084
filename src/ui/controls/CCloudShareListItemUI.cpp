/*
 * Paints the list row as usual and then, while IsFrameShown holds, draws a one-pixel outline in
 * the frame colour.
 */
#include "ui/controls/CCloudShareListItemUI.h"

#include <QPainter>

namespace q417::ui {

CCloudShareListItemUI::CCloudShareListItemUI(QWidget* parent) : CListElementUI(parent) {}

void CCloudShareListItemUI::SetHotFrameColor(const QColor& colour) {
    frame_ = colour;
    update();
}

void CCloudShareListItemUI::paintEvent(QPaintEvent* event) {
    CListElementUI::paintEvent(event);
    if (IsFrameShown()) {
        QPainter p(this);
        p.setPen(frame_);
        p.setBrush(Qt::NoBrush);
        // Shrunk by one pixel so the right and bottom edges of the outline fall inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

}  // namespace q417::ui
