/*
 * Records, in arrival order, each LightControlChanged flag sent for the application's service,
 * path and interface; seen stays empty unless Listen succeeded first.
 */
#include "companion/LightSignalRecorder.h"

#include "ui/companion/CCompanionBus.h"

namespace q417::ui::test {

bool LightSignalRecorder::Listen(QDBusConnection connection) {
    return connection.connect(CCompanionBus::ServiceName(), CCompanionBus::ObjectPath(),
                              CCompanionBus::InterfaceName(), QStringLiteral("LightControlChanged"),
                              this, SLOT(OnLightControlChanged(bool)));
}

void LightSignalRecorder::OnLightControlChanged(bool controlled) {
    seen.push_back(controlled);
}

}  // namespace q417::ui::test
