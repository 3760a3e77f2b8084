#include "ui/dialogs/CSetWnd.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "devices/CUpdateDeviceSource.h"
#include "platform/LanguageList.h"
#include "ui/controls/CCircleProgressUI.h"
#include "ui/controls/CUpdateInfoListItemUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/DpiScale.h"
#include "ui/framework/Silent.h"
#include "ui/main/CMainWnd.h"

namespace q417::ui {

namespace {

constexpr const char* kLayoutFile = "Dialog/setwnd.ui";
constexpr int kBesideRightGap = 30;
constexpr int kBesideTopGap = 60;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The settings window on screen, if any: there is never more than one.
QPointer<CSetWnd>& OpenWindow() {
    static QPointer<CSetWnd> open;
    return open;
}

}  // namespace

CSetWnd::CSetWnd(CMainWnd& main, IUpdateDevices* devices, UpdateSessionOptions options)
    : CDialogBase(&main), main_(main), session_(main.UiLoop(), devices, std::move(options)) {
    setObjectName("SetWnd");
    setWindowTitle("SetWnd");
    // Closing this window, whatever way, never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    session_.SetObserver([this](const UpdateSessionView& view) { Render(view); });
}

CSetWnd::~CSetWnd() {
    // The observer reaches into this window: the session goes quiet before the controls go.
    session_.SetObserver({});
    session_.Stop();
}

bool CSetWnd::Build() {
    SetDesignSize({kDesignWidth, kDesignHeight});
    if (!Create(kLayoutFile)) {
        return false;
    }
    resize(kDesignWidth, kDesignHeight);
    return true;
}

void CSetWnd::InitWindow() {
    if (QWidget* caption = FindControl("setwnd_caption")) {
        SetCaptionControl(caption);
    }
    // A fixed-size tool window: the window buttons other than close have nothing to do.
    for (const char* name : {"minbtn", "maxbtn", "restorebtn", "menubtn", "homepage_btn"}) {
        if (QWidget* w = FindControl(name)) {
            w->hide();
        }
    }
    list_ = FindControl("device_update_list_info");
    languages_ = FindControl<QComboBox>("Language_combox_info");
    status_ = FindControl<QLabel>("Update_Status_text");
    if (status_) {
        // Server and file problems are shown as they were written, never as markup.
        status_->setTextFormat(Qt::PlainText);
    }
    ring_ = FindControl<CCircleProgressUI>("update_status_ring");
    if (ring_) {
        ring_->SetIndeterminate(true);
    }
    doneImage_ = FindControl("update_status_image");
    confirm_ = FindControl("update_fw_and_ap");
    pages_ = FindControl<QStackedWidget>("get_update_tab_layout");
    FillLanguages();
    ShowPage(0);
    Render(view_);
}

void CSetWnd::PlaceBesideMain() {
    const int dpi = main_.Dpi();
    const QRect frame = main_.frameGeometry();
    move(frame.x() + frame.width() - width() - Scaled(kBesideRightGap, dpi),
         frame.y() + Scaled(kBesideTopGap, dpi));
}

CUpdateInfoListItemUI* CSetWnd::Row(int index) const {
    if (index < 0 || index >= RowCount()) {
        return nullptr;
    }
    return rows_[static_cast<std::size_t>(index)];
}

QString CSetWnd::StatusText() const {
    return status_ ? status_->text() : QString();
}

// --- Language ---------------------------------------------------------------------------------

void CSetWnd::FillLanguages() {
    if (!languages_) {
        return;
    }
    const QSignalBlocker block(languages_);
    languages_->clear();
    // The main window's own list, so an index means the same language on both sides.
    for (const LanguageEntry& entry : main_.Languages()) {
        languages_->addItem(FromUtf8(entry.name));
    }
    languages_->setCurrentIndex(main_.LanguageIndex());
}

void CSetWnd::ChooseLanguage(int index) {
    if (index == main_.LanguageIndex()) {
        return;
    }
    if (!main_.ApplyLanguage(index)) {
        // Not applied (a missing language file): the combo shows what is in force.
        SilentSetCurrentIndex(languages_, main_.LanguageIndex());
        return;
    }
    // The keyed texts followed the switch; the composed ones (the status line with its date,
    // the rows' failure lines) are shown again.
    CResourceManager::GetInstance().ReloadText(this);
    Render(view_);
}

// --- Rendering --------------------------------------------------------------------------------

void CSetWnd::Render(const UpdateSessionView& view) {
    view_ = view;
    RenderRows(view);
    RenderOverall(view);
    if (confirm_) {
        confirm_->setEnabled(view.confirmShown);
        confirm_->setVisible(view.confirmShown);
    }
}

void CSetWnd::RenderRows(const UpdateSessionView& view) {
    const CResourceManager& text = CResourceManager::GetInstance();
    auto* layout = list_ ? qobject_cast<QVBoxLayout*>(list_->layout()) : nullptr;
    if (!layout) {
        return;
    }
    if (rows_.size() != view.entries.size()) {
        // Rows are rebuilt only when the number of entries changes; otherwise they are updated
        // in place, so a box under the pointer does not flicker at every progress report.
        for (QPointer<CUpdateInfoListItemUI>& row : rows_) {
            delete row.data();
        }
        rows_.clear();
        for (std::size_t i = 0; i < view.entries.size(); ++i) {
            CUpdateInfoListItemUI* row = CUpdateInfoListItemUI::Build(list_);
            if (!row) {
                break;  // no layout: no rows (the trace says why)
            }
            ApplyDpi(row, Dpi());
            // Before the closing spacer.
            layout->insertWidget(layout->count() - 1, row);
            rows_.emplace_back(row);
        }
    }
    for (std::size_t i = 0; i < rows_.size() && i < view.entries.size(); ++i) {
        CUpdateInfoListItemUI* row = rows_[i];
        if (!row) {
            continue;
        }
        const UpdateEntryView& e = view.entries[i];
        const int state = static_cast<int>(e.state);
        row->SetComponentName(FromUtf8(e.name));
        row->SetCurrentText(FromUtf8(e.currentText));
        row->SetLatestText(FromUtf8(e.latestText));
        if (row->GetEntryState() != state) {
            row->SetEntryState(state);
        }
        if (e.state == EntryState::Downloading) {
            row->SetProgress(e.percent);
        }
        row->SetFailureText(FromUtf8(e.failure));
        row->SetNoteText(e.noteKey.empty() ? QString() : text.Text(e.noteKey.c_str()));
        row->ShowTicked(e.ticked);
        row->SetTickEnabled(e.tickEnabled);
    }
}

void CSetWnd::RenderOverall(const UpdateSessionView& view) {
    const CResourceManager& text = CResourceManager::GetInstance();
    const bool checking = view.overall == OverallState::Checking;
    const bool upToDate = view.overall == OverallState::UpToDate;
    QString line;
    if (!view.configProblem.empty()) {
        line = FromUtf8(view.configProblem);
    } else if (!view.serverSet) {
        line = text.Text(kNoServerTextKey);
    } else {
        line = text.Text(OverallStateTextKey(view.overall));
        if (upToDate && !view.lastCheckDate.empty()) {
            line += ' ' + FromUtf8(view.lastCheckDate);
        }
    }
    if (!view.targetsProblem.empty()) {
        line += '\n' + FromUtf8(view.targetsProblem);
    }
    // What an install asks of the user (restart, the package installer) is not only a tip.
    for (const UpdateEntryView& e : view.entries) {
        if (!e.noteKey.empty() && e.noteKey != kNoteNotSelfKey) {
            line += '\n' + FromUtf8(e.name) + ": " + text.Text(e.noteKey.c_str());
        }
    }
    if (status_) {
        status_->setText(line);
    }
    // The ring turns only while a check can really be under way.
    const bool usable = view.serverSet && view.configProblem.empty();
    if (ring_) {
        ring_->setVisible(checking && usable && !view.checkDone);
    }
    if (doneImage_) {
        doneImage_->setVisible(upToDate && usable);
    }
    if (upToDate && usable) {
        main_.SetUpdateBadge(false);  // does nothing once the badge is gone
    }
}

// --- User actions -----------------------------------------------------------------------------

int CSetWnd::RowOf(const QWidget* control) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i] && control && rows_[i]->isAncestorOf(control)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CSetWnd::ShowPage(int page) {
    if (pages_ && page >= 0 && page < pages_->count()) {
        pages_->setCurrentIndex(page);
    }
}

