/*
 * Draws a skin picture over a styled push button and, while the pointer is over it and deleting is
 * enabled, a delete badge in a square near the bottom-right corner. Pointer events keep three
 * flags: hot_ (set on enter, cleared on leave), badgeHot_ (pointer over DeleteRect, tracked on
 * enter and move) and pressed_ (a left press that began inside an enabled button). On a release
 * that ends such a press over an enabled badge, the press is cancelled and the delete notification
 * is sent instead of a click. Each flag change that alters the picture calls update().
 */
#include "ui/controls/CHandImgButtonUI.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/framework/DpiScale.h"
#include "ui/framework/UiNotify.h"

namespace q417::ui {

namespace {
// The badge, in 96-dpi pixels from the button's bottom-right corner.
constexpr int kBadgeRight = 30;
constexpr int kBadgeBottom = 29;
constexpr int kBadgeSize = 20;
}  // namespace

CHandImgButtonUI::CHandImgButtonUI(QWidget* parent) : QPushButton(parent) {
    // The badge's hot image follows the pointer without a button held.
    setMouseTracking(true);
}

void CHandImgButtonUI::SetHandImage(const QString& image) {
    handImage_ = image;
    hand_ = ParseImageDescription(image);
    handPixmap_ = LoadSkinPixmap(hand_.file);
    update();
}

void CHandImgButtonUI::SetDeleteNormalImage(const QString& image) {
    deleteNormal_ = image;
    deleteNormalPixmap_ = LoadSkinPixmap(ParseImageDescription(image).file);
    update();
}

void CHandImgButtonUI::SetDeleteHotImage(const QString& image) {
    deleteHot_ = image;
    deleteHotPixmap_ = LoadSkinPixmap(ParseImageDescription(image).file);
    update();
}

void CHandImgButtonUI::SetDeleteEnabled(bool on) {
    if (deleteEnabled_ != on) {
        deleteEnabled_ = on;
        update();
    }
}

// At 96 dpi on a 100x80 button this gives (70, 51, 20, 20): the badge's right edge is 10 pixels in
// from the right side and its bottom edge 9 pixels up from the bottom.
QRect CHandImgButtonUI::DeleteRect() const {
    const int dpi = WindowDpi(this);
    return QRect(width() - Scaled(kBadgeRight, dpi), height() - Scaled(kBadgeBottom, dpi),
                 Scaled(kBadgeSize, dpi), Scaled(kBadgeSize, dpi));
}

bool CHandImgButtonUI::InBadge(const QPoint& pos) const {
    return DeleteRect().contains(pos);
}

void CHandImgButtonUI::TrackBadge(const QPoint& pos) {
    const bool inBadge = InBadge(pos);
    if (badgeHot_ != inBadge) {
        badgeHot_ = inBadge;
        update();
    }
}

void CHandImgButtonUI::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside an enabled button arms a delete, so a release over the badge after
    // a press that began elsewhere or with another button ends as the base decides.
    pressed_ = event->button() == Qt::LeftButton && isEnabled() &&
               rect().contains(event->position().toPoint());
    QPushButton::mousePressEvent(event);
}

void CHandImgButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second press held down is a press like the first: it may end as a click or a delete.
    mousePressEvent(event);
}

void CHandImgButtonUI::mouseMoveEvent(QMouseEvent* event) {
    TrackBadge(event->position().toPoint());
    QPushButton::mouseMoveEvent(event);
}

void CHandImgButtonUI::mouseReleaseEvent(QMouseEvent* event) {
    // Read before pressed_ is cleared; a release of another button leaves pressed_ alone, so the
    // left press stays armed.
    const bool wasPressed = pressed_ && event->button() == Qt::LeftButton;
    if (event->button() == Qt::LeftButton) {
        pressed_ = false;
    }
    if (wasPressed && deleteEnabled_ && InBadge(event->position().toPoint())) {
        // The badge deletes the picture; released up, the base ends the press without a click.
        setDown(false);
        QPushButton::mouseReleaseEvent(event);
        // Sent after the base has ended the press, so the owner handles the delete on a button
        // that is no longer down.
        SendNotify(this, kClickHandDelete);
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void CHandImgButtonUI::enterEvent(QEnterEvent* event) {
    if (isEnabled()) {
        hot_ = true;
        // Entering straight onto the badge shows its hot image at once, without waiting for a
        // move.
        TrackBadge(event->position().toPoint());
        SendNotify(this, notify::kMsEnter);
        update();
    }
    QPushButton::enterEvent(event);
}

void CHandImgButtonUI::leaveEvent(QEvent* event) {
    if (isEnabled()) {
        hot_ = false;
        // Cleared here so the next entry does not start with a stale hot badge; leaving while
        // disabled keeps both flags as they were.
        badgeHot_ = false;
        SendNotify(this, notify::kMsLeave);
        update();
    }
    QPushButton::leaveEvent(event);
}

void CHandImgButtonUI::paintEvent(QPaintEvent* event) {
    // Styled face first, then the picture over it, then the badge on top; a badge image that
    // failed to load, or was never given, draws nothing.
    QPushButton::paintEvent(event);
    QPainter p(this);
    const int dpi = WindowDpi(this);
    DrawImageDescription(p, handPixmap_, hand_, rect(), dpi);
    if (hot_ && deleteEnabled_) {
        const QPixmap& badge = badgeHot_ ? deleteHotPixmap_ : deleteNormalPixmap_;
        if (!badge.isNull()) {
            p.drawPixmap(DeleteRect(), badge);
        }
    }
}

}  // namespace q417::ui
