#pragma once
// The presence module's boot steps: the manager under "presence.mgr" in SETUP, its wiring to the
// accounts manager, the engine's account states and the stack in BIND, where the XCAP users list
// also joins the contacts importer.
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace presence {

class PresenceManager;
class PresenceSipPjExtension;
class PresenceSipPjNotify;
class PresenceSubscribeAlert;

class PresenceModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 1301; }
    static quint64 bootCfgFlags() { return 0; }

    PresenceModule();
    ~PresenceModule() override;

    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;
    static void registerUsersList();
    // Modes 2 and 3; mode 2's own-URI subscriptions go through the manager's stack port.
    static void registerHandlers(const std::shared_ptr<PresenceManager>& manager);
    // Mode 3's pres-rules uploads go through the account's XCAP client of the users list.
    static void registerXCapClients();

private:
    std::shared_ptr<PresenceManager> pm;
    std::shared_ptr<PresenceSipPjNotify> ownNotify;
    // The manager holds its listeners weakly: the question lives with the module.
    std::shared_ptr<PresenceSubscribeAlert> presenceAlert;
};

} // namespace presence
