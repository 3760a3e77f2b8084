// Arbitrary bytes play a mouse pad's record and effect-code list: the summary must stay in range
// (brightness and speed 0-4, an effect the list names or the one before), and writing it back
// over the record must keep the bytes the host does not interpret.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "devices/MousePadRecord.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    q417::EffectLists lists;
    const int count = fdp.ConsumeIntegralInRange<int>(0, 40);
    for (int i = 0; i < count; ++i) {
        lists.codes.push_back(fdp.ConsumeIntegral<int>());
    }
    q417::MousePadSummary previous;
    previous.effect = fdp.ConsumeIntegral<uint8_t>();
    std::array<uint8_t, q417::kMousePadRecordRead> raw{};
    for (uint8_t& b : raw) {
        b = fdp.ConsumeIntegral<uint8_t>();
    }
    const int profile = fdp.ConsumeIntegralInRange<int>(0, q417::kMousePadProfileSlots - 1);

    const q417::MousePadRecord record = q417::MousePadRecord::FromRead(raw);
    const q417::MousePadSummary s = q417::DecodeMousePadRecord(record, profile, lists, previous);
    Check(s.brightness <= 4 && s.speed <= 4);
    Check(s.profile == profile);
    Check(s.effect == previous.effect ||
          (s.effect < lists.codes.size() && lists.codes[s.effect] == raw[1]));

    q417::MousePadSummary edited = s;
    edited.effect = fdp.ConsumeIntegral<uint8_t>();
    edited.brightness = fdp.ConsumeIntegral<uint8_t>();
    edited.speed = fdp.ConsumeIntegral<uint8_t>();
    const q417::MousePadRecord out = q417::EncodeMousePadRecord(edited, lists, record);
    Check(out.bytes[0] == raw[0]);
    Check(std::equal(out.bytes.begin() + 9, out.bytes.end(), raw.begin() + 9));
    Check(out.bytes[2] <= 4 && out.bytes[3] <= 4);
    if (lists.codes.empty()) {
        Check(out.bytes[1] == raw[1]);
    }
    return 0;
}
