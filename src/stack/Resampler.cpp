#include "stack/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace stack {

namespace {
constexpr int kZeroCrossings = 8; // each side of the kernel, at the lower of the two rates
constexpr double kPassband = 0.92; // of the lower Nyquist frequency: room for the filter's slope
constexpr int kShift = 14; // taps in Q14: a row's largest tap stays well below 2
constexpr int kUnity = 1 << kShift;
constexpr int kBlock = 8; // taps summed side by side (one 128-bit register of samples)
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
    const int taps = static_cast<int>(std::ceil(2.0 * kZeroCrossings / ratio));
    m_taps = (taps + kBlock - 1) / kBlock * kBlock;
    m_phases = up;
    const double centre = (taps - 1) / 2.0;
    m_coefficients.assign(static_cast<size_t>(m_phases) * m_taps, 0);
    std::vector<double> values(static_cast<size_t>(taps));
    for (int p = 0; p < m_phases; ++p) {
        double sum = 0.0;
        for (int i = 0; i < taps; ++i) {
            // Tap i weighs the input i samples before the newest; the output sits p / up after it.
            const double u = i + static_cast<double>(p) / up - centre;
            const double x = 2.0 * cutoff * u;
            const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double w = std::abs(u) >= centre + 1.0 ? 0.0 : u / (centre + 1.0);
            const double blackman = 0.42 + 0.5 * std::cos(M_PI * w) + 0.08 * std::cos(2.0 * M_PI * w);
            values[static_cast<size_t>(i)] = sinc * blackman;
            sum += values[static_cast<size_t>(i)];
        }
        // Oldest input first: tap i of the kernel goes to the row's end minus i.
        int16_t* row = &m_coefficients[static_cast<size_t>(p) * m_taps];
        int total = 0;
        int largest = 0;
        for (int i = 0; i < taps; ++i) {
            const int slot = m_taps - 1 - i;
            row[slot] = static_cast<int16_t>(std::lround(values[static_cast<size_t>(i)] / sum * kUnity));
            total += row[slot];
            if (std::abs(row[slot]) > std::abs(row[largest]))
                largest = slot;
        }
        // Every row passes a constant unchanged: no ripple at the filter's period.
        row[largest] = static_cast<int16_t>(row[largest] + kUnity - total);
    }
    const int outFrame = outRate / 100;
    m_oldest.resize(static_cast<size_t>(outFrame));
    m_row.resize(static_cast<size_t>(outFrame));
    for (int j = 0; j < outFrame; ++j) {
        const long position = static_cast<long>(j) * down;
        // Into the buffer, whose first m_taps - 1 samples are the history.
        m_oldest[static_cast<size_t>(j)] = static_cast<int>(position / up);
        m_row[static_cast<size_t>(j)] = static_cast<int>(position % up);
    }
    m_buffer.assign(static_cast<size_t>(m_taps - 1 + inRate / 100), 0);
}

void Resampler::process(const int16_t* in, int16_t* out)
{
    if (m_inRate == 0)
        return;
    const int history = m_taps - 1;
    const int inFrame = m_inRate / 100;
    int16_t* buffer = m_buffer.data();
    std::copy(in, in + inFrame, buffer + history);
    const size_t outFrame = m_oldest.size();
    for (size_t j = 0; j < outFrame; ++j) {
        const int16_t* x = buffer + m_oldest[j];
        const int16_t* h = &m_coefficients[static_cast<size_t>(m_row[j]) * m_taps];
        // Integer sums are exact in any order: a block of taps at a time. No pair of products
        // overflows, as no Q14 tap reaches -32768.
#if defined(__SSE2__)
        __m128i sum = _mm_setzero_si128();
        for (int i = 0; i < m_taps; i += kBlock) {
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
            const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(samples, taps));
        }
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        const int32_t acc = _mm_cvtsi128_si32(sum);
#else
        int32_t lanes[kBlock] = {};
        for (int i = 0; i < m_taps; i += kBlock)
            for (int k = 0; k < kBlock; ++k)
                lanes[k] += int32_t(x[i + k]) * h[i + k];
        int32_t acc = 0;
        for (int32_t lane : lanes)
            acc += lane;
#endif
        out[j] = static_cast<int16_t>(std::clamp((acc + kUnity / 2) >> kShift, -32768, 32767));
    }
    std::copy(buffer + inFrame, buffer + inFrame + history, buffer);
}

} // namespace stack
