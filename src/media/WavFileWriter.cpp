/*
 * Writes PCM samples to a WAV file through a QSaveFile, so the target path changes only when the
 * close succeeds. Opening writes a header with length 0, data calls append samples and add to a
 * running byte count, and closing seeks back to overwrite the header with the real count. A failed
 * or refused write sets a flag in the writer that stays set: later data calls then write nothing
 * and the close discards the file.
 */
#include "media/WavFileWriter.h"

#include "core/Log.h"

#include <QSaveFile>
#include <QtEndian>

#include <limits>

namespace media {

namespace {

constexpr qint32 kHeaderBytes = 44;

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

bool writeAll(QSaveFile& file, const char* data, qint64 length) { return file.write(data, length) == length; }

} // namespace

// Defined here, where QSaveFile is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
WavFileWriter::WavFileWriter() = default;
WavFileWriter::~WavFileWriter() = default;

QByteArray wavHeader(qint32 dataLength, qint32 rate, qint32 sampleBits, qint32 channels)
{
    // 16-bit stereo gives 4 bytes a frame, so 44100 frames a second make 176400 bytes a second.
    const qint32 frameBytes = sampleBits / 8 * channels;
    QByteArray h;
    h.reserve(kHeaderBytes);
    h.append("RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the samples. 1000 bytes
    // of samples give 1036.
    put32(h, quint32(36 + dataLength));
    h.append("WAVE", 4);
    h.append("fmt ", 4);
    put32(h, 16);
    put16(h, 1);
    put16(h, quint16(channels));
    put32(h, quint32(rate));
    put32(h, quint32(frameBytes * rate));
    put16(h, quint16(frameBytes));
    put16(h, quint16(sampleBits));
    h.append("data", 4);
    put32(h, quint32(dataLength));
    return h;
}

std::unique_ptr<WavFileWriter> wav_write_open(const QString& path, int rate, int sampleBits, int channels)
{
    auto writer = std::make_unique<WavFileWriter>();
    writer->file = std::make_unique<QSaveFile>(path);
    if (!writer->file->open(QIODevice::WriteOnly)) {
        LOGE("wav_write_open %@: %@", path, writer->file->errorString());
        return nullptr;
    }
    writer->rate = rate;
    writer->sample_bits = sampleBits;
    writer->channel_count = channels;
    const QByteArray header = wavHeader(0, rate, sampleBits, channels);
    // A header that does not go out does not fail the open: the caller still gets a writer, and
    // the close discards the file.
    writer->failed = !writeAll(*writer->file, header.constData(), header.size());
    return writer;
}

int wav_write_data(WavFileWriter* writer, const void* data, int length)
{
    if (!writer || length < 0)
        return 0;
    // The header's lengths are 32-bit: a longer file could not say how long it is.
    if (writer->bytes_written > std::numeric_limits<qint32>::max() - kHeaderBytes - length)
        writer->failed = true;
    else
        writer->bytes_written += length;
    if (!writer->file || writer->failed)
        return 0;
    if (!writeAll(*writer->file, static_cast<const char*>(data), length)) {
        LOGE("wav_write_data %@: %@", writer->file->fileName(), writer->file->errorString());
        writer->failed = true;
        return 0;
    }
    return 1;
}

bool wav_write_close(std::unique_ptr<WavFileWriter> writer)
{
    if (!writer || !writer->file)
        return false;
    QSaveFile& file = *writer->file;
    const QByteArray header
        = wavHeader(writer->bytes_written, writer->rate, writer->sample_bits, writer->channel_count);
    // The second header is as long as the first, so it replaces it without touching the samples.
    if (writer->failed || !file.seek(0) || !writeAll(file, header.constData(), header.size())) {
        LOGE("wav_write_close %@: writing failed, nothing kept", file.fileName());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        LOGE("wav_write_close %@: %@, nothing kept", file.fileName(), file.errorString());
        return false;
    }
    return true;
}

} // namespace media
