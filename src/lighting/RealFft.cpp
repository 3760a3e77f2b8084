#include "lighting/RealFft.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace q417 {

CRealFft::CRealFft(std::size_t size) : size_(size), half_(size / 2) {
    if (size < 4 || !std::has_single_bit(size)) {
        throw std::invalid_argument("CRealFft: the size must be a power of two of at least 4");
    }
    const int bits = std::countr_zero(half_);
    bitReversed_.resize(half_);
    for (std::size_t i = 0; i < half_; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b) {
            r |= ((i >> b) & 1U) << (bits - 1 - b);
        }
        bitReversed_[i] = r;
    }
    twiddleRe_.resize(half_);
    twiddleIm_.resize(half_);
    for (std::size_t k = 0; k < half_; ++k) {
        // In double, so the table itself adds no error beyond the float rounding.
        const double angle =
            -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size_);
        twiddleRe_[k] = static_cast<float>(std::cos(angle));
        twiddleIm_[k] = static_cast<float>(std::sin(angle));
    }
    re_.resize(half_);
    im_.resize(half_);
}

void CRealFft::Forward(std::span<const float> in, std::span<std::complex<float>> out) {
    if (in.size() != size_ || out.size() != half_ + 1) {
        throw std::invalid_argument("CRealFft::Forward: buffer sizes do not match the FFT size");
    }
    // Even samples as the real part, odd ones as the imaginary part, in bit-reversed order.
    for (std::size_t n = 0; n < half_; ++n) {
        const std::size_t r = bitReversed_[n];
        re_[r] = in[2 * n];
        im_[r] = in[2 * n + 1];
    }
    // Radix-2 decimation in time over half_ points; a stage of length len takes every
    // (size_ / len)-th entry of the size_-point twiddle table.
    for (std::size_t len = 2; len <= half_; len *= 2) {
        const std::size_t span = len / 2;
        const std::size_t stride = size_ / len;
        for (std::size_t start = 0; start < half_; start += len) {
            for (std::size_t j = 0; j < span; ++j) {
                const float wr = twiddleRe_[j * stride];
                const float wi = twiddleIm_[j * stride];
                const std::size_t a = start + j;
                const std::size_t b = a + span;
                const float vr = re_[b] * wr - im_[b] * wi;
                const float vi = re_[b] * wi + im_[b] * wr;
                re_[b] = re_[a] - vr;
                im_[b] = im_[a] - vi;
                re_[a] += vr;
                im_[a] += vi;
            }
        }
    }
    // Split Z into the spectra of the even (E) and odd (O) samples, X[k] = E[k] + W^k·O[k].
    out[0] = {re_[0] + im_[0], 0.0f};
    out[half_] = {re_[0] - im_[0], 0.0f};
    for (std::size_t k = 1; k < half_; ++k) {
        const float ar = re_[k];
        const float ai = im_[k];
        const float br = re_[half_ - k];
        const float bi = im_[half_ - k];
        const float er = 0.5f * (ar + br);
        const float ei = 0.5f * (ai - bi);
        const float orr = 0.5f * (ai + bi);
        const float oi = -0.5f * (ar - br);
        const float wr = twiddleRe_[k];
        const float wi = twiddleIm_[k];
        out[k] = {er + wr * orr - wi * oi, ei + wr * oi + wi * orr};
    }
}

}  // namespace q417
