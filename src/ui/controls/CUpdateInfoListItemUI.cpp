/*
 * Builds one row of the update list from a loaded layout and fills it by entry state. Build
 * registers the row class with the control factory if needed, loads the layout, keeps the space of
 * the columns that may be hidden and hides every state part. The row's children are then found by
 * object name on first use and cached in QPointer members. SetEntryState maps a state number to
 * its status wording, greying, progress bar (state 4), done mark (state 7) and failure styling
 * (state 8); the status label's tool tip shows the failure reason when one is set and otherwise
 * the note.
 */
#include "ui/controls/CUpdateInfoListItemUI.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <algorithm>
#include <array>

#include "ui/framework/CControlFactory.h"
#include "ui/framework/CNotifyBridge.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/Silent.h"

namespace q417::ui {

namespace {

constexpr const char* kClassName = "CUpdateInfoListItemUI";
constexpr const char* kLayoutFile = "CustomControl/device_Update_list_item.ui";

// The wording of each entry state, by state number.
constexpr std::array<const char*, 9> kStateKeys{
    "LessUpdateText", "NeedUpdateText", "NeedUpdateText", "DownloadWaitText", "DownloadIngText",
    "DownloadOkText", "UpdateIngText",  "UpdateOkText",   "UpdateFailText",
};

// Unpolishing and polishing again makes the style sheet re-read dynamic properties such as
// "greyed" and "failed", which setProperty alone does not do.
void Repolish(QWidget* w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

}  // namespace

CUpdateInfoListItemUI::CUpdateInfoListItemUI(QWidget* parent) : QWidget(parent) {}

CUpdateInfoListItemUI* CUpdateInfoListItemUI::Build(QWidget* parent) {
    // The class is registered only once, before the layout is loaded.
    if (!CControlFactory::Instance().Has(kClassName)) {
        RegisterControlClass<CUpdateInfoListItemUI>(kClassName);
    }
    QWidget* built = CUiLoader::Build(kLayoutFile, parent);
    auto* row = qobject_cast<CUpdateInfoListItemUI*>(built);
    // When the layout's root is not this class, the built widget is deleted and null returned.
    if (!row) {
        delete built;
        return nullptr;
    }
    row->setFixedHeight(kRowHeight);
    // The columns line up with the list's header whatever a row shows.
    for (const char* name : {kLatestName, kStatusIngName, kProgressValueName, kStatusOkName}) {
        if (auto* w = row->findChild<QWidget*>(name)) {
            QSizePolicy policy = w->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            w->setSizePolicy(policy);
        }
    }
    CResourceManager::GetInstance().ReloadText(row);
    // Nothing of a state shows before the first one is set.
    row->ShowProgress(false);
    row->ShowDone(false);
    row->SetLatestText({});
    return row;
}

const char* CUpdateInfoListItemUI::StateTextKey(int state) {
    // A negative state or one of 9 or more gives an empty key; for example 9 gives "".
    if (state < 0 || static_cast<std::size_t>(state) >= kStateKeys.size()) {
        return "";
    }
    return kStateKeys[static_cast<std::size_t>(state)];
}

QAbstractButton* CUpdateInfoListItemUI::Check() const {
    // The box is looked up on demand and cached; the cache is changed from const methods, so this
    // works from IsTicked as well.
    if (!check_) {
        check_ = findChild<QAbstractButton*>(kCheckName);
        // The window must hear the box even when the row was not built by the loader.
        CNotifyBridge::Attach(check_);
    }
    return check_;
}

QLabel* CUpdateInfoListItemUI::Label(const char* name, QPointer<QLabel>& cache) const {
    // Plain text is set once, when the label is first found.
    if (!cache) {
        cache = findChild<QLabel*>(name);
        if (cache) {
            // Names and versions come from the server: never markup.
            cache->setTextFormat(Qt::PlainText);
        }
    }
    return cache;
}

QProgressBar* CUpdateInfoListItemUI::Progress() const {
    if (!progress_) {
        progress_ = findChild<QProgressBar*>(kStatusIngName);
    }
    return progress_;
}

void CUpdateInfoListItemUI::SetEntryState(int state) {
    state_ = state;
    SetStatusText(QLatin1String(StateTextKey(state)));
    // State 0 greys the row and disables the tick box; no other state enables it again, so the
    // caller must do that.
    const bool greyed = state == 0;
    setProperty("greyed", greyed);
    Repolish(this);
    if (QLabel* status = Label(kStatusTextName, status_)) {
        status->setEnabled(!greyed);
        status->setProperty("failed", state == 8);
        Repolish(status);
    }
    if (greyed) {
        SetTickEnabled(false);
    }
    // ShowProgress always resets the progress to 0, so leaving or re-entering state 4 starts again
    // from 0%.
    ShowProgress(state == 4);
    ShowDone(state == 7);
    // The failure reason is kept only in state 8, so in every other state the tool tip falls back
    // to the note.
    if (state != 8) {
        SetFailureText({});
    }
}

void CUpdateInfoListItemUI::SetStatusText(const QString& key) {
    if (QLabel* status = Label(kStatusTextName, status_)) {
        CResourceManager::GetInstance().SetTextId(status, key);
    }
}

void CUpdateInfoListItemUI::ShowProgress(bool visible) {
    if (QProgressBar* bar = Progress()) {
        bar->setVisible(visible);
    }
    if (QLabel* value = Label(kProgressValueName, value_)) {
        value->setVisible(visible);
    }
    SetProgress(0);
}

void CUpdateInfoListItemUI::SetProgress(int percent) {
    // For example 130 shows as 100% and -5 as 0%.
    percent_ = std::clamp(percent, 0, 100);
    if (QProgressBar* bar = Progress()) {
        bar->setValue(percent_);
    }
    if (QLabel* value = Label(kProgressValueName, value_)) {
        value->setText(QStringLiteral("%1%").arg(percent_));
    }
}

void CUpdateInfoListItemUI::ShowDone(bool visible) {
    if (QLabel* done = Label(kStatusOkName, done_)) {
        done->setVisible(visible);
    }
}

void CUpdateInfoListItemUI::SetFailureText(const QString& text) {
    failure_ = text;
    QLabel* status = Label(kStatusTextName, status_);
    if (!status) {
        return;
    }
    if (text.isEmpty()) {
        // With no failure the tool tip is the escaped note, or none when the note is empty.
        status->setToolTip(note_.isEmpty() ? QString() : "<p>" + note_.toHtmlEscaped() + "</p>");
        return;
    }
    // A tool tip guesses rich text from its content: the reason is escaped inside a paragraph,
    // so whatever a server put in it shows as written.
    const QString line = CResourceManager::GetInstance().Text("update_fail_detail_text");
    // When the wording holds "%1" the reason replaces it; otherwise it is appended after a space.
    const QString detail = line.contains("%1") ? line.arg(text) : line + ' ' + text;
    status->setToolTip("<p>" + detail.toHtmlEscaped() + "</p>");
}

void CUpdateInfoListItemUI::SetNoteText(const QString& text) {
    if (note_ == text) {
        return;
    }
    note_ = text;
    // Applying the current failure again rebuilds the tool tip, so the new note shows at once when
    // there is no failure.
    SetFailureText(failure_);
}

void CUpdateInfoListItemUI::SetComponentName(const QString& text) {
    name_ = text;
    if (QAbstractButton* check = Check()) {
        // A button's text is never markup, but '&' would mark a shortcut letter.
        QString shown = text;
        // For example "R&D" becomes "R&&D", which the button shows as "R&D".
        shown.replace('&', QStringLiteral("&&"));
        check->setText(shown);
        // A long name is cut in the row: the tool tip has it whole, escaped, since a tool tip
        // guesses markup from its content.
        check->setToolTip(text.isEmpty() ? QString() : "<p>" + text.toHtmlEscaped() + "</p>");
    }
}

void CUpdateInfoListItemUI::SetTicked(bool on) {
    if (QAbstractButton* check = Check()) {
        check->setChecked(on);
    }
}

void CUpdateInfoListItemUI::ShowTicked(bool on) {
    SilentSetChecked(Check(), on);
}

bool CUpdateInfoListItemUI::IsTicked() const {
    const QAbstractButton* check = Check();
    return check && check->isChecked();
}

void CUpdateInfoListItemUI::SetTickEnabled(bool on) {
    if (QAbstractButton* check = Check()) {
        check->setEnabled(on);
    }
}

bool CUpdateInfoListItemUI::IsTickEnabled() const {
    const QAbstractButton* check = Check();
    return check && check->isEnabled();
}

void CUpdateInfoListItemUI::SetCurrentText(const QString& text) {
    if (QLabel* current = Label(kCurrentName, currentLabel_)) {
        current->setText(text);
    }
}

void CUpdateInfoListItemUI::SetLatestText(const QString& text) {
    latest_ = text;
    if (QLabel* latest = Label(kLatestName, latestLabel_)) {
        latest->setText(text);
        // An empty version hides the label; Build set it to keep its size while hidden, so the
        // columns stay in place.
        latest->setVisible(!text.isEmpty());
    }
}

}  // namespace q417::ui
