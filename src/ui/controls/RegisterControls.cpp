/*
 * Registers each custom control class with the control factory under the names that layouts use to
 * create it. From CWndUI onward each class is registered twice: once under its C-prefixed name and
 * once under a shorter alias. A layout written with either name therefore creates the same class.
 * Classes earlier in the list are reachable only by their C-prefixed name.
 */
#include "ui/controls/RegisterControls.h"

#include "ui/controls/CAudioRecordUI.h"
#include "ui/controls/CChartViewUI.h"
#include "ui/controls/CCircleProgressUI.h"
#include "ui/controls/CCloudShareListItemUI.h"
#include "ui/controls/CComboEditContainerElementUI.h"
#include "ui/controls/CDPIEditUI.h"
#include "ui/controls/CDeviceKeyButtonUI.h"
#include "ui/controls/CDeviceOptionUI.h"
#include "ui/controls/CDeviceProfileUI.h"
#include "ui/controls/CHandImgButtonUI.h"
#include "ui/controls/CHandImgSelectButtonUI.h"
#include "ui/controls/CKeySetControlUI.h"
#include "ui/controls/CLightControlUI.h"
#include "ui/controls/CMacroControlUI.h"
#include "ui/controls/CMagicControlUI.h"
#include "ui/controls/CMpDevicePowerUI.h"
#include "ui/controls/CRedioMacroButtonUI.h"
#include "ui/controls/CSelectPanelUI.h"
#include "ui/controls/CShootControlUI.h"
#include "ui/controls/CUpdateInfoListItemUI.h"
#include "ui/controls/CVoice6533ControlUI.h"
#include "ui/controls/CWndUI.h"
#include "ui/framework/CControlFactory.h"

namespace q417::ui {

// Each call ties one name to one class. A second name for a class adds an alias and leaves the
// first name working.
void RegisterControls() {
    // The registry's order is the one the skin tools list the classes in.
    RegisterControlClass<CCircleProgressUI>("CCircleProgressUI");
    // The update-list row is registered like any other control, so a layout can place it by class
    // name as well.
    RegisterControlClass<CUpdateInfoListItemUI>("CUpdateInfoListItemUI");
    RegisterControlClass<CSelectPanelUI>("CSelectPanelUI");
    RegisterControlClass<CDeviceKeyButtonUI>("CDeviceKeyButtonUI");
    RegisterControlClass<CDeviceOptionUI>("CDeviceOptionUI");
    RegisterControlClass<CMpDevicePowerUI>("CMpDevicePowerUI");
    RegisterControlClass<CDeviceProfileUI>("CDeviceProfileUI");
    RegisterControlClass<CMagicControlUI>("CMagicControlUI");
    // The equaliser panel builds its own content from its layout file in its constructor, so this
    // one registration lets a layout embed the whole panel.
    RegisterControlClass<CVoice6533ControlUI>("CVoice6533ControlUI");
    RegisterControlClass<CDPIEditUI>("CDPIEditUI");
    RegisterControlClass<CLightControlUI>("CLightControlUI");
    RegisterControlClass<CShootControlUI>("CShootControlUI");
    RegisterControlClass<CKeySetControlUI>("CKeySetControlUI");
    RegisterControlClass<CMacroControlUI>("CMacroControlUI");
    // The picture, list and chart controls, also under the class names they report to layouts.
    RegisterControlClass<CChartViewUI>("CChartViewUI");
    // Wnd is the alias of CWndUI. The pairs below follow the same scheme: the alias drops the
    // leading C, and most aliases drop the UI suffix too, while CloudShareListItemUI keeps it.
    RegisterControlClass<CWndUI>("CWndUI");
    RegisterControlClass<CWndUI>("Wnd");
    RegisterControlClass<CCloudShareListItemUI>("CCloudShareListItemUI");
    RegisterControlClass<CCloudShareListItemUI>("CloudShareListItemUI");
    RegisterControlClass<CComboEditContainerElementUI>("CComboEditContainerElementUI");
    RegisterControlClass<CComboEditContainerElementUI>("ComboEditContainerElement");
    RegisterControlClass<CHandImgButtonUI>("CHandImgButtonUI");
    RegisterControlClass<CHandImgButtonUI>("HandImgButton");
    RegisterControlClass<CHandImgSelectButtonUI>("CHandImgSelectButtonUI");
    RegisterControlClass<CHandImgSelectButtonUI>("HandImgSelectButton");
    RegisterControlClass<CRedioMacroButtonUI>("CRedioMacroButtonUI");
    RegisterControlClass<CRedioMacroButtonUI>("RedioMacroButton");
    RegisterControlClass<CAudioRecordUI>("CAudioRecordUI");
    RegisterControlClass<CAudioRecordUI>("AudioRecord");
}

}  // namespace q417::ui
