#pragma once
// The keyboard, by cable (0x7401) or through its receiver (0x7402). Its memory holds the current
// profile number at offset 0 and one 34-byte record per profile at p × 33 (a record's last byte
// is the next one's first); its key table names up to 170 key positions, each with an LED, and
// ten 512-byte pages hold the custom colour groups. Every operation runs on the command thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/CKeyboardLightStream.h"
#include "devices/CTavrenixUSBDevice.h"
#include "devices/KeyboardKeys.h"
#include "devices/KeyboardLightFrame.h"
#include "devices/KeyboardRecord.h"
#include "input/KeyTableWrite.h"
#include "input/MacroLibrary.h"
#include "lighting/CKeyboardLightEngine.h"
#include "profiles/CKeyboardProfiledata.h"

namespace q417 {

inline constexpr std::size_t kKeyboardLedCount = 170;
inline constexpr std::uint16_t kKeyboardCableProduct = 0x7401;
inline constexpr std::uint16_t kKeyboardReceiverProduct = 0x7402;
inline constexpr int kKeyboardReceiverKind = 9;
// The custom per-key colour effect, and the two effects whose colours the host streams.
inline constexpr int kKeyboardCustomEffect = 20;
inline constexpr int kKeyboardPathEffect = 24;
inline constexpr int kKeyboardAudioEffect = 29;
inline constexpr int kKeyboardAmbientEffect = 30;
inline constexpr int kKeyboardFnKey = 110;

class CTavrenixKeyboardDevice : public CTavrenixUSBDevice {
public:
    explicit CTavrenixKeyboardDevice(std::string name, DeviceOptions options = {});
    ~CTavrenixKeyboardDevice() override;

    int LoadLightSettings() override;
    // Colour buffer of 3 bytes per LED position (colour × alpha ÷ 256) for the stream.
    std::vector<std::uint8_t> RenderLights() override;
    int Synchronise() override;
    int ReloadFromDevice() override;
    int UpdatePowerStatus() override;
    int CheckLink() override;
    int LoadFromProfile() override;
    ResetResult ApplyProfile() override;
    // 1 written; otherwise 0 (closed channel, link down, no record read) or the failing result.
    int WriteProfileRecord(int profileIndex, int profileByte, int flag, int screenWidth,
                           int screenHeight) override;
    void SetProfilePaths() override;
    std::string GetProfileLabel() override;
    void SaveProfile() override;
    void SetDeviceIndex(int n) override;
    void SetLightSettings(const LightState& light) override;
    void SetAudioLightInfo(const AudioLightInfo& info) override;
    void SetAudioSpectrum(std::span<const std::int32_t> values) override;
    void SetAudioColour(std::span<const std::int32_t> values) override;
    // Off: no frame goes out; on: the current frame goes out at once.
    int SetLightControl(bool on) override;
    DeviceSnapshot MakeSnapshot() override;
    void ReloadNameLists() override;
    void RefreshKeyList() override;
    FunctionPanelPages ShowFunctionPanel(int panelKind) override;

    std::vector<int> CollectUsedMacros() override;
    int WriteKeyTable(int profileIndex, std::vector<KeyAssignmentEntry> entries) override;
    int WriteCurrentKeyTable(int profileIndex) override;
    int WriteMacros(const std::vector<int>& usedMacros) override;
    std::optional<SaveResult> StoreKeyAssignment(std::size_t key, const KeyAssignmentEntry& entry);
    CMacroLibrary& Macros() { return macros_; }

    // Information block and key tables, then the key maps. 1 on success; a failed read (or a
    // key count of 0 or above 170) keeps the old maps and returns 0.
    int SyncFromDevice();
    // Current profile number and its record; 1 on success, nothing changed on failure.
    int ReadProfileRecord(int* profileNumber = nullptr);
    void BuildKeyMaps();

    KeyboardSystemStages GetKeyboardSettings() const { return settings_; }
    void SetKeyboardSettings(std::uint32_t w1, std::uint32_t w2, std::uint32_t w3);
    // Edits as the page and q417ctl make them: saved together; the record is written once when
    // a setting the keyboard holds (6-key, Windows lock, W lock, polling) changed. nullopt
    // fields are kept. Returns the write's result (1 also when nothing had to be written),
    // kResultBadArgument for a value out of range (nothing changed).
    struct SettingsEdit {
        std::optional<int> repeat;  // 0-31
        std::optional<int> delay;   // 0-3
        std::optional<bool> sixKey;
        std::optional<bool> winLock;
        std::optional<bool> wLock;
        std::optional<int> polling;  // 0-4
    };
    int EditSettings(const SettingsEdit& edit, bool* written = nullptr);

    // Custom colour groups (effect 20).
    void SelectCustomGroup(int n);
    int LoadCustomGroup();
    int ReadCustomGroup();
    int WriteCustomGroup();
    int WriteCustomGroupFromProfile();
    // The picker colour onto key i (effect 20 only): 1 painted and written, 0 not effect 20 or
    // no such key, else the page write's result.
    int PaintKey(int key);
    // Several keys, each with its own colour, in one page write (a burst of the page's clicks).
    struct KeyPaint {
        int key = 0;
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
    };
    int PaintKeys(std::span<const KeyPaint> paints);
    int SetAllKeys(bool on);
    // The group chosen in the editor: byte 25 written, group loaded, page written.
    int ChooseCustomGroup(int group);
    // Before an edit: a keyboard nothing was read from is synchronised first (false: it failed).
    bool PrepareEdit();
    // The ZZCC mode chosen in the editor (0-255): the profile's light, the summary and the
    // engine's zone mode take it; the next record write sends it.
    void SetZzccMode(int mode);
    // The colour PaintKey and SetAllKeys use.
    void SetPickerColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    // The record back to the slot it was read from, byte 0 as read there; a record not read
    // since opening (or left behind by the keyboard's own profile switch) is read first, and
    // nothing is sent when that fails. 1 written, else 0 or the failing result.
    int WriteCurrentRecord();

