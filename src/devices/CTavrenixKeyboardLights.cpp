// The keyboard's custom colour groups (effect 20: one 512-byte page per group on the keyboard,
// the colours also in the profile), its light buffer, its light engine and its colour stream.
#include <algorithm>
#include <chrono>

#include "devices/CTavrenixKeyboardDevice.h"
#include "lighting/LightTables.h"
#include "platform/LightTick.h"
#include "platform/Trace.h"
#include "transport/CommandResult.h"
#include "transport/GuardedWrite.h"

namespace q417 {

namespace {

constexpr std::uint16_t kPageSize = 512;
constexpr auto kFailedLightWritePause = std::chrono::milliseconds(200);

bool GroupInRange(int group) {
    return group >= 0 && group < kKeyboardCustomGroups;
}

}  // namespace

void CTavrenixKeyboardDevice::SetCustomColours(const std::vector<RgbaColor>& colours) {
    // The engine holds the group's colours: the custom step draws them, the pages read them.
    std::array<KeyColour, kKeyboardLedCount> keys{};
    for (std::size_t i = 0; i < keys.size() && i < colours.size(); ++i) {
        const RgbaColor& c = colours[i];
        keys[i] = KeyColour{c.red, c.green, c.blue, c.alpha};
    }
    {
        std::lock_guard lock(LightLock());
        kbLight_.SetCustomColours(keys);
    }
    WakeLightWorker();
}

std::vector<RgbaColor> CTavrenixKeyboardDevice::CustomColours() const {
    std::lock_guard lock(LightLock());
    std::vector<RgbaColor> colours;
    colours.reserve(kKeyboardLedCount);
    for (const KeyColour& c : kbLight_.CustomColours()) {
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

void CTavrenixKeyboardDevice::SetZzccMode(int mode) {
    const auto zzcc = static_cast<std::uint8_t>(std::clamp(mode, 0, 255));
    LightInfo info = profile_.GetLightInfo();
    info.zzccMode = zzcc;
    profile_.SetLightInfo(info);
    summary_.zzcc = zzcc;
    {
        std::lock_guard lock(LightLock());
        kbLight_.SetZoneMode(zzcc);
    }
    WakeLightWorker();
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
    // One triple per LED position (3·N bytes), as the stream sends it.
    const std::vector<KeyColour> colours = KeyColours();
    std::array<std::uint8_t, kKeyboardFrameCapacity> frame{};
    const std::size_t length =
        ComposeKeyboardFrame(colours, maps_.keyToLed, maps_.N, std::span(frame));
    return std::vector<std::uint8_t>(frame.begin(), frame.begin() + static_cast<long>(length));
}

// --- Light engine ---------------------------------------------------------------------------

int CTavrenixKeyboardDevice::LightStepPeriod(int effect, int speed) const {
    return CKeyboardLightEngine::StepPeriodTicks(effect, speed);
}

bool CTavrenixKeyboardDevice::HasLightStep(int effect) const {
    return CKeyboardLightEngine::HasStep(effect);
}

bool CTavrenixKeyboardDevice::RunLightStep(CLightEngine& /*engine*/, int effect,
                                           std::uint32_t nowMs) {
    // Under the light lock; the keyboard engine draws into the device's engine.
    return kbLight_.Step(effect, nowMs);
}

bool CTavrenixKeyboardDevice::LightStepRepeatsItself(int effect) const {
    // Asked under the light lock, after a step that changed nothing.
    return kbLight_.WaitsForInput(effect);
}

bool CTavrenixKeyboardDevice::LightFeedsDevice() const {
    return directMode_.load();
}

std::optional<Clock::TimePoint> CTavrenixKeyboardDevice::RunLightPass(CLightEngine& engine,
                                                                      Clock::TimePoint now) {
    // The keyboard's per-light effects move on every tick.
    return RunLightListPass(kbLight_.Lights(), lastListTick_, 1, engine.MutableKeyColours(), now);
}

void CTavrenixKeyboardDevice::LightFrameDrawn(CLightEngine& engine, bool changed) {
    if (!changed && !needFullFrame_) {
        return;
    }
    OfferFrameLocked(engine);
}

void CTavrenixKeyboardDevice::OfferFrameLocked(const CLightEngine& engine) {
    if (!directMode_.load() || CommandChannel().IsOpen() == 0 || LightControl() == 0) {
        return;
    }
    needFullFrame_ = false;
    const std::size_t length =
        ComposeKeyboardFrame(engine.KeyColours(), frameLeds_, frameLedCount_, frameBuffer_);
    if (length == 0) {
        if (frameLedCount_ > 0 && !frameTooLongTraced_) {
            frameTooLongTraced_ = true;
            Trace("keyboard: " + std::to_string(frameLedCount_) +
                  " LED positions do not fit a frame, nothing is streamed");
        }
        return;
    }
    stream_.Offer(std::span<const std::uint8_t>(frameBuffer_.data(), length));
}

void CTavrenixKeyboardDevice::OfferFullFrame() {
    std::lock_guard lock(LightLock());
    OfferFrameLocked(Engine());
}

void CTavrenixKeyboardDevice::LightChannelClosed(CLightEngine& /*engine*/) {
    // The releases of keys held while the keyboard went away never come.
    kbLight_.ReleaseHeldKeys();
    needFullFrame_ = true;
}

void CTavrenixKeyboardDevice::FollowLightSettings(const LightState& light) {
    const bool direct =
        light.effect == kKeyboardAudioEffect || light.effect == kKeyboardAmbientEffect;
    {
        std::lock_guard lock(LightLock());
        if (light.effect != preparedEffect_ || light.effect == kKeyboardCustomEffect) {
            kbLight_.PrepareEffect(light.effect);
            preparedEffect_ = light.effect;
        }
        if (direct && !directMode_.load()) {
            needFullFrame_ = true;
        }
        directMode_.store(direct);
    }
    if (!direct) {
        // Leaving a direct mode: the frame still waiting must not follow the new record.
        stream_.Withdraw();
    }
    WakeLightWorker();
}

int CTavrenixKeyboardDevice::SetLightControl(bool on) {
    if (!on) {
        stream_.Withdraw();
    }
    const int result = CTavrenixUSBDevice::SetLightControl(on);
    if (on) {
        OfferFullFrame();
    }
    return result;
}

void CTavrenixKeyboardDevice::SetAudioSpectrum(std::span<const std::int32_t> values) {
    {
        std::lock_guard lock(LightLock());
        kbLight_.SetAudioSpectrum(values);
    }
    WakeLightWorker();
}

void CTavrenixKeyboardDevice::SetAudioColour(std::span<const std::int32_t> values) {
    {
        std::lock_guard lock(LightLock());
        kbLight_.SetAudioColour(values);
    }
    WakeLightWorker();
}

}  // namespace q417
