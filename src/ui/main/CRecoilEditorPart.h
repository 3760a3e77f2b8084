#pragma once
// The recoil editor of the mouse page: the four guns' working files in the device folder, edited
// shot by shot in CShootControlUI, and the write of all four to the mouse. The part keeps the
// selection (gun, shot); every read and write of the files runs on the mouse's command thread and
// carries the gun and shot it was made for, and a result for a gun or shot no longer shown is
// dropped. Typed values are stored before anything changes the selection, saves or writes, and a
// direction change is stored at once.
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "input/RecoilGuns.h"
#include "ui/main/IEditorPart.h"

namespace q417 {
class CTavrenixMouseDevice;
}

namespace q417::ui {

class CShootControlUI;

class CRecoilEditorPart : public IEditorPart {
public:
    explicit CRecoilEditorPart(EditorPartContext context);
    ~CRecoilEditorPart() override;
    void Apply(const DeviceSnapshot& snapshot) override;
    bool Handle(TNotifyUI& msg) override;
    void SetShown(bool shown) override;
    void SetBusy(bool busy) override;

    int SelectedGun() const { return gun_; }
    int SelectedShot() const { return shot_; }
    CShootControlUI* Control() const;
    // Requests sent to the mouse's thread whose results have not come back (tests).
    int InFlight() const { return inFlight_; }

    // One gun's shots as read on the device's thread, for the gun and shot asked for.
    struct GunRead {
        int gun = 0;
        int shot = 0;
        bool readable = false;  // the working file was read
        std::array<RecoilShot, kRecoilShotCount> shots{};
    };

private:
    // The first time the part is shown: working files made from the factory copies where
    // needed, then gun 0, shot 0.
    void Prepare();
    void SelectGun(int gun);
    void SelectBullet(int shot);
    // Reads the selected gun and shows the selected shot.
    void Load();
    // Stores what the edits hold into the shot they show, when it was changed since shown.
    void CommitPending();
    void SaveShown();
    void ResetGun();
    void ImportGun();
    void ExportGun();
    void WriteToMouse();
    // Shows a read: the picture when its gun is still selected, the edits when its shot is
    // still selected too (and, when keepTyping, nothing was typed since typedAt).
    void TakeRead(const GunRead& read, bool showShot, unsigned typedAt);
    void ReportFileResult(RecoilFileResult result, const char* textKey);
    // Reset and import: the selected gun's working file replaced on the mouse's thread, then
    // shown again.
    void ReplaceGun(std::function<RecoilFileResult(RecoilGuns&)> replace, const char* failedKey);
    void Ask(const char* key);
    void ShowText(const QString& text);
    // Submits op (run on the mouse's thread with its recoil model) and calls done with its
    // result on the UI loop while the part lives. False when nothing was submitted.
    template <class Op, class Done>
    bool Run(Op op, Done done);

    EditorPartContext context_;
    std::shared_ptr<CTavrenixMouseDevice> mouse_;
    QPointer<CShootControlUI> control_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int gun_ = 0;
    int shot_ = 0;
    // The gun and shot the edits show (-1: none yet); typed values belong to them.
    int shownGun_ = -1;
    int shownShot_ = -1;
    bool dirty_ = false;  // the edits were typed into since they were shown or stored
    unsigned typed_ = 0;  // counts typing, so a late result never overwrites newer text
    bool prepared_ = false;
    bool shown_ = false;
    bool busy_ = false;
    bool writing_ = false;
    int inFlight_ = 0;
};

}  // namespace q417::ui
