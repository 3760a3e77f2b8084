#include "ui/main/DevicePageParts.h"

#include <QLabel>
#include <QRegularExpression>
#include <QWidget>
#include <algorithm>

#include "transport/CommandResult.h"
#include "ui/controls/CCircleProgressUI.h"
#include "ui/framework/CResourceManager.h"

namespace q417::ui {

QString SwatchStyleSheet(QWidget* swatch, const QColor& colour) {
    // The layout gives its declarations without a selector; appending a rule after them would
    // make the sheet unparsable (and the placeholder colour would stay), so the skin's
    // declarations and ours share one block, with the skin's own background taken out.
    if (!swatch->property("q417BaseSheet").isValid()) {
        swatch->setProperty("q417BaseSheet", swatch->styleSheet());
    }
    QString base = swatch->property("q417BaseSheet").toString();
    if (base.contains('{')) {
        // A skin that writes full rules: ours comes last and names the swatch, so it wins.
        return base +
               QString("\n#%1{background-color:%2;}").arg(swatch->objectName(), colour.name());
    }
    static const QRegularExpression background(QStringLiteral("background(-color)?\\s*:[^;]*;?"));
    base.remove(background);
    return QString("#%1{%2 background-color:%3;}")
        .arg(swatch->objectName(), base.trimmed(), colour.name());
}

void WriteNoticeState::OnSnapshot(bool writePending) {
    if (pending_ && !writePending) {
        failed_ = false;  // the kept change has reached the device
    }
    pending_ = writePending;
}

void WriteNoticeState::OnResult(int result) {
    if (result == kResultOk) {
        failed_ = false;
        return;
    }
    // A change kept for later is told by the snapshot; one refused outright here. A value the
    // page should never have sent is no news for the user.
    failed_ = !pending_ && result != kResultBadArgument;
}

QString WriteNoticeState::TextId(const char* pendingId, const char* failedId) const {
    if (pending_) {
        return QString::fromLatin1(pendingId);
    }
    return failed_ ? QString::fromLatin1(failedId) : QString();
}

void ShowWriteNotice(QLabel* notice, const QString& textId) {
    if (notice == nullptr) {
        return;
    }
    if (textId.isEmpty()) {
        if (!notice->isHidden()) {
            notice->hide();
        }
        return;
    }
    if (notice->property("textid").toString() != textId) {
        CResourceManager::GetInstance().SetTextId(notice, textId);
    }
    notice->show();
}

bool WriteNoticeShown(const QLabel* notice) {
    return notice != nullptr && !notice->isHidden();
}

void ShowBusyOverlay(QWidget* page, bool busy) {
    if (!page) {
        return;
    }
    if (auto* overlay = page->findChild<QWidget*>("device_busy_layout")) {
        overlay->setVisible(busy);
        overlay->raise();
    }
    if (auto* ring = page->findChild<CCircleProgressUI*>("device_busy_progress")) {
        // No figures yet: the ring turns rather than pretend to count.
        ring->SetValue(0);
        ring->SetIndeterminate(busy);
    }
}

void ShowTransferFigures(QWidget* page, std::size_t done, std::size_t total) {
    auto* ring = page ? page->findChild<CCircleProgressUI*>("device_busy_progress") : nullptr;
    if (ring == nullptr || total == 0) {
        return;
    }
    ring->SetIndeterminate(false);
    ring->SetMinValue(0);
    ring->SetMaxValue(100);
    ring->SetValue(static_cast<int>(std::min(done, total) * 100 / total));
}

ChunkProgress PostedProgress(EventLoop& loop, std::weak_ptr<bool> alive,
                             std::function<void(std::size_t, std::size_t)> show) {
    EventLoop* target = &loop;
    return [target, alive = std::move(alive), show = std::move(show)](std::size_t done,
                                                                      std::size_t total) {
        target->Post([alive, show, done, total] {
            if (alive.lock()) {
                show(done, total);
            }
        });
    };
}

QString LightSummaryText(const DeviceSnapshot& snapshot) {
    const CResourceManager& text = CResourceManager::GetInstance();
    const std::size_t effect = snapshot.light.effect;
    const QString name =
        effect < snapshot.effectNames.size() && !snapshot.effectNames[effect].empty()
            ? QString::fromStdString(snapshot.effectNames[effect])
            : text.Text("light_effect_unknown").arg(effect);
    // Brightness and speed count from 1 for people (stored 0-4).
    return text.Text("light_summary_format")
        .arg(name)
        .arg(static_cast<int>(snapshot.light.brightness) + 1)
        .arg(static_cast<int>(snapshot.light.speed) + 1);
}

}  // namespace q417::ui
