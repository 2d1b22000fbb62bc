/*
 * Declares an analytics manager that reports through a tracker taken from a shared client. The
 * settings arrive as a lookup function by key path, used during construction and not kept, so
 * later changes to those settings have no effect here.
 */
#pragma once
#include "app/AnalyticsClient.h"
#include "app/AnalyticsManagerProtocol.h"

#include <QDateTime>
#include <QVariant>
#include <functional>

namespace app {

using SettingReader = std::function<QVariant(const QString& keyPath)>;

// The tracker of the Google Analytics kind, over the build's analytics client.
class GoogleAnalyticsManager : public AnalyticsManagerProtocol {
public:
    // Needs "AnalyticsMgr.GoogleDetails.dispatchTime" and "...trackingID"; without them the
    // build is wrong, a programming error.
    GoogleAnalyticsManager(const SettingReader& settings, std::shared_ptr<AnalyticsClient> client);

    void onEnterBackground() override;
    void onEnterForeground() override;
    void setLoadTime(double seconds, const QString& resource) override;
    void onScreenEnter(const QObject* screen) override;
    void onScreenEnterWithName(const QString& name) override;
    // Button presses are accepted and dropped.
    void onButtonPressed(const QObject*) override {}
    void setSource(const QString& source, qint64 count) override;
    void onSocialNetwork(const QString& network, const QString& action) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    // Both interval methods pass straight through to the client, so no second copy can drift from
    // it.
    double dispatchInterval() const override;
    void setDispatchInterval(double seconds) override;

private:
    void sendTiming(const QString& category, qint64 milliseconds, const QString& name);
    void sendTimeSinceLastChange(const QString& name);

    // Kept after construction because the dispatch interval is read and changed through it.
    std::shared_ptr<AnalyticsClient> client;
    std::shared_ptr<AnalyticsTracker> tracker;
    // Moment of construction or of the last background or foreground change, whichever is later.
    QDateTime lastTime;
    bool enabled_ = true;
};

} // namespace app
