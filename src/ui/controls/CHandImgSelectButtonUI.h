#pragma once
// A button whose picture can be dragged: when the picture ("handimage") is larger than the
// button, the button shows a window of it the size of the button, and dragging moves that
// window over the picture (like moving a photo under a frame). The window never leaves the
// picture. The button raises no "click"; entering and leaving raise "msenter" and "msleave".
// "cursor" takes the skin's cursor names ("hand", "sizeall", ...) as well as a Qt cursor.
#include <QCursor>
#include <QPixmap>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <optional>

namespace q417::ui {

class CHandImgSelectButtonUI : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString handimage READ HandImage WRITE SetHandImage)
    Q_PROPERTY(QVariant cursor READ CursorAttribute WRITE SetCursorAttribute)
public:
    explicit CHandImgSelectButtonUI(QWidget* parent = nullptr);

    QString HandImage() const { return handImage_; }
    void SetHandImage(const QString& image);
    QVariant CursorAttribute() const { return QVariant::fromValue(cursor()); }
    void SetCursorAttribute(const QVariant& value);

    // The shape a skin cursor name stands for; nothing for an unknown name.
    static std::optional<Qt::CursorShape> CursorShapeOf(const QString& name);

    // The part of the picture shown, in picture pixels.
    QRect SourceWindow() const { return window_; }
    QSize ImageSize() const { return imageSize_; }
    // What is drawn: "file='…' source='l,t,r,b'" while a window of the picture is shown,
    // otherwise the picture as given.
    QString DrawnImage() const { return drawn_; }
    bool IsDragging() const { return dragging_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FitWindow();
    void DescribeWindow();

    QString handImage_;
    QString file_;
    QPixmap pixmap_;
    QSize imageSize_;
    QRect window_;
    QString drawn_;
    bool windowed_ = false;  // drawn through the source window
    bool dragging_ = false;
    QPoint last_;
};

}  // namespace q417::ui
