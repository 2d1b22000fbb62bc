/*
 * Wraps one libopus encoder and decoder pair and converts between fmtp text and encoder settings.
 * A received packet goes through parse, which only describes its frames, and then through decode,
 * which runs libopus once per packet and serves the frames as slices of m_buffer. The tag made in
 * parse links the two steps. Both need an earlier open, which sets the clock rate and the library
 * states; encode and recover work straight on the caller's buffers.
 */
#include "media/OpusCodec.h"

#include "core/Log.h"

#include <opus/opus.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace media {

namespace {

// The library state lives in a plain byte vector sized by libopus, so no destroy call is needed;
// the pointer is good only until the vector is assigned again.
OpusEncoder* encoderOf(std::vector<uint8_t>& state) { return reinterpret_cast<OpusEncoder*>(state.data()); }
OpusDecoder* decoderOf(std::vector<uint8_t>& state) { return reinterpret_cast<OpusDecoder*>(state.data()); }

// Rounds up to the next band the library knows: 14000 gives wideband. Above 48000 the answer is 0,
// which the caller takes as "leave the setting alone".
int bandwidthFor(unsigned rate)
{
    if (rate <= 8000)
        return OPUS_BANDWIDTH_NARROWBAND;
    if (rate <= 12000)
        return OPUS_BANDWIDTH_MEDIUMBAND;
    if (rate <= 16000)
        return OPUS_BANDWIDTH_WIDEBAND;
    if (rate <= 24000)
        return OPUS_BANDWIDTH_SUPERWIDEBAND;
    if (rate <= 48000)
        return OPUS_BANDWIDTH_FULLBAND;
    return 0;
}

// Layout from the low bits: 8 bits frame index, 8 bits of the packet's address, 16 bits of
// timestamp. Frame 1 of a packet at an address ending in 0x40 with timestamp 960 (0x03c0) gets
// 0x03c04001. Frames of one packet differ only in the low byte.
unsigned frameTag(int index, const uint8_t* packet, unsigned timestamp)
{
    const auto addressByte = unsigned(reinterpret_cast<uintptr_t>(packet) & 0xff);
    return unsigned(index & 0xff) | (addressByte << 8) | ((timestamp & 0xffff) << 16);
}

} // namespace

FmtpList parseFmtp(const QByteArray& text)
{
    FmtpList list;
    for (const QByteArray& part : text.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.isEmpty())
            continue;
        // Only the first '=' splits, so "a=b=c" gives "a" and "b=c". An item without one is kept
        // with an empty value.
        const int eq = int(item.indexOf('='));
        if (eq < 0)
            list.emplaceBack(item, QByteArray());
        else
            list.emplaceBack(item.left(eq).trimmed(), item.mid(eq + 1).trimmed());
    }
    return list;
}

QByteArray formatFmtp(const FmtpList& list)
{
    // An empty value is written as the bare name, so "a=" read by parseFmtp comes back as "a".
    QList<QByteArray> parts;
    for (const auto& [name, value] : list)
        parts.append(value.isEmpty() ? name : name + '=' + value);
    return parts.join(';');
}

OpusCodec::Params OpusCodec::defaults()
{
    Params p;
    // Bytes of 120 ms at the highest bit rate: 14000 * 120 / 8 / 1000 = 210. One byte is added
    // when a single frame is not a whole number of bytes; 14000 * 20 divides by 8000, so the
    // default stays 210.
    p.maxRxFrameBytes = p.maxBitrate * 120 / 8 / 1000 + ((p.maxBitrate * p.frameMs) % 8000 != 0 ? 1 : 0);
    // Must come after the other fields are set, as the rule reads them. With the defaults only
    // "stereo=0" results.
    p.decoderFmtp = decoderFmtp(p);
    return p;
}

FmtpList OpusCodec::decoderFmtp(const Params& params)
{
    FmtpList list;
    if (!params.plc)
        list.emplaceBack("useinbandfec", "0");
    if (params.vad)
        list.emplaceBack("usedtx", "1");
    list.emplaceBack("stereo", "0");
    if (params.clockRate < kClockRate)
        list.emplaceBack("maxcodedaudiobandwidth", QByteArray::number(params.clockRate));
    return list;
}

int OpusCodec::test(const QString& encodingName, int clockRate)
{
    if (encodingName.compare(QLatin1String("opus"), Qt::CaseInsensitive) != 0)
        return status::kCodecUnsupported;
    for (const int rate : {8000, 12000, 16000, 24000, 48000})
        if (clockRate == rate)
            return status::kSuccess;
    return status::kCodecUnsupported;
}

int OpusCodec::toStatus(int opusError)
{
    switch (opusError) {
    case OPUS_BAD_ARG: return status::kInvalidArgument;
    case OPUS_BUFFER_TOO_SMALL: return status::kPcmTooShort;
    case OPUS_INTERNAL_ERROR: return status::kCodecFailed;
    case OPUS_INVALID_PACKET: return status::kBadBitstream;
    case OPUS_UNIMPLEMENTED: return status::kNotSupported;
    case OPUS_INVALID_STATE: return status::kInvalidOperation;
    case OPUS_ALLOC_FAIL: return status::kCodecFailed;
    default: return status::kMediaError;
    }
}

