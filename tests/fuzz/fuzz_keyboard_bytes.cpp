// Arbitrary bytes play a keyboard's answers: its information block, key table, key attributes
// and profile record, and a stored profile's light values and settings. The key maps must only
// name positions and LEDs the keyboard has (so a light page is never indexed past 3·N), the
// summary must hold values the host can index with, and a record built for writing must carry
// only bytes the keyboard can take.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/KeyboardKeys.h"
#include "devices/KeyboardRecord.h"
#include "transport/DeviceInfoBlock.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <std::size_t N>
std::array<uint8_t, N> Bytes(FuzzedDataProvider& fdp) {
    std::array<uint8_t, N> out{};
    const std::vector<uint8_t> raw = fdp.ConsumeBytes<uint8_t>(N);
    std::copy(raw.begin(), raw.end(), out.begin());
    return out;
}

q417::EffectLists Effects(FuzzedDataProvider& fdp) {
    q417::EffectLists lists;
    const int count = fdp.ConsumeIntegralInRange<int>(0, 40);
    for (int i = 0; i < count; ++i) {
        lists.codes.push_back(fdp.ConsumeBool() ? i : fdp.ConsumeIntegral<uint8_t>());
        lists.names.emplace_back();
        lists.visible.push_back(true);
    }
    return lists;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    const auto info = q417::DeviceInfoBlock::FromBytes(Bytes<q417::kDeviceInfoBlockSize>(fdp));
    const int n = info.KeyCount();
    // A table read may come back short; the maps must not read past what there is.
    const std::size_t tableLength = fdp.ConsumeIntegralInRange<std::size_t>(0, 512);
    const std::vector<uint8_t> table = fdp.ConsumeBytes<uint8_t>(tableLength);
    const std::vector<uint8_t> attributes =
        fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<std::size_t>(0, 512));

    const auto maps = q417::BuildKeyMaps(table, attributes, n);
    Check(maps.has_value() == (n > 0 && n <= q417::kKeyboardMaxPositions));
    if (maps) {
        Check(maps->N == n);
        std::array<uint8_t, 512> page{};
        for (std::size_t key = 0; key < q417::kKeyboardLogicalKeys; ++key) {
            const bool blank = q417::KeyboardKeyDefaults()[key].IsBlank();
            if (auto position = maps->TableOf(key)) {
                Check(!blank && *position < n && 3 * std::size_t(*position) + 2 < table.size());
                Check(maps->KeyAt(*position).has_value());
            } else {
                Check(!maps->LedOf(key));
            }
            if (auto led = maps->LedOf(key)) {
                Check(*led < n);
                page.at(3 * std::size_t(*led) + 2) = 1;  // inside the 3·N bytes sent
            }
        }
        for (int key : q417::UnplacedKeys(*maps)) {
            Check(key >= 0 && key < int(q417::kKeyboardLogicalKeys));
            Check(!maps->TableOf(std::size_t(key)));
        }
    }

    const int p = fdp.ConsumeIntegralInRange<int>(0, q417::kKeyboardProfileSlots - 1);
    const auto record = q417::KeyboardRecord::FromRead(Bytes<q417::kKeyboardRecordSize>(fdp), p);
    Check(record.bytes[0] == p && record.bytes[16] == 0);
    const q417::EffectLists lists = Effects(fdp);
    const uint8_t previous = fdp.ConsumeIntegral<uint8_t>();
    const q417::KeyboardSummary s = q417::SummariseKeyboardRecord(record, lists, previous);
    Check(s.brightness <= 4 && s.speed <= 4 && s.customGroup < q417::kKeyboardCustomGroups);
    Check(s.effect == previous || static_cast<std::size_t>(s.effect) < lists.codes.size());

    q417::KeyboardRecordValues values;
    values.profileByte = record.bytes[0];
    const auto light = Bytes<sizeof(q417::LightInfo)>(fdp);
    std::memcpy(&values.light, light.data(), sizeof(values.light));
    for (auto& w : values.settings.words) {
        w = fdp.ConsumeIntegral<uint32_t>();
    }
    const q417::KeyboardRecord out = q417::ComposeKeyboardRecord(record, values, lists);
    Check(out.bytes[0] == p && out.bytes[16] == 0);
    Check(out.bytes[1] != 0x1D && out.bytes[1] != 0x1E);
    Check(out.bytes[2] <= 4 && out.bytes[3] <= 4);
    Check(out.bytes[19] <= 1 && out.bytes[20] <= 1 && out.bytes[21] <= 1 && out.bytes[22] <= 4);
    Check(out.bytes[25] < q417::kKeyboardCustomGroups);
    for (std::size_t i : {9, 10, 11, 12, 13, 14, 15, 17, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33}) {
        Check(out.bytes[i] == record.bytes[i]);
    }
    return 0;
}
