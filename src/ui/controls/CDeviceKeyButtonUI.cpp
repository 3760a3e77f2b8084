#include "ui/controls/CDeviceKeyButtonUI.h"

#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <algorithm>

#include "ui/controls/ImageDescription.h"
#include "ui/framework/UiNotify.h"

namespace q417::ui {

namespace {

QColor ColourOf(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// Tinted copies of the light images, shared by every spot of the same image and size. An effect
// walks through the same colours on every spot again and again; a frame of an animation then
// finds its tints by a number, with nothing allocated. UI thread only.
struct TintCache {
    static constexpr qsizetype kMaxTints = 8192;  // about 13 MB at 20 x 20 px: then start over
    QHash<QString, quint32> ids;                  // "image:w x h" -> id
    QHash<quint64, QPixmap> tints;                // id << 32 | colour -> tinted copy
};

TintCache& Tints() {
    static TintCache cache;
    return cache;
}

}  // namespace

CDeviceKeyButtonUI::CDeviceKeyButtonUI(QWidget* parent) : QPushButton(parent) {
    // A check set from code sends no event; its repaint must not be lost on a quiet key.
    connect(this, &QAbstractButton::toggled, this, [this] { Wake(); });
}

void CDeviceKeyButtonUI::SetLightDrawnByPanel(bool on) {
    lightByPanel_ = on;
    if (!on) {
        Wake();
    }
}

bool CDeviceKeyButtonUI::FaceEmptyNow() const {
    return restingFaceEmpty_ && IsResting() && text() == probedText_ && size() == probedSize_;
}

void CDeviceKeyButtonUI::QuietenUnderPanel() {
    if (!updatesEnabled()) {
        return;  // already quiet: only a wake-up changes that
    }
    const bool quiet = lightByPanel_ && !unsetMark_ && !changedMark_ && FaceEmptyNow();
    if (quiet) {
        setUpdatesEnabled(false);
    }
}

void CDeviceKeyButtonUI::Wake() {
    if (!updatesEnabled()) {
        // Turning updates back on repaints the key once, which is what a woken key needs.
        setUpdatesEnabled(true);
    }
}

QPixmap CDeviceKeyButtonUI::LoadImage(const QString& image) {
    // Older skins wrap the path as "file='path' ...".
    return LoadSkinPixmap(ParseImageDescription(image).file);
}

void CDeviceKeyButtonUI::SetLightImage(const QString& image) {
    lightImage_ = image;
    lightPixmap_ = LoadImage(image);
    scaledFor_ = QSize();
    tintedValid_ = false;
    update();
}

void CDeviceKeyButtonUI::SetKeySetImage(const QString& image) {
    keySetImage_ = image;
    keySetPixmap_ = LoadImage(image);
    update();
}

void CDeviceKeyButtonUI::SetKeyUnsetImage(const QString& image) {
    keyUnsetImage_ = image;
    keyUnsetPixmap_ = LoadImage(image);
    update();
}

bool CDeviceKeyButtonUI::SetLight(std::uint32_t colour, int alpha, bool on) {
    colour &= 0xFFFFFF;
    alpha = std::clamp(alpha, 0, 255);
    const bool wasShown = lightOn_ && lightAlpha_ > 0;
    const bool shown = on && alpha > 0;
    const bool changed =
        wasShown != shown || (shown && (colour != lightColour_ || alpha != lightAlpha_));
    lightColour_ = colour;
    lightAlpha_ = alpha;
    lightOn_ = on;
    return changed;
}

void CDeviceKeyButtonUI::SetChangedMark(bool on) {
    if (changedMark_ != on) {
        changedMark_ = on;
        Wake();
        update();
    }
}

void CDeviceKeyButtonUI::SetUnsetMark(bool on) {
    if (unsetMark_ != on) {
        unsetMark_ = on;
        Wake();
        update();
    }
}

void CDeviceKeyButtonUI::SetOwnerFlag(bool on) {
    if (ownerFlag_ != on) {
        ownerFlag_ = on;
        Wake();
        update();
    }
}

void CDeviceKeyButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!isEnabled() || !rect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // Pushed and holding the pointer like a press, so the release still ends as a click.
    QPushButton::mousePressEvent(event);
    SendNotify(this, notify::kDbClick, 0, 0);
    update();
}

const QPixmap& CDeviceKeyButtonUI::TintedLight() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (scaledFor_ != pixels) {
        scaledLight_ = lightPixmap_.toImage()
                           .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        scaledFor_ = pixels;
        tintedValid_ = false;
        TintCache& cache = Tints();
        const QString name =
            QString("%1:%2x%3").arg(lightImage_).arg(pixels.width()).arg(pixels.height());
        tintId_ = cache.ids.value(name, 0);
        if (tintId_ == 0) {
            tintId_ = static_cast<quint32>(cache.ids.size()) + 1;
            cache.ids.insert(name, tintId_);
        }
    }
    // Six bits a channel and six of alpha: a glow a few pixels wide shows no step of 4 in 255,
    // and an effect that fades its colour then finds its tints again instead of making one
    // every frame. The alpha is part of the tint so that a frame draws each light as a plain
    // copy, without an opacity pass.
    const std::uint32_t tint =
        (lightColour_ & 0xFCFCFCu) | (static_cast<std::uint32_t>(lightAlpha_ & 0xFC) << 24);
    if (!tintedValid_ || tintedColour_ != tint) {
        TintCache& cache = Tints();
        const quint64 key = (static_cast<quint64>(tintId_) << 32) | tint;
        if (const auto found = cache.tints.constFind(key); found != cache.tints.cend()) {
            tinted_ = *found;
            tintedColour_ = tint;
            tintedValid_ = true;
            return tinted_;
        }
        // Multiply keeps the image's shading; DestinationIn puts back its shape, then scales
        // it by the light's alpha (the image is premultiplied).
        QImage image = scaledLight_;
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(image.rect(), ColourOf(tint & 0xFFFFFFu));
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, scaledLight_);
        const int alpha = static_cast<int>(tint >> 24) | 0x03;
        if (alpha < 255) {
            p.fillRect(image.rect(), QColor(0, 0, 0, alpha));
        }
        p.end();
        tinted_ = QPixmap::fromImage(image);
        tinted_.setDevicePixelRatio(ratio);
        if (cache.tints.size() >= TintCache::kMaxTints) {
            cache.tints.clear();
        }
        cache.tints.insert(key, tinted_);
        tintedColour_ = tint;
        tintedValid_ = true;
    }
    return tinted_;
}

