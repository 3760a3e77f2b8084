/*
 * Lets a frame through at most once per interval; an early request arms one single-shot timer that
 * redraws later.
 */
#include "ui/main/CLightFramePacer.h"

namespace q417::ui {

CLightFramePacer::CLightFramePacer(std::function<void()> draw, QObject* parent)
    : QObject(parent), draw_(std::move(draw)) {
    lateFrame_.setSingleShot(true);
    connect(&lateFrame_, &QTimer::timeout, this, [this] { draw_(); });
}

bool CLightFramePacer::TakeFrame() {
    const auto interval = static_cast<qint64>(kMinFrameInterval.count());
    if (lastFrame_.isValid() && lastFrame_.elapsed() < interval) {
        if (!lateFrame_.isActive()) {
            // For example, 10 ms after the last frame the wait is 33 - 10 = 23 ms.
            lateFrame_.start(static_cast<int>(interval - lastFrame_.elapsed()));
        }
        return false;
    }
    lateFrame_.stop();
    lastFrame_.start();
    return true;
}

}  // namespace q417::ui
