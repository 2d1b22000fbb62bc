/*
 * Compresses I420 pictures with libvpx into RTP payloads, and turns the payloads of a received
 * frame back into a picture. open has to succeed before encode or decode; it ends any earlier
 * session, restarts the frame count and creates the encoder, the decoder or both, which close
 * releases. encode wraps the caller's picture, decides on a key frame and passes the output
 * through packetize. decode strips the descriptors, joins the data, checks the size a key frame
 * declares and copies the decoded planes out.
 */
#include "media/Vp8Codec.h"

#include "core/Log.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace media {

namespace {

// The largest side we encode, and the largest we accept from a peer.
constexpr int kMaxSide = 4096;

// The size a key frame declares in its header (RFC 6386: a three-byte frame tag whose lowest bit
// is 0 for a key frame, the start code 9d 01 2a, then 14-bit width and height); nothing for a frame
// that is no key frame or too short to say.
std::optional<std::pair<int, int>> keyFrameSize(const QByteArray& frame)
{
    const auto* b = reinterpret_cast<const uint8_t*>(frame.constData());
    if (frame.size() < 10 || (b[0] & 1) || b[3] != 0x9d || b[4] != 0x01 || b[5] != 0x2a)
        return std::nullopt;
    // Both values are little-endian, and the mask removes the two scaling bits above each. Bytes
    // 80 02 e0 01 give 0x0280 and 0x01e0, so 640x480.
    return std::pair{(b[6] | (b[7] << 8)) & 0x3fff, (b[8] | (b[9] << 8)) & 0x3fff};
}

} // namespace

struct Vp8Codec::Impl {
    vpx_codec_ctx_t encoder{};
    vpx_codec_ctx_t decoder{};
    // The flags record which contexts were initialized, so that close destroys those and no
    // others.
    bool encoderOpen = false;
    bool decoderOpen = false;
    int encodedBytes = 0; // one I420 frame at the encoded size
    QByteArray reassembly; // one I420 frame at the decoded size
};

int Vp8Codec::test(const QByteArray& encodingName)
{
    return encodingName.compare("VP8", Qt::CaseInsensitive) == 0 ? status::kSuccess : status::kCodecUnsupported;
}

// Chroma sides round up for odd sizes: 5x3 needs 15 + 2 * (3 * 2) = 27 bytes. The largest size
// open accepts, 4096x4096, gives 25165824, which fits an int.
int Vp8Codec::i420Size(int width, int height) { return width * height + 2 * (((width + 1) / 2) * ((height + 1) / 2)); }

// A byte is checked to exist before it is read, while skipped bytes are just counted. For bytes 90
// 80 81 23, at goes from 1 to 2 past the extension byte and to 4 past the 15-bit picture id.
int Vp8Codec::descriptorLength(const uint8_t* p, int size)
{
    if (size < 1)
        return -1;
    int at = 1;
    if (p[0] & kExtension) {
        if (size < at + 1)
            return -1;
        const uint8_t x = p[at++];
        if (x & 0x80) { // picture id, 7 or 15 bits
            if (size < at + 1)
                return -1;
            at += (p[at] & 0x80) ? 2 : 1;
        }
        if (x & 0x40) // TL0 picture index
            ++at;
        if (x & 0x30) // temporal layer index and key index share a byte
            ++at;
    }
    // Catches a count that ran past the end. A result equal to size is allowed and means no frame
    // data follows.
    return at <= size ? at : -1;
}

Vp8Codec::Vp8Codec()
    : d(std::make_unique<Impl>())
{
}

Vp8Codec::~Vp8Codec() { close(); }

bool Vp8Codec::isOpen() const { return d->encoderOpen || d->decoderOpen; }

// 1024000 bit/s gives 942080 / 1024 = 920; any fraction is cut off.
int Vp8Codec::targetKbps() const { return int(double(m_params.averageBitrate) * 0.92 / 1024.0); }
int Vp8Codec::threads() const { return m_params.tablet ? 2 : 1; }
int Vp8Codec::cpuUsed() const { return m_params.tablet ? 7 : 10; }

