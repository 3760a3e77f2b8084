/*
 * Maps the stored headset audio settings and the chosen endpoints to the page's view in one pass,
 * with no state of its own. The equaliser sliders and the custom selection are copied as stored.
 */
#include "devices/HeadsetPageRules.h"

namespace q417 {

HeadsetPageView ComputeHeadsetPage(const HeadsetAudioView& audio, bool renderChosen,
                                   bool captureChosen) {
    const HeadsetSystemSetStages& s = audio.settings;
    HeadsetPageView v;
    // A stored choice the page has no option for ticks none.
    v.eqOption = s.eqType >= 1 && s.eqType <= kHeadsetCustomEqType ? s.eqType : 0;
    v.sliders = audio.bands;
    v.customLayoutEnabled = v.eqOption == kHeadsetCustomEqType;
    v.customSelection = audio.customSelection;
    v.micOptionTicked = audio.micMuted;
    v.micSlider = s.micInValue;
    v.monitorOptionTicked = audio.monitorMuted;
    v.monitorSlider = s.micMonitorValue;
    v.voiceEnableTicked = s.magicEnable != 0;
    // The voice layout follows the enable tick alone, whatever voiceOption is.
    v.voiceLayoutEnabled = v.voiceEnableTicked;
    // A magicType of 0 or above kHeadsetVoices ticks no voice option, as eqType does above.
    v.voiceOption = s.magicType >= 1 && s.magicType <= kHeadsetVoices ? s.magicType : 0;
    v.equaliserEnabled = renderChosen;
    v.microphoneEnabled = captureChosen;
    return v;
}

}  // namespace q417
