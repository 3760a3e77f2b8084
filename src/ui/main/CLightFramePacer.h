#pragma once
// Paces the frames of a device picture's light. A light worker steps at up to 64 Hz; the
// picture needs no more than about 30 frames a second, and each frame costs a repaint. A frame
// asked for too early is joined to the next one, drawn when the interval is over, so the picture
// always ends on the device's last colours.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace q417::ui {

class CLightFramePacer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kMinFrameInterval{33};

    // draw: asked again (on this object's thread) for a frame that had to wait.
    CLightFramePacer(std::function<void()> draw, QObject* parent = nullptr);

    // True when a frame may be drawn now; false when it waits (draw is called later).
    bool TakeFrame();

private:
    std::function<void()> draw_;
    QElapsedTimer lastFrame_;
    QTimer lateFrame_;  // runs only while frames come faster than the interval
};

}  // namespace q417::ui
