// The picture, list, graph, hosted-window and chart controls on Qt's offscreen platform: the
// delete badge at two display scales, the dragged picture window, the pulse, the bar graph, the
// list rows' signals and single selection, the hosted window and the chart with and without
// items. Pictures come from a scratch skin; the list row uses the real one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "ui/UiTestUtil.h"
#include "ui/controls/CAudioRecordUI.h"
#include "ui/controls/CChartViewUI.h"
#include "ui/controls/CCloudShareListItemUI.h"
#include "ui/controls/CComboEditContainerElementUI.h"
#include "ui/controls/CHandImgButtonUI.h"
#include "ui/controls/CHandImgSelectButtonUI.h"
#include "ui/controls/CRedioMacroButtonUI.h"
#include "ui/controls/CWndUI.h"
#include "ui/controls/RegisterControls.h"
#include "ui/framework/CControlFactory.h"
#include "ui/framework/CNotifyBridge.h"
#include "ui/framework/CUiLoader.h"
#include "ui/framework/CWindowBase.h"

namespace q417::ui {
namespace {

// A window that records every notification its controls raise.
class RecordingWindow : public CWindowBase {
public:
    void Notify(TNotifyUI& msg) override { received.push_back(msg); }
    int Count(const char* type, const QWidget* sender = nullptr) const {
        int n = 0;
        for (const TNotifyUI& m : received) {
            n += m.Is(type) && (!sender || m.pSender == sender) ? 1 : 0;
        }
        return n;
    }
    std::vector<TNotifyUI> received;
};

void SendMouse(QWidget* w, QEvent::Type type, QPoint pos,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, modifiers);
    QApplication::sendEvent(w, &event);
}

void Click(QWidget* w, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    SendMouse(w, QEvent::MouseButtonPress, pos, modifiers);
    SendMouse(w, QEvent::MouseButtonRelease, pos, modifiers);
}

void Enter(QWidget* w, QPoint pos) {
    const QPointF at(pos);
    QEnterEvent enter(at, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &enter);
}

void Leave(QWidget* w) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// What a control draws by itself, over transparency.
QImage Render(QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

class CustomControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterControls();
        savedRoot_ = CUiLoader::ResourceRoot();
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path() + '/';
        Picture("big.png", {300, 200}, Qt::green);
        Picture("white.png", {8, 8}, Qt::white);
        Picture("badge.png", {20, 20}, Qt::red);
        Picture("shadow.png", {10, 4}, Qt::red);
        CUiLoader::SetResourceRoot(root_);
        window_.resize(400, 300);
        window_.show();
    }
    void TearDown() override { CUiLoader::SetResourceRoot(savedRoot_); }

    void Picture(const QString& name, QSize size, Qt::GlobalColor colour) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(root_ + name));
    }
    void UseRealSkin() { CUiLoader::SetResourceRoot(savedRoot_); }

    QTemporaryDir dir_;
    QString root_;
    QString savedRoot_;
    RecordingWindow window_;
};

TEST_F(CustomControlsTest, RegisteredUnderClassAndLayoutNames) {
    const std::vector<std::pair<const char*, const char*>> names{
        {"CHandImgButtonUI", "HandImgButton"},
        {"CHandImgSelectButtonUI", "HandImgSelectButton"},
        {"CRedioMacroButtonUI", "RedioMacroButton"},
        {"CAudioRecordUI", "AudioRecord"},
        {"CComboEditContainerElementUI", "ComboEditContainerElement"},
        {"CCloudShareListItemUI", "CloudShareListItemUI"},
        {"CWndUI", "Wnd"},
        {"CChartViewUI", "CChartViewUI"}};
    for (const auto& [cls, alias] : names) {
        for (const char* name : {cls, alias}) {
            std::unique_ptr<QWidget> w(CControlFactory::Instance().CreateControl(name, nullptr));
            ASSERT_NE(w, nullptr) << name;
            EXPECT_STREQ(w->metaObject()->className(), (std::string("q417::ui::") + cls).c_str())
                << name;
        }
    }
}

