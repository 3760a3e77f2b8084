#pragma once
// One row of the settings window's update list: the component's name with its tick box, its
// current and latest version, the state's wording, the download progress and the done mark.
// The content comes from the skin's "device_Update_list_item" layout; the settings window keeps
// one row per update entry and drives it through the operations below.
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace q417::ui {

class CUpdateInfoListItemUI : public QWidget {
    Q_OBJECT
public:
    explicit CUpdateInfoListItemUI(QWidget* parent = nullptr);

    // Builds a row from the skin's layout at the fixed row height; null when the layout is
    // missing or its root is not a row.
    static CUpdateInfoListItemUI* Build(QWidget* parent);

    // The entry state (0 no update ... 8 failed; -1 before the first) and what it shows: the
    // state's wording, greyed in 0, progress in 4, the done mark in 7.
    void SetEntryState(int state);
    int GetEntryState() const { return state_; }
    // The wording of a language key in "update_status_text" (it follows a language switch).
    void SetStatusText(const QString& key);
    // Progress bar and percent text; showing or hiding starts again at 0.
    void ShowProgress(bool visible);
    void SetProgress(int percent);
    int GetProgress() const { return percent_; }
    void ShowDone(bool visible);
    // Why the entry failed (state 8): shown as the status text's tool tip; empty clears it.
    void SetFailureText(const QString& text);
    // What the row's state asks of the user; the status's tip while there is no failure.
    void SetNoteText(const QString& text);

    // The component's name, shown as plain text whatever characters it holds.
    void SetComponentName(const QString& text);
    QString GetComponentName() const { return name_; }
    // Ticks the box; the window hears "selectchanged" from "check_name_select".
    void SetTicked(bool on);
    bool IsTicked() const;
    // Shows the box ticked or not without notifying anyone (the owner already knows).
    void ShowTicked(bool on);
    void SetTickEnabled(bool on);
    bool IsTickEnabled() const;

    void SetCurrentText(const QString& text);
    // Shown only when not empty.
    void SetLatestText(const QString& text);
    QString GetLatestText() const { return latest_; }

    // The state's language key ("LessUpdateText" ...); empty for an unknown state.
    static const char* StateTextKey(int state);

    static constexpr int kRowHeight = 40;
    static constexpr const char* kCheckName = "check_name_select";
    static constexpr const char* kStatusTextName = "update_status_text";
    static constexpr const char* kStatusIngName = "update_status_ing";
    static constexpr const char* kProgressValueName = "update_progress_value";
    static constexpr const char* kStatusOkName = "update_status_ok";
    static constexpr const char* kLatestName = "updateRev";
    static constexpr const char* kCurrentName = "OldRev";

private:
    QAbstractButton* Check() const;
    QLabel* Label(const char* name, QPointer<QLabel>& cache) const;
    QProgressBar* Progress() const;

    int state_ = -1;
    int percent_ = 0;
    QString name_;
    QString latest_;
    QString failure_;
    QString note_;

    // Looked up on first use; a missing child makes its operations do nothing.
    mutable QPointer<QAbstractButton> check_;
    mutable QPointer<QLabel> status_;
    mutable QPointer<QLabel> value_;
    mutable QPointer<QLabel> done_;
    mutable QPointer<QLabel> latestLabel_;
    mutable QPointer<QLabel> currentLabel_;
    mutable QPointer<QProgressBar> progress_;
};

}  // namespace q417::ui
