#include "ui/controls/CDeferredContentUI.h"

#include <QHBoxLayout>

#include "ui/framework/CWindowBase.h"
#include "ui/framework/DpiScale.h"

namespace q417::ui {

CDeferredContentUI::CDeferredContentUI(QWidget* parent) : QWidget(parent) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
}

void CDeferredContentUI::EnsureContent() {
    if (built_) {
        return;
    }
    built_ = true;
    BuildContent();
    // The window scaled what existed when its scale was set; the content comes later.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* window = dynamic_cast<CWindowBase*>(w)) {
            ApplyDpi(this, window->Dpi());
            break;
        }
    }
}

void CDeferredContentUI::showEvent(QShowEvent* event) {
    EnsureContent();
    QWidget::showEvent(event);
}

}  // namespace q417::ui
