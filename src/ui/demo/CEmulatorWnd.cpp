/*
 * Builds the demo window that drives emulated devices on the bus. It holds one row per pluggable
 * product with plug and link buttons, then one group per device firmware with its buttons, plus
 * swatch strips of the latest streamed light frames for the keyboard and headset. Each action goes
 * to the bus and then calls Refresh, which finds the plugged devices again, rewrites the row texts
 * and enables a group only while a plugged cable or a linked receiver reaches it. Bus changes come
 * through a listener that queues Refresh onto the window's thread. While the window is shown, a
 * timer polls the streams every half second.
 */
#include "ui/demo/CEmulatorWnd.h"

#include <QFrame>
#include <QGridLayout>
#include <QMetaObject>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "emulator/DemoBus.h"
#include "emulator/HeadsetFirmware.h"
#include "emulator/KeyboardFirmware.h"
#include "emulator/MouseFirmware.h"
#include "emulator/MousePadFirmware.h"
#include "ui/framework/CResourceManager.h"

namespace q417::ui {
namespace {

// A text with placeholders; a language without the key still shows the values.
QString TrArgs(const char* key, std::initializer_list<QString> args) {
    // Missing placeholders are appended before the values are filled in. Tr giving "Profile %1"
    // with two arguments becomes "Profile %1 %2".
    QString text = Tr(key);
    int n = 1;
    for (auto it = args.begin(); it != args.end(); ++it, ++n) {
        if (!text.contains(QString("%%1").arg(n))) {
            text += QString(" %%1").arg(n);
        }
    }
    for (const QString& a : args) {
        // Each arg() call fills the lowest-numbered remaining placeholder, so the values go in
        // their given order.
        text = text.arg(a);
    }
    return text;
}

// The selectors match the object names given to the widgets below: emu_heading, emu_state,
// emu_status and emu_line.
constexpr const char* kStyle = R"(
QWidget { background: #16181d; color: #d8dce4; font-size: 13px; }
QLabel#emu_heading { color: #8a92a3; font-size: 11px; font-weight: bold; }
QLabel#emu_state { color: #8a92a3; }
QLabel#emu_status { color: #41c7a8; padding-top: 6px; }
QPushButton { background: #242832; border: 1px solid #323846; border-radius: 4px;
              padding: 5px 12px; min-width: 96px; }
QPushButton:hover { background: #2d3340; border-color: #41c7a8; }
QPushButton:pressed { background: #1c2028; }
QPushButton:disabled { color: #5b6170; border-color: #262a33; }
QFrame#emu_line { background: #2a2f3a; max-height: 1px; }
)";

// The name of a pluggable product; products without a text of their own show their ids.
QString ProductName(const emu::PlugOption& option) {
    const char* key = option.productId == emu::kWiredMouseProductId         ? "demo_wired"
                      : option.productId == emu::kReceiverProductId         ? "demo_receiver"
                      : option.productId == emu::kReceiver2ProductId        ? "demo_receiver2"
                      : option.productId == emu::kWiredKeyboardProductId    ? "demo_keyboard_wired"
                      : option.productId == emu::kKeyboardReceiverProductId ? "demo_kb_receiver"
                      : option.productId == emu::kMousePadProductId         ? "demo_pad_wired"
                      : option.productId == emu::kHeadsetProductId          ? "demo_headset_wired"
                                                                            : nullptr;
    if (key != nullptr) {
        return Tr(key);
    }
    // The fallback shows the vendor and product ids as four hex digits each. Vendor 0x0abc with
    // product 0x1234 shows as "USB 0abc:1234".
    return QString("USB %1:%2")
        .arg(option.vendorId, 4, 16, QChar('0'))
        .arg(option.productId, 4, 16, QChar('0'));
}

// "Profile button pressed: profile 3" from the notification the press announced; the other
// devices' presses name the button and the codes.
QString PressedText(const std::string& kind, const std::string& button,
                    const std::vector<uint16_t>& codes) {
    // codes must not be empty, since front() is read at once. PressButton calls this only for a
    // non-empty list.
    const uint16_t code = codes.front();
    if (kind == "mouse") {
        const QString key = QString::fromStdString("demo_pressed_" + button);
        if (button == "dpi") {
            // For the mouse, the first code carries the selection. The dpi button reads bits 4-7
            // and the other buttons read bits 0-3, each shown counting from 1. Code 0x0021 gives
            // dpi stage 3 or profile 2.
            return TrArgs(key.toLatin1().constData(), {QString::number(((code >> 4) & 0x0F) + 1)});
        }
        return TrArgs(key.toLatin1().constData(), {QString::number((code & 0x0F) + 1)});
    }
    QStringList hex;
    // Other devices list every code as four hex digits, such as 0x0005.
    for (uint16_t c : codes) {
        hex << QString("0x%1").arg(c, 4, 16, QChar('0'));
    }
    return TrArgs("demo_pressed_device", {Tr(("demo_name_" + kind).c_str()),
                                          QString::fromStdString(button), hex.join(", ")});
}

// Object names: the mouse's buttons keep the names the screenshots and tests know.
QString ButtonName(const std::string& kind, const std::string& button) {
    // A mouse "dpi" button becomes "emu_dpi_btn", while a keyboard "fn" button becomes
    // "emu_keyboard_fn_btn".
    return QString::fromStdString(kind == "mouse" ? "emu_" + button + "_btn"
                                                  : "emu_" + kind + "_" + button + "_btn");
}

// How often the shown window looks for new stream frames: slow enough to cost nothing, quick
// enough to follow a light effect by eye.
constexpr int kStreamPollMs = 500;

}  // namespace

// One small swatch per LED position of the keyboard's last whole streamed frame, in rows.
class CStreamSwatches : public QWidget {
public:
    explicit CStreamSwatches(QWidget* parent) : QWidget(parent) {
        setObjectName("emu_keyboard_stream");
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void SetLeds(std::vector<std::array<uint8_t, 3>> leds) {
        // sizeHint depends only on the LED count, so geometry is updated only when the count
        // changes. New colours alone need just a repaint.
        const bool resized = leds.size() != leds_.size();
        leds_ = std::move(leds);
        if (resized) {
            updateGeometry();
        }
        update();
    }

    std::optional<QColor> Colour(int led) const {
        // An index out of range reads as no colour, which callers can tell apart from black.
        if (led < 0 || static_cast<std::size_t>(led) >= leds_.size()) {
            return std::nullopt;
        }
        const std::array<uint8_t, 3>& c = leds_[static_cast<std::size_t>(led)];
        return QColor(c[0], c[1], c[2]);
    }

    QSize sizeHint() const override {
        // 104 LEDs make 4 rows, giving a 384 by 48 pixel hint. An empty list still reserves one
        // swatch.
        const int count = std::max(1, static_cast<int>(leds_.size()));
        const int rows = (count + kPerRow - 1) / kPerRow;
        return {std::min(count, kPerRow) * kPitch, rows * kPitch};
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setPen(QColor(0x32, 0x38, 0x46));  // an unlit LED still shows its place
        for (std::size_t i = 0; i < leds_.size(); ++i) {
            // LED i is drawn at column i % 32 and row i / 32. Each 9-pixel square leaves a 3-pixel
            // gap before the next.
            const int x = static_cast<int>(i % kPerRow) * kPitch;
            const int y = static_cast<int>(i / kPerRow) * kPitch;
            painter.setBrush(QColor(leds_[i][0], leds_[i][1], leds_[i][2]));
            painter.drawRect(x, y, kSide, kSide);
        }
    }

private:
    static constexpr int kPerRow = 32;
    static constexpr int kSide = 9;
    static constexpr int kPitch = kSide + 3;
    std::vector<std::array<uint8_t, 3>> leds_;
};

CEmulatorWnd::CEmulatorWnd(std::shared_ptr<emu::EmulatedHidBus> bus, QWidget* parent)
    : QWidget(parent, Qt::Window), bus_(std::move(bus)) {
    setObjectName("emulator_wnd");
    setStyleSheet(kStyle);
    CResourceManager& texts = CResourceManager::GetInstance();
    setWindowTitle("Emulator");  // a name, the same in every language

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(10);

    auto* heading = new QLabel(this);
    heading->setObjectName("emu_heading");
    texts.SetTextId(heading, "demo_devices");
    outer->addWidget(heading);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // rows_ is sized once from the catalogue. Plug i stays row i and catalogue entry i for the
    // window's life, and the lambdas capture i by value.
    const std::vector<emu::PlugOption> catalogue = bus_->Catalogue();
    rows_.resize(catalogue.size());
    for (int i = 0; i < PlugCount(); ++i) {
        Row& row = rows_[static_cast<std::size_t>(i)];
        row.option = catalogue[static_cast<std::size_t>(i)];
        auto* name = new QLabel(ProductName(row.option), this);
        row.state = new QLabel(this);
        row.state->setObjectName("emu_state");
        row.plug = new QPushButton(this);
        row.plug->setObjectName(QString("emu_plug_%1").arg(i));
        connect(row.plug, &QPushButton::clicked, this, [this, i] { TogglePlug(i); });
        grid->addWidget(name, i, 0);
        grid->addWidget(row.state, i, 1);
        grid->addWidget(row.plug, i, 2);
        // Only receiver products get a link button, in column 3.
        if (row.option.receiver) {
            row.link = new QPushButton(this);
            row.link->setObjectName(QString("emu_link_%1").arg(i));
            connect(row.link, &QPushButton::clicked, this, [this, i] { ToggleLink(i); });
            grid->addWidget(row.link, i, 3);
        }
    }
    // The state column takes the spare width.
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);

    // One group of buttons per physical device that the plug list reaches.
    for (const emu::PlugOption& option : catalogue) {
        // Catalogue entries that share a firmware build one group: the first entry builds it and
        // the rest are skipped inside.
        AddDeviceGroup(option);
    }

    status_ = new QLabel(this);
    status_->setObjectName("emu_status");
    outer->addWidget(status_);
    outer->addStretch(1);

    // The bus calls back on whatever thread plugged; the window repaints on its own.
    listener_ = bus_->AddChangeListener(
        [this] { QMetaObject::invokeMethod(this, &CEmulatorWnd::Refresh, Qt::QueuedConnection); });
    // The timer starts only in showEvent, so a hidden window does not poll.
    streamPoll_.setInterval(kStreamPollMs);
    connect(&streamPoll_, &QTimer::timeout, this, &CEmulatorWnd::RefreshStream);
    // Rows first adopt devices already plugged on the bus, then Refresh fills in every text.
    FindDevices();
    Refresh();
    // The window is at least 520 pixels wide and never narrower than its hint.
    resize(sizeHint().expandedTo(QSize(520, 0)));
}

void CEmulatorWnd::AddDeviceGroup(const emu::PlugOption& option) {
    // Products that reach the same firmware, such as a cable entry and a receiver entry, share one
    // group.
    if (std::any_of(devices_.begin(), devices_.end(),
                    [&](const DeviceButtons& d) { return d.firmware == option.firmware; })) {
        return;
    }
    CResourceManager& texts = CResourceManager::GetInstance();
    // Groups are appended to the constructor's outer layout, below the plug grid and above the
    // status label, which is added only after all groups.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    DeviceButtons group;
    group.firmware = option.firmware;
    std::vector<std::string> names;
    // If the callback does not run, kind and names stay empty and the group is skipped below.
    bus_->WithFirmware<emu::DeviceFirmware>(option.firmware, [&](emu::DeviceFirmware& f) {
        group.kind = std::string(f.Kind());
        names = f.Buttons();
    });
    // The headset has no buttons, but its lights are worth a look.
    const bool headset = group.kind == "headset";
    if (names.empty() && !headset) {
        return;
    }
    auto* line = new QFrame(this);
    line->setObjectName("emu_line");
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    outer->addWidget(line);
    auto* deviceHeading = new QLabel(this);
    deviceHeading->setObjectName("emu_heading");
    // Text ids are built from the kind and the button names, for example "demo_mouse" and
    // "demo_dpi_btn".
    texts.SetTextId(deviceHeading, QString::fromStdString("demo_" + group.kind));
    outer->addWidget(deviceHeading);
    auto* buttons = new QGridLayout();
    // The target label sits in column 0, which carries the stretch, and states how the device is
    // reached.
    group.target = new QLabel(this);
    group.target->setObjectName("emu_state");
    buttons->addWidget(group.target, 0, 0);
    int column = 1;
    for (const std::string& button : names) {
        auto* b = new QPushButton(this);
        b->setObjectName(ButtonName(group.kind, button));
        texts.SetTextId(b, QString::fromStdString("demo_" + button + "_btn"));
        // The lambdas capture the firmware id and button name by value. The group is moved into
        // devices_ afterwards, so nothing may refer to it.
        const emu::FirmwareId firmware = group.firmware;
        if (button == emu::kKeyboardKeyButton) {
            // A key is pressed by its position on the device.
            group.keyPosition = new QSpinBox(this);
            group.keyPosition->setObjectName("emu_keyboard_key_position");
            // Positions run from 0 to the key count minus one.
            group.keyPosition->setRange(0, emu::kKeyboardKeyCount - 1);
            buttons->addWidget(group.keyPosition, 0, column++);
            QSpinBox* position = group.keyPosition;
            connect(b, &QPushButton::clicked, this, [this, firmware, button, position] {
                // The position is read when the button is clicked. The press sends the button
                // name, a space and that number.
                PressButton(firmware, button + " " + std::to_string(position->value()));
            });
        } else {
            connect(b, &QPushButton::clicked, this,
                    [this, firmware, button] { PressButton(firmware, button); });
        }
        buttons->addWidget(b, 0, column++);
        group.buttons.push_back(b);
    }
    buttons->setColumnStretch(0, 1);
    outer->addLayout(buttons);
    if (group.kind == "keyboard") {
        AddStreamStrip(group);
    }
    if (headset) {
        AddHeadsetStrips(group);
    }
    devices_.push_back(std::move(group));
}

void CEmulatorWnd::AddHeadsetStrips(DeviceButtons& group) {
    auto* outer = static_cast<QVBoxLayout*>(layout());
    group.streamState = new QLabel(this);
    group.streamState->setObjectName("emu_state");
    outer->addWidget(group.streamState);
    // One strip is built per headset target, named from the target's value as two hex digits.
    for (std::size_t t = 0; t < group.headsetStrips.size(); ++t) {
        auto* strip = new CStreamSwatches(this);
        strip->setObjectName(
            QString("emu_headset_%1").arg(emu::kHeadsetTargets[t], 2, 16, QChar('0')));
        // Thirteen unlit lights until the first whole frame comes.
        strip->SetLeds(std::vector<std::array<uint8_t, 3>>(emu::kHeadsetLightCount));
        outer->addWidget(strip);
        group.headsetStrips[t] = strip;
    }
}

const CEmulatorWnd::DeviceButtons* CEmulatorWnd::HeadsetGroup() const {
    for (const DeviceButtons& group : devices_) {
        // Only the headset group fills headsetStrips, so a set first strip marks that group.
        if (group.headsetStrips[0] != nullptr) {
            return &group;
        }
    }
    return nullptr;
}

// Takes one snapshot of the headset through the bus. A missing snapshot leaves every strip and the
// label as they were.
void CEmulatorWnd::RefreshHeadset(DeviceButtons& group) {
    std::optional<emu::HeadsetView> view;
    bus_->WithFirmware<emu::HeadsetFirmware>(
        group.firmware, [&](emu::HeadsetFirmware& h) { view = emu::ViewOf(h); });
    if (!view) {
        return;
    }
    // Only a new whole frame on a target repaints its strip.
    for (std::size_t t = 0; t < group.headsetStrips.size(); ++t) {
        // A target's strip is repainted only when its complete-frame count differs from the one
        // last shown. The first call repaints every target because nothing has been shown yet.
        if (group.shownHeadsetFrames && (*group.shownHeadsetFrames)[t] == view->completeFrames[t]) {
            continue;
        }
        const emu::HeadsetLights& lights = view->lights[t];
        group.headsetStrips[t]->SetLeds(
            std::vector<std::array<uint8_t, 3>>(lights.begin(), lights.end()));
    }
    // The counts are stored after the loop, so the next poll compares against what is now on
    // screen.
    group.shownHeadsetFrames = view->completeFrames;
    const emu::HeadsetReportCounts& c = view->counts;
    // The label shows the complete frames of targets 0 and 1, then the set reports and interrupt
    // writes added together.
    group.streamState->setText(
        TrArgs("demo_headset_frames",
               {QString::number(view->completeFrames[0]), QString::number(view->completeFrames[1]),
                QString::number(c.setReports + c.interruptWrites)}));
}

QString CEmulatorWnd::HeadsetText() const {
    const DeviceButtons* group = HeadsetGroup();
    // Returns empty text when no headset group exists.
    return group != nullptr ? group->streamState->text() : QString();
}

std::optional<QColor> CEmulatorWnd::HeadsetSwatch(int target, int light) const {
    const DeviceButtons* group = HeadsetGroup();
    // A target outside the strips, or a missing headset group, gives no colour.
    if (group == nullptr || target < 0 || target >= static_cast<int>(group->headsetStrips.size())) {
        return std::nullopt;
    }
    return group->headsetStrips[static_cast<std::size_t>(target)]->Colour(light);
}

void CEmulatorWnd::AddStreamStrip(DeviceButtons& group) {
    auto* outer = static_cast<QVBoxLayout*>(layout());
    group.streamState = new QLabel(this);
    group.streamState->setObjectName("emu_state");
    group.swatches = new CStreamSwatches(this);
    outer->addWidget(group.streamState);
    outer->addWidget(group.swatches);
}

const CEmulatorWnd::DeviceButtons* CEmulatorWnd::KeyboardGroup() const {
    for (const DeviceButtons& group : devices_) {
        if (group.swatches != nullptr) {
            return &group;
        }
    }
    return nullptr;
}

void CEmulatorWnd::RefreshStream() {
    for (DeviceButtons& group : devices_) {
        // The headset group is refreshed by its own routine. Groups without swatches are skipped.
        if (group.headsetStrips[0] != nullptr) {
            RefreshHeadset(group);
            continue;
        }
        if (group.swatches == nullptr) {
            continue;
        }
        // Only the counts are taken on every look; the LEDs only when a new frame came.
        std::optional<uint32_t> frames;
        std::optional<uint32_t> broken;
        std::vector<std::array<uint8_t, 3>> leds;
        bus_->WithFirmware<emu::KeyboardFirmware>(group.firmware, [&](emu::KeyboardFirmware& k) {
            frames = k.StreamFrames();
            broken = k.BrokenStreamFrames();
            // Comparing against shownFrames inside the callback avoids copying the LED view when
            // no new frame came.
            if (frames != group.shownFrames) {
                leds = emu::StreamViewOf(k).leds;
            }
        });
        // No count means the keyboard callback did not run, so this group's label and swatches are
        // left as they were.
        if (!frames) {
            continue;
        }
        // On the first look shownFrames is empty, so any count repaints the swatches.
        if (frames != group.shownFrames) {
            group.swatches->SetLeds(std::move(leds));
            group.shownFrames = frames;
        }
        // A label given its own text again does not repaint; set it each time so that it
        // follows a change of language.
        group.streamState->setText(
            TrArgs("demo_stream_state", {QString::number(*frames), QString::number(*broken)}));
    }
}

QString CEmulatorWnd::StreamText() const {
    const DeviceButtons* group = KeyboardGroup();
    return group != nullptr ? group->streamState->text() : QString();
}

std::optional<QColor> CEmulatorWnd::StreamSwatch(int led) const {
    const DeviceButtons* group = KeyboardGroup();
    // No keyboard group gives no colour.
    return group != nullptr ? group->swatches->Colour(led) : std::nullopt;
}

void CEmulatorWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // An immediate refresh makes the strips current without waiting for the first 500 ms tick.
    RefreshStream();
    streamPoll_.start();
}

void CEmulatorWnd::hideEvent(QHideEvent* event) {
    // The timer stops before the base handler, so no poll runs for a hidden window.
    streamPoll_.stop();
    QWidget::hideEvent(event);
}

CEmulatorWnd::~CEmulatorWnd() {
    // A negative listener_ means nothing was registered. Removing the listener stops the bus from
    // queuing Refresh for this window after it is gone.
    if (listener_ >= 0) {
        bus_->RemoveChangeListener(listener_);
    }
}

void CEmulatorWnd::FindDevices() {
    for (Row& row : rows_) {
        // A row keeps its device while that device stays plugged; otherwise it looks again by the
        // row's product id.
        if (row.device == emu::kNoDevice || !bus_->IsPlugged(row.device)) {
            row.device = bus_->FindPlugged(row.option.productId);
        }
    }
}

emu::DeviceId CEmulatorWnd::DeviceAt(Plug plug) const {
    if (plug < 0 || plug >= PlugCount()) {
        return emu::kNoDevice;
    }
    return rows_[static_cast<std::size_t>(plug)].device;
}

bool CEmulatorWnd::TogglePlug(Plug plug) {
    if (plug < 0 || plug >= PlugCount()) {
        return false;
    }
    Row& row = rows_[static_cast<std::size_t>(plug)];
    bool ok = false;
    // A plugged device is unplugged and the row is cleared whatever the bus answers. Otherwise a
    // new device of the row's product is plugged, and a failed plug leaves kNoDevice.
    if (row.device != emu::kNoDevice && bus_->IsPlugged(row.device)) {
        ok = bus_->Unplug(row.device);
        row.device = emu::kNoDevice;
    } else {
        row.device = bus_->Plug(row.option.productId);
        ok = row.device != emu::kNoDevice;
    }
    Refresh();
    return ok;
}

bool CEmulatorWnd::ToggleLink(Plug plug) {
    // When LinkUp gives no value, nothing is toggled and false is returned, but the texts are
    // refreshed anyway.
    const emu::DeviceId device = DeviceAt(plug);
    const std::optional<bool> up = bus_->LinkUp(device);
    const bool ok = up && bus_->SetLink(device, !*up);
    Refresh();
    return ok;
}

// A cable connection is returned as soon as it is found. Otherwise the first receiver with its
// link up reaches the firmware. A firmware plugged only through an unlinked receiver gives no
// value.
std::optional<emu::PluggedDevice> CEmulatorWnd::Reaching(emu::FirmwareId firmware) const {
    std::optional<emu::PluggedDevice> viaReceiver;
    for (const emu::PluggedDevice& d : bus_->Plugged()) {
        if (d.firmware != firmware) {
            continue;
        }
        if (!d.receiver) {
            return d;  // the cable wins
        }
        if (d.linkUp && !viaReceiver) {
            viaReceiver = d;
        }
    }
    return viaReceiver;
}

emu::DeviceId CEmulatorWnd::TargetMouse() const {
    const std::optional<emu::PluggedDevice> via = Reaching(bus_->MainMouse());
    return via ? via->id : emu::kNoDevice;
}

bool CEmulatorWnd::PressButton(emu::FirmwareId firmware, const std::string& button) {
    // Out of reach the device still changes, but nobody hears about it: the button is disabled.
    if (!Reaching(firmware)) {
        return false;
    }
    std::string kind;
    bus_->WithFirmware<emu::DeviceFirmware>(
        firmware, [&](emu::DeviceFirmware& f) { kind = std::string(f.Kind()); });
    // An empty list means the press announced nothing. The status then keeps its old text and
    // false is returned.
    const std::vector<uint16_t> codes = bus_->PressButtonCodes(firmware, button);
    if (!codes.empty()) {
        SetStatus(PressedText(kind, button, codes));
    }
    // Refresh runs even then, so the group texts show the device's new state.
    Refresh();
    return !codes.empty();
}

bool CEmulatorWnd::PressDpiButton() {
    return PressButton(bus_->MainMouse(), std::string(emu::kMouseDpiButton));
}

bool CEmulatorWnd::PressProfileButton() {
    return PressButton(bus_->MainMouse(), std::string(emu::kMouseProfileButton));
}

bool CEmulatorWnd::PressKeyboardButton(const std::string& button) {
    return PressButton(bus_->MainKeyboard(), button);
}

bool CEmulatorWnd::PressKey(int position) {
    // Builds the same name, space and position form as the spin box's button.
    return PressButton(bus_->MainKeyboard(),
                       std::string(emu::kKeyboardKeyButton) + " " + std::to_string(position));
}

bool CEmulatorWnd::PressPadButton(const std::string& button) {
    return PressButton(bus_->MainPad(), button);
}

void CEmulatorWnd::SetStatus(const QString& text) {
    status_->setText(text);
}

QString CEmulatorWnd::StatusText() const {
    return status_->text();
}

void CEmulatorWnd::Refresh() {
    // Devices that appeared or vanished on the bus are picked up before any text is written.
    FindDevices();
    CResourceManager& texts = CResourceManager::GetInstance();
    for (Row& row : rows_) {
        // A row counts as plugged as soon as FindDevices gave it a device.
        const bool plugged = row.device != emu::kNoDevice;
        texts.SetTextId(row.plug, plugged ? "demo_unplug" : "demo_plug");
        QString state = Tr(plugged ? "demo_plugged" : "demo_absent");
        if (row.link != nullptr) {
            // The mouse's texts keep their ids; the keyboard's receiver has its own.
            const bool mouse = row.option.firmware == bus_->MainMouse();
            // Link up needs a plugged device and a value from the bus, and no value reads as down.
            const bool up = plugged && bus_->LinkUp(row.device).value_or(false);
            row.link->setEnabled(plugged);
            texts.SetTextId(row.link, up ? (mouse ? "demo_link_off" : "demo_kb_link_off")
                                         : (mouse ? "demo_link_on" : "demo_kb_link_on"));
            if (plugged) {
                // A plugged receiver's state gains its link wording after a middle dot.
                state += " · " + Tr(up ? (mouse ? "demo_linked" : "demo_kb_linked")
                                       : (mouse ? "demo_unlinked" : "demo_kb_unlinked"));
            }
        }
        row.state->setText(state);
    }
    for (DeviceButtons& group : devices_) {
        const std::optional<emu::PluggedDevice> via = Reaching(group.firmware);
        for (QPushButton* b : group.buttons) {
            // A group's buttons are usable only while a cable or a linked receiver reaches the
            // device.
            b->setEnabled(via.has_value());
        }
        if (!via) {
            group.target->setText(
                Tr(group.kind == "mouse" ? "demo_no_mouse" : "demo_out_of_reach"));
            continue;
        }
        // The headset shows the cable wording whenever it is reached, and its strips are refreshed
        // separately.
        if (group.kind == "headset") {
            group.target->setText(Tr("demo_via_cable"));
            continue;
        }
        // A reaching device without a receiver means the cable, so the state text names the cable
        // route.
        group.target->setText(StateText(group, !via->receiver));
    }
    // Streams are refreshed here as well, so a plug change shows at once, between timer ticks and
    // while hidden.
    RefreshStream();
}

// The text comes from whichever callback matches the firmware, and profiles and dpi stages are
// shown counting from 1. If no callback runs, the text is empty.
QString CEmulatorWnd::StateText(const DeviceButtons& group, bool viaCable) const {
    const QString way = Tr(viaCable ? "demo_via_cable" : "demo_via_receiver");
    QString text;
    bus_->WithFirmware<emu::MouseFirmware>(group.firmware, [&](emu::MouseFirmware& m) {
        text = TrArgs("demo_mouse_state", {way, QString::number(m.CurrentProfile() + 1),
                                           QString::number(m.ActiveDpiStage() + 1)});
    });
    bus_->WithFirmware<emu::KeyboardFirmware>(group.firmware, [&](emu::KeyboardFirmware& k) {
        const std::span<uint8_t> record = k.Record(k.CurrentProfile());
        // The win lock is read from the current profile's record, and an empty record counts as
        // unlocked.
        const bool locked = !record.empty() && record[emu::kbrec::kWinLock] != 0;
        text = TrArgs("demo_keyboard_state", {way, QString::number(k.CurrentProfile() + 1),
                                              Tr(locked ? "demo_winlock_on" : "demo_winlock_off")});
    });
    bus_->WithFirmware<emu::MousePadFirmware>(group.firmware, [&](emu::MousePadFirmware& p) {
        const std::span<uint8_t> record = p.Record(p.CurrentProfile());
        // The pad shows byte 1 of its current record, or 0 when the record is empty.
        text = TrArgs("demo_pad_state", {QString::number(p.CurrentProfile() + 1),
                                         QString::number(record.empty() ? 0 : record[1])});
    });
    return text;
}

}  // namespace q417::ui
