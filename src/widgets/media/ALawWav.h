#pragma once
// Voice notes as files: G.711 A-law, 8000 Hz, mono, in a WAV container (format tag 6), written
// as the samples come; and WAV files read back into 16-bit PCM for playback (A-law, mu-law or
// 16-bit PCM, mono or the first channel).
#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace widgets {

quint8 alawEncode(qint16 sample);
qint16 alawDecode(quint8 code);

class ALawWavWriter {
public:
    // False (logged) when the file cannot be created.
    bool open(const QString& path);
    // 16-bit PCM samples at 8000 Hz.
    bool write(const QByteArray& pcm);
    // Puts the final lengths into the header.
    bool close();
    bool isOpen() const { return file.isOpen(); }
    qint64 samplesWritten() const { return samples; }

private:
    QFile file;
    qint64 samples = 0;
    bool failed = false;
};

struct PcmAudio {
    QByteArray pcm; // 16-bit signed mono
    int rate = 0;
    double durationSec() const { return rate > 0 ? double(pcm.size() / 2) / rate : 0.0; }
};

// None (logged) for a file that is missing, not a WAV of a known format, or cut short.
std::optional<PcmAudio> readWavFile(const QString& path, qint64 maxBytes = 64LL * 1024 * 1024);

} // namespace widgets
