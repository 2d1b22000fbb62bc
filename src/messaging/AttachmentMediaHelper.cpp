/*
 * Reduces attachments to pictures: a small letter-boxed thumbnail, a bounded copy of a large image
 * and a zip of stills from a movie. For the zip, a movie is opened once, and for each wanted time
 * the code seeks, decodes forward, converts the frame to RGB, rotates it and appends it to the
 * archive as a JPEG. The functions that read movie containers are looked up at run time and shared
 * by the whole process, while decoder and scaler functions are called directly. Opening must
 * succeed before frames are asked for; the image functions keep nothing between calls.
 */
#include "messaging/AttachmentMediaHelper.h"

#include "core/Log.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLibrary>
#include <QPainter>
#include <QSaveFile>
#include <QTransform>
#include <cmath>
#include <memory>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
#include <minizip/zip.h>
}

namespace messaging {

namespace {

constexpr int kThumbSide = 64;
// Pictures larger than this are not decoded for a thumbnail.
constexpr qint64 kMaxDecodedPixels = 64LL * 1024 * 1024;
// Also the divisor of the duration: a 10 s movie is sampled at 0, 2, 4, 6 and 8 s, so its very end
// is not asked for.
constexpr int kPreviewFrames = 5;
// Frames decoded after a seek while looking for the one at the asked time.
constexpr int kMaxFramesAfterSeek = 2000;

// Takes the negative code a library call returned. The buffer starts zeroed, so the text is
// terminated whatever av_strerror writes.
QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The container library's entry points. It brings two dozen libraries of its own (network
// protocols, disc, tracker and fingerprint formats: some 5 MB resident) that only a movie needs, so
// it is loaded at the first movie rather than at start.
struct Containers {
    // decltype only names the function without using it, so calls through these pointers are
    // type-checked like direct ones and yet the program does not link to the library.
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_find_stream_info) findStreamInfo = nullptr;
    decltype(&av_find_best_stream) findBestStream = nullptr;
    decltype(&av_seek_frame) seekFrame = nullptr;
    decltype(&av_read_frame) readFrame = nullptr;
    decltype(&av_stream_get_side_data) sideData = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    QString error; // why movies cannot be read, when they cannot
};

const Containers& containers()
{
    // A local static is initialised once even when several threads arrive together, so loading is
    // tried a single time and a failure stays the answer for the rest of the run.
    static const Containers loaded = [] {
        Containers c;
        // Kept loaded for the rest of the run: the destructor of a QLibrary does not unload it.
        QLibrary library(QStringLiteral("avformat"), LIBAVFORMAT_VERSION_MAJOR);
        // The library is asked for by the major version of the headers compiled against, which
        // keeps the declared signatures and the loaded functions in step.
        if (!library.load()) {
            c.error = library.errorString();
        } else {
            // Casts the found address to the pointer's own type; `function` is a reference, hence
            // the remove_reference. The first missing name is kept as the error and later ones do
            // not overwrite it.
            const auto resolve = [&](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
                if (!function && c.error.isEmpty())
                    c.error = QStringLiteral("%1 is missing from %2").arg(QLatin1String(name), library.fileName());
            };
            resolve(c.openInput, "avformat_open_input");
            resolve(c.findStreamInfo, "avformat_find_stream_info");
            resolve(c.findBestStream, "av_find_best_stream");
            resolve(c.seekFrame, "av_seek_frame");
            resolve(c.readFrame, "av_read_frame");
            resolve(c.sideData, "av_stream_get_side_data");
            resolve(c.closeInput, "avformat_close_input");
        }
        if (!c.error.isEmpty())
            LOGE("Movies cannot be read: %@", c.error);
        return c;
    }();
    return loaded;
}

// One movie's first video track, opened once, answering frames at given times.
class MovieFrames {
public:
    // Constructing the first instance is what triggers the loading of the container library.
    MovieFrames()
        : av(containers())
    {
    }
    // Works after an open() that stopped at any step: the two free functions accept null, and the
    // input is closed only if it was opened.
    ~MovieFrames()
    {
        sws_freeContext(scaler);
        avcodec_free_context(&decoder);
        if (format)
            av.closeInput(&format);
    }

