#pragma once
// The application's calls into the SIP engine, made on the running engine (none before the boot
// made it): application states through its event hub, the termination steps, and the log engine
// the log screens reach as "sipManager.logEngine".
#include "app/SipEngineHooks.h"
#include "shell/LogEngineControl.h"

#include <QObject>

namespace app {

class EngineHooks : public SipEngineHooks {
public:
    void postAppState(const QString& state, const QString& category, AppStateDelivery delivery) override;
    void unregisterSipAccountIdTransformer() override;
    void setIsShutingdown(bool shuttingDown) override;
    QObject* sipCoreThreadContext() override;
    void stop() override;
    void closeLogEngine() override;
};

class EngineLogControl : public QObject, public shell::LogEngineControl {
    Q_OBJECT
public:
    void initLogEngine(int bufferMiB) override;
    void logEngineCleanup() override;
};

} // namespace app
