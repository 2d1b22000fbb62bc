/*
 * Translates attachments to and from their text forms and chooses names and content types for
 * their files. Small parsers cut quoted fields out of placeholders, and one table supplies the
 * content type for an extension and the extension for a content type. Paths start from a name
 * reduced to its last component, which the file helper then makes unique in the attachments
 * folder. The XML writer and reader use the same item keys, so a composed document fills the same
 * fields when read back. No state is kept here: results go to the caller or into the item passed
 * in.
 */
#include "messaging/AttachmentUtils.h"

#include "core/FileHelper.h"
#include "core/Log.h"
#include "core/SafeXml.h"
#include "messaging/AttachmentItem.h"

#include <QFileInfo>
#include <QXmlStreamWriter>

namespace messaging {

namespace {

// One extension that a kind accepts, with its content type. An extension may stand under two
// kinds, as 3gp does for movies and sounds, so a search by extension needs the kind as well.
struct TypeEntry {
    int type;
    const char* extension;
    const char* contentType;
};

// In each kind's order: the first entry is the kind's default extension.
const TypeEntry kTypes[] = {
    {attPicture, "jpg", "image/jpeg"}, {attPicture, "jpeg", "image/jpeg"},   {attPicture, "png", "image/png"},
    {attPicture, "gif", "image/gif"},  {attMovie, "mov", "video/quicktime"}, {attMovie, "mp4", "video/mp4"},
    {attMovie, "m4v", "video/x-m4v"},  {attMovie, "3gp", "video/3gpp"},      {attSound, "m4a", "audio/mpeg"},
    {attSound, "aif", "audio/aiff"},   {attSound, "aiff", "audio/aiff"},     {attSound, "aifc", "audio/aiff"},
    {attSound, "mp3", "audio/mpeg"},   {attSound, "3gp", "audio/3gpp"},      {attSound, "wav", "audio/wav"},
};

// Takes a URL or a plain path. For a URL only the path part counts, so a query does not end up in
// the file name. A one-letter scheme is a drive letter, so C:/clip.mov is treated as a path.
QString lastComponent(const QString& nameOrPath)
{
    QString name = nameOrPath;
    const QUrl url(nameOrPath);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        name = url.path();
    return core::FileHelper::safeFileName(name);
}

} // namespace

// primKeyFromDescr() finds the key by the text pk:' written here, so the two must change together.
QString AttachmentUtils::encodeAttachmentForPK(qint64 primKey) { return QStringLiteral("~[ATT pk:'%1']").arg(primKey); }

QString AttachmentUtils::encodeAttachmentItem(const AttachmentItem& item)
{
    return encodeAttachmentForPK(item.primKey());
}

qint64 AttachmentUtils::primKeyFromDescr(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1String("pk:'"));
    if (at < 0)
        return -1;
    // Skips the four characters of pk:' so that ~[ATT pk:'42'] gives 42. Text between the quotes
    // that is not a number gives 0 rather than -1.
    const qsizetype start = at + 4;
    const qsizetype end = text.indexOf(QLatin1Char('\''), start);
    if (end < 0)
        return -1;
    return text.mid(start, end - start).toLongLong();
}

// `field` must include its colon, since the quote has to follow at once: RID: in RID:'17'
// ext:'mov' gives 17. An absent field is nullopt without a log line, a broken one is logged, and
// empty quotes give an empty string, which is not nullopt.
std::optional<QString> AttachmentUtils::simpleFieldValue(const QString& field, const QString& text)
{
    const qsizetype at = text.indexOf(field);
    if (at < 0)
        return std::nullopt;
    const qsizetype quote = at + field.size();
    // The length is tested first because at() must not be called with an index past the end.
    if (quote >= text.size() || text.at(quote) != QLatin1Char('\'')) {
        LOGW("Malformed message");
        return std::nullopt;
    }
    const qsizetype end = text.indexOf(QLatin1Char('\''), quote + 1);
    if (end < 0) {
        LOGW("Malformed message");
        return std::nullopt;
    }
    return text.mid(quote + 1, end - quote - 1);
}

QString AttachmentUtils::attachmentsFolder()
{
    return core::FileHelper::prefferedPath(QStringLiteral("attachments"), 2);
}

QString AttachmentUtils::requestFilePath(const QString& nameOrPath)
{
    const QString name = lastComponent(nameOrPath);
    // Tested before the marker is put in front, after which the name would no longer be empty.
    if (name.isEmpty())
        return {};
    return core::FileHelper::generateUniqueName(QStringLiteral("[gen]") + name, attachmentsFolder());
}

QString AttachmentUtils::requestThumbPath(const QString& nameOrPath)
{
    // Only the last suffix is dropped: trip.day1.png leads to thumb_trip.day1_[gen].jpg. An empty
    // name still gives a path, unlike in requestFilePath().
    const QString name = QFileInfo(lastComponent(nameOrPath)).completeBaseName();
    return core::FileHelper::generateUniqueName(QStringLiteral("thumb_%1_[gen].jpg").arg(name), attachmentsFolder());
}

