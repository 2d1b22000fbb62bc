#pragma once
// The call history's boot module: in SETUP the database, the states purpose and the manager,
// published as "recentCalls.mgr" with the live count "recentCalls.mgr.unchecked" and added to
// the SIP engine's delegates; in BIND the manager joins the badges.
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace history {

class RecentsManager;

class RecentCallsModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 1300; }
    static quint64 bootCfgFlags() { return 0; }

    RecentCallsModule();
    ~RecentCallsModule() override;

    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;

    std::shared_ptr<RecentsManager> manager() const { return inst; }

private:
    std::shared_ptr<RecentsManager> inst;
};

} // namespace history
