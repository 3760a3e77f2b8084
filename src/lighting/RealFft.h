#pragma once
// Our own fixed-size radix-2 real FFT for the audio analysis (the common FFT libraries are GPL
// or more than we need): one complex FFT of half the size and a split into the real spectrum.
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace q417 {

class CRealFft {
public:
    // size: a power of two, at least 4. The tables are built here; Forward allocates nothing.
    explicit CRealFft(std::size_t size);

    std::size_t Size() const { return size_; }
    // out[k] = sum over n of in[n]·e^(-2πi·kn/size) for k = 0 … size/2 (unnormalised).
    // in holds Size() values, out Size()/2 + 1.
    void Forward(std::span<const float> in, std::span<std::complex<float>> out);

private:
    std::size_t size_;
    std::size_t half_;
    std::vector<std::size_t> bitReversed_;  // half_ entries
    std::vector<float> twiddleRe_;          // e^(-2πi·k/size) for k < half_
    std::vector<float> twiddleIm_;
    std::vector<float> re_;  // the half-size complex work buffer
    std::vector<float> im_;
};

}  // namespace q417
