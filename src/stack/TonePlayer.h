#pragma once
// A tone generator: a list of dual-frequency tones, each on for a while and then silent, played
// once or in a loop. Pure sample arithmetic, so it runs inside the bridge's mixing step.
#include <QList>
#include <QString>
#include <cstdint>

namespace stack {

struct Tone {
    int frequency1 = 0;
    int frequency2 = 0; // 0: a single frequency
    int onMs = 0;
    int offMs = 0;
};

class TonePlayer {
public:
    TonePlayer() = default;
    TonePlayer(QList<Tone> tones, bool loop, int amplitude = 8000);

    // 400 Hz + 450 Hz: 400 ms on, 200 ms off, 400 ms on, 2000 ms off, looping.
    static TonePlayer ringback();
    // Each digit (0-9, *, #, A-D) for onMs followed by offMs of silence, once.
    static TonePlayer dtmf(const QString& digits, int onMs = 100, int offMs = 100, int amplitude = 8000);
    // The two frequencies of a DTMF digit; false for other characters.
    [[nodiscard]] static bool dtmfFrequencies(QChar digit, int* low, int* high);

    // Writes count samples at rate; false once a non-looping sequence has ended (the rest is silence).
    bool generate(int16_t* out, int count, int rate);
    void rewind();
    bool finished() const { return m_finished; }
    bool isLooping() const { return m_loop; }
    const QList<Tone>& tones() const { return m_tones; }

private:
    QList<Tone> m_tones;
    bool m_loop = false;
    int m_amplitude = 8000;
    int m_index = 0;
    qint64 m_sampleInTone = 0;
    int m_rate = 0; // of the last samples written
    // A player made empty (an in-band DTMF port before its first digit) has nothing to play.
    bool m_finished = true;
};

} // namespace stack
