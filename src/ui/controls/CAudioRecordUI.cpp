/*
 * Keeps 500 samples and paints them as a bar graph. Each setter holds its values to 0-8192 and
 * asks for a repaint, and paintEvent turns every sample into a bar through BarTop.
 */
#include "ui/controls/CAudioRecordUI.h"

#include <QPainter>
#include <algorithm>

namespace q417::ui {

CAudioRecordUI::CAudioRecordUI(QWidget* parent) : QLabel(parent) {
    // Only the first 256 get the ramp; samples 256-499 stay 0 from the array's zero
    // initialisation.
    for (int i = 0; i < 256; ++i) {
        samples_[static_cast<std::size_t>(i)] = i;
    }
}

void CAudioRecordUI::SetSample(int index, int value) {
    if (index < 0 || index >= kSampleCount) {
        return;
    }
    // Held to the graph's range: a larger sample would draw above the control.
    samples_[static_cast<std::size_t>(index)] = std::clamp(value, 0, kMaxSample);
    update();
}

void CAudioRecordUI::SetSamples(std::span<const int> values) {
    // A shorter span leaves the samples past its end unchanged: 10 values change samples 0-9 only.
    const std::size_t n = std::min(values.size(), samples_.size());
    for (std::size_t i = 0; i < n; ++i) {
        samples_[i] = std::clamp(values[i], 0, kMaxSample);
    }
    update();
}

int CAudioRecordUI::Sample(int index) const {
    return index < 0 || index >= kSampleCount ? 0 : samples_[static_cast<std::size_t>(index)];
}

int CAudioRecordUI::BarTop(int sample, int height) {
    const int s = std::clamp(sample, 0, kMaxSample);
    // Widened to long long so that sample × height cannot overflow int. With height 100: sample 0
    // gives 100 (no bar), 4096 gives 50, and 8192 gives 0.
    return height - static_cast<int>(static_cast<long long>(s) * height / kMaxSample);
}

void CAudioRecordUI::SetBkColor(const QColor& colour) {
    bkColor_ = colour;
    update();
}

void CAudioRecordUI::SetBarColor(const QColor& colour) {
    barColor_ = colour;
    update();
}

void CAudioRecordUI::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect();
    p.fillRect(area, bkColor_);
    const int h = area.height();
    // Stops at 500 bars or at the control's width, whichever comes first: a 300 px wide control
    // shows bars 0-149.
    for (int i = 0; i < kSampleCount && 2 * i < area.width(); ++i) {
        const int top = BarTop(samples_[static_cast<std::size_t>(i)], h);
        // When top equals h the bar has no height, so nothing is filled.
        if (top < h) {
            p.fillRect(QRect(area.left() + 2 * i, area.top() + top, 1, h - top), barColor_);
        }
    }
}

}  // namespace q417::ui
