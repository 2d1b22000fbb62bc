#pragma once
// Internal: changes the rate of a stream of 10 ms frames (both rates multiples of 100 Hz, so
// every frame in gives exactly one frame out) through a windowed-sinc polyphase filter. The bridge
// keeps one per direction for a port whose rate differs from the mix. It runs on every frame of
// such a port, so it works in 16-bit samples and Q14 taps, in blocks the compiler can vectorise.
#include <cstdint>
#include <vector>

namespace stack {

class Resampler {
public:
    Resampler() = default;
    Resampler(int inRate, int outRate);

    int inRate() const { return m_inRate; }
    int outRate() const { return m_outRate; }
    bool matches(int inRate, int outRate) const { return m_inRate == inRate && m_outRate == outRate; }
    // in holds inRate / 100 samples, out gets outRate / 100.
    void process(const int16_t* in, int16_t* out);
    // Whether both rates can be used (8 kHz to 48 kHz, multiples of 100 Hz).
    static bool validRate(int rate) { return rate >= 8000 && rate <= 48000 && rate % 100 == 0; }

private:
    int m_inRate = 0;
    int m_outRate = 0;
    int m_taps = 0; // rounded up to a whole number of blocks, the extra taps zero
    int m_phases = 0;
    // m_phases rows of m_taps, each oldest input first, in Q14 (the sum of a row is 1 << 14).
    std::vector<int16_t> m_coefficients;
    // Per output sample of a frame: its oldest input sample and its filter row; the same for
    // every frame, as a frame in spans a whole number of filter periods.
    std::vector<int> m_oldest;
    std::vector<int> m_row;
    std::vector<int16_t> m_buffer; // the last m_taps - 1 inputs, then the frame
};

} // namespace stack
