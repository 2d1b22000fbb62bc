// Movie previews: five frames of a movie the test encodes itself, zipped as JPEGs.
#include "messaging/AttachmentMediaHelper.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <minizip/unzip.h>
}

namespace {

using messaging::AttachmentMediaHelper;

constexpr int kFps = 10;
// Bounded by greyOf: ten seconds use greys 30 to 210, and a thirteenth would need 270, more than a
// byte's 255.
constexpr int kSeconds = 10;

// The grey level of second `s`: far enough apart to tell the seconds apart after two lossy codecs.
int greyOf(int s) { return 30 + 20 * s; }

// 64 by 48 MPEG-4 frames, one grey per second, in the container the file name asks for; `turn`
// degrees go into the track's display matrix.
bool encodeMovie(const QString& path, int turn)
{
    AVFormatContext* out = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, name.constData()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Failures from here on only clear ok, so control always reaches the cleanup at the end, whose
    // free calls accept null pointers.
    bool ok = enc && stream && frame && packet;
    if (ok) {
        enc->width = 64;
        enc->height = 48;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = {1, kFps};
        enc->framerate = {kFps, 1};
        enc->gop_size = 12;
        // A fixed, fine quantiser instead of a target bit rate keeps the greys close to what was
        // drawn.
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = FF_QP2LAMBDA * 2;
        // Containers such as MP4 keep the codec headers once, outside the packets. The encoder has
        // to know before it is opened, and its parameters are copied to the stream after that
        // because opening fills in those headers.
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
        stream->time_base = enc->time_base;
    }
    if (ok && turn) {
        // The display matrix is nine 32-bit integers. It has to be attached before the header is
        // written, since that is where the track's rotation is stored.
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * 4));
        ok = matrix != nullptr;
        if (ok)
            av_display_rotation_set(matrix, turn);
    }
    ok = ok && avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    const auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            // The muxer may replace the stream's time base when it writes the header, so packet
            // times counted in tenths of a second are converted to whatever it chose.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0)
                return false;
        }
        return true;
    };
    for (int i = 0; ok && i < kFps * kSeconds; ++i) {
        frame->format = enc->pix_fmt;
        frame->width = enc->width;
        frame->height = enc->height;
        // Each frame gets a new buffer because the encoder may still hold a reference to the
        // previous one; the unref at the end of the pass drops only this function's share.
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (!ok)
            break;
        // Frame 37 belongs to second 3, grey 90. Luma uses the limited range 16 to 235, so the
        // byte written is 16 + 90 * 219 / 255 = 93.
        const int grey = greyOf(i / kFps);
        for (int y = 0; y < frame->height; ++y)
            memset(frame->data[0] + y * frame->linesize[0], 16 + grey * 219 / 255, frame->width);
        // In 4:2:0 both chroma planes have half the width and half the height; 128 is neutral,
        // which leaves a pure grey.
        for (int y = 0; y < frame->height / 2; ++y) {
            memset(frame->data[1] + y * frame->linesize[1], 128, frame->width / 2);
            memset(frame->data[2] + y * frame->linesize[2], 128, frame->width / 2);
        }
        frame->pts = i;
        ok = avcodec_send_frame(enc, frame) >= 0 && drain();
        av_frame_unref(frame);
    }
    // A null frame makes the encoder give up the packets it still holds. They must be written
    // before the trailer, which completes the file.
    ok = ok && avcodec_send_frame(enc, nullptr) >= 0 && drain() && av_write_trailer(out) >= 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    // The file handle is still null when a step before avio_open failed.
    if (out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// The archive's entries by name; empty when it cannot be opened.
QMap<QString, QByteArray> entries(const QString& path, bool* opened)
{
    // The map sorts by name, so a comparison of its keys does not depend on the order of entries
    // in the archive.
    QMap<QString, QByteArray> out;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    *opened = zip != nullptr;
    if (!zip)
        return out;
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[256] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        QByteArray data(qsizetype(info.uncompressed_size), '\0');
        const int read = unzReadCurrentFile(zip, data.data(), unsigned(data.size()));
        unzCloseCurrentFile(zip);
        // An entry that could not be read in full is kept with empty data: its name still counts,
        // but its content fails the caller's JPEG checks.
        out.insert(QString::fromUtf8(name), read == data.size() ? data : QByteArray());
    }
    unzClose(zip);
    return out;
}

// The second whose grey is closest to the picture's centre.
int secondShown(const QImage& image)
{
    const int grey = qGray(image.pixel(image.width() / 2, image.height() / 2));
    int best = 0;
    // The strict comparison keeps the earlier second on a tie: grey 40 lies midway between 30 and
    // 50 and gives second 0.
    for (int s = 1; s < kSeconds; ++s)
        if (std::abs(greyOf(s) - grey) < std::abs(greyOf(best) - grey))
            best = s;
    return best;
}

