/*
 * Draws each gun's recoil pattern and drives the recoil editor's controls. CRecoilPatternView adds
 * up each shot's signed moves into a path, fits that path's bounding box (never smaller than 40
 * units a side) into the view's inner area with one scale, and draws a cross through the start,
 * the path and a dot per shot, with the selected shot on top. CShootControlUI builds its layout in
 * BuildContent, finds its children by object name and adds one pattern view to each picture page.
 * The Show methods then set controls without notifications, and EditedShot reads them back through
 * ParseShotEdits.
 */
#include "ui/controls/CShootControlUI.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <algorithm>

#include "platform/Trace.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/Silent.h"

namespace q417::ui {

namespace {

// The skin's palette (style.qss).
const QColor kPanel(0x17, 0x1a, 0x20);
const QColor kLine(0x2c, 0x32, 0x3c);
const QColor kMuted(0x9a, 0xa4, 0xb2);
const QColor kAccent(0x1f, 0xd1, 0xe6);
const QColor kShot(0xe6, 0xea, 0xf0);

// A pattern whose moves are all tiny is not blown up to fill the view.
constexpr double kMinExtent = 40.0;
constexpr double kMargin = 18.0;

// Besides the current translation, the key is kept on the button as its "textid" property.
void SetTextKey(QAbstractButton* button, const char* key) {
    if (button) {
        button->setProperty("textid", QString::fromLatin1(key));
        button->setText(CResourceManager::GetInstance().Text(QString::fromLatin1(key)));
    }
}

}  // namespace

// --- Picture ------------------------------------------------------------------------------------

CRecoilPatternView::CRecoilPatternView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(160, 160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CRecoilPatternView::SetShots(const Shots& shots) {
    // The first call always stores and repaints, even when the shots equal the zero-filled
    // defaults; later calls with equal shots skip the repaint.
    if (hasShots_ && shots == shots_) {
        return;
    }
    shots_ = shots;
    hasShots_ = true;
    update();
}

void CRecoilPatternView::SetSelectedShot(int shot) {
    // Any index outside 0 to kRecoilShotCount - 1 becomes -1, so both -5 and kRecoilShotCount
    // clear the highlight.
    shot = shot >= 0 && shot < kRecoilShotCount ? shot : -1;
    if (shot != selected_) {
        selected_ = shot;
        update();
    }
}

std::array<QPointF, kRecoilShotCount> CRecoilPatternView::Path(const Shots& shots) {
    std::array<QPointF, kRecoilShotCount> path{};
    QPointF at(0, 0);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const RecoilShot& s = shots[i];
        // left and up negate the magnitudes, so x grows to the right and y downwards; for example
        // (3 right, 5 up) then (2 left, 4 down) gives (3, -5) and then (1, -1).
        at += QPointF(s.left ? -double(s.x) : double(s.x), s.up ? -double(s.y) : double(s.y));
        path[i] = at;
    }
    return path;
}

void CRecoilPatternView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    p.fillRect(rect(), kPanel);
    if (area.width() <= 0 || area.height() <= 0) {
        return;
    }
    const std::array<QPointF, kRecoilShotCount> path = Path(shots_);
    // The bounds start at 0, so the start point stays inside the fitted box even when every shot
    // lies on one side of it.
    double left = 0, right = 0, top = 0, bottom = 0;
    for (const QPointF& pt : path) {
        left = std::min(left, pt.x());
        right = std::max(right, pt.x());
        top = std::min(top, pt.y());
        bottom = std::max(bottom, pt.y());
    }
    // One scale for both axes, so the picture keeps the pattern's shape.
    const double width = std::max(right - left, kMinExtent);
    const double height = std::max(bottom - top, kMinExtent);
    // For example, a 280 by 280 view leaves a 244 by 244 area; a pattern 10 wide and 100 high is
    // treated as 40 by 100, so the scale is min(6.1, 2.44) = 2.44.
    const double scale = std::min(area.width() / width, area.height() / height);
    // The box's centre is mapped to the area's centre, so the pattern is centred rather than
    // anchored at the start point.
    const QPointF centre((left + right) / 2, (top + bottom) / 2);
    const QPointF middle = area.center();
    auto map = [&](const QPointF& pt) { return middle + (pt - centre) * scale; };

    // The aim point the burst starts from.
    const QPointF origin = map(QPointF(0, 0));
    p.setPen(QPen(kLine, 1));
    p.drawLine(QPointF(area.left(), origin.y()), QPointF(area.right(), origin.y()));
    p.drawLine(QPointF(origin.x(), area.top()), QPointF(origin.x(), area.bottom()));
    // Until shots are set only the panel and the cross are drawn.
    if (!hasShots_) {
        return;
    }
    QPainterPath line(origin);
    for (const QPointF& pt : path) {
        line.lineTo(map(pt));
    }
    p.setPen(QPen(kMuted, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kRecoilShotCount; ++i) {
        if (i != selected_) {
            p.setBrush(kShot);
            p.drawEllipse(map(path[static_cast<std::size_t>(i)]), 3.0, 3.0);
        }
    }
    // The selected shot is drawn after the others so that its larger dot and ring are never
    // covered.
    if (selected_ >= 0) {
        const QPointF at = map(path[static_cast<std::size_t>(selected_)]);
        p.setBrush(kAccent);
        p.drawEllipse(at, 5.0, 5.0);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kAccent, 1.5));
        p.drawEllipse(at, 9.0, 9.0);
    }
}

// --- Editor -------------------------------------------------------------------------------------

CShootControlUI::CShootControlUI(QWidget* parent) : CDeferredContentUI(parent) {}

