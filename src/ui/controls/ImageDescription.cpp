/*
 * Parses and draws the skin's picture descriptions. ParseImageDescription takes a text without
 * quotes as a plain path; otherwise it reads name='value' pairs into an ImageDescription.
 * DrawImageDescription clips source to the picture, offsets dest from the area and scales it by
 * dpi, then paints at the fade's opacity. FormatRect writes rectangles back in the exclusive form
 * ParseRect reads.
 */
#include "ui/controls/ImageDescription.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "ui/framework/CUiLoader.h"
#include "ui/framework/CWindowBase.h"
#include "ui/framework/DpiScale.h"

namespace q417::ui {

namespace {

std::optional<QRect> ParseRect(const QString& text) {
    // "10, 20, 30, 40" becomes a 20x20 rect at (10,20). A count other than four, or any part that
    // is not a number, gives no rect.
    const QStringList parts = text.split(',');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    // right and bottom are exclusive, as the skin writes them.
    return QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
}

}  // namespace

ImageDescription ParseImageDescription(const QString& text) {
    ImageDescription d;
    const QString trimmed = text.trimmed();
    // Without a quote the whole trimmed text is the path, even when it contains '=' signs.
    if (!trimmed.contains('\'')) {
        d.file = trimmed;
        return d;
    }
    static const QRegularExpression part(QStringLiteral("(\\w+)\\s*=\\s*'([^']*)'"));
    auto it = part.globalMatch(trimmed);
    while (it.hasNext()) {
        const auto m = it.next();
        // Names match in any letter case. Unknown names are ignored, and a repeated name
        // overwrites the earlier value.
        const QString name = m.captured(1).toLower();
        const QString value = m.captured(2);
        if (name == u"file" || name == u"res") {
            d.file = value;
        } else if (name == u"source") {
            d.source = ParseRect(value);
        } else if (name == u"dest") {
            d.dest = ParseRect(value);
        } else if (name == u"fade") {
            bool ok = false;
            const int fade = value.toInt(&ok);
            // An unreadable fade keeps 255. A fade of 300 clamps to 255, and -5 clamps to 0.
            if (ok) {
                d.fade = std::clamp(fade, 0, 255);
            }
        }
    }
    return d;
}

QString FormatRect(const QRect& r) {
    // A 20x20 rect at (10,20) prints as "10,20,30,40", which ParseRect reads back into the same
    // rect.
    return QStringLiteral("%1,%2,%3,%4")
        .arg(r.left())
        .arg(r.top())
        .arg(r.left() + r.width())
        .arg(r.top() + r.height());
}

QPixmap LoadSkinPixmap(const QString& file) {
    return file.isEmpty() ? QPixmap() : QPixmap(CUiLoader::ResourcePath(file));
}

void DrawImageDescription(QPainter& p, const QPixmap& image, const ImageDescription& d,
                          const QRect& area, int dpi) {
    // A fade of 0 or a null picture draws nothing.
    if (image.isNull() || d.fade <= 0) {
        return;
    }
    QRect target = area;
    if (d.dest) {
        const QRect r = *d.dest;
        // dest is offset from the area's top-left corner, and both its position and its size are
        // scaled by dpi.
        target = QRect(area.left() + Scaled(r.left(), dpi), area.top() + Scaled(r.top(), dpi),
                       Scaled(r.width(), dpi), Scaled(r.height(), dpi));
    }
    QRect source = image.rect();
    if (d.source) {
        // A source partly outside the picture is clipped to it. A source wholly outside becomes
        // empty, and nothing is drawn.
        source = d.source->intersected(image.rect());
    }
    if (target.isEmpty() || source.isEmpty()) {
        return;
    }
    p.save();
    // The fade multiplies the painter's current opacity, and save/restore keep that change within
    // this call.
    p.setOpacity(p.opacity() * d.fade / 255.0);
    p.drawPixmap(target, image, source);
    p.restore();
}

int WindowDpi(const QWidget* w) {
    // The search starts at w itself and climbs to the nearest CWindowBase. With no such ancestor
    // the base dpi is returned.
    for (; w; w = w->parentWidget()) {
        if (const auto* window = dynamic_cast<const CWindowBase*>(w)) {
            return window->Dpi();
        }
    }
    return kBaseDpi;
}

}  // namespace q417::ui
