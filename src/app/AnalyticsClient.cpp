/*
 * Keeps the one analytics client of the process, a local one until setShared replaces it. Trackers
 * of the local client log a hit's kind and send nothing. Both accessors take the same lock, and
 * callers receive a shared pointer, so a client still in use outlives its replacement.
 */
#include "app/AnalyticsClient.h"

#include "core/Log.h"

#include <QMutex>

namespace app {

namespace {

// Keeps hits in memory only: no build of ours sends usage data to a third party by default.
class LocalTracker : public AnalyticsTracker {
public:
    void set(const QString& field, const QString& value) override { fields.insert(field, value); }
    void send(const AnalyticsHit& hit) override { LOGV("Analytics hit %@ kept locally", hit.kind); }
    QVariantMap fields;
};

class LocalClient : public AnalyticsClient {
public:
    double dispatchInterval() const override { return interval; }
    void setDispatchInterval(double seconds) override { interval = seconds; }
    void setLogLevel(int) override {}
    std::shared_ptr<AnalyticsTracker> trackerWithTrackingId(const QString&) override
    {
        return std::make_shared<LocalTracker>();
    }
    double interval = 0;
};

QMutex sharedLock;
std::shared_ptr<AnalyticsClient>& sharedClient()
{
    static std::shared_ptr<AnalyticsClient> client = std::make_shared<LocalClient>();
    return client;
}

} // namespace

std::shared_ptr<AnalyticsClient> AnalyticsClient::shared()
{
    QMutexLocker locker(&sharedLock);
    return sharedClient();
}

void AnalyticsClient::setShared(std::shared_ptr<AnalyticsClient> client)
{
    QMutexLocker locker(&sharedLock);
    // Null puts back a fresh local client with its interval at 0, so shared() never answers null.
    sharedClient() = client ? std::move(client) : std::make_shared<LocalClient>();
}

} // namespace app
