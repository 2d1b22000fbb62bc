#pragma once
// Pictures of attachments: the 64 by 64 thumbnail every sent picture gets (letter-boxed on
// black), the reduction of a picked picture to at most 800 by 600, and a zip of five frames of a
// movie.
#include <QImage>
#include <QString>
#include <QUrl>

namespace messaging {

class AttachmentMediaHelper {
public:
    AttachmentMediaHelper() = delete;

    // The output path (written as JPEG at quality 80 when given); empty when the source cannot
    // be read, `thumbnail` then untouched.
    static QString makeThumbnail(const QString& sourcePath, const QString& outPath, QImage* thumbnail);
    static QImage resizeImageToAllowedSize(const QImage& picture);
    // Writes "0.jpg".."4.jpg", taken at fifths of the movie's duration, into a new archive at
    // `destPath`; a frame that cannot be taken is left out. Both must be local files.
    static void buildMoviePreview(const QUrl& movieUrl, const QUrl& destPath);
};

} // namespace messaging