OpusCodec::OpusCodec() = default;

OpusCodec::~OpusCodec() { close(); }

int OpusCodec::open(const Params& params)
{
    LOGV("Clock rate is %d ", params.clockRate);
    m_clockRate = params.clockRate;
    const int channels = params.channels > 0 ? params.channels : 1;
    // A size of 0 leaves the vector empty, which is treated as a bad argument below so that no
    // null state reaches the init call.
    m_encoder.assign(size_t(opus_encoder_get_size(channels)), 0);
    if (const int err = m_encoder.empty()
            ? OPUS_BAD_ARG
            : opus_encoder_init(encoderOf(m_encoder), m_clockRate, channels, OPUS_APPLICATION_VOIP);
        err != OPUS_OK) {
        LOGE("Unable to init encoder : %d", err);
        m_encoder.clear();
        return status::kInvalidArgument;
    }
    OpusEncoder* enc = encoderOf(m_encoder);
    // Lowest complexity keeps the CPU cost down; constant bit rate, no FEC and no DTX are the
    // starting point the peer's fmtp may change.
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(0));
    opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(10));
    opus_encoder_ctl(enc, OPUS_SET_FORCE_CHANNELS(1));
    opus_encoder_ctl(enc, OPUS_SET_VBR(0));
    opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(0));
    opus_encoder_ctl(enc, OPUS_SET_DTX(0));
    // After the fixed settings, or they would overwrite the peer's FEC and DTX wishes.
    applyEncoderFmtp(params.encoderFmtp);
    m_encoderReady = true;
    m_bytesPerSample = params.pcmBits > 0 ? params.pcmBits / 8 : 2;
    m_buffer.resize(size_t(kMaxPacketSamples) * size_t(channels));
    // Forgets the packet decoded before this open, so none of its audio is served again.
    m_bufferTag = 0;
    m_decodedBytes = 0;
    m_decoder.assign(size_t(opus_decoder_get_size(channels)), 0);
    if (const int err
        = m_decoder.empty() ? OPUS_BAD_ARG : opus_decoder_init(decoderOf(m_decoder), m_clockRate, channels);
        err != OPUS_OK) {
        LOGE("Unable to init decoder : %d", err);
        m_decoder.clear();
        return status::kInvalidArgument;
    }
    m_decoderReady = true;
    return status::kSuccess;
}

void OpusCodec::applyEncoderFmtp(const FmtpList& fmtp)
{
    OpusEncoder* enc = encoderOf(m_encoder);
    for (const auto& [name, text] : fmtp) {
        bool number = false;
        // Values that are not plain unsigned numbers are skipped, as are names not listed below;
        // one bad parameter does not stop the rest.
        const unsigned value = text.toUInt(&number);
        if (!number)
            continue;
        if (name.compare("useinbandfec", Qt::CaseInsensitive) == 0) {
            opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(int(value != 0)));
        } else if (name.compare("maxaveragebitrate", Qt::CaseInsensitive) == 0) {
            // Outside this range the parameter is ignored, not clamped.
            if (value >= 6000 && value <= 510000)
                opus_encoder_ctl(enc, OPUS_SET_BITRATE(int(value)));
        } else if (name.compare("maxcodedaudiobandwidth", Qt::CaseInsensitive) == 0) {
            if (const int bandwidth = bandwidthFor(value))
                opus_encoder_ctl(enc, OPUS_SET_MAX_BANDWIDTH(bandwidth));
        } else if (name.compare("usedtx", Qt::CaseInsensitive) == 0) {
            opus_encoder_ctl(enc, OPUS_SET_DTX(int(value != 0)));
        }
    }
}

// Only the flags change, which is enough to make encode, decode and recover refuse. The state
// memory stays until the next open or the destructor, so calling this twice does no harm.
void OpusCodec::close()
{
    if (m_encoderReady || m_decoderReady)
        LOGV("OPUS codec closed");
    m_encoderReady = false;
    m_decoderReady = false;
}

int OpusCodec::parse(const uint8_t* packet, int length, unsigned timestamp, CodedFrame* frames, int room, int* count)
{
    if (!count)
        return status::kInvalidArgument;
    *count = 0;
    // Nothing to parse counts as success with no frames; a missing count pointer is the one error.
    if (!packet || length <= 0 || !frames || room <= 0 || m_clockRate <= 0)
        return status::kSuccess;
    unsigned char toc = 0;
    std::array<const unsigned char*, kMaxFramesPerPacket> parts{};
    std::array<opus_int16, kMaxFramesPerPacket> sizes{};
    // Used for the frame count and as a check of the packet's structure; the parts and sizes are
    // not passed on, since decode needs the whole packet.
    const int found = opus_packet_parse(packet, length, &toc, parts.data(), sizes.data(), nullptr);
    if (found <= 0)
        return status::kSuccess;
    // At 48000 Hz a 20 ms frame has 960 samples, so the frames of a packet stamped 5000 get 5000,
    // 5960, 6920.
    const int samples = opus_packet_get_samples_per_frame(packet, m_clockRate);
    const int n = std::min(found, room);
    for (int i = 0; i < n; ++i)
        frames[i]
            = {FrameType::Audio, packet, length, timestamp + unsigned(i * samples), frameTag(i, packet, timestamp)};
    *count = n;
    return status::kSuccess;
}