TEST_F(CustomControlsTest, DeleteBadgeFollowsTheScaleAndSplitsTheClick) {
    auto* button = new CHandImgButtonUI(&window_);
    button->setGeometry(10, 10, 100, 80);
    button->setObjectName("pic");
    button->SetHandImage("white.png");
    button->SetDeleteNormalImage("badge.png");
    button->SetDeleteHotImage("badge.png");
    button->show();
    CNotifyBridge::Attach(button);

    // 30 and 29 in from the right and bottom edges, 20 square, at 96 dpi.
    EXPECT_EQ(button->DeleteRect(), QRect(70, 51, 20, 20));
    window_.SetDpi(144);
    ASSERT_EQ(button->size(), QSize(150, 120));
    EXPECT_EQ(button->DeleteRect(), QRect(150 - 45, 120 - 43, 30, 30));
    const QPoint badge = button->DeleteRect().center();

    // Off by default: a press on the badge's place is a plain click.
    EXPECT_FALSE(button->IsDeleteEnabled());
    Click(button, badge);
    EXPECT_EQ(window_.Count("click", button), 1);
    EXPECT_EQ(window_.Count(CHandImgButtonUI::kClickHandDelete), 0);

    button->SetDeleteEnabled(true);
    Click(button, badge);
    EXPECT_EQ(window_.Count("click", button), 1);
    EXPECT_EQ(window_.Count(CHandImgButtonUI::kClickHandDelete, button), 1);
    EXPECT_FALSE(button->isDown());
    Click(button, {5, 5});
    EXPECT_EQ(window_.Count("click", button), 2);
    EXPECT_EQ(window_.Count(CHandImgButtonUI::kClickHandDelete), 1);

    // The badge shows only while the pointer is over the button, hot over the badge itself.
    const auto badgePixel = [&] { return Render(button).pixelColor(badge); };
    EXPECT_NE(badgePixel(), QColor(Qt::red));
    Enter(button, {5, 5});
    EXPECT_EQ(window_.Count("msenter", button), 1);
    EXPECT_TRUE(button->IsHot());
    EXPECT_EQ(badgePixel(), QColor(Qt::red));
    SendMouse(button, QEvent::MouseMove, badge);
    EXPECT_TRUE(button->IsDeleteHot());
    Leave(button);
    EXPECT_EQ(window_.Count("msleave", button), 1);
    EXPECT_NE(badgePixel(), QColor(Qt::red));
}

TEST_F(CustomControlsTest, DraggedWindowStaysInsideThePictureOnBothEdges) {
    auto* button = new CHandImgSelectButtonUI(&window_);
    button->setGeometry(0, 0, 100, 80);
    button->show();
    CNotifyBridge::Attach(button);
    button->SetHandImage("big.png");
    EXPECT_EQ(button->SourceWindow(), QRect(0, 0, 100, 80));
    EXPECT_EQ(button->DrawnImage(), "file='big.png' source='0,0,100,80'");

    SendMouse(button, QEvent::MouseButtonPress, {50, 40});
    EXPECT_TRUE(button->IsDragging());
    // Left by 30 and up by 20: the window moves right and down by as much.
    SendMouse(button, QEvent::MouseMove, {20, 20});
    EXPECT_EQ(button->SourceWindow(), QRect(30, 20, 100, 80));
    // Far past the picture's right and bottom edges: the window stops against them.
    SendMouse(button, QEvent::MouseMove, {-480, -480});
    EXPECT_EQ(button->SourceWindow(), QRect(200, 120, 100, 80));
    EXPECT_EQ(button->DrawnImage(), "file='big.png' source='200,120,300,200'");
    // Back past the left and top edges: against them, size kept.
    SendMouse(button, QEvent::MouseMove, {20, 20});
    SendMouse(button, QEvent::MouseMove, {600, 600});
    EXPECT_EQ(button->SourceWindow(), QRect(0, 0, 100, 80));
    SendMouse(button, QEvent::MouseButtonRelease, {600, 600});
    EXPECT_FALSE(button->IsDragging());
    // Dragging is all it does.
    Click(button, {10, 10});
    EXPECT_EQ(window_.Count("click"), 0);

    // What is drawn is the window's part of the picture.
    EXPECT_EQ(Render(button).pixelColor(50, 40), QColor(Qt::green));
}