    // Empty when the movie can be read, else why not.
    QString open(const QString& path)
    {
        // Comes before any use of `av`, because a failed load leaves its pointers null.
        if (!av.error.isEmpty())
            return av.error;
        AVDictionary* options = nullptr;
        // Only the file itself: no playlist or reference inside may pull in other protocols.
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // On failure the library frees the context and sets `format` back to null, so the
        // destructor then has nothing to close.
        const int opened = av.openInput(&format, QFile::encodeName(path).constData(), nullptr, &options);
        // The dictionary comes back holding the options that were not consumed and belongs to the
        // caller, so it is freed on success and failure alike.
        av_dict_free(&options);
        if (opened < 0)
            return avError(opened);
        // Reads ahead into the file to fill in stream details that the header may not give.
        if (const int found = av.findStreamInfo(format, nullptr); found < 0)
            return avError(found);
        const AVCodec* codec = nullptr;
        // The two -1 values ask for no particular stream and no related one. The call also picks
        // the decoder, and is negative when there is no video stream or nothing can decode it.
        streamIndex = av.findBestStream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (streamIndex < 0 || !codec)
            return QStringLiteral("no video track");
        stream = format->streams[streamIndex];
        decoder = avcodec_alloc_context3(codec);
        if (!decoder)
            return avError(AVERROR(ENOMEM));
        // The decoder needs the size, pixel format and setup data held by the container, and must
        // have them before it is opened.
        if (const int copied = avcodec_parameters_to_context(decoder, stream->codecpar); copied < 0)
            return avError(copied);
        if (const int ready = avcodec_open2(decoder, codec, nullptr); ready < 0)
            return avError(ready);
        return {};
    }

    // Seconds, from the container if it knows them, else from the track in its own units, else 0.
    // A container value of 12500000 is 12.5 s, and so are 1125000 ticks of a track with time base
    // 1/90000.
    double duration() const
    {
        if (format && format->duration > 0)
            return double(format->duration) / AV_TIME_BASE;
        if (stream && stream->duration > 0)
            return double(stream->duration) * av_q2d(stream->time_base);
        return 0;
    }

    // The first frame shown at or after `seconds`, turned as the track asks; null with `error` set
    // when there is none.
    QImage frameAt(double seconds, QString* error)
    {
        // `stream` is set before `decoder` in open(), so this one test covers both.
        if (!decoder) {
            *error = QStringLiteral("the movie cannot be read");
            return {};
        }
        // Track timestamps need not begin at 0. With time base 1/90000 and a start of 3000, asking
        // for 2 s gives the target 3000 + 180000 = 183000.
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const int64_t target = start + int64_t(std::llround(seconds / av_q2d(stream->time_base)));
        // Backward lands on a keyframe at or before the target, because decoding can only begin at
        // one; the loop then decodes up to the asked time.
        if (const int sought = av.seekFrame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD); sought < 0) {
            *error = avError(sought);
            return {};
        }
        // Drops frames and references left from the previous position. A decoder drained by an
        // earlier call would also refuse packets until flushed.
        avcodec_flush_buffers(decoder);
        std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                              [](AVPacket* p) { av_packet_free(&p); });
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
        if (!packet || !frame) {
            *error = avError(AVERROR(ENOMEM));
            return {};
        }
        QImage last;
        bool draining = false;
        // `decoded` grows only when a frame comes out, so packets of sound or other tracks do not
        // use up the limit.
        for (int decoded = 0; decoded < kMaxFramesAfterSeek;) {
            // Output is asked for before input, since one packet may yield no frame or several.
            // EAGAIN means that the decoder wants another packet.
            int got = avcodec_receive_frame(decoder, frame.get());
            if (got == AVERROR(EAGAIN) && !draining) {
                const int read = av.readFrame(format, packet.get());
                // Any read error, the end of the file included, ends the input. The null packet
                // makes the decoder release the frames it holds back for reordering.
                if (read < 0) {
                    draining = true;
                    avcodec_send_packet(decoder, nullptr);
                } else {
                    if (packet->stream_index == streamIndex)
                        avcodec_send_packet(decoder, packet.get());
                    av_packet_unref(packet.get());
                }
                continue;
            }
            // Either the drained decoder is empty or decoding failed; the last converted picture,
            // if there is one, still answers below.
            if (got < 0)
                break;
            ++decoded;
            // Read before the frame is unreferenced, which resets its fields.
            const int64_t pts = frame->best_effort_timestamp;
            // Frames before the target are converted too, because each could turn out to be the
            // movie's last.
            QImage image = toImage(frame.get());
            av_frame_unref(frame.get());
            if (image.isNull()) {
                *error = QStringLiteral("the frame cannot be converted");
                return {};
            }
            // A frame without a timestamp cannot be compared with the target, so it is accepted at
            // once.
            if (pts == AV_NOPTS_VALUE || pts >= target)
                return turned(image);
            last = std::move(image);
        }
        // Past the last frame: the movie's end shows its last picture.
        if (!last.isNull())
            return turned(last);
        *error = QStringLiteral("no frame at %1 s").arg(seconds, 0, 'f', 2);
        return {};
    }

