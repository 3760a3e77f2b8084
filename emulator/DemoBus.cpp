#include "emulator/DemoBus.h"

namespace q417::emu {

std::shared_ptr<EmulatedHidBus> MakeDemoBus() {
    auto bus = std::make_shared<EmulatedHidBus>();
    // Plugging in the demo wakes detection at once, as udev does on a real machine.
    bus->SetHotplugMonitor(true);
    bus->PlugWiredMouse();
    bus->PlugReceiver(kReceiverProductId, true);
    bus->PlugCable(bus->MainKeyboard());
    bus->PlugCable(bus->MainPad());
    bus->PlugCable(bus->MainHeadset());
    return bus;
}

std::optional<KeyboardStreamView> KeyboardStreamOf(EmulatedHidBus& bus, FirmwareId keyboard) {
    std::optional<KeyboardStreamView> view;
    bus.WithFirmware<KeyboardFirmware>(keyboard == FirmwareId::None ? bus.MainKeyboard() : keyboard,
                                       [&](KeyboardFirmware& k) { view = StreamViewOf(k); });
    return view;
}

std::optional<HeadsetView> HeadsetViewOf(EmulatedHidBus& bus, FirmwareId headset) {
    std::optional<HeadsetView> view;
    bus.WithFirmware<HeadsetFirmware>(headset == FirmwareId::None ? bus.MainHeadset() : headset,
                                      [&](HeadsetFirmware& h) { view = ViewOf(h); });
    return view;
}

}  // namespace q417::emu