TEST_F(CustomControlsTest, WindowSetBeforeTheButtonHadASizeFollowsTheResize) {
    auto* button = new CHandImgSelectButtonUI(&window_);
    button->resize(0, 0);
    button->show();
    button->SetHandImage("big.png");
    EXPECT_EQ(button->SourceWindow(), QRect(0, 0, 0, 0));
    button->resize(120, 90);
    EXPECT_EQ(button->SourceWindow(), QRect(0, 0, 120, 90));
    EXPECT_EQ(button->DrawnImage(), "file='big.png' source='0,0,120,90'");

    // A dragged window keeps its place, held inside the picture at the new size.
    SendMouse(button, QEvent::MouseButtonPress, {100, 80});
    SendMouse(button, QEvent::MouseMove, {0, 0});
    SendMouse(button, QEvent::MouseButtonRelease, {0, 0});
    EXPECT_EQ(button->SourceWindow(), QRect(100, 80, 120, 90));
    button->resize(250, 150);
    EXPECT_EQ(button->SourceWindow(), QRect(50, 50, 250, 150));
    // As large as the picture: drawn as given.
    button->resize(300, 200);
    EXPECT_EQ(button->DrawnImage(), "big.png");
}

TEST_F(CustomControlsTest, LayoutAttributesReachThePictureButtons) {
    const char* ui = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>t</class><widget class="QWidget" name="root">
 <widget class="HandImgSelectButton" name="pick">
  <property name="geometry"><rect><x>0</x><y>0</y><width>100</width><height>80</height></rect></property>
  <property name="handimage" stdset="0"><string>big.png</string></property>
  <property name="cursor" stdset="0"><string>SizeAll</string></property>
 </widget>
 <widget class="RedioMacroButton" name="rec">
  <property name="redioimage" stdset="0"><string>white.png</string></property>
 </widget>
</widget></ui>)";
    QFile file(root_ + "pictures.ui");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ui);
    file.close();
    std::unique_ptr<QWidget> root(CUiLoader::Build("pictures.ui", nullptr));
    ASSERT_NE(root, nullptr);
    auto* pick = root->findChild<CHandImgSelectButtonUI*>("pick");
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->cursor().shape(), Qt::SizeAllCursor);
    EXPECT_EQ(pick->SourceWindow(), QRect(0, 0, 100, 80));
    auto* rec = root->findChild<CRedioMacroButtonUI*>("rec");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->RedioImage(), "white.png");

    for (const auto& [name, shape] :
         {std::pair{"hand", Qt::PointingHandCursor}, std::pair{"sizewe", Qt::SizeHorCursor},
          std::pair{"sizens", Qt::SizeVerCursor}, std::pair{"no", Qt::ForbiddenCursor},
          std::pair{"ibeam", Qt::IBeamCursor}}) {
        pick->setProperty("cursor", QString(name));
        EXPECT_EQ(pick->cursor().shape(), shape) << name;
    }
}