private:
    // Converts at unchanged size to packed RGB; null when the size is empty or too large or a step
    // fails. The product is taken in 64 bits so that it cannot overflow before the comparison:
    // 8192 by 8192 is exactly the limit and still passes.
    QImage toImage(const AVFrame* frame)
    {
        if (frame->width <= 0 || frame->height <= 0 || qint64(frame->width) * frame->height > kMaxDecodedPixels)
            return {};
        // Reuses the scaler while size and pixel format stay the same, else frees it and makes
        // another, so the result must replace the old pointer.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                      frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler)
            return {};
        QImage image(frame->width, frame->height, QImage::Format_RGB888);
        if (image.isNull())
            return {};
        // RGB has one plane, so the other entries stay empty. QImage pads rows to four bytes: 65
        // pixels need 195 bytes but take 196, hence bytesPerLine() as the stride.
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height)
            return {};
        return image;
    }

    QImage turned(const QImage& image) const
    {
        // The matrix belongs to the stream and is not freed here; null means that the track asks
        // for no turn.
        const auto* matrix = reinterpret_cast<const int32_t*>(av.sideData(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
        if (!matrix)
            return image;
        // The matrix turns counter-clockwise; on screen (y down) that is a clockwise turn back.
        const double degrees = -av_display_rotation_get(matrix);
        // NaN is the answer for a matrix without a usable rotation. A library angle of -90 becomes
        // 90 here, which turns a 1920 by 1080 frame clockwise into 1080 by 1920.
        if (std::isnan(degrees) || std::fmod(std::abs(degrees), 360.0) < 1.0)
            return image;
        return image.transformed(QTransform().rotate(std::round(degrees)));
    }

    const Containers& av;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    // Points into `format` and is gone once that is closed, so it is not freed on its own.
    AVStream* stream = nullptr;
    // Made at the first converted frame and kept for the following ones.
    SwsContext* scaler = nullptr;
    int streamIndex = -1;
};

// The JPEG is finished in memory first, so a failed encoding leaves no begun entry in the archive.
bool addJpegEntry(zipFile archive, const QString& name, const QImage& frame)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !frame.save(&buffer, "JPEG", 100))
        return false;
    zip_fileinfo info{};
    // JPEG data hardly shrinks further, so the fastest deflate level is enough. The last argument
    // switches to 64-bit sizes when the length no longer fits the 32-bit field.
    if (zipOpenNewFileInZip64(archive, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1,
                              jpeg.size() >= 0xffffffffLL)
        != ZIP_OK)
        return false;
    // The entry is closed even when writing failed, since an open one would stand in the way of
    // the next.
    const bool written = zipWriteInFileInZip(archive, jpeg.constData(), unsigned(jpeg.size())) == ZIP_OK;
    return zipCloseFileInZip(archive) == ZIP_OK && written;
}

} // namespace

