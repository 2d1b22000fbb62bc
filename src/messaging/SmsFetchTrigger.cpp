/*
 * Collects three readiness bits per account key and sends the request when all of them are set.
 * Account states enter through updateState(), the command channel through onCommandChannelReady();
 * both change the mask first and then call doSend(), which decides on its own snapshot of it. The
 * object must already be owned by a shared_ptr when doBind() runs, because it registers itself
 * through shared_from_this().
 */
#include "messaging/SmsFetchTrigger.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/QNSipServerSourceDetector.h"
#include "sip/SIP.h"
#include "sip/Settings.h"

namespace messaging {

namespace {

const QString kEnableKey = QStringLiteral("enableQuendelAtaga");

// A value in the user defaults overrides the account's own setting, even when it says no. Without
// one the account decides, and a missing engine, manager or account counts as not enabled.
bool commandsEnabledFor(int accountKey)
{
    const QVariant global = platform::UserDefaults::standard().object(kEnableKey);
    if (global.isValid())
        return sip::settings::boolOf({{kEnableKey, global}}, kEnableKey);
    const auto engine = sip::SIP::getInstance();
    const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance);
    if (!engine || !members)
        return false;
    const auto account = members->accountByUID(engine->findAccountUIDFor(accountKey));
    return account && sip::settings::boolOf({{kEnableKey, account->valueForKey(kEnableKey)}}, kEnableKey);
}

} // namespace

SmsFetchTrigger::~SmsFetchTrigger()
{
    // Zero means that doBind() did not register an observer.
    if (observer)
        core::NotificationCenter::defaultCenter().removeObserver(observer);
}

void SmsFetchTrigger::doBind()
{
    if (const auto engine = core::Askable::askFor(sip::kSipManagerInstance)) {
        engine->infoCenter().addDelegate(shared_from_this(), sip::kInfoCenterCategoryDefaultAccountStates);
        engine->infoCenter().addDelegate(shared_from_this(), sip::kInfoCenterCategoryAccountStates);
    } else {
        LOGE("No SIP engine: stored messages are not requested on registration");
    }
    // The callback holds a weak reference, so the registration does not keep this object alive and
    // a late notification finds nothing to call.
    const std::weak_ptr<SmsFetchTrigger> weak = weak_from_this();
    observer = core::NotificationCenter::defaultCenter().addObserver(sip::kSmsCommandUriNotification, nullptr,
                                                                     [weak](const core::Notification& n) {
                                                                         if (const auto self = weak.lock())
                                                                             self->onCommandChannelReady(n.userInfo);
                                                                     });
}

void SmsFetchTrigger::updateState(const QString& state, const QString&, const QVariantMap& userData)
{
    // Other states leave the mask as it is; only these two set or clear the Registered bit.
    const bool registered = state == QLatin1String("AccountStateRegisteredOnlyOneTime");
    if (!registered && state != QLatin1String("AccountStateOffline"))
        return;
    bool ok = false;
    const int key = userData.value(QStringLiteral("acc_id")).toInt(&ok);
    if (!userData.contains(QStringLiteral("acc_id")) || !ok)
        return;
    // The setting is read again at each of these states, so a change of it counts from the next
    // one. Both bits must be in place before doSend() looks at them.
    changeFlag(CommandsEnabled, commandsEnabledFor(key), key);
    changeFlag(Registered, registered, key);
    doSend(key);
}

void SmsFetchTrigger::onCommandChannelReady(const QVariantMap& userInfo)
{
    bool ok = false;
    const int key = userInfo.value(QStringLiteral("pj_accId")).toInt(&ok);
    if (!ok)
        return;
    // Every server command makes the channel known again: only the first time is a trigger, or a
    // server that answers "GET SMS" with commands would be asked again for each of them.
    {
        // Test and set share one lock, so two notifications at once cannot both pass. The block
        // ends before doSend(), which takes the same non-recursive mutex in maskOf().
        std::lock_guard guard(lock);
        int& mask = masks[key];
        if (mask & CommandChannel)
            return;
        // Going offline leaves this bit set: a mask of 7 falls to 3, and the next registration
        // brings it back to 7 and asks again from updateState().
        mask |= CommandChannel;
    }
    doSend(key);
}

void SmsFetchTrigger::changeFlag(int flag, bool on, int accountKey)
{
    std::lock_guard guard(lock);
    // An account seen for the first time starts at 0. With Registered (4), a mask of 3 becomes 7
    // when on, and 7 becomes 3 when off.
    int& mask = masks[accountKey];
    mask = on ? (mask | flag) : (mask & ~flag);
}

int SmsFetchTrigger::maskOf(int accountKey) const
{
    std::lock_guard guard(lock);
    // -1 tells an account without an entry from one whose bits are all clear.
    return masks.value(accountKey, -1);
}

void SmsFetchTrigger::doSend(int accountKey)
{
    const int mask = maskOf(accountKey);
    if (mask < 0)
        return;
    if (mask != (CommandChannel | CommandsEnabled | Registered)) {
        LOGI("Request for SMS not ready");
        return;
    }
    LOGI("Requesting SMS from server");
    const auto engine = core::Askable::askFor(sip::kSipManagerInstance);
    const auto layer = engine ? engine->sipMessagesIOLayer() : nullptr;
    if (!layer) {
        LOGE("No SIP engine to request stored messages with");
        return;
    }
    // The account key goes in as an int, although the name of its entry ends in "_Str".
    QVariantMap context{{QStringLiteral("pj_accId_Str"), accountKey},
                        {QStringLiteral("chID"), sip::kServerCommandChain}};
    layer->sendMessage(QStringLiteral("MESSAGE: GET SMS"), context);
}

} // namespace messaging
