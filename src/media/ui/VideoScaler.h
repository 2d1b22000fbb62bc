#pragma once
// I420 pictures to the RGB images the views paint, converted and scaled in one pass by
// libswscale (BT.601, video range) on the thread that calls it, so that the GUI thread only paints
// an image already the size it is shown at.
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <mutex>

struct SwsContext;

namespace media::ui {

class VideoScaler {
public:
    VideoScaler() = default;
    ~VideoScaler();
    VideoScaler(const VideoScaler&) = delete;
    VideoScaler& operator=(const VideoScaler&) = delete;

    // The picture (I420 without gaps, `size` its width and height) as an RGB32 image of `out`
    // (the picture's own size when `out` is empty); a null image when the buffer is shorter than
    // the picture or a size is not positive. Safe from several threads.
    QImage toRgb(const QByteArray& i420, QSize size, QSize out = {});

    static qsizetype i420Bytes(QSize size);

private:
    std::mutex m_lock;
    SwsContext* m_context = nullptr;
};

} // namespace media::ui
