/*
 * Writes mono 8 kHz A-law WAV files from 16-bit little-endian PCM, and reads WAV files into 16-bit
 * samples. The writer needs open(), then write() as often as wanted, then close(): the header
 * first goes out with a zero count and is rewritten once the total is known. A failed write is
 * remembered and makes close() return false. The reader walks the chunks one by one, so it also
 * takes layouts other than the writer's.
 */
#include "widgets/media/ALawWav.h"

#include "core/Log.h"

#include <QtEndian>

namespace widgets {

namespace {

constexpr int kRate = 8000;
// 12 bytes of RIFF/WAVE, 26 of fmt, 12 of fact and the 8-byte data chunk header; it must match
// what alawHeader() builds.
constexpr int kHeaderBytes = 58; // RIFF, fmt (18 bytes), fact, data

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

QByteArray alawHeader(quint32 samples)
{
    QByteArray h;
    h += "RIFF";
    // The RIFF size leaves out its own first 8 bytes. A sample takes one byte, so 8000 samples
    // give 8050.
    put32(h, kHeaderBytes - 8 + samples);
    h += "WAVEfmt ";
    put32(h, 18);
    put16(h, 6); // A-law
    put16(h, 1);
    put32(h, kRate);
    put32(h, kRate); // bytes per second
    put16(h, 1); // block align
    put16(h, 8); // bits per sample
    put16(h, 0); // no extra format bytes
    h += "fact";
    put32(h, 4);
    put32(h, samples);
    h += "data";
    put32(h, samples);
    return h;
}

quint32 le16(const char* p) { return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8; }
quint32 le32(const char* p) { return le16(p) | le16(p + 2) << 16; }

qint16 ulawDecode(quint8 code)
{
    // Mu-law codes are stored inverted: 0xFF becomes 0 and decodes to 0, while 0x00 becomes 0xFF
    // and decodes to -32124.
    code = ~code;
    int t = ((code & 0x0F) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    return qint16((code & 0x80) ? (0x84 - t) : (t - 0x84));
}

} // namespace

// Finds the segment holding the magnitude, then keeps four bits within it. For 1000, pcm is 125,
// the segment is 2 and the low bits are 15, so 0x2F ^ 0xD5 gives 0xFA; alawDecode() turns that
// into 1008.
quint8 alawEncode(qint16 sample)
{
    int pcm = sample >> 3; // 13-bit magnitude
    quint8 mask;
    if (pcm >= 0)
        mask = 0xD5;
    else {
        mask = 0x55;
        // Maps -1 to 0 and -4096 to 4095, so negative values fit the same segment table.
        pcm = -pcm - 1;
    }
    static const int segEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int seg = 0;
    while (seg < 8 && pcm > segEnd[seg])
        ++seg;
    if (seg >= 8)
        return quint8(0x7F ^ mask);
    quint8 code = quint8(seg << 4);
    // Segments 0 and 1 have the same step size, hence the shared shift by 1.
    code |= seg < 2 ? quint8((pcm >> 1) & 0x0F) : quint8((pcm >> seg) & 0x0F);
    return quint8(code ^ mask);
}

qint16 alawDecode(quint8 code)
{
    code ^= 0x55;
    int t = (code & 0x0F) << 4;
    const int seg = (code & 0x70) >> 4;
    // Adding 8 lands in the middle of a 16-wide step; from segment 1 on, 0x108 also restores the
    // leading bit that the code leaves out.
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (seg - 1);
    return qint16((code & 0x80) ? t : -t);
}

bool ALawWavWriter::open(const QString& path)
{
    file.setFileName(path);
    samples = 0;
    failed = false;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LOGE("voice note file cannot be created: %@", file.errorString());
        return false;
    }
    // Reserves the header's 58 bytes, so that close() can overwrite them without moving the audio.
    failed = file.write(alawHeader(0)) != kHeaderBytes;
    return !failed;
}

bool ALawWavWriter::write(const QByteArray& pcm)
{
    if (!file.isOpen())
        return false;
    // Only whole samples are encoded; an odd last byte is dropped.
    const int count = int(pcm.size() / 2);
    QByteArray codes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        codes[i] = char(alawEncode(qint16(le16(pcm.constData() + 2 * i))));
    if (file.write(codes) != codes.size())
        failed = true;
    samples += count;
    return !failed;
}

bool ALawWavWriter::close()
{
    if (!file.isOpen())
        return false;
    const bool headerOk = file.seek(0) && file.write(alawHeader(quint32(samples))) == kHeaderBytes;
    file.close();
    if (!headerOk || failed) {
        LOGE("voice note file could not be written whole: %@", file.fileName());
        return false;
    }
    return true;
}

std::optional<PcmAudio> readWavFile(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGE("sound file cannot be opened: %@", file.errorString());
        return std::nullopt;
    }
    // Checked before readAll(), so the limit also bounds the memory used.
    if (file.size() > maxBytes) {
        LOGE("sound file too large: %d bytes", int(file.size()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        LOGE("not a WAV file: %@", path);
        return std::nullopt;
    }
    int format = 0, channels = 0, rate = 0, bits = 0;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        // The loop condition keeps the remainder from going negative, and passing this test keeps
        // the reads below inside the buffer.
        if (size > quint32(bytes.size() - body)) {
            LOGE("WAV chunk %@ runs past the end of %@", QString::fromLatin1(id), path);
            return std::nullopt;
        }
        if (id == "fmt " && size >= 16) {
            format = int(le16(bytes.constData() + body));
            channels = int(le16(bytes.constData() + body + 2));
            rate = int(le32(bytes.constData() + body + 4));
            bits = int(le16(bytes.constData() + body + 14));
        } else if (id == "data") {
            // A data chunk ahead of fmt is refused here, because channels is still 0.
            const bool known = channels >= 1 && rate > 0
                && ((format == 1 && bits == 16) || ((format == 6 || format == 7) && bits == 8));
            if (!known) {
                LOGE("WAV format %d with %d bits is not read: %@", format, bits, path);
                return std::nullopt;
            }
            // Stereo 16-bit has 4-byte frames, so 400 data bytes give 100 frames; only the first
            // channel of each is read.
            const int frameBytes = channels * bits / 8;
            const qsizetype frames = qsizetype(size) / frameBytes;
            PcmAudio audio;
            audio.rate = rate;
            audio.pcm.resize(frames * 2);
            auto* out = reinterpret_cast<qint16*>(audio.pcm.data());
            const char* in = bytes.constData() + body;
            for (qsizetype i = 0; i < frames; ++i) {
                const char* frame = in + i * frameBytes;
                qint16 s = 0;
                if (format == 1)
                    s = qint16(le16(frame));
                else if (format == 6)
                    s = alawDecode(quint8(*frame));
                else
                    s = ulawDecode(quint8(*frame));
                out[i] = qToLittleEndian(s);
            }
            return audio;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at = body + size + (size & 1);
    }
    LOGE("WAV file without data: %@", path);
    return std::nullopt;
}

} // namespace widgets
