#include "connectivity/BMDisabledAllowFinishCall.h"

#include "connectivity/EngineAccess.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/SIP.h"

namespace connectivity {

namespace {

void queueStop2()
{
    queueOnSipCoreThread(QStringLiteral("stop2"), [](sip::SIP& engine) { engine.stop2(); });
}

unsigned liveCalls()
{
    const auto engine = sipEngine();
    const auto counter = engine ? engine->bsh() : nullptr;
    return counter ? counter->activeCallCounter() : 0;
}

} // namespace

void BMDisabledAllowFinishCall::applicationWillResignActive()
{
    beginBackgroundTask(QStringLiteral("BMDisabledAllowFinishCall"));
}

void BMDisabledAllowFinishCall::applicationDidEnterBackground()
{
    if (liveCalls() == 0)
        queueStop2();
    else
        inBackground = true;
}

void BMDisabledAllowFinishCall::applicationWillEnterForeground()
{
    BackgroundMode::applicationWillEnterForeground();
    inBackground = false;
    queueOnSipCoreThread(QStringLiteral("reload2"), [](sip::SIP& engine) { engine.reload2(); });
}

void BMDisabledAllowFinishCall::allCallsFinished()
{
    if (inBackground)
        queueStop2();
}

} // namespace connectivity
