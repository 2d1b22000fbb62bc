/*
 * Loads a WAV file into memory and copies its samples out piece by piece. open reads the bytes and
 * getFileInfo finds the format and sample chunks, filling format, packets and audioData;
 * feedBuffer then copies from audioData and advances head. The play flags, head and owner are
 * atomic, but format and audioData are not, so open must not overlap feedBuffer.
 */
#include "media/InMemoryAudioFile.h"

#include "core/Log.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace media {

namespace {

// Callers check that the bytes are there.
uint32_t byteAt(const QByteArray& b, qsizetype at) { return uint8_t(b.at(at)); }
uint16_t le16(const QByteArray& b, qsizetype at) { return uint16_t(byteAt(b, at) | byteAt(b, at + 1) << 8); }
// The upper half is widened before the shift, so its top bit cannot land in a signed int's sign
// bit.
uint32_t le32(const QByteArray& b, qsizetype at) { return le16(b, at) | uint32_t(le16(b, at + 2)) << 16; }

constexpr uint16_t kPcm = 1;
constexpr uint16_t kExtensible = 0xfffe;

} // namespace

int InMemoryAudioFile::open(const QString& path)
{
    audioData.clear();
    head = 0;
    format = {};
    // -1 means the count is unknown, and it stays so when no usable format is found.
    packets = -1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGE("InMemoryAudioFile %@: %@", path, file.errorString());
        return CannotOpen;
    }
    // Checked before readAll, so an oversized file is never brought into memory.
    if (file.size() > kMaxBytes) {
        LOGE("InMemoryAudioFile %@: %lld bytes, more than a sound may have", path, file.size());
        return TooLarge;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        LOGE("InMemoryAudioFile %@: not a WAV file", path);
        return NotAudioFile;
    }
    // An unreadable format is only logged: the status is still Opened, with audioData left empty.
    if (!getFileInfo(bytes))
        LOGE("InMemoryAudioFile %@: the format cannot be read", path);
    return Opened;
}

bool InMemoryAudioFile::getFileInfo(const QByteArray& bytes)
{
    qsizetype fmt = -1, data = -1;
    uint32_t fmtSize = 0, dataSize = 0;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const uint32_t size = le32(bytes, at + 4);
        if (id == "fmt " && fmt < 0) {
            fmt = at + 8;
            fmtSize = size;
        } else if (id == "data" && data < 0) {
            data = at + 8;
            // A length beyond the file (a recorder that never finished it) means "to the end".
            dataSize = uint32_t(std::min<qint64>(size, bytes.size() - data));
        }
        // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + qsizetype(size) + (size & 1);
    }
    if (fmt < 0 || fmtSize < 16 || fmt + 16 > bytes.size())
        return false;
    const uint16_t tag = le16(bytes, fmt);
    const uint16_t channels = le16(bytes, fmt + 2);
    const uint32_t rate = le32(bytes, fmt + 4);
    const uint16_t blockAlign = le16(bytes, fmt + 12);
    const uint16_t bits = le16(bytes, fmt + 14);
    // An extensible header carries the actual format tag at offset 24, hence the 26 bytes
    // required.
    const bool pcm = tag == kPcm
        || (tag == kExtensible && fmtSize >= 26 && fmt + 26 <= bytes.size() && le16(bytes, fmt + 24) == kPcm);
    if (channels == 0 || rate == 0)
        return false;
    format.sampleRate = rate;
    format.formatId = pcm ? AudioStreamDescription::kLinearPcm : tag;
    format.formatFlags = pcm ? (bits > 8 ? 0x4u /* signed integer */ : 0u) | 0x8u /* packed */ : 0u;
    format.framesPerPacket = 1;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = bits;
    format.bytesPerFrame = pcm ? blockAlign : 0;
    format.bytesPerPacket = pcm ? blockAlign : 0;
    if (!pcm || blockAlign == 0 || data < 0) {
        packets = pcm && data < 0 ? 0 : packets;
        return pcm;
    }
    // A trailing partial frame is dropped: 1003 bytes at 4 per frame give 250 packets and 1000
    // bytes.
    packets = dataSize / blockAlign;
    audioData = bytes.mid(data, qsizetype(packets * blockAlign));
    return true;
}

int InMemoryAudioFile::feedBuffer(void* out, uint32_t bufferSize, uint32_t numFrames)
{
    // The product is taken in 64 bits so it cannot wrap before being capped: 480 frames of 4 bytes
    // need 1920, but a 1024-byte buffer gets 1024.
    const uint32_t wanted = std::min<uint64_t>(uint64_t(numFrames) * format.bytesPerFrame, bufferSize);
    std::memset(out, 0, wanted);
    const uint32_t total = bytesInBuffer();
    const uint32_t at = head;
    if (at < total) {
        if (playing) {
            // The last piece may be short, leaving the zeros after it. The end is noticed only by
            // the next call, when head equals total.
            const uint32_t n = std::min(total - at, wanted);
            std::memcpy(out, audioData.constData() + at, n);
            head = at + n;
        }
        return 0;
    }
    if (shouldLoop)
        head = 0;
    // The exchange takes the owner and leaves null in one step, so each setOwner yields at most
    // one call.
    if (InMemoryAudioFileProtocol* listener = owner.exchange(nullptr)) {
        listener->filePlayFinished();
        return -1;
    }
    return 0;
}

} // namespace media
