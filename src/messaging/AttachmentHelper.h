#pragma once
// What screens do with an attachment message's placeholder text: start an attachment message
// (stored, sent once the upload is done), and find its record, files, kind and progress.
#include "messaging/AttachmentItem.h"

#include <QDateTime>
#include <QImage>
#include <QUrl>
#include <QVariantList>

namespace messaging {

class AttachmentDelegate;

class AttachmentHelper {
public:
    AttachmentHelper() = delete;

    // [message, the store's answer, transfer id] on success, [negative code] on failure.
    static QVariantList sendAttachment(const QUrl& file, const QString& party, const QVariant& account, int type,
                                       const std::shared_ptr<AttachmentDelegate>& delegate);
    static bool isThisAttachment(const QString& text);
    static AttachmentItemRef itemFor(const QString& text);
    static int attachmentType(const QString& text);
    static bool hasThumbnail(const QString& text);
    static QImage thumbnail(const QString& text);
    static QVariant thumbPath(const QString& text, bool asURL);
    static QVariant filePath(const QString& text, bool asURL);
    static void describe(const QString& text, int* state, int* type, QDateTime* date, float* progress);
    static QString generateFilePathInAttachmentStore(const QString& nameOrPath);
};

} // namespace messaging
