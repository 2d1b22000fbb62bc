#pragma once
// The accounts subsystem as the screens above it reach it through the registry: the manager
// ("accounts.mgr.instance") makes new accounts and the account settings source
// ("accounts.bridge.settings") is told which account the settings screens edit.
#include <QVariant>

namespace core {

class NewAccountSource {
public:
    virtual ~NewAccountSource() = default;
    // A new account from the template, not yet added; null when none can be made.
    virtual QVariant requestNewAccount() = 0;
};

class AccountSelection {
public:
    virtual ~AccountSelection() = default;
    // A null or foreign value selects nothing.
    virtual void selectAccount(const QVariant& account) = 0;
};

} // namespace core
