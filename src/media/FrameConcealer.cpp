/*
 * Keeps a copy of the last good frame and plays it back at falling volume for lost ones. save and
 * generate share the loss counter: each generate raises it, and the next save sets it back to
 * zero.
 */
#include "media/FrameConcealer.h"

#include <algorithm>
#include <cstdlib>

namespace media {

namespace {
constexpr int kFadeFrames = 8; // about 80 ms at 10 ms frames, then silence
constexpr int kSilenceFloor = 200; // mean magnitude of a quiet room's noise
} // namespace

// The buffer starts as zeros, so generate before any save yields silence.
FrameConcealer::FrameConcealer(int samplesPerFrame)
    : m_last(size_t(std::max(samplesPerFrame, 1)), 0)
{
}

void FrameConcealer::save(const int16_t* samples)
{
    std::copy(samples, samples + m_last.size(), m_last.begin());
    m_lostInARow = 0;
}

void FrameConcealer::generate(int16_t* out)
{
    ++m_lostInARow;
    // A sample of 800 comes out as 700 for the first lost frame, 600 for the second and 0 from the
    // eighth on.
    const int left = std::max(0, kFadeFrames - m_lostInARow);
    for (size_t i = 0; i < m_last.size(); ++i)
        out[i] = int16_t(int(m_last[i]) * left / kFadeFrames);
}

bool isSilentFrame(const int16_t* samples, int count)
{
    if (count <= 0)
        return true;
    long sum = 0;
    // Widening to int first lets -32768 have a magnitude. The mean is cut to a whole number: over
    // 80 samples a sum of 15999 gives 199, which is silent, and 16000 gives 200, which is not.
    for (int i = 0; i < count; ++i)
        sum += std::abs(int(samples[i]));
    return sum / count < kSilenceFloor;
}

} // namespace media
