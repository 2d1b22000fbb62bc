#pragma once
// The SIP engine's boot module: makes the engine and its audio companion (the engine is bound in
// the module's place), registers the address transformers and reads the engine's boot settings
// in SETUP, wires the message channel in BIND and starts the engine in FINALIZE unless
// "sipBoot.disableAutostart" is set.
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace sip {

class SIP;

class SipBoot : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 110; }
    static quint64 bootCfgFlags() { return 0; }

    SipBoot();
    ~SipBoot() override;

    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;
    std::optional<QVariant> bootObjToBind() override;

    std::shared_ptr<SIP> sipManager() const { return engine; }

private:
    std::shared_ptr<SIP> engine;
};

} // namespace sip