QString AttachmentMediaHelper::makeThumbnail(const QString& sourcePath, const QString& outPath, QImage* thumbnail)
{
    QImageReader reader(sourcePath);
    // The size normally comes from the header, so a huge picture is refused before its pixels take
    // memory. A format that cannot tell its size gives an invalid one and is read all the same.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxDecodedPixels) {
        LOGE("Picture %@ is too large for a thumbnail (%dx%d)", sourcePath, size.width(), size.height());
        return {};
    }
    const QImage picture = reader.read();
    if (picture.isNull() || picture.height() == 0)
        return {};
    // The longer side fills the square: 400 by 300 becomes 64 by 48, drawn at (0, 8), and 300 by
    // 400 becomes 48 by 64, drawn at (8, 0).
    const double ratio = double(picture.width()) / double(picture.height());
    const double width = ratio >= 1 ? kThumbSide : kThumbSide * ratio;
    const double height = ratio >= 1 ? kThumbSide / ratio : kThumbSide;
    QImage canvas(kThumbSide, kThumbSide, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        // The inner block ends the painter before the canvas is handed out and saved.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF((kThumbSide - width) / 2, (kThumbSide - height) / 2, width, height), picture);
    }
    if (thumbnail)
        *thumbnail = canvas;
    if (!outPath.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces the target at commit(), so a failure
        // leaves no half-written JPEG under that name.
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
    // A picture that already fits is returned unscaled, and one of zero height is too, as the
    // ratio would divide by zero.
    if ((w <= 800 && h <= 600) || h == 0)
        return picture;
    const double ratio = w / h;
    // The box itself is 4:3, so wider pictures are bound by the width and the others by the
    // height. 1600 by 900 gives 800 by 450; 900 by 1600 gives 337.5 by 600 on a canvas 338 wide.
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

// Only an unusable destination ends this early. When the movie cannot be opened, the archive is
// still created and closed, without entries, and the reason is logged for each frame number.
void AttachmentMediaHelper::buildMoviePreview(const QUrl& movieUrl, const QUrl& destPath)
{
    LOGI("Generating preview into:%@ from movie:%@", destPath.toString(), movieUrl.toString());
    QElapsedTimer elapsed;
    elapsed.start();
    const auto localPath = [](const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : QString(); };
    const QString dest = localPath(destPath);
    if (dest.isEmpty()) {
        LOGE("Movie preview needs a local destination, not %@", destPath.toString());
        return;
    }
    MovieFrames movie;
    // Stays in force when the URL gives no local path; otherwise open() replaces it, with an empty
    // text on success.
    QString openError = QStringLiteral("not a local file");
    if (const QString moviePath = localPath(movieUrl); !moviePath.isEmpty())
        openError = movie.open(moviePath);
    // A duration of 0 makes the step 0, so all five frames are then asked for at the beginning.
    const double step = openError.isEmpty() ? movie.duration() / kPreviewFrames : 0;
    zipFile archive = zipOpen64(QFile::encodeName(dest).constData(), APPEND_STATUS_CREATE);
    if (!archive) {
        LOGE("Movie preview archive cannot be created at %@", dest);
        return;
    }
    for (int number = 0; number < kPreviewFrames; ++number) {
        // Starting from the open error keeps frameAt() from being called on a movie that did not
        // open.
        QString error = openError;
        QImage frame;
        if (error.isEmpty())
            frame = movie.frameAt(number * step, &error);
        const QString name = QString::asprintf("%d.jpg", number);
        if (!frame.isNull() && !addJpegEntry(archive, name, frame))
            error = QStringLiteral("the entry %1 cannot be written").arg(name);
        if (!error.isEmpty())
            LOGE("Error:%@\n While generating %d frame of movie (%@) preview", error, number, movieUrl.toString());
    }
    // Closing writes the zip's central directory, without which readers cannot find the entries.
    if (zipClose(archive, nullptr) != ZIP_OK)
        LOGE("Movie preview archive %@ cannot be closed", dest);
    LOGV("Generating preview done, elapsed time %0.2f s", elapsed.elapsed() / 1000.0);
}

} // namespace messaging
