/*
 * Builds the lighting editor from its layout file, looks up its controls once by object name and
 * mirrors light and audio-light records into them without raising notifications. Effect rules are
 * computed by LightEditorRules from the device kind, the effect, the same-mode permission and the
 * groups' currently shown state; ApplyState then writes the result back to the twelve containers
 * in groups_. The constructor must build the content before any control is found, and every later
 * operation copes with controls the layout lacks. ShowAudioLight stores the record in audio_, and
 * ReadAudioLight reads the controls over that stored record.
 */
#include "ui/controls/CLightControlUI.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <algorithm>

#include "platform/Trace.h"
#include "ui/dialogs/CColorPaletteUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/Silent.h"

namespace q417::ui {

namespace {

// Row height given to every effect item as its size hint, so all rows of the drop-down list share
// one height.
constexpr int kEffectItemHeight = 30;
// Ored into every colour so its alpha is always 0xFF; getters also return it as opaque black when
// their palette is missing.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
// Swatches and colour previews carry their colour ("#rrggbb") in this property.
constexpr const char* kSwatchColour = "swatchColour";
// Audio mode 3 draws rings from colours of its own: the colour controls have nothing to edit.
constexpr int kAudioModeOwnColours = 3;
// Index i is the same channel in edits, audioEdits, lightSliders and lightLabels, and the letter
// builds their names, e.g. "deng_edit_G" and "G_light_slider".
constexpr std::array<const char*, 3> kChannels = {"R", "G", "B"};
// Alpha out of 255 in the rgba() of a disabled swatch's style sheet.
constexpr int kDisabledSwatchAlpha = 70;
constexpr qreal kDisabledPaletteOpacity = 0.35;

// Indexes both groups_ and kGroupNames, so its order must match kGroupNames; kGroupCount sizes the
// name table and is checked against groups_ in FindControls.
enum Group : std::size_t {
    kEffectGroup,
    kColourGroup,
    kPaletteGroup,
    kDirectionGroup,
    kBrightnessGroup,
    kSpeedGroup,
    kColourArea,
    kCustomGroupRow,
    kZzccRow,
    kAudioModeRow,
    kAudioColourGroup,
    kAudioPaletteGroup,
    kGroupCount
};

// In Group order: entry g is the object name looked up for groups_[g].
constexpr std::array<const char*, kGroupCount> kGroupNames = {
    "lighteffect_layout",
    "deng_color_layout",
    "colorpallet_layout",
    "deng_fx_layout",
    "deng_light_layout",
    "deng_speed_layout",
    "light_color_layout",
    "lightcustom_layout",
    "light_combo_ZZCCmodeSelectLayout",
    "light_combo_AudiomodeSelectLayout",
    "light_audiocolor_layout",
    "audiocolorpallet_layout",
};

// Packs the channels into opaque ARGB, e.g. (0x12, 0x34, 0x56) gives 0xFF123456.
std::uint32_t Argb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return kOpaqueBlack | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
}

// Any alpha in the argument is overridden, so the QColor is always opaque.
QColor ColourOf(std::uint32_t argb) {
    return QColor(static_cast<QRgb>(argb | kOpaqueBlack));
}

// QColor::rgb() already carries alpha; the or still forces it to 0xFF for a translucent colour.
std::uint32_t ArgbOf(const QColor& colour) {
    return static_cast<std::uint32_t>(colour.rgb()) | kOpaqueBlack;
}

// The colour a swatch or preview shows; 0 for none.
std::uint32_t ButtonColour(const QWidget* button) {
    if (button == nullptr) {
        return 0;
    }
    // A missing property or text QColor cannot parse gives an invalid colour and so 0; a valid
    // colour never returns 0, because it always carries the 0xFF alpha.
    const QColor colour(button->property(kSwatchColour).toString());
    return colour.isValid() ? ArgbOf(colour) : 0;
}

void PaintButton(QWidget* button, std::uint32_t argb) {
    if (button == nullptr) {
        return;
    }
    const QColor colour = ColourOf(argb);
    // name() is "#rrggbb" in lower case without alpha, so it compares equal with a property
    // written earlier by this function.
    const QString name = colour.name();
    // A new style sheet re-polishes the button: only a changed colour is worth that.
    if (button->property(kSwatchColour).toString() == name && !button->styleSheet().isEmpty()) {
        return;
    }
    // The property is written first so ButtonColour and AudioControls read the new colour back.
    button->setProperty(kSwatchColour, name);
    // A disabled swatch keeps its colour, faded like the rest of its group.
    button->setStyleSheet(QStringLiteral("#%1 { background-color: %2; }\n"
                                         "#%1:disabled { background-color: rgba(%3, %4, %5, %6); }")
                              .arg(button->objectName(), name)
                              .arg(colour.red())
                              .arg(colour.green())
                              .arg(colour.blue())
                              .arg(kDisabledSwatchAlpha));
}

// The palette draws itself and has no disabled look of its own: fade it while disabled.
void ShowPaletteEnabled(QWidget* palette) {
    // Runs on every EnabledChange. Disabling creates the fade only when no effect is set, so
    // repeated disables add no second one; enabling removes the effect.
    if (palette->isEnabled()) {
        palette->setGraphicsEffect(nullptr);
    } else if (palette->graphicsEffect() == nullptr) {
        auto* fade = new QGraphicsOpacityEffect(palette);
        fade->setOpacity(kDisabledPaletteOpacity);
        palette->setGraphicsEffect(fade);
    }
}

// Selects `on` of two exclusive options. Both are silenced: the option losing its check would
// report that too.
void SilentSelectOption(QAbstractButton* on, QAbstractButton* off) {
    const QSignalBlocker blockOn(on);
    const QSignalBlocker blockOff(off);
    if (on) {
        on->setChecked(true);
    }
    if (off) {
        off->setChecked(false);
    }
}

// The names can be re-translated through "itemids" only when splitting the joined keys gives
// them back one for one.
bool JoinableAsItemIds(const QStringList& names) {
    // Example: {"a", "b"} passes and joins to "a;b"; {"a;b"}, {" a"} or {""} fail, because
    // splitting the joined text on ';' would not give the same names back.
    return std::none_of(names.begin(), names.end(), [](const QString& n) {
        return n.trimmed().isEmpty() || n.trimmed() != n || n.contains(';');
    });
}

}  // namespace

