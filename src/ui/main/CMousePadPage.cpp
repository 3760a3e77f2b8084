#include "ui/main/CMousePadPage.h"

#include <QAbstractButton>
#include <QLabel>

#include "ui/framework/Silent.h"

namespace q417::ui {

CMousePadPage::CMousePadPage(int entry, QWidget* page,
                             std::shared_ptr<CTavrenixMousePadDevice> device, EventLoop& uiLoop,
                             QObject* parent)
    : CDevicePageBase(entry, page, std::move(device), uiLoop,
                      DevicePageLook{"mousepad_device_key_light", "light_", 0,
                                     "mousepad_write_pending", "mousepad_write_failed"},
                      parent) {}

CMousePadPage::~CMousePadPage() = default;

void CMousePadPage::Apply(const DeviceSnapshot& snapshot) {
    // The pad keeps nothing for later: a write it missed is reported by its result.
    TakeSnapshot(snapshot, false);
    ApplyLightEditor(snapshot);
    if (auto* summary = Find<QLabel>("light_summary_label")) {
        summary->setText(LightSummaryText(snapshot));
    }
}

bool CMousePadPage::Handle(TNotifyUI& msg, const ChooseColourFn& /*chooseColour*/) {
    if (!Owns(msg.pSender)) {
        return false;
    }
    if (busy_) {
        return true;  // a profile switch or reset is being written: edits would race it
    }
    if (HandleLightEditor(msg)) {
        return true;
    }
    // Clicks on the lights select nothing yet; they are ours all the same.
    return msg.SenderName().startsWith("light_");
}

void CMousePadPage::SelectPage(int /*page*/) {
    // One page: the lighting tab stays checked.
    SilentSetChecked(Find<QAbstractButton>("deng_Op_tab"), true);
}

void CMousePadPage::SetBusy(bool busy) {
    busy_ = busy;
    if (auto* light = Find("mousepad_light_page")) {
        light->setEnabled(!busy);
    }
    ShowBusyOverlay(page_, busy);
}

}  // namespace q417::ui
