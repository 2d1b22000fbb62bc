/*
 * Tests the analytics proxy against a recording client and tracker instead of a real service.
 * Settings come from a map wrapped in a reader function; the proxy asks the shared client for a
 * tracker, and the tests read back the hits that reach it. The fixture installs the client before
 * each test and afterwards clears the client, the module's reader and the registry, which outlive
 * a test. The last test goes through the boot loader to see when the module publishes its proxy.
 */
#include "app/AnalyticsManager.h"
#include "app/AnalyticsModule.h"
#include "app/Keys.h"
#include "core/Askable.h"
#include "core/BootLoader.h"
#include "core/ProgrammingError.h"
#include "support/QtPrinters.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace app;

namespace {

class RecordingTracker : public AnalyticsTracker {
public:
    void set(const QString& field, const QString& value) override { fields.insert(field, value); }
    void send(const AnalyticsHit& hit) override { hits.append(hit); }
    QVariantMap fields;
    QList<AnalyticsHit> hits;
};

// Hands out one tracker whatever ID is asked for and keeps that ID, so a test can check both the
// ID and the hits sent later.
class RecordingClient : public AnalyticsClient {
public:
    double dispatchInterval() const override { return interval; }
    void setDispatchInterval(double s) override { interval = s; }
    void setLogLevel(int l) override { level = l; }
    std::shared_ptr<AnalyticsTracker> trackerWithTrackingId(const QString& id) override
    {
        trackingId = id;
        return tracker;
    }
    double interval = 0;
    int level = 0;
    QString trackingId;
    std::shared_ptr<RecordingTracker> tracker = std::make_shared<RecordingTracker>();
};

SettingReader settingsOf(QVariantMap values)
{
    // The map is captured by value, so the reader stays valid after a temporary argument such as
    // settingsOf({}) is gone. A path absent from the map yields an invalid QVariant.
    return [values](const QString& path) { return values.value(path); };
}

// A complete configuration, which yields one tracker. Tests copy it and remove one entry to get an
// incomplete one.
const QVariantMap kGoogle{{"AnalyticsMgr.Google", true},
                          {"AnalyticsMgr.GoogleDetails.dispatchTime", 30},
                          {"AnalyticsMgr.GoogleDetails.trackingID", "UA-1"}};

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override { AnalyticsClient::setShared(client); }
    // Clears process-wide state, so the next test finds neither this client nor keys that a module
    // registered.
    void TearDown() override
    {
        AnalyticsClient::setShared(nullptr);
        AnalyticsModule::setSettingReader({});
        core::Askable::destroy();
    }
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
};

} // namespace

TEST_F(AnalyticsTest, ProxyWithoutTrackersAnswersNothing)
{
    AnalyticsManager proxy(settingsOf({}));
    EXPECT_EQ(proxy.trackerCount(), 0);
    // Must simply return when there is no tracker to receive the screen name.
    proxy.onScreenEnterWithName("x");
    EXPECT_FALSE(proxy.enabled());
    EXPECT_EQ(proxy.dispatchInterval(), 0.0);
}

TEST_F(AnalyticsTest, DisabledTrackerGetsOnlyTheEnabledSwitch)
{
    AnalyticsManager proxy(settingsOf(kGoogle));
    ASSERT_EQ(proxy.trackerCount(), 1);
    EXPECT_EQ(client->trackingId, "UA-1");
    EXPECT_EQ(client->interval, 30);
    EXPECT_EQ(client->level, 2);
    EXPECT_TRUE(proxy.enabled());

    proxy.setEnabled(false);
    proxy.onScreenEnterWithName("Hidden");
    proxy.setSource(kAMSourceContacts, 5);
    proxy.onEnterBackground();
    // The three calls above were made while disabled. They are dropped rather than queued, which
    // is why exactly one hit exists after the proxy is enabled again.
    EXPECT_TRUE(client->tracker->hits.isEmpty());
    EXPECT_FALSE(proxy.enabled());

    proxy.setEnabled(true);
    proxy.setSource(kAMSourceRecentCalls, 12);
    ASSERT_EQ(client->tracker->hits.size(), 1);
    // The source constant arrives as the action and the count as the value: kAMSourceRecentCalls
    // with 12 becomes "RecentCalls" and 12 under the category "Source".
    const auto& hit = client->tracker->hits.first();
    EXPECT_EQ(hit.kind, "event");
    EXPECT_EQ(hit.fields.value("category").toString(), "Source");
    EXPECT_EQ(hit.fields.value("action").toString(), "RecentCalls");
    EXPECT_EQ(hit.fields.value("value").toLongLong(), 12);
}

TEST_F(AnalyticsTest, ScreensReportTheirClassNameAndTimingsArePositive)
{
    AnalyticsManager proxy(settingsOf(kGoogle));
    QLabel a, b;
    QPushButton c;
    proxy.onScreenEnter(&a);
    proxy.onScreenEnter(&b);
    proxy.onScreenEnter(&c);
    proxy.onEnterBackground();
    const auto& hits = client->tracker->hits;
    // Three screens and one timing: entering the background closes the foreground period and
    // reports it as the last hit.
    ASSERT_EQ(hits.size(), 4);
    EXPECT_EQ(hits[0].fields.value("screenName").toString(), "QLabel");
    EXPECT_EQ(hits[1].fields.value("screenName").toString(), "QLabel");
    EXPECT_EQ(hits[2].fields.value("screenName").toString(), "QPushButton");
    EXPECT_EQ(hits[3].kind, "timing");
    EXPECT_EQ(hits[3].fields.value("category").toString(), "AppEvent");
    EXPECT_EQ(hits[3].fields.value("name").toString(), "InForegroundTime");
    // Zero is accepted because the whole test can run within one unit of the clock.
    EXPECT_GE(hits[3].fields.value("interval").toLongLong(), 0);
}

TEST_F(AnalyticsTest, GoogleTrackerNeedsItsDetails)
{
    QVariantMap noTime = kGoogle;
    noTime.remove("AnalyticsMgr.GoogleDetails.dispatchTime");
    QVariantMap noId = kGoogle;
    noId.remove("AnalyticsMgr.GoogleDetails.trackingID");
    // Both details are needed once the Google switch is true, and the constructor is where a
    // missing one is reported.
    EXPECT_THROW(AnalyticsManager{settingsOf(noTime)}, core::ProgrammingError);
    try {
        AnalyticsManager proxy(settingsOf(noId));
        // Reached only if the constructor did not throw, so a silent success cannot pass as the
        // expected error.
        FAIL();
    } catch (const core::ProgrammingError& e) {
        EXPECT_EQ(e.message(), "please set tracking ID to enable fetching data");
    }
}

TEST_F(AnalyticsTest, ModulePublishesTheProxyInSetup)
{
    AnalyticsModule::setSettingReader(settingsOf(kGoogle));
    core::BootLoader loader;
    const qint64 id
        = loader.add(core::BootClass::of<AnalyticsModule>("AnalyticsModule"), QStringList{"normal", "finalizeInit"});
    EXPECT_EQ(loader.node(id)->priority, 1031);
    loader.boot("push-call");
    // Booting another list must leave the key unregistered; the module belongs to "normal" and
    // "finalizeInit" only.
    EXPECT_FALSE(core::Askable::keyRegistered(app::kAnalyticsMgr));
    loader.boot("normal");
    auto proxy = core::Askable::askFor<AnalyticsManager>(app::kAnalyticsMgr);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->trackerCount(), 1);
}
