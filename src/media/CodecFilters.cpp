/*
 * Wraps the G.729, Opus and AMR coders as mediastreamer2 filters and registers them with the media
 * engine. Each filter keeps a state object in f->data, made by init and deleted by uninit; methods
 * change its settings, and Opus and AMR open their codec with them in preprocess. On a tick,
 * encoders cut waiting PCM into packets through EncoderBase::drain(), while decoders empty their
 * input queue and then let DecoderBase fill a gap. The static descriptors are paired with the SDP
 * data of their codec in audioCodecRegistrations().
 */
#include "media/CodecFilters.h"

#include "core/Log.h"
#include "media/AmrCodec.h"
#include "media/G729Codec.h"
#include "media/OpusCodec.h"
#include "stack/MediaEngine.h"

#include <mediastreamer2/mscodecutils.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace media {

namespace {

constexpr int kDefaultPtimeMs = 20;
// 1275 bytes is the most Opus allows for one frame; room for three gives 3825 bytes, which the
// encoder is also passed as its limit.
constexpr int kMaxOpusPacketBytes = 1275 * 3;

// "ptime=40" in an encoder's fmtp; 0 when absent or not a sensible packet time.
int ptimeIn(const FmtpList& fmtp)
{
    // The first ptime entry decides, even when its value is unusable. Text that is no number reads
    // as 0 and so fails the range check.
    for (const auto& [name, value] : fmtp) {
        if (name.compare("ptime", Qt::CaseInsensitive) != 0)
            continue;
        const int ms = value.toInt();
        return ms >= 10 && ms <= 120 ? ms : 0;
    }
    return 0;
}

template <typename T> T* stateOf(MSFilter* f) { return static_cast<T*>(f->data); }

int intArg(void* arg) { return arg ? *static_cast<int*>(arg) : 0; }

// Hands m to the output queue, so the caller must not free or use it afterwards. concealed marks
// the block as made up for a lost packet, for the filters behind.
void putOut(MSFilter* f, mblk_t* m, unsigned timestamp, bool concealed = false)
{
    mblk_set_timestamp_info(m, timestamp);
    if (concealed)
        mblk_set_plc_flag(m, 1);
    ms_queue_put(f->outputs[0], m);
}

// What both encoders share: PCM collected into packets of the packet time.
struct EncoderBase {
    MSBufferizer pcm;
    int ptimeMs = kDefaultPtimeMs;
    unsigned timestamp = 0;
    EncoderBase() { ms_bufferizer_init(&pcm); }
    ~EncoderBase() { ms_bufferizer_uninit(&pcm); }
    EncoderBase(const EncoderBase&) = delete;
    EncoderBase& operator=(const EncoderBase&) = delete;

    // Calls encode(samples, count) for every whole packet waiting.
    template <typename Fn> void drain(MSFilter* f, int rate, Fn encode)
    {
        ms_bufferizer_put_from_queue(&pcm, f->inputs[0]);
        // At 8000 Hz and 20 ms this is 160 samples, or 320 bytes. What is left below a whole
        // packet stays in the bufferizer for the next tick.
        const int samples = rate * ptimeMs / 1000;
        std::vector<int16_t> block(size_t(std::max(samples, 1)));
        // The samples > 0 test matters: with a count of 0 the size condition would hold forever.
        while (samples > 0 && ms_bufferizer_get_avail(&pcm) >= size_t(samples) * 2) {
            ms_bufferizer_read(&pcm, reinterpret_cast<uint8_t*>(block.data()), size_t(samples) * 2);
            encode(block.data(), samples);
            // Moves on even when encode() sent nothing, so a pause in sending shows as a gap in
            // the timestamps and later packets keep their true place in time.
            timestamp += unsigned(samples);
        }
    }
};

// And both decoders: when no packet came in time, concealment fills the gap.
struct DecoderBase {
    // The concealer tracks up to which ticker time sound has been delivered. The maximum value
    // leaves the number of concealed frames in practice unlimited.
    MSConcealerContext* concealer = ms_concealer_context_new(UINT32_MAX);
    bool plc = true;
    DecoderBase() = default;
    ~DecoderBase() { ms_concealer_context_destroy(concealer); }
    DecoderBase(const DecoderBase&) = delete;
    DecoderBase& operator=(const DecoderBase&) = delete;

