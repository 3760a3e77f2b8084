#pragma once
// The mouse's recoil editor: four guns (each with a picture of its 30 shots), the shot options,
// the selected shot's horizontal and vertical moves and pause, and the file and mouse actions.
// It only shows what it is told and reads back what was typed; the page's recoil part owns the
// selection and the files. Values set from code raise no notification.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QWidget>
#include <array>

#include "input/RecoilSequence.h"
#include "ui/controls/CDeferredContentUI.h"

namespace q417::ui {

// The shots of one gun as the pointer travels them: each shot's moves added to the previous
// ones, drawn as a spray pattern from the top, the selected shot highlighted.
class CRecoilPatternView : public QWidget {
    Q_OBJECT
public:
    using Shots = std::array<RecoilShot, kRecoilShotCount>;

    explicit CRecoilPatternView(QWidget* parent = nullptr);

    void SetShots(const Shots& shots);
    const Shots& GetShots() const { return shots_; }
    // -1: none highlighted.
    void SetSelectedShot(int shot);
    int SelectedShot() const { return selected_; }
    // False until shots were set: the view then draws only its frame.
    bool HasShots() const { return hasShots_; }

    // The pointer's position after each shot, relative to where the burst starts (x to the
    // right, y down).
    static std::array<QPointF, kRecoilShotCount> Path(const Shots& shots);

    QSize sizeHint() const override { return {280, 280}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shots shots_{};
    int selected_ = -1;
    bool hasShots_ = false;
};

class CShootControlUI : public CDeferredContentUI {
    Q_OBJECT
public:
    static constexpr const char* kLayout = "XML\\CustomControlXML\\ShootControl.xml";

    explicit CShootControlUI(QWidget* parent = nullptr);

    // Checks "shoot_gun_op_" + gun, unchecks the others and shows the gun's picture page.
    void ShowGun(int gun);
    // Checks "bullet_op_" + shot, unchecks the others, shows shot + 1 in "bullet_select_index"
    // and highlights the shot in every picture.
    void ShowShotSelection(int shot);
    // The shot's values in the edits and the direction checks (with their texts).
    void ShowShot(const RecoilShot& shot);
    // The picture of a gun.
    void ShowPattern(int gun, const CRecoilPatternView::Shots& shots);
    // The texts of the direction checks from their states.
    void ShowDirectionX();
    void ShowDirectionY();
    // What the edits and checks hold, as it is stored (out-of-range numbers clamped).
    RecoilShot EditedShot() const;

    QAbstractButton* GunOption(int gun) const;
    QAbstractButton* ShotOption(int shot) const;
    QAbstractButton* XCheck() const { return xCheck_; }
    QAbstractButton* YCheck() const { return yCheck_; }
    QLineEdit* XEdit() const { return xEdit_; }
    QLineEdit* YEdit() const { return yEdit_; }
    QLineEdit* DelayEdit() const { return delayEdit_; }
    QLabel* IndexLabel() const { return index_; }
    QStackedWidget* Pictures() const { return pictures_; }
    CRecoilPatternView* Pattern(int gun) const;
    // True when the control is one of the editor's own (or the editor itself).
    bool Holds(const QWidget* control) const;

protected:
    void BuildContent() override;

private:
    QPointer<QWidget> content_;
    std::array<QPointer<QAbstractButton>, kRecoilGunCount> guns_{};
    std::array<QPointer<QAbstractButton>, kRecoilShotCount> shots_{};
    std::array<QPointer<CRecoilPatternView>, kRecoilGunCount> patterns_{};
    QPointer<QStackedWidget> pictures_;
    QPointer<QLabel> index_;
    QPointer<QAbstractButton> xCheck_;
    QPointer<QAbstractButton> yCheck_;
    QPointer<QLineEdit> xEdit_;
    QPointer<QLineEdit> yEdit_;
    QPointer<QLineEdit> delayEdit_;
};

}  // namespace q417::ui
