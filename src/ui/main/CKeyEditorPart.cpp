#include "ui/main/CKeyEditorPart.h"

#include <QWidget>

namespace q417::ui {

CKeyEditorPart::CKeyEditorPart(EditorPartContext context) : context_(std::move(context)) {}

CKeyEditorPart::~CKeyEditorPart() = default;

void CKeyEditorPart::Apply(const DeviceSnapshot& /*snapshot*/) {}

bool CKeyEditorPart::Handle(TNotifyUI& /*msg*/) {
    return false;
}

void CKeyEditorPart::SetShown(bool shown) {
    shown_ = shown;
}

void CKeyEditorPart::SetBusy(bool /*busy*/) {}

}  // namespace q417::ui
