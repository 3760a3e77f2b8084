#include "ui/main/CRecoilEditorPart.h"

#include <QAbstractButton>
#include <QFile>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "devices/CTavrenixMouseDevice.h"
#include "platform/Trace.h"
#include "transport/CommandResult.h"
#include "ui/controls/CShootControlUI.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/IndexedName.h"

namespace q417::ui {

namespace {

const QString kShootFilter = QStringLiteral("Shoot Files(*.shoot)");

using GunRead = CRecoilEditorPart::GunRead;

// The working files live in the device folder, which the device knows once it has met its
// profile; without it there is nowhere to read or write.
bool PointAtDeviceFolder(CTavrenixMouseDevice& mouse) {
    mouse.SetProfilePaths();
    return !mouse.Recoil().DeviceFolder().empty();
}

GunRead ReadGun(const RecoilGuns& guns, int gun, int shot) {
    GunRead read;
    read.gun = gun;
    read.shot = shot;
    if (std::optional<ShootFile> file = ReadShootFile(guns.WorkingPath(gun))) {
        const Json::Value& events = std::as_const(file->document)["Events"];
        for (int s = 0; s < kRecoilShotCount; ++s) {
            read.shots[static_cast<std::size_t>(s)] = ShotFromEvents(events, s);
        }
        read.readable = true;
    }
    return read;
}

struct SaveOutcome {
    bool saved = false;
    GunRead read;
};

struct FileOutcome {
    RecoilFileResult result = RecoilFileResult::Ok;
    GunRead read;
};

struct WriteOutcome {
    int result = kResultNoReply;
    bool open = false;  // the mouse's channel was still open afterwards
};

}  // namespace

CRecoilEditorPart::CRecoilEditorPart(EditorPartContext context)
    : context_(std::move(context)),
      mouse_(std::dynamic_pointer_cast<CTavrenixMouseDevice>(context_.device)) {
    if (context_.page && context_.kind == KeyDeviceKind::Mouse) {
        control_ = context_.page->findChild<CShootControlUI*>(QStringLiteral("ShootControlItem"));
    }
    if (control_) {
        control_->EnsureContent();
        control_->ShowGun(gun_);
        control_->ShowShotSelection(shot_);
    }
}

// Nothing is submitted from here: the page may go with the window, after its loop.
CRecoilEditorPart::~CRecoilEditorPart() = default;

CShootControlUI* CRecoilEditorPart::Control() const {
    return control_;
}

void CRecoilEditorPart::Apply(const DeviceSnapshot& /*snapshot*/) {
    // The files are the editor's truth, not the snapshot; a first showing that found no device
    // folder yet is retried once the mouse has reported its state.
    if (shown_ && !prepared_) {
        Prepare();
    }
}

template <class Op, class Done>
bool CRecoilEditorPart::Run(Op op, Done done) {
    if (!mouse_ || context_.loop == nullptr) {
        return false;
    }
    // The job runs on the mouse's own thread, which the mouse stops before it goes away: a raw
    // pointer, so the queue never holds the last reference to its own device.
    CTavrenixMouseDevice* mouse = mouse_.get();
    std::weak_ptr<bool> alive = alive_;
    ++inFlight_;
    const bool queued = mouse_->Commands().Submit(
        [mouse, op = std::move(op)](CommandContext&) {
            using R = decltype(op(*mouse));
            return PointAtDeviceFolder(*mouse) ? std::optional<R>(op(*mouse)) : std::nullopt;
        },
        *context_.loop,
        [this, alive, done = std::move(done)](auto result) {
            if (!alive.lock()) {
                return;
            }
            --inFlight_;
            // Not run (the mouse is stopping) or no device folder: both as nothing done.
            done(result && *result ? std::move(*result) : std::nullopt);
        });
    if (!queued) {
        --inFlight_;
    }
    return queued;
}

// --- Showing and selection ---------------------------------------------------------------------

void CRecoilEditorPart::SetShown(bool shown) {
    shown_ = shown;
    if (control_) {
        control_->setVisible(shown);
    }
    if (!shown) {
        CommitPending();
    } else if (!prepared_) {
        Prepare();
    }
}

void CRecoilEditorPart::SetBusy(bool busy) {
    if (busy) {
        // Disabling moves the focus out of an edit while the page takes no notifications.
        CommitPending();
    }
    busy_ = busy;
    if (control_) {
        control_->setEnabled(!busy);
    }
}

void CRecoilEditorPart::Prepare() {
    if (!control_ || !mouse_) {
        return;
    }
    prepared_ = true;
    const bool queued =
        Run([](CTavrenixMouseDevice& mouse) { return mouse.Recoil().PrepareGuns(); },
            [this](std::optional<int> usable) {
                if (!usable) {
                    prepared_ = false;  // no device folder yet: next time
                } else if (*usable < kRecoilGunCount) {
                    Trace("recoil editor: " + std::to_string(*usable) +
                          " of 4 guns have a usable sequence file");
                }
            });
    if (!queued) {
        prepared_ = false;
        return;
    }
    SelectGun(0);
    SelectBullet(0);
}

void CRecoilEditorPart::SelectGun(int gun) {
    gun_ = std::clamp(gun, 0, kRecoilGunCount - 1);
    if (control_) {
        control_->ShowGun(gun_);
    }
}

void CRecoilEditorPart::SelectBullet(int shot) {
    shot_ = std::clamp(shot, 0, kRecoilShotCount - 1);
    if (control_) {
        control_->ShowShotSelection(shot_);
    }
    Load();
}

void CRecoilEditorPart::Load() {
    const int gun = gun_;
    const int shot = shot_;
    Run([gun, shot](CTavrenixMouseDevice& mouse) { return ReadGun(mouse.Recoil(), gun, shot); },
        [this](std::optional<GunRead> read) {
            if (read) {
                TakeRead(*read, true, typed_);
            }
        });
}

void CRecoilEditorPart::TakeRead(const GunRead& read, bool showShot, unsigned typedAt) {
    if (!control_ || read.gun != gun_) {
        return;  // made for a gun no longer shown
    }
    control_->ShowPattern(read.gun, read.shots);
    if (!showShot || read.shot != shot_ || typedAt != typed_) {
        return;  // another shot is shown, or newer text was typed since
    }
    control_->ShowShot(read.shots[static_cast<std::size_t>(read.shot)]);
    shownGun_ = read.gun;
    shownShot_ = read.shot;
    dirty_ = false;
}

// --- Storing a shot ----------------------------------------------------------------------------

void CRecoilEditorPart::CommitPending() {
    if (dirty_) {
        SaveShown();
    }
}

void CRecoilEditorPart::SaveShown() {
    // Text typed before the selected shot arrived belongs to no shot; it is not stored.
    if (!control_ || shownGun_ != gun_ || shownShot_ != shot_) {
        return;
    }
    const RecoilShot value = control_->EditedShot();
    const int gun = shownGun_;
    const int shot = shownShot_;
    const unsigned typedAt = typed_;
    dirty_ = false;
    Run(
        [gun, shot, value](CTavrenixMouseDevice& mouse) {
            SaveOutcome out;
            out.saved = mouse.Recoil().SaveBullet(gun, shot, value);
            out.read = ReadGun(mouse.Recoil(), gun, shot);
            return out;
        },
        [this, gun, shot, typedAt](std::optional<SaveOutcome> out) {
            if (!out || !out->saved) {
                ShowText(Tr("shoot_save_failed_text"));
                if (gun == shownGun_ && shot == shownShot_ && typedAt == typed_) {
                    dirty_ = true;  // what the edits show is not stored: try again
                }
                return;
            }
            // The stored values (out-of-range numbers clamped) replace what was typed.
            TakeRead(out->read, true, typedAt);
        });
}

// --- Whole files and the mouse -----------------------------------------------------------------

void CRecoilEditorPart::ResetGun() {
    CommitPending();
    ReplaceGun([](RecoilGuns& guns) { return guns.ResetGun(guns.SelectedGun()); },
               "shoot_reset_failed_text");
}

void CRecoilEditorPart::ImportGun() {
    CommitPending();
    const EditorServices* services = context_.services;
    if (!services || !services->openFile) {
        return;
    }
    const QString chosen = services->openFile(kShootFilter);
    if (chosen.isEmpty()) {
        return;
    }
    // Local file names are bytes: the dialog's text in the file system's own encoding.
    const std::string path = QFile::encodeName(chosen).toStdString();
    ReplaceGun([path](RecoilGuns& guns) { return guns.ImportGun(path); },
               "shoot_import_failed_text");
}

void CRecoilEditorPart::ReplaceGun(std::function<RecoilFileResult(RecoilGuns&)> replace,
                                   const char* failedKey) {
    const int gun = gun_;
    const int shot = shot_;
    Run(
        [gun, shot, replace = std::move(replace)](CTavrenixMouseDevice& mouse) {
            FileOutcome out;
            mouse.Recoil().SelectGun(gun);
            out.result = replace(mouse.Recoil());
            out.read = ReadGun(mouse.Recoil(), gun, shot);
            return out;
        },
        [this, failedKey](std::optional<FileOutcome> out) {
            if (!out) {
                ShowText(Tr("shoot_file_failed_text").arg(Tr("shoot_no_folder_text")));
                return;
            }
            ReportFileResult(out->result, failedKey);
            TakeRead(out->read, true, typed_);
        });
}

void CRecoilEditorPart::ExportGun() {
    CommitPending();
    const EditorServices* services = context_.services;
    if (!services || !services->saveFile) {
        return;
    }
    const QString chosen = services->saveFile(kShootFilter);
    if (chosen.isEmpty()) {
        return;
    }
    const std::string path = QFile::encodeName(chosen).toStdString();
    const int gun = gun_;
    Run(
        [gun, path](CTavrenixMouseDevice& mouse) {
            mouse.Recoil().SelectGun(gun);
            return mouse.Recoil().ExportGun(path);
        },
        [this](std::optional<RecoilFileResult> result) {
            if (!result) {
                ShowText(Tr("shoot_file_failed_text").arg(Tr("shoot_no_folder_text")));
                return;
            }
            ReportFileResult(*result, "shoot_export_failed_text");
        });
}

void CRecoilEditorPart::WriteToMouse() {
    CommitPending();
    if (writing_) {
        return;
    }
    ChunkProgress progress = context_.makeProgress ? context_.makeProgress() : ChunkProgress{};
    writing_ = true;
    if (context_.setBusy) {
        context_.setBusy(true);
    }
    auto finish = [this] {
        writing_ = false;
        if (context_.setBusy) {
            context_.setBusy(false);
        }
    };
    const bool queued = Run(
        [progress](CTavrenixMouseDevice& mouse) {
            // The page's ring follows the blocks. The window keeps that ring on the device for
            // all its long writes, so it is left in place afterwards rather than cleared.
            mouse.SetTransferProgress(progress);
            WriteOutcome out;
            out.result = mouse.WriteRecoil();
            out.open = mouse.CommandChannel().IsOpen() != 0;
            return out;
        },
        [this, finish](std::optional<WriteOutcome> out) {
            finish();
            if (out && out->result == kResultOk) {
                return;  // the ring closing is the news
            }
            // Not reached, cut by the mouse going away, or the mouse gone during the write.
            if (!out || !out->open || out->result == kResultNoReply || out->result == kResultCut) {
                Ask("message_text_7");
                return;
            }
            const std::string_view why = CommandResultText(out->result);
            ShowText(Tr("shoot_write_failed_text")
                         .arg(QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size()))));
        });
    if (!queued) {
        finish();
        Ask("message_text_7");
    }
}

