#include "messaging/AttachmentMediaHelper.h"

#include "core/Log.h"

#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

namespace messaging {

namespace {

constexpr int kThumbSide = 64;
// Pictures larger than this are not decoded for a thumbnail.
constexpr qint64 kMaxDecodedPixels = 64LL * 1024 * 1024;

} // namespace

QString AttachmentMediaHelper::makeThumbnail(const QString& sourcePath, const QString& outPath, QImage* thumbnail)
{
    QImageReader reader(sourcePath);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxDecodedPixels) {
        LOGE("Picture %@ is too large for a thumbnail (%dx%d)", sourcePath, size.width(), size.height());
        return {};
    }
    const QImage picture = reader.read();
    if (picture.isNull() || picture.height() == 0)
        return {};
    const double ratio = double(picture.width()) / double(picture.height());
    const double width = ratio >= 1 ? kThumbSide : kThumbSide * ratio;
    const double height = ratio >= 1 ? kThumbSide / ratio : kThumbSide;
    QImage canvas(kThumbSide, kThumbSide, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF((kThumbSide - width) / 2, (kThumbSide - height) / 2, width, height), picture);
    }
    if (thumbnail)
        *thumbnail = canvas;
    if (!outPath.isEmpty()) {
        QSaveFile file(outPath);
        if (!file.open(QIODevice::WriteOnly) || !canvas.save(&file, "JPEG", 80) || !file.commit())
            LOGE("Thumbnail could not be written to %@", outPath);
    }
    return outPath;
}

QImage AttachmentMediaHelper::resizeImageToAllowedSize(const QImage& picture)
{
    const double w = picture.width(), h = picture.height();
    LOGV("Img Size from (%f, %f)", w, h);
    if ((w <= 800 && h <= 600) || h == 0)
        return picture;
    const double ratio = w / h;
    const double nw = ratio >= 4.0 / 3.0 ? 800 : 600 * ratio;
    const double nh = ratio >= 4.0 / 3.0 ? 800 / ratio : 600;
    LOGV("Downscalling from (%f, %f) to (%f, %f)", w, h, nw, nh);
    QImage canvas(qRound(nw), qRound(nh), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, nw, nh), picture);
    return canvas;
}

} // namespace messaging
