#pragma once
// A bounded ring of mono samples between the sound server's callback and the analysis thread.
// The storage is allocated once, so the writer never allocates; when the reader falls behind the
// oldest samples give way, as old sound is worth less to a light than the sound playing now.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

namespace q417 {

class CSampleRing {
public:
    explicit CSampleRing(std::size_t capacity);
    CSampleRing(const CSampleRing&) = delete;
    CSampleRing& operator=(const CSampleRing&) = delete;

    // Appends the samples and wakes the reader. Returns how many older samples were overwritten
    // (a write longer than the ring keeps only its newest `Capacity()` samples).
    std::size_t Write(std::span<const float> samples);
    // Moves up to out.size() of the oldest samples into `out`, waiting until the ring holds at
    // least `atLeast` (at most its capacity) or a stop is requested (then 0). Waiting for a
    // batch keeps the reader from waking for every small fragment the server sends.
    std::size_t Read(std::span<float> out, std::stop_token stop, std::size_t atLeast = 1);
    // As Read, without waiting.
    std::size_t TryRead(std::span<float> out);
    void Clear();

    std::size_t Size() const;
    std::size_t Capacity() const { return buffer_.size(); }

private:
    std::size_t TakeLocked(std::span<float> out);

    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::vector<float> buffer_;
    std::size_t oldest_ = 0;  // index of the oldest sample
    std::size_t size_ = 0;
    std::size_t wanted_ = 0;  // what the waiting reader waits for; 0: no reader waits
};

}  // namespace q417
