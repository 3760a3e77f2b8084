#include "cli/DemoConfLib.h"

#include <filesystem>

#include "audio/CConfLib.h"
#include "emulator/EmulatedHidBus.h"
#include "emulator/HeadsetFirmware.h"

namespace q417::cli {

std::optional<emu::StandInControl> OpenDemoStandIn(std::string* path, std::string* error) {
    const std::vector<std::string> candidates =
        CConfLib::CandidatePaths(CConfLib::ExecutableFolder());
    for (const std::string& candidate : candidates) {
        std::error_code ec;
        // The error_code overload means a filesystem error makes a candidate count as missing
        // instead of throwing.
        if (!std::filesystem::exists(candidate, ec)) {
            continue;
        }
        if (path != nullptr) {
            *path = candidate;
        }
        return emu::StandInControl::Open(candidate, error);
    }
    // Reached only when no candidate exists. The error lists every searched path, comma-separated,
    // in search order.
    if (error != nullptr) {
        std::string searched;
        for (const std::string& candidate : candidates) {
            searched += (searched.empty() ? "" : ", ") + candidate;
        }
        *error = "no audio library beside the program (searched " + searched + ")";
    }
    return std::nullopt;
}

CDemoConfLibLink::CDemoConfLibLink(std::shared_ptr<emu::EmulatedHidBus> bus)
    : bus_(std::move(bus)) {
    if (!bus_) {
        return;
    }
    control_ = OpenDemoStandIn(nullptr, nullptr);
    if (!control_) {
        return;
    }
    // Presence is set once before listening, so it is right even if the bus never changes again.
    Follow();
    listener_ = bus_->AddChangeListener([this] { Follow(); });
}

CDemoConfLibLink::~CDemoConfLibLink() {
    if (listener_ >= 0) {
        bus_->RemoveChangeListener(listener_);
    }
}

void CDemoConfLibLink::Follow() {
    control_->SetPresent(bus_->FindPlugged(emu::kHeadsetProductId) != emu::kNoDevice);
}

}  // namespace q417::cli