void CRecoilEditorPart::ReportFileResult(RecoilFileResult result, const char* textKey) {
    if (result == RecoilFileResult::Ok || result == RecoilFileResult::NoPath) {
        return;
    }
    ShowText(Tr(textKey).arg(QString::fromUtf8(RecoilFileResultText(result))));
}

void CRecoilEditorPart::Ask(const char* key) {
    if (context_.services && context_.services->ask) {
        context_.services->ask(QString::fromLatin1(key), false);
    }
}

void CRecoilEditorPart::ShowText(const QString& text) {
    if (context_.services && context_.services->showText) {
        context_.services->showText(text);
    }
}

// --- Notifications -----------------------------------------------------------------------------

bool CRecoilEditorPart::Handle(TNotifyUI& msg) {
    if (!control_ || !control_->Holds(msg.pSender)) {
        return false;
    }
    if (busy_ || writing_) {
        return true;
    }
    const QString name = msg.SenderName();
    const IndexedName indexed = SplitIndexedName(name);
    const bool select = msg.Is(notify::kSelectChanged);
    const bool click = msg.Is(notify::kClick);

    if (indexed.prefix == QLatin1String("shoot_gun_op_") && indexed.index < kRecoilGunCount) {
        if (select && msg.wParam == 0) {
            control_->ShowGun(gun_);  // the chosen gun stays chosen
        } else if (select) {
            CommitPending();
            SelectGun(indexed.index);
            Load();
        }
        return true;
    }
    if (indexed.prefix == QLatin1String("bullet_op_") && indexed.index < kRecoilShotCount) {
        if (select && msg.wParam == 0) {
            control_->ShowShotSelection(shot_);
        } else if (select) {
            CommitPending();
            SelectBullet(indexed.index);
        }
        return true;
    }
    if (name == QLatin1String("bullet_x_check") || name == QLatin1String("bullet_y_check")) {
        if (select) {
            if (name == QLatin1String("bullet_x_check")) {
                control_->ShowDirectionX();
            } else {
                control_->ShowDirectionY();
            }
            // A direction is a value of the shot like the typed ones: stored at once.
            SaveShown();
        }
        return true;
    }
    if (name == QLatin1String("bullet_x_eidt") || name == QLatin1String("bullet_y_eidt") ||
        name == QLatin1String("bullet_delay_eidt")) {
        if (msg.Is(notify::kTextChanged)) {
            dirty_ = true;
            ++typed_;
        } else if (msg.Is(notify::kKillFocus) || msg.Is(notify::kReturn)) {
            CommitPending();
        }
        return true;
    }
    if (!click) {
        return true;
    }
    if (name == QLatin1String("bullet_selected_prev")) {
        CommitPending();
        SelectBullet(shot_ - 1);
    } else if (name == QLatin1String("bullet_selected_next")) {
        CommitPending();
        SelectBullet(shot_ + 1);
    } else if (name == QLatin1String("shootdate_reset_btn")) {
        ResetGun();
    } else if (name == QLatin1String("shootdate_import_btn")) {
        ImportGun();
    } else if (name == QLatin1String("shootdate_export_btn")) {
        ExportGun();
    } else if (name == QLatin1String("shootdate_save_btn")) {
        WriteToMouse();
    }
    return true;
}

}  // namespace q417::ui
