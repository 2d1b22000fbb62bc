/*
 * Gathers bursts of badge changes into one icon update: every change restarts a single-shot timer,
 * and its timeout reads the manager's current sum.
 */
#include "core/AppBadgeSetter.h"

#include "core/BadgesManager.h"
#include "core/Log.h"
#include "platform/AppBadge.h"

namespace core {

AppBadgeSetter::AppBadgeSetter()
{
    timer.setSingleShot(true);
    timer.setInterval(quietPeriodMs);
    connect(&timer, &QTimer::timeout, this, &AppBadgeSetter::setValueToApp);
}

void AppBadgeSetter::badgeUpdated(const QString&, qint64, BadgesManager* m)
{
    manager = m;
    // Changes at 0 and 200 ms give one update, at about 450 ms.
    timer.start();
}

void AppBadgeSetter::setValueToApp()
{
    if (!manager)
        return;
    const qint64 value = manager->cumulativeValue();
    platform::AppBadge::instance().setNumber(value);
    LOGI("New badge value is: %d", value);
}

} // namespace core
