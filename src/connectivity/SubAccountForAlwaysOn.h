#pragma once
// The provider of each account's second, always-online registration ("alwaysOn.subaccount"): its
// settings, and the check that decides at every registration request of a main or a second
// registration whether it may go ahead now.
#include "sip/SubSipAccountProtocol.h"

#include <QObject>

namespace connectivity {

class SubAccountForAlwaysOn : public QObject, public sip::SubSipAccountProtocol {
    Q_OBJECT
public:
    bool isEnabled(const QVariantMap& settings) override;
    QVariantMap configForSubAccount(const QVariantMap& settings) override;
    std::function<bool(const sip::SipAccount&)> registerCheckForAccount() override;

    static bool registerCheck(const sip::SipAccount& account);
};

} // namespace connectivity
