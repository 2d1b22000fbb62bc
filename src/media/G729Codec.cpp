/*
 * Wraps one encoder and one decoder state behind checks that answer with status codes. open builds
 * both states and close releases them, and a non-empty encoder block is what marks the codec as
 * open. Sending goes through encode, which may hold silence back; receiving goes through parse,
 * then decode for each frame. With PLC on, decode leaves its output with the concealer, from which
 * recover fills a gap.
 */
#include "media/G729Codec.h"

#include "media/G729a.h"

namespace media {

G729Codec::G729Codec() = default;

G729Codec::~G729Codec()
{
    close();
    m_lastSent = 0;
}

int G729Codec::test(int payloadType)
{
    return payloadType == kPayloadType ? status::kSuccess : status::kCodecUnsupported;
}

int G729Codec::open(const Params& params)
{
    // Opening again first releases the coders of the earlier open.
    close();
    m_payloadType = params.payloadType;
    m_encoder.assign(size_t(g729a_enc_mem_size()), 0);
    // The zero keeps the coder's own voice detection off; encode does its silence check itself.
    if (!g729a_enc_init(m_encoder.data(), 0)) {
        m_encoder.clear();
        return status::kCodecFailed;
    }
    m_decoder.assign(size_t(g729a_dec_mem_size()), 0);
    if (!g729a_dec_init(m_decoder.data())) {
        close();
        return status::kCodecFailed;
    }
    m_plc = params.plc;
    m_vad = params.vad;
    return status::kSuccess;
}

// Switches PLC and VAD without restarting the coders; a different payload type is refused and
// changes nothing.
int G729Codec::modify(const Params& params)
{
    if (params.payloadType != m_payloadType)
        return status::kInvalidPayloadType;
    m_plc = params.plc;
    m_vad = params.vad;
    return status::kSuccess;
}

void G729Codec::close()
{
    // The blocks only point to the coder channels, so deinit must run before clear or the channels
    // would leak. Closing twice does no harm.
    if (!m_encoder.empty())
        g729a_enc_deinit(m_encoder.data());
    if (!m_decoder.empty())
        g729a_dec_deinit(m_decoder.data());
    m_encoder.clear();
    m_decoder.clear();
}

int G729Codec::parse(const uint8_t* packet, int length, unsigned timestamp, CodedFrame* frames, int room)
{
    int count = 0;
    // A shorter rest (a 2-byte Annex B silence frame) is not a frame we decode.
    while (packet && frames && length - count * kFrameBytes >= kFrameBytes && count < room) {
        // The frames point into the packet, which must outlive them. A 22-byte packet gives two
        // frames, stamped timestamp and timestamp + 80, and its last 2 bytes are left out.
        frames[count] = {FrameType::Audio, packet + count * kFrameBytes, kFrameBytes,
                         timestamp + unsigned(count * kSamplesPerFrame), 0};
        ++count;
    }
    return count;
}

int G729Codec::encode(const int16_t* pcm, int pcmBytes, unsigned timestamp, uint8_t* out, int room, CodedFrame* coded)
{
    if (!pcm || !out || !coded || pcmBytes < 0)
        return status::kInvalidArgument;
    if (pcmBytes % kPcmFrameBytes != 0)
        return status::kPcmFrameLength;
    // 320 bytes of PCM are two frames and need 20 bytes of room.
    if (room < pcmBytes * kFrameBytes / kPcmFrameBytes)
        return status::kFrameTooShort;
    if (!isOpen())
        return status::kInvalidOperation;
    if (m_vad) {
        // Unsigned subtraction keeps the distance right when the timestamp wraps. At 8000 samples
        // a second the limit of 40000 is five seconds, after which a silent packet is encoded too.
        // Silence is judged over the whole packet, not frame by frame.
        const unsigned silence = timestamp - m_lastSent;
        if (isSilentFrame(pcm, pcmBytes / 2) && silence < kSilenceRefreshSamples) {
            *coded = {FrameType::None, nullptr, 0, timestamp, 0};
            return status::kSuccess;
        }
        m_lastSent = timestamp;
    }
    const int frames = pcmBytes / kPcmFrameBytes;
    for (int i = 0; i < frames; ++i)
        g729a_enc_process(m_encoder.data(), pcm + i * kSamplesPerFrame, out + i * kFrameBytes);
    *coded = {FrameType::Audio, out, frames * kFrameBytes, timestamp, 0};
    return status::kSuccess;
}

// Decodes the first 10 bytes of the frame only, so a packet with more must go through parse first.
int G729Codec::decode(const CodedFrame& frame, int16_t* pcm, int roomBytes, int* pcmBytes)
{
    if (!frame.data || !pcm || !pcmBytes)
        return status::kInvalidArgument;
    if (roomBytes < kPcmFrameBytes)
        return status::kPcmTooShort;
    if (frame.size < kFrameBytes)
        return status::kFrameTooShort;
    if (!isOpen())
        return status::kInvalidOperation;
    g729a_dec_process(m_decoder.data(), frame.data, pcm, 0);
    *pcmBytes = kPcmFrameBytes;
    if (m_plc)
        m_concealer.save(pcm);
    return status::kSuccess;
}

// Works from the concealer alone and leaves the decoder state as it is.
int G729Codec::recover(int16_t* pcm, int roomBytes, int* pcmBytes)
{
    if (!m_plc)
        return status::kInvalidOperation;
    if (roomBytes < kPcmFrameBytes)
        return status::kPcmTooShort;
    if (!pcm || !pcmBytes)
        return status::kInvalidArgument;
    m_concealer.generate(pcm);
    *pcmBytes = kPcmFrameBytes;
    return status::kSuccess;
}

} // namespace media
