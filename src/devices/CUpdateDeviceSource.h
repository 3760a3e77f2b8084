#pragma once
// The device manager's devices as the update session sees them: each visible entry with the
// vendor, product and bcdDevice of the command interface in use (the receiver's through one),
// and the pause of a device's traffic while its firmware updater runs. On the manager's loop.
#include "devices/CDeviceManager.h"
#include "online/CUpdateSession.h"

namespace q417 {

class CUpdateDeviceSource : public IUpdateDevices {
public:
    explicit CUpdateDeviceSource(CDeviceManager& manager) : manager_(manager) {}

    std::vector<PresentDevice> PresentDevices() override;
    bool IsPresent(int entry) override;
    void SetFirmwareUpdating(int entry, bool updating) override;

private:
    CDeviceManager& manager_;
};

}  // namespace q417