CLightControlUI::CLightControlUI(QWidget* parent) : QWidget(parent) {
    // Called before Build creates the layout's widgets, which include the two palettes looked up
    // later by name.
    CColorPaletteUI::Register();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = CUiLoader::Build(kLayout, this);
    // Without a layout, content_ and every control pointer stay null; the setters then do nothing
    // and the getters return their fallbacks.
    if (!content_) {
        Trace("light editor: layout missing");
        return;
    }
    layout->addWidget(content_);
    // Texts are loaded into the built content before the controls are looked up and configured.
    CResourceManager::GetInstance().ReloadText(content_);
    FindControls();
    PrepareEdits(c_.edits);
    PrepareEdits(c_.audioEdits);

    // Paints every button whose layout gives it a colour property. A first call always writes a
    // style sheet, because the sheet is still empty.
    const auto buttons = content_->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        const QColor colour(button->property(kSwatchColour).toString());
        if (colour.isValid()) {
            PaintButton(button, ArgbOf(colour));
        }
    }
    // The filter receives each palette's EnabledChange, which also arrives when a containing group
    // such as kPaletteGroup is disabled by ApplyState.
    for (CColorPaletteUI* palette : {c_.palette.data(), c_.audioPalette.data()}) {
        if (palette) {
            palette->installEventFilter(this);
        }
    }
    // Each slider's label follows its value through a lambda that captures the slider's index; the
    // direct call shows the starting value.
    for (std::size_t i = 0; i < c_.lightSliders.size(); ++i) {
        if (c_.lightSliders[i]) {
            connect(c_.lightSliders[i], &QSlider::valueChanged, this,
                    [this, i] { ShowLightSliderValue(static_cast<int>(i)); });
            ShowLightSliderValue(static_cast<int>(i));
        }
    }
}

