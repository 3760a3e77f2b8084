/*
 * Builds the demo bus by plugging the wired mouse, the receiver and the keyboard, pad and headset
 * cables, skipping any device named in a comma-separated list read from Q417_DEMO_WITHOUT. Two
 * helpers copy a view of a keyboard's or headset's firmware state out of the bus.
 */
#include "emulator/DemoBus.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace q417::emu {

bool LeftOut(std::string_view without, std::string_view device) {
    // Walks each comma-separated segment, including the last one and empty ones. For "mouse,pad"
    // and "pad": "mouse" fails, then at=6, comma=9, and "pad" matches.
    for (std::size_t at = 0; at <= without.size();) {
        const std::size_t comma = std::min(without.find(',', at), without.size());
        if (without.substr(at, comma - at) == device) {
            return true;
        }
        at = comma + 1;
    }
    return false;
}

std::shared_ptr<EmulatedHidBus> MakeDemoBus(std::string_view without) {
    auto bus = std::make_shared<EmulatedHidBus>();
    // Plugging in the demo wakes detection at once, as udev does on a real machine.
    bus->SetHotplugMonitor(true);
    if (!LeftOut(without, "mouse")) {
        bus->PlugWiredMouse();
    }
    if (!LeftOut(without, "receiver")) {
        bus->PlugReceiver(kReceiverProductId, true);
    }
    if (!LeftOut(without, "keyboard")) {
        bus->PlugCable(bus->MainKeyboard());
    }
    if (!LeftOut(without, "pad")) {
        bus->PlugCable(bus->MainPad());
    }
    if (!LeftOut(without, "headset")) {
        bus->PlugCable(bus->MainHeadset());
    }
    return bus;
}

std::shared_ptr<EmulatedHidBus> MakeDemoBus() {
    // An unset variable counts as an empty list, so every device is plugged.
    const char* without = std::getenv("Q417_DEMO_WITHOUT");
    return MakeDemoBus(without != nullptr ? without : "");
}

std::optional<KeyboardStreamView> KeyboardStreamOf(EmulatedHidBus& bus, FirmwareId keyboard) {
    std::optional<KeyboardStreamView> view;
    // FirmwareId::None selects the main keyboard; view stays nullopt unless the callback runs.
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
