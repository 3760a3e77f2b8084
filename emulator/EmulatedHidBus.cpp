// The bus's physical units, what can be plugged, plugging, links, notifications and buttons.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "emulator/BusCore.h"
#include "emulator/EmulatedHotplug.h"
#include "emulator/HeadsetFirmware.h"
#include "emulator/KeyboardFirmware.h"
#include "emulator/MousePadFirmware.h"

namespace q417::emu {
namespace {

// Vendor and product are lowercase hex; &mi_NN follows only for a composite device and &colNN only
// when the interface has several collections, counted from 1. Example: the third collection of
// interface 1 on a composite device gives emu#vid_...&pid_...&mi_01&col03#instance.
std::string FormatPath(const DeviceLayout& layout, const InterfaceLayout& iface,
                       std::size_t collectionIndex, const std::string& instance) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "emu#vid_%04x&pid_%04x", layout.vendorId, layout.productId);
    std::string path = buf;
    if (layout.Composite()) {
        std::snprintf(buf, sizeof buf, "&mi_%02x", iface.number);
        path += buf;
    }
    if (iface.collections.size() > 1) {
        // Hex as well: a sixteenth collection would read col10.
        std::snprintf(buf, sizeof buf, "&col%02zx", collectionIndex + 1);
        path += buf;
    }
    return path + "#" + instance;
}

std::shared_ptr<Connection> MakeDevice(const DeviceLayout& layout, DeviceId id,
                                       uint32_t& nextInstance) {
    // Each interface takes the next number from nextInstance, which the callers pass in while
    // holding the core's lock. All collections of one interface share that instance string, and
    // each collection gets one path.
    auto dev = std::make_shared<Connection>();
    dev->id = id;
    dev->layout = &layout;
    for (std::size_t i = 0; i < layout.interfaces.size(); ++i) {
        // The kernel names every HID interface "bus:vendor:product.instance".
        char instance[32];
        // Uppercase hex here, unlike the lowercase path prefix; the counter only grows in this
        // code, so a second plug of the same product gets different paths.
        std::snprintf(instance, sizeof instance, "0003:%04X:%04X.%04X", layout.vendorId,
                      layout.productId, nextInstance++);
        const InterfaceLayout& iface = layout.interfaces[i];
        for (std::size_t c = 0; c < iface.collections.size(); ++c) {
            // Stores layout positions (interface index, collection index), not the interface
            // number, beside the path.
            dev->paths.push_back({i, c, FormatPath(layout, iface, c, instance)});
        }
    }
    return dev;
}

}  // namespace

EmulatedHidBus::~EmulatedHidBus() {
    // Devices opened from this bus may outlive it; to them the bus going away is a removal.
    std::lock_guard lock(core_->mu);
    for (auto& [id, dev] : core_->devices) {
        Core::MarkGone(*dev);
    }
    // Dropping the map releases the bus's references; connections still held elsewhere remain,
    // already marked gone.
    core_->devices.clear();
}

EmulatedHidBus::EmulatedHidBus()
    : core_(std::make_shared<Core>()), hotplug_(std::make_shared<EmulatedHotplug>()) {
    // In this order, so the main devices get the ids MainMouse, MainKeyboard, MainPad and
    // MainHeadset name.
    AddMouse();
    AddKeyboard();
    AddPad();
    AddHeadset();
    // The monitor hears of every change the listeners hear of; weak, as the core may outlive us.
    AddChangeListener(
        [core = std::weak_ptr<Core>(core_), hotplug = std::weak_ptr<EmulatedHotplug>(hotplug_)] {
            auto c = core.lock();
            auto h = hotplug.lock();
            if (c && h) {
                // Refresh gets a function that lists the live core's paths; the check above skips
                // it once either the core or the monitor is gone.
                h->Refresh([&c] { return c->Paths(); });
            }
        });
}

// These fixed values match only while the constructor's four Add calls stay first and in this
// order.
FirmwareId EmulatedHidBus::MainMouse() const {
    return FirmwareId{1};
}

FirmwareId EmulatedHidBus::MainKeyboard() const {
    return FirmwareId{2};
}

FirmwareId EmulatedHidBus::MainPad() const {
    return FirmwareId{3};
}

FirmwareId EmulatedHidBus::MainHeadset() const {
    return FirmwareId{4};
}

