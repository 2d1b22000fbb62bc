/*
 * Fans each analytics call out to a list of trackers that the constructor fixes. The calls all
 * pass through forward(), which picks the trackers to reach and hands back one answer. Calls that
 * return nothing wrap themselves in Unit, so the same template serves them too.
 */
#include "app/AnalyticsManager.h"

namespace app {

AnalyticsManager::AnalyticsManager(const SettingReader& settings)
{
    // The setting is read once, here. When it is missing or false the list stays empty: reports
    // then go nowhere, enabled() answers false and dispatchInterval() answers 0.0.
    if (settings(QStringLiteral("AnalyticsMgr.Google")).toBool())
        managers << std::make_shared<GoogleAnalyticsManager>(settings, AnalyticsClient::shared());
}

AnalyticsManager::AnalyticsManager(QList<std::shared_ptr<AnalyticsManagerProtocol>> trackers)
    : managers(std::move(trackers))
{
}

// Later answers overwrite earlier ones, in list order. With two enabled trackers whose intervals
// are 30 and 60, dispatchInterval() gives 60. When no tracker is called, the caller gets none back
// unchanged.
template <class R, class Call> R AnalyticsManager::forward(bool toEveryTracker, R none, Call&& call) const
{
    R result = none;
    for (const auto& tracker : managers)
        if (toEveryTracker || tracker->enabled())
            result = call(*tracker);
    return result;
}

namespace {
// Forwarded calls without an answer still go through the one forwarding rule.
struct Unit {};
} // namespace

void AnalyticsManager::onEnterBackground()
{
    forward(false, Unit{}, [](auto& t) {
        t.onEnterBackground();
        return Unit{};
    });
}

void AnalyticsManager::onEnterForeground()
{
    forward(false, Unit{}, [](auto& t) {
        t.onEnterForeground();
        return Unit{};
    });
}

void AnalyticsManager::setLoadTime(double seconds, const QString& resource)
{
    forward(false, Unit{}, [&](auto& t) {
        t.setLoadTime(seconds, resource);
        return Unit{};
    });
}

void AnalyticsManager::onScreenEnter(const QObject* screen)
{
    forward(false, Unit{}, [&](auto& t) {
        t.onScreenEnter(screen);
        return Unit{};
    });
}

void AnalyticsManager::onScreenEnterWithName(const QString& name)
{
    forward(false, Unit{}, [&](auto& t) {
        t.onScreenEnterWithName(name);
        return Unit{};
    });
}

void AnalyticsManager::onButtonPressed(const QObject* button)
{
    forward(false, Unit{}, [&](auto& t) {
        t.onButtonPressed(button);
        return Unit{};
    });
}

void AnalyticsManager::setSource(const QString& source, qint64 count)
{
    forward(false, Unit{}, [&](auto& t) {
        t.setSource(source, count);
        return Unit{};
    });
}

void AnalyticsManager::onSocialNetwork(const QString& network, const QString& action)
{
    forward(false, Unit{}, [&](auto& t) {
        t.onSocialNetwork(network, action);
        return Unit{};
    });
}

bool AnalyticsManager::enabled() const
{
    return forward(true, false, [](auto& t) { return t.enabled(); });
}

void AnalyticsManager::setEnabled(bool enabled)
{
    // Must pass true: under the enabled-only rule a tracker that was switched off would be skipped
    // and could not be switched on again through the proxy.
    forward(true, Unit{}, [&](auto& t) {
        t.setEnabled(enabled);
        return Unit{};
    });
}

double AnalyticsManager::dispatchInterval() const
{
    return forward(false, 0.0, [](auto& t) { return t.dispatchInterval(); });
}

void AnalyticsManager::setDispatchInterval(double seconds)
{
    forward(false, Unit{}, [&](auto& t) {
        t.setDispatchInterval(seconds);
        return Unit{};
    });
}

} // namespace app
