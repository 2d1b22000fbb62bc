/*
 * Puts an account's two registrations in order. In always-on mode, outside the background state,
 * the main one waits until the second is registered, and the second may go ahead as long as the
 * main one is not. The check keeps no state of its own and reads the engine and settings afresh at
 * each call.
 */
#include "connectivity/SubAccountForAlwaysOn.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "connectivity/AlwaysOnSettings.h"
#include "connectivity/EngineAccess.h"
#include "connectivity/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "sip/SIP.h"
#include "sip/SipAccount.h"
#include "sip/SubSipAccount.h"

#include <typeinfo>

namespace connectivity {

namespace {

bool registered(int index)
{
    const auto engine = sipEngine();
    // A negative index counts as unregistered without asking the engine.
    return engine && index >= 0 && engine->isRegisterd(index);
}

int alwaysOnCaseOf(int uid)
{
    const auto manager = core::Askable::askFor(accounts::kAccountsMgrInstance);
    const auto account = manager ? manager->accountByUID(uid) : nullptr;
    return account ? account->valueForKey(QStringLiteral("alwaysOnCase")).toInt() : 0;
}

} // namespace

bool SubAccountForAlwaysOn::isEnabled(const QVariantMap&) { return AlwaysOnSettings::alwaysOnMode(); }

QVariantMap SubAccountForAlwaysOn::configForSubAccount(const QVariantMap& settings)
{
    // insert replaces a key of the same name, so the values below win over the account's own; its
    // other settings carry over.
    QVariantMap sub = settings;
    sub.insert(QStringLiteral("outboundProxyServer"), AlwaysOnSettings::outboundProxy());
    sub.insert(QStringLiteral("useOutboundProxy"), true);
    sub.insert(QStringLiteral("transportType"), QStringLiteral("udp"));
    sub.insert(QStringLiteral("shouldRegisterSecondAcc"), true);
    sub.insert(QStringLiteral("purpose"), QStringLiteral("alwayson"));
    sub.insert(QStringLiteral("aon"), true);
    sub.insert(QStringLiteral("expiryTime"), 60);
    return sub;
}

std::function<bool(const sip::SipAccount&)> SubAccountForAlwaysOn::registerCheckForAccount()
{
    return &SubAccountForAlwaysOn::registerCheck;
}

bool SubAccountForAlwaysOn::registerCheck(const sip::SipAccount& account)
{
    if (core::Askable::askForBool(connectivity::kApplicationReceivePush, false))
        return false;
    // SubSipAccount derives from SipAccount, so the exact types are compared; a dynamic_cast to
    // the base would match both.
    if (typeid(account) == typeid(sip::SipAccount)) {
        LOGI("SipAccount check");
        if (AlwaysOnSettings::alwaysOnMode()
            && account.backgroundCurrentState() != QLatin1String("applicationDidEnterBackground"))
            return registered(account.subAccountpjsipAccIndex());
        return true;
    }
    if (typeid(account) == typeid(sip::SubSipAccount)) {
        LOGI("SubSipAccount check");
        const auto& sub = static_cast<const sip::SubSipAccount&>(account);
        // A missing manager or account reads as case 0, so the second registration is refused then
        // too.
        if (alwaysOnCaseOf(sub.mainAccountUid()) != 1)
            return false;
        if (!registered(sub.mainAccountPjsipAccIndex()))
            return true;
        // Once the main registration stands, the second is let through in this one state only.
        return sub.backgroundCurrentState() == QLatin1String("delayedWillEnterForeground");
    }
    return false;
}

} // namespace connectivity
