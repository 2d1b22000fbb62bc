/*
 * Reads loosely typed push maps as plain strings and maps a kind to a page name. The key and
 * argument readers walk down to the nested alert map, then pass what they find through one type
 * filter; top-level fields go straight to that filter.
 */
#include "connectivity/PushPayload.h"

#include <QStringList>
#include <QVariantList>

namespace connectivity {

namespace {

QVariantMap alertOf(const QVariantMap& payload)
{
    // toMap gives an empty map for an absent or non-map value, so the chain needs no check at each
    // level.
    return payload.value(QStringLiteral("aps")).toMap().value(QStringLiteral("alert")).toMap();
}

QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // Numbers come back as their text, so 42 reads as "42"; booleans, lists and maps fall through
    // to the empty string.
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
        || value.typeId() == QMetaType::Double)
        return value.toString();
    return {};
}

} // namespace

QString PushPayload::locKey(const QVariantMap& payload)
{
    return textOf(alertOf(payload).value(QStringLiteral("loc-key")));
}

QString PushPayload::firstLocArg(const QVariantMap& payload)
{
    const QVariantList args = alertOf(payload).value(QStringLiteral("loc-args")).toList();
    return args.isEmpty() ? QString() : textOf(args.first());
}

QString PushPayload::text(const QVariantMap& payload, const QString& key) { return textOf(payload.value(key)); }

bool PushPayload::isVideo(const QVariantMap& payload)
{
    return text(payload, QStringLiteral("ct")) == QLatin1String("v");
}

QString PushPayload::pageFor(const QString& locKey)
{
    if (locKey == QLatin1String("mc"))
        return QStringLiteral("recent");
    if (locKey == QLatin1String("vn"))
        return QStringLiteral("voicemail");
    static const QStringList messages{QStringLiteral("tm"), QStringLiteral("vm"), QStringLiteral("am"),
                                      QStringLiteral("gm")};
    if (messages.contains(locKey))
        return QStringLiteral("messages");
    return {};
}

} // namespace connectivity
