#pragma once
// The lighting editor's changes on a device, as the window's editor and `q417ctl light set`
// make them: the light record is changed, saved in the profile and written to the device where
// its record was read. Everything here runs on the device's command thread.
#include <span>
#include <string>

#include "lighting/LightEditCommit.h"
#include "lighting/LightState.h"
#include "profiles/ProfileRecords.h"

namespace q417 {

class CTavrenixUSBDevice;

struct LightEditResult {
    int result = 0;  // the record write's result (kResultOk etc. from transport/CommandResult.h)
    bool refused = false;  // nothing changed (effect not offered, not a keyboard for zzcc/group)
    std::string why;
    LightEditEffect effect;  // of the last edit
};

// The device's current light record (bytes 0-7 from its light settings, the keyboard's ZZCC mode
// and custom group).
LightInfo CurrentLightInfo(CTavrenixUSBDevice& device);

// Several edits at once make one save and one record write (q417ctl light set).
LightEditResult ApplyLightEdits(CTavrenixUSBDevice& device, std::span<const LightEdit> edits);
LightEditResult ApplyLightEdit(CTavrenixUSBDevice& device, const LightEdit& edit);

// The steps every change of the light record shares: before it, the record of the slot the
// device is on is made current (kResultOk when it is); after it, the record is written back
// where it was read.
int PrepareLightRecord(CTavrenixUSBDevice& device);
// The light settings a record's bytes 0-7 stand for.
LightState LightStateOf(const LightInfo& info);
int WriteLightRecord(CTavrenixUSBDevice& device);

}  // namespace q417
