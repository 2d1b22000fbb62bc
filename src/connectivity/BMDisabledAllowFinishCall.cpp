/*
 * Stops the SIP engine on entering the background when no call is live; otherwise it sets a flag
 * that lets allCallsFinished queue the same stop later. A return to the front queues the reload.
 */
#include "connectivity/BMDisabledAllowFinishCall.h"

#include "connectivity/EngineAccess.h"
#include "sip/SIP.h"

namespace connectivity {

namespace {

void queueStop2()
{
    queueOnSipCoreThread(QStringLiteral("stop2"), [](sip::SIP& engine) { engine.stop2(); });
}

} // namespace

void BMDisabledAllowFinishCall::applicationWillResignActive()
{
    beginBackgroundTask(QStringLiteral("BMDisabledAllowFinishCall"));
}

void BMDisabledAllowFinishCall::applicationDidEnterBackground()
{
    if (liveCallCount() == 0)
        queueStop2();
    else
        inBackground = true;
}

void BMDisabledAllowFinishCall::applicationWillEnterForeground()
{
    BackgroundMode::applicationWillEnterForeground();
    // Cleared first, so that calls ending in front no longer queue a stop.
    inBackground = false;
    queueOnSipCoreThread(QStringLiteral("reload2"), [](sip::SIP& engine) { engine.reload2(); });
}

void BMDisabledAllowFinishCall::allCallsFinished()
{
    if (inBackground)
        queueStop2();
}

} // namespace connectivity
