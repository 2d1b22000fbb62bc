/*
 * Queues a stop of the SIP engine when the application enters the background and a reload when it
 * returns, without waiting for either and without regard to calls in progress.
 */
#include "connectivity/BMTotallyDisabled.h"

#include "connectivity/EngineAccess.h"
#include "sip/SIP.h"

namespace connectivity {

void BMTotallyDisabled::applicationWillResignActive() { beginBackgroundTask(QStringLiteral("BMTotallyDisabled")); }

void BMTotallyDisabled::applicationDidEnterBackground()
{
    queueOnSipCoreThread(QStringLiteral("stop"), [](sip::SIP& engine) { engine.stop(); });
}

void BMTotallyDisabled::applicationWillEnterForeground()
{
    BackgroundMode::applicationWillEnterForeground();
    queueOnSipCoreThread(QStringLiteral("reload"), [](sip::SIP& engine) { engine.reload(); });
}

} // namespace connectivity
