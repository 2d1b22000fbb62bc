#pragma once
// The usage-analytics client the trackers report through. The build decides which client exists;
// without one configured, hits are only counted, never sent anywhere.
#include <QString>
#include <QVariantMap>
#include <memory>

namespace app {

struct AnalyticsHit {
    QString kind; // "appview", "timing", "event", "social"
    QVariantMap fields;
};

class AnalyticsTracker {
public:
    virtual ~AnalyticsTracker() = default;
    virtual void set(const QString& field, const QString& value) = 0;
    virtual void send(const AnalyticsHit& hit) = 0;
};

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual double dispatchInterval() const = 0;
    virtual void setDispatchInterval(double seconds) = 0;
    virtual void setLogLevel(int level) = 0;
    virtual std::shared_ptr<AnalyticsTracker> trackerWithTrackingId(const QString& trackingId) = 0;

    // The client of this build; tests put a recording one in its place.
    static std::shared_ptr<AnalyticsClient> shared();
    static void setShared(std::shared_ptr<AnalyticsClient> client);
};

} // namespace app
