#pragma once
// The engine's account registration states, reached by the accounts layer without knowing the
// engine: the engine implements the source, the accounts manager listens.
#include <QString>
#include <QVariantMap>

#include <memory>

namespace accounts {

class AccountStatesListener {
public:
    virtual ~AccountStatesListener() = default;
    // An "AccountState..." of the account at the stack index under "acc_id"; on the engine's
    // thread.
    virtual void accountStateChanged(const QString& state, const QString& category, const QVariantMap& userData) = 0;
};

class AccountStatesSource {
public:
    virtual ~AccountStatesSource() = default;
    // The listener hears the account states and the default account's states; it is not kept
    // alive by the source.
    virtual void addAccountStatesListener(const std::shared_ptr<AccountStatesListener>& listener) = 0;
};

} // namespace accounts
