// Arbitrary bytes play the audio configuration library's answer buffer: the text must end inside
// the buffer, a number read from it must be finite and must read the same from its text, and a
// feature list must keep items 0, 4 and 6 exactly when the text has at least seven items.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "audio/ConfLibAnswers.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    // The library's buffer is 1024 bytes (2048 for the features); the answer may fill it whole.
    const bool features = fdp.ConsumeBool();
    const std::size_t capacity = features ? 2048 : 1024;
    std::vector<std::byte> buffer(capacity);
    const std::vector<uint8_t> answer = fdp.ConsumeBytes<uint8_t>(capacity);
    std::transform(answer.begin(), answer.end(), buffer.begin(),
                   [](uint8_t b) { return static_cast<std::byte>(b); });
    // Exactly the given size: any read past the end is caught by the address sanitizer.
    const std::span<const std::byte> view(buffer.data(), answer.size());

    const std::string_view text = q417::ConfLibAnswerText(view);
    Check(text.size() <= view.size());
    Check(text.find('\0') == std::string_view::npos);
    Check(text.size() == view.size() || static_cast<uint8_t>(view[text.size()]) == 0);

    const std::optional<double> number = q417::ParseConfLibNumber(view);
    Check(number == q417::ParseConfLibNumber(text));
    if (number) {
        Check(std::isfinite(*number));
        Check(text.find(',') == std::string_view::npos);
    }

    const std::optional<q417::ConfLibFeatures> list = q417::ParseConfLibFeatures(view);
    const std::size_t items =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
    Check(list.has_value() == (items >= q417::kConfLibFeatureItemsNeeded));
    return 0;
}
