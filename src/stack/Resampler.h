#pragma once
// Internal: changes the rate of a stream of 10 ms frames (both rates multiples of 100 Hz, so
// every frame in gives exactly one frame out) through a windowed-sinc polyphase filter. The bridge
// keeps one per direction for a port whose rate differs from the mix.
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
    int m_taps = 0;
    int m_phases = 0;
    std::vector<float> m_coefficients; // m_phases rows of m_taps
    // Per output sample of a frame: its newest input sample and its filter row; the same for
    // every frame, as a frame in spans a whole number of filter periods.
    std::vector<int> m_newest;
    std::vector<int> m_row;
    std::vector<float> m_buffer; // the last m_taps - 1 inputs, then the frame
};

} // namespace stack
