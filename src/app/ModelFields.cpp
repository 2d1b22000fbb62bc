/*
 * Picks a contact's default sub-account by the index it carries; a missing or non-numeric index
 * also gives an empty result.
 */
#include "app/ModelFields.h"

#include "core/Value.h"

namespace app {

QVariant defaultSubAccount(const QVariant& contact)
{
    const QVariantList subAccounts = fieldOf(contact, "subAccounts").toList();
    bool ok = false;
    const qint64 index = fieldOf(contact, "defaultSubAccIndex").toLongLong(&ok);
    if (!ok || index < 0 || index >= subAccounts.size())
        return {};
    return subAccounts.at(index);
}

} // namespace app
