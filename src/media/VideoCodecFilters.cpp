/*
 * Wraps the VP8 codec in a mediastreamer2 encoder filter and decoder filter, and enters them with
 * the H.264 pair in a media engine. Each filter keeps its state behind f->data from init to
 * uninit; preprocess opens the codec, process drains the input queue and postprocess closes the
 * codec again. Outgoing pictures are packed into gapless I420, encoded and queued as payloads with
 * a shared time stamp. Incoming payloads are gathered until a marker or a new time stamp ends the
 * frame, then decoded into a picture buffer.
 */
#include "media/VideoCodecFilters.h"

#include "core/Log.h"
#include "media/Vp8Codec.h"
#include "sip/CodecPolicy.h"
#include "stack/MediaEngine.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvideo.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace media {

namespace {

// params collects what encInit, encPreprocess and the configuration methods set; the codec takes
// it over at codec.open. Decoding is switched off so that open creates no decoder.
struct EncoderState {
    Vp8Codec codec;
    Vp8Codec::Params params;
    bool wantKeyFrame = false;
    QByteArray picture; // the input laid out without row gaps
    // Guards counters: encProcess writes them while videoEncoderCounters may read from another
    // thread.
    std::mutex countersMutex;
    VideoEncoderCounters counters;
    EncoderState() { params.decode = false; }
};

// Copying is disabled because the destructor frees allocator, and two copies would free it twice.
struct DecoderState {
    Vp8Codec codec;
    QList<QByteArray> packets; // of the frame being gathered
    uint32_t timestamp = 0;
    bool firstImage = true;
    bool avpf = false;
    quint64 refused = 0;
    MSYuvBufAllocator* allocator = ms_yuv_buf_allocator_new();
    ~DecoderState() { ms_yuv_buf_allocator_free(allocator); }
    DecoderState() = default;
    DecoderState(const DecoderState&) = delete;
    DecoderState& operator=(const DecoderState&) = delete;
};

template <typename T> T* stateOf(MSFilter* f) { return static_cast<T*>(f->data); }

// Message blocks may be chained through b_cont, but the descriptor parser needs the bytes in one
// piece, so the chain is copied together. A null message gives an empty array.
QByteArray bytesOf(mblk_t* m)
{
    QByteArray out;
    for (mblk_t* b = m; b; b = b->b_cont)
        out.append(reinterpret_cast<const char*>(b->b_rptr), int(b->b_wptr - b->b_rptr));
    return out;
}

void encInit(MSFilter* f)
{
    auto* s = new EncoderState;
    // The engine's current quality gives the defaults; the stream sets size and rate after.
    const sip::VideoQualityRow quality = sip::H264SizeTable::quality();
    // A side that is not positive keeps its default from Params, 640 or 480.
    s->params.width = quality.h264Size.width() > 0 ? quality.h264Size.width() : s->params.width;
    s->params.height = quality.h264Size.height() > 0 ? quality.h264Size.height() : s->params.height;
    if (quality.bitRate > 0)
        s->params.averageBitrate = s->params.maxBitrate = quality.bitRate;
    s->params.fps = sip::CodecPolicy::getFPSrate();
    f->data = s;
}

void encUninit(MSFilter* f) { delete stateOf<EncoderState>(f); }

void encPreprocess(MSFilter* f)
{
    EncoderState* s = stateOf<EncoderState>(f);
    // Our MTU unless the factory allows less.
    const int factoryMax = ms_factory_get_payload_max_size(f->factory);
    // A factory limit of 1200 gives 1200, and 1500 gives 1400. Below 2 the limit is ignored, since
    // a payload needs its descriptor byte and at least one byte of frame data.
    s->params.mtu = factoryMax >= 2 ? std::min(factoryMax, int(Vp8Codec::kDefaultMtu)) : Vp8Codec::kDefaultMtu;
    s->params.tablet = sip::H264SizeTable::ipadMode();
    // A failure is only logged here; encProcess then finds the codec closed and frees the pictures
    // it gets.
    if (const int rc = s->codec.open(s->params))
        LOGE("VP8 encoder not opened: %d", rc);
}

void encPostprocess(MSFilter* f) { stateOf<EncoderState>(f)->codec.close(); }

void encProcess(MSFilter* f)
{
    EncoderState* s = stateOf<EncoderState>(f);
    while (mblk_t* im = ms_queue_get(f->inputs[0])) {
        MSPicture pic;
        if (!s->codec.isOpen() || ms_yuv_buf_init_from_mblk(&pic, im) != 0) {
            freemsg(im);
            continue;
        }
        // The codec is set up for one size, so a change means a fresh open. That also restarts the
        // frame count, which makes this picture a key frame.
        if (pic.w != s->params.width || pic.h != s->params.height) {
            // The encoder follows the pictures it really gets, never a size larger than they are.
            LOGI("VP8 encoder follows the input size %dx%d", pic.w, pic.h);
            s->params.width = pic.w;
            s->params.height = pic.h;
            if (s->codec.open(s->params) != 0) {
                freemsg(im);
                continue;
            }
        }
        // Chroma sides round up: a 5x3 picture has 15 luma bytes and two 3x2 chroma planes, 27
        // bytes together, as i420Size counts them.
        const int w = pic.w, h = pic.h, cw = (w + 1) / 2, ch = (h + 1) / 2;
        s->picture.resize(Vp8Codec::i420Size(w, h));
        char* out = s->picture.data();
        // Copied row by row because a source stride may exceed the width, while encode expects
        // planes without gaps.
        for (int y = 0; y < h; ++y, out += w)
            std::memcpy(out, pic.planes[0] + y * pic.strides[0], size_t(w));
        for (int p = 1; p <= 2; ++p)
            for (int y = 0; y < ch; ++y, out += cw)
                std::memcpy(out, pic.planes[p] + y * pic.strides[p], size_t(cw));
        // pic points into this message, so it can be freed only after the copies.
        freemsg(im);

        QList<QByteArray> payloads;
        bool key = false;
        // Read before encode, which advances the counter, so that it names this picture.
        const quint32 number = s->codec.frameCounter();
        const bool force = s->wantKeyFrame;
        // Cleared as it is taken, so several requests before one picture give one key frame.
        s->wantKeyFrame = false;
        if (s->codec.encode(reinterpret_cast<const uint8_t*>(s->picture.constData()), int(s->picture.size()), force,
                            &payloads, &key)
            != 0)
            continue;
        // Ticker time is in milliseconds and RTP video time in 90 kHz units: 1000 ms gives 90000.
        // The cast wraps at 32 bits, as RTP time stamps do.
        const uint32_t ts = uint32_t(f->ticker->time * 90);
        for (int i = 0; i < payloads.size(); ++i) {
            mblk_t* om = allocb(size_t(payloads[i].size()), 0);
            std::memcpy(om->b_wptr, payloads[i].constData(), size_t(payloads[i].size()));
            om->b_wptr += payloads[i].size();
            mblk_set_timestamp_info(om, ts);
            // The marker tells the receiver that the frame is complete: three payloads carry 0, 0,
            // 1. A frame libvpx dropped has no payloads, so nothing is queued for it.
            mblk_set_marker_info(om, i == payloads.size() - 1 ? 1 : 0);
            ms_queue_put(f->outputs[0], om);
        }
        std::lock_guard lock(s->countersMutex);
        ++s->counters.frames;
        s->counters.packets += quint64(payloads.size());
        for (const QByteArray& p : payloads)
            s->counters.largestPayload = std::max(s->counters.largestPayload, int(p.size()));
        if (key) {
            ++s->counters.keyFrames;
            s->counters.lastKeyFrame = number;
        }
    }
}

// The limits are those Vp8Codec::open checks; a refused size leaves the earlier one in params.
// This and the next two setters are reached through encSetConfiguration, not through the method
// table.
int encSetSize(MSFilter* f, void* arg)
{
    const MSVideoSize size = *static_cast<MSVideoSize*>(arg);
    if (size.width < 2 || size.height < 2 || size.width > 4096 || size.height > 4096)
        return -1;
    EncoderState* s = stateOf<EncoderState>(f);
    s->params.width = size.width;
    s->params.height = size.height;
    return 0;
}
// The fraction is cut off: 29.97 becomes 29. The lower bound keeps the result at 1 or more, which
// open requires.
int encSetFps(MSFilter* f, void* arg)
{
    const float fps = *static_cast<float*>(arg);
    if (fps < 1 || fps > 60)
        return -1;
    stateOf<EncoderState>(f)->params.fps = int(fps);
    return 0;
}
int encSetBitrate(MSFilter* f, void* arg)
{
    const int bitrate = *static_cast<int*>(arg);
    if (bitrate < 10000)
        return -1;
    EncoderState* s = stateOf<EncoderState>(f);
    s->params.averageBitrate = s->params.maxBitrate = bitrate;
    return 0;
}
int encKeyFrame(MSFilter* f, void*)
{
    stateOf<EncoderState>(f)->wantKeyFrame = true;
    return 0;
}
// Each setter judges its own value and the results are ignored: a bad frame rate is skipped while
// size and bit rate still apply, and the call reports success.
int encSetConfiguration(MSFilter* f, void* arg)
{
    const auto* conf = static_cast<const MSVideoConfiguration*>(arg);
    MSVideoSize size = conf->vsize;
    float fps = conf->fps;
    // Without a required rate the limit is used: the QCIF entry with 0 and 256000 gives 256000.
    int bitrate = conf->required_bitrate > 0 ? conf->required_bitrate : conf->bitrate_limit;
    (void)encSetSize(f, &size);
    (void)encSetFps(f, &fps);
    (void)encSetBitrate(f, &bitrate);
    return 0;
}
int encGetConfiguration(MSFilter* f, void* arg)
{
    EncoderState* s = stateOf<EncoderState>(f);
    auto* conf = static_cast<MSVideoConfiguration*>(arg);
    *conf = MSVideoConfiguration{s->params.averageBitrate,
                                 s->params.maxBitrate,
                                 MSVideoSize{s->params.width, s->params.height},
                                 float(s->params.fps),
                                 1,
                                 nullptr};
    return 0;
}

// mediastreamer2 searches the table up to the entry with id 0, so that entry has to stay last.
// VFU, PLI and FIR requests are all answered with a key frame.
MSFilterMethod encMethods[] = {{MS_VIDEO_ENCODER_GET_CONFIGURATION_LIST, videoEncoderConfigurationList},
                               {MS_VIDEO_ENCODER_SET_CONFIGURATION, encSetConfiguration},
                               {MS_VIDEO_ENCODER_GET_CONFIGURATION, encGetConfiguration},
                               {MS_VIDEO_ENCODER_REQ_VFU, encKeyFrame},
                               {MS_VIDEO_ENCODER_NOTIFY_PLI, encKeyFrame},
                               {MS_VIDEO_ENCODER_NOTIFY_FIR, encKeyFrame},
                               {MS_VIDEO_ENCODER_SUPPORTS_PIXFMT, videoEncoderSupportsPixFmt},
                               {0, nullptr}};

void decInit(MSFilter* f) { f->data = new DecoderState; }
void decUninit(MSFilter* f) { delete stateOf<DecoderState>(f); }

// Packets left from an earlier run are dropped so they cannot join the first frame of this one.
// The default size in Params, 640x480, is what decGetSize reports until a picture of another size
// is decoded.
void decPreprocess(MSFilter* f)
{
    DecoderState* s = stateOf<DecoderState>(f);
    Vp8Codec::Params params;
    params.encode = false;
    if (const int rc = s->codec.open(params))
        LOGE("VP8 decoder not opened: %d", rc);
    s->packets.clear();
    s->firstImage = true;
}

void decPostprocess(MSFilter* f) { stateOf<DecoderState>(f)->codec.close(); }

// Runs at a marker and at a change of time stamp. The list is emptied whatever the decoder
// returns, so the packets of a bad frame never mix with the next; it can be empty on entry when
// the marker came on a refused payload.
void decodeGathered(MSFilter* f, DecoderState* s)
{
    if (s->packets.isEmpty())
        return;
    QByteArray picture;
    Vp8Codec::DecodeEvents events;
    const int rc = s->codec.decode(s->packets, &picture, &events);
    s->packets.clear();
    // PLI is an RTCP feedback message of the AVPF profile, so it is requested only when that has
    // been enabled; the error notice goes out either way.
    if (events.keyFrameMissing) {
        ms_filter_notify_no_arg(f, MS_VIDEO_DECODER_DECODING_ERRORS);
        if (s->avpf)
            ms_filter_notify_no_arg(f, MS_VIDEO_DECODER_SEND_PLI);
    }
    if (rc != 0 || picture.isEmpty())
        return;
    if (events.keyFrameFound)
        ms_filter_notify_no_arg(f, MS_VIDEO_DECODER_RECOVERED_FROM_ERRORS);
    // Read after decode, since this very frame may have changed the size.
    const int w = s->codec.decodedWidth(), h = s->codec.decodedHeight(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    MSPicture pic;
    mblk_t* om = ms_yuv_buf_allocator_get(s->allocator, &pic, w, h);
    if (!om)
        return;
    const char* in = picture.constData();
    for (int y = 0; y < h; ++y, in += w)
        std::memcpy(pic.planes[0] + y * pic.strides[0], in, size_t(w));
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < ch; ++y, in += cw)
            std::memcpy(pic.planes[p] + y * pic.strides[p], in, size_t(cw));
    mblk_set_timestamp_info(om, s->timestamp);
    ms_queue_put(f->outputs[0], om);
    if (s->firstImage) {
        s->firstImage = false;
        ms_filter_notify_no_arg(f, MS_VIDEO_DECODER_FIRST_IMAGE_DECODED);
    }
}

void decProcess(MSFilter* f)
{
    DecoderState* s = stateOf<DecoderState>(f);
    while (mblk_t* im = ms_queue_get(f->inputs[0])) {
        const uint32_t ts = mblk_get_timestamp_info(im);
        // A new time stamp before the marker: the end of the frame before was lost.
        if (!s->packets.isEmpty() && ts != s->timestamp)
            decodeGathered(f, s);
        // Must follow the decoding above: when packets of time 9000 are waiting and one of 12000
        // arrives, the old frame still has to go out stamped 9000.
        s->timestamp = ts;
        const QByteArray payload = bytesOf(im);
        const int at
            = Vp8Codec::descriptorLength(reinterpret_cast<const uint8_t*>(payload.constData()), int(payload.size()));
        // A refused payload stays out of the frame, but its time stamp and marker still count, so
        // it can end the frame.
        if (payload.isEmpty() || at < 0 || at == payload.size())
            noteRefusedPayload("VP8",
                               payload.isEmpty() ? "empty"
                                   : at < 0      ? "ends inside its descriptor"
                                                 : "no frame data after its descriptor",
                               int(payload.size()), &s->refused);
        // More packets than a frame can have at the smallest MTU are not one frame.
        else if (s->packets.size() < 4096)
            s->packets.append(payload);
        const bool last = mblk_get_marker_info(im) != 0;
        freemsg(im);
        if (last)
            decodeGathered(f, s);
    }
}

int decGetSize(MSFilter* f, void* arg)
{
    DecoderState* s = stateOf<DecoderState>(f);
    *static_cast<MSVideoSize*>(arg) = MSVideoSize{s->codec.decodedWidth(), s->codec.decodedHeight()};
    return 0;
}
int decEnableAvpf(MSFilter* f, void* arg)
{
    stateOf<DecoderState>(f)->avpf = *static_cast<bool_t*>(arg) != 0;
    return 0;
}
int decResetFirstImage(MSFilter* f, void*)
{
    stateOf<DecoderState>(f)->firstImage = true;
    return 0;
}

MSFilterMethod decMethods[] = {{MS_FILTER_GET_VIDEO_SIZE, decGetSize},
                               {MS_VIDEO_DECODER_ENABLE_AVPF, decEnableAvpf},
                               {MS_VIDEO_DECODER_RESET_FIRST_IMAGE_NOTIFICATION, decResetFirstImage},
                               {0, nullptr}};

// The initializer goes by position, so the callbacks must keep the order init, preprocess,
// process, postprocess, uninit. The address of this object also identifies our encoder in
// videoEncoderCounters.
MSFilterDesc vp8Enc = {MS_FILTER_PLUGIN_ID,
                       "SoftphoneVp8Enc",
                       "VP8 encoder over libvpx",
                       MS_FILTER_ENCODER,
                       "VP8",
                       1,
                       1,
                       encInit,
                       encPreprocess,
                       encProcess,
                       encPostprocess,
                       encUninit,
                       encMethods,
                       0};
MSFilterDesc vp8Dec = {MS_FILTER_PLUGIN_ID,
                       "SoftphoneVp8Dec",
                       "VP8 decoder over libvpx",
                       MS_FILTER_DECODER,
                       "VP8",
                       1,
                       1,
                       decInit,
                       decPreprocess,
                       decProcess,
                       decPostprocess,
                       decUninit,
                       decMethods,
                       0};

// Offered to the stream, which picks one by bit rate and then applies its own size; the last
// entry takes any bit rate.
const MSVideoConfiguration kConfigurations[] = {
    {1024000, 1536000, {MS_VIDEO_SIZE_VGA_W, MS_VIDEO_SIZE_VGA_H}, 15, 1, nullptr},
    {256000, 1024000, {MS_VIDEO_SIZE_CIF_W, MS_VIDEO_SIZE_CIF_H}, 15, 1, nullptr},
    {0, 256000, {MS_VIDEO_SIZE_QCIF_W, MS_VIDEO_SIZE_QCIF_H}, 15, 1, nullptr},
};

} // namespace

