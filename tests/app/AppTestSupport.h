/*
 * Lets tests run the application against recorded services instead of a real SIP engine,
 * analytics, shell navigation or group chat. The fixture brings the process-wide platform objects
 * to a known state, builds the application with the recording hooks, makes it the platform
 * delegate and launches it. Tests then send events through the platform application and read what
 * the recorders collected. Engine calls can arrive on another thread, so the hooks guard their
 * lists with a mutex, while the other recorders are plain objects without locks.
 */
#pragma once
// Recording stand-ins for the services the application calls, and a fixture that launches it.
#include "app/AnalyticsManagerProtocol.h"
#include "app/Application.h"
#include "app/NeighbourServices.h"
#include "app/ShellNavigation.h"
#include "core/Askable.h"
#include "core/WaitFor.h"
#include "platform/PlatformApplication.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

namespace app_test {

using namespace app;

// The defaulted comparison lets a test compare a whole list of posts, so the order and the
// delivery count as well as the state.
struct Post {
    QString state;
    AppStateDelivery delivery;
    bool operator==(const Post&) const = default;
};

// The lists are written under the lock and should be read through the copying methods while an
// engine thread may still be calling. Fields such as context and stopHangs are set by the test
// beforehand.
class RecordingHooks : public SipEngineHooks {
public:
    void postAppState(const QString& state, const QString& category, AppStateDelivery delivery) override
    {
        QMutexLocker locker(&lock);
        EXPECT_EQ(category, kInfoCenterCategoryAppEvents);
        posts.append({state, delivery});
    }
    void unregisterSipAccountIdTransformer() override { record("unregisterSipAccountIdTransformer"); }
    void setIsShutingdown(bool) override { record("setIsShutingdown"); }
    QObject* sipCoreThreadContext() override { return context; }
    // The call is recorded before the lock is taken here, because record() locks the same mutex
    // and a QMutex is not recursive by default.
    void stop() override
    {
        record("stop");
        QMutexLocker locker(&lock);
        stopThread = QThread::currentThread();
        // Released before the possible wait; otherwise a test calling callsCopy() during a hanging
        // stop would block until the stop ended.
        locker.unlock();
        // A hung engine: stops only when the test lets it (or after a long bound).
        if (stopHangs)
            (void)stopRelease.tryAcquire(1, 30000);
    }
    void unregisterNumberTransformer() override { record("unregisterNumberTransformer"); }
    void closeLogEngine() override { record("closeLogEngine"); }

    QList<Post> postsCopy()
    {
        QMutexLocker locker(&lock);
        return posts;
    }
    QStringList callsCopy()
    {
        QMutexLocker locker(&lock);
        return calls;
    }

    QMutex lock;
    QList<Post> posts;
    QStringList calls;
    // Null unless a test supplies an object. An object moved to a worker thread makes that thread
    // the engine's thread.
    QObject* context = nullptr;
    QThread* stopThread = nullptr;
    bool stopHangs = false;
    // Starts with nothing available, so a hanging stop waits for one release() from the test or
    // for the 30000 ms bound.
    QSemaphore stopRelease;

private:
    void record(const char* call)
    {
        QMutexLocker locker(&lock);
        calls << QLatin1String(call);
    }
};

// Keeps only the background and foreground calls and the sources; the remaining calls are accepted
// and ignored. A source reported twice keeps its last count.
class RecordingAnalytics : public QObject, public AnalyticsManagerProtocol {
public:
    void onEnterBackground() override { calls << "onEnterBackground"; }
    void onEnterForeground() override { calls << "onEnterForeground"; }
    void setLoadTime(double, const QString&) override {}
    void onScreenEnter(const QObject*) override {}
    void onScreenEnterWithName(const QString&) override {}
    void onButtonPressed(const QObject*) override {}
    void setSource(const QString& source, qint64 count) override { sources.insert(source, count); }
    void onSocialNetwork(const QString&, const QString&) override {}
    bool enabled() const override { return true; }
    void setEnabled(bool) override {}
    double dispatchInterval() const override { return 0; }
    void setDispatchInterval(double) override {}

