#pragma once
// The store's settings, from the user-defaults dictionary "ContactsCore".
#include <QStringList>
#include <QVariantMap>

namespace contacts {

struct ContactsCoreCfg {
    bool groupThreadSafe = false;
    bool contactThreadSafe = false;
    bool useGroups = false;
    QStringList ctxStorageClasses;
    QStringList ctxMergerClasses;

    static ContactsCoreCfg fromSettings(const QVariantMap& settings);
};

} // namespace contacts