    // A key press (1) or release (2) at a key position; the light engine reacts to it at once
    // (any thread: it takes the light lock and wakes the light worker).
    void ReactToKey(int position, int action);
    // Engine state for the page's tests and q417ctl (any thread).
    std::uint8_t KeyReactionLevel(int key) const;
    // True while the keyboard shows the host's colours (effects 29 and 30).
    bool InDirectMode() const { return directMode_.load(); }
    CKeyboardLightStream::Counts StreamCounts() const { return stream_.Statistics(); }
    bool StreamSettled() const { return stream_.Settled(); }
    void SetStreamSentProbe(std::function<void()> probe) { stream_.SetSentProbe(std::move(probe)); }

    CKeyboardProfiledata& Profile() { return profile_; }
    CBasicProfiledata* ProfileData() override { return &profile_; }
    const KeyboardRecord& LastRecord() const { return recordImage_; }
    int CurrentProfile() const { return currentProfile_; }
    int RecordSlot() const { return recordSlot_; }
    const KeyMaps& Maps() const { return maps_; }
    const std::vector<KeyAssignmentEntry>& KeyEntries() const { return keyEntries_; }
    bool LastSaveSucceeded() const { return lastSave_ != SaveResult::Failed; }
    // Whether a reset was requested by this keyboard (0x0402) and not yet taken; taking it
    // clears it (the manager runs the folder's ResetProfileFile, then LoadFromProfile and
    // ReloadFromDevice here).
    bool ResetRequested() const { return resetRequested_; }
    bool TakeResetRequest();

protected:
    int LightStepPeriod(int effect, int speed) const override;
    bool RunLightStep(CLightEngine& engine, int effect, std::uint32_t nowMs) override;
    bool HasLightStep(int effect) const override;
    bool LightStepRepeatsItself(int effect) const override;
    bool LightFeedsDevice() const override;
    std::optional<Clock::TimePoint> RunLightPass(CLightEngine& engine,
                                                 Clock::TimePoint now) override;
    void LightFrameDrawn(CLightEngine& engine, bool changed) override;
    void LightChannelClosed(CLightEngine& engine) override;
    bool HandleNotificationAtOnce(std::uint16_t code, bool fromCable) override;
    void HandleNotification(std::uint16_t code, bool fromCable) override;
    void HandleProfileNotification(std::uint16_t code) override;

private:
    bool LinkAnswers();
    // The current profile number and its record into the image (nothing else); 1 on success.
    int ReadRecordBytes();
    // Takes the profile element's keys, lights and settings into the device state.
    void TakeProfileElement();
    int CurrentGroup() const { return summary_.customGroup; }
    // The custom colours the picture and the pages use (taken under the light lock).
    void SetCustomColours(const std::vector<RgbaColor>& colours);
    std::vector<RgbaColor> CustomColours() const;
    // Group g's page with the custom colours at the keys' LEDs, every other byte as last read
    // (read first when it was not read since opening). 1 written, else the failing result.
    int WritePage(int group);
    void PauseAfterFailedLightWrite();
    // The engine follows new light settings (under the light lock): the effect's preparation
    // when the effect changed or is the custom one, the direct mode, the zone mode.
    void FollowLightSettings(const LightState& light);
    // The current colours to the stream at once (entering a direct mode, light control on).
    void OfferFullFrame();
    // Under the light lock: composes the frame from the LED map and hands it over.
    void OfferFrameLocked(const CLightEngine& engine);

    CKeyboardProfiledata profile_;
    KeyboardRecord recordImage_;
    KeyboardSummary summary_;
    KeyboardSummary previousSummary_;
    KeyMaps maps_;
    std::array<std::uint8_t, 3072> keyTableImage_{};
    std::array<std::uint8_t, 512> keyAttributes_{};
    // Each group's page as last read or written (bytes at LEDs no key maps to are kept).
    std::array<std::array<std::uint8_t, 512>, kKeyboardCustomGroups> pages_{};
    std::array<bool, kKeyboardCustomGroups> pageKnown_{};
    KeyboardSystemStages settings_;
    std::vector<KeyAssignmentEntry> keyEntries_;
    std::vector<KeyAssignmentEntry> secondaryEntries_;
    KeyTableLayout keyLayout_;
    CMacroLibrary macros_;
    // Under LightLock(): the keyboard's own light engine, the LED map the frames are built
    // with (copied from the key maps when they are built), the frame buffer and the effect the
    // engine was last prepared for.
    CKeyboardLightEngine kbLight_{Engine()};
    std::array<std::uint8_t, kKeyboardLedCount> frameLeds_{};
    int frameLedCount_ = 0;
    std::array<std::uint8_t, kKeyboardFrameCapacity> frameBuffer_{};
    int preparedEffect_ = -1;
    bool needFullFrame_ = false;
    bool frameTooLongTraced_ = false;
    std::optional<std::int64_t> lastListTick_;
    std::atomic<bool> directMode_{false};
    CKeyboardLightStream stream_;
    KeyColour picker_{255, 255, 255, 255};
    int currentProfile_ = 0;
    int recordSlot_ = 0;
    bool recordRead_ = false;
    bool recordStale_ = false;
    bool resetRequested_ = false;
    SaveResult lastSave_ = SaveResult::Written;
    // The element the profile file was last loaded with or saved as.
    std::string savedPath_;
    Json::Value savedElement_;
};

}  // namespace q417
