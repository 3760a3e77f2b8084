/*
 * Builds the equaliser and microphone panel from its skin layout and keeps pointers to its named
 * children, so each setter writes straight into one control. The constructor loads the layout and
 * reloads its texts. It then looks up the preset options, band sliders, value labels, the
 * custom-preset row and the microphone and monitor rows, and ties each slider to its value label.
 * Setters go through the Silent helpers and then rewrite the value label by hand. When the layout
 * is missing, every child lookup returns null, so getters report -1, false or an empty name.
 */
#include "ui/controls/CVoice6533ControlUI.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "platform/Trace.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/Silent.h"

namespace q417::ui {

CVoice6533ControlUI::CVoice6533ControlUI(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Zero margins and spacing let the loaded content fill the panel exactly. A missing layout
    // returns early and leaves every child pointer null.
    content_ = CUiLoader::Build(kLayout, this);
    if (!content_) {
        Trace("equaliser panel: layout missing");
        return;
    }
    layout->addWidget(content_);
    // The texts of the freshly built content are reloaded through the resource manager before any
    // child is looked up.
    CResourceManager::GetInstance().ReloadText(content_);
    // Option names count from 1, so option n is stored at index n - 1. Band names below count from
    // 0 and match their index.
    for (int n = 1; n <= kPresets; ++n) {
        options_[static_cast<std::size_t>(n - 1)] =
            Child<QAbstractButton>(QStringLiteral("6533_eq_option_%1").arg(n));
    }
    for (int i = 0; i < kBands; ++i) {
        const auto at = static_cast<std::size_t>(i);
        bands_[at] = Child<QSlider>(QStringLiteral("6533_eq_hz_slider_%1").arg(i));
        bandValues_[at] = Child<QLabel>(QStringLiteral("6533_eq_value_%1").arg(i));
        if (QSlider* slider = bands_[at]) {
            // The figure above a band follows the slider while it is dragged, too.
            QLabel* value = bandValues_[at];
            // A drag changes the slider's value and emits valueChanged, and this connection copies
            // the new value into the figure above the band.
            connect(slider, &QSlider::valueChanged, this, [value](int gain) {
                if (value) {
                    value->setText(QString::number(gain));
                }
            });
        }
    }
    customLayout_ = Child<QWidget>("custom_eq_option_layout");
    combo_ = Child<QComboBox>("custom_eq_name_combo");
    nameEdit_ = Child<QLineEdit>("custom_eq_name_edit");
    micOption_ = Child<QAbstractButton>("6533_MicIn_option");
    micSlider_ = Child<QSlider>("6533_MicIn_slider");
    micValue_ = Child<QLabel>("6533_MicIn_value");
    monitorOption_ = Child<QAbstractButton>("6533_MicMoniter_option");
    monitorSlider_ = Child<QSlider>("6533_MicMoniter_slider");
    monitorValue_ = Child<QLabel>("6533_MicMoniter_value");
    // follow keeps the label in a QPointer, so a label deleted before its slider is skipped. When
    // either end of a pair is missing, no connection is made.
    const auto follow = [this](QSlider* slider, QLabel* value) {
        if (slider && value) {
            QPointer<QLabel> label = value;
            connect(slider, &QSlider::valueChanged, this, [label](int level) {
                if (label) {
                    label->setText(QString::number(level));
                }
            });
        }
    };
    follow(micSlider_, micValue_);
    follow(monitorSlider_, monitorValue_);
}

// The search covers the whole content tree by object name. It returns null before the layout was
// built or when the name is absent.
template <class T>
T* CVoice6533ControlUI::Child(const QString& name) const {
    return content_ ? content_->findChild<T*>(name) : nullptr;
}

void CVoice6533ControlUI::SelectPreset(int n) {
    // SelectPreset(13) ticks the custom option and unticks options 1-12. SelectPreset(0) or
    // SelectPreset(14) stores 0 and unticks all thirteen.
    preset_ = (n >= 1 && n <= kPresets) ? n : 0;
    for (int k = 1; k <= kPresets; ++k) {
        SilentSetChecked(options_[static_cast<std::size_t>(k - 1)], k == preset_);
    }
}

void CVoice6533ControlUI::SetBand(int i, int gain) {
    // An out-of-range band is ignored, and no slider is touched.
    if (i < 0 || i >= kBands) {
        return;
    }
    const auto at = static_cast<std::size_t>(i);
    SilentSetValue(bands_[at], gain);
    // The silent set raises no valueChanged, so the follow connection does not run and the label
    // is written here. It copies the slider's value rather than gain, so a gain the slider clamped
    // shows as the clamped figure.
    if (bandValues_[at] && bands_[at]) {
        bandValues_[at]->setText(QString::number(bands_[at]->value()));
    }
}

int CVoice6533ControlUI::Band(int i) const {
    // Returns -1 for an index outside 0-9 or for a missing slider.
    if (i < 0 || i >= kBands || !bands_[static_cast<std::size_t>(i)]) {
        return -1;
    }
    return bands_[static_cast<std::size_t>(i)]->value();
}

// Collects the ten bands in index order, with -1 for each missing slider.
std::array<int, CVoice6533ControlUI::kBands> CVoice6533ControlUI::Bands() const {
    std::array<int, kBands> out{};
    for (int i = 0; i < kBands; ++i) {
        out[static_cast<std::size_t>(i)] = Band(i);
    }
    return out;
}

void CVoice6533ControlUI::SetCustomLayoutEnabled(bool enabled) {
    if (customLayout_) {
        customLayout_->setEnabled(enabled);
    }
}

bool CVoice6533ControlUI::CustomLayoutEnabled() const {
    // Reports false when the custom-preset row is missing.
    return customLayout_ && customLayout_->isEnabled();
}

void CVoice6533ControlUI::SetCustomNames(const QStringList& names, int selection) {
    if (!combo_) {
        return;
    }
    // The blocker lasts for the whole call, so neither clearing nor the index change notifies
    // listeners.
    const QSignalBlocker block(combo_);
    QStringList shown;
    for (int i = 0; i < combo_->count(); ++i) {
        shown.push_back(combo_->itemText(i));
    }
    // The items are rebuilt only when their texts differ from names. When the same list arrives
    // again, the combo keeps its items untouched.
    if (shown != names) {
        combo_->clear();
        combo_->addItems(names);
    }
    // A selection outside the list shows no item. With names {"A", "B"}, selection 2 gives index
    // -1.
    combo_->setCurrentIndex(selection >= 0 && selection < names.size() ? selection : -1);
}

int CVoice6533ControlUI::CustomSelection() const {
    return combo_ ? combo_->currentIndex() : -1;
}

QString CVoice6533ControlUI::NewName() const {
    // "  bass " reads as "bass". A missing edit gives an empty name.
    return nameEdit_ ? nameEdit_->text().trimmed() : QString();
}

void CVoice6533ControlUI::ClearNewName() {
    SilentSetText(nameEdit_, QString());
}

// Shared by the microphone and monitor rows. As in SetBand, the label is written from the slider's
// kept value because the silent set does not fire the follow connection.
void CVoice6533ControlUI::SetLevel(QSlider* slider, QLabel* value, int level) {
    SilentSetValue(slider, level);
    if (slider && value) {
        value->setText(QString::number(slider->value()));
    }
}

void CVoice6533ControlUI::SetMicMuted(bool muted) {
    SilentSetChecked(micOption_, muted);
}

void CVoice6533ControlUI::SetMicLevel(int level) {
    SetLevel(micSlider_, micValue_, level);
}

void CVoice6533ControlUI::SetMonitorMuted(bool muted) {
    SilentSetChecked(monitorOption_, muted);
}

void CVoice6533ControlUI::SetMonitorLevel(int level) {
    SetLevel(monitorSlider_, monitorValue_, level);
}

// Disabling the equaliser also disables the custom-preset row. Enabling it leaves that row as it
// was, so the custom row is enabled separately.
void CVoice6533ControlUI::SetEqualiserEnabled(bool enabled) {
    for (const char* name : {"6533_eq_option_layout", "6533_eq_band_layout"}) {
        if (auto* w = Child<QWidget>(name)) {
            w->setEnabled(enabled);
        }
    }
    if (!enabled) {
        SetCustomLayoutEnabled(false);
    }
}

void CVoice6533ControlUI::SetMicrophoneEnabled(bool enabled) {
    // Both microphone layouts are switched together, and a missing layout is skipped.
    for (const char* name : {"6533_MicIn_layout", "6533_MicMoniter_layout"}) {
        if (auto* w = Child<QWidget>(name)) {
            w->setEnabled(enabled);
        }
    }
}

QAbstractButton* CVoice6533ControlUI::PresetOption(int n) const {
    // Uses the same 1-13 numbering as SelectPreset and returns null outside it.
    return n >= 1 && n <= kPresets ? options_[static_cast<std::size_t>(n - 1)].data() : nullptr;
}

QSlider* CVoice6533ControlUI::BandSlider(int i) const {
    // Bands count from 0, and null is returned outside 0-9.
    return i >= 0 && i < kBands ? bands_[static_cast<std::size_t>(i)].data() : nullptr;
}

}  // namespace q417::ui
