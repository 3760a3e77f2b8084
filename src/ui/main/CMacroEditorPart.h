#pragma once
// PLACEHOLDER: the macros editor of a device page (being built).
#include "ui/main/IEditorPart.h"

namespace q417::ui {

class CMacroEditorPart : public IEditorPart {
public:
    explicit CMacroEditorPart(EditorPartContext context);
    ~CMacroEditorPart() override;
    void Apply(const DeviceSnapshot& snapshot) override;
    bool Handle(TNotifyUI& msg) override;
    void SetShown(bool shown) override;
    void SetBusy(bool busy) override;

private:
    EditorPartContext context_;
    bool shown_ = false;
};

}  // namespace q417::ui