// Hands out a pointer to the static table, which the caller must not free.
int videoEncoderConfigurationList(MSFilter*, void* arg)
{
    *static_cast<const MSVideoConfiguration**>(arg) = kConfigurations;
    return 0;
}

int videoEncoderSupportsPixFmt(MSFilter*, void* arg)
{
    auto* fmt = static_cast<MSVideoEncoderPixFmt*>(arg);
    fmt->supported = fmt->pixfmt == MS_YUV420P ? TRUE : FALSE;
    return 0;
}

void noteRefusedPayload(const char* codec, const char* reason, int size, quint64* count)
{
    // Logs at counts 1, 1000, 2000 and so on: 2500 refused payloads leave three lines.
    if (++*count == 1 || *count % 1000 == 0)
        LOGW("%s payload of %d bytes dropped before depacketizing: %s (%llu so far)", codec, size, reason,
             static_cast<unsigned long long>(*count));
}

MSFilterDesc* vp8EncoderDesc() { return &vp8Enc; }
MSFilterDesc* vp8DecoderDesc() { return &vp8Dec; }

stack::CodecSpec vp8Spec()
{
    return {QStringLiteral("VP8"), Vp8Codec::kClockRate, 1, Vp8Codec::kPayloadType, QString(), Vp8Codec::kClockRate};
}

// The descriptor is compared before the state is touched, because another filter's data has
// another type. Copying under the lock keeps the numbers consistent with each other.
bool videoEncoderCounters(MSFilter* filter, VideoEncoderCounters* out)
{
    if (!filter || filter->desc != &vp8Enc)
        return false;
    EncoderState* s = stateOf<EncoderState>(filter);
    std::lock_guard lock(s->countersMutex);
    *out = s->counters;
    return true;
}

void registerVideoCodecs(stack::MediaEngine& engine)
{
    engine.registerVideoCodec(vp8Spec(), vp8EncoderDesc(), vp8DecoderDesc());
    // One filter pair carries both packetization modes.
    const QList<stack::CodecSpec> h264 = h264Specs();
    // The order of h264Specs matters: entry 0 brings the filters and entry 1 is registered without
    // any. The list must hold at least two entries.
    engine.registerVideoCodec(h264[0], h264EncoderDesc(), h264DecoderDesc());
    engine.registerVideoCodec(h264[1], nullptr, nullptr);
}

} // namespace media