// One firmware object serves the cable and each receiver listed for it, so the device's memory
// outlives swapping cable and receiver.
FirmwareId EmulatedHidBus::AddMouse() {
    std::lock_guard lock(core_->mu);
    return core_->AddUnit(Unit{std::make_shared<MouseFirmware>(),
                               &WiredMouseLayout(),
                               {&Receiver7102Layout(), &Receiver7103Layout()}});
}

FirmwareId EmulatedHidBus::AddKeyboard() {
    std::lock_guard lock(core_->mu);
    return core_->AddUnit(Unit{
        std::make_shared<KeyboardFirmware>(), &WiredKeyboardLayout(), {&KeyboardReceiverLayout()}});
}

// No receivers are listed, so the pad and the headset can only be plugged by cable.
FirmwareId EmulatedHidBus::AddPad() {
    std::lock_guard lock(core_->mu);
    return core_->AddUnit(Unit{std::make_shared<MousePadFirmware>(), &MousePadLayout(), {}});
}

FirmwareId EmulatedHidBus::AddHeadset() {
    std::lock_guard lock(core_->mu);
    return core_->AddUnit(Unit{std::make_shared<HeadsetFirmware>(), &HeadsetLayout(), {}});
}

std::vector<FirmwareId> EmulatedHidBus::Firmwares() const {
    std::lock_guard lock(core_->mu);
    std::vector<FirmwareId> ids;
    for (const auto& [id, unit] : core_->units) {
        ids.push_back(id);
    }
    return ids;
}

std::optional<FirmwareId> EmulatedHidBus::FirmwareOf(DeviceId device) const {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    if (!dev) {
        return std::nullopt;
    }
    return dev->firmwareId;
}

std::vector<PlugOption> EmulatedHidBus::Catalogue() const {
    std::lock_guard lock(core_->mu);
    std::vector<PlugOption> options;
    // The main devices' cables and receivers; further physical devices are for tests.
    for (FirmwareId main : {MainMouse(), MainKeyboard(), MainPad(), MainHeadset()}) {
        const Unit* unit = core_->FindUnit(main);
        if (unit == nullptr) {
            continue;
        }
        if (unit->cable != nullptr) {
            options.push_back({unit->cable->vendorId, unit->cable->productId, false, main});
        }
        for (const DeviceLayout* r : unit->receivers) {
            options.push_back({r->vendorId, r->productId, true, main});
        }
    }
    return options;
}

// FindPlugged and Catalogue take the lock themselves, so Plug holds none. A product already on the
// bus is refused whatever unit it belongs to; otherwise the first catalogue entry with that
// product decides.
DeviceId EmulatedHidBus::Plug(uint16_t productId) {
    if (FindPlugged(productId) != kNoDevice) {
        return kNoDevice;
    }
    for (const PlugOption& option : Catalogue()) {
        if (option.productId == productId) {
            // A receiver plugged this way starts with its device switched on.
            return option.receiver ? PlugReceiver(productId, true, option.firmware)
                                   : PlugCable(option.firmware);
        }
    }
    return kNoDevice;
}

DeviceId EmulatedHidBus::PlugWiredMouse(FirmwareId mouse) {
    // FirmwareId::None stands for the main mouse.
    return PlugCable(mouse == FirmwareId::None ? MainMouse() : mouse);
}

DeviceId EmulatedHidBus::PlugCable(FirmwareId firmware) {
    DeviceId id;
    {
        std::lock_guard lock(core_->mu);
        const Unit* unit = core_->FindUnit(firmware);
        // Refused for an unknown unit or one without a cable layout.
        if (unit == nullptr || unit->cable == nullptr) {
            return kNoDevice;
        }
        for (const auto& [other, dev] : core_->devices) {
            if (dev->firmwareId == firmware && dev->wired) {
                return kNoDevice;  // one cable per device
            }
        }
        id = core_->nextId++;
        auto dev = MakeDevice(*unit->cable, id, core_->nextInstance);
        dev->firmwareId = firmware;
        // Only cable devices set wired; the loop above relies on it to find a cable already
        // plugged for this firmware.
        dev->wired = unit->firmware;
        core_->devices.emplace(id, std::move(dev));
    }
    // Runs after the lock is released; the hotplug listener reads the core's paths again.
    NotifyChange();
    return id;
}