void CShootControlUI::BuildContent() {
    content_ = CUiLoader::Build(kLayout, this);
    // With no layout every child pointer stays null; the other methods check each pointer before
    // use.
    if (!content_) {
        Trace("recoil editor: layout missing");
        return;
    }
    layout()->addWidget(content_);
    CResourceManager::GetInstance().ReloadText(content_);
    for (int n = 0; n < kRecoilGunCount; ++n) {
        guns_[static_cast<std::size_t>(n)] =
            content_->findChild<QAbstractButton*>(QStringLiteral("shoot_gun_op_%1").arg(n));
    }
    for (int b = 0; b < kRecoilShotCount; ++b) {
        shots_[static_cast<std::size_t>(b)] =
            content_->findChild<QAbstractButton*>(QStringLiteral("bullet_op_%1").arg(b));
    }
    pictures_ = content_->findChild<QStackedWidget*>("shoot_image_display_switch");
    index_ = content_->findChild<QLabel*>("bullet_select_index");
    xCheck_ = content_->findChild<QAbstractButton*>("bullet_x_check");
    yCheck_ = content_->findChild<QAbstractButton*>("bullet_y_check");
    xEdit_ = content_->findChild<QLineEdit*>("bullet_x_eidt");
    yEdit_ = content_->findChild<QLineEdit*>("bullet_y_eidt");
    delayEdit_ = content_->findChild<QLineEdit*>("bullet_delay_eidt");
    if (pictures_) {
        // One view per page, up to the smaller of kRecoilGunCount and the page count; guns without
        // a page keep a null view, which Pattern and ShowPattern tolerate. A page without a layout
        // still owns its view but does not place it.
        for (int n = 0; n < kRecoilGunCount && n < pictures_->count(); ++n) {
            QWidget* page = pictures_->widget(n);
            auto* view = new CRecoilPatternView(page);
            view->setObjectName(QStringLiteral("shoot_image_%1").arg(n));
            if (page->layout()) {
                page->layout()->addWidget(view);
            }
            patterns_[static_cast<std::size_t>(n)] = view;
        }
    }
}

void CShootControlUI::ShowGun(int gun) {
    for (int n = 0; n < kRecoilGunCount; ++n) {
        // A gun outside the range unchecks every option and leaves the shown page as it was.
        SilentSetChecked(guns_[static_cast<std::size_t>(n)], n == gun);
    }
    if (pictures_ && gun >= 0 && gun < pictures_->count()) {
        pictures_->setCurrentIndex(gun);
    }
}

void CShootControlUI::ShowShotSelection(int shot) {
    for (int b = 0; b < kRecoilShotCount; ++b) {
        SilentSetChecked(shots_[static_cast<std::size_t>(b)], b == shot);
    }
    if (index_) {
        // A shot of -1 shows "0" here and clears the highlight in every picture.
        index_->setText(QString::number(shot + 1));
    }
    for (const QPointer<CRecoilPatternView>& view : patterns_) {
        if (view) {
            view->SetSelectedShot(shot);
        }
    }
}

void CShootControlUI::ShowShot(const RecoilShot& shot) {
    SilentSetText(xEdit_, QString::number(shot.x));
    SilentSetText(yEdit_, QString::number(shot.y));
    SilentSetText(delayEdit_, QString::number(shot.delay));
    SilentSetChecked(xCheck_, shot.left);
    SilentSetChecked(yCheck_, shot.up);
    // Setting the checks silently gives no notification, so the direction texts are updated here
    // from the new states.
    ShowDirectionX();
    ShowDirectionY();
}

void CShootControlUI::ShowPattern(int gun, const CRecoilPatternView::Shots& shots) {
    if (CRecoilPatternView* view = Pattern(gun)) {
        view->SetShots(shots);
    }
}

void CShootControlUI::ShowDirectionX() {
    const bool left = xCheck_ && xCheck_->isChecked();
    SetTextKey(xCheck_, left ? "mouse_move_to_left_text" : "mouse_move_to_right_text");
}

void CShootControlUI::ShowDirectionY() {
    const bool up = yCheck_ && yCheck_->isChecked();
    SetTextKey(yCheck_, up ? "mouse_move_to_up_text" : "mouse_move_to_down_text");
}

RecoilShot CShootControlUI::EditedShot() const {
    // A missing edit reads as an empty string and a missing check as false; ParseShotEdits turns
    // these into stored values.
    auto text = [](const QLineEdit* edit) {
        return edit ? edit->text().toStdString() : std::string();
    };
    return ParseShotEdits(text(xEdit_), xCheck_ && xCheck_->isChecked(), text(yEdit_),
                          yCheck_ && yCheck_->isChecked(), text(delayEdit_));
}

QAbstractButton* CShootControlUI::GunOption(int gun) const {
    return gun >= 0 && gun < kRecoilGunCount ? guns_[static_cast<std::size_t>(gun)].data()
                                             : nullptr;
}

QAbstractButton* CShootControlUI::ShotOption(int shot) const {
    return shot >= 0 && shot < kRecoilShotCount ? shots_[static_cast<std::size_t>(shot)].data()
                                                : nullptr;
}

CRecoilPatternView* CShootControlUI::Pattern(int gun) const {
    return gun >= 0 && gun < kRecoilGunCount ? patterns_[static_cast<std::size_t>(gun)].data()
                                             : nullptr;
}

// True for the editor itself or any widget inside it; a null control gives false.
bool CShootControlUI::Holds(const QWidget* control) const {
    return control && (control == this || isAncestorOf(control));
}

}  // namespace q417::ui
