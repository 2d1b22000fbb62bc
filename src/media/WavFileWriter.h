#pragma once
// A linear-PCM WAV file written in one go: the 44-byte header (written again with the final
// length at close), then the samples. The file only appears under its name once close succeeds:
// until then it is a temporary file beside it, so a failed write (a full disk) never leaves a
// half file in the place of a good one.
#include <QByteArray>
#include <QString>

#include <memory>

class QSaveFile;

namespace media {

struct WavFileWriter {
    WavFileWriter();
    ~WavFileWriter();
    std::unique_ptr<QSaveFile> file;
    qint32 bytes_written = 0; // audio bytes handed in so far
    qint32 rate = 0;
    qint32 sample_bits = 0;
    qint32 channel_count = 0;
    bool failed = false; // a write did not go through: close discards the file
};

// The header for data_length bytes of samples.
QByteArray wavHeader(qint32 dataLength, qint32 rate, qint32 sampleBits, qint32 channels);

// None when the file cannot be created (logged).
std::unique_ptr<WavFileWriter> wav_write_open(const QString& path, int rate, int sampleBits, int channels);
// 1 when the bytes went out, 0 on failure or without a file; bytes_written grows by length
// either way.
int wav_write_data(WavFileWriter* writer, const void* data, int length);
// Finishes the header and puts the file in place; false (logged, nothing left behind) when any
// write failed.
bool wav_write_close(std::unique_ptr<WavFileWriter> writer);

} // namespace media
