#include "stack/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace stack {

namespace {
constexpr int kZeroCrossings = 8; // each side of the kernel, at the lower of the two rates
constexpr double kPassband = 0.92; // of the lower Nyquist frequency: room for the filter's slope
} // namespace

Resampler::Resampler(int inRate, int outRate)
    : m_inRate(inRate)
    , m_outRate(outRate)
{
    if (!validRate(inRate) || !validRate(outRate)) {
        m_inRate = m_outRate = 0;
        return;
    }
    const int g = std::gcd(inRate, outRate);
    const int up = outRate / g; // filter phases per input sample
    const int down = inRate / g; // input samples between outputs, in phases
    const double ratio = std::min(1.0, static_cast<double>(up) / down);
    // Cut-off in cycles per input sample; the kernel spans kZeroCrossings of it each side.
    const double cutoff = 0.5 * ratio * kPassband;
    m_taps = static_cast<int>(std::ceil(2.0 * kZeroCrossings / ratio));
    m_phases = up;
    const double centre = (m_taps - 1) / 2.0;
    m_coefficients.resize(static_cast<size_t>(m_phases) * m_taps);
    for (int p = 0; p < m_phases; ++p) {
        float* row = &m_coefficients[static_cast<size_t>(p) * m_taps];
        double sum = 0.0;
        for (int i = 0; i < m_taps; ++i) {
            // Tap i weighs the input i samples before the newest; the output sits p / up after it.
            const double u = i + static_cast<double>(p) / up - centre;
            const double x = 2.0 * cutoff * u;
            const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double w = std::abs(u) >= centre + 1.0 ? 0.0 : u / (centre + 1.0);
            const double blackman = 0.42 + 0.5 * std::cos(M_PI * w) + 0.08 * std::cos(2.0 * M_PI * w);
            const double value = sinc * blackman;
            row[i] = static_cast<float>(value);
            sum += value;
        }
        // Every row passes a constant unchanged: no ripple at the filter's period.
        for (int i = 0; i < m_taps; ++i)
            row[i] = static_cast<float>(row[i] / sum);
    }
    const int outFrame = outRate / 100;
    m_newest.resize(static_cast<size_t>(outFrame));
    m_row.resize(static_cast<size_t>(outFrame));
    for (int j = 0; j < outFrame; ++j) {
        const long position = static_cast<long>(j) * down;
        m_newest[static_cast<size_t>(j)] = static_cast<int>(position / up);
        m_row[static_cast<size_t>(j)] = static_cast<int>(position % up);
    }
    m_buffer.assign(static_cast<size_t>(m_taps - 1 + inRate / 100), 0.0f);
}

void Resampler::process(const int16_t* in, int16_t* out)
{
    if (m_inRate == 0)
        return;
    const int history = m_taps - 1;
    const int inFrame = m_inRate / 100;
    float* buffer = m_buffer.data();
    for (int i = 0; i < inFrame; ++i)
        buffer[history + i] = in[i];
    const size_t outFrame = m_newest.size();
    for (size_t j = 0; j < outFrame; ++j) {
        // Newest input first: buffer runs oldest to newest, the row newest to oldest.
        const float* x = buffer + history + m_newest[j];
        const float* h = &m_coefficients[static_cast<size_t>(m_row[j]) * m_taps];
        float acc = 0.0f;
        for (int i = 0; i < m_taps; ++i)
            acc += x[-i] * h[i];
        out[j] = static_cast<int16_t>(std::clamp(std::lround(acc), -32768L, 32767L));
    }
    std::copy(buffer + inFrame, buffer + inFrame + history, buffer);
}

} // namespace stack
