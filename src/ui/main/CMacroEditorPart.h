#pragma once
// The macro editor of a device page: the device's macro library, recording into the selected
// macro and editing its events.
//
// The recorder (the event list) lives here on the UI thread; the library, the event files and
// the profiles belong to the device's command thread, where every file operation runs. Each
// request names the macro identifier it was built for: the command thread refuses it when that
// macro is gone, and an answer for a macro no longer shown is dropped.
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/MacroLibrary.h"
#include "input/MacroRecorder.h"
#include "ui/capture/CDeviceHook.h"
#include "ui/main/IEditorPart.h"

namespace q417 {
class CommandContext;
}

namespace q417::ui {

class CMacroControlUI;

class CMacroEditorPart : public IEditorPart, public ICaptureSink {
public:
    // The items of the event list's context menu, in the order shown.
    static const std::vector<const char*>& MenuItems();
    static constexpr const char* kFileFilter = "Macro Files(*.mac)";

    explicit CMacroEditorPart(EditorPartContext context);
    ~CMacroEditorPart() override;
    CMacroEditorPart(const CMacroEditorPart&) = delete;
    CMacroEditorPart& operator=(const CMacroEditorPart&) = delete;

    void Apply(const DeviceSnapshot& snapshot) override;
    bool Handle(TNotifyUI& msg) override;
    void SetShown(bool shown) override;
    void SetBusy(bool busy) override;

    void OnCaptureKey(CaptureMode mode, std::uint32_t message,
                      const KeyboardHookRecord& record) override;
    void OnCaptureMouse(CaptureMode mode, std::uint32_t message,
                        const MouseHookRecord& record) override;
    void OnCaptureEnded(CaptureMode mode) override;

    CMacroControlUI* Control() const;
    const MacroRecorder& Recorder() const { return recorder_; }
    // The library as last read on the device's thread, and the macro shown.
    const std::vector<MacroLibraryEntry>& Library() const { return library_; }
    int SelectedMacro() const;
    const std::string& SelectedId() const { return selectedId_; }
    bool Recording() const { return recorder_.Recording(); }
    // The shown macro's events have arrived from its file.
    bool EventsLoaded() const { return eventsLoaded_; }
    // Requests sent to the device's thread and not answered yet.
    int PendingRequests() const { return inFlight_; }
    // The open row menu (null when none).
    QMenu* RowMenu() const { return menu_; }
    // Runs a row-menu item by name; false for a name that is not one.
    bool RunMenuItem(const QString& name);
    // Saves the rows shown as the events of macro `id` (normally the one shown).
    void SubmitSave(const std::string& id);

    // What a library request answers (built on the device's thread).
    struct LibraryReply {
        MacroResult result = MacroResult::Done;
        bool refused = false;  // the macro the request was built for is gone
        std::vector<MacroLibraryEntry> entries;
        std::string selectId;  // the macro to show afterwards
        std::string name;      // the name an add, import or rename stored
        MacroFileCheck check = MacroFileCheck::Ok;
    };
    struct EventsReply {
        MacroResult result = MacroResult::Done;
        bool refused = false;
        std::string id;
        std::vector<MacroEvent> events;
    };

private:
    using LibraryOp = std::function<LibraryReply(CMacroLibrary&, CTavrenixUSBDevice&)>;

    // ---- library (CMacroEditorPart.cpp) ----
    void FindControls();
    void ConnectControl();
    bool SubmitLibrary(LibraryOp op, bool changes, std::function<void(LibraryReply)> done);
    void LoadLibrary();
    void ShowLibrary(const LibraryReply& reply);
    void ChooseMacro(int row);
    void LoadEvents();
    void AddMacro();
    void DeleteMacro();
    void CommitName();
    void ImportMacro();
    void ExportMacro();
    void SaveMacro();
    void UpdateEnabled();
    void ShowFailure(const char* textKey, const QString& why);
    bool CurrentProfileUses(int index) const;

    // ---- recording and rows (CMacroEditorRecording.cpp) ----
    void StartCapture(CaptureMode mode, TimingRule rule);
    void StopCapture();
    void EndCapture();
    void ShowRowMenu(const QPoint& globalPos);
    void InsertMove(int variant);
    void AfterInsert(std::size_t before);
    void RowOperation(bool (MacroRecorder::*op)());
    void CommitDelay(int row, const QString& text);
    void ShowChange(std::size_t before, std::optional<std::size_t> selectedBefore);
    bool CommitPending();

    EditorPartContext context_;
    QPointer<CMacroControlUI> control_;
    // The context of every connection to the control: they end with the part.
    std::unique_ptr<QObject> connections_ = std::make_unique<QObject>();
    QPointer<QLineEdit> nameEdit_;
    QPointer<QMenu> menu_;
    MacroRecorder recorder_;
    std::vector<MacroLibraryEntry> library_;
    std::string selectedId_;
    std::vector<std::string> shownNames_;   // the device's name list as the last snapshot had it
    std::vector<KeyAssignmentEntry> keys_;  // the current profile's keys, same snapshot
    std::uint64_t loadGeneration_ = 0;
    int inFlight_ = 0;
    bool shown_ = false;
    bool busy_ = false;
    bool libraryLoaded_ = false;
    // The rows are the shown macro's events (its file was read): only then may they be saved.
    bool eventsLoaded_ = false;
    bool endingCapture_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace q417::ui
