// The headset's audio operations against a recording stand-in of the audio library: what goes
// to the library, with which second values, and what is stored and saved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "FakeAudioConfig.h"
#include "devices/CHeadsetAudio.h"

namespace q417 {
namespace {

using test::AudioCall;
using test::FakeAudioConfig;
constexpr AudioEndpoint kRender = AudioEndpoint::Render;
constexpr AudioEndpoint kCapture = AudioEndpoint::Capture;
using Sent = std::vector<std::pair<std::string, double>>;

// Counts saves and returns saveResult instead of running the base class's save, so tests can read
// the save count and make a save fail.
class CountingProfile : public CHs6533Profiledata {
public:
    SaveResult Save() override {
        ++saves;
        return saveResult;
    }
    int saves = 0;
    SaveResult saveResult = SaveResult::Written;
};

// Settings with the microphone on (select 1) at 80 and the monitor muted (select 0) at 50; the
// voice fields keep their defaults.
HeadsetSystemSetStages Stages(int eqType, int customIndex = 0) {
    HeadsetSystemSetStages s;
    s.eqType = eqType;
    s.customEqIndex = customIndex;
    s.micInSelect = 1;
    s.micInValue = 80;
    s.micMonitorSelect = 0;
    s.micMonitorValue = 50;
    return s;
}

HeadsetEqGains Flat(int gain) {
    HeadsetEqGains g;
    g.fill(gain);
    return g;
}

// Only the sets, as name and value pairs in order; endpoints and second values are dropped.
Sent SentOf(const FakeAudioConfig& lib) {
    Sent out;
    for (const AudioCall& c : lib.Sets()) {
        out.emplace_back(c.name, c.value);
    }
    return out;
}

// What applying a whole preset sends: the equaliser switch, then each band under a 1-based name,
// so index 0 goes as EQ_Slider1 and index 9 as EQ_Slider10.
Sent EqualiserSends(const HeadsetEqGains& gains) {
    Sent out{{"Enable_EQ_GFX", 1}};
    for (std::size_t i = 0; i < gains.size(); ++i) {
        out.emplace_back("EQ_Slider" + std::to_string(i + 1), gains[i]);
    }
    return out;
}

// Profile band getters return vectors, so gains are compared in that form.
std::vector<int> ToVector(const HeadsetEqGains& g) {
    return {g.begin(), g.end()};
}

class HeadsetAudioTest : public ::testing::Test {
protected:
    // lib and profile are declared before audio, so both already exist when audio is built with
    // references to them.
    HeadsetAudioTest() : audio(lib, profile) {
        Json::Value element(Json::objectValue);
        element["KeyList"] = Json::Value(Json::arrayValue);
        // The profile gets an element with an empty key list before any setting is written into
        // it.
        profile.TakeElement(element);
        for (int t = 1; t <= kHeadsetBuiltInPresets; ++t) {
            // The bands of built-in presets 1 to kHeadsetBuiltInPresets are stored under their
            // types, so the profile's band reads match the tables.
            profile.SetEqBands(t, *BuiltInEqPreset(t));
        }
    }

    // A profile with these settings and custom presets (name, bands), loaded, calls forgotten.
    void Load(const HeadsetSystemSetStages& stages,
              const std::vector<std::pair<std::string, int>>& presets = {}) {
        profile.SetSystemSetStages(stages);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < presets.size(); ++i) {
            names.push_back(presets[i].first);
            profile.SetCustomEqBands(static_cast<int>(i), Flat(presets[i].second));
        }
        profile.SetCustomEqNames(names);
        // The profile is loaded first and the log cleared after, so each test sees only the calls
        // made by its own steps.
        audio.LoadFromProfile();
        lib.calls.clear();
    }

    int StoredSetting(const char* key) const {
        // Reads the stored value from the profile element, under the key names that element uses.
        return profile.Element()["SystemSetStages"][key].asInt();
    }

