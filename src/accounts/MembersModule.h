#pragma once
// The accounts' boot module: makes the accounts manager (bound in the module's place), makes the
// SIP engine follow it and publishes the ":msds/" settings provider in BIND, and loads the
// stored accounts in FINALIZE.
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace accounts {

class MembersManager;

class MembersModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 1000; }
    static quint64 bootCfgFlags() { return 0; }

    MembersModule();
    ~MembersModule() override;

    // Raises "Sip manager required!" when "sipManager.instance" is not registered.
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;
    std::optional<QVariant> bootObjToBind() override;

    std::shared_ptr<MembersManager> manager() const { return membersManager; }

private:
    std::shared_ptr<MembersManager> membersManager;
};

} // namespace accounts
