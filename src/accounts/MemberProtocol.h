#pragma once
// One SIP account of the user: an integer uid and an open dictionary of account values that every
// subsystem reads and writes by key (a literal key) or key path (one "." per nesting level).
#include "core/AccountValues.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace accounts {

class MemberProtocol : public core::AccountValues {
public:
    // The literal key: "balance.type" is not the "type" inside "balance".
    QVariant valueForKey(const QString& key) const override = 0;
    virtual QVariant valueForKeyPath(const QString& path) const = 0;
    // "uid" is never changed; an invalid value removes the key.
    virtual void setValueForKey(const QVariant& value, const QString& key) = 0;
    // A missing dictionary on the way makes the write do nothing (none is created).
    virtual void setValueForKeyPath(const QVariant& value, const QString& path) = 0;

    // The values themselves, not a copy.
    virtual QVariantMap& dictionary() = 0;
    virtual const QVariantMap& dictionary() const = 0;

    virtual QString username() const = 0;
    virtual QString authname() const = 0;
    virtual QString password() const = 0;
    virtual QString domain() const = 0;
    virtual int uid() const = 0;
};

} // namespace accounts