bool CLightControlUI::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed; returning the base result lets it go on to the palette
    // unchanged.
    if (event->type() == QEvent::EnabledChange &&
        (watched == c_.palette.data() || watched == c_.audioPalette.data())) {
        ShowPaletteEnabled(static_cast<QWidget*>(watched));
    }
    return QWidget::eventFilter(watched, event);
}

void CLightControlUI::FindControls() {
    // The template lambda takes T from the slot, so findChild looks only for that type; a name
    // found with another type leaves the slot null.
    auto find = [this]<class T>(QPointer<T>& slot, const QString& name) {
        slot = content_->findChild<T*>(name);
    };
    find(c_.effect, "light_combo_modeSelect");
    find(c_.zzcc, "light_combo_ZZCCmodeSelect");
    find(c_.customGroup, "light_combo_custommodeSelect");
    find(c_.audioMode, "light_combo_audiomodeSelect");
    find(c_.brightness, "deng_light_slider");
    find(c_.speed, "deng_speed_slider");
    find(c_.fxLeft, "deng_FXL_check");
    find(c_.fxRight, "deng_FXR_check");
    find(c_.multicolour, "deng_7color_check");
    find(c_.sameMode, "deng_same_mode");
    find(c_.colourPreview, "deng_colordp_btn");
    find(c_.audioBackground, "audio_BkColor_check");
    find(c_.audioForeground, "audio_FgColor_check");
    find(c_.audioMulticolour, "deng_7audiocolor_check");
    find(c_.audioPreview, "deng_audiocolordp_btn");
    find(c_.audioCapture, "audio_capture_check");
    find(c_.palette, "deng_Color_Pallet");
    find(c_.audioPalette, "deng_audioColor_Pallet");
    find(c_.colourTabs, "light_color_tablayout");
    for (std::size_t i = 0; i < kChannels.size(); ++i) {
        const QString channel = QString::fromLatin1(kChannels[i]);
        find(c_.edits[i], "deng_edit_" + channel);
        find(c_.audioEdits[i], "deng_audioedit_" + channel);
        find(c_.lightSliders[i], channel + "_light_slider");
        find(c_.lightLabels[i], channel + "_light_label");
    }
    // groups_ is declared with 12 entries in the header; this fails the build if Group gains or
    // loses an entry without groups_ following.
    static_assert(std::tuple_size_v<decltype(groups_)> == kGroupCount);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        groups_[g] = content_->findChild<QWidget*>(QString::fromLatin1(kGroupNames[g]));
    }
}

void CLightControlUI::PrepareEdits(const std::array<QPointer<QLineEdit>, 3>& edits) {
    // Accepts 0 to 3 digits, so an empty edit is acceptable input; the validator is parented to
    // its edit and goes away with it.
    static const QRegularExpression digits(QStringLiteral("[0-9]{0,3}"));
    for (const QPointer<QLineEdit>& edit : edits) {
        if (edit) {
            edit->setMaxLength(3);
            edit->setValidator(new QRegularExpressionValidator(digits, edit));
        }
    }
}

void CLightControlUI::ShowLightSliderValue(int index) {
    const auto i = static_cast<std::size_t>(index);
    if (c_.lightSliders[i] && c_.lightLabels[i]) {
        // Gives texts such as "R 128".
        c_.lightLabels[i]->setText(QStringLiteral("%1 %2")
                                       .arg(QLatin1String(kChannels[i]))
                                       .arg(c_.lightSliders[i]->value()));
    }
}

// --- Effect list and rules -------------------------------------------------------------------

