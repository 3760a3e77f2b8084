#include "app/EditorScreenshots.h"

#include <QWidget>
#include <memory>
#include <vector>

#include "devices/CTavrenixMouseDevice.h"
#include "input/MacroLibrary.h"
#include "ui/framework/UiNotify.h"
#include "ui/main/CMainWnd.h"
#include "ui/main/CMousePage.h"
#include "ui/main/IDevicePage.h"

namespace q417::ui {
namespace {

// The key shown selected: the right button (the left one is often the only left button, which
// the page refuses to edit).
constexpr const char* kShownKey = "key_2";

// A short macro: Ctrl+C, a pause, a left click.
std::vector<MacroEvent> SampleEvents() {
    return {
        {true, kEventModifier, 0x01, 20},    {true, kEventKey, 0x06, 60},
        {false, kEventKey, 0x06, 20},        {false, kEventModifier, 0x01, 500},
        {true, kEventMouseButton, 0x01, 80}, {false, kEventMouseButton, 0x01, 0},
    };
}

// Puts the sample macro into the mouse's library (once: the entries of one mouse share its
// folder), on the mouse's own thread as every macro file operation.
void AddSampleMacro(const std::shared_ptr<CTavrenixMouseDevice>& mouse) {
    mouse->Call([&mouse] {
        mouse->ReloadNameLists();
        CMacroLibrary& library = mouse->Macros();
        if (library.LoadLibrary() == MacroResult::Done && library.Count() == 0) {
            std::string name;
            if (library.AddMacro(&name) == MacroResult::Done) {
                library.RenameMacro(0, "Copy and click");
                library.SaveMacro(0, SampleEvents());
            }
        }
        mouse->ReloadNameLists();
        mouse->RefreshPanel();
        return 0;
    });
}

}  // namespace

bool WriteEditorScreenshots(CMainWnd& main, int entry,
                            const std::function<void(const QString& name)>& save) {
    CMousePage* page = main.MousePage(entry);
    if (page == nullptr || entry < 0 ||
        static_cast<std::size_t>(entry) >= main.Manager().Entries().size()) {
        return false;
    }
    auto mouse = std::dynamic_pointer_cast<CTavrenixMouseDevice>(
        main.Manager().Entries()[static_cast<std::size_t>(entry)].device);
    if (!mouse) {
        return false;
    }
    AddSampleMacro(mouse);
    page->SelectPage(kKeysTab);
    if (QWidget* key = page->Widget()->findChild<QWidget*>(kShownKey)) {
        // As a click on the picture does: the page's key editor shows the key.
        SendNotify(key, notify::kClick);
    }
    save(QString("q417-%1-keys.png").arg(entry));
    page->SelectPage(kMacrosTab);
    save(QString("q417-%1-macros.png").arg(entry));
    page->SelectPage(kRecoilTab);
    save(QString("q417-%1-recoil.png").arg(entry));
    page->SelectPage(8);
    return true;
}

}  // namespace q417::ui
