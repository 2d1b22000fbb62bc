#pragma once
// One input of the server history fuzz target, shared with the ordinary suite's replay of the
// kept inputs: a getList reply of the history server, read into its records, whose fields are
// then read as the call, message and voicemail rows read them.
#include "messaging/OfflineHistory.h"

#include <QDateTime>

namespace messaging_fuzz {

inline void readHistoryInput(const QByteArray& input)
{
    for (const QVariant& value : messaging::OfflineHistory::recordsOf(input)) {
        const QVariantMap record = value.toMap();
        (void)record.value(QStringLiteral("id")).toLongLong();
        (void)record.value(QStringLiteral("s")).toString();
        (void)record.value(QStringLiteral("new")).toInt();
        (void)record.value(QStringLiteral("cd")).toLongLong();
        (void)record.value(QStringLiteral("sb")).toString();
        (void)record.value(QStringLiteral("dn")).toString();
        (void)record.value(QStringLiteral("rs")).toString();
        (void)record.value(QStringLiteral("mb")).toString();
        (void)QDateTime::fromString(record.value(QStringLiteral("sdt")).toString(),
                                    QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    }
}

} // namespace messaging_fuzz
