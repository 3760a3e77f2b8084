#pragma once
// The audio-light part of the lighting editor without its widgets: how the record is read back
// from what the controls show, and what each change of the audio controls does to it. The
// editor control and the main window both go through here, so the rules have one home.
#include <cstdint>
#include <string_view>

#include "profiles/ProfileRecords.h"

namespace q417 {

// What the editor's audio controls show.
struct AudioEditorControls {
    int mode = 0;                     // "light_combo_audiomodeSelect" (-1: none, keeps the mode)
    bool multicolour = false;         // "deng_7audiocolor_check"
    bool backgroundSelected = true;   // "audio_BkColor_check"
    bool foregroundSelected = false;  // "audio_FgColor_check"
    std::uint8_t red = 0;             // the colour "deng_audiocolordp_btn" shows
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Byte 8, which colour the colour controls edit (1 foreground, 0 background), from its previous
// value and the two options. While the user moves from one option to the other both may read as
// selected for a moment; the previous value then decides which one is on its way in.
std::uint8_t EditedColourType(std::uint8_t previous, bool backgroundSelected,
                              bool foregroundSelected);

// The record the controls show, over the stored one: mode, multicolour flag and byte 8, and with
// takeColour the shown colour as the edited colour (the one byte 8 names).
AudioLightInfo ReadAudioRecord(const AudioLightInfo& stored, const AudioEditorControls& shown,
                               bool takeColour);

// The edited colour := (r, g, b). A fixed foreground colour replaces the changing colours, so
// editing the foreground also clears byte 7. Palette and swatch changes take this path.
AudioLightInfo SetEditedAudioColour(AudioLightInfo record, std::uint8_t red, std::uint8_t green,
                                    std::uint8_t blue);

// One component (0 red, 1 green, 2 blue; others change nothing) of the edited colour := value;
// the foreground also clears byte 7 here.
AudioLightInfo SetEditedAudioComponent(AudioLightInfo record, int component, std::uint8_t value);

// "Close_bkColor_btn": the background goes black.
AudioLightInfo ClearAudioBackground(AudioLightInfo record);

// The changes of the audio controls, each applied to the stored record and what the controls
// show. Which of them read the shown colour first is part of the change.
enum class AudioEdit {
    Mode,             // "itemselect" of "light_combo_audiomodeSelect"
    Multicolour,      // "selectchanged" of "deng_7audiocolor_check"
    ColourTarget,     // "selectchanged" of "audio_BkColor_check" / "audio_FgColor_check"
    PaletteColour,    // "colorchanged" of "deng_audioColor_Pallet"
    TypedComponent,   // "killfocus" of "deng_audioedit_R" / "_G" / "_B"
    SwatchColour,     // "click" of "audiocolor_option_" + n
    ClearBackground,  // "click" of "Close_bkColor_btn"
};

struct AudioEditValue {
    AudioEdit edit = AudioEdit::Mode;
    std::uint8_t red = 0;  // palette and swatch colours
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    int component = 0;           // typed: 0 red, 1 green, 2 blue
    std::string_view text = {};  // typed: the edit's text as typed
};

// The record a change stores. A typed component goes through ParseTypedComponent, so "999"
// stores 255 and an empty edit 0; the editor shows the stored record afterwards.
AudioLightInfo CommitAudioEdit(const AudioLightInfo& stored, const AudioEditorControls& shown,
                               const AudioEditValue& change);

}  // namespace q417
