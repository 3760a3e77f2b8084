#pragma once
// What the screenshot mode shows on a mouse's key, macro and recoil pages: a key chosen and a
// sample macro in the (temporary) data folder, so the pictures show the editors at work.
#include <QString>
#include <functional>

namespace q417::ui {

class CMainWnd;

// Writes q417-<entry>-keys.png, -macros.png and -recoil.png for a mouse entry through `save`
// (which waits for the window to settle). False when the entry has no mouse page.
bool WriteEditorScreenshots(CMainWnd& main, int entry,
                            const std::function<void(const QString& name)>& save);

}  // namespace q417::ui
