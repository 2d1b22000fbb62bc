/*
 * Turns a list of tones into 16-bit samples, buffer after buffer. The factories build the list,
 * the constructor arms the player through rewind(), and generate() walks the list with m_index and
 * m_sampleInTone, which persist between calls so that a tone can span several buffers. Once
 * m_finished is set, generate() writes zeros until rewind() is called.
 */
#include "stack/TonePlayer.h"

#include <algorithm>
#include <cmath>

namespace stack {

TonePlayer::TonePlayer(QList<Tone> tones, bool loop, int amplitude)
    : m_tones(std::move(tones))
    , m_loop(loop)
    , m_amplitude(amplitude)
{
    rewind();
}

TonePlayer TonePlayer::ringback() { return TonePlayer({{400, 450, 400, 200}, {400, 450, 400, 2000}}, true); }

bool TonePlayer::dtmfFrequencies(QChar digit, int* low, int* high)
{
    // Keypad rows laid end to end, so the index gives row and column: '6' is at index 6, hence
    // lows[1] = 770 and highs[2] = 1477.
    static const char keys[] = "123A456B789C*0#D";
    static const int lows[] = {697, 770, 852, 941};
    static const int highs[] = {1209, 1336, 1477, 1633};
    const char c = digit.toUpper().toLatin1();
    for (int i = 0; i < 16; ++i) {
        if (keys[i] == c && c != '\0') {
            *low = lows[i / 4];
            *high = highs[i % 4];
            return true;
        }
    }
    return false;
}

TonePlayer TonePlayer::dtmf(const QString& digits, int onMs, int offMs, int amplitude)
{
    QList<Tone> tones;
    for (QChar c : digits) {
        int low = 0;
        int high = 0;
        if (dtmfFrequencies(c, &low, &high))
            tones.append({low, high, onMs, offMs});
    }
    return TonePlayer(tones, false, amplitude);
}

void TonePlayer::rewind()
{
    m_index = 0;
    m_sampleInTone = 0;
    // A list of empty tones would never give a sample; it counts as finished.
    m_finished = std::all_of(m_tones.begin(), m_tones.end(), [](const Tone& t) { return t.onMs + t.offMs <= 0; });
}

bool TonePlayer::generate(int16_t* out, int count, int rate)
{
    // The bridge's mix changed rate: the cadence goes on from the same moment.
    if (m_rate > 0 && rate > 0 && rate != m_rate)
        m_sampleInTone = m_sampleInTone * rate / m_rate;
    // Kept so that the next call can rescale the position: sample 400 at 8000 Hz becomes 800 at
    // 16000 Hz, 50 ms either way.
    m_rate = rate;
    int i = 0;
    while (i < count) {
        if (m_finished) {
            out[i++] = 0;
            continue;
        }
        const Tone& tone = m_tones[m_index];
        const qint64 onSamples = static_cast<qint64>(tone.onMs) * rate / 1000;
        const qint64 total = onSamples + static_cast<qint64>(tone.offMs) * rate / 1000;
        // Stays zero during the off part. With two frequencies the sum is halved, which keeps the
        // peak within m_amplitude.
        double v = 0.0;
        if (m_sampleInTone < onSamples) {
            const double t = static_cast<double>(m_sampleInTone) / rate;
            v = std::sin(2.0 * M_PI * tone.frequency1 * t);
            if (tone.frequency2 > 0)
                v = (v + std::sin(2.0 * M_PI * tone.frequency2 * t)) / 2.0;
        }
        // A tone of no length writes no sample, yet the position below still moves past it.
        if (total > 0)
            out[i++] = static_cast<int16_t>(v * m_amplitude);
        // Move on as soon as a tone is complete, so a finished sequence says so at once.
        if (++m_sampleInTone >= total) {
            m_sampleInTone = 0;
            if (++m_index >= m_tones.size()) {
                m_index = 0;
                if (!m_loop)
                    m_finished = true;
            }
        }
    }
    return !m_finished;
}

} // namespace stack
