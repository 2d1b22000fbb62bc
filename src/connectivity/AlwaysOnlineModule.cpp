#include "connectivity/AlwaysOnlineModule.h"

#include "accounts/MembersManager.h"
#include "connectivity/AlwaysOnCaseHandler.h"
#include "connectivity/AlwaysOnNotificationReceiver.h"
#include "connectivity/AlwaysOnSettings.h"
#include "connectivity/AonConnector.h"
#include "connectivity/SubAccountForAlwaysOn.h"
#include "core/Askable.h"
#include "core/Log.h"

namespace connectivity {

namespace {
const QString kHandlerKey = QStringLiteral("alwaysOn.notifications.mgr.instance");
const QString kProviderKey = QStringLiteral("alwaysOn.subaccount");
const QString kReceiverKey = QStringLiteral("alwaysOn.notification.receiver");
const QString kConnectorKey = QStringLiteral("aonConnector");

std::shared_ptr<accounts::MembersManager> accountsManager()
{
    return core::Askable::askFor<accounts::MembersManager>(QStringLiteral("accounts.mgr.instance"));
}
} // namespace

AlwaysOnlineModule::AlwaysOnlineModule() = default;

AlwaysOnlineModule::~AlwaysOnlineModule()
{
    if (!registered)
        return;
    if (const auto manager = accountsManager())
        manager->removeDelegate(handler);
    for (const QString& key : {kHandlerKey, kProviderKey, kReceiverKey, kConnectorKey})
        core::Askable::unregisterKey(key);
}

void AlwaysOnlineModule::bootSetup(const QString&)
{
    handler = std::make_shared<AlwaysOnCaseHandler>(accountsManager());
    provider = std::make_shared<SubAccountForAlwaysOn>();
    pushReceiver = std::make_shared<AlwaysOnNotificationReceiver>();
    exporter = std::make_shared<AonConnector>();
    core::Askable::registerConstValue(handler, kHandlerKey);
    core::Askable::registerConstValue(provider, kProviderKey);
    core::Askable::registerConstValue(pushReceiver, kReceiverKey);
    core::Askable::registerConstValue(exporter, kConnectorKey);
    registered = true;
}

void AlwaysOnlineModule::bootBind(const QString&)
{
    if (!AlwaysOnSettings::alwaysOnMode())
        return;
    const auto manager = accountsManager();
    if (!manager) {
        LOGE("MembersManager expected to be valid");
        return;
    }
    manager->addDelegate(handler);
}

} // namespace connectivity
