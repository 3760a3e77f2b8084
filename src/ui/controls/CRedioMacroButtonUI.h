#pragma once
// A button with a pulsing image ("redioimage"): while pulsing, every 50 ms the image's opacity
// steps by 20 from 255 down to 80 and back up to 255, so a recording shows it is live. Not
// pulsing, the button is a plain button with its image at full strength.
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QTimer>

namespace q417::ui {

class CRedioMacroButtonUI : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString redioimage READ RedioImage WRITE SetRedioImage)
public:
    explicit CRedioMacroButtonUI(QWidget* parent = nullptr);

    QString RedioImage() const { return redioImage_; }
    void SetRedioImage(const QString& image);

    // Starts or stops the pulse; stopping shows the image at full strength again.
    void SetPulsing(bool on);
    bool IsPulsing() const { return pulsing_; }
    // One tick of the pulse (the timer calls it every kPulseInterval ms while pulsing).
    void Step();

    int Fade() const { return fade_; }
    // What is drawn: "res='…' fade='n'" once the pulse has started; empty before.
    QString NormalImage() const { return normalImage_; }

    static constexpr int kPulseInterval = 50;
    static constexpr int kFadeStep = 20;
    static constexpr int kFadeLow = 80;
    static constexpr int kFadeHigh = 255;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString redioImage_;
    QString file_;
    QPixmap pixmap_;
    QString normalImage_;
    int fade_ = kFadeHigh;
    bool fadingDown_ = true;
    bool pulsing_ = false;
    QTimer pulse_;
};

}  // namespace q417::ui
