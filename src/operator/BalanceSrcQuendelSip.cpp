/*
 * Asks for the balance with a text command over the SIP message layer and reads the answer as an
 * in-module of that same layer. Answers are matched by the stack account that received them, not
 * by request, so one that nobody asked for also updates the cache.
 */
#include "operator/BalanceSrcQuendelSip.h"

#include "core/Log.h"
#include "operator/OperatorAccounts.h"

namespace operator_services {

BalanceSrcQuendelSip::BalanceSrcQuendelSip(std::shared_ptr<core::IOLayer> layer, CommandSenderCheck senderCheck)
    : layer(layer)
    , senderCheck(std::move(senderCheck))
{
}

// Separate from the constructor because shared_from_this needs an owning shared_ptr to exist
// first.
void BalanceSrcQuendelSip::attach()
{
    if (const auto target = layer.lock())
        target->addInModule(shared_from_this());
}

QString BalanceSrcQuendelSip::commandText() { return kCommandMarker + QStringLiteral(" Get account"); }

void BalanceSrcQuendelSip::requestBalanceFor(qint64 uid)
{
    const auto manager = balanceManager();
    const auto target = layer.lock();
    const std::optional<int> index = stackIndexOfUid(uid);
    // An account outside the stack, or a layer already gone, fails at once, so listeners need not
    // wait for the time-out.
    if (!index || !target) {
        LOGW("Balance command for account uid=%d not sent: the account is not in the stack", uid);
        if (manager)
            manager->balanceRequestFailedForAccount(uid);
        return;
    }
    QVariantMap context = commandContext(*index);
    target->sendMessage(commandText(), context);
}

bool BalanceSrcQuendelSip::processIn(const QString& item, QVariantMap& context, core::IOLayer&)
{
    const auto pairs = commandAnswer(item);
    // False leaves the message to other readers; only an answer with "Account state" is of
    // interest here.
    if (!pairs || !pairs->contains(QStringLiteral("Account state")))
        return false;
    // An answer counts only if the check accepts its sender; with no check set, every answer is
    // refused.
    if (!senderCheck || !senderCheck(context)) {
        LOGW("Balance answer from %@ ignored: not the command server of account %@",
             context.value(QStringLiteral("from")), context.value(QStringLiteral("pj_accId")));
        return false;
    }
    const std::optional<qint64> uid = uidOfStackIndex(context.value(QStringLiteral("pj_accId")));
    const auto manager = balanceManager();
    if (!uid) {
        LOGW("Balance answer for stack account %@ without an account, dropped",
             context.value(QStringLiteral("pj_accId")));
        // The message was a balance answer, so it is claimed even though no account can receive
        // it.
        return true;
    }
    if (manager)
        manager->setBalance(pairs->value(QStringLiteral("Account state")), *uid);
    return true;
}

} // namespace operator_services
