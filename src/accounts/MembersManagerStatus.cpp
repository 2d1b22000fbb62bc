// The accounts manager's follower of the engine's registration states.
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Transform.h"

#include <QCoreApplication>

namespace accounts {

void MembersManager::registerToInfoCenter()
{
    const auto source = std::dynamic_pointer_cast<AccountStatesSource>(
        core::Askable::askFor<QObject>(QStringLiteral("sipManager.instance")));
    const auto self = weak_from_this().lock();
    if (!source || !self) {
        LOGE("registerToInfoCenter: no SIP engine to follow; account states stay unknown");
        return;
    }
    source->addAccountStatesListener(self);
}

void MembersManager::accountStateChanged(const QString& state, const QString& category, const QVariantMap& userData)
{
    // The records belong to the main thread.
    QMetaObject::invokeMethod(
        this,
        [weak = weak_from_this(), state, category, userData] {
            if (const auto self = weak.lock())
                std::static_pointer_cast<MembersManager>(self)->updateState(state, category, userData);
        },
        Qt::QueuedConnection);
}

void MembersManager::updateState(const QString& state, const QString&, const QVariantMap& userData)
{
    const QVariant index = userData.value(QStringLiteral("acc_id"));
    if (!index.isValid())
        return;
    const int uid = core::Transform::transform(index, QStringLiteral("sipCore.pjindex.uid")).toInt();
    const std::shared_ptr<Member> account = accountByUID(uid);
    if (!account)
        return;
    const char* text = state == QLatin1String("AccountStateRegistered")
            || state == QLatin1String("AccountStateRegisteredOnlyOneTime")
        ? "registered"
        : state == QLatin1String("AccountStateConnecting") ? "registering..."
                                                           : "not registered";
    account->setValueForKey(QCoreApplication::translate("Localizable", text), QStringLiteral("account_sip_status"));
    if (userData.contains(QStringLiteral("statusDescription")))
        account->setValueForKey(userData.value(QStringLiteral("statusDescription")),
                                QStringLiteral("account_sip_status_description"));
    if (userData.contains(QStringLiteral("statusCode")))
        account->setValueForKey(userData.value(QStringLiteral("statusCode")),
                                QStringLiteral("account_sip_status_code"));
}

} // namespace accounts
