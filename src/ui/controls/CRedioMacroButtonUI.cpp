/*
 * Loads the skin pixmap named by the "redioimage" description and, while pulsing, lets a 50 ms
 * timer call Step, which moves fade_ between 80 and 255, records the description string with that
 * fade and repaints. paintEvent draws the normal button first and then the pixmap over the whole
 * rect at that opacity.
 */
#include "ui/controls/CRedioMacroButtonUI.h"

#include <QPainter>

#include "ui/controls/ImageDescription.h"

namespace q417::ui {

CRedioMacroButtonUI::CRedioMacroButtonUI(QWidget* parent) : QPushButton(parent) {
    pulse_.setInterval(kPulseInterval);
    connect(&pulse_, &QTimer::timeout, this, [this] { Step(); });
}

void CRedioMacroButtonUI::SetRedioImage(const QString& image) {
    redioImage_ = image;
    file_ = ParseImageDescription(image).file;
    pixmap_ = LoadSkinPixmap(file_);
    update();
}

void CRedioMacroButtonUI::SetPulsing(bool on) {
    if (pulsing_ == on) {
        return;
    }
    pulsing_ = on;
    if (on) {
        pulse_.start();
    } else {
        pulse_.stop();
        fade_ = kFadeHigh;
        fadingDown_ = true;
        normalImage_.clear();
        update();
    }
}

void CRedioMacroButtonUI::Step() {
    if (redioImage_.isEmpty()) {
        return;
    }
    if (fadingDown_) {
        fade_ -= kFadeStep;
        if (fade_ <= kFadeLow) {
            fade_ = kFadeLow;
            fadingDown_ = false;
        }
    } else {
        fade_ += kFadeStep;
        // Rising from 80 the steps give 100, 120 … 240, then 260 passes 254 and is held at 255, so
        // the pulse always reaches full strength before it turns down again.
        if (fade_ > kFadeHigh - 1) {
            fade_ = kFadeHigh;
            fadingDown_ = true;
        }
    }
    normalImage_ = QStringLiteral("res='%1' fade='%2'").arg(file_).arg(fade_);
    update();
}

void CRedioMacroButtonUI::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (pixmap_.isNull()) {
        return;
    }
    QPainter p(this);
    p.setOpacity(fade_ / 255.0);
    p.drawPixmap(rect(), pixmap_);
}

}  // namespace q417::ui
