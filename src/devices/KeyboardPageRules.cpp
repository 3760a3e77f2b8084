/*
 * Derives the keyboard page's control states from stored settings. Each option is clamped into its
 * range, and the Fn key button and the custom colour bar are enabled only for the panel kind 1 and
 * the effect 20.
 */
#include "devices/KeyboardPageRules.h"

#include <algorithm>

namespace q417 {

namespace {

constexpr int kCustomEffect = 20;
constexpr int kFnKeyPanel = 1;

int OptionOrZero(int value, int count) {
    // Any value outside 0..count-1 falls back to option 0, never to the nearest option.
    return value >= 0 && value < count ? value : 0;
}

}  // namespace

int KeyboardDelayMs(int option) {
    // Example: option 2 gives 750 ms, and option 7 counts as 0 and gives 250 ms.
    return 250 + 250 * OptionOrZero(option, kKeyboardDelayOptions);
}

KeyboardPageView ComputeKeyboardPage(const KeyboardSystemStages& settings, int panelKind,
                                     int effect) {
    KeyboardPageView v;
    // Only the upper bound is applied; the page never shows more than 31.
    v.repeat = std::min<int>(settings.Repeat(), kKeyboardRepeatMax);
    v.delayOption = OptionOrZero(settings.RepeatDelay(), kKeyboardDelayOptions);
    v.delayMs = KeyboardDelayMs(v.delayOption);
    // Only exactly 1 ticks the box, which is also the only value KeyboardFlagByte sends as set.
    v.sixKey = settings.Key6Flag() == 1;
    v.wLock = settings.WFlag() == 1;
    v.winLock = settings.WinFlag() == 1;
    v.pollingOption = OptionOrZero(settings.PollingRate(), kKeyboardPollingOptions);
    v.fnKeyEnabled = panelKind == kFnKeyPanel;
    v.customBarEnabled = effect == kCustomEffect;
    return v;
}

}  // namespace q417