int OpusCodec::decode(const CodedFrame& frame, int16_t* pcm, int roomBytes, int* pcmBytes)
{
    if (!frame.data || !pcm || !pcmBytes || roomBytes == 0)
        return status::kInvalidArgument;
    *pcmBytes = 0;
    if (!m_decoderReady)
        return status::kInvalidOperation;
    // Without the index byte the tag names the packet, so later frames of the same packet find
    // their audio already in m_buffer. Decoding again would also advance the decoder's state
    // twice. A tag of 0 is always decoded, because 0 is also what m_bufferTag holds after open.
    const unsigned packetTag = frame.tag & ~0xffu;
    if (packetTag != m_bufferTag || frame.tag == 0) {
        m_bufferTag = packetTag;
        m_samplesPerFrame = opus_packet_get_samples_per_frame(frame.data, m_clockRate);
        // Decodes all frames of the packet in one call, hence the room for the longest packet.
        const int n = opus_decode(decoderOf(m_decoder), frame.data, frame.size, m_buffer.data(), kMaxPacketSamples, 0);
        ++m_packetsDecoded;
        if (n > 0) {
            m_decodedBytes = n * m_bytesPerSample;
        } else {
            LOGI("Failed to decode frame (err=%d)", n);
            // The tag stays set, so the packet's other frames fail below without another try.
            m_decodedBytes = 0;
        }
    }
    if (m_decodedBytes != 0) {
        // Three 20 ms frames at 48000 Hz decode to 5760 bytes in slices of 1920. Index 2 ends
        // exactly at 5760 and is served; index 3 would end at 7680 and is refused.
        const int slice = m_samplesPerFrame * m_bytesPerSample;
        if (roomBytes < slice)
            return status::kTooSmall;
        const int index = int(frame.tag & 0xff);
        // A frame the packet does not have (a forged tag) gets nothing rather than old bytes.
        if ((index + 1) * slice <= m_decodedBytes) {
            std::memcpy(pcm, reinterpret_cast<const uint8_t*>(m_buffer.data()) + index * slice, size_t(slice));
            *pcmBytes = slice;
        }
    }
    return *pcmBytes == 0 ? status::kCodecFailed : status::kSuccess;
}

int OpusCodec::encode(const int16_t* pcm, int pcmBytes, unsigned timestamp, uint8_t* out, int room, CodedFrame* coded)
{
    if (!pcm || !out || !coded)
        return status::kInvalidArgument;
    if (!m_encoderReady)
        return status::kInvalidOperation;
    // The library wants samples, not bytes: 1920 bytes of 16-bit mono are 960 samples, 20 ms at
    // 48000 Hz. A count that is no legal Opus frame length comes back as a bad argument.
    const int n = opus_encode(encoderOf(m_encoder), pcm, pcmBytes / m_bytesPerSample, out, room);
    if (n < 0) {
        LOGE("Impossible to encode packet %d", n);
        return toStatus(n);
    }
    *coded = {FrameType::Audio, out, n, timestamp, 0};
    return status::kSuccess;
}

int OpusCodec::recover(int16_t* pcm, int roomBytes, int* pcmBytes)
{
    if (!pcm || !pcmBytes)
        return status::kInvalidArgument;
    *pcmBytes = 0;
    if (!m_decoderReady)
        return status::kInvalidOperation;
    // A null packet asks libopus to conceal a loss. The room given decides how much audio is made
    // up, so it should match the length of the missing frame.
    const int n = opus_decode(decoderOf(m_decoder), nullptr, 0, pcm, roomBytes / m_bytesPerSample, 0);
    if (n < 0) {
        LOGE("Failed to recover opus frame %d", n);
        return status::kInvalidArgument;
    }
    *pcmBytes = n * m_bytesPerSample;
    return status::kSuccess;
}

int OpusCodec::encoderSetting(int request) const
{
    opus_int32 value = -1;
    // The cast is needed because the library's control call takes a non-const state, even for a
    // read.
    if (m_encoderReady)
        opus_encoder_ctl(reinterpret_cast<OpusEncoder*>(const_cast<uint8_t*>(m_encoder.data())), request, &value);
    return int(value);
}

int OpusCodec::encoderBitrate() const { return encoderSetting(OPUS_GET_BITRATE_REQUEST); }
int OpusCodec::encoderBandwidth() const { return encoderSetting(OPUS_GET_MAX_BANDWIDTH_REQUEST); }
int OpusCodec::encoderInbandFec() const { return encoderSetting(OPUS_GET_INBAND_FEC_REQUEST); }
int OpusCodec::encoderDtx() const { return encoderSetting(OPUS_GET_DTX_REQUEST); }

} // namespace media
