/*
 * Takes balances that the server pushes instead of asking for them. A "kPortaBilling" notification
 * is parsed, its stack index is mapped to an account uid, and the text goes to the manager, which
 * caches it even when nobody waits. The stack hook only logs the header.
 */
#include "operator/BalanceSrcPortaSip.h"

#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "operator/OperatorAccounts.h"

namespace operator_services {

BalanceSrcPortaSip::BalanceSrcPortaSip()
{
    // The callback captures a bare this, so the destructor has to remove the observer.
    observer = core::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kPortaBilling"), nullptr,
        [this](const core::Notification& notification) { portaBillingReceived(notification.userInfo); });
}

BalanceSrcPortaSip::~BalanceSrcPortaSip() { core::NotificationCenter::defaultCenter().removeObserver(observer); }

// Splits at each colon or whitespace character, and neighbouring separators leave empty pieces
// that count. "currency:USD balance:10.5" gives four pieces and the result "USD 10.5", while "a:
// b" gives "a", an empty piece and "b", too few.
std::optional<QString> BalanceSrcPortaSip::balanceOf(const QString& header)
{
    QStringList pieces{QString()};
    for (const QChar c : header) {
        if (c == QLatin1Char(':') || c.isSpace())
            pieces.append(QString());
        else
            pieces.last().append(c);
    }
    if (pieces.size() < 4)
        return std::nullopt;
    return pieces[1] + QLatin1Char(' ') + pieces[3];
}

void BalanceSrcPortaSip::portaBillingReceived(const QVariantMap& userInfo)
{
    const QString header = userInfo.value(QStringLiteral("PortaBilling")).toString();
    const std::optional<QString> balance = balanceOf(header);
    if (!balance) {
        LOGW("PortaBilling header '%@' has under four pieces, ignored", header);
        return;
    }
    // The header does not name the account, so the stack index sent along decides whose balance it
    // is.
    const std::optional<qint64> uid = uidOfStackIndex(userInfo.value(QStringLiteral("PJIndex")));
    if (!uid) {
        LOGW("PortaBilling header for stack account %@ without an account, ignored",
             userInfo.value(QStringLiteral("PJIndex")));
        return;
    }
    if (const auto manager = balanceManager())
        manager->setBalance(*balance, *uid);
}

void BalanceSrcPortaSip::doRegister(stack::Endpoint& endpoint)
{
    LOGV("BalanceSrcPortaSip sip::doRegister start");
    endpoint.addRequestHook(this);
}

// The hook is ours: the endpoint must not keep it past the stack it belongs to.
void BalanceSrcPortaSip::doUnregister(stack::Endpoint& endpoint) { endpoint.removeRequestHook(this); }

// Returns false on every path: the hook looks at requests but never claims one.
bool BalanceSrcPortaSip::takeRequest(const stack::IncomingRequest& request)
{
    // OPTIONS get the stack's capability answer, 480 while the engine shuts down: one answer for
    // both modules that answer them.
    if (request.method.compare(QLatin1String("OPTIONS"), Qt::CaseInsensitive) == 0)
        return false;
    const QString billing = stack::headerValue(request.headers, QStringLiteral("PortaBilling"));
    if (!billing.isEmpty())
        LOGI("Porta Balance: %@", billing);
    return false;
}

} // namespace operator_services