    QStringList calls;
    QMap<QString, qint64> sources;
};

class FakeNavigation : public QObject, public ShellNavigation {
public:
    void selectPage(int page) override { pages << page; }
    void showGroupChatForOwner(const QVariant& owner) override { shown << owner; }
    QList<int> pages;
    QVariantList shown;
};

class FakeGroupChat : public QObject, public GroupChatManagerProtocol {
public:
    // An ID without an entry gives an invalid QVariant, which stands for a group that nobody owns.
    QVariant findOwnerByChatId(qint64 chatId) override { return owners.value(chatId); }
    void setWebApi(const QVariant& v) override { webApi = v; }
    void setProvider(std::shared_ptr<GroupChatProviderProtocol> p) override { provider_ = std::move(p); }
    std::shared_ptr<GroupChatProviderProtocol> provider() const override { return provider_; }
    void setWebApiUrlString(const QString& url) override { webApiUrl = url; }

    QHash<qint64, QVariant> owners;
    QVariant webApi;
    std::shared_ptr<GroupChatProviderProtocol> provider_;
    QString webApiUrl;
};

class ContactStore : public QObject, public ContactStoreProtocol {
public:
    // Calls the reader synchronously with the list itself and takes no lock, so contacts must not
    // be changed from inside the reader.
    void readItemsLocked(const std::function<void(const QVariantList&)>& reader) override { reader(contacts); }
    QVariantList contacts;
};

inline QVariantMap contact(const QString& name, QStringList callItems, int defaultIndex = 0)
{
    QVariantList subs;
    for (const QString& item : callItems)
        subs << QVariantMap{{"callItem", item}, {"callItemAsSip", item.startsWith("sip") ? item : QString()}};
    return {{"displayName", name}, {"subAccounts", subs}, {"defaultSubAccIndex", defaultIndex}};
}

// Nests the key as aps, alert, loc-key and keeps the other entries of extra beside it. An "aps"
// entry already in extra is replaced.
inline QVariantMap pushWithLocKey(const QString& locKey, QVariantMap extra = {})
{
    extra.insert("aps", QVariantMap{{"alert", QVariantMap{{"loc-key", locKey}}}});
    return extra;
}

template <class Pred> bool waitUntil(Pred pred, int msecs = 5000) { return core_tests::waitFor(pred, msecs); }

inline void spin(int msecs) { core_tests::spin(msecs); }

class ApplicationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& platformApp = platform::PlatformApplication::instance();
        // The delegate is removed first, so the state changes below reach no application. Going
        // active and then resigning brings the shared platform object to the same state whatever
        // the previous test left.
        platformApp.setDelegate(nullptr);
        platformApp.becomeActive();
        platformApp.resignActive();
        platformApp.cancelAllLocalNotifications();
        auto& defaults = platform::UserDefaults::standard();
        // User defaults outlive a test, so values that could influence the next launch are removed
        // here.
        for (const char* key :
             {"analyticsDailySyncTime", "analyticsMonthlySyncTime", "RFC5626InstanceId", "kCFBundleShortVersionString",
              "kCFBundleVersionString", "showLocalErrorNotifications", "groupChat", "useMultitasking"})
            defaults.removeObject(QLatin1String(key));
    }

    void TearDown() override
    {
        // The application is terminated and destroyed while the registry still exists, because its
        // own keys are taken out as it goes. Only then are the delegate, the navigation and the
        // registry cleared.
        if (app) {
            app->applicationWillTerminate();
            app.reset();
        }
        platform::PlatformApplication::instance().setDelegate(nullptr);
        ShellNavigation::setForTesting(nullptr);
        core::Askable::destroy();
    }

    // Separate from launch() so that a test can pass its own options or prepare the application
    // first. A second call replaces the application made before.
    Application& makeApp(Application::Options options = {0, 3000, 10000})
    {
        app = std::make_unique<Application>(options);
        // The hooks are in place before the application becomes the delegate, so a platform event
        // cannot reach it without them.
        app->setEngineHooks(hooks);
        platform::PlatformApplication::instance().setDelegate(app.get());
        return *app;
    }

    // Launches (making the application first when none is made), waits for both boot lists and
    // serves the main thread's queued work.
    Application& launch(const QVariantMap& push = {})
    {
        if (!app)
            makeApp();
        QVariantMap options;
        // An empty map means an ordinary launch, and the options then carry no push entry at all.
        if (!push.isEmpty())
            options.insert("remoteNotification", push);
        EXPECT_TRUE(app->didFinishLaunching(options));
        EXPECT_TRUE(app->waitForBootBackground(10000));
        // Runs the event loop briefly, since work queued for the main thread during boot is not
        // done when the background list ends.
        spin(50);
        return *app;
    }

    // Shared with the application, so the records remain readable after the application is
    // destroyed.
    std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>();
    std::unique_ptr<Application> app;
    testing_support::LogCapture log;
};

} // namespace app_test