TEST_F(CustomControlsTest, PulseFadesDownTo80AndBackTo255) {
    auto* button = new CRedioMacroButtonUI(&window_);
    button->setGeometry(0, 0, 20, 20);
    button->setStyleSheet("QPushButton { background: transparent; border: none; }");
    button->show();
    // Without an image there is nothing to fade.
    button->Step();
    EXPECT_EQ(button->Fade(), 255);
    EXPECT_TRUE(button->NormalImage().isEmpty());

    button->SetRedioImage("white.png");
    std::vector<int> seen;
    for (int i = 0; i < 19; ++i) {
        button->Step();
        seen.push_back(button->Fade());
    }
    EXPECT_EQ(seen, (std::vector<int>{235, 215, 195, 175, 155, 135, 115, 95, 80, 100, 120, 140, 160,
                                      180, 200, 220, 240, 255, 235}));
    EXPECT_EQ(button->NormalImage(), "res='white.png' fade='235'");

    // Drawn at the fade: white over transparency keeps 235 of 255 of its alpha.
    EXPECT_NEAR(Render(button).pixelColor(10, 10).alpha(), 235, 2);

    // The timer steps it every 50 ms while pulsing; stopping shows the image whole again.
    button->SetPulsing(true);
    ASSERT_TRUE(
        test::PumpUntil([&] { return button->Fade() == 215; }, std::chrono::milliseconds(2000)));
    button->SetPulsing(false);
    EXPECT_EQ(button->Fade(), 255);
    QTest::qWait(120);
    EXPECT_EQ(button->Fade(), 255);
    EXPECT_EQ(Render(button).pixelColor(10, 10), QColor(Qt::white));
}

TEST_F(CustomControlsTest, BarGraphDrawsEverySecondColumnAndHoldsSamplesToItsRange) {
    CAudioRecordUI graph(nullptr);
    graph.resize(40, 64);
    // Samples 0-255 start at their index, the rest at 0.
    EXPECT_EQ(graph.Sample(0), 0);
    EXPECT_EQ(graph.Sample(255), 255);
    EXPECT_EQ(graph.Sample(256), 0);
    EXPECT_EQ(graph.Sample(499), 0);

    graph.SetSample(0, 8192);
    graph.SetSample(1, 4096);
    graph.SetSample(2, 100000);
    graph.SetSample(3, -7);
    graph.SetSample(500, 8192);  // no such sample
    EXPECT_EQ(graph.Sample(2), 8192);
    EXPECT_EQ(graph.Sample(3), 0);
    EXPECT_EQ(CAudioRecordUI::BarTop(100000, 64), 0);
    EXPECT_EQ(CAudioRecordUI::BarTop(-7, 64), 64);

    const QImage image = Render(&graph);
    const QColor black(Qt::black), white(Qt::white);
    for (int y = 0; y < 64; ++y) {
        EXPECT_EQ(image.pixelColor(0, y), black) << y;               // full
        EXPECT_EQ(image.pixelColor(1, y), white) << y;               // the gap
        EXPECT_EQ(image.pixelColor(2, y), y >= 32 ? black : white);  // half
        EXPECT_EQ(image.pixelColor(4, y), black) << y;               // held to full
        EXPECT_EQ(image.pixelColor(6, y), white) << y;               // held to empty
    }

    // A run of samples: the first 500 are taken, the graph draws as many as it is wide.
    std::vector<int> run(600, 8192);
    graph.SetSamples(run);
    EXPECT_EQ(graph.Sample(499), 8192);
    const QImage full = Render(&graph);
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(full.pixelColor(x, 10), x % 2 == 0 ? black : white) << x;
    }
}

