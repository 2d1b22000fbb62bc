/*
 * Converts call records and their extra items between structs, database rows and looser maps.
 * fromRow builds on fromMap and adds the key and the recordings; toMap in turn extends toRow.
 * Recordings travel in rows as JSON text, and a missing list is kept apart from an empty one.
 */
#include "history/Recent2Call.h"

#include "core/Format.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace history {

QString Recent2Call::recordingsToSerialize() const
{
    // No list gives a null string, while an empty list gives "[]".
    if (!recordings)
        return {};
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(*recordings)).toJson(QJsonDocument::Compact));
}

void Recent2Call::setRecordingsToSerialize(const QString& json)
{
    // Cleared first, so each early return below leaves no list.
    recordings.reset();
    if (json.isNull())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray())
        return;
    QStringList names;
    for (const QJsonValue& v : doc.array()) {
        // One wrong element discards the whole list: ["a", 1] gives no list, not ["a"].
        if (!v.isString())
            return;
        names << v.toString();
    }
    recordings = names;
}

QVariantMap Recent2Call::toRow() const
{
    // An invalid time and a missing list are passed as invalid variants, not as a made-up date or
    // an empty text.
    return {{"duration", duration},
            {"cost", double(cost)},
            {"mySipUri", mySipUri},
            {"remoteSipUri", remoteSipUri},
            {"time", time.isValid() ? QVariant(time) : QVariant()},
            {"callState", callState},
            {"seen", seen},
            {"recordingsToSerialize", recordings ? QVariant(recordingsToSerialize()) : QVariant()}};
}

Recent2Call Recent2Call::fromRow(const QVariantMap& row)
{
    Recent2Call call = fromMap(row);
    call.primKey = row.value("primKey").toLongLong();
    // Replaces the empty list that fromMap leaves by default; a NULL column gives a null string
    // and so no list.
    call.setRecordingsToSerialize(row.value("recordingsToSerialize").toString());
    return call;
}

// Reads neither key nor recordings: the result has primKey 0, so it equals no record, and an empty
// list.
Recent2Call Recent2Call::fromMap(const QVariantMap& map)
{
    Recent2Call call;
    call.duration = map.value("duration").toDouble();
    call.cost = map.value("cost").toFloat();
    call.mySipUri = map.value("mySipUri").toString();
    call.remoteSipUri = map.value("remoteSipUri").toString();
    const QVariant time = map.value("time");
    // A QDateTime is taken as it is; any other valid value counts as seconds since the epoch, so
    // 1.5 becomes 1500 ms.
    call.time = time.typeId() == QMetaType::QDateTime ? time.toDateTime()
        : time.isValid()                              ? QDateTime::fromMSecsSinceEpoch(qint64(time.toDouble() * 1000))
                                                      : QDateTime();
    call.callState = map.value("callState").toInt();
    call.seen = map.value("seen").toBool();
    return call;
}

QVariantMap Recent2Call::toMap() const
{
    QVariantMap map = toRow();
    map.insert("primKey", primKey);
    // The list itself stands beside the JSON text that toRow already put in.
    map.insert("recordings", recordings ? QVariant(*recordings) : QVariant());
    return map;
}

QString Recent2Call::description() const
{
    return core::format(
        "[Recent2Call primKey:%ld mySipUri:%@ remoteSipUri:%@ time:%@ duration:%f cost:%f callState:%d]", primKey,
        mySipUri, remoteSipUri, time.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")), duration, double(cost),
        callState);
}

QVariantMap Recent2CallExtra::toRow() const
{
    return {{"recentCallPrimKey", recentCallPrimKey}, {"type", type}, {"value", value}};
}

Recent2CallExtra Recent2CallExtra::fromRow(const QVariantMap& row)
{
    // The values fill the struct by position, so their order must follow the order of its fields.
    return {row.value("primKey").toLongLong(), row.value("recentCallPrimKey").toLongLong(),
            row.value("type").toString(), row.value("value").toString()};
}

QString Recent2CallExtra::description() const
{
    return core::format("[RecentCall primKey:%ld recentCallPrimKey:%ld type:%@ value:%@]", primKey, recentCallPrimKey,
                        type, value);
}

} // namespace history
