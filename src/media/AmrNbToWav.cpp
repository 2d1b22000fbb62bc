/*
 * Turns stored AMR-NB frames into a WAV one at a time: a header byte, as many speech bytes as its
 * frame type calls for, then one decoder call and 320 bytes of PCM for the writer. A missing
 * decoder or a read error sets the writer's failed flag before the close, whose result decides the
 * return value.
 */
#include "media/AmrNbToWav.h"

#include "core/Log.h"
#include "media/WavFileWriter.h"

#include <QFile>
#include <QtEndian>

#include <opencore-amrnb/interf_dec.h>

#include <array>
#include <memory>

namespace media {

namespace {

const QByteArray kMagic = QByteArrayLiteral("#!AMR\n");
// Indexed by frame type. The largest entry, 31, sets the size of the frame buffer in
// amrNB_to_wav().
constexpr std::array<int, 16> kSizes = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
constexpr int kFrameSamples = 160;

struct DecoderFree {
    void operator()(void* state) const { Decoder_Interface_exit(state); }
};

} // namespace

int amrNbFrameBytes(int frameType) { return frameType >= 0 && frameType < 16 ? kSizes[size_t(frameType)] : 0; }

int amrNB_to_wav(const QString& input, const QString& output)
{
    QFile in(input);
    if (!in.open(QIODevice::ReadOnly)) {
        LOGE("amrNB_to_wav %@: %@", input, in.errorString());
        return 1;
    }
    if (in.read(kMagic.size()) != kMagic) {
        LOGE("amrNB_to_wav %@: not an AMR-NB file (no \"#!AMR\" header), nothing written", input);
        return 1;
    }
    auto writer = wav_write_open(output, 8000, 16, 1);
    if (!writer) {
        LOGE("Unable to open %@", output);
        return 1;
    }
    const std::unique_ptr<void, DecoderFree> decoder(Decoder_Interface_init());
    if (!decoder) {
        LOGE("amrNB_to_wav: no AMR-NB decoder");
        writer->failed = true;
        (void)wav_write_close(std::move(writer));
        return 1;
    }
    unsigned char frame[1 + 31];
    short samples[kFrameSamples];
    char bytes[kFrameSamples * 2];
    bool readFailed = false;
    while (true) {
        char toc = 0;
        if (!in.getChar(&toc))
            break;
        frame[0] = static_cast<unsigned char>(toc);
        // Bits 3 to 6 of the header byte are the frame type: 0x3C gives 7, so 31 bytes follow. A
        // type of size 0 still makes a decoder call, with the header byte alone.
        const int size = amrNbFrameBytes((frame[0] >> 3) & 15);
        const qint64 got = in.read(reinterpret_cast<char*>(frame) + 1, size);
        if (got < 0)
            readFailed = true;
        if (got != size)
            break;
        Decoder_Interface_Decode(decoder.get(), frame, samples, 0);
        for (int i = 0; i < kFrameSamples; ++i)
            qToLittleEndian(qint16(samples[i]), bytes + 2 * i);
        if (wav_write_data(writer.get(), bytes, sizeof bytes) != 1)
            break;
    }
    // getChar() returns false at the end of the file as well as on an error; the device's error
    // state tells the two apart.
    if (readFailed || in.error() != QFileDevice::NoError) {
        LOGE("amrNB_to_wav %@: %@", input, in.errorString());
        writer->failed = true;
    }
    return wav_write_close(std::move(writer)) ? 0 : 1;
}

} // namespace media
