#pragma once
// The provider of an account's second, always-online registration (Askable
// "alwaysOn.subaccount").
#include <QVariantMap>

#include <functional>

namespace sip {

class SipAccount;

class SubSipAccountProtocol {
public:
    virtual ~SubSipAccountProtocol() = default;
    // Whether the account of these settings gets a second registration.
    virtual bool isEnabled(const QVariantMap& settings) = 0;
    // The second registration's settings from a copy of the main account's; empty: none.
    virtual QVariantMap configForSubAccount(const QVariantMap& settings) = 0;
    // Whether an account may register now; empty: always.
    virtual std::function<bool(const SipAccount&)> registerCheckForAccount() { return {}; }
};

} // namespace sip
