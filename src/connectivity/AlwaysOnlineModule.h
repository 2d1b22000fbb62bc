#pragma once
// The always-online boot module: in SETUP the case handler
// ("alwaysOn.notifications.mgr.instance"), the second-registration provider
// ("alwaysOn.subaccount"), the push receiver ("alwaysOn.notification.receiver") and the contact
// exporter ("aonConnector"); in BIND, with "useMultitasking" 4, the handler follows the accounts.
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace connectivity {

class AlwaysOnCaseHandler;
class AlwaysOnNotificationReceiver;
class AonConnector;
class SubAccountForAlwaysOn;

class AlwaysOnlineModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 1005; }
    static quint64 bootCfgFlags() { return 0; }

    AlwaysOnlineModule();
    ~AlwaysOnlineModule() override;

    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;

    std::shared_ptr<AlwaysOnCaseHandler> notifications() const { return handler; }
    std::shared_ptr<SubAccountForAlwaysOn> subAccount() const { return provider; }
    std::shared_ptr<AlwaysOnNotificationReceiver> receiver() const { return pushReceiver; }
    std::shared_ptr<AonConnector> connector() const { return exporter; }

private:
    std::shared_ptr<AlwaysOnCaseHandler> handler;
    std::shared_ptr<SubAccountForAlwaysOn> provider;
    std::shared_ptr<AlwaysOnNotificationReceiver> pushReceiver;
    std::shared_ptr<AonConnector> exporter;
    bool registered = false;
};

} // namespace connectivity