void CLightControlUI::FillEffectList(const QStringList& names, const std::vector<bool>& visible,
                                     int maxBrightness, int maxSpeed) {
    if (c_.effect) {
        QComboBox* combo = c_.effect;
        // Blocks the combo's signals, so clearing and refilling raise no index-change
        // notification.
        const QSignalBlocker block(combo);
        // The old selection is kept when it still exists, e.g. index 2 in a new list of 5; index 5
        // in a new list of 3 becomes -1, no selection.
        const int selected = combo->currentIndex();
        combo->clear();
        const CResourceManager& text = CResourceManager::GetInstance();
        for (const QString& name : names) {
            combo->addItem(text.Text(name), name);
            // The width of 0 leaves the width to the view; only the height is set.
            combo->setItemData(combo->count() - 1, QSize(0, kEffectItemHeight), Qt::SizeHintRole);
        }
        // The keys let a language switch translate the items again.
        combo->setProperty("itemids", JoinableAsItemIds(names) ? names.join(';') : QString());
        auto* view = qobject_cast<QListView*>(combo->view());
        auto* model = qobject_cast<QStandardItemModel*>(combo->model());
        for (int i = 0; i < combo->count(); ++i) {
            const auto at = static_cast<std::size_t>(i);
            // Names past the end of visible stay shown: with 4 names and visible {true, false},
            // only item 1 is hidden.
            const bool shown = at >= visible.size() || visible[at];
            if (view) {
                view->setRowHidden(i, !shown);
            }
            // Disabled as well, so arrow keys and the wheel skip a hidden effect.
            if (model && model->item(i)) {
                model->item(i)->setEnabled(shown);
            }
        }
        combo->setCurrentIndex(selected < combo->count() ? selected : -1);
    }
    // Runs even when the effect combo is missing, so the sliders' maxima follow every refill.
    SilentSetRange(c_.brightness, 0, maxBrightness);
    SilentSetRange(c_.speed, 0, maxSpeed);
}

void CLightControlUI::ShowLight(const LightInfo& light) {
    // The effect goes first, so its rules are applied before the values are shown.
    SelectEffect(light.mode);
    SetBrightness(light.brightness);
    SetSpeed(light.speed);
    SetRedText(QString::number(light.red));
    SetGreenText(QString::number(light.green));
    SetBlueText(QString::number(light.blue));
    // The palette and preview colour come from the same channels shown in the red, green and blue
    // edits.
    SetColour(Argb(light.red, light.green, light.blue));
    // Any nonzero multiColor value shows the check as checked.
    SetMulticolour(light.multiColor != 0);
    SetZzccMode(light.zzccMode);
    SetCustomGroup(light.customGroup);
    SetDirection(light.direction);
}

void CLightControlUI::SelectEffect(int index) {
    if (c_.effect) {
        // An index outside the list clears the selection, but the rules still receive the index as
        // given.
        SilentSetCurrentIndex(c_.effect, index >= 0 && index < c_.effect->count() ? index : -1);
    }
    ApplyEffectRules(kind_, index);
}

int CLightControlUI::SelectedEffect() const {
    return c_.effect ? c_.effect->currentIndex() : -1;
}

void CLightControlUI::SetSameModeAllowed(bool allowed) {
    sameModeAllowed_ = allowed;
    // Re-applies the rules for the current selection, so the same-mode check appears or disappears
    // at once.
    ApplyEffectRules(kind_, SelectedEffect());
}

void CLightControlUI::SetSameModeChecked(bool on) {
    SilentSetChecked(c_.sameMode, on);
}

void CLightControlUI::ApplyEffectRules(int kind, int effect) {
    // Rules start from ShownState, so groups they leave alone keep what they show now;
    // sameModeRule_ is kept and passed back in the next ShownState.
    const LightEditorState state = LightEditorRules(kind, effect, sameModeAllowed_, ShownState());
    sameModeRule_ = state.sameModeRule;
    ApplyState(state);
}

