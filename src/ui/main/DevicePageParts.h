#pragma once
// Pieces every device page shares: the colour swatch's style, the notice under the settings
// (a change kept for the device, or one it refused), the busy overlay with its ring, the
// transfer figures handed over from the device's thread, and the light's one-line summary.
#include <QColor>
#include <QString>
#include <cstddef>
#include <memory>

#include "devices/DeviceObserver.h"
#include "platform/EventLoop.h"
#include "transport/Commands.h"

class QLabel;
class QWidget;

namespace q417::ui {

// The swatch keeps the skin's own frame and takes the colour.
QString SwatchStyleSheet(QWidget* swatch, const QColor& colour);

// Which notice the page shows under its settings.
class WriteNoticeState {
public:
    // The device's snapshot says whether a change waits for the device.
    void OnSnapshot(bool writePending);
    // An edit's result came back (1: done).
    void OnResult(int result);
    // The text id to show (the device kind's own words), or empty for none.
    QString TextId(const char* pendingId, const char* failedId) const;
    bool Pending() const { return pending_; }

private:
    bool pending_ = false;
    bool failed_ = false;
};

// Shows the text id in the page's notice label ("device_write_notice"), or hides it for an
// empty one; only a change of the text or of the visibility touches the label.
void ShowWriteNotice(QLabel* notice, const QString& textId);
bool WriteNoticeShown(const QLabel* notice);

// The page's busy overlay: shown over the settings, its ring turning until figures arrive.
void ShowBusyOverlay(QWidget* page, bool busy);
void ShowTransferFigures(QWidget* page, std::size_t done, std::size_t total);
// A progress callback for the device's thread that hands the figures to `show` on `loop`, as
// long as `alive` lives.
ChunkProgress PostedProgress(EventLoop& loop, std::weak_ptr<bool> alive,
                             std::function<void(std::size_t, std::size_t)> show);

// "Wave · brightness 3 · speed 2" in the current language, from the snapshot's light.
QString LightSummaryText(const DeviceSnapshot& snapshot);

}  // namespace q417::ui
