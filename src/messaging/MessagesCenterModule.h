#pragma once
// The message store's boot module: binds the table, registers the transformers, makes the store
// and the stored-message fetch trigger, wires the store into the message layers, and at the end
// fails what an earlier run left sending.
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace messaging {

class SipSimpleMsgManager;
class SmsFetchTrigger;

class MessagesCenterModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 1000; }
    static quint64 bootCfgFlags() { return 0; }

    // The table binding and transformers, once per process.
    static void prepareStorage();

    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;

    std::shared_ptr<SipSimpleMsgManager> store() const { return manager; }

private:
    std::shared_ptr<SipSimpleMsgManager> manager;
    std::shared_ptr<SmsFetchTrigger> trigger;
};

} // namespace messaging
