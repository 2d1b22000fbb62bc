/*
 * Renews the registrations on entering the background and leaves the platform a keep-alive handler
 * that repeats this until the strategy is destroyed.
 */
#include "connectivity/BMVoIPMultitasking.h"

#include "connectivity/EngineAccess.h"
#include "platform/PlatformApplication.h"
#include "sip/SIP.h"

#include <QMetaObject>

namespace connectivity {

namespace {

void onApplicationThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(&platform::PlatformApplication::instance(), std::move(work), Qt::AutoConnection);
}

} // namespace

BMVoIPMultitasking::~BMVoIPMultitasking()
{
    onApplicationThread([] { platform::PlatformApplication::instance().clearKeepAliveTimeout(); });
}

void BMVoIPMultitasking::applicationWillResignActive() { beginBackgroundTask(QStringLiteral("BMVoIPMultitasking")); }

void BMVoIPMultitasking::applicationDidEnterBackground()
{
    // The requested expiry outlasts the handler's interval: 660 s against 600 s leaves 60 s for
    // the renewal before a registration lapses.
    const QVariantMap options{{QStringLiteral("minExpire"), kMinExpire}, {QStringLiteral("kaInterval"), 0}};
    queueOnSipCoreThread(QStringLiteral("registerIfneeded:"),
                         [options](sip::SIP& engine) { engine.registerIfneeded(options); });
    onApplicationThread([] {
        // The handler calls a static method and holds no pointer to the strategy, so a late call
        // cannot reach a destroyed object.
        platform::PlatformApplication::instance().setKeepAliveTimeout(
            kKeepAliveTimeout, [] { onMainThread(&BMVoIPMultitasking::keepAlive); });
    });
}

void BMVoIPMultitasking::keepAlive()
{
    queueOnSipCoreThread(QStringLiteral("registerAllAccounts"), [](sip::SIP& engine) { engine.registerAllAccounts(); });
}

} // namespace connectivity
