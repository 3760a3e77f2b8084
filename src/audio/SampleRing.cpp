/*
 * A mutex-guarded circular buffer. Write appends at (oldest_ + size_) % capacity and overwrites
 * the oldest samples when full. Read and TryRead both drain through TakeLocked, which copies in at
 * most two pieces around the wrap. wanted_ is shared between the writer and a waiting reader, so
 * the writer notifies only once that reader's threshold is met.
 */
#include "audio/SampleRing.h"

#include <algorithm>
#include <stdexcept>

namespace q417 {

CSampleRing::CSampleRing(std::size_t capacity) : buffer_(capacity) {
    // A capacity of 0 would make every modulo below divide by zero.
    if (capacity == 0) {
        throw std::invalid_argument("CSampleRing needs a capacity of at least one sample");
    }
}

std::size_t CSampleRing::Write(std::span<const float> samples) {
    std::size_t dropped = 0;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        const std::size_t capacity = buffer_.size();
        if (samples.size() > capacity) {
            dropped += samples.size() - capacity;
            // Example: capacity 4 and a write of 6 samples drops 2 and keeps the newest 4.
            samples = samples.last(capacity);
        }
        const std::size_t free = capacity - size_;
        if (samples.size() > free) {
            // Example: capacity 8, size_ 6 and 4 new samples: free is 2, so oldest_ moves on by 2
            // and size_ drops to 4 before the copy.
            const std::size_t overwrite = samples.size() - free;
            oldest_ = (oldest_ + overwrite) % capacity;
            size_ -= overwrite;
            dropped += overwrite;
        }
        std::size_t end = (oldest_ + size_) % capacity;
        // Example: end 6, capacity 8 and 4 samples: 2 go to slots 6 and 7, and 2 wrap to slots 0
        // and 1.
        const std::size_t first = std::min(samples.size(), capacity - end);
        std::copy_n(samples.begin(), first, buffer_.begin() + static_cast<std::ptrdiff_t>(end));
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(),
                  buffer_.begin());
        size_ += samples.size();
        wake = wanted_ > 0 && size_ >= wanted_;
    }
    // Notifying after the lock is released keeps the woken reader from blocking straight away on
    // the mutex.
    if (wake) {
        ready_.notify_one();
    }
    return dropped;
}

std::size_t CSampleRing::Read(std::span<float> out, std::stop_token stop, std::size_t atLeast) {
    std::unique_lock lock(mutex_);
    // An atLeast of 0 becomes 1, and one above the capacity is cut to it, so the wait can always
    // be satisfied.
    const std::size_t wanted = std::clamp<std::size_t>(atLeast, 1, buffer_.size());
    wanted_ = wanted;
    // On a stop request the wait returns false, so Read returns 0 even if some samples are held.
    const bool ready = ready_.wait(lock, stop, [&] { return size_ >= wanted; });
    wanted_ = 0;
    return ready ? TakeLocked(out) : 0;
}

std::size_t CSampleRing::TryRead(std::span<float> out) {
    std::lock_guard lock(mutex_);
    return TakeLocked(out);
}

void CSampleRing::Clear() {
    std::lock_guard lock(mutex_);
    oldest_ = 0;
    size_ = 0;
}

std::size_t CSampleRing::Size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

std::size_t CSampleRing::TakeLocked(std::span<float> out) {
    const std::size_t capacity = buffer_.size();
    const std::size_t count = std::min(out.size(), size_);
    const std::size_t first = std::min(count, capacity - oldest_);
    const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(oldest_);
    std::copy_n(from, first, out.begin());
    std::copy_n(buffer_.begin(), count - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    oldest_ = (oldest_ + count) % capacity;
    size_ -= count;
    return count;
}

}  // namespace q417