DeviceId EmulatedHidBus::PlugReceiver(uint16_t productId, bool deviceOn, FirmwareId device) {
    // With no firmware given, the first main unit whose receivers include this product is the one
    // the receiver reaches.
    if (device == FirmwareId::None) {
        for (const PlugOption& option : Catalogue()) {
            if (option.receiver && option.productId == productId) {
                device = option.firmware;
                break;
            }
        }
    }
    DeviceId id;
    {
        std::lock_guard lock(core_->mu);
        const Unit* unit = core_->FindUnit(device);
        if (unit == nullptr) {
            return kNoDevice;
        }
        // The unit must list this product among its receivers. Unlike Plug, this path does not
        // check whether a receiver of the same product is already plugged.
        auto layout =
            std::find_if(unit->receivers.begin(), unit->receivers.end(),
                         [&](const DeviceLayout* r) { return r->productId == productId; });
        if (layout == unit->receivers.end()) {
            return kNoDevice;
        }
        id = core_->nextId++;
        auto dev = MakeDevice(**layout, id, core_->nextInstance);
        dev->firmwareId = device;
        // The receiver holds the unit's shared firmware and the initial device-on state; SetLink
        // and LinkUp work on it later.
        dev->receiver = std::make_unique<ReceiverFirmware>(productId, deviceOn, unit->firmware);
        core_->devices.emplace(id, std::move(dev));
    }
    NotifyChange();
    return id;
}

bool EmulatedHidBus::Unplug(DeviceId device) {
    {
        std::lock_guard lock(core_->mu);
        auto dev = core_->Find(device);
        if (!dev) {
            return false;
        }
        // Marked gone before the map drops it, so anyone still holding the connection sees a
        // removal, just as in the destructor.
        Core::MarkGone(*dev);
        core_->devices.erase(device);
    }
    NotifyChange();
    return true;
}

bool EmulatedHidBus::IsPlugged(DeviceId device) const {
    std::lock_guard lock(core_->mu);
    return core_->Find(device) != nullptr;
}

std::vector<DeviceId> EmulatedHidBus::Devices() const {
    std::lock_guard lock(core_->mu);
    std::vector<DeviceId> ids;
    for (const auto& [id, dev] : core_->devices) {
        ids.push_back(id);
    }
    return ids;
}

// The link flag is true only for a receiver whose link is up; cable devices always report false.
std::vector<PluggedDevice> EmulatedHidBus::Plugged() const {
    std::lock_guard lock(core_->mu);
    std::vector<PluggedDevice> list;
    for (const auto& [id, dev] : core_->devices) {
        list.push_back({id, dev->layout->vendorId, dev->layout->productId, dev->receiver != nullptr,
                        dev->receiver && dev->receiver->LinkUp(), dev->firmwareId});
    }
    return list;
}

// Returns the first match in the map's order, even when PlugReceiver has put several devices of
// one product on the bus.
DeviceId EmulatedHidBus::FindPlugged(uint16_t productId) const {
    std::lock_guard lock(core_->mu);
    for (const auto& [id, dev] : core_->devices) {
        if (dev->layout->productId == productId) {
            return id;
        }
    }
    return kNoDevice;
}

// An unknown device yields an empty list.
std::vector<std::string> EmulatedHidBus::PathsOf(DeviceId device) const {
    std::lock_guard lock(core_->mu);
    std::vector<std::string> paths;
    if (auto dev = core_->Find(device)) {
        for (const CollectionPath& p : dev->paths) {
            paths.push_back(p.path);
        }
    }
    return paths;
}

std::optional<uint16_t> EmulatedHidBus::ProductOf(DeviceId device) const {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    if (!dev) {
        return std::nullopt;
    }
    return dev->layout->productId;
}

// Only receivers have a link; cable devices and unknown ids give false.
bool EmulatedHidBus::SetLink(DeviceId receiver, bool up) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(receiver);
    if (!dev || !dev->receiver) {
        return false;
    }
    dev->receiver->SetLinkUp(up);
    return true;
}

// nullopt tells "not a receiver" apart from a link that is down.
std::optional<bool> EmulatedHidBus::LinkUp(DeviceId receiver) const {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(receiver);
    if (!dev || !dev->receiver) {
        return std::nullopt;
    }
    return dev->receiver->LinkUp();
}

