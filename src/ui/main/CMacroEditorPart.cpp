#include "ui/main/CMacroEditorPart.h"

#include <QWidget>

namespace q417::ui {

CMacroEditorPart::CMacroEditorPart(EditorPartContext context) : context_(std::move(context)) {}

CMacroEditorPart::~CMacroEditorPart() = default;

void CMacroEditorPart::Apply(const DeviceSnapshot& /*snapshot*/) {}

bool CMacroEditorPart::Handle(TNotifyUI& /*msg*/) {
    return false;
}

void CMacroEditorPart::SetShown(bool shown) {
    shown_ = shown;
}

void CMacroEditorPart::SetBusy(bool /*busy*/) {}

}  // namespace q417::ui
