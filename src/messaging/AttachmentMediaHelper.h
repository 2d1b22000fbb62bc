#pragma once
// Pictures of attachments: the 64 by 64 thumbnail every sent picture gets (letter-boxed on
// black) and the reduction of a picked picture to at most 800 by 600.
#include <QImage>
#include <QString>

namespace messaging {

class AttachmentMediaHelper {
public:
    AttachmentMediaHelper() = delete;

    // The output path (written as JPEG at quality 80 when given); empty when the source cannot
    // be read, `thumbnail` then untouched.
    static QString makeThumbnail(const QString& sourcePath, const QString& outPath, QImage* thumbnail);
    static QImage resizeImageToAllowedSize(const QImage& picture);
};

} // namespace messaging
