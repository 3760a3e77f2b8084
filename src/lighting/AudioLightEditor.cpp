/*
 * Applies each change of the audio-light controls to a stored AudioLightInfo record and returns
 * the record to store. CommitAudioEdit first rebuilds the record from the controls with
 * ReadAudioRecord, taking or leaving the shown colour depending on the edit. It then applies the
 * change's own colour, component or clear on top. Byte 8 (colorTypeFlags) chooses whether the
 * foreground or background fields are written, and a colour or component edit of the foreground
 * also clears byte 7.
 */
#include "lighting/AudioLightEditor.h"

#include <algorithm>

#include "lighting/LightEditCommit.h"

namespace q417 {
namespace {

constexpr std::uint8_t kForeground = 1;
constexpr std::uint8_t kBackground = 0;

// Only the value 1 means foreground; any other byte 8 value, such as 2, edits the background.
bool EditsForeground(const AudioLightInfo& record) {
    return record.colorTypeFlags == kForeground;
}

}  // namespace

// Traced: background off gives 1 whatever the foreground option says; background on alone gives 0;
// both on give 0 when previous was 1 and 1 when previous was 0.
std::uint8_t EditedColourType(std::uint8_t previous, bool backgroundSelected,
                              bool foregroundSelected) {
    if (!backgroundSelected) {
        return kForeground;
    }
    if (previous == kForeground) {
        return kBackground;
    }
    return foregroundSelected ? kForeground : kBackground;
}

AudioLightInfo ReadAudioRecord(const AudioLightInfo& stored, const AudioEditorControls& shown,
                               bool takeColour) {
    // Starts from the stored record, so fields the controls do not show keep their stored values.
    AudioLightInfo record = stored;
    // A combo with nothing selected keeps the stored mode.
    if (shown.mode >= 0) {
        record.audioMode = static_cast<std::uint8_t>(std::min(shown.mode, 255));
    }
    record.sevenColorFlags = shown.multicolour ? 1 : 0;
    // Byte 8 is set before the colour is taken, so the shown colour lands in the colour the
    // options now select.
    record.colorTypeFlags =
        EditedColourType(stored.colorTypeFlags, shown.backgroundSelected, shown.foregroundSelected);
    if (takeColour) {
        if (EditsForeground(record)) {
            record.fgRed = shown.red;
            record.fgGreen = shown.green;
            record.fgBlue = shown.blue;
        } else {
            record.bkRed = shown.red;
            record.bkGreen = shown.green;
            record.bkBlue = shown.blue;
        }
    }
    return record;
}

AudioLightInfo SetEditedAudioColour(AudioLightInfo record, std::uint8_t red, std::uint8_t green,
                                    std::uint8_t blue) {
    if (EditsForeground(record)) {
        record.fgRed = red;
        record.fgGreen = green;
        record.fgBlue = blue;
        record.sevenColorFlags = 0;
    } else {
        record.bkRed = red;
        record.bkGreen = green;
        record.bkBlue = blue;
    }
    return record;
}

AudioLightInfo SetEditedAudioComponent(AudioLightInfo record, int component, std::uint8_t value) {
    if (component < 0 || component > 2) {
        return record;
    }
    const bool foreground = EditsForeground(record);
    // Pointers into the local copy pick the edited colour's fields, so one indexed write covers
    // both targets.
    std::uint8_t* const colour[3] = {foreground ? &record.fgRed : &record.bkRed,
                                     foreground ? &record.fgGreen : &record.bkGreen,
                                     foreground ? &record.fgBlue : &record.bkBlue};
    *colour[component] = value;
    if (foreground) {
        record.sevenColorFlags = 0;
    }
    return record;
}

AudioLightInfo ClearAudioBackground(AudioLightInfo record) {
    record.bkRed = 0;
    record.bkGreen = 0;
    record.bkBlue = 0;
    return record;
}

AudioLightInfo CommitAudioEdit(const AudioLightInfo& stored, const AudioEditorControls& shown,
                               const AudioEditValue& change) {
    switch (change.edit) {
        case AudioEdit::Mode:
        case AudioEdit::Multicolour:
            return ReadAudioRecord(stored, shown, true);
        case AudioEdit::ColourTarget:
            // The shown colour still belongs to the colour being left: it must not move over.
            return ReadAudioRecord(stored, shown, false);
        case AudioEdit::PaletteColour:
        case AudioEdit::SwatchColour:
            return SetEditedAudioColour(ReadAudioRecord(stored, shown, true), change.red,
                                        change.green, change.blue);
        // Skips the shown colour so that only the typed component changes; the other two keep
        // their stored values.
        case AudioEdit::TypedComponent:
            return SetEditedAudioComponent(ReadAudioRecord(stored, shown, false), change.component,
                                           ParseTypedComponent(change.text));
        case AudioEdit::ClearBackground:
            return ClearAudioBackground(ReadAudioRecord(stored, shown, true));
    }
    // Reached only for a value outside the enumerators; the stored record is returned unchanged.
    return stored;
}

}  // namespace q417