    // Books ms of real sound: an AMR packet of three frames counts 60 ms, so no concealment is due
    // while that still plays.
    void decoded(MSFilter* f, int ms) { ms_concealer_inc_sample_time(concealer, f->ticker->time, uint32_t(ms), TRUE); }
    template <typename Fn> void concealIfDue(MSFilter* f, int ms, Fn recover)
    {
        // Reads the ticker's time, so it may be called only from process, while the filter is
        // attached.
        if (!plc || !ms_concealer_context_is_concealement_required(concealer, f->ticker->time))
            return;
        recover();
        // Booked even when recover() put nothing out, so a failing codec is tried once per call
        // instead of in a loop. FALSE tells the concealer that no packet arrived.
        ms_concealer_inc_sample_time(concealer, f->ticker->time, uint32_t(ms), FALSE);
    }
};

// Answers MS_DECODER_HAVE_PLC with 1: the decoder conceals losses itself and needs no separate
// filter for it.
int haveMethod(MSFilter*, void* arg)
{
    if (arg)
        *static_cast<int*>(arg) = 1;
    return 0;
}

// For settings that have no effect here. Success is reported so that setting up the stream does
// not fail over them.
int acceptAnything(MSFilter*, void*) { return 0; }

// Our coders work in mono whatever the m= line says (opus is always "/2" there).
int getMono(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 1;
    return 0;
}

template <typename T> void closeCodec(MSFilter* f) { stateOf<T>(f)->codec.close(); }
template <typename T> void deleteState(MSFilter* f) { delete stateOf<T>(f); }
template <typename T> int enablePlc(MSFilter* f, void* arg)
{
    stateOf<T>(f)->plc = intArg(arg) != 0;
    return 0;
}

// Decoders are pumped every tick: with no packet in, they conceal.
struct FilterOps {
    MSFilterFunc init, preprocess, process, postprocess, uninit;
};

MSFilterDesc codecDesc(const char* name, const char* text, MSFilterCategory category, const char* mime,
                       const FilterOps& ops, MSFilterMethod* methods)
{
    // The values are positional and follow the field order of MSFilterDesc; the two 1s are the
    // input and output counts. A pump is run on every tick even with an empty input, which
    // concealment depends on.
    return {MS_FILTER_PLUGIN_ID,
            name,
            text,
            category,
            mime,
            1,
            1,
            ops.init,
            ops.preprocess,
            ops.process,
            ops.postprocess,
            ops.uninit,
            methods,
            category == MS_FILTER_DECODER ? unsigned(MS_FILTER_IS_PUMP) : 0u};
}

// --- G.729 -----------------------------------------------------------------------------------

struct G729Encoder : EncoderBase {
    G729Codec codec;
    G729Codec::Params params;
};

struct G729Decoder : DecoderBase {
    G729Codec codec;
};

void g729EncInit(MSFilter* f)
{
    auto* s = new G729Encoder;
    // Opened at creation, since no fmtp setting changes how this codec starts. A failure is only
    // logged and the filter still exists, so that uninit finds a state to delete.
    if (const int result = s->codec.open(s->params); result != status::kSuccess)
        LOGE("G729 encoder: the coder did not start (%d)", result);
    f->data = s;
}

void g729EncProcess(MSFilter* f)
{
    auto* s = stateOf<G729Encoder>(f);
    s->drain(f, 8000, [&](const int16_t* samples, int count) {
        // G.729 turns 10 ms, 80 samples, into at most 10 bytes, so a 20 ms packet of 160 samples
        // needs 20. Whole frames are assured because ptimeMs is kept a multiple of 10.
        const int room = count / G729Codec::kSamplesPerFrame * G729Codec::kFrameBytes;
        mblk_t* out = allocb(size_t(room), 0);
        CodedFrame coded;
        const int result = s->codec.encode(samples, count * 2, s->timestamp, out->b_wptr, room, &coded);
        // None means there is nothing to send for this packet, as in silence. The unused block is
        // freed here because putOut() will not take it over.
        if (result != status::kSuccess || coded.type == FrameType::None) {
            freemsg(out);
            return;
        }
        out->b_wptr += coded.size;
        putOut(f, out, s->timestamp);
    });
}

void g729EncUninit(MSFilter* f) { delete stateOf<G729Encoder>(f); }

// Uses nothing of the filter, which is why the decoder's method table can share it and the getter
// below.
int g729EncSetRate(MSFilter*, void* arg) { return intArg(arg) == 8000 ? 0 : -1; }
int g729EncGetRate(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 8000;
    return 0;
}
int g729EncGetBitrate(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 8000;
    return 0;
}
int g729EncAddFmtp(MSFilter* f, void* arg)
{
    // Rounded down to whole 10 ms frames: 25 becomes 20. ptimeIn() returns 0 or at least 10, so
    // the result cannot be 0; an unusable value leaves the current packet time.
    if (const int ptime = arg ? ptimeIn(parseFmtp(static_cast<const char*>(arg))) : 0)
        stateOf<G729Encoder>(f)->ptimeMs = ptime / 10 * 10;
    return 0;
}
int g729EncSetPtime(MSFilter* f, void* arg)
{
    const int ptime = intArg(arg);
    // Unlike an fmtp value, a direct setting outside 10 to 120 ms is refused. The lower limit
    // keeps the rounding below from giving 0.
    if (ptime < 10 || ptime > 120)
        return -1;
    stateOf<G729Encoder>(f)->ptimeMs = ptime / 10 * 10;
    return 0;
}
int g729EncGetPtime(MSFilter* f, void* arg)
{
    *static_cast<int*>(arg) = stateOf<G729Encoder>(f)->ptimeMs;
    return 0;
}
int g729EncEnableVad(MSFilter* f, void* arg)
{
    auto* s = stateOf<G729Encoder>(f);
    s->params.vad = intArg(arg) != 0;
    // The codec is already open since init, so the change is applied to it in place.
    return s->codec.modify(s->params) == status::kSuccess ? 0 : -1;
}

void g729DecInit(MSFilter* f)
{
    auto* s = new G729Decoder;
    if (const int result = s->codec.open({}); result != status::kSuccess)
        LOGE("G729 decoder: the coder did not start (%d)", result);
    f->data = s;
}

void g729DecProcess(MSFilter* f)
{
    auto* s = stateOf<G729Decoder>(f);
    while (mblk_t* in = ms_queue_get(f->inputs[0])) {
        // Room for 32 frames of 10 ms, 320 ms of sound from one packet. Each frame goes out as its
        // own block with its own timestamp.
        std::array<CodedFrame, 32> frames;
        const int count = G729Codec::parse(in->b_rptr, int(in->b_wptr - in->b_rptr), mblk_get_timestamp_info(in),
                                           frames.data(), int(frames.size()));
        for (int i = 0; i < count; ++i) {
            mblk_t* out = allocb(G729Codec::kPcmFrameBytes, 0);
            int bytes = 0;
            if (s->codec.decode(frames[size_t(i)], reinterpret_cast<int16_t*>(out->b_wptr), G729Codec::kPcmFrameBytes,
                                &bytes)
                != status::kSuccess) {
                freemsg(out);
                continue;
            }
            out->b_wptr += bytes;
            putOut(f, out, frames[size_t(i)].timestamp);
        }
        // All parsed frames are booked, including one that failed to decode, so concealment does
        // not add sound for time this packet already covered.
        if (count > 0)
            s->decoded(f, count * 10);
        freemsg(in);
    }
    // Runs after the queue is emptied, so a packet that arrived in this tick is booked before a
    // gap is looked for. The concealed block has no packet to take a timestamp from and carries 0.
    s->concealIfDue(f, 10, [&] {
        mblk_t* out = allocb(G729Codec::kPcmFrameBytes, 0);
        int bytes = 0;
        if (s->codec.recover(reinterpret_cast<int16_t*>(out->b_wptr), G729Codec::kPcmFrameBytes, &bytes)
            != status::kSuccess) {
            freemsg(out);
            return;
        }
        out->b_wptr += bytes;
        putOut(f, out, 0, true);
    });
}

void g729DecUninit(MSFilter* f) { delete stateOf<G729Decoder>(f); }

int g729DecEnablePlc(MSFilter* f, void* arg)
{
    auto* s = stateOf<G729Decoder>(f);
    // Set in two places: s->plc decides whether the filter asks for concealment, the codec's own
    // parameter whether it is prepared to supply it.
    s->plc = intArg(arg) != 0;
    G729Codec::Params params;
    params.plc = s->plc;
    return s->codec.modify(params) == status::kSuccess ? 0 : -1;
}

// The factory's lookup walks the table to the entry with id 0, so that entry must stay last.
MSFilterMethod g729EncMethods[] = {
    {MS_FILTER_GET_NCHANNELS, getMono},
    {MS_FILTER_SET_NCHANNELS, acceptAnything},
    {MS_FILTER_SET_SAMPLE_RATE, g729EncSetRate},
    {MS_FILTER_GET_SAMPLE_RATE, g729EncGetRate},
    {MS_FILTER_GET_BITRATE, g729EncGetBitrate},
    {MS_FILTER_ADD_FMTP, g729EncAddFmtp},
    {MS_AUDIO_ENCODER_SET_PTIME, g729EncSetPtime},
    {MS_AUDIO_ENCODER_GET_PTIME, g729EncGetPtime},
    {MS_FILTER_ENABLE_VAD, g729EncEnableVad},
    {0, nullptr},
};

MSFilterMethod g729DecMethods[] = {
    {MS_FILTER_GET_NCHANNELS, getMono},          {MS_FILTER_SET_NCHANNELS, acceptAnything},
    {MS_FILTER_SET_SAMPLE_RATE, g729EncSetRate}, {MS_FILTER_GET_SAMPLE_RATE, g729EncGetRate},
    {MS_FILTER_ADD_FMTP, acceptAnything},        {MS_DECODER_HAVE_PLC, haveMethod},
    {MS_DECODER_ENABLE_PLC, g729DecEnablePlc},   {0, nullptr},
};

MSFilterDesc g729Enc = codecDesc("SoftphoneG729Enc", "G.729 Annex A encoder", MS_FILTER_ENCODER, "G729",
                                 {g729EncInit, nullptr, g729EncProcess, nullptr, g729EncUninit}, g729EncMethods);
MSFilterDesc g729Dec = codecDesc("SoftphoneG729Dec", "G.729 Annex A decoder", MS_FILTER_DECODER, "G729",
                                 {g729DecInit, nullptr, g729DecProcess, nullptr, g729DecUninit}, g729DecMethods);

// --- Opus ------------------------------------------------------------------------------------

struct OpusEncoder : EncoderBase {
    OpusCodec codec;
    OpusCodec::Params params = OpusCodec::defaults();
};

struct OpusDecoder : DecoderBase {
    OpusCodec codec;
    OpusCodec::Params params = OpusCodec::defaults();
    // The length of a concealed block, taken from the last packet that decoded, so that gaps are
    // filled in the sender's own frame length.
    int lastFrameMs = kDefaultPtimeMs;
};

// The codec is not opened yet: rate and fmtp are still to come through the methods. It opens in
// preprocess and closes in postprocess, while the state and its settings last until uninit.
void opusEncInit(MSFilter* f) { f->data = new OpusEncoder; }

// The peer's fmtp has arrived by now: the encoder starts with it.
void opusEncPreprocess(MSFilter* f)
{
    auto* s = stateOf<OpusEncoder>(f);
    if (const int result = s->codec.open(s->params); result != status::kSuccess)
        LOGE("opus encoder: did not start (%d)", result);
}

void opusEncProcess(MSFilter* f)
{
    auto* s = stateOf<OpusEncoder>(f);
    s->drain(f, s->params.clockRate, [&](const int16_t* samples, int count) {
        mblk_t* out = allocb(kMaxOpusPacketBytes, 0);
        CodedFrame coded;
        // The size check also catches a successful call that produced no bytes; an empty packet is
        // not sent.
        if (s->codec.encode(samples, count * 2, s->timestamp, out->b_wptr, kMaxOpusPacketBytes, &coded)
                != status::kSuccess
            || coded.size <= 0) {
            freemsg(out);
            return;
        }
        out->b_wptr += coded.size;
        putOut(f, out, s->timestamp);
    });
}

template <typename T> int opusSetRate(MSFilter* f, void* arg)
{
    const int rate = intArg(arg);
    // The rate is checked by the codec's own test before it is stored, so a refused one leaves the
    // setting unchanged. The codec itself takes the stored rate when preprocess opens it.
    if (OpusCodec::test(QStringLiteral("opus"), rate) != status::kSuccess)
        return -1;
    stateOf<T>(f)->params.clockRate = rate;
    return 0;
}
template <typename T> int opusGetRate(MSFilter* f, void* arg)
{
    *static_cast<int*>(arg) = stateOf<T>(f)->params.clockRate;
    return 0;
}
int opusEncGetBitrate(MSFilter* f, void* arg)
{
    // A result of 0 or below, which is no bit rate, is reported as 0.
    const int bitrate = stateOf<OpusEncoder>(f)->codec.encoderBitrate();
    *static_cast<int*>(arg) = bitrate > 0 ? bitrate : 0;
    return 0;
}
int opusEncAddFmtp(MSFilter* f, void* arg)
{
    if (!arg)
        return 0;
    auto* s = stateOf<OpusEncoder>(f);
    const FmtpList fmtp = parseFmtp(static_cast<const char*>(arg));
    // Rounded down to multiples of 20 ms: 50 becomes 40. A 10 would round to 0 and stall the
    // encoder, so it falls back to 20.
    if (const int ptime = ptimeIn(fmtp))
        s->ptimeMs = ptime / 20 * 20 > 0 ? ptime / 20 * 20 : kDefaultPtimeMs;
    // Added to the list, since fmtp can arrive in several calls. The codec gets the whole list
    // when preprocess opens it.
    s->params.encoderFmtp.append(fmtp);
    return 0;
}
int opusEncSetPtime(MSFilter* f, void* arg)
{
    const int ptime = intArg(arg);
    // The minimum is 20 here, not 10, because the next step rounds down to 20 ms and must not
    // reach 0.
    if (ptime < 20 || ptime > 120)
        return -1;
    stateOf<OpusEncoder>(f)->ptimeMs = ptime / 20 * 20;
    return 0;
}
int opusEncGetPtime(MSFilter* f, void* arg)
{
    *static_cast<int*>(arg) = stateOf<OpusEncoder>(f)->ptimeMs;
    return 0;
}

void opusDecInit(MSFilter* f) { f->data = new OpusDecoder; }

void opusDecPreprocess(MSFilter* f)
{
    auto* s = stateOf<OpusDecoder>(f);
    if (const int result = s->codec.open(s->params); result != status::kSuccess)
        LOGE("opus decoder: did not start (%d)", result);
}

void opusDecProcess(MSFilter* f)
{
    auto* s = stateOf<OpusDecoder>(f);
    const int room = OpusCodec::kMaxPacketSamples * 2;
    while (mblk_t* in = ms_queue_get(f->inputs[0])) {
        std::array<CodedFrame, OpusCodec::kMaxFramesPerPacket> frames;
        // Stays 0 when parse() fails without setting it, so the ignored result just means that
        // nothing is decoded from this packet.
        int count = 0;
        (void)s->codec.parse(in->b_rptr, int(in->b_wptr - in->b_rptr), mblk_get_timestamp_info(in), frames.data(),
                             int(frames.size()), &count);
        int decodedMs = 0;
        for (int i = 0; i < count; ++i) {
            mblk_t* out = allocb(size_t(room), 0);
            int bytes = 0;
            if (s->codec.decode(frames[size_t(i)], reinterpret_cast<int16_t*>(out->b_wptr), room, &bytes)
                    != status::kSuccess
                || bytes <= 0) {
                freemsg(out);
                continue;
            }
            out->b_wptr += bytes;
            // Length from the decoded bytes: 1920 bytes are 960 samples, which at 48000 Hz make 20
            // ms. Frames that fail or decode to nothing add no time.
            decodedMs += bytes / 2 * 1000 / s->codec.clockRate();
            putOut(f, out, frames[size_t(i)].timestamp);
        }
        if (decodedMs > 0) {
            // The average over the packet's frames: 40 ms in two frames gives 20. The floor of 10
            // keeps short frames, such as 2.5 ms, from making concealed blocks tiny. count is at
            // least 1 here, as decodedMs grows only inside the loop.
            s->lastFrameMs = std::max(decodedMs / count, 10);
            s->decoded(f, decodedMs);
        }
        freemsg(in);
    }
    s->concealIfDue(f, s->lastFrameMs, [&] {
        // Bytes of 16-bit mono sound: 48000 Hz and 20 ms give 960 samples, 1920 bytes.
        const int bytesWanted = s->codec.clockRate() * s->lastFrameMs / 1000 * 2;
        mblk_t* out = allocb(size_t(bytesWanted), 0);
        int bytes = 0;
        if (s->codec.recover(reinterpret_cast<int16_t*>(out->b_wptr), bytesWanted, &bytes) != status::kSuccess
            || bytes <= 0) {
            freemsg(out);
            return;
        }
        out->b_wptr += bytes;
        putOut(f, out, 0, true);
    });
}

MSFilterMethod opusEncMethods[] = {
    {MS_FILTER_GET_NCHANNELS, getMono},
    {MS_FILTER_SET_NCHANNELS, acceptAnything},
    {MS_FILTER_SET_SAMPLE_RATE, opusSetRate<OpusEncoder>},
    {MS_FILTER_GET_SAMPLE_RATE, opusGetRate<OpusEncoder>},
    {MS_FILTER_GET_BITRATE, opusEncGetBitrate},
    {MS_FILTER_ADD_FMTP, opusEncAddFmtp},
    {MS_AUDIO_ENCODER_SET_PTIME, opusEncSetPtime},
    {MS_AUDIO_ENCODER_GET_PTIME, opusEncGetPtime},
    {0, nullptr},
};

MSFilterMethod opusDecMethods[] = {
    {MS_FILTER_GET_NCHANNELS, getMono},
    {MS_FILTER_SET_NCHANNELS, acceptAnything},
    {MS_FILTER_SET_SAMPLE_RATE, opusSetRate<OpusDecoder>},
    {MS_FILTER_GET_SAMPLE_RATE, opusGetRate<OpusDecoder>},
    {MS_FILTER_ADD_FMTP, acceptAnything},
    {MS_DECODER_HAVE_PLC, haveMethod},
    {MS_DECODER_ENABLE_PLC, enablePlc<OpusDecoder>},
    {0, nullptr},
};

MSFilterDesc opusEnc
    = codecDesc("SoftphoneOpusEnc", "Opus encoder", MS_FILTER_ENCODER, "opus",
                {opusEncInit, opusEncPreprocess, opusEncProcess, closeCodec<OpusEncoder>, deleteState<OpusEncoder>},
                opusEncMethods);
MSFilterDesc opusDec
    = codecDesc("SoftphoneOpusDec", "Opus decoder", MS_FILTER_DECODER, "opus",
                {opusDecInit, opusDecPreprocess, opusDecProcess, closeCodec<OpusDecoder>, deleteState<OpusDecoder>},
                opusDecMethods);

// --- AMR-NB and AMR-WB -----------------------------------------------------------------------

struct AmrEncoder : EncoderBase {
    explicit AmrEncoder(AmrKind kind)
        : codec(kind)
    {
    }
    AmrCodec codec;
    // Kept as text and parsed in preprocess, when the parts have all been added.
    QByteArray fmtp;
    int bitrateMode = -1; // the highest mode the configured bit rate allows; -1: any
};

struct AmrDecoder : DecoderBase {
    explicit AmrDecoder(AmrKind kind)
        : codec(kind)
    {
    }
    AmrCodec codec;
    QByteArray fmtp;
};

// The kind is fixed when the state is made; the other AMR functions read it back from the codec,
// so one set serves both bands.
template <AmrKind K> void amrEncInit(MSFilter* f) { f->data = new AmrEncoder(K); }
template <AmrKind K> void amrDecInit(MSFilter* f) { f->data = new AmrDecoder(K); }

// Both ends' fmtp have arrived by now: the payload form and the mode come from them.
template <typename T> void amrPreprocess(MSFilter* f)
{
    auto* s = stateOf<T>(f);
    AmrCodec::Params params = AmrCodec::fromFmtp(s->codec.kind(), s->fmtp);
    // The lower of the two limits wins, where -1 means no limit. With a cap of 5, a peer limit of
    // 7 or -1 gives mode 5, and a peer limit of 2 stays 2. Only the encoder has bitrateMode, hence
    // the compile-time test.
    if constexpr (std::is_same_v<T, AmrEncoder>)
        if (s->bitrateMode >= 0 && (params.mode < 0 || params.mode > s->bitrateMode))
            params.mode = s->bitrateMode;
    if (const int result = s->codec.open(params); result != status::kSuccess)
        LOGE("AMR: the coder did not start (%d)", result);
}

void amrEncProcess(MSFilter* f)
{
    auto* s = stateOf<AmrEncoder>(f);
    // The packet time stays at its default of 20 ms, as the AMR table has no method to change it.
    // So count is one AMR frame, 160 samples narrowband or 320 wideband, which is what encode()
    // takes.
    s->drain(f, AmrCodec::sampleRate(s->codec.kind()), [&](const int16_t* samples, int count) {
        std::vector<uint8_t> payload;
        // Here the length is passed in samples; the G.729 and Opus codecs above take bytes.
        if (s->codec.encode(samples, count, &payload) != status::kSuccess)
            return;
        mblk_t* out = allocb(payload.size(), 0);
        std::copy(payload.begin(), payload.end(), out->b_wptr);
        out->b_wptr += payload.size();
        putOut(f, out, s->timestamp);
    });
}

void amrDecProcess(MSFilter* f)
{
    auto* s = stateOf<AmrDecoder>(f);
    const int frameSamples = AmrCodec::frameSamples(s->codec.kind());
    // Copies the samples into a block of two bytes each and sends it on. Used for decoded and for
    // concealed sound.
    const auto putPcm = [&](const std::vector<int16_t>& pcm, unsigned timestamp, bool concealed) {
        mblk_t* out = allocb(pcm.size() * 2, 0);
        std::copy(pcm.begin(), pcm.end(), reinterpret_cast<int16_t*>(out->b_wptr));
        out->b_wptr += pcm.size() * 2;
        putOut(f, out, timestamp, concealed);
    };
    while (mblk_t* in = ms_queue_get(f->inputs[0])) {
        std::vector<int16_t> pcm;
        int frames = 0;
        // The frames of a packet go out as one block under the packet's timestamp: three
        // narrowband frames make 480 samples and are booked as 60 ms.
        if (s->codec.decode(in->b_rptr, int(in->b_wptr - in->b_rptr), &pcm, &frames) == status::kSuccess
            && frames > 0) {
            putPcm(pcm, mblk_get_timestamp_info(in), false);
            s->decoded(f, frames * 20);
        }
        freemsg(in);
    }
    s->concealIfDue(f, 20, [&] {
        std::vector<int16_t> pcm;
        // Only a full 20 ms block is sent, because concealIfDue() books exactly that much time for
        // it.
        if (s->codec.recover(&pcm) == status::kSuccess && int(pcm.size()) == frameSamples)
            putPcm(pcm, 0, true);
    });
}

template <typename T> int amrGetRate(MSFilter* f, void* arg)
{
    *static_cast<int*>(arg) = AmrCodec::sampleRate(stateOf<T>(f)->codec.kind());
    return 0;
}
template <typename T> int amrSetRate(MSFilter* f, void* arg)
{
    return intArg(arg) == AmrCodec::sampleRate(stateOf<T>(f)->codec.kind()) ? 0 : -1;
}
template <typename T> int amrAddFmtp(MSFilter* f, void* arg)
{
    if (arg) {
        auto* s = stateOf<T>(f);
        // Parts are joined with a semicolon, as in an fmtp line: "octet-align=1" and then
        // "mode-set=0,2" become "octet-align=1;mode-set=0,2".
        s->fmtp += (s->fmtp.isEmpty() ? "" : ";") + QByteArray(static_cast<const char*>(arg));
    }
    return 0;
}
int amrEncGetBitrate(MSFilter* f, void* arg)
{
    const AmrCodec& codec = stateOf<AmrEncoder>(f)->codec;
    // A codec that is not open has no mode in use, so the rate of the highest mode is given.
    const int mode = codec.isOpen() ? codec.params().mode : AmrCodec::highestMode(codec.kind());
    *static_cast<int*>(arg) = AmrCodec::modeBitrate(codec.kind(), mode);
    return 0;
}

// The configured bit rate caps the mode; a mode-set of the peer's below it still holds.
int amrEncSetBitrate(MSFilter* f, void* arg)
{
    auto* s = stateOf<AmrEncoder>(f);
    if (intArg(arg) <= 0)
        return -1;
    // For example, 8000 bit/s in narrowband gives mode 5 with 7950 bit/s, as mode 6 needs 10200. A
    // rate below the lowest mode's still gives mode 0.
    s->bitrateMode = AmrCodec::modeForBitrate(s->codec.kind(), intArg(arg));
    if (s->codec.isOpen()) {
        // The peer's limit is read from the fmtp again, not from the codec's current mode, which
        // an earlier cap may have lowered. With a peer limit of 7, a cap of 2 followed by one of 5
        // ends at 5. A codec not yet open gets the cap in amrPreprocess().
        const int peerMode = AmrCodec::fromFmtp(s->codec.kind(), s->fmtp).mode;
        s->codec.setMode(peerMode >= 0 ? std::min(peerMode, s->bitrateMode) : s->bitrateMode);
    }
    return 0;
}

MSFilterMethod amrEncMethods[] = {
    {MS_FILTER_GET_NCHANNELS, getMono},
    {MS_FILTER_SET_NCHANNELS, acceptAnything},
    {MS_FILTER_SET_SAMPLE_RATE, amrSetRate<AmrEncoder>},
    {MS_FILTER_GET_SAMPLE_RATE, amrGetRate<AmrEncoder>},
    {MS_FILTER_GET_BITRATE, amrEncGetBitrate},
    {MS_FILTER_SET_BITRATE, amrEncSetBitrate},
    {MS_FILTER_ADD_FMTP, amrAddFmtp<AmrEncoder>},
    {0, nullptr},
};

MSFilterMethod amrDecMethods[] = {
    {MS_FILTER_GET_NCHANNELS, getMono},
    {MS_FILTER_SET_NCHANNELS, acceptAnything},
    {MS_FILTER_SET_SAMPLE_RATE, amrSetRate<AmrDecoder>},
    {MS_FILTER_GET_SAMPLE_RATE, amrGetRate<AmrDecoder>},
    {MS_FILTER_ADD_FMTP, amrAddFmtp<AmrDecoder>},
    {MS_DECODER_HAVE_PLC, haveMethod},
    {MS_DECODER_ENABLE_PLC, enablePlc<AmrDecoder>},
    {0, nullptr},
};

// The wideband descriptors differ from these only in their names, the MIME type and the kind given
// to init. The MIME type has to match the codec name in the specs below, as the engine's factory
// finds coders by it.
MSFilterDesc amrNbEnc = codecDesc("SoftphoneAmrNbEnc", "AMR-NB encoder", MS_FILTER_ENCODER, "AMR",
                                  {amrEncInit<AmrKind::Narrowband>, amrPreprocess<AmrEncoder>, amrEncProcess,
                                   closeCodec<AmrEncoder>, deleteState<AmrEncoder>},
                                  amrEncMethods);
MSFilterDesc amrNbDec = codecDesc("SoftphoneAmrNbDec", "AMR-NB decoder", MS_FILTER_DECODER, "AMR",
                                  {amrDecInit<AmrKind::Narrowband>, amrPreprocess<AmrDecoder>, amrDecProcess,
                                   closeCodec<AmrDecoder>, deleteState<AmrDecoder>},
                                  amrDecMethods);
MSFilterDesc amrWbEnc = codecDesc("SoftphoneAmrWbEnc", "AMR-WB encoder", MS_FILTER_ENCODER, "AMR-WB",
                                  {amrEncInit<AmrKind::Wideband>, amrPreprocess<AmrEncoder>, amrEncProcess,
                                   closeCodec<AmrEncoder>, deleteState<AmrEncoder>},
                                  amrEncMethods);
MSFilterDesc amrWbDec = codecDesc("SoftphoneAmrWbDec", "AMR-WB decoder", MS_FILTER_DECODER, "AMR-WB",
                                  {amrDecInit<AmrKind::Wideband>, amrPreprocess<AmrDecoder>, amrDecProcess,
                                   closeCodec<AmrDecoder>, deleteState<AmrDecoder>},
                                  amrDecMethods);

} // namespace

