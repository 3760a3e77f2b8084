#pragma once
// The settings window: the language choice and the update area (the list of updatable
// components with their versions and states, the buttons that start the downloads and the
// installation, the overall status). The update work itself is the session's; the window
// renders every view the session publishes and hands the user's choices back to it.
#include <QPointer>
#include <QString>
#include <vector>

#include "online/CUpdateSession.h"
#include "ui/dialogs/CDialogBase.h"

class QComboBox;
class QLabel;
class QStackedWidget;

namespace q417::ui {

class CMainWnd;
class CCircleProgressUI;
class CUpdateInfoListItemUI;

class CSetWnd : public CDialogBase {
    Q_OBJECT
public:
    // devices (may be null: the application only) must outlive the window.
    CSetWnd(CMainWnd& main, IUpdateDevices* devices, UpdateSessionOptions options = {});
    ~CSetWnd() override;

    // Builds the layout at the design size and fills the language list; false when the skin
    // lacks it.
    bool Build();
    // Beside the main window: its right edge less the window's width and 30 scaled pixels, 60
    // scaled pixels below its top.
    void PlaceBesideMain();

    // The one closing rule of every path (buttons, Escape, the window manager): refused while an
    // entry downloads or installs; otherwise the session stops and the window closes.
    bool RequestClose();
    // The program ends: the session stops (a transfer is cut) and the window closes.
    void ForceClose();
    // The close went through (the session is stopped).
    bool CloseAccepted() const { return closing_; }

    int RowCount() const { return static_cast<int>(rows_.size()); }
    CUpdateInfoListItemUI* Row(int index) const;
    CUpdateSession& Session() { return session_; }
    const UpdateSessionView& LastView() const { return view_; }
    // The overall status line as shown.
    QString StatusText() const;

    void Notify(TNotifyUI& msg) override;

    static constexpr int kDesignWidth = 630;
    static constexpr int kDesignHeight = 500;

protected:
    void InitWindow() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Render(const UpdateSessionView& view);
    void RenderRows(const UpdateSessionView& view);
    void RenderOverall(const UpdateSessionView& view);
    void FillLanguages();
    void ChooseLanguage(int index);
    void ShowPage(int page);
    int RowOf(const QWidget* control) const;

    CMainWnd& main_;
    CUpdateSession session_;
    UpdateSessionView view_;
    bool started_ = false;
    bool closing_ = false;
    std::vector<QPointer<CUpdateInfoListItemUI>> rows_;
    QPointer<QWidget> list_;
    QPointer<QComboBox> languages_;
    QPointer<QLabel> status_;
    QPointer<CCircleProgressUI> ring_;
    QPointer<QWidget> doneImage_;
    QPointer<QWidget> confirm_;
    QPointer<QStackedWidget> pages_;
};

// Opens the settings window, modal: beside the main window ("setbtn") or centred on it (the tray
// menu). While one is open it is raised instead.
void ShowSettings(CMainWnd& main, bool besideMain);
// The program ends: an open settings window stops its session and closes, whatever it runs.
void CloseSettingsForShutDown();
// An installer's report for the open settings window's update session; false when none is open.
bool ForwardInstallerReport(int code, int value);

}  // namespace q417::ui
