/*
 * Turns application events into hits on a single tracker, which the constructor obtains from the
 * client once both settings have been read. Foreground and background durations come from one
 * shared timestamp that each change moves on, so the two callbacks have to arrive in turn for a
 * figure to match the name it is sent under. Load times take the same timing path but carry their
 * own duration.
 */
#include "app/GoogleAnalyticsManager.h"

#include "core/ProgrammingError.h"

#include <QObject>

namespace app {

GoogleAnalyticsManager::GoogleAnalyticsManager(const SettingReader& settings, std::shared_ptr<AnalyticsClient> c)
    : client(std::move(c))
{
    const QVariant dispatchTime = settings(QStringLiteral("AnalyticsMgr.GoogleDetails.dispatchTime"));
    if (!dispatchTime.isValid())
        core::ProgrammingError::raise(QStringLiteral("please set dispatch time"));
    const QString trackingId = settings(QStringLiteral("AnalyticsMgr.GoogleDetails.trackingID")).toString();
    if (trackingId.isEmpty())
        core::ProgrammingError::raise(QStringLiteral("please set tracking ID to enable fetching data"));
    client->setDispatchInterval(dispatchTime.toDouble());
    client->setLogLevel(2);
    tracker = client->trackerWithTrackingId(trackingId);
    // The first interval runs from construction, so the first background change reports the time
    // since then.
    lastTime = QDateTime::currentDateTime();
}

void GoogleAnalyticsManager::sendTiming(const QString& category, qint64 milliseconds, const QString& name)
{
    tracker->send({QStringLiteral("timing"),
                   {{QStringLiteral("category"), category},
                    {QStringLiteral("interval"), milliseconds},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("label"), QVariant()}}});
}

// The service wants a positive duration in milliseconds.
void GoogleAnalyticsManager::sendTimeSinceLastChange(const QString& name)
{
    // One reading ends this interval and starts the next, so no time falls between them. Leaving
    // at 10:00:00 and returning at 10:00:05 reports 5000.
    const QDateTime now = QDateTime::currentDateTime();
    sendTiming(kAMAppEvent, lastTime.msecsTo(now), name);
    lastTime = now;
}

// The names cross over on purpose: entering the background closes a stretch spent in the
// foreground, and the other way round.
void GoogleAnalyticsManager::onEnterBackground() { sendTimeSinceLastChange(kAMAppEventInForegroundTime); }

void GoogleAnalyticsManager::onEnterForeground() { sendTimeSinceLastChange(kAMAppEventInBackgroundTime); }

void GoogleAnalyticsManager::setLoadTime(double seconds, const QString& resource)
{
    // The cast drops the fraction: 1.2345 seconds is sent as 1234 milliseconds.
    sendTiming(kAMResourceLoadTime, qint64(seconds * 1000), resource);
}

void GoogleAnalyticsManager::onScreenEnter(const QObject* screen)
{
    // The class name stands in for a screen name; a null screen is reported under an empty one.
    onScreenEnterWithName(screen ? QString::fromLatin1(screen->metaObject()->className()) : QString());
}

void GoogleAnalyticsManager::onScreenEnterWithName(const QString& name)
{
    tracker->set(QStringLiteral("screenName"), name);
    tracker->send({QStringLiteral("appview"), {{QStringLiteral("screenName"), name}}});
}

void GoogleAnalyticsManager::setSource(const QString& source, qint64 count)
{
    tracker->send({QStringLiteral("event"),
                   {{QStringLiteral("category"), kAMSource},
                    {QStringLiteral("action"), source},
                    {QStringLiteral("label"), QVariant()},
                    {QStringLiteral("value"), count}}});
}

void GoogleAnalyticsManager::onSocialNetwork(const QString& network, const QString& action)
{
    tracker->send({QStringLiteral("social"),
                   {{QStringLiteral("network"), network},
                    {QStringLiteral("action"), action},
                    {QStringLiteral("target"), QVariant()}}});
}

double GoogleAnalyticsManager::dispatchInterval() const { return client->dispatchInterval(); }

void GoogleAnalyticsManager::setDispatchInterval(double seconds) { client->setDispatchInterval(seconds); }

} // namespace app