// The descriptors are static and handed out by address, so callers must not free them.
MSFilterDesc* g729EncoderDesc() { return &g729Enc; }
MSFilterDesc* g729DecoderDesc() { return &g729Dec; }
MSFilterDesc* opusEncoderDesc() { return &opusEnc; }
MSFilterDesc* opusDecoderDesc() { return &opusDec; }
MSFilterDesc* amrNbEncoderDesc() { return &amrNbEnc; }
MSFilterDesc* amrNbDecoderDesc() { return &amrNbDec; }
MSFilterDesc* amrWbEncoderDesc() { return &amrWbEnc; }
MSFilterDesc* amrWbDecoderDesc() { return &amrWbDec; }

stack::CodecSpec g729Spec()
{
    // "annexb=no" tells the peer not to use the silence frames of Annex B.
    return {QStringLiteral("G729"), 8000, 1, G729Codec::kPayloadType, QStringLiteral("annexb=no"), 8000};
}

stack::CodecSpec opusSpec()
{
    // On the wire opus is always "/48000/2"; our encoder sends mono.
    return {QStringLiteral("opus"),
            OpusCodec::kClockRate,
            2,
            OpusCodec::kPayloadType,
            QString::fromLatin1(formatFmtp(OpusCodec::defaults().decoderFmtp)),
            OpusCodec::kClockRate};
}

