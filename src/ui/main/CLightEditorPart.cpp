/*
 * Binds a light control panel to a device. Apply fills the effect list and shows the snapshot's
 * light and audio-light records, and Handle turns each control notification into a LightEdit or an
 * audio record. SubmitLight first commits the edit to the local copy shown_, then passes a keyed
 * closure to the submit callback, and submitted_ remembers every key used. While any remembered
 * key is still reported running, Apply leaves the light values alone so the controls keep what is
 * being written. Each audio edit replaces the whole record and writes, saves, reloads and
 * refreshes the device in one closure.
 */
#include "ui/main/CLightEditorPart.h"

#include <QStringList>

#include "devices/CTavrenixUSBDevice.h"
#include "devices/LightEditApply.h"
#include "lighting/AudioLightEditor.h"
#include "lighting/LightRecordBytes.h"
#include "transport/CommandResult.h"
#include "ui/controls/CLightControlUI.h"
#include "ui/framework/IndexedName.h"

namespace q417::ui {

namespace {

// Passed as both level counts when the effect list is filled.
constexpr int kMaxLightLevel = 4;

bool IsKeyboardKind(int kind) {
    // Only these kinds accept a write from the ZZCC mode combo.
    return kind == kDeviceKindKeyboard || kind == 9;
}

// Builds the panel's record from the light bytes, marked present, with the ZZCC mode. The custom
// group is taken only when keyboard state is present; otherwise it keeps LightInfo's default.
LightInfo LightOf(const DeviceSnapshot& s) {
    LightInfo info;
    PutLightBytes(s.light, info);
    info.present = 1;
    info.zzccMode = static_cast<std::uint8_t>(s.zzccMode);
    if (s.keyboard) {
        info.customGroup = static_cast<std::uint8_t>(s.keyboard->customGroup);
    }
    return info;
}

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Reads the low three bytes and drops alpha, e.g. 0xFF102030 gives red 0x10, green 0x20, blue
// 0x30.
Rgb RgbOf(std::uint32_t argb) {
    return Rgb{static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
               static_cast<std::uint8_t>(argb)};
}

std::uint32_t ArgbOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Inverse of RgbOf with alpha forced opaque, e.g. (0x10, 0x20, 0x30) gives 0xFF102030.
    return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

}  // namespace

CLightEditorPart::CLightEditorPart(CLightControlUI* control, int kind,
                                   std::shared_ptr<CTavrenixUSBDevice> device, SubmitFn submit,
                                   RunningFn running)
    : control_(control),
      kind_(kind),
      device_(std::move(device)),
      submit_(std::move(submit)),
      running_(std::move(running)) {
    // A null control is accepted; Apply, Handle and SetSameModeAllowed then do nothing.
    if (control_) {
        control_->SetDeviceKind(kind_);
    }
}

// --- Showing ---------------------------------------------------------------------------------

void CLightEditorPart::FillEffects(const DeviceSnapshot& s) {
    std::vector<std::string> names = s.effectNames;
    std::vector<bool> visible = s.effectVisible;
    // Effects without a visibility entry are shown, and entries past the last name are cut off.
    visible.resize(names.size(), true);
    // The light configuration's own effects follow the built-in ones.
    for (const std::string& user : s.userEffectNames) {
        names.push_back(user);
        visible.push_back(true);
    }
    // FillEffectList is called only when the names or visibility changed, so a snapshot that
    // repeats them skips it.
    if (names == filledNames_ && visible == filledVisible_) {
        return;
    }
    filledNames_ = names;
    filledVisible_ = visible;
    QStringList texts;
    for (const std::string& n : names) {
        texts.push_back(QString::fromStdString(n));
    }
    control_->FillEffectList(texts, visible, kMaxLightLevel, kMaxLightLevel);
}

void CLightEditorPart::Apply(const DeviceSnapshot& snapshot) {
    if (!control_) {
        return;
    }
    FillEffects(snapshot);
    // The same-mode box follows the snapshot even while edits wait, unlike the values below.
    control_->SetSameModeChecked(snapshot.lightPaused);
    if (EditsWaiting()) {
        return;  // the controls show the values being written
    }
    // shown_ is replaced as a whole here, which discards local commits once no edit key is
    // running.
    shown_ = LightOf(snapshot);
    audio_ = snapshot.audioLight;
    control_->ShowLight(shown_);
    control_->ShowAudioLight(audio_);
}

void CLightEditorPart::SetSameModeAllowed(bool allowed) {
    if (control_) {
        control_->SetSameModeAllowed(allowed);
    }
}

// --- Edits -----------------------------------------------------------------------------------

LightEditEffect CLightEditorPart::SubmitLight(const QString& key, const LightEdit& edit) {
    // The editor's own copy follows at once, so a refresh arriving meanwhile shows no old value.
    const LightEditEffect effect = CommitLightEdit(shown_, edit);
    // Without a device the edit still changes shown_, and its effect is returned for the caller to
    // show.
    if (!device_) {
        return effect;
    }
    // edit is captured by value and the device by shared_ptr, so both stay valid after this call
    // returns.
    SubmitKeyed(key, [device = device_, edit] {
        const LightEditResult r = ApplyLightEdit(*device, edit);
        // A refused edit reports success so it does not count as a failed write; the refreshed
        // panel is what corrects the controls.
        if (r.refused) {
            device->RefreshPanel();  // the editor shows the device's light again
            return kResultOk;
        }
        // A keyboard or pad answers 1 when written; the mouse reports its write's result.
        return r.result;
    });
    return effect;
}

void CLightEditorPart::SubmitKeyed(const QString& key, CDeviceEditQueue::Edit edit) {
    // Remembered so that EditsWaiting can ask running_ about this key later.
    submitted_.insert(key);
    submit_(key, std::move(edit));
}

bool CLightEditorPart::EditsWaiting() {
    // Stops at the first key still running; keys found finished before it are erased, so later
    // calls ask only about the rest. Without running_, every key is dropped and nothing counts as
    // waiting.
    for (auto it = submitted_.begin(); it != submitted_.end();) {
        if (running_ && running_(*it)) {
            return true;
        }
        it = submitted_.erase(it);
    }
    return false;
}

void CLightEditorPart::SubmitAudio(const AudioLightInfo& record) {
    // The record shows at once and stays in audio_ even when there is no device.
    audio_ = record;
    control_->ShowAudioLight(record);
    if (!device_) {
        return;
    }
    // All audio edits share the key "light.audio".
    SubmitKeyed("light.audio", [device = device_, record] {
        device->SetAudioLightInfo(record);
        device->SaveProfile();
        device->LoadLightSettings();
        device->RefreshPanel();
        return kResultOk;
    });
}

bool CLightEditorPart::HandleAudio(TNotifyUI& msg, const QString& name) {
    const IndexedName indexed = SplitIndexedName(name);
    if ((msg.Is(notify::kItemSelect) && name == "light_combo_audiomodeSelect") ||
        (msg.Is(notify::kSelectChanged) && name == "deng_7audiocolor_check")) {
        SubmitAudio(control_->ReadAudioLight(true));
        return true;
    }
    if (msg.Is(notify::kSelectChanged) &&
        (name == "audio_BkColor_check" || name == "audio_FgColor_check")) {
        // Only the role box being checked writes; unchecking is claimed without a write.
        if (msg.wParam != 0) {
            SubmitAudio(control_->ReadAudioLight(false));
        }
        return true;
    }
    if (msg.Is(notify::kColorChanged) && name == "deng_audioColor_Pallet") {
        // For example, palette colour 0xFF336699 sets the edited audio colour to red 0x33, green
        // 0x66, blue 0x99.
        const Rgb c = RgbOf(control_->AudioPaletteColour());
        SubmitAudio(SetEditedAudioColour(control_->ReadAudioLight(true), c.red, c.green, c.blue));
        return true;
    }
    if (msg.Is(notify::kClick) && indexed.prefix == "audiocolor_option_" && indexed.index >= 0) {
        const Rgb c = RgbOf(control_->AudioSwatchColour(indexed.index));
        SubmitAudio(SetEditedAudioColour(control_->ReadAudioLight(true), c.red, c.green, c.blue));
        return true;
    }
    if (msg.Is(notify::kClick) && name == "Close_bkColor_btn") {
        AudioLightInfo record = control_->ReadAudioLight(true);
        // Zeroes only the background channels; the rest of the record is sent as read.
        record.bkRed = record.bkGreen = record.bkBlue = 0;
        SubmitAudio(record);
        return true;
    }
    if (msg.Is(notify::kKillFocus) &&
        (name == "deng_audioedit_R" || name == "deng_audioedit_G" || name == "deng_audioedit_B")) {
        // The last letter of the field name picks the component: R is 0, G is 1 and B is 2.
        const int component = name.endsWith('R') ? 0 : name.endsWith('G') ? 1 : 2;
        const std::uint8_t value =
            ParseTypedComponent(control_->AudioComponentText(component).toStdString());
        SubmitAudio(SetEditedAudioComponent(control_->ReadAudioLight(false), component, value));
        return true;
    }
    return false;
}

bool CLightEditorPart::Handle(TNotifyUI& msg) {
    // Only notifications from widgets inside this control are claimed.
    if (!control_ || !msg.pSender || !control_->isAncestorOf(msg.pSender)) {
        return false;
    }
    const QString name = msg.SenderName();
    const IndexedName indexed = SplitIndexedName(name);
    LightEdit edit;
    if (msg.Is(notify::kItemSelect) && name == "light_combo_modeSelect") {
        // A negative index is claimed without a write.
        if (msg.wParam < 0) {
            return true;
        }
        control_->SelectEffect(msg.wParam);
        edit.field = LightEditField::Effect;
        edit.value = msg.wParam;
        SubmitLight("light.effect", edit);
        return true;
    }
    if ((msg.Is(notify::kValueChanged) || msg.Is(notify::kMoveValueChanged)) &&
        (name == "deng_light_slider" || name == "deng_speed_slider")) {
        const bool brightness = name == "deng_light_slider";
        edit.field = brightness ? LightEditField::Brightness : LightEditField::Speed;
        edit.value = msg.wParam;
        // Brightness and speed use separate keys, so a drag of one slider does not hold back a
        // write of the other.
        SubmitLight(brightness ? "light.brightness" : "light.speed", edit);
        return true;
    }
    if (msg.Is(notify::kSelectChanged) && (name == "deng_FXL_check" || name == "deng_FXR_check")) {
        if (msg.wParam != 0) {
            // deng_FXL_check gives direction 1 and deng_FXR_check gives 0. Only the newly checked
            // box writes.
            const int direction = name == "deng_FXL_check" ? 1 : 0;
            control_->SetDirection(direction);
            edit.field = LightEditField::Direction;
            edit.value = direction;
            SubmitLight("light.direction", edit);
        }
        return true;
    }
    if (msg.Is(notify::kSelectChanged) && name == "deng_7color_check") {
        edit.field = LightEditField::Multicolour;
        // Unlike the direction boxes, both check and uncheck write.
        edit.value = msg.wParam != 0 ? 1 : 0;
        SubmitLight("light.multicolour", edit);
        return true;
    }
    const bool palette = msg.Is(notify::kColorChanged) && name == "deng_Color_Pallet";
    const bool swatch =
        msg.Is(notify::kClick) && indexed.prefix == "color_option_" && indexed.index >= 0;
    if (palette || swatch) {
        // A palette change reads the panel colour and a swatch click reads swatch n's colour. Both
        // share the "light.colour" key.
        const Rgb c = RgbOf(palette ? control_->Colour() : control_->SwatchColour(indexed.index));
        edit.field = palette ? LightEditField::PaletteColour : LightEditField::SwatchColour;
        edit.red = c.red;
        edit.green = c.green;
        edit.blue = c.blue;
        // The text fields, multicolour box and colour are set before the write, so the panel shows
        // the pick at once.
        control_->SetRedText(QString::number(c.red));
        control_->SetGreenText(QString::number(c.green));
        control_->SetBlueText(QString::number(c.blue));
        control_->SetMulticolour(false);
        control_->SetColour(ArgbOf(c.red, c.green, c.blue));
        SubmitLight("light.colour", edit);
        return true;
    }
    if (msg.Is(notify::kKillFocus) &&
        (name == "deng_edit_R" || name == "deng_edit_G" || name == "deng_edit_B")) {
        // The last letter picks the channel and forms the key, e.g. deng_edit_G submits under
        // "light.typedG".
        const QChar which = name.back();
        const QString text = which == 'R'   ? control_->RedText()
                             : which == 'G' ? control_->GreenText()
                                            : control_->BlueText();
        edit.field = which == 'R'   ? LightEditField::TypedRed
                     : which == 'G' ? LightEditField::TypedGreen
                                    : LightEditField::TypedBlue;
        edit.text = text.toStdString();
        const LightEditEffect effect = SubmitLight(QStringLiteral("light.typed") + which, edit);
        // The field gets back the text from the committed effect rather than what was typed.
        const QString stored = QString::fromStdString(effect.shownText);
        if (which == 'R') {
            control_->SetRedText(stored);
        } else if (which == 'G') {
            control_->SetGreenText(stored);
        } else {
            control_->SetBlueText(stored);
        }
        control_->SetMulticolour(false);
        // shown_ already holds the committed channel, so the colour is rebuilt from it.
        control_->SetColour(ArgbOf(shown_.red, shown_.green, shown_.blue));
        return true;
    }
    if (msg.Is(notify::kItemSelect) && name == "light_combo_ZZCCmodeSelect") {
        // Other device kinds claim the combo's change without writing.
        if (IsKeyboardKind(kind_) && msg.wParam >= 0) {
            edit.field = LightEditField::ZzccMode;
            edit.value = msg.wParam;
            SubmitLight("light.zzcc", edit);
        }
        return true;
    }
    // Anything not matched above is tried as an audio-light notification; if that matches nothing
    // either, false is returned.
    return HandleAudio(msg, name);
}

}  // namespace q417::ui
