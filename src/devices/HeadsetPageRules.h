#pragma once
// What the headset page shows, computed as data from the audio state: which equaliser and voice
// options are ticked, which layouts are enabled, the slider values, and which controls can be
// used at all (an endpoint that was not chosen leaves its controls disabled). The Qt page only
// applies this; the rules are tested without a display.
#include <array>

#include "devices/CHeadsetAudio.h"

namespace q417 {

struct HeadsetPageView {
    int eqOption = 0;                            // the ticked "6533_eq_option_" + n, 0 none
    std::array<int, kHeadsetEqBands> sliders{};  // "6533_eq_hz_slider_" + i
    bool customLayoutEnabled = false;            // "custom_eq_option_layout"
    int customSelection = -1;                    // "custom_eq_name_combo", -1 none
    bool micOptionTicked = false;                // "6533_MicIn_option": the mute mirror
    int micSlider = 0;                           // "6533_MicIn_slider"
    bool monitorOptionTicked = false;            // "6533_MicMoniter_option"
    int monitorSlider = 0;                       // "6533_MicMoniter_slider"
    bool voiceEnableTicked = false;              // "magic_enable_option"
    bool voiceLayoutEnabled = false;             // "magic_option_layout"
    int voiceOption = 0;                         // the ticked "magic_option_" + n, 0 none
    bool equaliserEnabled = false;               // the render endpoint was chosen
    bool microphoneEnabled = false;              // the capture endpoint was chosen

    bool operator==(const HeadsetPageView&) const = default;
};

HeadsetPageView ComputeHeadsetPage(const HeadsetAudioView& audio, bool renderChosen,
                                   bool captureChosen);

}  // namespace q417
