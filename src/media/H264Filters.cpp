// H.264 as a mediastreamer2 filter pair: x264 through libavcodec with the settings of the
// pre-open step, packed by mediastreamer2's RFC 3984 packetizer in single-NAL-unit mode, and
// libavcodec's decoder for what comes in.
#include "media/H264Policy.h"
#include "media/VideoCodecFilters.h"

#include "core/Log.h"
#include "sip/CodecPolicy.h"
#include "stack/MediaEngine.h"

#include <QStringList>

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvideo.h>
#include <mediastreamer2/rfc3984.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace media {

namespace {

// Largest width or height, in pixels, accepted for encoding, decoding and configuration.
constexpr int kMaxSide = 4096;

// The cast is unchecked: T must be the type that the filter's own init stored in data.
template <typename T> T* stateOf(MSFilter* f) { return static_cast<T*>(f->data); }

// Lives from init to uninit. Configuration and fmtp lines collect in it first, preprocess turns
// them into setup and creates the packer, and the codec itself opens only with the first usable
// picture.
struct H264EncoderState {
    H264CodecParams params;
    H264EncoderSetup setup;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    Rfc3984Context* packer = nullptr;
    bool wantKeyFrame = false;
    int64_t pts = 0;
    QStringList fmtp;

    // Each of these calls accepts null and sets its pointer to null, so close can run at any time.
    // The setup and the packer stay, which lets openEncoder start again at another size.
    void close()
    {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

// A refused option is only logged: the encoder runs with its own choice.
void setOption(AVCodecContext* ctx, const char* name, const QByteArray& value)
{
    if (av_opt_set(ctx->priv_data, name, value.constData(), 0) < 0)
        LOGI("Failed to set x264 %s '%s'", name, value.constData());
}

// Opens the encoder at the given size with the rates and options from setup, dropping an earlier
// one first. On failure ctx is null again, so the next picture makes another attempt.
bool openEncoder(H264EncoderState* s, int width, int height)
{
    s->close();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        LOGE("No x264 encoder in libavcodec");
        return false;
    }
    s->ctx = avcodec_alloc_context3(codec);
    const H264EncoderSetup& e = s->setup;
    s->ctx->width = width;
    s->ctx->height = height;
    s->ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    s->ctx->bit_rate = e.bitrate;
    s->ctx->bit_rate_tolerance = e.tolerance;
    s->ctx->rc_min_rate = e.minRate;
    s->ctx->rc_max_rate = e.maxRate;
    s->ctx->rc_buffer_size = e.bufferSize;
    s->ctx->rc_initial_buffer_occupancy = e.initialOccupancy;
    s->ctx->time_base = AVRational{e.timeBaseNum, e.timeBaseDen};
    // The constrained flag is a bit outside the profile number: Baseline, 66, becomes 66 | 512 =
    // 578.
    s->ctx->profile = e.profileIdc | (e.constrained ? FF_PROFILE_H264_CONSTRAINED : 0);
    s->ctx->level = e.level;
    s->ctx->flags2 = AV_CODEC_FLAG2_FAST;
    s->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    s->ctx->thread_count = e.threads;
    // At most 300 pictures lie between key frames, 20 seconds at 15 a second; a receiver that
    // needs one sooner gets it through wantKeyFrame.
    s->ctx->gop_size = 300;
    setOption(s->ctx, "profile", e.x264Profile.toLatin1());
    setOption(s->ctx, "preset", e.preset.toLatin1());
    setOption(s->ctx, "tune", e.tune.toLatin1());
    // Limits the bytes of a slice. Single-NAL-unit mode cannot split a NAL unit over packets, so
    // the slices themselves have to be small enough.
    setOption(s->ctx, "slice-max-size", QByteArray::number(e.sliceMaxSize));
    setOption(s->ctx, "weightp", e.weightp.toLatin1());
    setOption(s->ctx, "8x8dct", QByteArray::number(e.dct8x8));
    setOption(s->ctx, "fast-pskip", QByteArray::number(e.fastPskip));
    // The options above must be set by now, because x264 is configured when the codec opens.
    if (avcodec_open2(s->ctx, codec, nullptr) < 0) {
        LOGE("The x264 encoder does not open at %dx%d", width, height);
        s->close();
        return false;
    }
    s->frame = av_frame_alloc();
    s->frame->format = AV_PIX_FMT_YUV420P;
    s->frame->width = width;
    s->frame->height = height;
    // The buffer is laid out from format, width and height, so these are filled in first.
    if (av_frame_get_buffer(s->frame, 0) < 0) {
        s->close();
        return false;
    }
    s->packet = av_packet_alloc();
    return true;
}

void h264EncInit(MSFilter* f)
{
    auto* s = new H264EncoderState;
    const sip::VideoQualityRow quality = sip::H264SizeTable::quality();
    s->params.decode = false;
    // Starting values, used unless a configuration call changes them: 15 pictures a second and the
    // same rate for average and maximum.
    s->params.encoded = {quality.h264Size.width(), quality.h264Size.height(), 15, 1, quality.bitRate, quality.bitRate};
    f->data = s;
}

void h264EncUninit(MSFilter* f)
{
    H264EncoderState* s = stateOf<H264EncoderState>(f);
    s->close();
    delete s;
}

// Computes the encoder setup from everything configured so far. When preopen refuses, no packer is
// created, and h264EncProcess then drops each picture.
void h264EncPreprocess(MSFilter* f)
{
    H264EncoderState* s = stateOf<H264EncoderState>(f);
    const int factoryMax = ms_factory_get_payload_max_size(f->factory);
    // A factory limit of 1200 is kept, 1500 is cut to 1400, and one under 100 is ignored in favour
    // of 1400.
    s->params.mtu = factoryMax >= 100 ? std::min(factoryMax, 1400) : 1400;
    // Each MS_FILTER_ADD_FMTP call added one entry; preopen gets them as a single parameter
    // string.
    s->params.encoderFmtp = s->fmtp.join(QLatin1Char(';'));
    H264Fmtp remote;
    if (const int rc = H264Policy::preopen(&s->params, &s->setup, &remote)) {
        LOGE("H.264 encoder not opened: %d", rc);
        return;
    }
    s->packer = rfc3984_new_with_factory(f->factory);
    rfc3984_set_mode(s->packer, 0);
    rfc3984_enable_stap_a(s->packer, FALSE);
    s->pts = 0;
}

void h264EncPostprocess(MSFilter* f)
{
    H264EncoderState* s = stateOf<H264EncoderState>(f);
    s->close();
    if (s->packer)
        rfc3984_destroy(s->packer);
    // Null keeps a later postprocess from destroying it twice and makes process drop pictures
    // until the next preprocess.
    s->packer = nullptr;
}

// Annex B start codes cut the packet into NAL units.
void splitNalus(const uint8_t* data, int size, MSQueue* out)
{
    // The bytes 00 00 00 01 67 42 00 00 01 68 give two units, 67 42 and 68. Anything ahead of the
    // first start code is skipped, and data without a start code gives no unit.
    int i = 0;
    auto startCode = [&](int at) {
        return at + 3 <= size && data[at] == 0 && data[at + 1] == 0
            && (data[at + 2] == 1 || (at + 4 <= size && data[at + 2] == 0 && data[at + 3] == 1));
    };
    // Valid only where startCode holds: a third byte of 1 means the three-byte form, otherwise it
    // is the four-byte one.
    auto skipCode = [&](int at) { return data[at + 2] == 1 ? at + 3 : at + 4; };
    while (i < size && !startCode(i))
        ++i;
    while (i < size) {
        const int begin = skipCode(i);
        int end = begin;
        while (end < size && !startCode(end))
            ++end;
        // Two start codes in a row enclose nothing, and no empty unit reaches the packetizer.
        if (end > begin) {
            mblk_t* m = allocb(size_t(end - begin), 0);
            std::memcpy(m->b_wptr, data + begin, size_t(end - begin));
            m->b_wptr += end - begin;
            ms_queue_put(out, m);
        }
        i = end;
    }
}

// Drains the input queue: each picture is checked, copied into the encoder's frame and encoded,
// and each resulting packet is cut into NAL units and packed for RTP. A picture that fails a step
// is dropped and the loop goes on with the next.
void h264EncProcess(MSFilter* f)
{
    H264EncoderState* s = stateOf<H264EncoderState>(f);
    while (mblk_t* im = ms_queue_get(f->inputs[0])) {
        MSPicture pic;
        if (!s->packer || ms_yuv_buf_init_from_mblk(&pic, im) != 0 || pic.w < 16 || pic.h < 16 || pic.w > kMaxSide
            || pic.h > kMaxSide) {
            freemsg(im);
            continue;
        }
        // The encoder follows the pictures it really gets.
        if (!s->ctx || s->ctx->width != pic.w || s->ctx->height != pic.h) {
            if (s->ctx)
                LOGI("H.264 encoder follows the input size %dx%d", pic.w, pic.h);
            if (!openEncoder(s, pic.w, pic.h)) {
                freemsg(im);
                continue;
            }
        }
        // The encoder may still hold a reference to the previous picture's buffer; in that case
        // this gives the frame a buffer of its own, so the copy below does not alter a picture in
        // use.
        if (av_frame_make_writable(s->frame) < 0) {
            freemsg(im);
            continue;
        }
        for (int p = 0; p < 3; ++p) {
            // The two chroma planes have half the size, rounded up: a width of 175 gives 88. Rows
            // are copied one by one because the two sides may have different strides.
            const int w = p == 0 ? pic.w : (pic.w + 1) / 2;
            const int h = p == 0 ? pic.h : (pic.h + 1) / 2;
            for (int y = 0; y < h; ++y)
                std::memcpy(s->frame->data[p] + y * s->frame->linesize[p], pic.planes[p] + y * pic.strides[p],
                            size_t(w));
        }
        freemsg(im);
        s->frame->pts = s->pts++;
        // Several requests before this picture end in one key frame. NONE leaves the picture type
        // to the encoder.
        s->frame->pict_type = s->wantKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        s->wantKeyFrame = false;
        if (avcodec_send_frame(s->ctx, s->frame) < 0)
            continue;
        // The ticker counts milliseconds and RTP video runs at 90 kHz, so 1000 ms become 90000.
        // The cast lets the value wrap at 32 bits as RTP timestamps do.
        const uint32_t ts = uint32_t(f->ticker->time * 90);
        // One picture may yield no packet or several, so the encoder is read until it has nothing
        // more. All packets read here carry this picture's timestamp.
        while (avcodec_receive_packet(s->ctx, s->packet) == 0) {
            MSQueue nalus;
            ms_queue_init(&nalus);
            splitNalus(s->packet->data, s->packet->size, &nalus);
            rfc3984_pack(s->packer, &nalus, f->outputs[0], ts);
            ms_queue_flush(&nalus);
            av_packet_unref(s->packet);
        }
    }
}

// Values outside the accepted ranges are ignored one by one and the earlier ones stay. The result
// reaches the encoder through preopen, at the next preprocess; the picture size is in the end
// taken from the input.
int h264EncSetConfiguration(MSFilter* f, void* arg)
{
    H264EncoderState* s = stateOf<H264EncoderState>(f);
    const auto* conf = static_cast<const MSVideoConfiguration*>(arg);
    if (conf->vsize.width >= 16 && conf->vsize.height >= 16 && conf->vsize.width <= kMaxSide
        && conf->vsize.height <= kMaxSide) {
        s->params.encoded.width = conf->vsize.width;
        s->params.encoded.height = conf->vsize.height;
    }
    // The fraction is cut off, so 29.97 becomes 29.
    if (conf->fps >= 1 && conf->fps <= 60)
        s->params.encoded.fpsNum = int(conf->fps);
    // A required bitrate goes before the limit, and the chosen figure serves as both average and
    // maximum. Anything under 10000 bits a second leaves the stored rates alone.
    const int bitrate = conf->required_bitrate > 0 ? conf->required_bitrate : conf->bitrate_limit;
    if (bitrate >= 10000)
        s->params.encoded.avgBitrate = s->params.encoded.maxBitrate = bitrate;
    return 0;
}
// Answers with the stored configuration, which can differ from the size of the pictures actually
// being encoded.
int h264EncGetConfiguration(MSFilter* f, void* arg)
{
    const VideoFormat& v = stateOf<H264EncoderState>(f)->params.encoded;
    *static_cast<MSVideoConfiguration*>(arg)
        = MSVideoConfiguration{v.avgBitrate, v.maxBitrate, MSVideoSize{v.width, v.height}, float(v.fpsNum), 1, nullptr};
    return 0;
}
// Only sets a flag; the next picture that h264EncProcess encodes picks it up.
int h264EncKeyFrame(MSFilter* f, void*)
{
    stateOf<H264EncoderState>(f)->wantKeyFrame = true;
    return 0;
}
// Parameters pile up over several calls and are read in preprocess, so a call after that has no
// effect until the next one.
int h264EncAddFmtp(MSFilter* f, void* arg)
{
    const QString fmtp = QString::fromUtf8(static_cast<const char*>(arg)).trimmed();
    if (!fmtp.isEmpty())
        stateOf<H264EncoderState>(f)->fmtp.append(fmtp);
    return 0;
}

// Three kinds of key-frame request share one handler. The zero entry ends the table.
MSFilterMethod h264EncMethods[] = {{MS_VIDEO_ENCODER_GET_CONFIGURATION_LIST, videoEncoderConfigurationList},
                                   {MS_VIDEO_ENCODER_SET_CONFIGURATION, h264EncSetConfiguration},
                                   {MS_VIDEO_ENCODER_GET_CONFIGURATION, h264EncGetConfiguration},
                                   {MS_VIDEO_ENCODER_REQ_VFU, h264EncKeyFrame},
                                   {MS_VIDEO_ENCODER_NOTIFY_PLI, h264EncKeyFrame},
                                   {MS_VIDEO_ENCODER_NOTIFY_FIR, h264EncKeyFrame},
                                   {MS_VIDEO_ENCODER_SUPPORTS_PIXFMT, videoEncoderSupportsPixFmt},
                                   {MS_FILTER_ADD_FMTP, h264EncAddFmtp},
                                   {0, nullptr}};

struct H264DecoderState {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    Rfc3984Context* unpacker = nullptr;
    MSYuvBufAllocator* allocator = ms_yuv_buf_allocator_new();
    QByteArray bitstream;
    bool firstImage = true;
    // Set by the first key frame and kept from then on; until it is set, frames are thrown away,
    // since they refer to pictures the decoder never had.
    bool haveKeyFrame = false;
    bool avpf = false;
    int width = 0, height = 0;
    quint64 refused = 0;
    ~H264DecoderState()
    {
        avcodec_free_context(&ctx);
        av_packet_free(&packet);
        av_frame_free(&frame);
        // The unpacker exists only if preprocess got as far as creating it.
        if (unpacker)
            rfc3984_destroy(unpacker);
        ms_yuv_buf_allocator_free(allocator);
    }
};

void h264DecInit(MSFilter* f) { f->data = new H264DecoderState; }
void h264DecUninit(MSFilter* f) { delete stateOf<H264DecoderState>(f); }

// If the decoder is missing or does not open, ctx stays null and h264DecProcess frees whatever
// arrives.
void h264DecPreprocess(MSFilter* f)
{
    H264DecoderState* s = stateOf<H264DecoderState>(f);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return;
    s->ctx = avcodec_alloc_context3(codec);
    s->ctx->flags2 = AV_CODEC_FLAG2_FAST;
    s->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Decoding frames on several threads would hold pictures back, which a live call would feel as
    // delay.
    s->ctx->thread_count = 1;
    if (avcodec_open2(s->ctx, codec, nullptr) < 0) {
        LOGE("The H.264 decoder does not open");
        avcodec_free_context(&s->ctx);
        return;
    }
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    s->unpacker = rfc3984_new_with_factory(f->factory);
    s->firstImage = true;
    s->haveKeyFrame = false;
}

// Reports the decoding error in either case, and asks for a PLI as well when AVPF was enabled for
// the stream.
void askKeyFrame(MSFilter* f, H264DecoderState* s)
{
    ms_filter_notify_no_arg(f, MS_VIDEO_DECODER_DECODING_ERRORS);
    if (s->avpf)
        ms_filter_notify_no_arg(f, MS_VIDEO_DECODER_SEND_PLI);
}

// Turns the NAL units of one frame back into an Annex B stream, decodes it and puts the pictures
// out with the frame's timestamp. The queue is empty afterwards, whatever the decoder says.
void h264DecodeFrame(MSFilter* f, H264DecoderState* s, MSQueue* nalus, uint32_t ts)
{
    s->bitstream.clear();
    while (mblk_t* m = ms_queue_get(nalus)) {
        // The depacketizer hands over bare units, so each gets a start code again. The length is
        // given because the literal begins with zero bytes.
        s->bitstream.append("\0\0\0\1", 4);
        // One unit may be spread over a chain of blocks.
        for (mblk_t* b = m; b; b = b->b_cont)
            s->bitstream.append(reinterpret_cast<const char*>(b->b_rptr), int(b->b_wptr - b->b_rptr));
        freemsg(m);
    }
    s->packet->data = reinterpret_cast<uint8_t*>(s->bitstream.data());
    s->packet->size = int(s->bitstream.size());
    if (avcodec_send_packet(s->ctx, s->packet) < 0) {
        askKeyFrame(f, s);
        return;
    }
    while (avcodec_receive_frame(s->ctx, s->frame) == 0) {
        const int w = s->frame->width, h = s->frame->height;
        // The copy below handles planar 4:2:0 only, so other formats and sizes out of range are
        // dropped before an output buffer is requested.
        if (w < 2 || h < 2 || w > kMaxSide || h > kMaxSide || s->frame->format != AV_PIX_FMT_YUV420P) {
            av_frame_unref(s->frame);
            continue;
        }
        MSPicture pic;
        mblk_t* om = ms_yuv_buf_allocator_get(s->allocator, &pic, w, h);
        if (om) {
            // Only what the decoded picture really holds is copied.
            for (int p = 0; p < 3; ++p) {
                const int pw = p == 0 ? w : (w + 1) / 2;
                const int ph = p == 0 ? h : (h + 1) / 2;
                for (int y = 0; y < ph; ++y)
                    std::memcpy(pic.planes[p] + y * pic.strides[p], s->frame->data[p] + y * s->frame->linesize[p],
                                size_t(pw));
            }
            mblk_set_timestamp_info(om, ts);
            ms_queue_put(f->outputs[0], om);
            // Reported once, and only after a picture has really gone to the output.
            if (s->firstImage) {
                s->firstImage = false;
                ms_filter_notify_no_arg(f, MS_VIDEO_DECODER_FIRST_IMAGE_DECODED);
            }
        }
        // Kept for h264DecGetSize, which answers 0 x 0 until a picture has been decoded.
        s->width = w;
        s->height = h;
        av_frame_unref(s->frame);
    }
}

// mediastreamer2 5.1's depacketizer reads a payload's NAL header, an FU-A's fragment header and
// an aggregation packet's unit sizes without looking at the payload's size: an FU-A of one byte
// leaves a fragment of length -1 that it later copies as one frame. What it cannot read safely
// is the reason it is dropped here; nullptr for a payload it reads.
const char* unreadableH264Payload(const mblk_t* im)
{
    // Looks at the first block only, so the caller must have joined a chained message beforehand.
    const uint8_t* p = im->b_rptr;
    const std::ptrdiff_t size = im->b_wptr - im->b_rptr;
    if (size < 1)
        return "empty";
    // The low five bits of the first byte are the NAL unit type: 0x7c gives 28 and 0x78 gives 24.
    switch (p[0] & 0x1f) {
    case 28: // FU-A: indicator and fragment header
        return size < 2 ? "FU-A shorter than its two header bytes" : nullptr;
    case 24: // STAP-A: units of a 16-bit size and at least a NAL header each
        // One header byte, two size bytes and at least one byte of unit make four.
        if (size < 4)
            return "STAP-A without a whole unit";
        for (std::ptrdiff_t at = 1; at < size;) {
            if (at + 2 > size)
                return "STAP-A ending inside a unit size";
            // For 78 00 02 67 42 the size is 2 and the unit ends exactly at byte 5, so the payload
            // is accepted. With 00 03 it would end at byte 6 of 5 and be refused.
            const int unit = (p[at] << 8) | p[at + 1];
            at += 2;
            if (unit == 0 || at + unit > size)
                return "STAP-A unit empty or longer than the packet";
            at += unit;
        }
        return nullptr;
    default: return nullptr;
    }
}

// Takes each RTP payload through the checks and the depacketizer, and decodes once a whole frame
// is there. Damaged frames, and those before the first key frame, are dropped with a request for a
// new key frame.
void h264DecProcess(MSFilter* f)
{
    H264DecoderState* s = stateOf<H264DecoderState>(f);
    MSQueue nalus;
    ms_queue_init(&nalus);
    while (mblk_t* im = ms_queue_get(f->inputs[0])) {
        if (!s->ctx) {
            freemsg(im);
            continue;
        }
        // Joins a chained message into one block, so that the size check sees the entire payload.
        if (im->b_cont)
            msgpullup(im, size_t(-1));
        if (const char* reason = unreadableH264Payload(im)) {
            noteRefusedPayload("H.264", reason, int(im->b_wptr - im->b_rptr), &s->refused);
            freemsg(im);
            continue;
        }
        // Read before unpacking, because the depacketizer takes over the message and it must not
        // be touched afterwards.
        const uint32_t ts = mblk_get_timestamp_info(im);
        const unsigned status = rfc3984_unpack2(s->unpacker, im, &nalus);
        // More packets of this frame are still to come; the unpacker keeps the parts between
        // calls.
        if (!(status & Rfc3984FrameAvailable))
            continue;
        if (status & Rfc3984IsKeyFrame)
            s->haveKeyFrame = true;
        // A corrupted frame does not clear haveKeyFrame, so later intact frames are decoded while
        // the request is under way.
        if ((status & Rfc3984FrameCorrupted) || !s->haveKeyFrame) {
            ms_queue_flush(&nalus);
            askKeyFrame(f, s);
            continue;
        }
        h264DecodeFrame(f, s, &nalus, ts);
    }
    // The queue is local, so units left in it would leak.
    ms_queue_flush(&nalus);
}

int h264DecGetSize(MSFilter* f, void* arg)
{
    H264DecoderState* s = stateOf<H264DecoderState>(f);
    *static_cast<MSVideoSize*>(arg) = MSVideoSize{s->width, s->height};
    return 0;
}
int h264DecEnableAvpf(MSFilter* f, void* arg)
{
    stateOf<H264DecoderState>(f)->avpf = *static_cast<bool_t*>(arg) != 0;
    return 0;
}
// Makes the next decoded picture count as the first again, so the notification is sent once more.
int h264DecResetFirstImage(MSFilter* f, void*)
{
    stateOf<H264DecoderState>(f)->firstImage = true;
    return 0;
}

MSFilterMethod h264DecMethods[] = {{MS_FILTER_GET_VIDEO_SIZE, h264DecGetSize},
                                   {MS_VIDEO_DECODER_ENABLE_AVPF, h264DecEnableAvpf},
                                   {MS_VIDEO_DECODER_RESET_FIRST_IMAGE_NOTIFICATION, h264DecResetFirstImage},
                                   {0, nullptr}};

// The fields go by position: one input and one output, then init, preprocess, process, postprocess
// and uninit in the order of a filter's life.
MSFilterDesc h264Enc = {MS_FILTER_PLUGIN_ID,
                        "SoftphoneH264Enc",
                        "H.264 encoder over x264",
                        MS_FILTER_ENCODER,
                        "H264",
                        1,
                        1,
                        h264EncInit,
                        h264EncPreprocess,
                        h264EncProcess,
                        h264EncPostprocess,
                        h264EncUninit,
                        h264EncMethods,
                        0};
// There is no postprocess step; the decoder's resources are released with its state in
// h264DecUninit.
MSFilterDesc h264Dec = {MS_FILTER_PLUGIN_ID,
                        "SoftphoneH264Dec",
                        "H.264 decoder over libavcodec",
                        MS_FILTER_DECODER,
                        "H264",
                        1,
                        1,
                        h264DecInit,
                        h264DecPreprocess,
                        h264DecProcess,
                        nullptr,
                        h264DecUninit,
                        h264DecMethods,
                        0};

} // namespace

MSFilterDesc* h264EncoderDesc() { return &h264Enc; }
MSFilterDesc* h264DecoderDesc() { return &h264Dec; }

// Offers H.264 twice with the same level, as payload type 116 for packetization mode 0 and 117 for
// mode 1. When the quality row names no level, 42000A is used, giving
// "profile-level-id=42000A;packetization-mode=0" for the first.
QList<stack::CodecSpec> h264Specs()
{
    const sip::VideoQualityRow quality = sip::H264SizeTable::quality();
    const QString level = quality.profileLevelId.isEmpty() ? QStringLiteral("42000A") : quality.profileLevelId;
    return {{QStringLiteral("H264"), 90000, 1, 116,
             QStringLiteral("profile-level-id=%1;packetization-mode=0").arg(level), 90000},
            {QStringLiteral("H264"), 90000, 1, 117,
             QStringLiteral("profile-level-id=%1;packetization-mode=1").arg(level), 90000}};
}

} // namespace media
