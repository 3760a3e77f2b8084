#include "ui/controls/RegisterControls.h"

#include "ui/controls/CCircleProgressUI.h"
#include "ui/controls/CDPIEditUI.h"
#include "ui/controls/CDeviceKeyButtonUI.h"
#include "ui/controls/CDeviceOptionUI.h"
#include "ui/controls/CDeviceProfileUI.h"
#include "ui/controls/CLightControlUI.h"
#include "ui/controls/CMagicControlUI.h"
#include "ui/controls/CMpDevicePowerUI.h"
#include "ui/controls/CSelectPanelUI.h"
#include "ui/controls/CUpdateInfoListItemUI.h"
#include "ui/controls/CVoice6533ControlUI.h"
#include "ui/framework/CControlFactory.h"

namespace q417::ui {

void RegisterControls() {
    // The registry's order is the one the skin tools list the classes in.
    RegisterControlClass<CCircleProgressUI>("CCircleProgressUI");
    RegisterControlClass<CUpdateInfoListItemUI>("CUpdateInfoListItemUI");
    RegisterControlClass<CSelectPanelUI>("CSelectPanelUI");
    RegisterControlClass<CDeviceKeyButtonUI>("CDeviceKeyButtonUI");
    RegisterControlClass<CDeviceOptionUI>("CDeviceOptionUI");
    RegisterControlClass<CMpDevicePowerUI>("CMpDevicePowerUI");
    RegisterControlClass<CDeviceProfileUI>("CDeviceProfileUI");
    RegisterControlClass<CMagicControlUI>("CMagicControlUI");
    RegisterControlClass<CVoice6533ControlUI>("CVoice6533ControlUI");
    RegisterControlClass<CDPIEditUI>("CDPIEditUI");
    RegisterControlClass<CLightControlUI>("CLightControlUI");
}

}  // namespace q417::ui
