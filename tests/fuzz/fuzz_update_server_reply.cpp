// Arbitrary bytes play the update server's reply: it never crashes the interpretation, an
// update is only reported with a download address and a version above ours, a failure is never
// "up to date" in disguise, and every text shown is plain and at most 64 characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/UpdateReply.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::size_t Characters(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        n += (c & 0xC0) != 0x80;
        Check(c >= 0x20 && c != 0x7F);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    q417::UpdateTarget target;
    target.hexVersion = fdp.ConsumeBool();
    target.version = fdp.ConsumeIntegral<std::uint16_t>();
    target.category = target.hexVersion ? "Mouse" : "ALL";
    target.name = fdp.ConsumeRandomLengthString(80);
    q417::HttpResult result;
    result.outcome = fdp.ConsumeBool() ? q417::HttpOutcome::Ok : q417::HttpOutcome::HttpStatus;
    result.status = result.outcome == q417::HttpOutcome::Ok ? 200 : 500;
    result.body = fdp.ConsumeRemainingBytesAsString();

    const q417::UpdateAnswer a = q417::InterpretReply(target, result);
    Check(a.status == q417::kAnswerUpdate || a.status == q417::kAnswerUpToDate);
    if (a.failed) {
        Check(!a.failure.empty());
        Check(a.status == q417::kAnswerUpToDate);
    }
    if (result.outcome != q417::HttpOutcome::Ok) {
        Check(a.failed);
    }
    if (a.status == q417::kAnswerUpdate) {
        Check(!a.failed && !a.path.empty() && a.serverVersion > target.version);
    }
    Check(Characters(a.name) <= 64);
    Check(Characters(a.latestText) <= 65);
    Check(Characters(a.versionName) <= 64);
    Check(a.sha256.empty() || a.sha256.size() == 64);
    return 0;
}