// Checks the disk as well as the record, so a thumbnail whose file was deleted counts as absent.
// The workers' download() methods use this to choose between thumbnail and full file.
bool AttachmentUtils::hasThumbnail(const AttachmentItem& item)
{
    const QString path = item.thumbnailPath();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// An empty answer doubles as the test of whether a kind accepts an extension; upload() and
// safeExtension() depend on that.
QString AttachmentUtils::contentTypeFor(int type, const QString& extension)
{
    const QString ext = extension.toLower();
    for (const TypeEntry& entry : kTypes)
        if (entry.type == type && ext == QLatin1String(entry.extension))
            return QLatin1String(entry.contentType);
    return {};
}

// The comparison is exact, so a content type followed by a parameter is attOther.
int AttachmentUtils::typeForContentType(const QString& contentType)
{
    static const char* const movies[] = {"video/quicktime", "video/mp4", "video/x-m4v", "video/3gpp"};
    static const char* const pictures[] = {"image/jpeg", "image/png", "image/gif"};
    static const char* const sounds[] = {"audio/mpeg", "audio/aiff", "audio/3gpp", "audio/wav"};
    for (const char* c : movies)
        if (contentType == QLatin1String(c))
            return attMovie;
    for (const char* c : pictures)
        if (contentType == QLatin1String(c))
            return attPicture;
    for (const char* c : sounds)
        if (contentType == QLatin1String(c))
            return attSound;
    return attOther;
}

// The first row with the content type wins, so the table's order decides between synonyms:
// image/jpeg gives jpg and audio/aiff gives aif.
QString AttachmentUtils::extensionForContentType(const QString& contentType)
{
    for (const TypeEntry& entry : kTypes)
        if (contentType == QLatin1String(entry.contentType))
            return QLatin1String(entry.extension);
    return QStringLiteral("bin");
}

// For a movie, MP4 gives mp4 while exe falls back to mov, the first movie row. A kind without rows
// gets bin.
QString AttachmentUtils::safeExtension(int type, const QString& extension)
{
    if (!contentTypeFor(type, extension).isEmpty())
        return extension.toLower();
    for (const TypeEntry& entry : kTypes)
        if (entry.type == type)
            return QLatin1String(entry.extension);
    return QStringLiteral("bin");
}

QString AttachmentUtils::rcs_composeXML(const AttachmentItem& item)
{
    QString out;
    QXmlStreamWriter xml(&out);
    xml.writeStartElement(QStringLiteral("file"));
    // Writes one part: its size, then a data element with address and validity. The writer escapes
    // the values, so an & in a URL stays well-formed.
    const auto fileInfo = [&](const char* type, const QString& size, const QString& url, const QString& until) {
        xml.writeStartElement(QStringLiteral("file-info"));
        xml.writeAttribute(QStringLiteral("type"), QLatin1String(type));
        xml.writeTextElement(QStringLiteral("file-size"), size);
        xml.writeStartElement(QStringLiteral("data"));
        xml.writeAttribute(QStringLiteral("url"), url);
        xml.writeAttribute(QStringLiteral("until"), until);
        xml.writeEndElement();
        xml.writeEndElement();
    };
    // The two validity keys are crossed in stored records; both ways keep the pairing.
    if (!item.extra(QStringLiteral("rcsThumbURL")).isEmpty())
        fileInfo("thumbnail", item.extra(QStringLiteral("rcsThumbSize")), item.extra(QStringLiteral("rcsThumbURL")),
                 item.extra(QStringLiteral("rcsFileVD")));
    // A part without a URL is left out whole; an item with neither URL gives an empty file
    // element.
    if (!item.extra(QStringLiteral("rcsFileURL")).isEmpty())
        fileInfo("file", item.extra(QStringLiteral("rcsFileSize")), item.extra(QStringLiteral("rcsFileURL")),
                 item.extra(QStringLiteral("rcsThumbVD")));
    xml.writeEndElement();
    return out;
}

bool AttachmentUtils::rcs_XMLDecompose(const QString& document, AttachmentItem& item)
{
    QString error;
    const std::optional<core::XmlElement> root = core::SafeXml::parse(document.toUtf8(), &error);
    // Decided before the first setExtra(), which is what leaves the item untouched on a refusal.
    if (!root || root->name != QLatin1String("file"))
        return false;
    // Returns the first fitting child of a file-info of the asked type. A data element without a
    // url attribute is passed over and the search goes on, into later file-info elements too. The
    // pointer refers into `root` and is valid only as long as that is.
    const auto infoOf = [&](const char* type, const char* child) -> const core::XmlElement* {
        for (const core::XmlElement& info : root->children)
            if (info.name == QLatin1String("file-info") && info.attribute(QLatin1String("type")) == QLatin1String(type))
                for (const core::XmlElement& element : info.children)
                    if (element.name == QLatin1String(child)
                        && (qstrcmp(child, "data") != 0 || element.attributes.hasAttribute(QLatin1String("url"))))
                        return &element;
        return nullptr;
    };
    // Absent or empty attributes are skipped, so values the item already has are not blanked.
    const auto take = [&](const core::XmlElement* data, const char* urlKey, const char* untilKey) {
        if (!data)
            return;
        const QString url = data->attribute(QLatin1String("url"));
        const QString until = data->attribute(QLatin1String("until"));
        if (!url.isEmpty())
            item.setExtra(QLatin1String(urlKey), url);
        if (!until.isEmpty())
            item.setExtra(QLatin1String(untilKey), until);
    };
    // Uses the same crossed validity keys as rcs_composeXML(); changing one side alone would swap
    // the two dates on a round trip.
    take(infoOf("file", "data"), "rcsFileURL", "rcsThumbVD");
    if (const core::XmlElement* size = infoOf("file", "file-size"))
        item.setExtra(QStringLiteral("rcsFileSize"), size->text);
    take(infoOf("thumbnail", "data"), "rcsThumbURL", "rcsFileVD");
    if (const core::XmlElement* size = infoOf("thumbnail", "file-size"))
        item.setExtra(QStringLiteral("rcsThumbSize"), size->text);
    // Says that the document was readable, not that it held any URL: an empty file element also
    // gives true.
    return true;
}

} // namespace messaging
