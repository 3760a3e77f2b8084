/*
 * Builds the row's content lazily. The first Polish event or the first accessor call runs DoInit,
 * which tries once, replaces any existing children and layout with the loaded content, and keeps
 * pointers to its three named children.
 */
#include "ui/controls/CComboEditContainerElementUI.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "platform/Trace.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/UiNotify.h"

namespace q417::ui {

CComboEditContainerElementUI::CComboEditContainerElementUI(QWidget* parent)
    : CListElementUI(parent) {}

bool CComboEditContainerElementUI::event(QEvent* event) {
    // Polish comes before the first show, after a layout file has given the row its children.
    if (event->type() == QEvent::Polish && !tried_) {
        DoInit();
    }
    return CListElementUI::event(event);
}

bool CComboEditContainerElementUI::DoInit() {
    if (tried_) {
        // A failed first attempt is not retried: later calls return false.
        return built_;
    }
    tried_ = true;
    // The old children and their layout are deleted so the loaded content is the row's only child.
    const auto old = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : old) {
        delete child;
    }
    delete layout();
    QWidget* content = CUiLoader::Build(kLayout, this);
    if (!content) {
        Trace("list row: ComboEditElementItem layout missing");
        return false;
    }
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(content);
    // Reloads the new content's texts through the resource manager.
    CResourceManager::GetInstance().ReloadText(content);
    // Held in QPointers, so each becomes null if its child is deleted.
    text1_ = content->findChild<QLabel*>("text1");
    text2_ = content->findChild<QLabel*>("text2");
    delayEdit_ = content->findChild<QLineEdit*>("delay_edit");
    built_ = true;
    return true;
}

QLabel* CComboEditContainerElementUI::Text1() {
    DoInit();
    return text1_;
}

QLabel* CComboEditContainerElementUI::Text2() {
    DoInit();
    return text2_;
}

QLineEdit* CComboEditContainerElementUI::DelayEdit() {
    DoInit();
    return delayEdit_;
}

void CComboEditContainerElementUI::OnReturn() {
    // Activates the row before the return notification is sent.
    Activate();
    update();
    SendNotify(this, notify::kReturn);
}

}  // namespace q417::ui
