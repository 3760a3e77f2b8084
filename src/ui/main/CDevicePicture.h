#pragma once
// The lit spots of a device picture (the mouse's and the pad's "light_" + n, the keyboard's
// "key_" + n over the picture panel) and what each shows. A frame repaints only the spots whose
// light changed, each in its own rectangle: an animation costs the light region of the picture,
// a static light nothing after its first frame.
#include <QPointer>
#include <QRegion>
#include <QString>
#include <span>
#include <vector>

#include "lighting/LightState.h"

class QWidget;

namespace q417::ui {

class CDeviceKeyButtonUI;

class CDevicePicture {
public:
    // panel: the picture panel holding the spots (may be null: nothing is shown). Light spots
    // ("light_") are numbered without gaps and are only a light; key spots ("key_") may leave
    // numbers out (a key without a place on the picture) and stay buttons.
    explicit CDevicePicture(QWidget* panel, const QString& prefix = QStringLiteral("light_"),
                            int maxSpots = 0);
    ~CDevicePicture();
    CDevicePicture(const CDevicePicture&) = delete;
    CDevicePicture& operator=(const CDevicePicture&) = delete;

    // Shows one frame of colours (colour n on spot n). Returns the region, in the panel's
    // coordinates, that was given to repaint (empty when nothing changed).
    QRegion Show(std::span<const KeyColour> colours);
    // Spot n, or null when the picture has none.
    CDeviceKeyButtonUI* Spot(int n) const;

    // Every spot's rectangle in the panel's coordinates.
    QRegion LightRegion() const;
    int SpotCount() const { return static_cast<int>(spots_.size()); }

private:
    QPointer<QWidget> panel_;
    std::vector<QPointer<CDeviceKeyButtonUI>> spots_;
    bool panelDraws_ = false;  // the panel draws the (hidden) light spots
};

}  // namespace q417::ui
