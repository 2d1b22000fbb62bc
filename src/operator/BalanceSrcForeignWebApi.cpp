/*
 * Turns an account's balance template into a web request and the reply into a balance text. Each
 * request gets its own id, under which the account and template wait in reqMap until finished
 * takes them out. Every exit after that, and each early refusal, reports to the manager if it
 * still exists.
 */
#include "operator/BalanceSrcForeignWebApi.h"

#include "accounts/Member.h"
#include "core/Log.h"

namespace operator_services {

BalanceSrcForeignWebApi::BalanceSrcForeignWebApi(AccountAccess accounts)
    : accounts(std::move(accounts))
    , web(std::make_unique<ForeignWebClient>())
{
}

BalanceSrcForeignWebApi::~BalanceSrcForeignWebApi() = default;

void BalanceSrcForeignWebApi::fail(qint64 uid)
{
    if (const auto manager = balanceManager())
        manager->balanceRequestFailedForAccount(uid);
}

void BalanceSrcForeignWebApi::requestBalanceFor(qint64 uid)
{
    const auto account = accounts.memberOrDefault(uid);
    // A missing account and a setting that is not a map both end as an empty map, so the one test
    // below covers them.
    const QVariantMap tmpl = account ? accountSetting(*account, QStringLiteral("balance")).toMap() : QVariantMap();
    if (tmpl.isEmpty()) {
        LOGE("Balance template of account uid=%d missing", uid);
        fail(uid);
        return;
    }
    QString why;
    const auto request = buildForeignRequest(tmpl, templateValues(account), QStringLiteral("requestURL"), &why);
    if (!request) {
        LOGE("Balance template of account uid=%d gives no request: %@", uid, why);
        fail(uid);
        return;
    }
    const quint64 id = nextId++;
    // Stored before the start, so that the reply finds its entry however soon it comes.
    reqMap.insert(id, DataContainer{uid, tmpl});
    // The client belongs to this object, so a strong capture could form a cycle; a reply after
    // destruction is dropped.
    const std::weak_ptr<BalanceSrcForeignWebApi> weak = shared_from_this();
    web->start(*request, [weak, id](const std::optional<QString>& reply) {
        if (const auto self = weak.lock())
            self->finished(id, reply);
    });
}

void BalanceSrcForeignWebApi::finished(quint64 id, const std::optional<QString>& reply)
{
    const auto it = reqMap.find(id);
    if (it == reqMap.end()) {
        LOGE("Uppsss... why no DataContainer?");
        return;
    }
    // Copied and erased before reporting, because a listener called from there may request again
    // and change reqMap.
    const DataContainer container = *it;
    reqMap.erase(it);
    if (!reply) {
        fail(container.accId);
        return;
    }
    QString why;
    const std::optional<QString> text = foreignAnswerText(container.balanceParams, *reply, &why);
    if (!text) {
        LOGE("Balance reply for account uid=%d not read: %@", container.accId, why);
        fail(container.accId);
        return;
    }
    if (const auto manager = balanceManager())
        manager->setBalance(*text, container.accId);
}

} // namespace operator_services
