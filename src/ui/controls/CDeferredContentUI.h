#pragma once
// A control whose content (a layout of its own, often large) is built the first time it is
// shown or asked for, not when its page is built: a user who never opens the tab never pays for
// it at start-up, in time or memory.
#include <QWidget>

namespace q417::ui {

class CDeferredContentUI : public QWidget {
public:
    explicit CDeferredContentUI(QWidget* parent = nullptr);

    // Builds the content now unless it is there; scaled like the rest of its window.
    void EnsureContent();
    bool ContentBuilt() const { return built_; }

protected:
    // Builds the content into this widget (called once).
    virtual void BuildContent() = 0;
    void showEvent(QShowEvent* event) override;

private:
    bool built_ = false;
};

}  // namespace q417::ui
