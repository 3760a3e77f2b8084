// The headset page's rules as data: stored choices the page has no option for tick none, the
// layouts follow the custom preset and the voice changer, and an endpoint that was not chosen
// leaves its controls disabled.
#include <gtest/gtest.h>

#include "devices/HeadsetPageRules.h"

namespace q417 {
namespace {

HeadsetAudioView View(int eqType, int magicEnable, int magicType) {
    HeadsetAudioView v;
    v.settings.eqType = eqType;
    v.settings.magicEnable = magicEnable;
    v.settings.magicType = magicType;
    v.settings.micInValue = 40;
    v.settings.micMonitorValue = 70;
    v.bands = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    v.micMuted = true;
    return v;
}

TEST(HeadsetPageRules, OutOfRangeChoicesTickNoOption) {
    const HeadsetPageView p = ComputeHeadsetPage(View(99, 1, 9), true, true);
    EXPECT_EQ(p.eqOption, 0);
    EXPECT_FALSE(p.customLayoutEnabled);
    EXPECT_EQ(p.voiceOption, 0);
    EXPECT_TRUE(p.voiceLayoutEnabled);
    EXPECT_EQ(ComputeHeadsetPage(View(0, 0, 0), true, true).eqOption, 0);
}

TEST(HeadsetPageRules, LayoutsFollowTheCustomPresetAndTheVoiceChanger) {
    HeadsetPageView p = ComputeHeadsetPage(View(13, 0, 4), true, true);
    EXPECT_EQ(p.eqOption, 13);
    EXPECT_TRUE(p.customLayoutEnabled);
    EXPECT_FALSE(p.voiceEnableTicked);
    EXPECT_FALSE(p.voiceLayoutEnabled);
    EXPECT_EQ(p.voiceOption, 4);
    EXPECT_EQ(p.sliders[9], 10);
    EXPECT_TRUE(p.micOptionTicked);  // the mute mirror
    EXPECT_FALSE(p.monitorOptionTicked);
    EXPECT_EQ(p.micSlider, 40);
    EXPECT_EQ(p.monitorSlider, 70);
    p = ComputeHeadsetPage(View(12, 1, 1), true, true);
    EXPECT_EQ(p.eqOption, 12);
    EXPECT_FALSE(p.customLayoutEnabled);
    EXPECT_TRUE(p.voiceEnableTicked);
}

TEST(HeadsetPageRules, AnEndpointNotChosenDisablesItsControls) {
    HeadsetPageView p = ComputeHeadsetPage(View(1, 0, 0), false, false);
    EXPECT_FALSE(p.equaliserEnabled);
    EXPECT_FALSE(p.microphoneEnabled);
    p = ComputeHeadsetPage(View(1, 0, 0), true, false);
    EXPECT_TRUE(p.equaliserEnabled);
    EXPECT_FALSE(p.microphoneEnabled);
}

}  // namespace
}  // namespace q417
