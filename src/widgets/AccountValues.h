#pragma once
// Reading a value of an account ("account_sip_status", "username", ...) as widgets need it.
#include <QString>
#include <QVariant>

namespace widgets {

// Accounts answer their values through an invocable valueForKey, carry them as properties, or
// are plain dictionaries; invalid when the account has no such value.
QVariant accountValue(const QVariant& account, const QString& key);

} // namespace widgets
