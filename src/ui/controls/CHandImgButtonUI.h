#pragma once
// A picture button with a delete badge: the picture ("handimage") covers the button and, while
// the pointer is over the button and the badge is enabled, a small delete image sits near its
// bottom-right corner. A click on the badge raises "click_handdelete" instead of "click";
// entering and leaving raise "msenter" and "msleave".
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>

#include "ui/controls/ImageDescription.h"

namespace q417::ui {

class CHandImgButtonUI : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString handimage READ HandImage WRITE SetHandImage)
    Q_PROPERTY(QString deletenormalimage READ DeleteNormalImage WRITE SetDeleteNormalImage)
    Q_PROPERTY(QString deletehotimage READ DeleteHotImage WRITE SetDeleteHotImage)
public:
    explicit CHandImgButtonUI(QWidget* parent = nullptr);

    QString HandImage() const { return handImage_; }
    QString DeleteNormalImage() const { return deleteNormal_; }
    QString DeleteHotImage() const { return deleteHot_; }
    void SetHandImage(const QString& image);
    void SetDeleteNormalImage(const QString& image);
    void SetDeleteHotImage(const QString& image);

    // The badge is off until an owner offers deleting the picture.
    void SetDeleteEnabled(bool on);
    bool IsDeleteEnabled() const { return deleteEnabled_; }

    // The badge's rectangle in the button, scaled by the window's display scale.
    QRect DeleteRect() const;
    // Whether the pointer is over the badge (the hot delete image is shown).
    bool IsDeleteHot() const { return badgeHot_; }
    bool IsHot() const { return hot_; }

    static constexpr const char* kClickHandDelete = "click_handdelete";

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool InBadge(const QPoint& pos) const;
    void TrackBadge(const QPoint& pos);

    QString handImage_;
    ImageDescription hand_;
    QPixmap handPixmap_;
    QString deleteNormal_;
    QString deleteHot_;
    QPixmap deleteNormalPixmap_;
    QPixmap deleteHotPixmap_;
    bool deleteEnabled_ = false;
    bool hot_ = false;
    bool badgeHot_ = false;
    bool pressed_ = false;
};

}  // namespace q417::ui
