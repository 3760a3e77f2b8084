#include "ui/main/CRecoilEditorPart.h"

#include <QWidget>

namespace q417::ui {

CRecoilEditorPart::CRecoilEditorPart(EditorPartContext context) : context_(std::move(context)) {}

CRecoilEditorPart::~CRecoilEditorPart() = default;

void CRecoilEditorPart::Apply(const DeviceSnapshot& /*snapshot*/) {}

bool CRecoilEditorPart::Handle(TNotifyUI& /*msg*/) {
    return false;
}

void CRecoilEditorPart::SetShown(bool shown) {
    shown_ = shown;
}

void CRecoilEditorPart::SetBusy(bool /*busy*/) {}

}  // namespace q417::ui
