#pragma once
// The texts that stand for an attachment and the names of its local files: the stored
// placeholder "~[ATT pk:'<id>']", the operator reference "~[ATT RID:'..' type:'..' ext:'..']" and
// the RCS file-info document; files live in Documents/attachments.
#include <QString>
#include <optional>

namespace messaging {

class AttachmentItem;

class AttachmentUtils {
public:
    AttachmentUtils() = delete;

    static QString encodeAttachmentForPK(qint64 primKey);
    static QString encodeAttachmentItem(const AttachmentItem& item);
    // -1 when the text holds no complete "pk:'...'" field.
    static qint64 primKeyFromDescr(const QString& text);
    static std::optional<QString> simpleFieldValue(const QString& field, const QString& text);
    static QString attachmentsFolder();
    // A new unique path in the attachments folder ending with the argument's safe base name;
    // empty when nothing usable is left of the name.
    static QString requestFilePath(const QString& nameOrPath);
    static QString requestThumbPath(const QString& nameOrPath);
    static bool hasThumbnail(const AttachmentItem& item);
    static QString rcs_composeXML(const AttachmentItem& item);
    // False (nothing changed) when the document does not parse.
    static bool rcs_XMLDecompose(const QString& document, AttachmentItem& item);

    // Content types by kind and lower-case extension; empty when the kind does not take it.
    static QString contentTypeFor(int type, const QString& extension);
    // The kind of a received content type; 3 for any other.
    static int typeForContentType(const QString& contentType);
    // The extension a received file of that content type is saved with ("bin" when unknown).
    static QString extensionForContentType(const QString& contentType);
    // The extension a file of that kind keeps: the given one when the kind's table has it, else
    // the kind's first.
    static QString safeExtension(int type, const QString& extension);
};

} // namespace messaging
