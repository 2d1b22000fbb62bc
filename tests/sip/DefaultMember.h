#pragma once
// An account as the members manager keeps it, with the defaults of the imported settings, made
// enabled and the default: the engine registers it as it would a user's.
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "platform/UserDefaults.h"

namespace sip_test {

inline std::shared_ptr<accounts::Member> addDefaultMember(accounts::MembersManager& manager, const QString& user,
                                                          const QString& password, const QString& server, int port)
{
    auto member = accounts::Member::create(manager.nextFreeUID(), user, password, server);
    QVariantMap values = platform::UserDefaults::standard().dictionaryRepresentation();
    for (const QString& key : values.keys())
        if (key.contains('$') || key.startsWith('_') || key == "autoRule" || key == "MASTER_SETTINGS_VER")
            values.remove(key);
    values.insert(member->dictionary());
    values.insert("port", port);
    member->dictionary() = values;
    manager.addAccount(member);
    manager.accountEnabledChanged(member->uid(), true);
    manager.setDefaultAccount(member);
    return member;
}

} // namespace sip_test