// Counts the failed frames by the shape of their log entry, a single message of several lines that
// begins with the error and ends with what was being generated.
int previewErrors(const testing_support::LogCapture& log)
{
    int found = 0;
    for (const QString& line : log.messages(core::LogError))
        if (line.startsWith("Error:") && line.contains("\n While generating ") && line.endsWith(" preview"))
            ++found;
    return found;
}

// One movie to encode: the file name picks the container, turn is the rotation in degrees, and
// shown is the preview size after rotation, so 64 by 48 turned by 90 becomes 48 by 64.
struct MovieCase {
    const char* file;
    int turn;
    QSize shown;
};

class MoviePreviewTest : public testing::TestWithParam<MovieCase> {};

TEST_P(MoviePreviewTest, FiveFramesAtFifthsOfTheMovieAsJpegs)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath(GetParam().file);
    ASSERT_TRUE(encodeMovie(movie, GetParam().turn));
    const QString dest = dir.filePath("preview.zip");
    testing_support::LogCapture log;
    AttachmentMediaHelper::buildMoviePreview(QUrl::fromLocalFile(movie), QUrl::fromLocalFile(dest));

    bool opened = false;
    const auto files = entries(dest, &opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(files.keys(), QStringList({"0.jpg", "1.jpg", "2.jpg", "3.jpg", "4.jpg"}));
    for (int n = 0; n < 5; ++n) {
        const QByteArray data = files.value(QStringLiteral("%1.jpg").arg(n));
        EXPECT_TRUE(data.startsWith("\xFF\xD8\xFF")) << n;
        const QImage image = QImage::fromData(data, "JPEG");
        ASSERT_FALSE(image.isNull()) << n;
        EXPECT_EQ(image.size(), GetParam().shown) << n;
        // Five frames over ten seconds lie two seconds apart, so 3.jpg must show second 6, grey
        // 150.
        EXPECT_EQ(secondShown(image), 2 * n) << n;
    }
    EXPECT_EQ(previewErrors(log), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Generating preview into:%1 from movie:%2")
                                 .arg(QUrl::fromLocalFile(dest).toString(), QUrl::fromLocalFile(movie).toString()),
                             core::LogInfo));
    // Just the movie and the archive may remain; a frame file left beside them would raise the
    // count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Containers, MoviePreviewTest,
                         testing::Values(MovieCase{"movie.avi", 0, {64, 48}}, MovieCase{"turned.mp4", 90, {48, 64}}),
                         [](const testing::TestParamInfo<MovieCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the file name with its dot cannot serve.
                             return info.param.turn ? std::string("TurnedMp4") : std::string("Avi");
                         });

TEST(MoviePreviewErrors, WhatIsNoMovieGivesAnEmptyArchiveAndAnErrorPerFrame)
{
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.mp4"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a movie, only a few words\n");
    text.close();
    // The first name exists but holds plain text, the second does not exist; both must end the
    // same way.
    for (const QString& name : {QStringLiteral("notes.mp4"), QStringLiteral("missing.mov")}) {
        const QString dest = dir.filePath(name + ".zip");
        testing_support::LogCapture log;
        AttachmentMediaHelper::buildMoviePreview(QUrl::fromLocalFile(dir.filePath(name)), QUrl::fromLocalFile(dest));
        // An archive without entries is only its end record (which minizip itself will not open).
        QFile archive(dest);
        ASSERT_TRUE(archive.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_TRUE(archive.readAll().startsWith("PK\x05\x06")) << name.toStdString();
        EXPECT_EQ(previewErrors(log), 5) << name.toStdString();
    }
}

// A remote source fails once for each of the five frames and still leaves an archive, whereas a
// remote destination is refused with one message before any frame is tried.
TEST(MoviePreviewErrors, OnlyLocalFilesAreReadOrWritten)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("movie.avi");
    ASSERT_TRUE(encodeMovie(movie, 0));
    testing_support::LogCapture log;
    const QString dest = dir.filePath("remote.zip");
    AttachmentMediaHelper::buildMoviePreview(QUrl("http://127.0.0.1:9/movie.avi"), QUrl::fromLocalFile(dest));
    EXPECT_EQ(previewErrors(log), 5);
    // Without this the five errors of the first call would be counted against the second.
    log.clear();
    AttachmentMediaHelper::buildMoviePreview(QUrl::fromLocalFile(movie), QUrl("http://127.0.0.1:9/preview.zip"));
    EXPECT_EQ(previewErrors(log), 0);
    EXPECT_TRUE(
        log.contains("Movie preview needs a local destination, not http://127.0.0.1:9/preview.zip", core::LogError));
    // remote.zip comes from the first call; the second adds nothing to the directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"movie.avi", "remote.zip"}));
}

} // namespace