void CSetWnd::Notify(TNotifyUI& msg) {
    if (msg.Is(notify::kWindowInit)) {
        if (!started_) {
            started_ = true;
            session_.Start();
            Render(session_.View());
        }
        return;
    }
    if (msg.Is(notify::kItemSelect) && NameIs(msg, "Language_combox_info")) {
        ChooseLanguage(msg.wParam);
        return;
    }
    if (msg.Is(notify::kSelectChanged) && NameIs(msg, CUpdateInfoListItemUI::kCheckName)) {
        const int row = RowOf(msg.pSender);
        if (row >= 0) {
            session_.SetTicked(row, msg.wParam != 0);
        }
        return;
    }
    if (!msg.Is(notify::kClick)) {
        return;
    }
    if (NameIs(msg, "closebtn") || NameIs(msg, "laterbtn")) {
        RequestClose();
    } else if (HandleWindowButton(msg)) {
        return;
    } else if (NameIs(msg, "set_in_update_wnd_btn")) {
        if (QWidget* hint = FindControl("update_tishi_layout")) {
            hint->hide();
        }
        resize(Scaled(kDesignWidth, Dpi()), Scaled(kDesignHeight, Dpi()));
    } else if (NameIs(msg, "update_fw_and_ap")) {
        ShowPage(1);
    } else if (NameIs(msg, "update_back_btn")) {
        ShowPage(0);
    } else if (NameIs(msg, "update_OK_btn")) {
        if (confirm_) {
            confirm_->setEnabled(false);
        }
        session_.Confirm();
        ShowPage(0);
    }
}