void CDeviceKeyButtonUI::PaintLight(QPainter& p, const QPoint& at) {
    if (!lightOn_ || lightAlpha_ <= 0) {
        return;
    }
    if (!lightPixmap_.isNull()) {
        // Drawn 1:1 at the device pixels it was made for, its alpha already inside.
        p.drawPixmap(at, TintedLight());
        return;
    }
    p.save();
    p.setOpacity(lightAlpha_ / 255.0);
    const QRect area(at, size());
    {
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient glow(QRectF(area).center(), std::min(area.width(), area.height()) / 2.0);
        QColor centre = ColourOf(lightColour_);
        QColor edge = centre;
        edge.setAlpha(0);
        glow.setColorAt(0.0, centre);
        glow.setColorAt(0.6, centre);
        glow.setColorAt(1.0, edge);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(area);
    }
    p.restore();
}

bool CDeviceKeyButtonUI::IsResting() const {
    return !underMouse() && !isDown() && !isChecked() && !hasFocus();
}

bool CDeviceKeyButtonUI::event(QEvent* event) {
    switch (event->type()) {
        // The key is about to look different: it paints again.
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::FocusIn:
        case QEvent::KeyPress:
            Wake();
            break;
        default:
            break;
    }
    switch (event->type()) {
        // Whatever may change how the face looks sends it back to the style painter until a
        // new probe says otherwise.
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::EnabledChange:
        case QEvent::DynamicPropertyChange:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Leave:
        case QEvent::FocusOut:
        case QEvent::MouseButtonRelease:
            Wake();
            restingFaceEmpty_ = false;
            QueueProbe();
            break;
        default:
            break;
    }
    return QPushButton::event(event);
}

void CDeviceKeyButtonUI::QueueProbe() {
    if (lightOnly_ || probeQueued_) {
        return;
    }
    probeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        probeQueued_ = false;
        ProbeRestingFace();
    });
}

void CDeviceKeyButtonUI::ProbeRestingFace() {
    restingFaceEmpty_ = false;
    if (lightOnly_ || !isVisible() || size().isEmpty() || !IsResting()) {
        return;
    }
    QImage face(size(), QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    probing_ = true;
    render(&face, QPoint(), QRegion(), QWidget::RenderFlags());
    probing_ = false;
    for (int y = 0; y < face.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(face.constScanLine(y));
        for (int x = 0; x < face.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                return;
            }
        }
    }
    restingFaceEmpty_ = true;
    probedText_ = text();
    probedSize_ = size();
}

void CDeviceKeyButtonUI::paintEvent(QPaintEvent* event) {
    if (probing_) {
        QPushButton::paintEvent(event);
        return;
    }
    const bool faceEmpty = FaceEmptyNow();
    if (!lightOnly_ && !faceEmpty) {
        QPushButton::paintEvent(event);
    }
    const bool ownLight = lightOn_ && !lightByPanel_;
    if (!ownLight && !unsetMark_ && !changedMark_) {
        return;
    }
    QPainter p(this);
    const QRect area = rect();
    if (ownLight) {
        PaintLight(p, QPoint(0, 0));
    }
    if (unsetMark_ && !keyUnsetPixmap_.isNull()) {
        p.drawPixmap(area, keyUnsetPixmap_);
    }
    if (changedMark_ && !keySetPixmap_.isNull()) {
        p.drawPixmap(area, keySetPixmap_);
    }
}

}  // namespace q417::ui
