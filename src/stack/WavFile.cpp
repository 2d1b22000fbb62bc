/*
 * Reads and writes 16-bit PCM WAV files as mono samples. The reader's open() walks the chunks to
 * find the format and the data range, then read() draws on m_buffer, which fillSource() refills
 * with channels mixed down, and copies or interpolates to the output rate. m_position counts
 * source samples from the start of m_buffer, so whatever drops samples from the buffer must adjust
 * it too. The writer puts down a header first, appends samples, and rewrites the header with the
 * final sizes on close.
 */
#include "stack/WavFile.h"

#include "core/Log.h"

#include <QtEndian>
#include <algorithm>

namespace stack {

namespace {
constexpr int kChunk = 4096;

// Little-endian fields of a chunk; callers check the chunk's size first.
quint32 le32(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    // Goes from the highest byte down: the bytes 40 1F 00 00 give 0x1F40, which is 8000.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}
quint16 le16(const QByteArray& b, qsizetype at) { return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8)); }
} // namespace

bool WavReader::open(const QString& path, int outputRate)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        LOGE("Cannot open WAV file %@: %@", path, m_file.errorString());
        return false;
    }
    const QByteArray riff = m_file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
        LOGE("Not a WAV file: %@", path);
        close();
        return false;
    }
    bool haveFormat = false;
    while (!m_file.atEnd()) {
        const QByteArray header = m_file.read(8);
        if (header.size() < 8)
            break;
        const quint32 size = le32(header, 4);
        const QByteArray id = header.left(4);
        if (id == "fmt ") {
            const QByteArray fmt = m_file.read(size);
            // The fields used below reach up to byte 15, so a shorter chunk cannot be read.
            if (fmt.size() < 16)
                break;
            quint16 format = le16(fmt, 0);
            // The sub-format takes bytes 24 and 25, hence at least 26 bytes.
            if (format == 0xFFFE && fmt.size() >= 26)
                format = le16(fmt, 24); // extensible: sub-format
            m_channels = le16(fmt, 2);
            m_rate = static_cast<int>(le32(fmt, 4));
            const int bits = le16(fmt, 14);
            // At least one channel is also what keeps the divisions in fillSource() valid.
            if (format != 1 || bits != 16 || m_channels < 1 || m_channels > 8 || m_rate < 1000 || m_rate > 192000) {
                LOGE("Unsupported WAV format in %@ (format %d, %d bits, %d channels, %d Hz)", path, format, bits,
                     m_channels, m_rate);
                close();
                return false;
            }
            haveFormat = true;
            // RIFF chunks are padded to an even length; without skipping the pad byte, the next
            // chunk header would be read one byte off.
            if (size & 1)
                m_file.read(1);
        } else if (id == "data") {
            if (!haveFormat)
                break;
            // rewind() returns to this position, and fillSource() stops at m_dataEnd, so chunks
            // that follow the samples are not played as sound.
            m_dataStart = m_file.pos();
            // Writers that never closed their file leave 0 or a huge size.
            m_dataEnd = (size == 0 || m_dataStart + size > m_file.size()) ? m_file.size() : m_dataStart + size;
            m_outputRate = outputRate > 0 ? outputRate : m_rate;
            rewind();
            return true;
        } else {
            if (!m_file.seek(m_file.pos() + size + (size & 1)))
                break;
        }
    }
    LOGE("WAV file without format or data: %@", path);
    close();
    return false;
}

void WavReader::close()
{
    if (m_file.isOpen())
        m_file.close();
    m_buffer.clear();
    m_ended = false;
}

// m_sourceDone has to be reset along with the position, or fillSource() would refuse to read again
// and a looping file would stay silent.
void WavReader::rewind()
{
    if (!m_file.isOpen())
        return;
    m_file.seek(m_dataStart);
    m_buffer.clear();
    m_position = 0.0;
    m_sourceDone = false;
    m_ended = false;
}

bool WavReader::fillSource()
{
    if (m_sourceDone)
        return false;
    const qint64 left = m_dataEnd - m_file.pos();
    // Up to 4096 frames at a time, for stereo 16384 bytes, but not past the end of the data.
    const qint64 bytes = std::min<qint64>(left, static_cast<qint64>(kChunk) * 2 * m_channels);
    const QByteArray raw = bytes > 0 ? m_file.read(bytes) : QByteArray();
    // The division drops an incomplete frame at the end of the file.
    const int frames = raw.size() / (2 * m_channels);
    if (frames == 0) {
        m_sourceDone = true;
        return false;
    }
    if (m_channels == 1) {
        const size_t at = m_buffer.size();
        m_buffer.resize(at + static_cast<size_t>(frames));
        qFromLittleEndian<qint16>(raw.constData(), frames, m_buffer.data() + at);
        return true;
    }
    // Mixes down by averaging: 1000 and -200 give 400. Eight channels at full scale still fit
    // easily in the int sum.
    for (int i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < m_channels; ++c)
            sum += static_cast<int16_t>(le16(raw, (i * m_channels + c) * 2));
        m_buffer.push_back(static_cast<int16_t>(sum / m_channels));
    }
    return true;
}

