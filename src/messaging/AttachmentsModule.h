#pragma once
// The attachments' boot module: makes the manager (its workers, binders and folder), puts the
// reference in-modules into the SIP engine's message layer, binds "attMap" of "attachments.sql"
// and publishes the manager as "attachments.mgr.instance".
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace messaging {

class AttachmentsMgr;

class AttachmentsModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 1005; }
    static quint64 bootCfgFlags() { return 0; }
    static void setupAndRegister() {}
    static void prepareStorage();

    ~AttachmentsModule() override;
    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;

    std::shared_ptr<AttachmentsMgr> manager() const { return mgr; }

private:
    std::shared_ptr<AttachmentsMgr> mgr;
    bool registered = false;
};

} // namespace messaging