TEST_F(CustomControlsTest, ListRowsBuildTheirContentAndSelectOneRowAtATime) {
    UseRealSkin();
    auto* list = new QWidget(&window_);
    list->setGeometry(0, 0, 400, 200);
    auto* box = new QVBoxLayout(list);
    std::vector<CComboEditContainerElementUI*> rows;
    for (int i = 0; i < 3; ++i) {
        auto* row = new CComboEditContainerElementUI(list);
        box->addWidget(row);
        rows.push_back(row);
    }
    // A child a layout gave the row is replaced by the row's own content.
    auto* stray = new QLabel("stray", rows[0]);
    const QPointer<QLabel> strayGone(stray);
    list->show();
    for (auto* row : rows) {
        EXPECT_TRUE(row->IsBuilt());
        ASSERT_NE(row->Text1(), nullptr);
        ASSERT_NE(row->Text2(), nullptr);
        ASSERT_NE(row->DelayEdit(), nullptr);
    }
    EXPECT_TRUE(strayGone.isNull());

    // Press selects, release reports the click; Ctrl does not add a second selected row.
    Click(rows[0], {5, 5});
    EXPECT_TRUE(rows[0]->IsSelected());
    Click(rows[1], {5, 5}, Qt::ControlModifier);
    EXPECT_FALSE(rows[0]->IsSelected());
    EXPECT_TRUE(rows[1]->IsSelected());
    Click(rows[1], {5, 5}, Qt::ControlModifier);
    EXPECT_TRUE(rows[1]->IsSelected());
    std::vector<int> selected;
    for (const TNotifyUI& m : window_.received) {
        if (m.Is("itemselect")) {
            selected.push_back(m.wParam);
        }
    }
    EXPECT_EQ(selected, (std::vector<int>{0, 1}));
    EXPECT_EQ(window_.Count("itemclick", rows[1]), 2);

    // Double-click and Enter on the row activate it; Enter also reports "return".
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    rows[2]->setFocus();
    QTest::mouseDClick(rows[2], Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(window_.Count("itemactivate", rows[2]), 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(rows[2], &enter);
    EXPECT_EQ(window_.Count("itemactivate", rows[2]), 2);
    EXPECT_EQ(window_.Count("return", rows[2]), 1);
    // Enter in the delay edit is the edit's.
    rows[2]->DelayEdit()->setText("30");
    rows[2]->DelayEdit()->setFocus();
    QTest::keyClick(rows[2]->DelayEdit(), Qt::Key_Return);
    EXPECT_EQ(window_.Count("return", rows[2]->DelayEdit()), 1);
    EXPECT_EQ(window_.Count("return", rows[2]), 1);

    // The context menu is reported only when the row's menu is enabled.
    const auto menu = [&](QWidget* row) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, {5, 5}, row->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(row, &event);
    };
    menu(rows[0]);
    EXPECT_EQ(window_.Count("menu"), 0);
    rows[0]->setProperty("menu", true);
    menu(rows[0]);
    EXPECT_EQ(window_.Count("menu", rows[0]), 1);
}

TEST_F(CustomControlsTest, ShareRowFramesItselfWhenHotAndNotSelected) {
    auto* row = new CCloudShareListItemUI(&window_);
    row->setGeometry(0, 0, 60, 20);
    row->show();
    const QColor frame = row->HotFrameColor();
    EXPECT_NE(Render(row).pixelColor(0, 0), frame);
    Enter(row, {5, 5});
    EXPECT_TRUE(row->IsFrameShown());
    QImage image = Render(row);
    EXPECT_EQ(image.pixelColor(0, 0), frame);
    EXPECT_EQ(image.pixelColor(59, 19), frame);
    EXPECT_NE(image.pixelColor(30, 10), frame);
    Click(row, {5, 5});
    EXPECT_TRUE(row->IsSelected());
    EXPECT_FALSE(row->IsFrameShown());
    EXPECT_EQ(Render(row).pixelColor(0, 0), row->SelectedBkColor());
    Leave(row);
    row->Select(false);
    row->setEnabled(false);
    Enter(row, {5, 5});
    EXPECT_FALSE(row->IsHot());
}

TEST_F(CustomControlsTest, HostedWindowFollowsTheControl) {
    auto* panel = new QWidget(&window_);
    panel->setGeometry(20, 30, 300, 200);
    auto* host = new CWndUI(panel);
    host->setGeometry(10, 10, 100, 50);
    auto* hosted = new QWidget(&window_);
    panel->show();
    host->SetHostedWidget(hosted);
    EXPECT_EQ(hosted->geometry(), QRect(30, 40, 100, 50));
    EXPECT_TRUE(hosted->isVisible());

    host->move(50, 60);
    EXPECT_EQ(hosted->geometry(), QRect(70, 90, 100, 50));
    host->resize(80, 40);
    EXPECT_EQ(hosted->geometry(), QRect(70, 90, 80, 40));
    panel->move(0, 0);  // a parent that moves carries it along
    EXPECT_EQ(hosted->geometry(), QRect(50, 60, 80, 40));
    host->hide();
    EXPECT_FALSE(hosted->isVisible());
    host->show();
    EXPECT_TRUE(hosted->isVisible());
    panel->hide();
    EXPECT_FALSE(hosted->isVisible());
    panel->show();

    // A window of its own is placed on the screen.
    QWidget floating;
    host->SetHostedWidget(&floating);
    EXPECT_EQ(floating.geometry().topLeft(), host->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(floating.size(), QSize(80, 40));
    EXPECT_TRUE(floating.isVisible());
    host->SetHostedWidget(nullptr);

    QWindow native;
    host->SetHostedWindow(&native);
    EXPECT_EQ(native.geometry(), QRect(host->mapToGlobal(QPoint(0, 0)), QSize(80, 40)));
    EXPECT_TRUE(native.isVisible());
    host->hide();
    EXPECT_FALSE(native.isVisible());
    host->SetHostedWindow(nullptr);
}

TEST_F(CustomControlsTest, ChartDrawsItemsAndOnlyTheShadowWithout) {
    auto* chart = new CChartViewUI(&window_);
    chart->setGeometry(0, 0, 100, 100);
    chart->setProperty("showtext", "false");
    chart->show();
    const auto blank = [](const QImage& image, QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixelColor(x, y).alpha() != 0) {
                    return false;
                }
            }
        }
        return true;
    };
    // Pie without items: nothing.
    EXPECT_EQ(chart->GetKind(), CChartViewUI::Kind::Pie);
    EXPECT_TRUE(blank(Render(chart), chart->rect()));
    // A quarter and three quarters, clockwise from twelve o'clock.
    chart->AddItem("a", 1);
    chart->AddItem("b", 3);
    QImage pie = Render(chart);
    EXPECT_EQ(pie.pixelColor(70, 30), CChartViewUI::ItemColour(0));
    EXPECT_EQ(pie.pixelColor(30, 70), CChartViewUI::ItemColour(1));
    EXPECT_EQ(pie.pixelColor(30, 30), CChartViewUI::ItemColour(1));

    // Bars without items: the shadow along the bottom, nothing else.
    chart->RemoveAll();
    chart->setProperty("view", "histpgram");
    chart->setProperty("shadowimage", "shadow.png");
    chart->setProperty("shadowimageheight", 6);
    EXPECT_EQ(chart->GetKind(), CChartViewUI::Kind::Bars);
    QImage bars = Render(chart);
    EXPECT_TRUE(blank(bars, QRect(0, 0, 100, 94)));
    EXPECT_EQ(bars.pixelColor(0, 94), QColor(Qt::red));
    EXPECT_EQ(bars.pixelColor(99, 99), QColor(Qt::red));

    // Two bars on the shadow, the larger one full height.
    chart->AddItem("x", 2);
    chart->AddItem("y", 4);
    bars = Render(chart);
    const QRect x = chart->BarRect(0);
    const QRect y = chart->BarRect(1);
    EXPECT_EQ(y.top(), 0);
    EXPECT_EQ(y.bottom(), 93);
    EXPECT_EQ(x.height(), 47);
    EXPECT_EQ(bars.pixelColor(y.center().x(), 2), CChartViewUI::ItemColour(1));
    EXPECT_EQ(bars.pixelColor(x.center().x(), 90), CChartViewUI::ItemColour(0));
    EXPECT_EQ(bars.pixelColor(x.center().x(), 20).alpha(), 0);
    EXPECT_EQ(bars.pixelColor(0, 96), QColor(Qt::red));
}

}  // namespace
}  // namespace q417::ui