LightEditorState CLightControlUI::ShownState() const {
    auto read = [](const QWidget* w, EditorControlState& out) {
        if (w) {
            // Only an explicit disable counts: a group inside a disabled one keeps its own.
            out.shown = !w->isHidden();
            // WA_ForceDisabled is set only by an explicit setEnabled(false) on the widget itself.
            out.enabled = !w->testAttribute(Qt::WA_ForceDisabled);
        }
    };
    LightEditorState s;
    read(groups_[kEffectGroup], s.effectList);
    read(c_.multicolour, s.multi);
    read(groups_[kColourGroup], s.colour);
    read(groups_[kDirectionGroup], s.direction);
    read(groups_[kBrightnessGroup], s.brightness);
    read(groups_[kSpeedGroup], s.speed);
    read(groups_[kColourArea], s.colourGroup);
    read(groups_[kCustomGroupRow], s.custom);
    read(groups_[kZzccRow], s.zzcc);
    read(groups_[kAudioModeRow], s.audioMode);
    if (c_.colourTabs) {
        s.colourTabPage = c_.colourTabs->currentIndex();
    }
    s.sameModeRule = sameModeRule_;
    // A missing check counts as hidden.
    s.sameModeShown = c_.sameMode && !c_.sameMode->isHidden();
    if (c_.fxLeft && c_.fxRight) {
        // The direction checks' text keys pass through the rules, which may swap in other keys for
        // the effect.
        s.leftText = c_.fxLeft->property("textid").toString().toStdString();
        s.rightText = c_.fxRight->property("textid").toString().toStdString();
    }
    return s;
}

void CLightControlUI::ApplyGroup(QWidget* group, const EditorControlState& state) {
    if (group) {
        group->setVisible(state.shown);
        group->setEnabled(state.enabled);
    }
}

void CLightControlUI::ApplyState(const LightEditorState& state) {
    ApplyGroup(groups_[kEffectGroup], state.effectList);
    ApplyGroup(c_.multicolour, state.multi);
    ApplyGroup(groups_[kColourGroup], state.colour);
    // The palette group is switched by the same state as the colour group, so the two always show
    // and enable together.
    ApplyGroup(groups_[kPaletteGroup], state.colour);
    ApplyGroup(groups_[kDirectionGroup], state.direction);
    ApplyGroup(groups_[kBrightnessGroup], state.brightness);
    ApplyGroup(groups_[kSpeedGroup], state.speed);
    ApplyGroup(groups_[kColourArea], state.colourGroup);
    ApplyGroup(groups_[kCustomGroupRow], state.custom);
    ApplyGroup(groups_[kZzccRow], state.zzcc);
    ApplyGroup(groups_[kAudioModeRow], state.audioMode);
    // A tab page outside the stack's range, such as -1, leaves the current page as it is.
    if (c_.colourTabs && state.colourTabPage >= 0 && state.colourTabPage < c_.colourTabs->count()) {
        c_.colourTabs->setCurrentIndex(state.colourTabPage);
    }
    if (c_.sameMode) {
        // Only visibility is switched; the check's checked state is left alone.
        c_.sameMode->setVisible(state.sameModeShown);
    }
    const CResourceManager& text = CResourceManager::GetInstance();
    if (c_.fxLeft) {
        // The text is set by key through the resource manager rather than as literal text.
        text.SetTextId(c_.fxLeft, QString::fromStdString(state.leftText));
    }
    if (c_.fxRight) {
        text.SetTextId(c_.fxRight, QString::fromStdString(state.rightText));
    }
}

// --- Single controls -------------------------------------------------------------------------

void CLightControlUI::SetBrightness(int value) {
    SilentSetValue(c_.brightness, value);
}

int CLightControlUI::Brightness() const {
    return c_.brightness ? c_.brightness->value() : 0;
}

void CLightControlUI::SetSpeed(int value) {
    SilentSetValue(c_.speed, value);
}

int CLightControlUI::Speed() const {
    return c_.speed ? c_.speed->value() : 0;
}

void CLightControlUI::SetRedText(const QString& text) {
    SilentSetText(c_.edits[0], text);
}

QString CLightControlUI::RedText() const {
    return c_.edits[0] ? c_.edits[0]->text() : QString();
}

void CLightControlUI::SetGreenText(const QString& text) {
    SilentSetText(c_.edits[1], text);
}

QString CLightControlUI::GreenText() const {
    return c_.edits[1] ? c_.edits[1]->text() : QString();
}

void CLightControlUI::SetBlueText(const QString& text) {
    SilentSetText(c_.edits[2], text);
}

QString CLightControlUI::BlueText() const {
    return c_.edits[2] ? c_.edits[2]->text() : QString();
}

