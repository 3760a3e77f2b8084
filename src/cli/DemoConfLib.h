#pragma once
// The demo's stand-in audio library and the emulated headset kept in step: while the headset is
// plugged in on the demo bus the stand-in reports its two endpoints, while it is not it reports
// none, as a real chip's library would. The stand-in is the file the program's loader finds
// beside the executable; its control entry points are looked up only here and by the tests.
#include <memory>
#include <optional>
#include <string>

#include "emulator/conflib/StandInControl.h"

namespace q417::emu {
class EmulatedHidBus;
}

namespace q417::cli {

// The stand-in the loader would load (the first existing candidate beside the executable), or
// nullopt with the reason when there is none or that file is not the stand-in. `path` gets the
// file tried.
std::optional<emu::StandInControl> OpenDemoStandIn(std::string* path, std::string* error);

class CDemoConfLibLink {
public:
    // Makes the stand-in follow `bus`'s headset from now on; inactive when there is no stand-in.
    explicit CDemoConfLibLink(std::shared_ptr<emu::EmulatedHidBus> bus);
    ~CDemoConfLibLink();
    CDemoConfLibLink(const CDemoConfLibLink&) = delete;
    CDemoConfLibLink& operator=(const CDemoConfLibLink&) = delete;

    bool Active() const { return control_.has_value(); }

private:
    void Follow();

    std::shared_ptr<emu::EmulatedHidBus> bus_;
    std::optional<emu::StandInControl> control_;
    int listener_ = -1;
};

}  // namespace q417::cli
