#pragma once
// Reading one settings snapshot: a bool, integer or string of a key, with the snapshot's own
// type rules (a value without that reading gives NO, 0 or an empty string).
#include <QString>
#include <QVariantMap>

namespace sip::settings {

bool boolOf(const QVariantMap& values, const QString& key);
qint64 intOf(const QVariantMap& values, const QString& key);
QString stringOf(const QVariantMap& values, const QString& key);
// Whether the key holds an explicit NO (absent or unreadable is not NO).
bool isExplicitlyNo(const QVariantMap& values, const QString& key);

} // namespace sip::settings
