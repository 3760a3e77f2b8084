#pragma once
// Which of the lighting editor's control groups an effect shows and enables, per device kind.
// The editor applies the result to its containers; the rules themselves know nothing of Qt.
#include <string>

namespace q417 {

struct EditorControlState {
    bool shown = true;
    bool enabled = true;
    bool operator==(const EditorControlState&) const = default;
};

struct LightEditorState {
    EditorControlState effectList;   // "lighteffect_layout" (every rule enables it)
    EditorControlState multi;        // "deng_7color_check"
    EditorControlState colour;       // "deng_color_layout" and "colorpallet_layout"
    EditorControlState direction;    // "deng_fx_layout"
    EditorControlState brightness;   // "deng_light_layout"
    EditorControlState speed;        // "deng_speed_layout"
    EditorControlState colourGroup;  // "light_color_layout"
    EditorControlState custom;       // "lightcustom_layout"
    EditorControlState zzcc;         // "light_combo_ZZCCmodeSelectLayout"
    EditorControlState audioMode;    // "light_combo_AudiomodeSelectLayout"
    int colourTabPage = 0;           // "light_color_tablayout": 0 colours, 1 audio colours
    bool sameModeRule = false;       // the rule's value for "deng_same_mode"
    bool sameModeShown = false;      // "deng_same_mode" visible: allowance and the rule
    std::string leftText = "light_set_down_to_up_text";   // text id of "deng_FXL_check"
    std::string rightText = "light_set_up_to_down_text";  // text id of "deng_FXR_check"
    bool operator==(const LightEditorState&) const = default;
};

// The editor's controls for an effect of a device kind (1 keyboard, 2 mouse, 3 pad, 4, 5, 6,
// 7 headset). Controls a rule does not name keep their state in `before` (the state the editor
// showed), as the editor's containers do.
LightEditorState LightEditorRules(int kind, int effect, bool sameModeAllowed,
                                  const LightEditorState& before = {});

}  // namespace q417
