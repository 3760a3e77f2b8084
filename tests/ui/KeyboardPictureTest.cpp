// The keyboard's picture: the panel draws every key's light in one paint of a frame, the key
// widgets above it are not painted while nothing of theirs changes, and a key that gets a face
// of its own (checked, marked, pointed at) paints again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <chrono>
#include <memory>
#include <vector>

#include "lighting/LightState.h"
#include "ui/UiTestUtil.h"
#include "ui/controls/CDeviceKeyButtonUI.h"
#include "ui/controls/RegisterControls.h"
#include "ui/framework/CUiLoader.h"
#include "ui/main/CDevicePicture.h"

namespace q417::ui {
namespace {

using namespace std::chrono_literals;

const QString kSkin = QStringLiteral(Q417_SOURCE_DATA_DIR "skin/");
constexpr int kKeys = 170;

// Counts paint events per widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(const std::vector<QWidget*>& widgets) {
        for (QWidget* w : widgets) {
            w->installEventFilter(this);
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints_[watched];
        }
        return false;
    }
    int Of(QObject* w) const { return paints_.value(w, 0); }
    int Total() const {
        int sum = 0;
        for (int n : paints_) {
            sum += n;
        }
        return sum;
    }
    void Reset() { paints_.clear(); }

private:
    QHash<QObject*, int> paints_;
};

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
}

class KeyboardPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        CUiLoader::SetResourceRoot(kSkin);
        RegisterControls();
        page_.reset(CUiLoader::Build("XML\\DeviceXml\\keyboarddevice.xml", nullptr));
        ASSERT_NE(page_, nullptr);
        panel_ = page_->findChild<QWidget*>("keyboard_device_key_light");
        ASSERT_NE(panel_, nullptr);
        picture_ = std::make_unique<CDevicePicture>(panel_, QStringLiteral("key_"), kKeys);
        for (int n = 0; n < kKeys; ++n) {
            if (auto* key = picture_->Spot(n)) {
                keys_.push_back(key);
            }
        }
        ASSERT_GT(keys_.size(), 80u);
        page_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
        Settle();
    }

    // Frame i: every key changes colour, as in a wave.
    std::vector<KeyColour> Wave(int i) const {
        std::vector<KeyColour> colours(kKeys);
        for (int n = 0; n < kKeys; ++n) {
            colours[static_cast<std::size_t>(n)] =
                KeyColour{static_cast<std::uint8_t>((n * 7 + i * 40) & 0xFF),
                          static_cast<std::uint8_t>(200 - ((n + i * 13) & 0x7F)), 30, 255};
        }
        return colours;
    }

    std::unique_ptr<QWidget> page_;
    QWidget* panel_ = nullptr;
    std::unique_ptr<CDevicePicture> picture_;
    std::vector<QWidget*> keys_;
};

TEST_F(KeyboardPictureTest, AFrameOfEveryKeyPaintsThePanelOnceAndNoKey) {
    picture_->Show(Wave(0));
    Settle();
    PaintCount paints(keys_);
    PaintCount panelPaints({panel_});
    for (int i = 1; i <= 6; ++i) {
        EXPECT_FALSE(picture_->Show(Wave(i)).isEmpty());
        Settle();
    }
    EXPECT_GE(panelPaints.Of(panel_), 1);
    EXPECT_LE(panelPaints.Of(panel_), 6);
    EXPECT_EQ(paints.Total(), 0) << "key widgets repainted under the panel's frames";

    // The lights are on the picture: a key's middle shows its colour.
    picture_->Show(std::vector<KeyColour>(kKeys, KeyColour{255, 0, 0, 255}));
    Settle();
    const QImage shot = panel_->grab().toImage();
    QWidget* key = keys_[keys_.size() / 2];
    const QPoint middle = key->mapTo(panel_, key->rect().center()) * shot.devicePixelRatio();
    const QColor seen = shot.pixelColor(middle);
    EXPECT_GT(seen.red(), seen.green() + 40) << seen.name().toStdString();
    EXPECT_GT(seen.red(), seen.blue() + 40) << seen.name().toStdString();
}

TEST_F(KeyboardPictureTest, AKeyThatGetsAFaceOfItsOwnPaintsAgain) {
    picture_->Show(Wave(0));
    Settle();
    picture_->Show(Wave(1));
    Settle();
    auto* checked = static_cast<CDeviceKeyButtonUI*>(keys_[3]);
    auto* marked = static_cast<CDeviceKeyButtonUI*>(keys_[4]);
    auto* pointed = static_cast<CDeviceKeyButtonUI*>(keys_[5]);
    ASSERT_TRUE(checked->IsQuietUnderPanel());
    PaintCount paints({checked, marked, pointed});

    // A check set from code, a mark, and the pointer entering: each repaints its key, and the
    // key keeps painting through the frames that follow while its face shows.
    checked->setChecked(true);
    marked->SetChangedMark(true);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), pointed->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(pointed, &enter);
    Settle();
    EXPECT_GE(paints.Of(checked), 1);
    EXPECT_GE(paints.Of(marked), 1);
    EXPECT_GE(paints.Of(pointed), 1);
    paints.Reset();
    picture_->Show(Wave(2));
    Settle();
    EXPECT_GE(paints.Of(checked), 1);
    EXPECT_GE(paints.Of(marked), 1);
    EXPECT_FALSE(checked->IsQuietUnderPanel());

    // Unchecked and unmarked again, they fall quiet at a later frame.
    checked->setChecked(false);
    marked->SetChangedMark(false);
    int frame = 3;
    ASSERT_TRUE(test::PumpUntil(
        [&] {
            picture_->Show(Wave(frame++));
            QCoreApplication::processEvents();
            return checked->IsQuietUnderPanel() && marked->IsQuietUnderPanel();
        },
        3000ms));
}

}  // namespace
}  // namespace q417::ui