// Goes to this one connection only, unlike NotifyFrom; false for an unknown id or when
// SendNotification returns false.
bool EmulatedHidBus::RaiseNotification(DeviceId device, uint16_t code) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    return dev && Core::SendNotification(*dev, code);
}

// The firmware handles the press under the bus lock. The codes it returns, in its order, are then
// passed with its id to NotifyFrom.
std::vector<uint16_t> EmulatedHidBus::PressButtonCodes(FirmwareId firmware,
                                                       std::string_view button) {
    std::lock_guard lock(core_->mu);
    const Unit* unit = core_->FindUnit(firmware);
    if (unit == nullptr) {
        return {};
    }
    const std::vector<uint16_t> codes = unit->firmware->PressButton(button);
    core_->NotifyFrom(firmware, codes);
    return codes;
}

// Returns only the first code; any further codes of the press were still passed on by
// PressButtonCodes.
std::optional<uint16_t> EmulatedHidBus::PressButton(FirmwareId firmware, std::string_view button) {
    const std::vector<uint16_t> codes = PressButtonCodes(firmware, button);
    return codes.empty() ? std::nullopt : std::optional<uint16_t>(codes.front());
}

std::optional<uint16_t> EmulatedHidBus::PressButton(DeviceId device, std::string_view button) {
    std::optional<FirmwareId> firmware = FirmwareOf(device);
    return firmware ? PressButton(*firmware, button) : std::nullopt;
}

bool EmulatedHidBus::SwitchProfileOnDevice(DeviceId device, uint8_t profile) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    // The cast succeeds only when dev->Reached() returns a MouseFirmware; any other device, or a
    // refused profile, gives false and sends nothing.
    auto* mouse = dev ? dynamic_cast<MouseFirmware*>(dev->Reached()) : nullptr;
    if (mouse == nullptr || !mouse->SelectProfile(profile)) {
        return false;
    }
    // Example: profile 2 sends 0x1000 | 2 = 0x1002.
    core_->NotifyFrom(dev->firmwareId, static_cast<uint16_t>(note::kProfile | profile));
    return true;
}

bool EmulatedHidBus::SwitchDpiStageOnDevice(DeviceId device, uint8_t stage) {
    std::lock_guard lock(core_->mu);
    auto dev = core_->Find(device);
    auto* mouse = dev ? dynamic_cast<MouseFirmware*>(dev->Reached()) : nullptr;
    if (mouse == nullptr || !mouse->SelectDpiStage(stage)) {
        return false;
    }
    // The profile is read from the mouse after the stage is set. Example: stage 3 on profile 1
    // gives 0x1100 | 0x30 | 1 = 0x1131.
    core_->NotifyFrom(dev->firmwareId, static_cast<uint16_t>(note::kDpiStage | (stage << 4) |
                                                             mouse->CurrentProfile()));
    return true;
}

// A given firmware id takes precedence over the device id. With None, the firmware the device
// reaches is used. fn runs while the bus lock is held, and false comes back when no firmware is
// found.
bool EmulatedHidBus::VisitFirmware(FirmwareId id, DeviceId device,
                                   const std::function<bool(DeviceFirmware&)>& fn) {
    std::lock_guard lock(core_->mu);
    DeviceFirmware* firmware = nullptr;
    if (id != FirmwareId::None) {
        const Unit* unit = core_->FindUnit(id);
        firmware = unit ? unit->firmware.get() : nullptr;
    } else if (auto dev = core_->Find(device)) {
        firmware = dev->Reached();
    }
    return firmware != nullptr && fn(*firmware);
}

// Listeners have their own mutex, separate from the bus lock; the returned id is what
// RemoveChangeListener takes.
int EmulatedHidBus::AddChangeListener(ChangeListener listener) {
    std::lock_guard lock(core_->listenerMu);
    int id = core_->nextListener++;
    core_->listeners.emplace(id, std::move(listener));
    return id;
}

void EmulatedHidBus::RemoveChangeListener(int id) {
    std::lock_guard lock(core_->listenerMu);
    core_->listeners.erase(id);
}

void EmulatedHidBus::NotifyChange() {
    core_->NotifyListeners();
}

}  // namespace q417::emu