void CLightControlUI::SetMulticolour(bool on) {
    SilentSetChecked(c_.multicolour, on);
}

bool CLightControlUI::Multicolour() const {
    return c_.multicolour && c_.multicolour->isChecked();
}

void CLightControlUI::SetDirection(int direction) {
    // Any nonzero value, e.g. 2, selects the left option, and Direction then returns 1; the round
    // trip maps every value to 0 or 1.
    if (direction != 0) {
        SilentSelectOption(c_.fxLeft, c_.fxRight);
    } else {
        SilentSelectOption(c_.fxRight, c_.fxLeft);
    }
}

int CLightControlUI::Direction() const {
    return c_.fxLeft && c_.fxLeft->isChecked() ? 1 : 0;
}

void CLightControlUI::SetColour(std::uint32_t argb) {
    if (c_.palette) {
        c_.palette->SetColour(ColourOf(argb));
    }
    PaintButton(c_.colourPreview, argb);
}

std::uint32_t CLightControlUI::Colour() const {
    // Reads the palette, not the preview or the edits; a missing palette gives opaque black.
    return c_.palette ? ArgbOf(c_.palette->Colour()) : kOpaqueBlack;
}

std::uint32_t CLightControlUI::SwatchColour(int n) const {
    if (!content_ || n < 0) {
        return 0;
    }
    // Looks the swatch up by name on each call, e.g. n = 3 finds "color_option_3"; a swatch
    // without a parsable colour property gives 0.
    return ButtonColour(
        content_->findChild<QAbstractButton*>(QStringLiteral("color_option_%1").arg(n)));
}

void CLightControlUI::SetZzccMode(int mode) {
    // The mode is passed through unchanged as the combo index.
    SilentSetCurrentIndex(c_.zzcc, mode);
}

int CLightControlUI::ZzccMode() const {
    // A missing combo gives 0 here, while a missing custom-group combo gives -1.
    return c_.zzcc ? c_.zzcc->currentIndex() : 0;
}

void CLightControlUI::SetCustomGroup(int group) {
    SilentSetCurrentIndex(c_.customGroup, group);
}

int CLightControlUI::CustomGroup() const {
    return c_.customGroup ? c_.customGroup->currentIndex() : -1;
}

// --- Audio light -----------------------------------------------------------------------------

void CLightControlUI::ShowAudioLight(const AudioLightInfo& record) {
    // The record is kept before the controls are checked, so ReadAudioLight starts from it even
    // when the controls are incomplete.
    audio_ = record;
    const bool complete = c_.audioMode && c_.audioBackground && c_.audioForeground &&
                          c_.audioMulticolour && c_.audioPalette && c_.audioPreview &&
                          std::all_of(c_.audioEdits.begin(), c_.audioEdits.end(),
                                      [](const QPointer<QLineEdit>& e) { return !e.isNull(); });
    if (!complete) {
        Trace(" SetAudioLightInfo control is NULL");
        return;
    }
    SilentSetCurrentIndex(c_.audioMode, record.audioMode);
    // Only a value of 1 selects the foreground; any other value shows the background colour.
    const bool foreground = record.colorTypeFlags == 1;
    std::array<std::uint8_t, 3> colour{record.bkRed, record.bkGreen, record.bkBlue};
    if (foreground) {
        colour = {record.fgRed, record.fgGreen, record.fgBlue};
        SilentSelectOption(c_.audioForeground, c_.audioBackground);
        // The multicolour check is set only for the foreground; for the background it keeps its
        // old state and is disabled.
        SilentSetChecked(c_.audioMulticolour, record.sevenColorFlags != 0);
    } else {
        SilentSelectOption(c_.audioBackground, c_.audioForeground);
    }
    // Changing colours only exist for the foreground.
    c_.audioMulticolour->setEnabled(foreground);
    for (std::size_t i = 0; i < colour.size(); ++i) {
        SilentSetText(c_.audioEdits[i], QString::number(colour[i]));
    }
    // The preview's colour is what AudioControls later reads back as the shown colour.
    const std::uint32_t argb = Argb(colour[0], colour[1], colour[2]);
    c_.audioPalette->SetColour(ColourOf(argb));
    PaintButton(c_.audioPreview, argb);
    // In mode 3 both audio colour groups are disabled, with their values still shown.
    const bool editable = record.audioMode != kAudioModeOwnColours;
    for (const Group g : {kAudioColourGroup, kAudioPaletteGroup}) {
        if (groups_[g]) {
            groups_[g]->setEnabled(editable);
        }
    }
}