int Vp8Codec::open(const Params& params)
{
    // Closing comes first, so a refused or failed open leaves no earlier session running.
    close();
    if (params.width < 2 || params.height < 2 || params.width > kMaxSide || params.height > kMaxSide || params.fps < 1
        || params.mtu < 2)
        return status::kInvalidArgument;
    m_params = params;
    m_frames = 0;
    d->encodedBytes = i420Size(params.width, params.height);
    d->reassembly.reserve(i420Size(params.width, params.height));
    // The decoder starts from this size: it limits the first reassembled frame and decides whether
    // the first picture counts as a format change.
    m_decodedWidth = params.width;
    m_decodedHeight = params.height;
    if (params.encode) {
        vpx_codec_enc_cfg_t cfg;
        if (const vpx_codec_err_t err = vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0)) {
            LOGE("Failed to get vpx default config : %s", vpx_codec_err_to_string(err));
            return status::kCodecFailed;
        }
        cfg.g_w = unsigned(params.width);
        cfg.g_h = unsigned(params.height);
        cfg.g_timebase = {1, 15};
        cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
        cfg.g_pass = VPX_RC_ONE_PASS;
        // No lookahead, so the output for a picture can be fetched right after it goes in.
        cfg.g_lag_in_frames = 0;
        cfg.rc_end_usage = VPX_CBR;
        cfg.rc_target_bitrate = unsigned(std::max(1, targetKbps()));
        cfg.rc_undershoot_pct = 95;
        cfg.kf_mode = VPX_KF_AUTO;
        // libvpx may place key frames itself, at most 300 frames apart; encode already forces one
        // every 75.
        cfg.kf_max_dist = kMaxKeyFrameDistance;
        cfg.g_threads = unsigned(threads());
        if (const vpx_codec_err_t err = vpx_codec_enc_init(&d->encoder, vpx_codec_vp8_cx(), &cfg, 0)) {
            LOGE("Failed to init vpx encoder : %s", vpx_codec_err_to_string(err));
            return status::kCodecFailed;
        }
        d->encoderOpen = true;
        vpx_codec_control(&d->encoder, VP8E_SET_STATIC_THRESHOLD, 0);
        vpx_codec_control(&d->encoder, VP8E_SET_CPUUSED, cpuUsed());
        vpx_codec_control(&d->encoder, VP8E_SET_ENABLEAUTOALTREF, 1);
    }
    if (params.decode) {
        if (const vpx_codec_err_t err = vpx_codec_dec_init(&d->decoder, vpx_codec_vp8_dx(), nullptr, 0)) {
            LOGE("Failed to init vpx decoder : %s", vpx_codec_err_to_string(err));
            // Also destroys an encoder opened just above, so a failed open leaves nothing half
            // open.
            close();
            return status::kNoMemory;
        }
        d->decoderOpen = true;
    }
    return status::kSuccess;
}

void Vp8Codec::close()
{
    if (d->decoderOpen)
        vpx_codec_destroy(&d->decoder);
    if (d->encoderOpen)
        vpx_codec_destroy(&d->encoder);
    // With the flags cleared, a second close, such as the destructor's, does nothing.
    d->decoderOpen = d->encoderOpen = false;
}

QList<QByteArray> Vp8Codec::packetize(const QByteArray& frame, bool keyFrame) const
{
    // Inter frames update the last-frame reference, so they are never marked non-reference:
    // a receiver may drop such frames and then decode the rest against the wrong picture.
    (void)keyFrame;
    QList<QByteArray> out;
    // One byte goes to the descriptor. open refuses an mtu below 2, since with no room the loop
    // would not advance. At mtu 1400 a 3000-byte frame is cut into 1399, 1399 and 202 bytes,
    // giving payloads of 1400, 1400 and 203.
    const int room = m_params.mtu - 1;
    for (int sent = 0; sent < frame.size(); sent += room) {
        const int part = std::min<int>(room, int(frame.size()) - sent);
        QByteArray payload(1, char(sent == 0 ? kStartOfPartition : 0));
        payload.append(frame.constData() + sent, part);
        out.append(payload);
    }
    return out;
}

