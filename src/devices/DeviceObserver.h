#pragma once
// How a device tells its page (or q417ctl) what changed. Every call arrives on the observer's
// own event loop, never on a device thread, with a copy of what the page shows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/HeadsetPageRules.h"
#include "devices/KeyboardPageRules.h"
#include "devices/MousePageRules.h"
#include "lighting/LightState.h"
#include "profiles/ProfileRecords.h"

namespace q417 {

// Notices a device sends to the shell (the numbers are those of the original window messages).
enum class DeviceNotice {
    PadProfileRead = 3328,  // wParam: the profile number a mouse pad's re-read found (unhandled)
    PowerStatus = 3329,     // wParam: battery/power byte
    FirmwareOld = 3332,     // wParam: product id, lParam: firmware version
    InfoNotifyOn = 3333,    // information block asks for notifications
    InfoNotifyOff = 3334,   // the shell hides "No_device_Link"
    // Not a window message: the device asks its manager to reset its current profile from the
    // template (a keyboard's reset key, 0x0402). The manager resets the file on its own loop.
    ResetRequested = 0x10000,
    // Not a window message: the headset's audio set-up left notices for the user (the library's
    // initialisation or feature list failed). wParam: the set-up's number; the texts are in the
    // snapshot's HeadsetSnapshot::notices.
    HeadsetAudioNotices = 0x10001,
};

// What the mouse page shows beyond the common part.
struct MouseSnapshot {
    int currentProfile = 0;
    std::vector<DpiStage> stages;
    int activeStage = 0;
    MouseSystemStages settings;
    DpiRule dpiRule;
    MousePageView page;
    std::vector<KeyAssignmentEntry> keys;
    std::vector<std::string> macroNames;
    std::array<std::uint8_t, kMouseRecordSize> lastRecord{};
    int recordSlot = 0;         // the slot lastRecord came from
    bool writePending = false;  // a change the mouse has not got yet (record, keys or macros)
};

// What the keyboard page shows beyond the common part.
struct KeyboardSnapshot {
    static constexpr std::size_t kLogicalKeys = 170;
    static constexpr std::uint8_t kNone = 255;
    int currentProfile = 0;
    KeyboardSystemStages settings;  // as the profile holds them (shown clamped by the page rules)
    KeyboardPageView page;          // the settings controls, Fn key and custom bar
    int customGroup = 0;            // 0-9
    std::vector<RgbaColor> customColours;  // the group's colour by logical key (170)
    int keyPositions = 0;                  // N of the information block (0 before a good read)
    std::array<std::uint8_t, kLogicalKeys> keyToTable{};  // 255: the key has no position
    std::array<std::uint8_t, kLogicalKeys> keyToLed{};    // 255: the key has no LED
    // Keys an earlier apply changed: they are not found by their default code any more.
    std::vector<int> unplacedKeys;
    std::vector<KeyAssignmentEntry> keys;
    std::vector<std::string> macroNames;
    std::array<std::uint8_t, 34> lastRecord{};  // the record bytes last read
    int recordSlot = 0;
    bool recordRead = false;    // lastRecord came from this keyboard
    bool writePending = false;  // a change the keyboard has not got yet
};

// What the mouse pad page shows beyond the common part.
struct MousePadSnapshot {
    int currentProfile = 0;
    std::array<std::uint8_t, 21> summary{};  // the last record in host terms
    std::array<std::uint8_t, 34> lastRecord{};
    int recordSlot = 0;
    bool recordRead = false;
};

// The headset's audio configuration library as the page and q417ctl show it.
struct HeadsetLibraryView {
    std::string state;        // "ready", "file missing", "not loadable", "init failed", ...
    std::string description;  // one line: the state and why
    std::string path;         // the file loaded or tried
    int renderCount = 0;      // endpoints reported at the last choice
    int captureCount = 0;
    // The chosen endpoints' records (four fields: the second the type, the fourth the state).
    std::optional<std::array<std::int32_t, 4>> render;
    std::optional<std::array<std::int32_t, 4>> capture;
};

// Surround, room and noise-filter properties: read at set-up, shown, never changed.
struct HeadsetSurroundView {
    std::optional<std::int32_t> virtualSurround;  // "VirtualSurroundEffectControl"
    std::optional<std::int32_t> roomEffect;       // "Enable_RFX_GFX"
    std::optional<std::int32_t> roomEnvironment;  // "RFX_ENVIRONMENT"
    std::optional<std::int32_t> roomSize;         // "RFX_ROOMSIZE"
    std::optional<std::int32_t> noiseFilter;      // "Enable_ENC_LFX"
};

// What the headset page shows beyond the common part.
struct HeadsetSnapshot {
    HeadsetAudioView audio;
    HeadsetPageView page;
    HeadsetLibraryView library;
    HeadsetSurroundView surround;
    // The notices of the latest audio set-up ("ConfLibInit called failed!", ...); setUps counts
    // the set-ups, so a page shows each set-up's notices once.
    std::vector<std::string> notices;
    int setUps = 0;
    bool lightReport = false;  // the interface takes the light reports (output report 0xFF)
    std::uint64_t framesWritten = 0;
};

struct DeviceSnapshot {
    int kind = 0;
    bool open = false;
    bool wireless = false;
    std::uint16_t productId = 0;
    std::string deviceName;
    std::string profileId;
    LightState light;
    std::vector<std::string> effectNames;      // built-in effect names by index (UTF-8)
    std::vector<bool> effectVisible;           // whether the lighting editor offers each effect
    std::vector<std::string> userEffectNames;  // listed after the built-in effects
    // Effects a light record may choose: the built-in ones, then the user's.
    int effectCount = 0;
    // The light record's bytes 11 and 12 (keyboard ZZCC mode and custom group; 0 elsewhere).
    int zzccMode = 0;
    AudioLightInfo audioLight;
    // The device takes part in synchronised lighting (its own light worker rests).
    bool lightPaused = false;
    std::optional<std::array<std::uint8_t, 6>> powerStatus;  // empty until the first check
    std::optional<MouseSnapshot> mouse;
    std::optional<KeyboardSnapshot> keyboard;
    std::optional<MousePadSnapshot> pad;
    std::optional<HeadsetSnapshot> headset;
};

class IDeviceObserver {
public:
    virtual ~IDeviceObserver() = default;
    // The device's state changed (a read, an edit, a notification): repaint from the snapshot.
    virtual void OnDeviceStateChanged(const DeviceSnapshot& snapshot) = 0;
    // The light worker computed new colours: read them with KeyColours().
    virtual void OnLightColoursChanged() {}
    virtual void OnDeviceNotice(DeviceNotice notice, int wParam, int lParam) = 0;
};

}  // namespace q417