    FakeAudioConfig lib;
    CountingProfile profile;
    CHeadsetAudio audio;
};

// ---- set-up and read-back ---------------------------------------------------------------------

TEST_F(HeadsetAudioTest, NoRenderEndpointTouchesNoProperty) {
    lib.hasRender = false;
    Load(Stages(2));
    // With no render endpoint, each operation reports Unavailable before touching the library.
    EXPECT_EQ(audio.SetUp(Stages(2)).status, HeadsetAudioStatus::Unavailable);
    EXPECT_EQ(audio.Synchronise().status, HeadsetAudioStatus::Unavailable);
    EXPECT_EQ(audio.SelectPreset(3).status, HeadsetAudioStatus::Unavailable);
    EXPECT_EQ(audio.SetMicMute(true).status, HeadsetAudioStatus::Unavailable);
    EXPECT_EQ(audio.SetMicLevel(20).status, HeadsetAudioStatus::Unavailable);
    EXPECT_EQ(audio.ToggleVoiceChanger(true).status, HeadsetAudioStatus::Unavailable);
    // Not even a read reached the library.
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_EQ(profile.saves, 0);
    EXPECT_FALSE(audio.View().available);
    EXPECT_EQ(audio.View().settings.eqType, 2) << "the profile is still shown";
}

TEST_F(HeadsetAudioTest, SetUpDefaultsUnreadablePropertiesWithTheirSecondValues) {
    lib.Put(kRender, "RFX_ROOMSIZE", 3);   // readable: left alone
    HeadsetSystemSetStages p = Stages(2);  // mic on at 80, monitor muted at 50
    // SetUp reads each property and sends a default only where the read fails.
    ASSERT_TRUE(audio.SetUp(p).Ok());

    auto expectSet = [&](const char* name, AudioEndpoint e, double value, AudioSecondValue second,
                         AudioCall::Op op = AudioCall::Op::SetInt) {
        const AudioCall* c = lib.LastSetOf(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->endpoint, e) << name;
        EXPECT_EQ(c->op, op) << name;
        EXPECT_DOUBLE_EQ(c->value, value) << name;
        EXPECT_EQ(c->second, second) << name;
    };
    const auto none = AudioSecondValue::None();
    // Each default goes with its own second value: SideRecord for surround, -1 for the microphone
    // volume, 1 for the monitor volume, and none for the rest.
    expectSet("VirtualSurroundEffectControl", kRender, 0, AudioSecondValue::SideRecord());
    expectSet("Enable_RFX_GFX", kRender, 0, none);
    expectSet("RFX_ENVIRONMENT", kRender, 0, none);
    EXPECT_EQ(lib.LastSetOf("RFX_ROOMSIZE"), nullptr);
    expectSet("Enable_ENC_LFX", kCapture, 0, none);
    expectSet("VolumeControl", kCapture, 0, AudioSecondValue::Int(-1));
    expectSet("AAVolumeControl", kCapture, 0, AudioSecondValue::Int(1));
    expectSet("Enable_EQ_GFX", kRender, 0, none);
    for (int i = 1; i <= 10; ++i) {
        expectSet(("EQ_Slider" + std::to_string(i)).c_str(), kRender, 0, none);
    }
    expectSet("Enable_MAGICVOICE", kCapture, 0, none);
    expectSet("MagicVoice_Selection", kCapture, 0, none);
    // Levels and mutes from the profile: the microphone stays open at 80, the monitor muted.
    expectSet("MuteControl", kCapture, 0, none);
    // Mute values are the opposite of the selects: microphone select 1 sends MuteControl 0, and
    // monitor select 0 sends AAMuteControl 1.
    expectSet("AAMuteControl", kCapture, 1, none);
    // Levels go as floats from 0 to 1, so 80 becomes 0.8f; it is compared as a float widened to
    // double, which is how the log stores it.
    expectSet("VolumeScalarControl", kCapture, 0.8f, AudioSecondValue::Int(-1),
              AudioCall::Op::SetFloat);
    // The monitor level uses second value 0, unlike the microphone's -1.
    expectSet("AAVolumeScalarControl", kCapture, 0.5f, AudioSecondValue::Int(0),
              AudioCall::Op::SetFloat);

    // The state was read back from what is now set.
    const HeadsetAudioView v = audio.View();
    EXPECT_EQ(v.settings.micInValue, 80);
    EXPECT_EQ(v.settings.micInSelect, 1);
    EXPECT_EQ(v.settings.micMonitorValue, 50);
    EXPECT_EQ(v.settings.micMonitorSelect, 0);
    EXPECT_TRUE(v.monitorMuted);
    EXPECT_FALSE(v.micMuted);

    // Everything readable now: a second set-up sends nothing.
    lib.calls.clear();
    EXPECT_TRUE(audio.SetUp(p).Ok());
    EXPECT_TRUE(lib.Sets().empty());
}

TEST_F(HeadsetAudioTest, SetUpReportsARefusedDefaultAndGoesOn) {
    // One refused default makes the result LibraryFailed and names that property, but the defaults
    // after it are still sent.
    lib.refuseSet = {"RFX_ENVIRONMENT"};
    HeadsetSystemSetStages p = Stages(0);
    p.micInValue = 250;  // clamped to full level
    const HeadsetAudioResult r = audio.SetUp(p);
    EXPECT_EQ(r.status, HeadsetAudioStatus::LibraryFailed);
    EXPECT_EQ(r.property, "RFX_ENVIRONMENT");
    EXPECT_NE(lib.LastSetOf("MagicVoice_Selection"), nullptr);
    // The profile's 250 is clamped to 100 before conversion, so the default level sent is 1.0.
    EXPECT_FLOAT_EQ(static_cast<float>(lib.LastSetOf("VolumeScalarControl")->value), 1.0f);
}

TEST_F(HeadsetAudioTest, ReadBackRoundsLevelsAndMirrorsMutes) {
    // 0.29 times 100 in double arithmetic is 28.999999999999996, and the view expects 29, so
    // read-back rounds levels rather than cutting them.
    lib.Put(kCapture, "VolumeScalarControl", std::stod("0.29"));
    lib.Put(kCapture, "AAVolumeScalarControl", 1.7);  // beyond full scale
    lib.Put(kCapture, "MuteControl", 1);
    lib.Put(kCapture, "AAMuteControl", 0);
    lib.Put(kCapture, "VolumeControl", -12.5);
    lib.Put(kCapture, "GetMinVol", -60);
    lib.Put(kCapture, "GetMaxVol", 12);
    lib.Put(kCapture, "GetVolStep", 0.5);
    lib.Put(kCapture, "GetAAMaxVol", 6);
    lib.Put(kCapture, "Enable_MAGICVOICE", 1);
    lib.Put(kCapture, "MagicVoice_Selection", 2);
    audio.ReadBack();
    HeadsetAudioView v = audio.View();
    // 1.7 is clamped to 100. MuteControl 1 becomes micMuted with select 0, and AAMuteControl 0
    // becomes monitor select 1.
    EXPECT_EQ(v.settings.micInValue, 29);
    EXPECT_EQ(v.settings.micInSelect, 0);
    EXPECT_TRUE(v.micMuted);
    EXPECT_EQ(v.settings.micMonitorValue, 100);
    EXPECT_EQ(v.settings.micMonitorSelect, 1);
    EXPECT_EQ(v.micVolume, -12.5);
    // The microphone range comes from GetMinVol, GetMaxVol and GetVolStep; the monitor range holds
    // only the maximum, from GetAAMaxVol.
    EXPECT_EQ(v.micRange, (HeadsetLevelRange{-60.0, 12.0, 0.5}));
    EXPECT_EQ(v.monitorRange.max, 6.0);
    EXPECT_FALSE(v.monitorRange.min.has_value());
    EXPECT_EQ(v.settings.magicEnable, 1);
    // Library voice 2 is shown as type 3: the shown type runs one above the library's selection.
    EXPECT_EQ(v.settings.magicType, 3);
    // Each read carries the same second value that its property uses when set.
    for (const AudioCall& c : lib.calls) {
        if (c.name == "VolumeScalarControl" || c.name == "VolumeControl") {
            EXPECT_EQ(c.second, AudioSecondValue::Int(-1)) << c.name;
        } else if (c.name == "AAVolumeScalarControl") {
            EXPECT_EQ(c.second, AudioSecondValue::Int(0));
        } else if (c.name == "AAVolumeControl") {
            EXPECT_EQ(c.second, AudioSecondValue::Int(1));
        }
    }

    // A level that is no number and a voice outside 1-4 leave what was shown.
    lib.Put(kCapture, "VolumeScalarControl", std::nan(""));
    lib.Put(kCapture, "AAVolumeScalarControl", -0.3);
    lib.Put(kCapture, "MagicVoice_Selection", 7);
    audio.ReadBack();
    v = audio.View();
    EXPECT_EQ(v.settings.micInValue, 29);
    // -0.3 is a number, so it is clamped to 0, unlike the NaN microphone level, which is skipped
    // and leaves 29.
    EXPECT_EQ(v.settings.micMonitorValue, 0);
    EXPECT_EQ(v.settings.magicType, 3);
    EXPECT_TRUE(lib.Sets().empty()) << "reading back sets nothing";
}

// ---- profile load and synchronisation ---------------------------------------------------------

TEST_F(HeadsetAudioTest, BadProfileValuesShownAsNoneAndNotSent) {
    // Out-of-range profile values are shown as 0 (none) or clamped to 0 to 100, while the profile
    // itself keeps what it stores.
    HeadsetSystemSetStages bad;
    bad.magicEnable = 1;
    bad.magicType = 9;
    bad.eqType = 99;
    bad.customEqIndex = 57;
    bad.micInSelect = 1;
    bad.micInValue = 250;
    bad.micMonitorValue = -4;
    Load(bad, {{"A", 4}});
    HeadsetAudioView v = audio.View();
    EXPECT_EQ(v.settings.eqType, 0);
    EXPECT_EQ(v.settings.magicType, 0);
    EXPECT_EQ(v.settings.customEqIndex, 0);
    EXPECT_EQ(v.settings.micInValue, 100);
    EXPECT_EQ(v.settings.micMonitorValue, 0);
    EXPECT_FALSE(v.customLayoutEnabled);

    ASSERT_TRUE(audio.Synchronise().Ok());
    // Type 0 for the equaliser and the voice sends no bands and no selection; only the voice
    // switch and echo off go out.
    EXPECT_EQ(SentOf(lib), (Sent{{"Enable_MAGICVOICE", 1}, {"Enable_MICECHO", 0}}));
    // The file keeps what it holds until an edit saves.
    EXPECT_EQ(profile.saves, 0);
    EXPECT_EQ(StoredSetting("EqType"), 99);
    EXPECT_EQ(StoredSetting("MicInValue"), 250);
    EXPECT_EQ(StoredSetting("MagicType"), 9);
}

TEST_F(HeadsetAudioTest, SynchroniseSendsTheProfilesEqualiserAndVoiceButReadsTheMicrophone) {
    // Type 13 with index 1 selects the second custom preset, whose bands are all -6.
    HeadsetSystemSetStages s = Stages(13, 1);
    s.magicEnable = 1;
    s.magicType = 3;
    profile.SetSystemSetStages(s);
    profile.SetCustomEqNames({"A", "B"});
    profile.SetCustomEqBands(0, Flat(4));
    profile.SetCustomEqBands(1, Flat(-6));
    // The library already holds a microphone level of 0.4 and a mute, which Synchronise reads
    // rather than sends.
    lib.Put(kCapture, "VolumeScalarControl", 0.4);
    lib.Put(kCapture, "MuteControl", 1);

    ASSERT_TRUE(audio.Synchronise().Ok());
    Sent expected = EqualiserSends(Flat(-6));
    expected.insert(expected.end(),
                    {{"Enable_MAGICVOICE", 1}, {"Enable_MICECHO", 0}, {"MagicVoice_Selection", 2}});
    EXPECT_EQ(SentOf(lib), expected);
    const HeadsetAudioView v = audio.View();
    EXPECT_EQ(v.customSelection, 1);
    EXPECT_TRUE(v.customLayoutEnabled);
    EXPECT_TRUE(v.voiceLayoutEnabled);
    EXPECT_EQ(v.settings.micInValue, 40);  // the library's level, not the profile's 80
    EXPECT_EQ(v.settings.micInSelect, 0);
    // Synchronising never saves.
    EXPECT_EQ(profile.saves, 0);

    // A switch to a profile with a built-in preset and the voice changer off.
    HeadsetSystemSetStages other = Stages(4);
    // Stages sets no voice fields, so after the preset only Enable_MAGICVOICE 0 follows, with no
    // echo and no selection.
    profile.SetSystemSetStages(other);
    lib.calls.clear();
    ASSERT_TRUE(audio.Synchronise().Ok());
    expected = EqualiserSends(*BuiltInEqPreset(4));
    expected.emplace_back("Enable_MAGICVOICE", 0);
    EXPECT_EQ(SentOf(lib), expected);
}

// ---- voice changer ------------------------------------------------------------------------------

TEST_F(HeadsetAudioTest, VoiceSelection) {
    Load(Stages(0));
    // A valid voice goes to the library as one less, is stored as given, and is saved once.
    ASSERT_TRUE(audio.SelectVoice(3).Ok());
    EXPECT_EQ(SentOf(lib), (Sent{{"MagicVoice_Selection", 2}}));
    EXPECT_EQ(StoredSetting("MagicType"), 3);
    EXPECT_EQ(profile.saves, 1);

    lib.calls.clear();
    // 0 reports Unchanged, and 5 or -1 Refused; none of them reaches the library or the profile.
    EXPECT_EQ(audio.SelectVoice(0).status, HeadsetAudioStatus::Unchanged);
    EXPECT_EQ(audio.SelectVoice(5).status, HeadsetAudioStatus::Refused);
    EXPECT_EQ(audio.SelectVoice(-1).status, HeadsetAudioStatus::Refused);
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_EQ(audio.Settings().magicType, 3);
    EXPECT_EQ(profile.saves, 1);

    lib.refuseSet = {"MagicVoice_Selection"};
    // A library refusal keeps the shown type and the save count as they were.
    const HeadsetAudioResult r = audio.SelectVoice(1);
    EXPECT_EQ(r.status, HeadsetAudioStatus::LibraryFailed);
    EXPECT_EQ(r.property, "MagicVoice_Selection");
    EXPECT_EQ(r.Describe(), "the audio library refused \"MagicVoice_Selection\"");
    EXPECT_EQ(audio.Settings().magicType, 3);
    EXPECT_EQ(profile.saves, 1);
}

TEST_F(HeadsetAudioTest, VoiceChangerSwitch) {
    Load(Stages(0));
    // Turning the changer on sends the switch and then turns echo off; turning it off sends only
    // the switch.
    ASSERT_TRUE(audio.ToggleVoiceChanger(true).Ok());
    EXPECT_EQ(SentOf(lib), (Sent{{"Enable_MAGICVOICE", 1}, {"Enable_MICECHO", 0}}));
    EXPECT_EQ(StoredSetting("MagicEnable"), 1);
    EXPECT_TRUE(audio.View().voiceLayoutEnabled);

    lib.calls.clear();
    ASSERT_TRUE(audio.ToggleVoiceChanger(false).Ok());
    EXPECT_EQ(SentOf(lib), (Sent{{"Enable_MAGICVOICE", 0}}));
    // Each successful toggle saves once.
    EXPECT_EQ(profile.saves, 2);

    // The second set refused: stop there, store nothing.
    lib.refuseSet = {"Enable_MICECHO"};
    // Enable_MAGICVOICE 1 was already sent when the echo set is refused, yet nothing is stored.
    const HeadsetAudioResult r = audio.ToggleVoiceChanger(true);
    EXPECT_EQ(r.property, "Enable_MICECHO");
    EXPECT_EQ(audio.Settings().magicEnable, 0);
    EXPECT_EQ(StoredSetting("MagicEnable"), 0);
    EXPECT_EQ(profile.saves, 2);
}

// ---- microphone and monitor
// ----------------------------------------------------------------------

TEST_F(HeadsetAudioTest, LevelsGoAsFractionsWithTheirSecondValues) {
    Load(Stages(0));
    lib.Put(kCapture, "VolumeControl", -3);
    // 29 goes as 0.29f to the microphone with second value -1, then VolumeControl is read back
    // with the same second value and shown as the volume -3.
    ASSERT_TRUE(audio.SetMicLevel(29).Ok());
    ASSERT_EQ(lib.calls.size(), 2u);
    EXPECT_EQ(lib.calls[0].op, AudioCall::Op::SetFloat);
    EXPECT_EQ(lib.calls[0].name, "VolumeScalarControl");
    // Compared as floats, since the log holds the float widened to double.
    EXPECT_EQ(static_cast<float>(lib.calls[0].value), 0.29f);
    EXPECT_EQ(lib.calls[0].second, AudioSecondValue::Int(-1));
    EXPECT_EQ(lib.calls[1].op, AudioCall::Op::GetText);
    EXPECT_EQ(lib.calls[1].name, "VolumeControl");
    EXPECT_EQ(lib.calls[1].second, AudioSecondValue::Int(-1));
    EXPECT_EQ(StoredSetting("MicInValue"), 29);
    EXPECT_EQ(audio.View().micVolume, -3.0);

    lib.calls.clear();
    // The monitor sends its scalar with second value 0 and reads AAVolumeControl back with second
    // value 1.
    ASSERT_TRUE(audio.SetMonitorLevel(50).Ok());
    ASSERT_EQ(lib.calls.size(), 2u);
    EXPECT_EQ(lib.calls[0].name, "AAVolumeScalarControl");
    EXPECT_EQ(static_cast<float>(lib.calls[0].value), 0.5f);
    EXPECT_EQ(lib.calls[0].second, AudioSecondValue::Int(0));
    EXPECT_EQ(lib.calls[1].name, "AAVolumeControl");
    EXPECT_EQ(lib.calls[1].second, AudioSecondValue::Int(1));
    EXPECT_EQ(StoredSetting("MicMoniterValue"), 50);
    EXPECT_EQ(profile.saves, 2);

    lib.calls.clear();
    // Levels above 100 or below 0 are refused before any call is made.
    EXPECT_EQ(audio.SetMicLevel(101).status, HeadsetAudioStatus::Refused);
    EXPECT_EQ(audio.SetMonitorLevel(-1).status, HeadsetAudioStatus::Refused);
    EXPECT_TRUE(lib.calls.empty());

    lib.refuseSet = {"VolumeScalarControl"};
    // A refused level keeps 29 and saves nothing.
    EXPECT_EQ(audio.SetMicLevel(70).property, "VolumeScalarControl");
    EXPECT_EQ(audio.Settings().micInValue, 29);
    EXPECT_EQ(profile.saves, 2);
}

TEST_F(HeadsetAudioTest, DraggingSavesOnlyAtTheEnd) {
    Load(Stages(0));
    for (int level : {10, 20, 30}) {
        // With the second argument false, a level is sent but not saved.
        ASSERT_TRUE(audio.SetMicLevel(level, false).Ok());
    }
    EXPECT_EQ(profile.saves, 0);
    EXPECT_EQ(lib.Sets().size(), 3u);
    // One save at the end stores the last level, 30.
    ASSERT_TRUE(audio.SaveSettings().Ok());
    EXPECT_EQ(profile.saves, 1);
    EXPECT_EQ(StoredSetting("MicInValue"), 30);
}

TEST_F(HeadsetAudioTest, RefusedMuteLeavesMirrorAndSettings) {
    Load(Stages(0));  // microphone on, monitor muted
    lib.refuseSet = {"MuteControl"};
    // A refused mute changes neither the shown mute nor the stored select.
    const HeadsetAudioResult r = audio.SetMicMute(true);
    EXPECT_EQ(r.status, HeadsetAudioStatus::LibraryFailed);
    EXPECT_EQ(r.property, "MuteControl");
    EXPECT_FALSE(audio.View().micMuted);
    EXPECT_EQ(audio.Settings().micInSelect, 1);
    EXPECT_EQ(profile.saves, 0);

    lib.refuseSet.clear();
    // Muting the microphone stores select 0, and unmuting the monitor sends 0 and stores select 1;
    // each of the two saves once.
    ASSERT_TRUE(audio.SetMicMute(true).Ok());
    EXPECT_TRUE(audio.View().micMuted);
    EXPECT_EQ(StoredSetting("MicInSelect"), 0);
    ASSERT_TRUE(audio.SetMonitorMute(false).Ok());
    EXPECT_EQ(lib.LastSetOf("AAMuteControl")->value, 0);
    EXPECT_EQ(StoredSetting("MicMoniterSelect"), 1);
    EXPECT_EQ(profile.saves, 2);
}

TEST_F(HeadsetAudioTest, SaveFailureIsReported) {
    Load(Stages(0));
    profile.saveResult = SaveResult::Failed;
    // The library took the voice, but the failed save is what the result reports.
    EXPECT_EQ(audio.SelectVoice(2).status, HeadsetAudioStatus::SaveFailed);
}

// ---- equaliser --------------------------------------------------------------------------------

TEST_F(HeadsetAudioTest, BuiltInPresetSendsItsTable) {
    Load(Stages(5));
    // Each band of built-in preset 2 goes to the render endpoint after the switch; the type and
    // bands are stored and saved once.
    ASSERT_TRUE(audio.SelectPreset(2).Ok());
    EXPECT_EQ(SentOf(lib), (Sent{{"Enable_EQ_GFX", 1},
                                 {"EQ_Slider1", 7},
                                 {"EQ_Slider2", 11},
                                 {"EQ_Slider3", 6},
                                 {"EQ_Slider4", -3},
                                 {"EQ_Slider5", -11},
                                 {"EQ_Slider6", -1},
                                 {"EQ_Slider7", 6},
                                 {"EQ_Slider8", 13},
                                 {"EQ_Slider9", 6},
                                 {"EQ_Slider10", 13}}));
    for (const AudioCall& c : lib.calls) {
        EXPECT_EQ(c.endpoint, kRender);
    }
    EXPECT_EQ(StoredSetting("EqType"), 2);
    EXPECT_EQ(profile.GetEqBands(2), ToVector(*BuiltInEqPreset(2)));
    EXPECT_EQ(profile.saves, 1);

    lib.calls.clear();
    // 0 is Unchanged and 14 is Refused, and no call is made for either.
    EXPECT_EQ(audio.SelectPreset(0).status, HeadsetAudioStatus::Unchanged);
    EXPECT_EQ(audio.SelectPreset(14).status, HeadsetAudioStatus::Refused);
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(HeadsetAudioTest, RefusedBandStopsThePresetAndStoresNothing) {
    Load(Stages(5));
    lib.refuseSet = {"EQ_Slider4"};
    // Sends stop at the refused band, so EQ_Slider5 to EQ_Slider10 are never sent, and the shown
    // type and bands stay on preset 5.
    const HeadsetAudioResult r = audio.SelectPreset(2);
    EXPECT_EQ(r.property, "EQ_Slider4");
    EXPECT_EQ(lib.Sets().back().name, "EQ_Slider4");
    EXPECT_EQ(audio.Settings().eqType, 5);
    EXPECT_EQ(audio.Bands(), *BuiltInEqPreset(5));
    EXPECT_EQ(profile.saves, 0);
}

TEST_F(HeadsetAudioTest, SliderDuringABuiltInPresetSwitchesToCustomSendingOnlyThatBand) {
    // Custom preset A is selected, then built-in preset 2 replaces it, so a custom selection
    // exists but is not in use.
    Load(Stages(2), {{"A", 1}});
    audio.SelectCustomPreset(0);
    audio.SelectPreset(2);
    lib.calls.clear();
    const int savesBefore = profile.saves;

    // Band index 4 goes alone as EQ_Slider5, since the equaliser is already on.
    const HeadsetAudioResult r = audio.SetBand(4, 5);
    ASSERT_TRUE(r.Ok());
    EXPECT_TRUE(r.switchedToCustom);
    EXPECT_EQ(SentOf(lib), (Sent{{"EQ_Slider5", 5}}));
    const HeadsetAudioView v = audio.View();
    // The move switches to type 13 with no named preset selected (-1), keeping preset 2's bands
    // except band 4.
    EXPECT_EQ(v.settings.eqType, 13);
    EXPECT_EQ(v.customSelection, -1);
    EXPECT_TRUE(v.customLayoutEnabled);
    HeadsetEqGains expected = *BuiltInEqPreset(2);
    expected[4] = 5;
    EXPECT_EQ(v.bands, expected);
    EXPECT_EQ(profile.saves, savesBefore) << "band moves are not saved";

    // Once custom, a further move reports no switch. -20 is accepted while index 10 and gain 21
    // are refused, so indices run 0 to 9 and gains -20 to 20.
    EXPECT_FALSE(audio.SetBand(0, -20).switchedToCustom);
    EXPECT_EQ(audio.SetBand(10, 0).status, HeadsetAudioStatus::Refused);
    EXPECT_EQ(audio.SetBand(0, 21).status, HeadsetAudioStatus::Refused);
    // Only the two accepted moves were sent.
    EXPECT_EQ(SentOf(lib).size(), 2u);
}

TEST_F(HeadsetAudioTest, SliderWithNoPresetTurnsTheEqualiserOn) {
    Load(Stages(0));
    // With type 0, the equaliser is switched on before the band is sent.
    ASSERT_TRUE(audio.SetBand(9, -7).switchedToCustom);
    EXPECT_EQ(SentOf(lib), (Sent{{"Enable_EQ_GFX", 1}, {"EQ_Slider10", -7}}));

    // Refused: the page keeps showing what the headset still has.
    Load(Stages(0));
    lib.refuseSet = {"EQ_Slider10"};
    // The refused band leaves type 0, and band 9 keeps built-in preset 1's value, which is what is
    // shown when no preset is in use.
    EXPECT_EQ(audio.SetBand(9, -7).property, "EQ_Slider10");
    EXPECT_EQ(audio.Settings().eqType, 0);
    EXPECT_EQ(audio.Bands()[9], (*BuiltInEqPreset(1))[9]);
}

// ---- custom presets ----------------------------------------------------------------------------

TEST_F(HeadsetAudioTest, CustomPresetSelectionAppliesStoredBands) {
    Load(Stages(13, 0), {{"A", 2}, {"B", -9}});
    // Selecting a custom preset sends its whole set of bands and stores its index.
    ASSERT_TRUE(audio.SelectCustomPreset(1).Ok());
    EXPECT_EQ(SentOf(lib), EqualiserSends(Flat(-9)));
    EXPECT_EQ(StoredSetting("CustomEqSeletIndex"), 1);
    EXPECT_EQ(audio.View().customSelection, 1);

    lib.calls.clear();
    // -1 is Unchanged and 2 is Refused, being past the two presets.
    EXPECT_EQ(audio.SelectCustomPreset(-1).status, HeadsetAudioStatus::Unchanged);
    EXPECT_EQ(audio.SelectCustomPreset(2).status, HeadsetAudioStatus::Refused);
    EXPECT_TRUE(lib.calls.empty());

    // Option 13 applies the selected preset.
    ASSERT_TRUE(audio.SelectPreset(2).Ok());
    lib.calls.clear();
    // After built-in preset 2, type 13 re-applies the selected custom preset at index 1.
    ASSERT_TRUE(audio.SelectPreset(13).Ok());
    EXPECT_EQ(SentOf(lib), EqualiserSends(Flat(-9)));
    EXPECT_EQ(StoredSetting("EqType"), 13);
}

TEST_F(HeadsetAudioTest, SavingANewPresetStoresNameAndBands) {
    Load(Stages(13));
    HeadsetEqGains gains = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10};
    // Leading and trailing spaces and tabs are trimmed. Result 1 means saved: the new preset
    // becomes the selected one, and nothing goes to the library.
    const CustomPresetSave saved = audio.SaveCustomPreset("  Mine\t", gains);
    EXPECT_EQ(saved.result, 1);
    EXPECT_TRUE(saved.outcome.Ok());
    EXPECT_EQ(profile.GetCustomEqNames(), (std::vector<std::string>{"Mine"}));
    EXPECT_EQ(profile.GetCustomEqBands(0), ToVector(gains));
    EXPECT_EQ(audio.View().customSelection, 0);
    EXPECT_EQ(StoredSetting("CustomEqSeletIndex"), 0);
    EXPECT_EQ(profile.saves, 1);
    EXPECT_TRUE(lib.calls.empty());

    // No name: overwrite the selected preset.
    gains[0] = -20;
    // A blank name overwrites the selected preset instead of adding one.
    EXPECT_EQ(audio.SaveCustomPreset("   ", gains).result, 1);
    EXPECT_EQ(profile.GetCustomEqBands(0)[0], -20);
    EXPECT_EQ(profile.GetCustomEqNames().size(), 1u);

    // Bands out of range and names that are not UTF-8 are refused.
    gains[1] = 21;
    // Both refusals return -1 and do not save.
    EXPECT_EQ(audio.SaveCustomPreset("Other", gains).result, -1);
    EXPECT_EQ(audio.SaveCustomPreset("Bad\xC3", Flat(0)).result, -1);
    EXPECT_EQ(profile.saves, 2);
}

TEST_F(HeadsetAudioTest, NoNameWithoutSelectionChangesNothing) {
    Load(Stages(13));
    // A blank name with no preset selected returns -1, and the given gains are not taken: the
    // shown bands stay all zero.
    const CustomPresetSave r = audio.SaveCustomPreset("", Flat(3));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(profile.saves, 0);
    EXPECT_EQ(audio.Bands(), HeadsetEqGains{});
}

TEST_F(HeadsetAudioTest, TwentyFirstPresetRefused) {
    std::vector<std::pair<std::string, int>> presets;
    for (int i = 0; i < 20; ++i) {
        presets.emplace_back("P" + std::to_string(i), i - 10);
    }
    Load(Stages(13), presets);
    // Twenty presets is the limit, so a 21st returns -1, and both the list and the profile keep
    // twenty.
    EXPECT_EQ(audio.SaveCustomPreset("New", Flat(1)).result, -1);
    EXPECT_EQ(audio.View().customNames.size(), 20u);
    EXPECT_EQ(profile.GetCustomEqNames().size(), 20u);
    EXPECT_EQ(profile.saves, 0);
}

TEST_F(HeadsetAudioTest, NamesDifferingOnlyInCaseAreDuplicates) {
    Load(Stages(13), {{"Équipe", 1}, {"Бас", 2}, {"Rock", 3}, {"Ωμέγα", 4}});
    // Names are compared after trimming and regardless of case, in Latin, Cyrillic and Greek
    // alike; each match returns 0 and saves nothing.
    for (const char* name : {"équipe", "ÉQUIPE", "  ROCK ", "бАС", "ΩΜΈΓΑ"}) {
        EXPECT_EQ(audio.SaveCustomPreset(name, Flat(0)).result, 0) << name;
    }
    EXPECT_EQ(profile.saves, 0);
    // An accent makes a different name, so Equipe is added as the fifth preset.
    EXPECT_EQ(audio.SaveCustomPreset("Equipe", Flat(0)).result, 1) << "another letter";
    EXPECT_EQ(audio.View().customNames.size(), 5u);
}

TEST_F(HeadsetAudioTest, DeletingTheLastPresetReturnsToPresetOne) {
    Load(Stages(13, 0), {{"A", 6}});
    // Deleting the only preset while it is in use falls back to built-in preset 1, which is sent
    // in full and stored with one save.
    ASSERT_TRUE(audio.DeleteCustomPreset(0).Ok());
    EXPECT_EQ(SentOf(lib), EqualiserSends(*BuiltInEqPreset(1)));
    const HeadsetAudioView v = audio.View();
    EXPECT_EQ(v.settings.eqType, 1);
    EXPECT_EQ(v.bands, *BuiltInEqPreset(1));
    EXPECT_TRUE(v.customNames.empty());
    EXPECT_EQ(v.customSelection, -1);
    EXPECT_FALSE(v.customLayoutEnabled);
    EXPECT_EQ(StoredSetting("EqType"), 1);
    EXPECT_TRUE(profile.GetCustomEqNames().empty());
    EXPECT_EQ(profile.saves, 1);
}

TEST_F(HeadsetAudioTest, DeletingInTheMiddleKeepsTheLaterPresetsBands) {
    Load(Stages(13, 1), {{"A", 1}, {"B", 2}, {"C", 3}});
    // Deleting the selected preset at index 1 moves the selection to 0 and sends A's bands; C
    // moves to index 1 with its own bands.
    ASSERT_TRUE(audio.DeleteCustomPreset(1).Ok());
    EXPECT_EQ(SentOf(lib), EqualiserSends(Flat(1))) << "the first preset is now in use";
    EXPECT_EQ(profile.GetCustomEqNames(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(profile.GetCustomEqBands(1), ToVector(Flat(3)));
    EXPECT_EQ(audio.View().customSelection, 0);
    EXPECT_EQ(StoredSetting("CustomEqSeletIndex"), 0);

    lib.calls.clear();
    ASSERT_TRUE(audio.SelectCustomPreset(1).Ok());
    EXPECT_EQ(SentOf(lib), EqualiserSends(Flat(3)));

    // Deleting the first makes the second the one in use.
    lib.calls.clear();
    // C is selected at index 1; deleting index 0 moves it to index 0 and resends its bands.
    ASSERT_TRUE(audio.DeleteCustomPreset(0).Ok());
    EXPECT_EQ(SentOf(lib), EqualiserSends(Flat(3)));
    EXPECT_EQ(profile.GetCustomEqNames(), (std::vector<std::string>{"C"}));
}

TEST_F(HeadsetAudioTest, RefusedDeletionKeepsTheList) {
    Load(Stages(13, 0), {{"A", 1}, {"B", 2}, {"C", 3}});
    lib.refuseSet = {"EQ_Slider3"};
    // Removing the preset in use needs the next preset's bands sent; a refused band keeps the
    // list, the bands and the save count unchanged.
    EXPECT_EQ(audio.DeleteCustomPreset(0).property, "EQ_Slider3");
    EXPECT_EQ(audio.View().customNames.size(), 3u);
    EXPECT_EQ(profile.GetCustomEqNames().size(), 3u);
    EXPECT_EQ(profile.GetCustomEqBands(0), ToVector(Flat(1)));
    EXPECT_EQ(profile.saves, 0);
    // Index 3, past the end, is Refused, and -1 is Unchanged.
    EXPECT_EQ(audio.DeleteCustomPreset(3).status, HeadsetAudioStatus::Refused);
    EXPECT_EQ(audio.DeleteCustomPreset(-1).status, HeadsetAudioStatus::Unchanged);
}

TEST_F(HeadsetAudioTest, DeletingWhileABuiltInPresetPlaysLeavesTheEqualiser) {
    Load(Stages(2), {{"A", 1}, {"B", 2}});
    // With built-in preset 2 in use, a custom deletion sends nothing and leaves the equaliser
    // alone; B moves to index 0.
    ASSERT_TRUE(audio.DeleteCustomPreset(0).Ok());
    EXPECT_TRUE(lib.Sets().empty());
    EXPECT_EQ(audio.Settings().eqType, 2);
    EXPECT_EQ(audio.Bands(), *BuiltInEqPreset(2));
    EXPECT_EQ(profile.GetCustomEqNames(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(profile.GetCustomEqBands(0), ToVector(Flat(2)));
}

}  // namespace
}  // namespace q417
