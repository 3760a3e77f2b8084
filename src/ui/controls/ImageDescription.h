#pragma once
// Image descriptions of the skin's picture controls: a plain skin-relative path, or the older
// "file='path' source='l,t,r,b' dest='l,t,r,b' fade='n'" form ("res='path'" is a synonym of
// "file"). Rectangles are given as left, top, right, bottom.
#include <QPixmap>
#include <QRect>
#include <QString>
#include <optional>

class QPainter;
class QWidget;

namespace q417::ui {

struct ImageDescription {
    QString file;
    std::optional<QRect> source;  // part of the image to draw
    std::optional<QRect> dest;    // where inside the control, in 96-dpi pixels
    int fade = 255;               // 0-255
};

ImageDescription ParseImageDescription(const QString& text);

// "l,t,r,b" with right and bottom exclusive, as descriptions write rectangles.
QString FormatRect(const QRect& r);

// Loads a skin picture (a path relative to the skin folder); null when it cannot be read.
QPixmap LoadSkinPixmap(const QString& file);

// Draws a description's picture into area: its source part (all of it by default) stretched
// over dest (scaled by dpi, relative to area) or the whole area, at its fade.
void DrawImageDescription(QPainter& p, const QPixmap& image, const ImageDescription& description,
                          const QRect& area, int dpi);

// The display scale of the window that holds w (96 outside our windows).
int WindowDpi(const QWidget* w);

}  // namespace q417::ui
