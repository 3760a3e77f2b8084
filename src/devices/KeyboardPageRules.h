#pragma once
// What the keyboard page shows, as data: the settings controls (out-of-range stored values shown
// as option 0, never used as an index), the delay label, whether the Fn key's button can be
// clicked and whether the custom colour bar is enabled. The Qt page only applies this.
#include <cstdint>

#include "profiles/ProfileRecords.h"

namespace q417 {

inline constexpr int kKeyboardRepeatMax = 31;
inline constexpr int kKeyboardDelayOptions = 4;    // "repeat_delay_check_" 0-3
inline constexpr int kKeyboardPollingOptions = 5;  // "polling_rate_option_" 0-4

// Milliseconds the delay option n stands for (250 + 250·n); options outside 0-3 count as 0.
int KeyboardDelayMs(int option);

struct KeyboardPageView {
    int repeat = 0;            // "repeat_rate_slider"
    int delayOption = 0;       // "repeat_delay_check_" + n
    int delayMs = 250;         // after "Repeat_Delay_Time" in "repeat_delay_time_label1", then "ms"
    bool sixKey = false;       // "6flag_option"
    bool wLock = false;        // "wflag_option"
    bool winLock = false;      // "winlockflag_option"
    int pollingOption = 0;     // "polling_rate_option_" + n
    bool fnKeyEnabled = true;  // "key_110": only on the function panel kind 1
    bool customBarEnabled = false;  // the custom colour bar: only in the custom effect (20)

    bool operator==(const KeyboardPageView&) const = default;
};

KeyboardPageView ComputeKeyboardPage(const KeyboardSystemStages& settings, int panelKind,
                                     int effect);

}  // namespace q417