int Vp8Codec::encode(const uint8_t* i420, int size, bool forceKeyFrame, QList<QByteArray>* payloads, bool* keyFrame)
{
    payloads->clear();
    *keyFrame = false;
    if (!d->encoderOpen || !i420)
        return status::kInvalidArgument;
    // A shorter buffer would let libvpx read past its end.
    if (size < d->encodedBytes) {
        LOGE("Frame provided is too small !");
        return status::kTooSmall;
    }
    vpx_image_t image;
    // The buffer is wrapped, not copied, so i420 must stay valid through the encode call.
    // Alignment 1 means rows without gaps.
    if (!vpx_img_wrap(&image, VPX_IMG_FMT_I420, unsigned(m_params.width), unsigned(m_params.height), 1,
                      const_cast<uint8_t*>(i420)))
        return status::kInvalidArgument;
    // Frames 0, 75, 150 and so on are forced; a requested key frame does not shift that schedule.
    const bool key = forceKeyFrame || m_frames % kKeyFrameInterval == 0;
    const vpx_codec_err_t err
        = vpx_codec_encode(&d->encoder, &image, m_frames, 1, key ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME);
    // Advances after a failure too, since libvpx expects time stamps that strictly rise.
    ++m_frames;
    if (err) {
        const char* detail = vpx_codec_error_detail(&d->encoder);
        LOGE("Failed to encode : %s %s", vpx_codec_err_to_string(err), detail ? detail : "");
        return status::kCodecFailed;
    }
    vpx_codec_iter_t iter = nullptr;
    bool any = false;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&d->encoder, &iter)) {
        if (pkt->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        any = true;
        // Taken from libvpx rather than from key, because the encoder can choose a key frame on
        // its own.
        const bool isKey = (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
        *keyFrame = *keyFrame || isKey;
        payloads->append(
            packetize(QByteArray(static_cast<const char*>(pkt->data.frame.buf), int(pkt->data.frame.sz)), isKey));
    }
    if (!any)
        LOGV("Encoder packet dropped");
    return status::kSuccess;
}

int Vp8Codec::decode(const QList<QByteArray>& payloads, QByteArray* picture, DecodeEvents* events)
{
    *events = {};
    picture->clear();
    if (!d->decoderOpen || payloads.isEmpty())
        return status::kInvalidArgument;
    // The limit comes from the last decoded size, or from open before that: at 640x480 the joined
    // data must stay below 460800 bytes.
    const int capacity = i420Size(m_decodedWidth, m_decodedHeight);
    d->reassembly.clear();
    for (const QByteArray& p : payloads) {
        if (p.size() < 2)
            continue;
        const int at = descriptorLength(reinterpret_cast<const uint8_t*>(p.constData()), int(p.size()));
        if (at < 0)
            continue;
        const int length = int(p.size()) - at;
        if (d->reassembly.size() + length >= capacity) {
            LOGE("Buffer is too small");
            continue;
        }
        d->reassembly.append(p.constData() + at, length);
    }
    if (d->reassembly.isEmpty()) {
        LOGE("No content for these packets");
        return status::kSuccess;
    }
    // libvpx sets up buffers for the size a key frame declares before it reads the frame: a few
    // bytes from a peer would take gigabytes.
    if (const auto size = keyFrameSize(d->reassembly); size && (size->first > kMaxSide || size->second > kMaxSide)) {
        LOGE("Key frame of %dx%d refused: larger than %dx%d", size->first, size->second, kMaxSide, kMaxSide);
        // Handled like a missing key frame, so the decoder filter reports an error and, with AVPF,
        // asks for a new one.
        events->keyFrameMissing = true;
        return status::kBadBitstream;
    }
    const vpx_codec_err_t err
        = vpx_codec_decode(&d->decoder, reinterpret_cast<const uint8_t*>(d->reassembly.constData()),
                           unsigned(d->reassembly.size()), nullptr, 0);
    // The VP8 decoder gives this code for an inter frame that arrives before any key frame.
    if (err == VPX_CODEC_UNSUP_BITSTREAM) {
        LOGW("More likely we are missing a keyframe, request it");
        events->keyFrameMissing = true;
        return status::kBadBitstream;
    }
    if (err) {
        const char* detail = vpx_codec_error_detail(&d->decoder);
        LOGE("Failed to decode packet : %s of size %d (%s)", vpx_codec_err_to_string(err), int(d->reassembly.size()),
             detail ? detail : "");
        return err == VPX_CODEC_CORRUPT_FRAME ? status::kFrameTooLong
            : err == VPX_CODEC_INVALID_PARAM  ? status::kInvalidMode
                                              : status::kMediaError;
    }
    vpx_codec_iter_t iter = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(&d->decoder, &iter);
    // A frame can decode without a picture to show; the output then stays empty and the known size
    // unchanged.
    if (!image)
        return status::kSuccess;
    const int w = int(image->d_w), h = int(image->d_h);
    if (w != m_decodedWidth || h != m_decodedHeight) {
        m_decodedWidth = w;
        m_decodedHeight = h;
        events->formatChanged = true;
    }
    // Bit 2 stands for the golden reference, which a key frame refreshes along with the others; an
    // inter frame may refresh it too.
    int updates = 0;
    if (vpx_codec_control(&d->decoder, VP8D_GET_LAST_REF_UPDATES, &updates) == VPX_CODEC_OK && (updates & 2))
        events->keyFrameFound = true;
    // The image belongs to the decoder and its rows may be padded, so they are copied one by one
    // into the gapless layout.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    picture->resize(i420Size(w, h));
    char* out = picture->data();
    for (int y = 0; y < h; ++y, out += w)
        std::memcpy(out, image->planes[0] + y * image->stride[0], size_t(w));
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < ch; ++y, out += cw)
            std::memcpy(out, image->planes[plane] + y * image->stride[plane], size_t(cw));
    return status::kSuccess;
}

} // namespace media
