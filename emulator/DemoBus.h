#pragma once
// The bus that `q417ctl --demo` and the application's demo mode run on: a wired mouse and a
// receiver 0x7102 whose mouse is switched on, the keyboard on its cable, the mouse pad and the
// headset. The keyboard's receiver and the mouse's second receiver are in the catalogue, plugged
// on demand.
#include <memory>
#include <optional>
#include <string_view>

#include "emulator/EmulatedHidBus.h"
#include "emulator/HeadsetFirmware.h"
#include "emulator/KeyboardFirmware.h"

namespace q417::emu {

// Q417_DEMO_WITHOUT, a comma-separated list of "mouse", "receiver", "keyboard", "pad" and
// "headset", leaves those out at the start (the Emulator window and `demo plug` still plug them):
// to measure the programs without a device whose light the host drives, or to try a smaller set.
std::shared_ptr<EmulatedHidBus> MakeDemoBus();
// The same with the list given.
std::shared_ptr<EmulatedHidBus> MakeDemoBus(std::string_view without);
// Whether `device` is one of the comma-separated names of `without`.
bool LeftOut(std::string_view without, std::string_view device);

// The light stream a keyboard of the bus has taken (the main keyboard unless one is named), as
// its firmware has it now, plugged in or not; nullopt when the bus has no such keyboard.
std::optional<KeyboardStreamView> KeyboardStreamOf(EmulatedHidBus& bus,
                                                   FirmwareId keyboard = FirmwareId::None);

// The lights a headset of the bus has taken (the main headset unless one is named), plugged in or
// not; nullopt when the bus has no such headset.
std::optional<HeadsetView> HeadsetViewOf(EmulatedHidBus& bus,
                                         FirmwareId headset = FirmwareId::None);

// The identification rows of the demo's keyboard, receiver, pad and headset (a file of the default
// data folder), which both programs' demo mode appends to the built-in table.
inline constexpr const char* kDemoRowsFile = "demo_rows.json";

}  // namespace q417::emu
