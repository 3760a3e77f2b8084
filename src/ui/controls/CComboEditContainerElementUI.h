#pragma once
// A list row that builds its content from the skin's "ComboEditElementItem" layout: two texts
// ("text1", "text2") and a delay edit ("delay_edit"). Whatever children a layout gave the row
// are replaced by that content. Enter on the row raises "itemactivate" and "return"; the rest
// is the list row's (CListElementUI): single selection, "itemclick", "menu".
#include <QPointer>

#include "ui/controls/CListElementUI.h"

class QLabel;
class QLineEdit;

namespace q417::ui {

class CComboEditContainerElementUI : public CListElementUI {
    Q_OBJECT
public:
    explicit CComboEditContainerElementUI(QWidget* parent = nullptr);

    // Builds the content once (the first show does it too); false when the layout is missing.
    bool DoInit();
    bool IsBuilt() const { return built_; }

    // Null when the layout lacks the child.
    QLabel* Text1();
    QLabel* Text2();
    QLineEdit* DelayEdit();

    static constexpr const char* kLayout = "XML\\CustomControlXML\\ComboEditElementItem.xml";

protected:
    bool event(QEvent* event) override;
    void OnReturn() override;

private:
    bool built_ = false;
    bool tried_ = false;
    QPointer<QLabel> text1_;
    QPointer<QLabel> text2_;
    QPointer<QLineEdit> delayEdit_;
};

}  // namespace q417::ui
