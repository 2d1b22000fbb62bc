#pragma once
// The SIP engine's boot module: makes the engine and its audio companion (the engine is bound in
// the module's place), registers the address transformers and reads the engine's boot settings
// in SETUP, wires the message channel in BIND and starts the engine in FINALIZE unless
// "sipBoot.disableAutostart" is set.
#include "core/Bootable.h"

#include <QObject>
#include <functional>
#include <memory>

namespace core {
class EventLogger;
}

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

    // Makes the network controller that "sipBoot.networkController" asks for (with its event
    // trail, or null); the folder that has one installs it before the boot.
    using NetworkControllerCreator = std::function<std::shared_ptr<QObject>(
        const std::shared_ptr<SIP>& engine, const std::shared_ptr<core::EventLogger>& logger)>;
    static void setNetworkControllerCreator(NetworkControllerCreator creator);
    std::shared_ptr<QObject> networkController() const { return controller; }

private:
    std::shared_ptr<SIP> engine;
    std::shared_ptr<QObject> controller;
};

} // namespace sip
