/*
 * Converts the record's extra information between the map it works with and the JSON text it shows
 * as a property, and writes the record out for the log. The JSON setter replaces the whole map,
 * while setExtra changes one entry.
 */
#include "messaging/AttachmentItem.h"

#include "core/Format.h"
#include "core/Log.h"
#include "messaging/HttpTransfer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace messaging {

AttachmentItem::AttachmentItem()
    : creationDate_(QDateTime::currentDateTimeUtc())
{
}

AttachmentItem::~AttachmentItem() = default;

QString AttachmentItem::serializedExtraInfo() const
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(extraInfo())).toJson(QJsonDocument::Compact));
}

void AttachmentItem::setSerializedExtraInfo(const QString& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Empty text ends up here as well, but without an error in the log; either way the old values
    // are cleared.
    if (!document.isObject()) {
        if (!json.isEmpty())
            LOGE("Attachment %ld: stored extra information is not a JSON object, kept empty", primKey());
        set(extraInfo_, QVariantMap());
        return;
    }
    // Every value is a text, whatever the JSON held.
    QVariantMap values;
    // The number in {"RID":7} becomes the text "7"; a nested object has no text form and becomes
    // an empty string.
    const QVariantMap raw = document.object().toVariantMap();
    for (auto it = raw.cbegin(); it != raw.cend(); ++it)
        values.insert(it.key(), it.value().toString());
    set(extraInfo_, values);
}

void AttachmentItem::setExtra(const QString& key, const QString& value)
{
    // extraInfo() returns the map by value, so the changed copy has to be written back.
    QVariantMap values = extraInfo();
    values.insert(key, value);
    set(extraInfo_, values);
}

QString AttachmentItem::description() const
{
    return core::format(QStringLiteral("[AttachmentItem primKey:%ld type:%d state:%d serverType:%d outcoming:%d "
                                       "size:%ld file:%@ thumb:%@]"),
                        primKey(), type(), state(), serverType(), int(outcoming()), fileSize(), filePath(),
                        thumbnailPath());
}

} // namespace messaging