std::optional<AudioEditorControls> CLightControlUI::AudioControls() const {
    // Needs fewer controls than ShowAudioLight: the palette and the edits are not read here.
    if (!c_.audioMode || !c_.audioMulticolour || !c_.audioBackground || !c_.audioForeground ||
        !c_.audioPreview) {
        return std::nullopt;
    }
    // The colour comes from the preview's property; without one, ButtonColour gives 0, ColourOf
    // makes that opaque black, and 0, 0, 0 is read.
    const QColor colour = ColourOf(ButtonColour(c_.audioPreview));
    AudioEditorControls shown;
    shown.mode = c_.audioMode->currentIndex();
    shown.multicolour = c_.audioMulticolour->isChecked();
    shown.backgroundSelected = c_.audioBackground->isChecked();
    shown.foregroundSelected = c_.audioForeground->isChecked();
    shown.red = static_cast<std::uint8_t>(colour.red());
    shown.green = static_cast<std::uint8_t>(colour.green());
    shown.blue = static_cast<std::uint8_t>(colour.blue());
    return shown;
}

AudioLightInfo CLightControlUI::ReadAudioLight(bool takeColour) {
    const std::optional<AudioEditorControls> shown = AudioControls();
    // With controls missing, the stored record is returned unchanged and is not updated.
    if (!shown) {
        Trace("GetAudioLightInfo control is NULL");
        return audio_;
    }
    // The result replaces audio_, so the next read starts from it.
    audio_ = ReadAudioRecord(audio_, *shown, takeColour);
    return audio_;
}

std::uint32_t CLightControlUI::AudioSwatchColour(int n) const {
    // A negative n or missing content skips the lookup, and the swatch is treated as missing.
    QAbstractButton* swatch =
        content_ && n >= 0
            ? content_->findChild<QAbstractButton*>(QStringLiteral("audiocolor_option_%1").arg(n))
            : nullptr;
    if (!swatch) {
        Trace("GetLightAudioColor control is NULL");
        return 0;
    }
    return ButtonColour(swatch);
}

std::uint32_t CLightControlUI::AudioPaletteColour() const {
    if (!c_.audioPalette) {
        Trace("GetLightAudioColor control is NULL");
        return kOpaqueBlack;
    }
    return ArgbOf(c_.audioPalette->Colour());
}

QString CLightControlUI::AudioComponentText(int i) const {
    // Any index other than 0, 1 or 2 gives an empty text.
    if (i < 0 || i >= static_cast<int>(c_.audioEdits.size())) {
        return {};
    }
    const QPointer<QLineEdit>& edit = c_.audioEdits[static_cast<std::size_t>(i)];
    return edit ? edit->text() : QString();
}

void CLightControlUI::SetLightSliders(int red, int green, int blue) {
    const std::array<int, 3> values{red, green, blue};
    for (std::size_t i = 0; i < values.size(); ++i) {
        SilentSetValue(c_.lightSliders[i], values[i]);
        // The label is refreshed here, because a value set without notification does not reach the
        // valueChanged connection made in the constructor.
        ShowLightSliderValue(static_cast<int>(i));
    }
}

std::array<int, 3> CLightControlUI::LightSliders() const {
    std::array<int, 3> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A missing slider reads as 0 in its channel.
        values[i] = c_.lightSliders[i] ? c_.lightSliders[i]->value() : 0;
    }
    return values;
}

void CLightControlUI::SetAudioCapture(bool on) {
    SilentSetChecked(c_.audioCapture, on);
}

bool CLightControlUI::AudioCapture() const {
    return c_.audioCapture && c_.audioCapture->isChecked();
}

}  // namespace q417::ui
