#pragma once
// The mouse pad's device page: its fifteen lights over the picture and what its light shows.
// The pad has no keys, macros or settings of its own; its light is edited by the lighting
// editor and its profiles by the profile header.
#include <memory>

#include "devices/CTavrenixMousePadDevice.h"
#include "ui/main/CDevicePageBase.h"

class QWidget;

namespace q417::ui {

class CMousePadPage : public CDevicePageBase {
    Q_OBJECT
public:
    CMousePadPage(int entry, QWidget* page, std::shared_ptr<CTavrenixMousePadDevice> device,
                  EventLoop& uiLoop, QObject* parent = nullptr);
    ~CMousePadPage() override;

    bool Synchronised() const override { return snapshot_ && snapshot_->pad.has_value(); }
    void Apply(const DeviceSnapshot& snapshot) override;
    // The pad's page has no controls of its own beyond the header.
    bool Handle(TNotifyUI& msg, const ChooseColourFn& chooseColour) override;
    void ShowSettingsPage(int /*n*/) override {}
    int SettingsPageCount() const override { return 0; }
    void SelectPage(int page) override;
    void SetBusy(bool busy) override;
};

}  // namespace q417::ui
