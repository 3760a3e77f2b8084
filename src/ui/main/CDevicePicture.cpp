#include "ui/main/CDevicePicture.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>

#include "ui/controls/CDeviceKeyButtonUI.h"
#include "ui/controls/CSelectPanelUI.h"

namespace q417::ui {

namespace {

// Up to this many changed spots a frame repaints exactly their rectangles (the mouse and the pad
// have fewer lights). Beyond it, the rectangle around them: a region of a hundred rectangles
// costs a full union per rectangle to build and makes every drawing of the frame clip span by
// span, several times the cost of blitting the gaps between keys from the cached picture.
constexpr std::size_t kExactSpots = 16;

}  // namespace

CDevicePicture::CDevicePicture(QWidget* panel, const QString& prefix, int maxSpots)
    : panel_(panel) {
    if (!panel) {
        return;
    }
    if (auto* select = qobject_cast<CSelectPanelUI*>(panel)) {
        // A frame repaints the lights only, not the styled window behind the picture.
        // The device picture beneath the lights is part of that cached layer.
        std::vector<QWidget*> underlays;
        for (QLabel* label : panel->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            underlays.push_back(label);
        }
        select->SetCachedBackdrop(true, underlays);
    }
    if (maxSpots > 0) {
        // Numbered with gaps: every number below the bound is looked up.
        spots_.resize(static_cast<std::size_t>(maxSpots));
        for (int n = 0; n < maxSpots; ++n) {
            spots_[static_cast<std::size_t>(n)] =
                panel->findChild<CDeviceKeyButtonUI*>(prefix + QString::number(n));
        }
    } else {
        // The spots are numbered without gaps; the first missing number ends the list.
        for (int n = 0;; ++n) {
            auto* spot = panel->findChild<CDeviceKeyButtonUI*>(prefix + QString::number(n));
            if (!spot) {
                break;
            }
            spot->SetLightOnly(true);
            spots_.emplace_back(spot);
        }
    }
    auto* select = qobject_cast<CSelectPanelUI*>(panel);
    if (!select || std::none_of(spots_.begin(), spots_.end(), [](const auto& s) { return s; })) {
        return;
    }
    // The panel draws every light in its one paint of a frame: a spot widget each would cost Qt
    // a paint, a painter and the sibling compositing per spot per frame. Light spots stay as
    // the places, sizes and tinted images of the lights, out of sight; keys stay buttons that
    // draw only their face and marks over the light.
    for (const QPointer<CDeviceKeyButtonUI>& spot : spots_) {
        if (!spot) {
            continue;
        }
        if (maxSpots > 0) {
            spot->SetLightDrawnByPanel(true);
        } else {
            spot->hide();
        }
    }
    panelDraws_ = true;
    select->SetLightPainter([this](QPainter& p, const QRegion& region) {
        for (const QPointer<CDeviceKeyButtonUI>& spot : spots_) {
            if (!spot) {
                continue;
            }
            const QRect at(spot->mapTo(panel_, QPoint(0, 0)), spot->size());
            if (region.intersects(at)) {
                spot->PaintLight(p, at.topLeft());
            }
        }
    });
}

CDevicePicture::~CDevicePicture() {
    if (auto* select = qobject_cast<CSelectPanelUI*>(panel_.data()); select && panelDraws_) {
        select->SetLightPainter({});
    }
}

CDeviceKeyButtonUI* CDevicePicture::Spot(int n) const {
    return n >= 0 && static_cast<std::size_t>(n) < spots_.size()
               ? spots_[static_cast<std::size_t>(n)].data()
               : nullptr;
}

QRegion CDevicePicture::Show(std::span<const KeyColour> colours) {
    QRegion dirty;
    if (!panel_) {
        return dirty;
    }
    std::vector<QRect> changed;
    const std::size_t count = std::min(colours.size(), spots_.size());
    for (std::size_t n = 0; n < count; ++n) {
        CDeviceKeyButtonUI* spot = spots_[n];
        if (!spot) {
            continue;
        }
        const KeyColour& c = colours[n];
        const quint32 bgr = c.red + (c.green << 8) + (static_cast<quint32>(c.blue) << 16);
        const bool on = (c.red | c.green | c.blue) != 0 && c.alpha != 0;
        if (spot->SetLight(bgr, c.alpha, on)) {
            // The spot's own rectangle: Qt repaints the picture beneath it, clipped to it.
            if (!panelDraws_) {
                spot->update();
            }
            changed.emplace_back(spot->mapTo(panel_, QPoint(0, 0)), spot->size());
        }
    }
    if (changed.size() <= kExactSpots) {
        for (const QRect& r : changed) {
            dirty += r;
        }
    } else {
        QRect around;
        for (const QRect& r : changed) {
            around |= r;
        }
        dirty = around;
    }
    if (panelDraws_ && !dirty.isEmpty()) {
        for (const QPointer<CDeviceKeyButtonUI>& spot : spots_) {
            if (spot && spot->IsLightDrawnByPanel()) {
                spot->QuietenUnderPanel();
            }
        }
        panel_->update(dirty);
    }
    return dirty;
}

QRegion CDevicePicture::LightRegion() const {
    QRegion region;
    for (const QPointer<CDeviceKeyButtonUI>& spot : spots_) {
        if (spot && panel_) {
            region += QRect(spot->mapTo(panel_, QPoint(0, 0)), spot->size());
        }
    }
    return region;
}

}  // namespace q417::ui