// 98, like 99 below, lies in RTP's dynamic range of 96 to 127, so it means this codec only through
// the rtpmap line in the SDP.
stack::CodecSpec amrNbSpec() { return {QStringLiteral("AMR"), 8000, 1, 98, QString(), 8000}; }

stack::CodecSpec amrWbSpec() { return {QStringLiteral("AMR-WB"), 16000, 1, 99, QString(), 16000}; }

QList<CodecRegistration> audioCodecRegistrations()
{
    // The order matters, because registerInOrder() stops at the first failure: an entry placed
    // later is lost when an earlier one is refused.
    return {{amrNbSpec(), amrNbEncoderDesc(), amrNbDecoderDesc()},
            {amrWbSpec(), amrWbEncoderDesc(), amrWbDecoderDesc()},
            {g729Spec(), g729EncoderDesc(), g729DecoderDesc()},
            {opusSpec(), opusEncoderDesc(), opusDecoderDesc()}};
}

bool registerInOrder(stack::MediaEngine& engine, const QList<CodecRegistration>& registrations)
{
    for (qsizetype i = 0; i < registrations.size(); ++i) {
        const CodecRegistration& r = registrations[i];
        if (!engine.registerCodec(r.codec, r.encoder, r.decoder)) {
            // The count leaves out the failed codec itself: with four entries and a failure at
            // index 1, 4 - 1 - 1 = 2 are left. Those registered before it stay registered.
            LOGE("Audio codec registration stopped at %@: %d codec(s) after it not registered", r.codec.id(),
                 int(registrations.size() - i - 1));
            return false;
        }
    }
    return true;
}

// The result is dropped because a failure is already logged, and the engine goes on with the
// codecs it accepted.
void registerAudioCodecs(stack::MediaEngine& engine) { (void)registerInOrder(engine, audioCodecRegistrations()); }

} // namespace media