// --- Closing ----------------------------------------------------------------------------------

bool CSetWnd::RequestClose() {
    if (!closing_) {
        // A download or an installer in flight must finish; the window stays and nothing stops.
        if (!session_.CanClose()) {
            return false;
        }
        closing_ = true;
        session_.Stop();
    }
    Finish(0);
    return true;
}

void CSetWnd::ForceClose() {
    if (!closing_) {
        closing_ = true;
        session_.Stop();
    }
    Finish(0);
}

void CSetWnd::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        if (!session_.CanClose()) {
            event->ignore();
            return;
        }
        closing_ = true;
        session_.Stop();
    }
    CDialogBase::closeEvent(event);
}

void CSetWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        RequestClose();
        return;
    }
    CDialogBase::keyPressEvent(event);
}

// --- Opening ----------------------------------------------------------------------------------

void ShowSettings(CMainWnd& main, bool besideMain) {
    QPointer<CSetWnd>& open = OpenWindow();
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    CUpdateDeviceSource devices(main.Manager());
    CSetWnd wnd(main, &devices);
    if (!wnd.Build()) {
        return;
    }
    open = &wnd;
    wnd.SetDpi(ValidDpi(main.Dpi(), "SET_WND DPI SET ERROR"));
    wnd.AttachToOwner();
    if (besideMain) {
        wnd.PlaceBesideMain();
    } else {
        wnd.CentreOnOwner();
    }
    wnd.ShowModal();
}

bool ForwardInstallerReport(int code, int value) {
    QPointer<CSetWnd>& open = OpenWindow();
    if (!open) {
        return false;
    }
    open->Session().InstallerReport(code, value);
    return true;
}

void CloseSettingsForShutDown() {
    if (QPointer<CSetWnd>& open = OpenWindow()) {
        open->ForceClose();
    }
}

}  // namespace q417::ui