int WavReader::read(int16_t* out, int count)
{
    if (!m_file.isOpen())
        return 0;
    int produced = 0;
    if (m_rate == m_outputRate) {
        // At the file's own rate the samples go out as they are.
        while (produced < count) {
            const auto index = static_cast<size_t>(m_position);
            // Everything buffered has been handed out. The position restarts at 0 because it is
            // relative to the buffer about to be refilled.
            if (index >= m_buffer.size()) {
                m_buffer.clear();
                m_position = 0.0;
                if (!fillSource()) {
                    m_ended = true;
                    break;
                }
                continue;
            }
            const size_t n = std::min(m_buffer.size() - index, static_cast<size_t>(count - produced));
            std::copy_n(m_buffer.begin() + static_cast<long>(index), n, out + produced);
            produced += static_cast<int>(n);
            m_position += static_cast<double>(n);
        }
        return produced;
    }
    // Source samples per output sample: 0.5 from 8000 to 16000 Hz, 2 from 16000 to 8000 Hz.
    const double step = static_cast<double>(m_rate) / m_outputRate;
    while (produced < count) {
        size_t index = static_cast<size_t>(m_position);
        // Interpolation needs the sample at index and the one after it.
        if (index + 1 >= m_buffer.size()) {
            // Keep the last sample for interpolation, drop what was consumed.
            if (index > 0 && !m_buffer.empty()) {
                // With 4096 samples and position 4095.5, 4095 are dropped and the position becomes
                // 0.5, so the kept sample joins the next chunk smoothly. A large step may already
                // point past the buffer; at 4098 the position becomes 3, and the excess carries
                // over.
                const size_t drop = std::min(index, m_buffer.size() - 1);
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(drop));
                m_position -= static_cast<double>(drop);
                index = static_cast<size_t>(m_position);
            }
            if (!fillSource()) {
                // The last sample has no right neighbour, so it goes out unchanged until the
                // position has passed it; with a step of 0.5 that can be twice.
                if (index < m_buffer.size()) {
                    out[produced++] = m_buffer[index];
                    m_position += step;
                    continue;
                }
                m_ended = true;
                break;
            }
            continue;
        }
        // Position 2.25 between samples of 100 and 200 gives 125.
        const double frac = m_position - static_cast<double>(index);
        out[produced++] = static_cast<int16_t>(m_buffer[index] * (1.0 - frac) + m_buffer[index + 1] * frac);
        m_position += step;
    }
    return produced;
}

// Both outputs stay untouched when the file does not open. Reading goes on until a call returns 0,
// since a short block alone does not end the loop.
bool WavReader::readAll(const QString& path, int outputRate, std::vector<int16_t>* samples, int* fileRate)
{
    WavReader reader;
    if (!reader.open(path, outputRate))
        return false;
    if (fileRate)
        *fileRate = reader.fileRate();
    samples->clear();
    int16_t chunk[1024];
    int n = 0;
    while ((n = reader.read(chunk, 1024)) > 0)
        samples->insert(samples->end(), chunk, chunk + n);
    return true;
}

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const QString& path, int rate)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LOGE("Cannot create WAV file %@: %@", path, m_file.errorString());
        return false;
    }
    m_rate = rate;
    m_samples = 0;
    // Reserves the 44 header bytes, with sizes of 0 for now, so that the samples start right
    // behind them.
    writeHeader();
    return true;
}

void WavWriter::writeHeader()
{
    char h[44];
    const quint32 dataBytes = static_cast<quint32>(m_samples * 2);
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 100 samples are 200 data bytes, and 236 is
    // written here.
    qToLittleEndian<quint32>(36 + dataBytes, h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(1, h + 22);
    qToLittleEndian<quint32>(static_cast<quint32>(m_rate), h + 24);
    qToLittleEndian<quint32>(static_cast<quint32>(m_rate * 2), h + 28);
    qToLittleEndian<quint16>(2, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, h + 40);
    // Writing the header moves the file position to 44. Going back to the old place keeps samples
    // already written from being overwritten by later ones.
    const qint64 pos = m_file.pos();
    m_file.seek(0);
    m_file.write(h, 44);
    if (pos > 44)
        m_file.seek(pos);
}

void WavWriter::write(const int16_t* samples, int count)
{
    if (!m_file.isOpen() || count <= 0)
        return;
    QByteArray bytes(count * 2, Qt::Uninitialized);
    qToLittleEndian<qint16>(samples, count, bytes.data());
    m_file.write(bytes);
    m_samples += count;
}

// The sample count is final only now, so the header is rewritten before the file closes. A second
// call does nothing, which lets the destructor follow an explicit close().
void WavWriter::close()
{
    if (!m_file.isOpen())
        return;
    writeHeader();
    m_file.close();
}

} // namespace stack
