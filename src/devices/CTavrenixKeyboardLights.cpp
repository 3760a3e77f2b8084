// The keyboard's custom colour groups (effect 20: one 512-byte page per group on the keyboard,
// the colours also in the profile), its light buffer and the picture's stand-in light step.
#include <algorithm>
#include <chrono>

#include "devices/CTavrenixKeyboardDevice.h"
#include "lighting/LightTables.h"
#include "transport/CommandResult.h"
#include "transport/GuardedWrite.h"

namespace q417 {

namespace {

constexpr std::uint16_t kPageSize = 512;
// The keyboard's built-in effects (code = index); user effects follow them.
constexpr int kKeyboardBuiltinEffects = 31;
constexpr auto kFailedLightWritePause = std::chrono::milliseconds(200);

bool GroupInRange(int group) {
    return group >= 0 && group < kKeyboardCustomGroups;
}

}  // namespace

void CTavrenixKeyboardDevice::SetCustomColours(const std::vector<RgbaColor>& colours) {
    {
        std::lock_guard lock(LightLock());
        for (std::size_t i = 0; i < customColours_.size(); ++i) {
            const RgbaColor c = i < colours.size() ? colours[i] : RgbaColor{};
            customColours_[i] = KeyColour{c.red, c.green, c.blue, c.alpha};
        }
    }
    WakeLightWorker();
}

std::vector<RgbaColor> CTavrenixKeyboardDevice::CustomColours() const {
    std::lock_guard lock(LightLock());
    std::vector<RgbaColor> colours;
    colours.reserve(customColours_.size());
    for (const KeyColour& c : customColours_) {
        colours.push_back(RgbaColor{c.red, c.green, c.blue, c.alpha});
    }
    return colours;
}

void CTavrenixKeyboardDevice::SetPickerColour(std::uint8_t red, std::uint8_t green,
                                              std::uint8_t blue) {
    picker_ = KeyColour{red, green, blue, 255};
}

void CTavrenixKeyboardDevice::PauseAfterFailedLightWrite() {
    // A keyboard that refused a light write is given time before the next one (real time: the
    // light worker's time base may be a test's manual clock).
    SteadyClock::Instance().SleepFor(kFailedLightWritePause, StopToken());
}

void CTavrenixKeyboardDevice::SelectCustomGroup(int n) {
    if (!GroupInRange(n)) {
        return;
    }
    profile_.SetCustomLightGroup(n);
    LightInfo info = profile_.GetLightInfo();
    info.customGroup = static_cast<std::uint8_t>(n);
    profile_.SetLightInfo(info);
    summary_.customGroup = static_cast<std::uint8_t>(n);
    SaveProfile();
}

int CTavrenixKeyboardDevice::ReadCustomGroup() {
    // The group the record names (byte 25), not the one held before the record was read.
    const int group = CurrentGroup();
    CReportChannel& channel = CommandChannel();
    if (maps_.N == 0 || channel.IsOpen() == 0 || !LinkAnswers()) {
        return kResultNoReply;
    }
    std::array<std::uint8_t, kPageSize> page{};
    const std::size_t length = 3 * static_cast<std::size_t>(maps_.N);
    const int result = CmdReadPage(channel, std::span(page.data(), length),
                                   static_cast<std::uint16_t>(group), kPageSize);
    if (result != kResultOk) {
        // The profile's colours stay; zeros from a failed read are no colours.
        return result;
    }
    pages_[static_cast<std::size_t>(group)] = page;
    pageKnown_[static_cast<std::size_t>(group)] = true;
    std::vector<RgbaColor> colours = profile_.GetCustomLightColors(group, kKeyboardLedCount);
    for (std::size_t key = 0; key < kKeyboardLogicalKeys; ++key) {
        if (auto led = maps_.LedOf(key)) {
            const std::size_t at = 3 * static_cast<std::size_t>(*led);
            colours[key].red = page[at];
            colours[key].green = page[at + 1];
            colours[key].blue = page[at + 2];
        }
    }
    profile_.SetCustomLightColors(colours, group);
    SetCustomColours(profile_.GetCustomLightColors(group, kKeyboardLedCount));
    // The page now holds exactly these colours: writing it back would change nothing.
    return kResultOk;
}

int CTavrenixKeyboardDevice::WritePage(int group) {
    CReportChannel& channel = CommandChannel();
    if (!GroupInRange(group) || maps_.N == 0 || channel.IsOpen() == 0) {
        return kResultNoReply;
    }
    const std::size_t g = static_cast<std::size_t>(group);
    const std::size_t length = 3 * static_cast<std::size_t>(maps_.N);
    if (!pageKnown_[g]) {
        // The bytes at LEDs no key maps to are the keyboard's: they go back as it holds them.
        if (!LinkAnswers()) {
            return kResultNoReply;
        }
        std::array<std::uint8_t, kPageSize> page{};
        const int read = CmdReadPage(channel, std::span(page.data(), length),
                                     static_cast<std::uint16_t>(group), kPageSize);
        if (read != kResultOk) {
            return read;
        }
        pages_[g] = page;
        pageKnown_[g] = true;
    }
    std::array<std::uint8_t, kPageSize> page = pages_[g];
    const std::vector<RgbaColor> colours = CustomColours();
    for (std::size_t key = 0; key < kKeyboardLogicalKeys; ++key) {
        if (auto led = maps_.LedOf(key)) {
            const std::size_t at = 3 * static_cast<std::size_t>(*led);
            page[at] = colours[key].red;
            page[at + 1] = colours[key].green;
            page[at + 2] = colours[key].blue;
        }
    }
    GuardedWrite write(channel, IsWireless());
    write.Step([&] {
        return CmdWritePage(channel, std::span<const std::uint8_t>(page.data(), length),
                            static_cast<std::uint16_t>(group), kPageSize);
    });
    const int result = write.End();
    if (result == kResultOk) {
        pages_[g] = page;
    } else {
        PauseAfterFailedLightWrite();
    }
    return result;
}

int CTavrenixKeyboardDevice::WriteCustomGroup() {
    if (GetLightSettings().effect != kKeyboardCustomEffect) {
        return kResultNoReply;
    }
    return WritePage(CurrentGroup());
}

int CTavrenixKeyboardDevice::WriteCustomGroupFromProfile() {
    // Plain colours, as WriteCustomGroup sends them: a group looks the same whichever path
    // wrote it (the profile's alpha is a screen value, not a brightness for the keyboard).
    const int group = CurrentGroup();
    SetCustomColours(profile_.GetCustomLightColors(group, kKeyboardLedCount));
    return WritePage(group);
}

int CTavrenixKeyboardDevice::LoadCustomGroup() {
    const int group = CurrentGroup();
    SetCustomColours(profile_.GetCustomLightColors(group, kKeyboardLedCount));
    return WriteCustomGroup();
}

int CTavrenixKeyboardDevice::ChooseCustomGroup(int group) {
    if (!GroupInRange(group)) {
        return kResultBadArgument;
    }
    if (!PrepareEdit()) {
        return kResultNoReply;
    }
    SelectCustomGroup(group);
    SetCustomColours(profile_.GetCustomLightColors(group, kKeyboardLedCount));
    const int record = WriteCurrentRecord();
    const int page = WritePage(group);
    RefreshPanel();
    return record != kResultOk ? record : page;
}

int CTavrenixKeyboardDevice::PaintKey(int key) {
    const KeyPaint paint{key, picker_.red, picker_.green, picker_.blue};
    return PaintKeys(std::span<const KeyPaint>(&paint, 1));
}

int CTavrenixKeyboardDevice::PaintKeys(std::span<const KeyPaint> paints) {
    if (GetLightSettings().effect != kKeyboardCustomEffect || paints.empty()) {
        return kResultNoReply;
    }
    for (const KeyPaint& p : paints) {
        if (p.key < 0 || p.key >= static_cast<int>(kKeyboardLogicalKeys)) {
            return kResultNoReply;
        }
    }
    // Every key first, then one save and one page write: a burst of clicks costs one write.
    std::vector<RgbaColor> colours = CustomColours();
    for (const KeyPaint& p : paints) {
        colours[static_cast<std::size_t>(p.key)] = RgbaColor{p.red, p.green, p.blue, 255};
    }
    SetCustomColours(colours);
    const int group = CurrentGroup();
    profile_.SetCustomLightColors(colours, group);
    SaveProfile();
    const int result = WritePage(group);
    RefreshPanel();
    return result;
}

int CTavrenixKeyboardDevice::SetAllKeys(bool on) {
    std::vector<RgbaColor> colours = CustomColours();
    for (RgbaColor& c : colours) {
        c = on ? RgbaColor{picker_.red, picker_.green, picker_.blue, 255}
               : RgbaColor{0, 0, 0, c.alpha};
    }
    SetCustomColours(colours);
    const int result = WriteCustomGroup();
    profile_.SetCustomLightColors(colours, CurrentGroup());
    SaveProfile();
    RefreshPanel();
    return result;
}

std::vector<std::uint8_t> CTavrenixKeyboardDevice::RenderLights() {
    // One triple per LED position of the keyboard (3·N bytes), from the keys that map to them.
    const std::vector<KeyColour> colours = KeyColours();
    std::vector<std::uint8_t> buffer(3 * static_cast<std::size_t>(maps_.N), 0);
    for (std::size_t key = 0; key < kKeyboardLogicalKeys && key < colours.size(); ++key) {
        if (auto led = maps_.LedOf(key)) {
            const KeyColour& c = colours[key];
            const std::size_t at = 3 * static_cast<std::size_t>(*led);
            buffer[at] = static_cast<std::uint8_t>(c.red * c.alpha / 256);
            buffer[at + 1] = static_cast<std::uint8_t>(c.green * c.alpha / 256);
            buffer[at + 2] = static_cast<std::uint8_t>(c.blue * c.alpha / 256);
        }
    }
    return buffer;
}

// --- Light step (a still picture until the keyboard's own engine is there) --------------------

int CTavrenixKeyboardDevice::LightStepPeriod(int /*effect*/, int speed) const {
    return StepPeriod(speed);
}

bool CTavrenixKeyboardDevice::HasLightStep(int effect) const {
    return effect >= 0 && effect < kKeyboardBuiltinEffects;
}

bool CTavrenixKeyboardDevice::RunLightStep(CLightEngine& engine, int effect,
                                           std::uint32_t /*nowMs*/) {
    // Called under the light lock, which also guards the custom colours.
    const LightState& light = engine.Light();
    const std::uint8_t level = LightLevel(light.brightness);
    for (std::size_t key = 0; key < engine.LedCount(); ++key) {
        KeyColour c{light.red, light.green, light.blue, level};
        if (effect == kKeyboardCustomEffect && key < customColours_.size()) {
            const KeyColour& custom = customColours_[key];
            c = KeyColour{custom.red, custom.green, custom.blue, level};
        }
        engine.SetKeyColour(static_cast<int>(key), c);
    }
    return true;
}

bool CTavrenixKeyboardDevice::LightStepRepeatsItself(int /*effect*/) const {
    return true;
}

}  // namespace q417
