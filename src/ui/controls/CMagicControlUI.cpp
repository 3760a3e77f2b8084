/*
 * Builds the voice changer panel from its layout and keeps the enable toggle, the options
 * container and the numbered voice buttons. The owner sets their checked state through
 * SilentSetChecked. Voices are numbered 1 to kVoices; any other number means no voice. A missing
 * layout or control leaves a null pointer, which each method checks.
 */
#include "ui/controls/CMagicControlUI.h"

#include <QAbstractButton>
#include <QHBoxLayout>

#include "platform/Trace.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/Silent.h"

namespace q417::ui {

CMagicControlUI::CMagicControlUI(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = CUiLoader::Build(kLayout, this);
    if (!content_) {
        Trace("voice changer panel: layout missing");
        return;
    }
    layout->addWidget(content_);
    CResourceManager::GetInstance().ReloadText(content_);
    enable_ = content_->findChild<QAbstractButton*>("magic_enable_option");
    optionLayout_ = content_->findChild<QWidget*>("magic_option_layout");
    // Button "magic_option_n" goes in slot n-1.
    for (int n = 1; n <= kVoices; ++n) {
        voices_[static_cast<std::size_t>(n - 1)] =
            content_->findChild<QAbstractButton*>(QStringLiteral("magic_option_%1").arg(n));
    }
}

void CMagicControlUI::SetVoiceChangerOn(bool on) {
    // Switching on also enables the options container, and switching off disables it.
    SilentSetChecked(enable_, on);
    if (optionLayout_) {
        optionLayout_->setEnabled(on);
    }
}

bool CMagicControlUI::VoiceChangerOn() const {
    return enable_ && enable_->isChecked();
}

void CMagicControlUI::SetVoiceLayoutEnabled(bool enabled) {
    if (optionLayout_) {
        optionLayout_->setEnabled(enabled);
    }
}

bool CMagicControlUI::VoiceLayoutEnabled() const {
    return optionLayout_ && optionLayout_->isEnabled();
}

void CMagicControlUI::ShowVoice(int n) {
    // Example: ShowVoice(0) or ShowVoice(kVoices+1) sets voice_ to 0 and unchecks every button.
    voice_ = (n >= 1 && n <= kVoices) ? n : 0;
    for (int k = 1; k <= kVoices; ++k) {
        SilentSetChecked(voices_[static_cast<std::size_t>(k - 1)], k == voice_);
    }
}

void CMagicControlUI::SetAvailable(bool available) {
    if (content_) {
        // This disables the whole panel, including the enable toggle.
        content_->setEnabled(available);
    }
}

QAbstractButton* CMagicControlUI::VoiceOption(int n) const {
    // Numbers outside 1 to kVoices return null.
    return n >= 1 && n <= kVoices ? voices_[static_cast<std::size_t>(n - 1)].data() : nullptr;
}

}  // namespace q417::ui
