#pragma once
// What layers below the accounts need of an account record: its values by key.
#include <QString>
#include <QVariant>

namespace core {

class AccountValues {
public:
    virtual ~AccountValues() = default;
    // The literal key; invalid when the account has no such value.
    virtual QVariant valueForKey(const QString& key) const = 0;
};

// Accounts travel as objects with AccountValues, as plain dictionaries, or as other objects
// carrying the value as a property; invalid when the account has no such value.
QVariant accountValue(const QVariant& account, const QString& key);

} // namespace core
