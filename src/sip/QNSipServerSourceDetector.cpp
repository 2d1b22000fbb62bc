/*
 * Keeps one return route per stack account, learned from incoming server commands and applied to
 * outgoing ones. processIn checks the sender through isServerCommandSender before it stores the
 * Call-ID and From and announces them; processOut later copies that route into the context of a
 * message. Both sides share the map under one lock, as they may run on different threads.
 */
#include "sip/QNSipServerSourceDetector.h"

#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/Transform.h"
#include "sip/Keys.h"
#include "sip/NotifySource.h"
#include "sip/SipUtils.h"

namespace sip {

namespace {

const QString kPjAccId = QStringLiteral("pj_accId");

} // namespace

bool QNSipServerSourceDetector::processIn(const QString& item, QVariantMap& context, core::IOLayer&)
{
    if (!SipUtils::isServerCommand(SipUtils::ParseMessage(item)))
        return false;
    const QString callId = context.value(QStringLiteral("CallID")).toString();
    const QString from = context.value(QStringLiteral("from")).toString();
    const int account = context.value(kPjAccId).toInt();
    if (!isServerCommandSender(context)) {
        LOGW("server command from %@ (account %@, sent from %@, asserted %@) is not from the account's server: not "
             "routed",
             from, context.value(kPjAccId), context.value(kSourceContextKey), context.value(kServerIdentityContextKey));
        return false;
    }
    {
        // A newer command replaces the account's earlier route. The lock ends with this block, so
        // observers of the notification below can call routeFor without blocking on it.
        std::lock_guard guard(lock);
        dataForAcc.insert(account, Route{callId, from});
    }
    LOGI("Map pj_accId:%d route for server (callID:%@, to:%@)", account, callId, from);
    core::NotificationCenter::defaultCenter().postNotificationName(
        kSmsCommandUriNotification, {},
        {{kPjAccId, account}, {QStringLiteral("callId"), callId}, {QStringLiteral("dest"), from}});
    return false;
}

QVariant QNSipServerSourceDetector::processOut(const QVariant& message, QVariantMap& context)
{
    // -1 finds no route, because processIn learns only accounts with an index of 0 or more.
    // "pj_accId_Str" is used as the stack index directly and wins over "accId_Str", which is an
    // account id that must first be transformed.
    int account = -1;
    if (context.contains(QStringLiteral("pj_accId_Str")))
        account = context.value(QStringLiteral("pj_accId_Str")).toInt();
    else if (context.contains(QStringLiteral("accId_Str")))
        account
            = core::Transform::transform(context.value(QStringLiteral("accId_Str")), sip::kSipCoreUidPjindex).toInt();
    const std::optional<Route> route = routeFor(account);
    if (!route) {
        // Without a route the message passes on unchanged, with "des" and "call_idStr" left as
        // they were.
        LOGW("no command server known for account %d", account);
        return message;
    }
    context.insert(QStringLiteral("des"), route->dest);
    context.insert(QStringLiteral("call_idStr"), route->callId);
    return message;
}

std::optional<QNSipServerSourceDetector::Route> QNSipServerSourceDetector::routeFor(int pjIndex) const
{
    std::lock_guard guard(lock);
    const auto it = dataForAcc.constFind(pjIndex);
    return it == dataForAcc.cend() ? std::nullopt : std::optional<Route>(*it);
}

} // namespace sip
