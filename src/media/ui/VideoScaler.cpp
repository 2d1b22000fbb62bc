/*
 * Turns a gap-free I420 buffer into an RGB32 image, resizing it in the same libswscale pass. toRgb
 * checks the sizes and the buffer length, points at the three planes inside the buffer without
 * copying them, and converts under m_lock, because the one context is kept between calls and
 * shared by the callers.
 */
#include "media/ui/VideoScaler.h"

#include "core/Log.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace media::ui {

namespace {
// Larger than any picture a call sends or shows.
constexpr int kLargest = 8192;

bool usable(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kLargest && size.height() <= kLargest;
}
} // namespace

VideoScaler::~VideoScaler() { sws_freeContext(m_context); }

qsizetype VideoScaler::i420Bytes(QSize size)
{
    const qsizetype w = size.width(), h = size.height();
    // The chroma sides round up for odd sizes: 5 x 3 takes 15 + 2 * (3 * 2) = 27 bytes.
    return w * h + 2 * (((w + 1) / 2) * ((h + 1) / 2));
}

QImage VideoScaler::toRgb(const QByteArray& i420, QSize size, QSize out)
{
    if (out.isEmpty())
        out = size;
    // libswscale reads as far as the sizes tell it, so a short buffer must be turned away here.
    if (!usable(size) || !usable(out) || i420.size() < i420Bytes(size))
        return {};
    QImage image(out, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const int w = size.width(), h = size.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    const auto* y = reinterpret_cast<const uint8_t*>(i420.constData());
    const uint8_t* planes[4] = {y, y + qsizetype(w) * h, y + qsizetype(w) * h + qsizetype(cw) * ch, nullptr};
    const int strides[4] = {w, cw, cw, 0};
    uint8_t* target[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    std::lock_guard lock(m_lock);
    // RGB32 is 0xffRRGGBB in memory order B, G, R, X on a little-endian machine.
    const AVPixelFormat format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;
    // The same context comes back while the parameters match; otherwise the old one is freed, so
    // the result must replace m_context.
    m_context = sws_getCachedContext(m_context, w, h, AV_PIX_FMT_YUV420P, out.width(), out.height(), format,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_context) {
        LOGE("video: no scaler from %dx%d to %dx%d", w, h, out.width(), out.height());
        return {};
    }
    if (sws_scale(m_context, planes, strides, 0, h, target, targetStrides) != out.height()) {
        LOGE("video: the scaler did not convert a %dx%d picture", w, h);
        return {};
    }
    return image;
}

} // namespace media::ui
