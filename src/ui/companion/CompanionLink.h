#pragma once
// The main window's view of the companion programs: the bus side the application runs.
#include "ui/companion/CCompanionBus.h"
#include "ui/main/CLightServices.h"

namespace q417::ui {

class CCompanionLink final : public ICompanionLink {
public:
    explicit CCompanionLink(CCompanionBus& bus) : bus_(bus) {}
    bool CompanionKnown() const override { return bus_.CompanionKnown(); }
    void SendStyleColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) override {
        bus_.SendStyleColour(red, green, blue);
    }
    void SendSliderValue(int which, int value) override { bus_.SendSliderValue(which, value); }

private:
    CCompanionBus& bus_;
};

}  // namespace q417::ui
