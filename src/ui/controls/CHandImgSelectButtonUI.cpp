/*
 * Shows a skin picture in a button and, when the picture is larger than the button, only a
 * button-sized window of it that a left-button drag slides over the picture. SetHandImage loads
 * the picture and resets the window to the top-left; FitWindow, also run on each resize, clamps
 * the window into the picture and decides whether painting goes through the window (windowed_) or
 * through the image description as given, recording that choice in drawn_. A press arms dragging_
 * and remembers the point, each move slides the window by the pointer's motion, and the left
 * release disarms it without a click.
 */
#include "ui/controls/CHandImgSelectButtonUI.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <utility>

#include "ui/controls/ImageDescription.h"
#include "ui/framework/CNotifyBridge.h"
#include "ui/framework/UiNotify.h"

namespace q417::ui {

namespace {

// The window's new start on one axis after the pointer moved by delta: it moves against the
// pointer and stays inside the picture at both ends.
int Slide(int start, int delta, int window, int image) {
    // Example: picture 300 wide, window 100, start 50: a delta of +30 gives 20, +80 gives 0 (not
    // -30), and -200 gives 200 (not 250). When the picture is no wider than the window, last is 0
    // and the start stays 0.
    const int last = std::max(0, image - window);
    return std::clamp(start - delta, 0, last);
}

}  // namespace

CHandImgSelectButtonUI::CHandImgSelectButtonUI(QWidget* parent) : QPushButton(parent) {
    // Dragging is all this button does: the window never hears a "click" from it.
    CNotifyBridge::MarkSelfNotifying(this);
}

std::optional<Qt::CursorShape> CHandImgSelectButtonUI::CursorShapeOf(const QString& name) {
    // Several names share a shape: "size" and "sizeall" both give SizeAllCursor, and "icon" gives
    // the plain arrow.
    static const std::array<std::pair<const char*, Qt::CursorShape>, 14> kShapes{{
        {"arrow", Qt::ArrowCursor},
        {"ibeam", Qt::IBeamCursor},
        {"wait", Qt::WaitCursor},
        {"cross", Qt::CrossCursor},
        {"uparrow", Qt::UpArrowCursor},
        {"size", Qt::SizeAllCursor},
        {"icon", Qt::ArrowCursor},
        {"sizenwse", Qt::SizeFDiagCursor},
        {"sizenesw", Qt::SizeBDiagCursor},
        {"sizewe", Qt::SizeHorCursor},
        {"sizens", Qt::SizeVerCursor},
        {"sizeall", Qt::SizeAllCursor},
        {"no", Qt::ForbiddenCursor},
        {"hand", Qt::PointingHandCursor},
    }};
    // Names match after trimming and lowercasing, so " Hand " finds the pointing hand.
    const QString key = name.trimmed().toLower();
    for (const auto& [text, shape] : kShapes) {
        if (key == QLatin1String(text)) {
            return shape;
        }
    }
    return std::nullopt;
}

void CHandImgSelectButtonUI::SetCursorAttribute(const QVariant& value) {
    // A layout written with Qt's own cursor property still works.
    if (value.metaType().id() == QMetaType::QCursor) {
        setCursor(value.value<QCursor>());
        return;
    }
    const QString name = value.toString();
    if (name.trimmed().isEmpty()) {
        unsetCursor();
    } else if (const auto shape = CursorShapeOf(name)) {
        setCursor(*shape);
    }
}

void CHandImgSelectButtonUI::SetHandImage(const QString& image) {
    handImage_ = image;
    file_ = ParseImageDescription(image).file;
    pixmap_ = LoadSkinPixmap(file_);
    imageSize_ = pixmap_.size();
    // Each new picture starts shown from its top-left; if the button has not been laid out yet,
    // resizeEvent fits the window again at the real size.
    window_ = QRect(QPoint(0, 0), size());
    FitWindow();
}

void CHandImgSelectButtonUI::FitWindow() {
    // The window is the button's size, kept inside the picture where it fits.
    const QSize s = size();
    const int left = std::clamp(window_.left(), 0, std::max(0, imageSize_.width() - s.width()));
    const int top = std::clamp(window_.top(), 0, std::max(0, imageSize_.height() - s.height()));
    window_ = QRect(QPoint(left, top), s);
    // Windowed only when the picture loaded and is wider or taller than the button; a picture that
    // fits on both axes is drawn through its description.
    windowed_ =
        !pixmap_.isNull() && (s.width() < imageSize_.width() || s.height() < imageSize_.height());
    if (windowed_) {
        DescribeWindow();
    } else {
        drawn_ = handImage_;
    }
    update();
}

void CHandImgSelectButtonUI::DescribeWindow() {
    drawn_ = QStringLiteral("file='%1' source='%2'").arg(file_, FormatRect(window_));
}

void CHandImgSelectButtonUI::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // A picture set before the button was laid out gets its window now.
    if (!handImage_.isEmpty()) {
        FitWindow();
    }
}

void CHandImgSelectButtonUI::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        last_ = event->position().toPoint();
        // last_ is the reference point for the first move's delta; a press on a disabled button,
        // or with another button, never starts a drag.
        dragging_ = true;
    }
    QPushButton::mousePressEvent(event);
}

void CHandImgSelectButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void CHandImgSelectButtonUI::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPoint pos = event->position().toPoint();
        const QPoint delta = pos - last_;
        // The window moves against the pointer: dragging right by 10 shows the part 10 pixels
        // further left, so the picture seems to follow the pointer.
        window_.moveTo(Slide(window_.left(), delta.x(), window_.width(), imageSize_.width()),
                       Slide(window_.top(), delta.y(), window_.height(), imageSize_.height()));
        last_ = pos;
        // With a loaded picture, any drag move switches painting to the window and refreshes
        // drawn_ with the new source rectangle.
        if (!pixmap_.isNull()) {
            DescribeWindow();
            windowed_ = true;
        }
        update();
    }
    QPushButton::mouseMoveEvent(event);
}

void CHandImgSelectButtonUI::mouseReleaseEvent(QMouseEvent* event) {
    // Releases of other buttons neither end the drag nor touch the down state.
    if (event->button() != Qt::LeftButton) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    // Released up, the base ends the press without a click.
    setDown(false);
    QPushButton::mouseReleaseEvent(event);
}

void CHandImgSelectButtonUI::keyPressEvent(QKeyEvent* event) {
    // Space and Enter would click the button.
    event->ignore();
}

void CHandImgSelectButtonUI::enterEvent(QEnterEvent* event) {
    if (isEnabled()) {
        SendNotify(this, notify::kMsEnter);
    }
    QPushButton::enterEvent(event);
}

void CHandImgSelectButtonUI::leaveEvent(QEvent* event) {
    if (isEnabled()) {
        SendNotify(this, notify::kMsLeave);
    }
    QPushButton::leaveEvent(event);
}

void CHandImgSelectButtonUI::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (pixmap_.isNull()) {
        return;
    }
    QPainter p(this);
    if (windowed_) {
        // The source is cut to the picture, so on an axis where the picture is smaller than the
        // button its whole extent is stretched: a 300x50 picture in a 100x80 button draws a 100x50
        // source into 100x80.
        p.drawPixmap(rect(), pixmap_, window_.intersected(pixmap_.rect()));
    } else {
        DrawImageDescription(p, pixmap_, ParseImageDescription(handImage_), rect(),
                             WindowDpi(this));
    }
}

}  // namespace q417::ui
