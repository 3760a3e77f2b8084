#pragma once
// A bar graph of 500 audio samples (0-8192): one bar a pixel wide every second pixel, as many
// as the control is wide, each rising from the bottom by sample × height ÷ 8192. Samples
// 0-255 start at their own index (a ramp that shows the graph works), the rest at 0.
#include <QColor>
#include <QLabel>
#include <array>
#include <span>

namespace q417::ui {

class CAudioRecordUI : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor bkcolor READ BkColor WRITE SetBkColor)
    Q_PROPERTY(QColor barcolor READ BarColor WRITE SetBarColor)
public:
    static constexpr int kSampleCount = 500;
    static constexpr int kMaxSample = 8192;

    explicit CAudioRecordUI(QWidget* parent = nullptr);

    // A sample outside 0-8192 is held to that range; an index outside the graph is ignored.
    void SetSample(int index, int value);
    // Sets samples from the first on; values beyond the graph's 500 are ignored.
    void SetSamples(std::span<const int> values);
    int Sample(int index) const;

    // The top row of a bar showing `sample` in a graph `height` pixels high (height: no bar).
    static int BarTop(int sample, int height);

    QColor BkColor() const { return bkColor_; }
    QColor BarColor() const { return barColor_; }
    void SetBkColor(const QColor& colour);
    void SetBarColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<int, kSampleCount> samples_{};
    QColor bkColor_{Qt::white};
    QColor barColor_{Qt::black};
};

}  // namespace q417::ui
